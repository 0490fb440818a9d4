// The GL side of presentation: the present paths (VRAM surface, native-wide surface, CPU image,
// blank, held image), the window picture kept for hold-last, the present record ring and its
// probe, the skip of an unchanged picture, and the GL names the present files forget with the
// context. The output quad, the on-screen images, the swap and the internal-resolution read-outs
// are in the gl_present_* files beside this one.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/debug_hooks.h"
#include "machine/gpu_timeline.h"
#include "gl/latency_ring.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_post.h"
#include "gl/gl_presentation_gpu.h"
#include "gl/gl_present_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_scale_live.h"
#include "gl/gl_wide.h"
#include "hd/gpu_fmv_hd.h"
#include "gl/present_cadence.h"
#include "widescreen/widescreen.h"
#include "osd/host_osd.h"
#include "gl/video_telemetry_feed.h"

namespace glr {

using namespace present_detail;

int s_last_present_path = -1;
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int s_force_present_remaining = 0;

namespace present_detail {

int s_hold_kind = 0;

}  // namespace present_detail

namespace {

uint64_t s_probe_skip = 0, s_probe_swap = 0;

GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0;
// The picture's own rectangle in the last present (from the window's top left) and in the held
// image: a window that changes shape during a pause shows that rectangle, not the old bars.
int s_pic_rect[4] = {0, 0, 0, 0};
int s_hold_pic[4] = {0, 0, 0, 0};
std::atomic<int> s_hold_wanted{1};  // a hold-last may come: keep the window image
int s_present_w = 0, s_present_h = 0;
GLuint s_fmvhd_tex = 0;
int s_fmvhd_w = 0, s_fmvhd_h = 0;
uint64_t s_fmvhd_serial = 0;

}  // namespace

namespace present_detail {

void window_size(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

void mark_all_dirty() {
    for (uint64_t& w : s_present_dirty) w = ~0ull;
}

}  // namespace present_detail

namespace {

void clear_window_black(int W, int H) {
    finish_deferred_swap();
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

bool rect_dirty(int x, int y, int w, int h) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    if (x1 < x0 || y1 < y0) return false;
    for (int r = y0 / 16; r <= y1 / 16; ++r)
        for (int c = x0 / 16; c <= x1 / 16; ++c)
            if (s_present_dirty[r] & (1ull << c)) return true;
    return false;
}

void rect_clean(int x, int y, int w, int h) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    if (x1 < x0 || y1 < y0) return;
    for (int r = y0 / 16; r <= y1 / 16; ++r)
        for (int c = x0 / 16; c <= x1 / 16; ++c) s_present_dirty[r] &= ~(1ull << c);
}

// The present record ring: one record per present that reached the window, written on the
// presenting thread, read by the debug server between frames.
GlPresentRecord s_pres_rec[GL_PRESENT_RING];
std::atomic<uint64_t> s_pres_rec_total{0};

/* PSX_GL_PRESENT_PROBE begins with "1": each record carries the GL error and one pixel of the
 * window and of the scaled surface (read once). */
int s_probe_on = -1;
int present_probe_on() {
    if (s_probe_on < 0) {
        const char* e = std::getenv("PSX_GL_PRESENT_PROBE");
        s_probe_on = (e && e[0] == '1') ? 1 : 0;
    }
    return s_probe_on;
}

/* One RGB pixel of the framebuffer bound for reading. */
void probe_pixel(GLuint fbo, int x, int y, uint8_t* rgb) {
    uint8_t px[4] = {0, 0, 0, 0};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    rgb[0] = px[0];
    rgb[1] = px[1];
    rgb[2] = px[2];
}

/* Every present that reaches the window, once its picture is in the output rectangle and before
 * the swap: the composition to telemetry, the post effects (VRAM and wide pictures), then one
 * record of the ring. The output rectangle is counted from the window's top left. */
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    int W, H;
    window_size(&W, &H);
    psx_video_telemetry_compose(2, s_out_scale, sw, sh, W, H, dw, dh);
    pfx_run(path, dx, H - dy - dh, dw, dh);
    // Local-pair presentation may redraw the window and move the picture's rectangle.
    if (path != 5) local_pair_present_shared(&dx, &dy, &dw, &dh);
    // The rectangle the swap copies into the VR surface of the flat picture.
    s_native_surface_rect[0] = dx;
    s_native_surface_rect[1] = dy;
    s_native_surface_rect[2] = dw;
    s_native_surface_rect[3] = dh;
    s_pic_rect[0] = dx;
    s_pic_rect[1] = dy;
    s_pic_rect[2] = dw;
    s_pic_rect[3] = dh;
    s_native_surface_pending = s_native_surface_enabled && path <= 3 ? 1 : 0;
    const uint64_t n = s_pres_rec_total.load(std::memory_order_relaxed);
    GlPresentRecord& r = s_pres_rec[n % GL_PRESENT_RING];
    r = GlPresentRecord{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.time_ms = static_cast<uint32_t>(SDL_GetTicks64());
    r.path = static_cast<uint8_t>(path);
    if (present_probe_on() && s_ctx) {
        r.gl_error = static_cast<uint16_t>(glGetError());
        if (dw > 0 && dh > 0) {
            uint8_t rgb[3];
            probe_pixel(0, dx + dw / 2, H - dy - dh + dh / 2, rgb);
            r.probe_r = rgb[0];
            r.probe_g = rgb[1];
            r.probe_b = rgb[2];
        }
        if (path == 0 && sw > 0 && sh > 0 && s_hr_fbo) {
            probe_pixel(s_hr_fbo, (sx + sw / 2) * s_hr_scale, (sy + sh / 2) * s_hr_scale, r.probe);
            r.probe[3] = 1;
        }
    }
    const int v[8] = {sx, sy, sw, sh, dx, dy, dw, dh};
    for (int i = 0; i < 8; ++i) {
        const int c = v[i] < -32768 ? -32768 : v[i] > 32767 ? 32767 : v[i];
        (i < 4 ? r.src : r.dst)[i & 3] = static_cast<int16_t>(c);
    }
    s_pres_rec_total.store(n + 1, std::memory_order_release);
}

void after_swap_counts(int path) {
    ++s_probe_swap;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
    s_last_present_path = path;
}

/* The window image kept for hold-last: a copy of the whole window each present, so only while
 * the host says something may show it again (gl_renderer_set_hold_capture); otherwise nothing
 * is held and a hold-last finds nothing, as before the first present. */
void hold_capture_drawable() {
    int W, H;
    window_size(&W, &H);
    if (!s_ctx || !s_win || W <= 0 || H <= 0) return;
    if (!s_hold_wanted.load(std::memory_order_relaxed)) {
        s_hold_kind = 0;
        return;
    }
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        p_glGenFramebuffers(1, &s_hold_fbo);
    }
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    if (W != s_hold_tw || H != s_hold_th) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        tex_params(GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
        s_hold_tw = W;
        s_hold_th = H;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < 4; ++i) s_hold_pic[i] = s_pic_rect[i];
    s_hold_kind = 1;
}

/* Whether the overlay wants this present: as recorded, when the render thread replays one. */
bool osd_wants_present() {
    if (s_rth_ov.active && rt_on_render_thread()) return s_rth_ov.wants_present != 0;
    return host_osd_needs_present() != 0;
}

/* A test load (PSX_DYNRES_TEST_LOAD="us[:presents]"): each VRAM present waits us x scale^2
 * microseconds, a frame cost that grows with the internal scale as drawing does, for the given
 * number of presents (all of them without a count), so the dynamic-resolution controllers can
 * be watched stepping down under it and back once it is gone. Off unless the switch is set. */
std::atomic<int> s_test_load_us{-1};
std::atomic<int64_t> s_test_load_left{-1};

void test_load_wait() {
    if (s_test_load_us.load(std::memory_order_relaxed) < 0) {
        int us = 0;
        long long n = -1;
        if (const char* e = std::getenv("PSX_DYNRES_TEST_LOAD")) {
            char* end = nullptr;
            us = static_cast<int>(std::strtol(e, &end, 10));
            if (end && *end == ':') n = std::strtoll(end + 1, nullptr, 10);
        }
        gl_renderer_set_test_load(us < 0 ? 0 : us > 100000 ? 100000 : us);
        s_test_load_left.store(n);
    }
    const int us = s_test_load_us.load(std::memory_order_relaxed);
    if (us <= 0) return;
    const int64_t left = s_test_load_left.load(std::memory_order_relaxed);
    if (left == 0) return;
    if (left > 0) s_test_load_left.store(left - 1, std::memory_order_relaxed);
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(us) * s * s));
}

void present_vram_impl(int x, int y, int width, int height, int smooth, int force_4_3) {
    if (!s_ctx || !s_raster_ok) return;
    test_load_wait();
    if (flat_batch_pending()) {
        batch_site_note(0, 9983);
        flush_flat_batch();
    }
    batch_site_note(1, 9984);
    flush_tex_batch();
    flush_uploads_if_any();
    // Wide redraws queued this frame land now, even though this picture comes from VRAM: the
    // queue never carries one frame's work into the next.
    hiw_flush_queue();
    // After the frame's last drawing went to the driver: the waiting swap then waits for all of
    // it at once, and the window picture drawn next does not wait again.
    finish_deferred_swap();
    if (stereo_present(width, height)) return;
    // A presentation-GPU provider may show its own picture of this rectangle (path 6).
    int32_t prov[4];
    const int same_rect = (s_last_present_path == 0 || s_last_present_path == 6) && s_last_dx == x &&
                          s_last_dy == y && s_last_dw == width && s_last_dh == height;
    const int path = presentation_provider_offer(x, y, width, height, same_rect, prov) ? 6 : 0;
    if (path == 0 && !s_native_surface_enabled && s_force_present_remaining <= 0 && s_last_present_path == 0 && s_last_dx == x &&
        s_last_dy == y && s_last_dw == width && s_last_dh == height && !rect_dirty(x, y, width, height) &&
        !psx_present_vsync_owns_cadence() && !osd_wants_present()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 2, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
        return;
    }
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    int ox, oy, ow, oh;
    window_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, &ox, &oy, &ow, &oh);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glViewport(0, 0, W, H);
    if (ox > 0 || oy > 0 || ow < W || oh < H) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    present_bezel(W, H, ox, oy, ow, oh);
    // Source: the scaled surface, or under the high-resolution window the tile of these columns.
    GLuint src_tex = s_hr_tex, src_fbo = s_hr_fbo;
    float ew = 1024.0f, eh = 512.0f, src_x = static_cast<float>(x);
    float src_y = static_cast<float>(y);
    int src_scale = s_out_scale;
    if (path == 6) {
        src_tex = s_pgpu_color;
        src_fbo = s_pgpu_fbo;
        src_x = static_cast<float>(prov[0]);
        src_y = static_cast<float>(prov[1]);
        src_scale = s_pgpu_scale;
    } else if (s_hiw) {
        s_hiw_last_x0 = x;
        s_hiw_last_x1 = x + width;
        if (const HiwTile* t = hiw_ensure(x, x + width)) {
            src_tex = t->tex;
            src_fbo = t->fbo;
            ew = static_cast<float>(t->x1 - t->x0);
            src_x = static_cast<float>(x - t->x0);
        } else {
            src_scale = s_hr_scale;
        }
    } else if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        ew = ew * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
        eh = eh * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
    }
    // GL's window origin is the bottom left: the output rectangle's y is counted from there.
    s_quad_expand5 = 1;
    present_target_quad(src_tex, ew, eh, src_x, src_y, static_cast<float>(width),
                        static_cast<float>(height), smooth, ox, H - oy - oh, ow, oh, 1, 1, src_scale);
    s_quad_expand5 = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    postfx_note_source(src_fbo, src_tex, ew, eh, static_cast<int>(src_x), static_cast<int>(src_y), width, height);
    pres_record(path, x, y, width, height, ox, oy, ow, oh);
    gpu_timeline_note(6, path == 6 ? 5 : 2, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    rect_clean(x, y, width, height);
    after_swap_counts(path);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = width;
    s_last_dh = height;
    coh_record(COH_PRESENT, x, y, x + width - 1, y + height - 1);
    if (path == 6) presentation_display_try_arm(prov, smooth, force_4_3, osd_wants_present());
}

/* The centre of a native-wide picture under the fast centre comes from the scaled VRAM surface:
 * the mask and depth maps take that span from it too (the wide surface's own centre was never
 * drawn). Only without the window, whose tiles would hold the finer centre. */
void wide_mask_centre(int key, int y, int height) {
    if (s_hiw || !wide_fast_center_valid() || g_view_enabled || 2 * g_wide_off >= g_wide_w) return;
    if ((!s_bcls_on && !s_pfx_depth_on) || !s_hr_tex || !s_hr_fbo || !s_hr_rb) return;
    float ew = 1024.0f, eh = 512.0f;
    if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        ew = ew * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
        eh = eh * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
    }
    int rect[4], tw = 0, th = 0;
    pfx_rect_px(s_hr_tex, ew, eh, key, y, g_wide_w - 2 * g_wide_off, height, rect, &tw, &th);
    pfx_note_centre(s_hr_fbo, s_hr_rb, rect, tw, th, static_cast<float>(g_wide_off) / static_cast<float>(g_wide_w),
                    static_cast<float>(g_wide_w - g_wide_off) / static_cast<float>(g_wide_w));
}

/* Whether any 16-row band of the rows [y, y + h) was drawn since the last present. */
bool rows_dirty(int y, int h) {
    const int y0 = y < 0 ? 0 : y, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    for (int r = y0 / 16; r <= y1 / 16 && y1 >= y0; ++r)
        if (s_present_dirty[r]) return true;
    return false;
}

/* The native-wide surface whose base column is x: 1 when presented or skipped as unchanged, 0
 * when no surface matches (the host presents another way). */
int present_wide_fbo_impl(int x, int y, int height, int smooth) {
    if (!s_ctx || !s_raster_ok || g_wide_w <= 0) return 0;
    int slot = -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == x) slot = i;
    if (slot < 0) return 0;
    if (s_alloc_scale) {
        // The rows a live scale change carries over for this surface.
        const int a = y < 0 ? 0 : y, b = y + height > 512 ? 512 : y + height;
        if (s_dyn_wide_y1[slot] <= s_dyn_wide_y0[slot]) {
            s_dyn_wide_y0[slot] = a;
            s_dyn_wide_y1[slot] = b;
        } else {
            s_dyn_wide_y0[slot] = std::min(s_dyn_wide_y0[slot], a);
            s_dyn_wide_y1[slot] = std::max(s_dyn_wide_y1[slot], b);
        }
    }
    if (flat_batch_pending()) {
        batch_site_note(0, 10185);
        flush_flat_batch();
    }
    batch_site_note(1, 10186);
    flush_tex_batch();
    flush_uploads_if_any();
    hiw_flush_queue();
    finish_deferred_swap();
    if (s_stereo_mode == 2 && stereo_present(gpu_ws_display_width(), height)) return 1;
    if (s_force_present_remaining <= 0 && s_last_present_path == 1 && s_last_dx == x && s_last_dy == y &&
        s_last_dh == height && s_last_dw == g_wide_w && !rows_dirty(y, height) && !psx_present_vsync_owns_cadence() &&
        !osd_wants_present()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 1, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
        return 1;
    }
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    int ox, oy, ow, oh;
    window_fit(W, H, s_aspect_num, s_aspect_den, &ox, &oy, &ow, &oh);
    wide_blit_center(s_wide_fbo[slot], x);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glViewport(0, 0, W, H);
    if (ox > 0 || oy > 0 || ow < W || oh < H) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    float ew = static_cast<float>(g_wide_w), eh = 512.0f;
    const int as = s_wide_as[slot];
    if (s_out_scale > 0 && s_out_scale < as) {
        ew = ew * static_cast<float>(as) / static_cast<float>(s_out_scale);
        eh = eh * static_cast<float>(as) / static_cast<float>(s_out_scale);
    }
    s_quad_expand5 = 1;
    present_target_quad(s_wide_tex[slot], ew, eh, 0.0f, static_cast<float>(y), static_cast<float>(g_wide_w),
                        static_cast<float>(height), smooth, ox, H - oy - oh, ow, oh, 1, 1, s_out_scale);
    s_quad_expand5 = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    // Post effects read their mask and depth from the wide surface the picture came from.
    postfx_note_source(s_wide_fbo[slot], s_wide_tex[slot], ew, eh, 0, y, g_wide_w, height);
    wide_mask_centre(x, y, height);
    pres_record(1, x, y, g_wide_w, height, ox, oy, ow, oh);
    gpu_timeline_note(6, 1, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(1);
    {
        const int y0 = y < 0 ? 0 : y, y1 = y + height - 1 > 511 ? 511 : y + height - 1;
        for (int r = y0 / 16; r <= y1 / 16 && y1 >= y0; ++r) s_present_dirty[r] = 0;
    }
    after_swap_counts(1);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = g_wide_w;
    s_last_dh = height;
    coh_record(COH_PRESENT, 0, y, g_wide_w - 1, y + height - 1);
    return 1;
}

}  // namespace

void present_vram_run(int x, int y, int width, int height, int smooth, int force_4_3) {
    present_vram_impl(x, y, width, height, smooth, force_4_3);
}
int present_wide_run(int x, int y, int height, int smooth) { return present_wide_fbo_impl(x, y, height, smooth); }

void present_finish_drawn(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    pres_record(path, sx, sy, sw, sh, dx, dy, dw, dh);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    rect_clean(sx, sy, sw, sh);
    after_swap_counts(path);
}

/* GL names die with the context: forget them (shutdown and a new context). */
void present_state_reset() {
    s_swap_deferred = false;  // the window's buffers die with the context
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = s_hold_kind = 0;
    present_screen_table_forget();
    s_present_w = s_present_h = 0;
    s_fmvhd_tex = s_bezel_tex = 0;
    for (OsdSlot& o : s_osd) o = OsdSlot{};
    s_fmvhd_w = s_fmvhd_h = 0;
    s_fmvhd_serial = 0;
    s_pu_ready = 0;
    for (PresentVariant& v : s_pvar) v = PresentVariant{};  // programs die with the context
    s_pgeneral = PresentVariant{};
    s_last_present_path = -1;
    s_force_present_remaining = 0;
    s_probe_on = -1;
    // A burst cut short by the context's end is finished with the frames it has (the missing
    // ones fail it), so its requester is answered. The screenshot switches are read again by the
    // next context's first swap: a burst asked for by a later start is not lost to the answer
    // cached by an earlier one.
    if (s_burst > 0 && s_b_i > 0) burst_write();
    s_burst = s_gen_only = -1;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int force_4_3) {
    if (rth_record_mode()) {
        const uint32_t a[6] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), static_cast<uint32_t>(smooth),
                               static_cast<uint32_t>(force_4_3)};
        if (rth_record_present(RT_PRESENT_VRAM, 6, a)) return;
        GL_RTH_HOLD("present_oversize");
    }
    gpu_fmv_hd_reset_tracking();
    present_vram_impl(x, y, width, height, smooth, force_4_3);
    dyn_after_present();
}

int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth) {
    if (rth_record_mode()) {
        // Whether a surface will match is the mirror's answer: the slots as the recorded
        // commands leave them.
        bool found = false;
        for (int b : s_rthm_base) found = found || (b == x && s_rthm_wide_w > 0);
        if (!s_raster_ok || !found) return 0;
        const uint32_t a[4] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(height),
                               static_cast<uint32_t>(smooth)};
        if (rth_record_present(RT_PRESENT_WIDE, 4, a)) return 1;
        GL_RTH_HOLD("present_oversize");
    }
    gpu_fmv_hd_reset_tracking();
    const int r = present_wide_fbo_impl(x, y, height, smooth);
    dyn_after_present();
    return r;
}

void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3, int content_width,
                         const FmvHdTimeline* fmv) {
    GL_RTH_HOLD("present");
    if (!s_ctx || !s_raster_ok || !pixels || width <= 0 || height <= 0) return;
    finish_deferred_swap();
    FmvHdFrame frame{};
    int hd = 0;
    if (s_present_d24) {
        FmvHdTimeline none{};
        hd = gpu_fmv_hd_lookup(pixels, width, height, content_width, fmv ? fmv : &none, &frame);
    } else {
        gpu_fmv_hd_reset_tracking();
    }
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    clear_window_black(W, H);
    uniforms();
    int ox, oy, ow, oh;
    if (hd && frame.pixels && frame.width > 0 && frame.height > 0) {
        const int fw = static_cast<int>(frame.width), fh = static_cast<int>(frame.height);
        oh = static_cast<int>(static_cast<int64_t>(fh) * W / fw);
        if (oh <= H) {
            ox = 0;
            ow = W;
            oy = (H - oh) / 2;
        } else {
            ow = static_cast<int>(static_cast<int64_t>(fw) * H / fh);
            oh = H;
            ox = (W - ow) / 2;
            oy = 0;
        }
        p_glActiveTexture(GL_TEXTURE0);
        if (!s_fmvhd_tex) glGenTextures(1, &s_fmvhd_tex);
        glBindTexture(GL_TEXTURE_2D, s_fmvhd_tex);
        tex_params(GL_LINEAR);
        if (fw != s_fmvhd_w || fh != s_fmvhd_h) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fw, fh, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels);
            s_fmvhd_w = fw;
            s_fmvhd_h = fh;
            s_fmvhd_serial = frame.serial;
        } else if (frame.serial != s_fmvhd_serial) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels);
            s_fmvhd_serial = frame.serial;
        }
        glViewport(ox, H - oy - oh, ow, oh);
            seti(s_pu.tex, 0);
        setf(s_pu.gamma, s_present_gamma);
        seti(s_pu.chroma, 0);
        seti(s_pu.expand5, 0);
        present_set_sharp(0, fw, fh, ow, oh);
        present_set_scanline(static_cast<float>(fh), static_cast<float>(fh), static_cast<float>(oh));
        set4f(s_pu.uv_rect, 0.5f / fw, 0.5f / fh, 1.0f - 0.5f / fw, 1.0f - 0.5f / fh);
        set4f(s_pu.clamp_rect, 0, 0, 0, 0);
        draw_full_triangle();
    } else {
        window_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, &ox, &oy, &ow, &oh);
        if (height >= 1 && height <= 191) {
            int nh = height * oh / 240;
            if (nh < 1) nh = 1;
            oy += (oh - nh) / 2;
            oh = nh;
        }
        float right = 1.0f;
        if (content_width > 0 && content_width < width) {
            int nw = content_width * ow / width;
            ow = nw < 1 ? 1 : nw;
            right = static_cast<float>(content_width) / static_cast<float>(width);
        }
        glViewport(ox, H - oy - oh, ow, oh);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_present_tex);
        int mode = 0;
        GLint filter = GL_NEAREST;
        if (smooth) {
            mode = s_fmv_filter_cfg - 1;
            filter = mode >= 0 ? GL_LINEAR : GL_NEAREST;
        }
        tex_params(filter);
        if (width == s_present_w && height == s_present_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = width;
            s_present_h = height;
        }
            seti(s_pu.tex, 0);
        setf(s_pu.gamma, s_present_gamma);
        seti(s_pu.expand5, 0);
        present_set_sharp(mode, width, height, ow, oh);
        present_set_scanline(static_cast<float>(height), static_cast<float>(height), static_cast<float>(oh));
        // Edges map exactly; samples stay half a texel inside (see present_target_quad).
        set4f(s_pu.uv_rect, 0.0f, 0.0f, right, 1.0f);
        set4f(s_pu.clamp_rect, 0.5f / width, 0.5f / height, right - 0.5f / width, 1.0f - 0.5f / height);
        const int chroma = s_fmv_chroma && s_present_d24;
        if (chroma) {
            seti(s_pu.chroma, 1);
            set2f(s_pu.tex_size, static_cast<float>(width), static_cast<float>(height));
            ++s_fmv_chroma_frames;
        } else {
            seti(s_pu.chroma, 0);
        }
        draw_full_triangle();
        if (chroma) seti(s_pu.chroma, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (hd && frame.pixels && frame.width > 0 && frame.height > 0)
        pres_record(2, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height), ox, oy, ow, oh);
    else
        pres_record(2, 0, 0, content_width > 0 && content_width < width ? content_width : width, height, ox, oy, ow, oh);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    after_swap_counts(2);
}

void gl_renderer_present_blank(void) {
    GL_RTH_HOLD("present_blank");
    if (!s_ctx) return;
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    clear_window_black(W, H);
    pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    after_swap_counts(3);
}

/* Where the held image goes in a W x H window: the whole image as it was while the window keeps
 * its size; after a change (a fullscreen switch in a pause menu) only the picture's own
 * rectangle, fitted to the new window at its own shape, so the old bars never take its place. */
static void hold_placement(int W, int H, float src[4], int dst[4]) {
    const int tw = s_hold_tw, th = s_hold_th;
    const int* p = s_hold_pic;
    const bool picture_known = p[2] > 0 && p[3] > 0 && p[0] >= 0 && p[1] >= 0 && p[0] + p[2] <= tw && p[1] + p[3] <= th;
    if ((W == tw && H == th) || !picture_known) {
        src[0] = 0.0f;
        src[1] = 0.0f;
        src[2] = static_cast<float>(tw);
        src[3] = static_cast<float>(th);
        window_fit(W, H, tw, th, &dst[0], &dst[1], &dst[2], &dst[3]);
        if (W == tw && H == th) {
            dst[0] = dst[1] = 0;
            dst[2] = W;
            dst[3] = H;
        }
        return;
    }
    // The held texture's rows count from the window's bottom.
    src[0] = static_cast<float>(p[0]);
    src[1] = static_cast<float>(th - p[1] - p[3]);
    src[2] = static_cast<float>(p[2]);
    src[3] = static_cast<float>(p[3]);
    window_fit(W, H, p[2], p[3], &dst[0], &dst[1], &dst[2], &dst[3]);
}

int gl_renderer_present_hold_last(void) {
    GL_RTH_HOLD("present_hold_last");
    int W, H;
    window_size(&W, &H);
    if (!s_ctx || !s_win || !s_hold_kind || !s_hold_tex || W <= 0 || H <= 0) return 0;
    clear_window_black(W, H);
    const int tw = s_hold_tw, th = s_hold_th;
    float src[4];
    int d[4];
    hold_placement(W, H, src, d);
    const int resized = W != tw || H != th;
    present_target_quad(s_hold_tex, static_cast<float>(tw), static_cast<float>(th), src[0], src[1], src[2], src[3],
                        resized, d[0], H - d[1] - d[3], d[2], d[3], 0, 0, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    gpu_timeline_note(6, 4, 0);
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

void gl_renderer_set_test_load(int us) { s_test_load_us.store(us < 0 ? 0 : us > 100000 ? 100000 : us); }
int gl_renderer_test_load(void) { return s_test_load_us.load() < 0 ? 0 : s_test_load_us.load(); }

void gl_renderer_set_hold_capture(int on) { s_hold_wanted.store(on ? 1 : 0, std::memory_order_relaxed); }

void gl_renderer_invalidate_present(void) {
    GL_RTH_HOLD("invalidate_present");
    stereo_forget_pairs();
    s_last_present_path = -1;
    s_force_present_remaining = 8;
    s_hold_kind = 0;
    mark_all_dirty();
}

void gl_renderer_present_probe_reset(void) {
    GL_RTH_HOLD("present_probe_reset");
    s_probe_skip = s_probe_swap = 0;
    s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* forced_remaining) {
    GL_RTH_HOLD("present_probe_take");
    if (skips) {
        *skips = s_probe_skip;
        s_probe_skip = 0;
    }
    if (swaps) {
        *swaps = s_probe_swap;
        s_probe_swap = 0;
    }
    if (dirty_marks) {
        *dirty_marks = s_probe_dirty_marks;
        s_probe_dirty_marks = 0;
    }
    if (forced_remaining) *forced_remaining = s_force_present_remaining;
}

uint64_t gl_renderer_present_ring_total(void) { return s_pres_rec_total.load(std::memory_order_acquire); }

int gl_renderer_present_ring_get(uint64_t index, GlPresentRecord* out) {
    const uint64_t total = s_pres_rec_total.load(std::memory_order_acquire);
    if (!out || index >= total || total - index > GL_PRESENT_RING) return 0;
    *out = s_pres_rec[index % GL_PRESENT_RING];
    return 1;
}

int gl_renderer_testing_read_hold(uint8_t* rgba, size_t capacity, int* w, int* h) {
    GL_RTH_HOLD("present_hold_last");
    if (!s_ctx || !s_hold_kind || !s_hold_tex) return 0;
    if (static_cast<size_t>(s_hold_tw) * static_cast<size_t>(s_hold_th) * 4u > capacity) return 0;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    *w = s_hold_tw;
    *h = s_hold_th;
    return 1;
}

}  // extern "C"
