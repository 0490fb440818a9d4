// Defined in gl/gl_renderer_hooks.cpp: the declarations stay in gpu/, below gl/ in the layers, for the callers there.
/* The OpenGL renderer as the GPU reaches it. The backend table is offered once the GL pipeline
 * is ready. */
#ifndef CVX_GPU_EXT_GL_RENDERER_HOOKS_H
#define CVX_GPU_EXT_GL_RENDERER_HOOKS_H

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The GL backend table while the pipeline is ready (the recording one exactly while the render
 * thread runs), else none. */
const GpuRenderBackend* gl_backend_get(void);
/* Backdrop stretch switches of the renderer core (on, automatic factor), read by the software
 * passes before they ask psx_ws_prim_in_backdrop. */
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
/* The backdrop gate's mode: non-zero asks the widescreen layer's phase tracking whether a
 * primitive is backdrop (initially 1); zero takes an untagged primitive whose x-extent lies
 * within g_ws_bd_phase_thresh VRAM pixels (initially 24) of the canonical band. */
extern int g_ws_bd_phase_mode;
extern int g_ws_bd_phase_thresh;
/* The backdrop pass as the debug server reports it: the draws stretched and the primitives the
 * gate was asked about in the last frame (published by the widescreen layer's frame snapshot
 * from the _frame_ accumulators), and the wide target (slot + 1, 0 none), its base, width and
 * side offset at the last question. */
extern int g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
extern int g_bdg_frame_applied, g_bdg_frame_prims;
/* Whether the OpenGL renderer can draw projected triangles now (a native-wide target current, GL
 * the VRAM authority); src/gl/gl_pgxp.cpp. */
int gl_renderer_projective_supported(void);
/* One textured triangle from three projected vertices of 8 doubles: X, Y, W (x = X/W, y = Y/W in
 * VRAM pixels), u, v (texels), r, g, b (0..1); blend -1 for opaque. src/gl/gl_pgxp.cpp. */
void gl_renderer_draw_projected_triangle(const double vertices[3][8], uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int perspective);
/* Whether the OpenGL renderer draws with PGXP depth (depth buffer, colour perspective, seams or
 * the 3D bloom mark), so the GPU hands it each triangle's depths; src/gl/gl_pgxp.cpp. */
int gl_renderer_pgxp_render_wanted(void);
/* Counts a native-wide triangle kept although it spans more than the GPU's limits (diagnostic);
 * src/gl/gl_wide.cpp. */
void gl_renderer_note_wide_triangle_recovery(int recovered);
/* How many such triangles were kept (drawn into a current wide target) since start-up. */
uint64_t gl_renderer_wide_triangle_recovery_count(void);
/* Mod texture banks on GL (src/gl/gl_banks.cpp). Supported while GL draws and is the VRAM
 * authority (no HD texture mode, no dual raster). */
int gl_renderer_texture_banks_supported(void);
/* Selects bank `id` as the texel source of the following textured draws, with the bank's own
 * CLUT or (live_clut) its pixels as indices into the live CLUT in VRAM; id 0 deselects. 0 when
 * the bank cannot be bound (unsupported now, no pixels, upload refused): the caller then drops
 * the primitive. */
int gl_renderer_select_texture_bank(int id);
int gl_renderer_select_texture_bank_live_clut(int id);
/* Drops the renderer's copies of banks first .. first + count - 1, after drawing out anything
 * queued that may sample them. */
void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count);

/* What the HD texture session and the debug server ask of the renderer (src/gl/gl_hd.cpp): the
 * render-thread sync (holds the render thread, when it runs, so the GPU's VRAM array is current
 * and the GL context is the caller's until the next frame boundary; `reason` is a text of static
 * lifetime), HD texture mode, and the GL cache of uploaded replacements. */
void gl_renderer_render_thread_sync(const char* reason);
/* 1 while the render thread runs (save states sync it before they read VRAM). */
int gl_renderer_render_thread_active(void);
void gl_renderer_set_hd_texture_mode(int on);
void gl_renderer_clear_hd_texture_cache(void);
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, uint32_t* width, uint32_t* height);
/* Tests: a recorder told of each call above ("sync", "mode", "clear", "cached") and its argument. */
typedef void (*gl_renderer_hd_recorder_fn)(const char* call, long long arg);
void gl_renderer_hd_testing_set_recorder(gl_renderer_hd_recorder_fn recorder);

#ifdef __cplusplus
}
#endif

#endif
