// The GL renderer's side of the presentation provider: the offer of each VRAM present to the
// provider, the display-rate timing that travels with recorded presents, the arming of extra
// frames after a provider present, and the drawing and swap of an extra frame for the tick.
#include <SDL.h>

#include "gl/gl_internal.h"
#include "gl/gl_post.h"
#include "gl/gl_presentation_gpu.h"
#include "gl/gl_presentation_gpu_state.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rt.h"
#include "mods/host_draw_hooks.h"
#include "gl/presentation_provider.h"

#include "gl/psx_openxr.h"

namespace glr {

uint64_t s_geometry_record_timing[4] = {0, 0, 0, 0};
uint64_t s_geometry_replay_timing[4] = {0, 0, 0, 0};

void present_target_quad(GLuint texture, float extent_w, float extent_h, float src_x, float src_y, float src_w,
                         float src_h, int smooth, int out_x, int out_y, int out_w, int out_h, int top_down,
                         int apply_gamma, int scale);
void present_bezel(int W, int H, int x, int y, int w, int h);
void present_window_swap();
void finish_deferred_swap();
/* The next output quads sample a VRAM-style surface (5-bit channels), as the guest frame's did. */
void present_quad_vram_source(int on);

int presentation_provider_offer(int x, int y, int width, int height, int unchanged, int32_t out_rect[4]) {
    if (!s_pgpu_provider || !pgpu_available() || psx_openxr_session_active()) return 0;
    int32_t r[4] = {0, 0, 0, 0};
    const int answer = s_pgpu_provider(s_pgpu_provider_user, x, y, width, height, unchanged, r);
    // The output stands in for the picture only when it is the picture's size, inside VRAM and
    // at the present's scale.
    if (!answer || !s_pgpu_output || r[2] != width || r[3] != height || r[0] < 0 || r[1] < 0 || r[0] > 1024 - r[2] ||
        r[1] > 512 - r[3] || s_pgpu_scale != s_out_scale)
        return 0;
    for (int i = 0; i < 4; ++i) out_rect[i] = r[i];
    return 1;
}

void presentation_display_try_arm(const int32_t rect[4], int smooth, int force_4_3, int overlay_wants) {
    if (s_bloom > 0.0f || s_pfx_user_path_set() || s_post_aa == 1 || s_post_aa == 2) return;
    if (psx_host_ui_capture_active() || overlay_wants) return;
    for (const uint32_t* px : s_rth_ov.px)
        if (px) return;
    if (!s_display_prepare || !s_pt_on || !rt_on_render_thread()) return;
    int W = 0, H = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, &W, &H);
    if (display_rate_arm(s_geometry_replay_timing, rect, smooth, force_4_3, W, H)) rt_tick_at(rt_now_ns());
}

namespace {

uint64_t gl_now() { return rt_now_ns(); }
int gl_pt_running() { return s_pt_on; }
int gl_records_pending() { return rt_has_pending_records(); }
void gl_window_size(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}
int gl_scale_matches() { return s_pgpu_scale == s_out_scale; }
void gl_flush() { glFlush(); }

void gl_draw(const DisplayRateSample* s, int x, int y, int w, int h, int W, int H) {
    finish_deferred_swap();
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glViewport(0, 0, W, H);
    if (x != 0 || y != 0 || w != W || h != H) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    present_bezel(W, H, x, y, w, h);
    // The window's origin is its bottom left.
    present_quad_vram_source(1);
    present_target_quad(s_pgpu_color, 1024.0f, 512.0f, static_cast<float>(s->src_x), static_cast<float>(s->src_y),
                        static_cast<float>(s->src_w), static_cast<float>(s->src_h), s->quad_flag, x, H - y - h, w, h,
                        1, 1, s_pgpu_scale);
    present_quad_vram_source(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

void gl_swap() {
    if (!pt_gl_submit_swap()) present_window_swap();
}

}  // namespace

}  // namespace glr

const DisplayRateHost kDisplayRateGl = {
    glr::gl_now,         glr::gl_pt_running, psx_host_ui_capture_active, glr::gl_records_pending,
    pt_optional_room,    psx_presentation_gpu_output_ready, glr::gl_window_size, glr::gl_scale_matches,
    gl_renderer_get_display_aspect, glr::gl_flush, glr::gl_draw, glr::gl_swap};

extern "C" {

void gl_renderer_set_display_rate_timing(uint64_t start_ns, uint64_t deadline_ns, uint64_t period_ns) {
    glr::s_geometry_record_timing[0] = start_ns;
    glr::s_geometry_record_timing[1] = deadline_ns;
    glr::s_geometry_record_timing[2] = period_ns;
    glr::s_geometry_record_timing[3] = s_display_rate_epoch.load();
}

void gl_renderer_invalidate_display_rate(void) { s_display_rate_epoch.fetch_add(1); }

}  // extern "C"
