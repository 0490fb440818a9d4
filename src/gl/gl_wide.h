/* Native-wide surfaces of the OpenGL renderer: the slots, the target the widescreen layer picks,
 * and the operations a flush uses for its wide pass. */
#ifndef CVX_GL_GL_WIDE_H
#define CVX_GL_GL_WIDE_H

#include <stdint.h>

#include <atomic>

#include "gl/gl_entry.h"
#include "gpu/ext/gl_renderer_hooks.h"

void glb_wide_configure(int width, int offset);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int key);
void glb_wide_disable_target(void);

int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
/* Debug ablation 0..3 (values of 4 and above store 0). */
int gl_renderer_set_ws_ablate(unsigned v);
int gl_renderer_get_ws_ablate(void);
/* Narrows num:den when the widened display of native width `display_w` would exceed the GPU's
 * texture limit; 1 when the ratio was changed. */
int gl_renderer_fit_wide_aspect(int display_w, int* num, int* den);
void gl_renderer_note_wide_triangle_recovery(int recovered);
uint64_t gl_renderer_wide_triangle_recovery_count(void);

/* Whole-surface operations (keys as for the target). */
void glb_wide_clear(int key, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* out, int stride, int key, int y, int h);
int glb_wide_dump_full(uint32_t* out, int max_pixels, int* w_out, int* h_out, int key);
void glb_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend);

namespace glr {

extern GLuint s_fb_prog;
/* Fills the 4:3 centre of the surface `fbo` (serving key) from the scaled VRAM surface when the
 * fast centre holds. */
void wide_blit_center(GLuint fbo, int key);

constexpr int kWideSlots = 4;
extern int g_wide_w, g_wide_off, g_wide_cur_base;
extern GLuint g_wide_cur;
extern int g_view_enabled, g_view_shift, g_view_pad_left, g_view_pad_right;
extern GLuint s_wide_tex[kWideSlots], s_wide_rb[kWideSlots], s_wide_fbo[kWideSlots];
extern int s_wide_base[kWideSlots], s_wide_as[kWideSlots];
extern int s_dyn_wide_y0[kWideSlots], s_dyn_wide_y1[kWideSlots];
extern int s_wide_fast, s_ws_ablate, s_bd_gate, s_wide_refused_logged, s_bdg_applied, s_wide_creations;
/* Counted on the render thread while it runs, read by the host without holding it. */
extern std::atomic<uint64_t> s_wide_triangle_recovery_count;
extern int s_cw_wide_cfgs, s_cw_wide_sets, s_cw_wide_clears;
extern double s_cw_wide_ms;

GLuint wide_fbo_for(int key);
int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
void wide_free_all();
/* Context set-up: every slot free, native-wide off (the names died with the old context). */
void wide_reset();
void wide_target_begin(float xoff, GLint loc_xoff, GLint loc_xhalf);
void wide_target_end(GLint loc_xoff, GLint loc_xhalf);
void wide_band_scissor_x(int x, int w);
/* The current target's depth set to the far plane in the draw area's rows, across the columns
 * its wide pass draws (after the queued redraws, which came before it). */
void wide_clear_depth_now();
void wide_bd_scale(int gate, float* scale_out, float* centre_out);
void wide_set_bd_scale(GLint loc_scale, GLint loc_centre);
int wide_fast_center_valid();
int mirror_x_center_only(int x0, int x1);
/* ---- stencil tracking: per slot, the half-open box in wide columns and rows drawn since its
 * last stencil rebuild ---- */
extern int s_wst_x0[kWideSlots], s_wst_y0[kWideSlots], s_wst_x1[kWideSlots], s_wst_y1[kWideSlots];
extern int s_wst_rebuilds, s_wst_deferred;
extern uint64_t s_wst_px;
void wst_clear(int slot);
void wst_add(int slot, int x0, int y0, int x1, int y1);
void wst_add_fbo(GLuint fbo, int x0, int y0, int x1, int y1);
/* Grows the box of the slot drawn through `fbo` by a batch's footprint: vertices whose first two
 * floats are VRAM x, y, `stride` floats apart, translated by xoff after the backdrop stretch. */
void wst_note_draw(GLuint fbo, const float* v, int count, int stride, float xoff, float xscale, float xcenter);
/* Rebuilds the slot's box; flags bit 0: margins only, the centre stays pending. */
void wst_rebuild(int slot, int flags);
/* At the start of a flush that will draw into the current target (it binds its own state):
 * brings the target's stencil up to date for mask checking above scale 1. */
void wide_stencil_ready();

/* Before a flush that will redraw into the current target at once (no deferral possible): the
 * queued wide redraws drawn first, so the target receives batches in order. */
void wide_keep_order();

/* The uniforms a flush's program offers the wide pass. */
struct WideLocs {
    GLint xoff, xhalf, xscale, xcenter, exact;
};
/* A flush's wide pass for a batch of vertices as wst_note_draw takes them: `draw(ctx)` draws the
 * batch again into the wide target now; `defer(ctx, gate)` (may be null) queues it as a deferred
 * wide redraw and answers 1 when it did. Skipped without a target, under ablation 1, or when the
 * batch lies wholly in the 4:3 centre under the fast centre. Returns 0 when skipped, 1 when drawn
 * now, 2 when deferred to the queue (which then also carries it to the window's tiles). */
int wide_pass(const WideLocs& u, const float* v, int count, int stride, void (*draw)(void*), void* ctx,
              int (*defer)(void*, int));

}  // namespace glr

#endif
