/* Geometry correction (the sub-pixel position behind every integer screen point a projection
 * produced, valid for one generation of emulated time) and the windows that run guest code
 * without lasting effect on precision state: speculation, checkpoints, the side-effect window. */
#ifndef CVX_GTE_GTE_CORRECTION_H
#define CVX_GTE_GTE_CORRECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Switches correction; the 64 MiB cell table is allocated the first time it is switched on. */
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
int32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(int32_t* lookups, int32_t* hits, int32_t* miss_unrecorded, int32_t* miss_ambiguous);
/* 1 and the 16.16 position recorded for the screen point of `sxy` in this generation; else 0. */
int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);
/* The same without counting. */
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y);
/* Breaks the timeline: every recorded position and precise shadow stops being believed. */
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);
/* 1 when the side-effect window opened, 0 when it was already open. */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
int gte_precision_load_word(uint32_t key, uint32_t word, int32_t* x, int32_t* y, uint16_t* depth);
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word(void);
/* The current generation (starts at 1). */
uint32_t gte_precision_generation(void);

#ifdef __cplusplus
}
#endif

#endif
