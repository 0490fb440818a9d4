/* HD texture replacement as the GPU's draw dispatch reaches it. This is the least version of
 * that subsystem: no session is ever open, so nothing is replaced, dumped or tracked. A
 * listener lets the GPU's own tests watch the bookkeeping calls that would reach it. */
#ifndef CVX_GPU_EXT_HD_TEXTURE_HOOKS_H
#define CVX_GPU_EXT_HD_TEXTURE_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                  const GpuUvBounds* bounds, uint32_t texture_window, int semi);

/* The replacement textures resident for the current VRAM, as a record a save state keeps beside
 * its blob: 1 with an owned record, or 0 (no record) while no pack tracks uploads, which is
 * always the case in this least version. Loading a record answers 1 when it was restored; here
 * it never is, and replacements would resume on new uploads. */
int gpu_hd_textures_residency_save(uint8_t** record, size_t* length);
int gpu_hd_textures_residency_load(const uint8_t* record, size_t length);

/* Which call reached the layer, for the listener. */
typedef enum GpuHdHookCall {
    GPU_HD_CALL_INVALIDATE,
    GPU_HD_CALL_TRACK_UPLOAD,
    GPU_HD_CALL_BEGIN_UPLOAD,
    GPU_HD_CALL_BEGIN_COPY,
    GPU_HD_CALL_END_COPY,
    GPU_HD_CALL_OBSERVE,
    GPU_HD_CALL_SET_VRAM
} GpuHdHookCall;

/* Observe: args = texpage, clut x, clut y, texture window, semi, then the bounds in `bounds`. */
typedef void (*gpu_hd_hook_listener_fn)(GpuHdHookCall call, const int* args, int count,
                                        const GpuUvBounds* bounds);
/* Session switches of the least version (both off at start) and the listener (none). */
void gpu_hd_textures_least_configure(int active, int dump, gpu_hd_hook_listener_fn listener);

#ifdef __cplusplus
}
#endif

#endif
