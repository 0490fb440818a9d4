/* HD texture replacement as the GPU's draw dispatch reaches it: the entry points of the HD
 * texture session (src/hd) that the GPU front end calls. A test listener lets the GPU's own tests
 * watch the bookkeeping calls that reach the session. */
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
void gpu_hd_textures_set_vram(const uint16_t* vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                  const GpuUvBounds* bounds, uint32_t texture_window, int semi);

/* The replacement textures resident for the current VRAM (the "PHDR" record a save state keeps
 * beside its blob): 1 with a record from malloc (the caller frees it), 0 without one (no session
 * with a numeric-PNG pack). Loading answers 1 when the tracking was restored; a refused record
 * leaves it as it was and replacements resume on new uploads. */
int gpu_hd_textures_residency_save(uint8_t** record, uint64_t* length);
int gpu_hd_textures_residency_load(const uint8_t* record, uint64_t length);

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
/* Tests: while no session is open, `active` and `dump` stand in for the session's switches; the
 * listener (none at start) is told of every call before the session routes it. */
void gpu_hd_textures_testing_configure(int active, int dump, gpu_hd_hook_listener_fn listener);

#ifdef __cplusplus
}
#endif

#endif
