/* Native-wide surfaces of the OpenGL renderer: the slots, the target the widescreen layer picks,
 * and the operations a flush uses for its wide pass. */
#ifndef CVX_GL_GL_WIDE_H
#define CVX_GL_GL_WIDE_H

#include <stdint.h>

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

namespace glr {

constexpr int kWideSlots = 4;
extern int g_wide_w, g_wide_off, g_wide_cur_base;
extern GLuint g_wide_cur;
extern int g_view_enabled, g_view_shift, g_view_pad_left, g_view_pad_right;
extern GLuint s_wide_tex[kWideSlots], s_wide_rb[kWideSlots], s_wide_fbo[kWideSlots];
extern int s_wide_base[kWideSlots], s_wide_as[kWideSlots];
extern int s_dyn_wide_y0[kWideSlots], s_dyn_wide_y1[kWideSlots];
extern int s_wide_fast, s_ws_ablate, s_bd_gate, s_wide_refused_logged, s_bdg_applied, s_wide_creations;
extern uint64_t s_wide_triangle_recovery_count;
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
void wide_bd_scale(int gate, float* scale_out, float* centre_out);
void wide_set_bd_scale(GLint loc_scale, GLint loc_centre);
int wide_fast_center_valid();
int mirror_x_center_only(int x0, int x1);
/* The uniforms a flush's program offers the wide pass. */
struct WideLocs {
    GLint xoff, xhalf, xscale, xcenter, exact;
};
/* A flush's wide pass for a batch whose VRAM x extent is [x_min, x_max]: `draw(ctx)` draws the
 * batch again into the wide target. Skipped without a target, under ablation 1, or when the
 * batch lies wholly in the 4:3 centre under the fast centre. Returns 1 when the pass ran. */
int wide_pass(const WideLocs& u, float x_min, float x_max, void (*draw)(void*), void* ctx);

}  // namespace glr

#endif
