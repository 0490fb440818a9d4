// The swap: screenshots (single pictures and bursts) and the capture's read-back of the window
// picture, the swap itself with its timing and the vsync fallback when the driver's swap keeps
// blocking, and under fast forward the swap that waits for the skipped frames after it.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl/video_telemetry_feed.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_present_internal.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_scale_live.h"
#include "gl/present_host_hooks.h"
#include "osd/host_osd.h"
#include "base/png_stored.h"
#include "gl/present_cadence.h"
#include "gl/present_shot.h"

namespace glr {

using namespace present_detail;

namespace {

std::atomic<uint64_t> s_swaps_total{0};
std::atomic<uint64_t> s_swaps_deferred{0};  // presents whose swap waited for the next picture
uint64_t s_swap_gap_ms[64];
uint64_t s_last_swap_tick = 0;
int s_timing_on = -1;
void (*s_swap_hook)(void) = nullptr;

}  // namespace

namespace present_detail {

bool s_swap_deferred = false;                // a finished window picture not swapped yet

/* Screenshot switches (read at the first swap) and the burst state. */
int s_burst = -1, s_gen_only = -1;
int s_b_i = 0;

}  // namespace present_detail

namespace {

std::string s_b_path;  // the burst's name stem, whole
int s_b_w = 0, s_b_h = 0;
std::vector<std::vector<uint8_t>> s_b_px;
std::vector<char> s_b_kind;
std::vector<unsigned long long> s_b_flip;
std::vector<uint8_t> s_cap_rows, s_cap_flip;

/* The whole window as RGB rows, top row first, into `out` (scratch holds the bottom-up read). */
bool read_window_rgb(int W, int H, std::vector<uint8_t>* scratch, std::vector<uint8_t>* out) {
    const size_t row = static_cast<size_t>(W) * 3, n = row * static_cast<size_t>(H);
    try {
        scratch->resize(n);
        out->resize(n);
    } catch (...) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, scratch->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < H; ++y)
        std::memcpy(out->data() + static_cast<size_t>(y) * row, scratch->data() + static_cast<size_t>(H - 1 - y) * row,
                    row);
    return true;
}

void read_switches() {
    if (s_burst >= 0) return;
    const char* b = std::getenv("PSX_PRESENT_SHOT_BURST");
    long n = b ? std::strtol(b, nullptr, 10) : 0;
    if (n < 0) n = 0;
    if (n > 240) n = 240;
    s_burst = static_cast<int>(n);
    if (s_burst > 0) {
        try {
            s_b_px.assign(static_cast<size_t>(s_burst), {});
            s_b_kind.assign(static_cast<size_t>(s_burst), 0);
            s_b_flip.assign(static_cast<size_t>(s_burst), 0);
        } catch (...) {
            s_burst = 0;
        }
    }
    const char* g = std::getenv("PSX_PRESENT_SHOT_GENERATED");
    s_gen_only = (g && *g && *g != '0') ? 1 : 0;
}

bool burst_read_frame(int W, int H, int i) {
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> raw;
    const size_t n = static_cast<size_t>(W) * 3 * static_cast<size_t>(H);
    try {
        raw.resize(n);
    } catch (...) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s_b_px[static_cast<size_t>(i)] = std::move(raw);  // bottom-up; flipped when written
    s_b_kind[static_cast<size_t>(i)] = 'r';
    s_b_flip[static_cast<size_t>(i)] = 0;
    return true;
}

}  // namespace

namespace present_detail {

void burst_write() {
    int result = 1;
    std::vector<uint8_t> flip;
    for (int i = 0; i < s_burst; ++i) {
        std::vector<uint8_t>& px = s_b_px[static_cast<size_t>(i)];
        if (px.empty()) {
            result = 0;
            continue;
        }
        const size_t row = static_cast<size_t>(s_b_w) * 3;
        flip.resize(px.size());
        for (int y = 0; y < s_b_h; ++y)
            std::memcpy(flip.data() + static_cast<size_t>(y) * row, px.data() + static_cast<size_t>(s_b_h - 1 - y) * row,
                        row);
        char tail[64];
        std::snprintf(tail, sizeof tail, "_%02d_%c_f%llu.png", i, s_b_kind[static_cast<size_t>(i)],
                      s_b_flip[static_cast<size_t>(i)]);
        // The stem is joined whole: a name cut to a buffer would land in another file.
        if (!present_shot_write_png((s_b_path + tail).c_str(), flip.data(), s_b_w, s_b_h)) result = 0;
        std::vector<uint8_t>().swap(px);
    }
    s_b_i = 0;
    present_shot_done(result);
}

}  // namespace present_detail

namespace {

void serve_screenshots(int W, int H) {
    read_switches();
    if (s_burst == 0) {
        if (s_gen_only) return;
        std::string path;
        if (!present_shot_take(&path)) return;
        int ok = 0;
        if (W > 0 && H > 0) {
            std::vector<uint8_t> a, b;
            ok = read_window_rgb(W, H, &a, &b) && present_shot_write_png(path.c_str(), b.data(), W, H);
        }
        present_shot_done(ok);
        return;
    }
    if (s_b_i == 0) {
        std::string path;
        if (!present_shot_take(&path)) return;
        if (W <= 0 || H <= 0) {
            present_shot_done(0);
            return;
        }
        s_b_path.swap(path);
        s_b_w = W;
        s_b_h = H;
        if (!burst_read_frame(W, H, 0)) {
            burst_write();
            return;
        }
        s_b_i = 1;
        if (s_b_i >= s_burst) burst_write();
        return;
    }
    if (W == s_b_w && H == s_b_h && burst_read_frame(W, H, s_b_i)) {
        if (++s_b_i >= s_burst) burst_write();
    } else {
        burst_write();
    }
}

void capture_readback(int W, int H) {
    if (!psx_capture_wants_readback() || W <= 0 || H <= 0) return;
    if (!read_window_rgb(W, H, &s_cap_rows, &s_cap_flip)) return;
    psx_capture_store_frame(s_cap_flip.data(), W, H);
}

}  // namespace

namespace present_detail {

void gl_window_swap() {
    s_swap_deferred = false;  // whatever the back buffer holds now goes to the screen
    const uint64_t t0 = psx_telemetry_counter();
    SDL_GL_SwapWindow(s_win);
    if (s_swap_hook) s_swap_hook();
    psx_video_telemetry_present(-1);  // SDL2's swap reports no status: a present, status unavailable
    const uint64_t t1 = psx_telemetry_counter();
    const uint64_t freq = psx_telemetry_frequency();
    if (t1 >= t0) dyn_note_swap(t1 - t0);
    if (t1 >= t0 && freq && !psx_present_vsync_disabled() && (t1 - t0) * 1000 / freq > 250 && s_swap_interval != 0) {
        if (psx_present_note_slow() > 2 && s_set_interval(0) == 0) {
            psx_present_disable_vsync();
            s_swap_interval = 0;
            std::fprintf(stderr, "corvantix: OpenGL swap blocked repeatedly; disabled driver vsync\n");
        }
    }
    if (s_timing_on < 0) {
        const char* e = std::getenv("PSX_PRESENT_TIMING");
        s_timing_on = e && e[0] == '1';
    }
    if (s_timing_on && freq) {
        if (s_last_swap_tick && t1 >= s_last_swap_tick) {
            uint64_t gap = (t1 - s_last_swap_tick) * 1000 / freq;
            if (gap > 63) gap = 63;
            ++s_swap_gap_ms[gap];
        }
        s_last_swap_tick = t1;
    }
}

}  // namespace present_detail

/* A window picture waiting for its swap goes to the screen now: before anything else is drawn
 * into the window, and after a longer run of skipped frames than the one before it. */
void finish_deferred_swap() {
    if (s_swap_deferred) gl_window_swap();
}

void present_window_swap() { gl_window_swap(); }

/* Unshown guest frames since the last swap, and how many came between the last two swaps: the
 * frame before a shown one is known by that count. */
int s_unshown_run = 0, s_unshown_cycle = -1;

/* Whether this present's swap may wait for the skipped frames after it: while frames are being
 * skipped (fast forward shows one in several), on the emulation thread, without the present
 * thread. A swap waits until the driver has drawn the window picture; a software OpenGL draws it
 * on its own threads once it is handed over. Handed over now and swapped when the next picture is
 * due, it is drawn while the skipped frames are emulated, and the swap only copies it to the
 * screen. Each picture then reaches the screen when the next one is due, a few skipped frames
 * later, which nobody sees at fast-forward speed; at normal speed every frame is shown and
 * every swap happens at its present. */
bool swap_may_wait(bool on_rt) { return !on_rt && s_unshown_cycle > 0 && !s_pt_on; }

void gl_swap_with_osd() {
    if (!rt_on_render_thread()) {
        s_unshown_cycle = s_unshown_run;
        s_unshown_run = 0;
    }
    int W, H;
    window_size(&W, &H);
    gl_present_image_tap(W, H);
    draw_osd(W, H);
    // A recorded present told the overlay at recording time.
    const bool on_rt = rt_on_render_thread();
    if (!on_rt) host_osd_present_done();
    serve_screenshots(W, H);
    capture_readback(W, H);
    s_swaps_total.fetch_add(1);
    const uint64_t t0 = on_rt ? rt_now_ns() : 0;
    if (swap_may_wait(on_rt)) {
        glFlush();
        s_swap_deferred = true;
        s_swaps_deferred.fetch_add(1);
    } else if (!pt_gl_submit_swap()) {
        gl_window_swap();
    }
    // Swaps wait for the display, not for the render thread's work: frame costs leave them out.
    if (on_rt) s_rthf_swap_ns.fetch_add(rt_now_ns() - t0);
}

void gl_window_swap_now() { gl_window_swap(); }

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_unshown_frame_end(void) {
    if (rth_record_mode() || !s_ctx || !s_raster_ok) return;
    // A picture waiting for its swap is swapped by the next present, which comes after as many
    // skipped frames as came before this run; a longer run (a disc load at turbo speed, say)
    // swaps it once that count has passed, so the window never holds an old picture for long.
    if (s_unshown_run >= s_unshown_cycle) finish_deferred_swap();
    if (++s_unshown_run == s_unshown_cycle) hand_over_before_shown_frame();
}

int gl_renderer_get_swap_interval(void) {
    if (!s_ctx) return -2;
    // While the render thread owns the context, the interval it last applied answers.
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) return s_swap_interval.load();
    GL_RTH_HOLD("get_swap_interval");
    int v = SDL_GL_GetSwapInterval();
    return v;
}

int png_write_channels(FILE* file, const uint8_t* rgb, int width, int height) {
    return png_stored_write(file, rgb, width, height);
}

uint64_t gl_renderer_swaps_total(void) { return s_swaps_total.load(); }

int gl_renderer_swap_timing_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    std::string gaps;
    for (int ms = 0; ms < 64; ++ms) {
        if (!s_swap_gap_ms[ms]) continue;
        char b[40];
        std::snprintf(b, sizeof b, "%s\"%d\":%llu", gaps.empty() ? "" : ",", ms,
                      static_cast<unsigned long long>(s_swap_gap_ms[ms]));
        gaps += b;
    }
    return std::snprintf(buffer, size, "\"total\":%llu,\"deferred\":%llu,\"interval\":%d,\"timing_on\":%d,\"gap_ms\":{%s}",
                         static_cast<unsigned long long>(s_swaps_total.load()),
                         static_cast<unsigned long long>(s_swaps_deferred.load()), s_swap_interval.load(),
                         s_timing_on > 0 ? 1 : 0, gaps.c_str());
}

void gl_renderer_testing_set_swap_hook(void (*hook)(void)) { s_swap_hook = hook; }
void gl_renderer_testing_set_interval_fn(int (*fn)(int)) { s_set_interval = fn ? fn : SDL_GL_SetSwapInterval; }

}  // extern "C"
