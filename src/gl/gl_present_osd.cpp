// The on-screen images over the window picture: the on-screen display's text and volume bar,
// the rewind strip and the menu image, each kept in the textures of its slot, then the HUD and
// overlay callbacks.
#include <cstring>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_present_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gl/sw_present.h"
#include "gl/present_host_hooks.h"
#include "mods/host_draw_hooks.h"
#include "osd/host_osd.h"
#include "state/rewind_overlay.h"
#include "osd/psx_runtime_menu.h"

namespace glr {

using namespace present_detail;

namespace present_detail {

OsdSlot s_osd[kOsdSlots];

}  // namespace present_detail

/* The on-screen images' scale k and margin m for a window H pixels high. */
void osd_layout(int H, int* k, int* m) {
    *k = H < 480 ? 1 : (H >= 4320 ? 8 : H / 480);
    *m = 8 * *k;
}

/* One on-screen image (ARGB words, rows top first) over the window at (out_x, out_y) from the
 * top left, size out_w x out_h, clipped at the right and bottom edges; it replaces the pixels. */
void gl_draw_osd_image(const uint32_t* px, int w, int h, int out_x, int out_y, int out_w, int out_h, int W, int H,
                       int slot) {
    if (!px || w <= 0 || h <= 0 || out_w <= 0 || out_h <= 0 || W <= 0 || H <= 0 || !s_present_prog) return;
    if (out_x + out_w > W) out_w = W - out_x;
    if (out_y + out_h > H) out_h = H - out_y;
    if (out_w <= 0 || out_h <= 0) return;
    uniforms();
    p_glActiveTexture(GL_TEXTURE0);
    OsdSlot& o = s_osd[slot >= 0 && slot < kOsdSlots ? slot : 0];
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const bool same = o.cur >= 0 && o.tw[o.cur] == w && o.th[o.cur] == h && o.last.size() == n &&
                      std::memcmp(o.last.data(), px, n * sizeof(uint32_t)) == 0;
    if (same) {
        glBindTexture(GL_TEXTURE_2D, o.tex[o.cur]);
    } else {
        const int t = o.cur < 0 ? 0 : o.cur ^ 1;
        if (!o.tex[t]) glGenTextures(1, &o.tex[t]);
        glBindTexture(GL_TEXTURE_2D, o.tex[t]);
        tex_params(GL_NEAREST);
        if (w == o.tw[t] && h == o.th[t]) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
            o.tw[t] = w;
            o.th[t] = h;
        }
        o.last.assign(px, px + n);
        o.cur = t;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_stencil(0);
    glDisable(GL_DEPTH_TEST);
    glcap_blend(0);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glViewport(out_x, H - out_y - out_h, out_w, out_h);
    draw_whole_image();
    glBindTexture(GL_TEXTURE_2D, 0);
}

namespace present_detail {

/* The images over the picture: the on-screen display's text and volume bar, the rewind strip,
 * the menu image, then the HUD and overlay callbacks. A running capture gets only the HUD. */
void draw_osd(int W, int H) {
    if (!s_present_prog || !s_ctx || W <= 0 || H <= 0) return;
    if (psx_capture_active()) {
        psx_host_hud_draw(W, H);
        return;
    }
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    int k = 1, m = 8;
    osd_layout(H, &k, &m);
    // On the render thread the images come with the recorded present: the host's own belong to
    // a later frame of the emulation thread.
    const bool replay = s_rth_ov.active && rt_on_render_thread();
    auto image = [&](int which, int (*get)(const uint32_t**, int*, int*)) {
        if (!replay) return get(&px, &w, &h) && px && w > 0 && h > 0;
        px = s_rth_ov.px[which];
        w = s_rth_ov.w[which];
        h = s_rth_ov.h[which];
        return px != nullptr && w > 0 && h > 0;
    };
    // The getters hand this thread its own copy: the main thread may compose the next one meanwhile.
    if (image(0, host_osd_image)) gl_draw_osd_image(px, w, h, m, m, w * k, h * k, W, H, 0);
    if (image(1, host_osd_volume_image)) {
        const int bw = w * k, bh = h * k;
        gl_draw_osd_image(px, w, h, bw + m < W ? W - bw - m : m, H > bh ? (H - bh) / 2 : m, bw, bh, W, H, 1);
    }
    if (image(2, psx_rewind_overlay_image)) {
        const float slide = replay ? s_rth_ov.slide : psx_rewind_slide();
        int d = H * h / 480;
        if (d < 8) d = h;
        const int y = H - static_cast<int>(d * slide + 0.5f);
        gl_draw_osd_image(px, w, h, 0, y, W, d, W, H, 2);
    }
    // The software-rendered menu image (fallback menu or save-state grid), over the display's
    // shape fitted into the window as the software presenter letterboxes it: a wide window would
    // otherwise stretch its letters.
    if (image(3, psx_host_menu_overlay_image)) {
        int x = 0, y = 0, fw = W, fh = H;
        present_window_fit(W, H, s_aspect_num, s_aspect_den, &x, &y, &fw, &fh);
        gl_draw_osd_image(px, w, h, x, y, fw, fh, W, H, 3);
    }
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

}  // namespace present_detail

}  // namespace glr

