/* Static code validity: whether the code in a list of guest ranges is still the translated
 * code, remembered per caller so a repeated question costs a page-generation sum instead of a
 * byte comparison. Main thread only. */
#ifndef CVX_CORE_STATIC_CODE_VALIDITY_H
#define CVX_CORE_STATIC_CODE_VALIDITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ranges are the generated table's rows {guest address, length in bytes}. */
struct PsxGameCodeRange;

/* Caller-owned answer cache; a zeroed record is empty. */
typedef struct PsxStaticCodeCache {
    const struct PsxGameCodeRange* ranges;
    uint32_t count;
    uint64_t revision;
    uint64_t gen_sum;
    uint32_t ram_mask;
    uint32_t answer;
} PsxStaticCodeCache;

/* Counters in report order; the names are the debug server's report keys. */
typedef struct PsxStaticCallStats {
    uint64_t validity_queries;
    uint64_t validity_hits;
    uint64_t validity_verifies;
    uint64_t fast_entries;
    uint64_t fast_misses;
} PsxStaticCallStats;

/* Questions with more ranges than this are answered uncached. */
#define PSX_STATIC_CODE_MAX_RANGES 4096u

int psx_static_code_valid(PsxStaticCodeCache* cache, const struct PsxGameCodeRange* ranges, uint32_t count,
                          uint32_t pc);
void psx_static_call_note_entry(int checked);
void psx_static_call_get_stats(PsxStaticCallStats* out);

#ifdef __cplusplus
}
#endif

#endif
