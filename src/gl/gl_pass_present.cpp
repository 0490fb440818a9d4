// Showing stereo and local pairs (gl/gl_pass.h): the published pair side by side in the window,
// or one eye when the desktop mirrors an OpenXR session; and in local-pair mode without a fresh
// pair, the ordinary picture twice side by side.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_pass.h"
#include "gl/gl_openxr.h"
#include "gl/gl_pass_internal.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"

namespace glr {

namespace {

// Holds the copy of the window picture between frames. The recorded size decides whether its
// storage can be reused, so both must change together.
GLuint s_local_shared_tex = 0;
int s_local_shared_w = 0, s_local_shared_h = 0;

// Gives 0 x 0 when there is no window; both presenters then leave before drawing.
void window_pixels(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

}  // namespace

// Only the first character is tested for 0, so "0x" also gives 0. Null, empty and unrecognised
// values all fall back to 1, the left eye.
int stereo_mirror_choice(const char* v) {
    if (!v || !*v) return 1;
    if (v[0] == '0') return 0;
    if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) return 2;
    if (!std::strcmp(v, "right") || !std::strcmp(v, "r") || !std::strcmp(v, "3")) return 3;
    return 1;
}

void local_shared_release() {
    // The delete needs a live context, but the name and size are forgotten either way, so the next
    // use creates and allocates the texture again.
    if (s_local_shared_tex && s_ctx) glDeleteTextures(1, &s_local_shared_tex);
    s_local_shared_tex = 0;
    s_local_shared_w = s_local_shared_h = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

// Every refusal comes before the first GL draw or clear, so a 0 leaves the window untouched for
// another present path.
int stereo_present(int w, int h) {
    if (!s_stereo_valid || s_stereo_mode == 0 || s_pass_active) return 0;
    const StereoStage& f = s_stereo_pair[s_stereo_current];
    // The guest clock is advanced by the emulation thread; this may be the render thread.
    const uint64_t now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED);
    if (!render_pass_stereo_pair_fresh(f.guest_cycle, now, g_psx_vblank_cycles)) return 0;
    if (f.rect[2] != w || f.rect[3] != h) return 0;
    const int cw = f.capture_w > 0 ? f.capture_w : w;
    // A pair captured at another scale is refused: with a capture width of 320 and scale 4, the
    // left texture must be 1280 wide.
    if (f.w[0] != cw * s_hr_scale) return 0;
    if (pass_availability(s_stereo_mode == 2 ? GL_PASS_KIND_LOCAL_PAIR : GL_PASS_KIND_STEREO) != GL_PASS_AVAILABLE)
        return 0;
    int W, H;
    window_pixels(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    gl_perf_present_enter();
    int num = 4, den = 3;
    gl_renderer_get_display_aspect(&num, &den);
    // Two pictures side by side double the aspect's width: 4:3 becomes 8:3, 16:9 becomes 32:9.
    int a = 2 * num, b = den;
    if (s_stereo_mode == 2 && cw <= w) {
        // Two 4:3 views of the ordinary picture.
        a = 8;
        b = 3;
    }
    int mirror = 0;
    if (s_stereo_mode == 1 && xr_mirror_active()) mirror = xr_mirror_mode();
    // Turns the mirror choice into a texture index: 1 gives eye 0, 3 gives eye 1, and anything
    // else gives -1 for both eyes.
    const int one_eye = mirror == 1 ? 0 : mirror == 3 ? 1 : -1;
    int bx, by, bw, bh;
    if (one_eye >= 0) window_fit(W, H, f.w[one_eye], f.h[one_eye], &bx, &by, &bw, &bh);
    else window_fit(W, H, a, b, &bx, &by, &bw, &bh);
    // Must precede the clear, which would otherwise erase a picture still waiting for its swap.
    finish_deferred_swap();
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Scissoring also limits glClear, so it has to be off for the bars around the box to turn
    // black.
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL's window origin is the bottom left: the box's y is counted from there.
    const int gy = H - by - bh;
    auto eye = [&](int e, int ox, int ow) {
        present_target_quad(f.tex[e], static_cast<float>(f.w[e]), static_cast<float>(f.h[e]), 0, 0,
                            static_cast<float>(f.w[e]), static_cast<float>(f.h[e]), 0, ox, gy, ow, bh, 1, 1, 1);
    };
    if (one_eye >= 0) {
        eye(one_eye, bx, bw);
    } else {
        eye(0, bx, bw / 2);
        // The right eye takes the odd pixel: a box 1281 wide splits into 640 and 641, leaving no
        // uncovered column.
        eye(1, bx + bw / 2, bw - bw / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ++s_stereo_presents;
    present_finish_drawn(5, f.rect[0], f.rect[1], w, h, bx, by, bw, bh);
    return 1;
}

void local_pair_present_shared(int* x, int* y, int* w, int* h) {
    if (!x || !y || !w || !h) return;
    if (s_stereo_mode != 2 || s_pass_active || !s_raster_ok || !s_ctx || !s_win) return;
    int W, H;
    window_pixels(&W, &H);
    const int rx = *x, ry = *y, rw = *w, rh = *h;
    // Subtracting from W and H avoids overflowing sums. A rejected rectangle is returned
    // unchanged, with the picture still as drawn.
    if (rw <= 0 || rh <= 0 || rx < 0 || ry < 0 || rx > W - rw || ry > H - rh) return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_local_shared_tex) glGenTextures(1, &s_local_shared_tex);
    glBindTexture(GL_TEXTURE_2D, s_local_shared_tex);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Storage is remade only when the size changes; otherwise the copy overwrites the old pixels.
    if (rw != s_local_shared_w || rh != s_local_shared_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rw, rh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        tex_params(GL_NEAREST);
        s_local_shared_w = rw;
        s_local_shared_h = rh;
    }
    // Must run before the clear below destroys the source. The top-down y becomes a bottom-up one:
    // H 1080, ry 100 and rh 720 read from row 260.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rx, H - ry - rh, rw, rh);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int bx, by, bw, bh;
    window_fit(W, H, 8, 3, &bx, &by, &bw, &bh);
    const int gy = H - by - bh;
    // The copy is a finished picture: not flipped again, no gamma.
    for (int half = 0; half < 2; ++half) {
        const int ox = bx + (half ? bw / 2 : 0), ow = half ? bw - bw / 2 : bw / 2;
        present_target_quad(s_local_shared_tex, static_cast<float>(rw), static_cast<float>(rh), 0, 0,
                            static_cast<float>(rw), static_cast<float>(rh), 0, ox, gy, ow, bh, 0, 0, 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    *x = bx;
    *y = by;
    *w = bw;
    *h = bh;
}

}  // extern "C"
