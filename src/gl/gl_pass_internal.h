/* State the render-pass files of the GL renderer share with each other and with the renderer's
 * drawing, VRAM and present code. Touched only by the thread that holds the GL context. */
#ifndef CVX_GL_GL_PASS_INTERNAL_H
#define CVX_GL_GL_PASS_INTERNAL_H

#include <stdint.h>

#include "gl/gl_entry.h"
#include "gl/gl_pass.h"

namespace glr {

/* The open pass: kind (GL_PASS_KIND_*), whether a success keeps its drawing, its rectangle. */
extern int s_pass_active, s_pass_kind, s_pass_local;
extern int s_pass_x, s_pass_y, s_pass_w, s_pass_h;

/* Availability of a pass kind (GL_PASS_*), without holding the render thread. */
int pass_availability(int kind);
/* The undo half of a pass: journal, rectangle, CPU copy and bookkeeping put back; a success
 * keeps the scaled colour of the rectangle. Nothing when no pass is open. */
void transaction_restore_ex(int success);
/* A colour texture of w x h (with a 24/8 depth-stencil renderbuffer when rb is given) and its
 * framebuffer, (re)made when the size differs: 1 ready. */
int pass_make_color_fbo(GLuint* tex, GLuint* rb, GLuint* fbo, int* cur_w, int* cur_h, int w, int h,
                        GLint internal_format, GLenum format, GLenum type);
/* An unscaled framebuffer blit of w x h from (sx, sy) to (dx, dy); mask GL_*_BUFFER_BIT. */
void pass_blit(GLuint read_fbo, GLuint draw_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask);
/* Untextured and textured batches drawn, recorded under `site`, then the CPU uploads. */
void pass_flush(int site);
/* The write gate of a VRAM operation whose target may wrap at the VRAM edges: each piece that
 * crosses no edge is asked separately; 1 when the write must be dropped. */
int pass_gate_wrapped(const char* name, int x, int y, int w, int h);
/* Every pass surface, journal buffer and stereo texture freed (renderer shutdown). */
void pass_release_all();

/* A stereo stage: per eye an RGBA8 texture and its framebuffer with their size, the pass
 * rectangle in VRAM pixels, the captured width (the rectangle's, or the native-wide surface's),
 * the eyes captured (bit 0 left, bit 1 right), and what publishing stamped on it. */
struct StereoStage {
    GLuint tex[2] = {0, 0}, fbo[2] = {0, 0};
    int w[2] = {0, 0}, h[2] = {0, 0};
    int rect[4] = {0, 0, 0, 0};
    int capture_w = 0;
    int staged_mask = 0;
    uint64_t pair_id = 0, guest_cycle = 0;
    int32_t views[2][3] = {{0, 0, 0}, {0, 0, 0}};
};
/* The two stages (s_stereo_current names the front, the published pair) and the presentation
 * state (mode 0 off, 1 stereo side by side, 2 local pair). */
extern StereoStage s_stereo_pair[2];
extern int s_stereo_current, s_stereo_valid, s_stereo_mode;
extern uint64_t s_stereo_presents;

/* Stereo stages (gl_pass_stereo.cpp). */
void stereo_back_set_rect(int x, int y, int w, int h);
void stereo_release_all();
/* Forgets published and parked pairs (a state load, a presentation-mode change). */
void stereo_forget_pairs();
/* PSX_VR_DESKTOP_MIRROR's value as the desktop's choice while an OpenXR mirror is active: 0 and
 * 2 both eyes side by side, 1 the left eye alone, 3 the right eye alone. */
int stereo_mirror_choice(const char* value);
/* The local-pair presentation's copy of the window picture freed (gl_pass_present.cpp). */
void local_shared_release();

/* From the present paths (gl_present.cpp). */
/* While frames are skipped, a present's swap may wait for the next picture: called before
 * anything new is drawn into the window, this swaps the waiting picture first. */
void finish_deferred_swap();
void present_target_quad(GLuint texture, float extent_w, float extent_h, float src_x, float src_y, float src_w,
                         float src_h, int smooth, int out_x, int out_y, int out_w, int out_h, int top_down,
                         int apply_gamma, int scale);
/* A picture another presenter drew into the window: recorded with its path code and VRAM
 * rectangle, held for hold-last, swapped; the rectangle's present tiles are cleaned. */
void present_finish_drawn(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
extern int s_last_dx, s_last_dy, s_last_dw, s_last_dh;

}  // namespace glr

/* Whether an OpenXR desktop mirror is active (the OpenXR surfaces' answer). */
extern "C" int xr_mirror_active(void);

#endif
