/* One bit per VRAM row written since the last save, so frequent state saves (rewind, rollback)
 * refresh their VRAM mirror row by row instead of copying 1 MiB each time. Main thread only. */
#ifndef CVX_GPU_GPU_VRAM_DIRTY_H
#define CVX_GPU_GPU_VRAM_DIRTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tracking switch; writers test it before calling gpu_vram_dirty_mark_row_impl. */
extern int g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
/* Marks row y & 511 without looking at the switch. */
void gpu_vram_dirty_mark_row_impl(unsigned y);
void gpu_vram_dirty_mark_rows(unsigned y, unsigned count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
/* 8 words; row y is bit y % 64 of word y / 64. */
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
