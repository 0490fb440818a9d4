/* NCLIP beyond the console's integer answer: the exact sign of the last two NCLIPs on precise
 * screen coordinates, queried by culling branches, and statistics for the debug server. */
#ifndef CVX_GTE_GTE_NCLIP_H
#define CVX_GTE_GTE_NCLIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteNclipStat {
    uint32_t key;        /* function: last store PC before the NCLIP; site: the query's site */
    uint32_t count;
    uint32_t a;
    uint32_t b;
    uint32_t last_frame;
} GteNclipStat;

/* -1, 0 or 1: the last NCLIP's exact sign when `native` is its result, else sign(native). */
int gte_nclip_exact_sign(int32_t native, uint32_t site);
/* 1 and the exact sign of the last (previous) NCLIP when its triangle was horizontally
 * saturated and `native` is its result in the current generation; else 0. */
int gte_nclip_native_wide_sign(int32_t native, int* out_sign);
int gte_nclip_native_wide_previous_sign(int32_t native, int* out_sign);
/* 1 when a zero NCLIP result may count as front-facing by its exact sign. */
int gte_nclip_zero_positive(int32_t native, uint32_t site);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStat* out, int capacity);
int gte_nclip_site_stats(GteNclipStat* out, int capacity);
/* Empties both tables and their drop counters (the three totals stay). */
void gte_nclip_stats_reset(void);
/* Dropped events of the function and site tables. */
void gte_nclip_dropped(uint32_t* func_dropped, uint32_t* site_dropped);
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
