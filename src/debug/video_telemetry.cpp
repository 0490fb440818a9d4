// Video telemetry and the display status providers. Swaps are reported from whichever thread
// swaps; the debug server reads on the main thread. Counters are atomic; the cadence ring and the
// composition are published under version counters (odd while a writer is inside), and a reader
// that cannot get a consistent view in three tries reports the data as invalid instead of waiting.
#include "debug/video_telemetry.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/gpu_render.h"
#include "gl/gl_renderer.h"
#include "host/game_window.h"
#include "host/host_events.h"
#include "host/speed_control.h"
#include "host/video_live.h"
#include "host/video_resolution.h"
#include "gl/present_cadence.h"
#include "gl/present_shot.h"
#include "gl/sw_present.h"
#include "machine/timers.h"
#include "spu/spu_shadow.h"
#include "widescreen/widescreen.h"

namespace {

// Counts each reported swap whose status is not 0. A negative status also counts here, although it
// marks the swap status as unavailable.
std::atomic<uint64_t> s_presents{0};
std::atomic<uint64_t> s_errors{0};
std::atomic<int> s_status_available{1};

// Each composition adds 2 to this generation: odd while the eight values are being stored, even
// when they are complete. 0 means that nothing has been composed yet.
std::atomic<uint32_t> s_comp_gen{0};
std::atomic<int32_t> s_comp[8];

// Gaps between consecutive counted swaps in microseconds. Interval number n sits at n %
// VIDEO_CADENCE_RING, and s_count is the number recorded since the last restart, so it may exceed
// the ring size.
std::atomic<uint32_t> s_intervals[VIDEO_CADENCE_RING];
std::atomic<uint64_t> s_count{0};
std::atomic<uint64_t> s_version{0};
// Set by a reader and consumed by the next counted swap, so outside the test reset only the swap
// side changes s_count and the last time.
std::atomic<int> s_reset_request{0};
bool s_have_last = false;  // writer side only
uint64_t s_last_us = 0;

// Monotonic time, so adjusting the system clock cannot bend an interval.
uint64_t steady_us() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()) /
           1000u;
}

}  // namespace

extern "C" {

// A positive status is a completed swap, 0 a failed one and a negative one a swap without a usable
// result. N counted swaps at rising times give N - 1 intervals: swaps at 1000, 17667 and 34334 us
// store 16667 twice.
void psx_video_telemetry_present_at(int status, uint64_t t) {
    s_status_available.store(status >= 0 ? 1 : 0, std::memory_order_relaxed);
    // A failed swap leaves the last time alone, so the next good swap's interval spans the
    // failure: good at 0 ms, failed at 16 ms, good at 33 ms stores one gap of 33 ms.
    if (status == 0) {
        s_errors.fetch_add(1);
        return;
    }
    s_presents.fetch_add(1);
    // The version is odd from here to the last line of this function, and a reader that sees it
    // odd or changed discards its copy.
    s_version.fetch_add(1, std::memory_order_acq_rel);
    // The swap that performs a restart records no interval, but its time is still stored below, so
    // the first new interval is measured from it. A time equal to or earlier than the last one is
    // not recorded either, which keeps the unsigned subtraction from wrapping.
    if (s_reset_request.exchange(0)) {
        s_count.store(0, std::memory_order_relaxed);
    } else if (s_have_last && s_last_us < t) {
        const uint64_t d = t - s_last_us;
        const uint64_t n = s_count.load(std::memory_order_relaxed);
        // Gaps beyond 32 bits, about 71 minutes, are held at the maximum instead of wrapping to a
        // small value.
        s_intervals[n % VIDEO_CADENCE_RING].store(d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d),
                                                  std::memory_order_relaxed);
        s_count.store(n + 1, std::memory_order_relaxed);
    }
    s_last_us = t;
    s_have_last = true;
    s_version.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_present(int status) { psx_video_telemetry_present_at(status, steady_us()); }

void psx_video_telemetry_compose(int mode, int scale, int src_w, int src_h, int out_w, int out_h, int pic_w,
                                 int pic_h) {
    // The order here is the layout of s_comp. psx_video_telemetry_snapshot unpacks by the same
    // positions, so both must change together.
    const int32_t v[8] = {mode, scale, src_w, src_h, out_w, out_h, pic_w, pic_h};
    s_comp_gen.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < 8; ++i) s_comp[i].store(v[i], std::memory_order_relaxed);
    s_comp_gen.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    // One scratch array shared by all calls, so calls to this function must not overlap.
    static uint32_t v[VIDEO_CADENCE_RING];
    // -1 means that no consistent copy was obtained. 0 is a valid result without intervals.
    int n = -1;
    for (int attempt = 0; attempt < 3 && n < 0; ++attempt) {
        const uint64_t ver = s_version.load(std::memory_order_acquire);
        if (ver & 1) continue;
        int got = 0;
        // A restart that is still pending already reads as empty: valid, with zero swaps, until
        // the next counted swap carries it out.
        if (!s_reset_request.load()) {
            const uint64_t count = s_count.load(std::memory_order_relaxed);
            const uint64_t held = std::min<uint64_t>(count, VIDEO_CADENCE_RING);
            const uint64_t limit = window_ms < 1 ? ~0ull : static_cast<uint64_t>(window_ms) * 1000u;
            uint64_t sum = 0;
            for (uint64_t i = 0; i < held; ++i) {
                // Walks from the newest interval backwards and stops before the one that would
                // overrun the window. With window_ms 50 and gaps of 16667 us, two fit (33334) and
                // the third would make 50001, so two are kept. A newest gap longer than the window
                // leaves none.
                const uint32_t d = s_intervals[(count - 1 - i) % VIDEO_CADENCE_RING].load(std::memory_order_relaxed);
                if (window_ms >= 1 && sum + d > limit) break;
                sum += d;
                v[got++] = d;
            }
        }
        // Keeps the relaxed reads above from moving past the second look at the version. An
        // unchanged version proves that no swap wrote during the copy.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s_version.load(std::memory_order_relaxed) == ver) n = got;
    }
    // Requested only after the copy, so this reply still covers the intervals being dropped. The
    // request is made even when the copy failed.
    if (reset) s_reset_request.store(1);
    if (n < 0) return;
    out->valid = 1;
    if (n == 0) return;
    // Sorted ascending so that percentiles are plain indexes. For n = 100 they are v[50], v[94]
    // and v[98].
    std::sort(v, v + n);
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += v[i];
    out->swaps = static_cast<uint32_t>(n);
    out->mean_us = static_cast<uint32_t>(sum / static_cast<uint64_t>(n));
    out->p50_us = v[n / 2];
    out->p95_us = v[95 * (n - 1) / 100];
    out->p99_us = v[99 * (n - 1) / 100];
    out->max_us = v[n - 1];
    // A hitch is a gap longer than 1.5 times the median, compared in integers: with a median of
    // 16667 us, 25000 is not counted and 25001 is.
    for (int i = 0; i < n; ++i)
        if (2ull * v[i] > 3ull * out->p50_us) ++out->hitches;
    out->span_ms = static_cast<double>(sum) / 1000.0;
    out->fps = sum ? static_cast<double>(n) * 1000000.0 / static_cast<double>(sum) : 0.0;
}

int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, size_t size) {
    VideoCadenceStats s;
    psx_video_telemetry_cadence(window_ms, reset, &s);
    // Writes members without the enclosing braces. A null buf gets size 0, so only the length is
    // computed. The return value is the full length, which can exceed size when the text was cut.
    return std::snprintf(buf, buf ? size : 0,
                         "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,\"fps\":%.2f,"
                         "\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,\"hitches\":%u",
                         s.valid ? "true" : "false", s.swaps, s.span_ms, s.fps, s.mean_us, s.p50_us, s.p95_us,
                         s.p99_us, s.max_us, s.hitches);
}

void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->presents = s_presents.load();
    out->errors = s_errors.load();
    out->status_available = s_status_available.load();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t g = s_comp_gen.load(std::memory_order_acquire);
        // With nothing composed, or a writer inside at each try, the loop ends with
        // composition_valid 0 and the size fields still zero.
        if (g == 0 || (g & 1)) continue;
        int32_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = s_comp[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s_comp_gen.load(std::memory_order_relaxed) != g) continue;
        out->mode = v[0];
        out->scale = v[1];
        out->source_w = v[2];
        out->source_h = v[3];
        out->output_w = v[4];
        out->output_h = v[5];
        out->picture_w = v[6];
        out->picture_h = v[7];
        out->composition_valid = 1;
        break;
    }
}

int psx_video_telemetry_capture(const char* path) {
    // The limit counts characters without the terminator: 511 pass, 512 are refused.
    if (!path || !path[0] || std::strlen(path) >= 512) return 0;
    return present_shot_request(path);
}

int psx_debug_display_aspect(int num, int den, int adaptive) {
    if (adaptive) {
        // Negative terms are refused before the casts, which would turn them into huge unsigned
        // ratios. Zero is passed on here, unlike in the fixed case below.
        if (num < 0 || den < 0) return 0;
        return psx_mod_set_adaptive_display_aspect(static_cast<unsigned>(num), static_cast<unsigned>(den));
    }
    // The host's own setter validates, stores, turns the adaptive view off and logs; refused
    // ratios change nothing.
    if (num < 1 || den < 1) {
        std::fprintf(stderr, "corvantix: mod rejected invalid display aspect %u:%u\n", static_cast<unsigned>(num),
                     static_cast<unsigned>(den));
        return 0;
    }
    return psx_mod_set_fixed_display_aspect(static_cast<unsigned>(num), static_cast<unsigned>(den));
}

int psx_debug_window_size(int width, int height) {
    SDL_Window* const window = psx_game_window();
    if (!window || width < 64 || width > 16384 || height < 64 || height > 16384) return 0;
    gl_renderer_render_thread_sync("window_size");
    SDL_SetWindowSize(window, width, height);
    // The window system may clamp or ignore the request, so the size is read back, and 1 is
    // returned only when both sides match exactly.
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return w == width && h == height;
}

void psx_video_config_telemetry(VideoConfigTelemetry* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->backend = g_gl_active ? 2 : psx_game_window() ? 1 : 0;
    out->internal_resolution = effective_internal_resolution();
    // Callers see a single negative value, -1, for both -1 and -2.
    if (out->internal_resolution == -2) out->internal_resolution = -1;
    int num = 4, den = 3, adaptive = 0, mn = 0, md = 0;
    psx_video_display_aspect(&num, &den, &adaptive, &mn, &md);
    out->aspect_num = num;
    out->aspect_den = den;
    // Cross-multiplying compares with 4:3 without division: 16:9 gives 48 against 36, while 8:6
    // gives 24 against 24 and counts as 4:3. A different shape alone is not enough: extra width or
    // the adaptive view must also be on.
    out->widescreen = (ws_nw_extra() > 0 || adaptive) && num * 3 != den * 4 ? 1 : 0;
}

int psx_display_timing_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const int pal = psx_video_timing_is_pal() ? 1 : 0;
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    char swaps[2048];
    // Starts as an empty string, so the reply still has a well-formed "swaps":{} if nothing is
    // written into it.
    swaps[0] = '\0';
    gl_renderer_swap_timing_json(swaps, sizeof swaps);
    // The arguments must stay in the order of the format's members. The pacer rate is 1000 divided
    // by the frame period in milliseconds, or 0 when no period is set.
    return std::snprintf(
        buffer, size,
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,\"swap_requested\":%d,"
        "\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,"
        "\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
        "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal, pal ? 50.0 : 59.94, g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 0.0, g_host_refresh_hz,
        g_video_vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence(),
        psx_presentation_fast_forward(), hq.enabled, hq.active, static_cast<unsigned long long>(hq.fallbacks),
        static_cast<double>(hq.last_correlation), static_cast<double>(hq.last_ratio), static_cast<double>(hq.gain),
        manual_fast_forward_multiplier(), g_fast_forward_toggle_mode, swaps);
}

void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling) {
    int lo = 0, hi = 0;
    // The floor is reported as 0 while dynamic resolution is off, whereas level and ceiling are
    // passed through either way. Each output pointer may be null.
    const int on = dynres_enabled(&lo, &hi) ? 1 : 0;
    if (enabled) *enabled = on;
    if (level) *level = gl_renderer_dynres_level();
    if (floor) *floor = on ? lo : 0;
    if (ceiling) *ceiling = gl_renderer_dynamic_resolution_ceiling();
}

void psx_video_telemetry_reset_for_test(void) {
    s_presents.store(0);
    s_errors.store(0);
    s_status_available.store(1);
    // The stored values and intervals are not erased: generation 0 and count 0 are enough to hide
    // them. These are separate stores, so no swap may be in progress.
    s_comp_gen.store(0);
    s_count.store(0);
    s_version.store(0);
    s_reset_request.store(0);
    s_have_last = false;
    s_last_us = 0;
}

}  // extern "C"
