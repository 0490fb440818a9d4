// Host-side frame telemetry: frame report, runtime perf accounting with its benchmark window,
// and the FPS line.
#include "host/telemetry.h"
#include "platform/env.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"
#include "gpu/gpu.h"
#include "host/audio_sync.h"
#include "host/cmdline.h"
#include "host/netplay_session.h"
#include "host/psx_sdl_audio.h"
#include "osd/host_osd.h"
#include "platform/clock.h"
#include "platform/process_info.h"

// Measures how fast the host runs the guest and prints the results as periodic lines, a one-off
// benchmark report and an on-screen status. psx_telemetry_frame drives the reporters in a fixed
// order, and psx_telemetry_frame_end stamps the moment from which the next tick counts guest work.
// The frame report, perf and FPS parts look up their environment switches on first use and cache
// the answer until psx_telemetry_forget_switches. Rates come from running totals: a reporter keeps
// the previous values and prints differences.
PsxRuntimePerf g_runtime_perf = {};
// Running total in counter ticks; the frame report takes differences and does not clear it.
uint64_t g_frame_report_wait_ticks = 0;

namespace {

bool switch_on(const char* name) { return cvx::platform::env_flag_set_and_nonzero(name); }

// The whole text is one unsigned base-10 number (no sign, no white space).
bool whole_u64(const char* s, const char* end, uint64_t* out) {
    if (s == end) return false;
    uint64_t v = 0;
    for (const char* p = s; p != end; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t d = (uint64_t)(*p - '0');
        // Tests for overflow before multiplying: v = 1844674407370955161 may take a final 5, which
        // gives UINT64_MAX, but a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// Optional hook run just before a benchmark ends the process; null means none.
void (*s_bench_exit)(void) = nullptr;

// ---- Frame report ----
struct FrameReport {
    // -1 means the environment has not been read yet, 0 means off, and a positive value is the
    // reporting interval.
    int interval_ms = -1;
    // first_ticks and last_ticks are milliseconds, while last_pc and last_wait are in counter
    // ticks, so the two kinds must not be mixed.
    uint64_t first_ticks = 0, last_ticks = 0, last_frames = 0, last_pc = 0, last_wait = 0;
} s_fr;

uint64_t ms_now() { return cvx::platform::monotonic_ns() / 1000000u; }

void frame_report_tick(uint64_t frame) {
    // The first call reads the switch and takes the starting values without reporting, since there
    // is no span to measure yet. A missing, unparsable or non-positive setting becomes 0, which
    // turns the report off.
    if (s_fr.interval_ms < 0) {
        const auto v = cvx::platform::env_get("PSX_FRAME_REPORT_MS");
        const auto n = v ? cvx::platform::parse_i32(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
        const int ms = n ? *n : 0;
        s_fr.interval_ms = ms > 0 ? ms : 0;
        s_fr.first_ticks = s_fr.last_ticks = ms_now();
        s_fr.last_frames = frame;
        s_fr.last_pc = psx_telemetry_counter();
        s_fr.last_wait = g_frame_report_wait_ticks;
        if (s_fr.interval_ms > 0) {
            std::printf("corvantix: frame report every %d ms\n", s_fr.interval_ms);
            std::fflush(stdout);
        }
        return;
    }
    if (s_fr.interval_ms <= 0) return;
    const uint64_t now = ms_now();
    if (now - s_fr.last_ticks < (uint64_t)s_fr.interval_ms) return;
    const uint64_t pc = psx_telemetry_counter();
    const double freq = (double)psx_telemetry_frequency();
    // Seconds since the last report, the base for emu_busy: with dt = 1.0 and 0.25 s of waiting
    // added in that time, emu_busy is 75%.
    const double dt = (double)(pc - s_fr.last_pc) / freq;
    // No render thread, frame generation or dynamic resolution in this build: their shares
    // read as zero.
    const double emu_busy =
        dt > 0 ? (1.0 - ((double)(g_frame_report_wait_ticks - s_fr.last_wait) / freq) / dt) * 100.0 : 0.0;
    const double total_s = (double)(now - s_fr.first_ticks) / 1000.0;
    const double span_s = (double)(now - s_fr.last_ticks) / 1000.0;
    const double avg_fps = total_s > 0 ? (double)frame / total_s : 0.0;
    const double fps = span_s > 0 ? (double)(frame - s_fr.last_frames) / span_s : 0.0;
    std::printf(
        "corvantix: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d "
        "load=%.2f gen_fps=%.1f real_fps=%.1f\n",
        (unsigned long long)frame, (unsigned long long)(now - s_fr.first_ticks), fps, avg_fps, emu_busy, 0.0, 0,
        0.0, 0.0, 0.0);
    std::fflush(stdout);
    // The stored values move together, so the next differences cover one and the same span. Taking
    // now, not the old time plus the interval, means a late report is not followed by a burst of
    // catch-up ones.
    s_fr.last_ticks = now;
    s_fr.last_frames = frame;
    s_fr.last_pc = pc;
    s_fr.last_wait = g_frame_report_wait_ticks;
}

// ---- Runtime perf and the benchmark window ----

PsxRuntimePerfSnapshot snapshot(uint64_t frame) {
    PsxRuntimePerfSnapshot s{};
    // Copies running totals; a single snapshot says nothing by itself, and bench_report subtracts
    // two of them.
    s.counter = psx_telemetry_counter();
    s.frame = frame;
    s.guest_work = g_runtime_perf.guest_work;
    s.pacer = g_runtime_perf.pacer;
    s.present = g_runtime_perf.present;
    s.autocapture = g_runtime_perf.autocapture;
    s.provider_poll = g_runtime_perf.provider_poll;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    s.plain_steps = g_interp_fast_plain_steps;
    s.steady_steps = g_interp_steady_steps;
    s.steady_rounds = g_interp_steady_rounds;
    return s;
}

void perf_init() {
    PsxRuntimePerf& p = g_runtime_perf;
    // Set before the switch is checked, so a disabled run also does the lookup once and not per
    // frame.
    p.inited = 1;
    p.interval_ms = 5000;
    p.enabled = switch_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    if (!p.enabled) return;
    p.freq = psx_telemetry_frequency();
    if (p.freq == 0) p.freq = 1;
    if (const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
        uint64_t ms = 0;
        if (!whole_u64(v, v + std::strlen(v), &ms)) {
            std::fprintf(stderr, "corvantix: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
        } else {
            // Clamped to 250..600000 ms, so 100 becomes 250.
            p.interval_ms = (uint32_t)(ms < 250 ? 250 : ms > 600000 ? 600000 : ms);
        }
    }
    if (const char* v = std::getenv("PSX_BENCH_WINDOW")) {
        const char* colon = std::strchr(v, ':');
        uint64_t a = 0, b = 0;
        // "600:1800" opens the window at frame 600 and closes it at 1800, covering 1200 frames. A
        // second colon fails the digit check, and end > start keeps the frame count above zero.
        if (colon && whole_u64(v, colon, &a) && whole_u64(colon + 1, colon + std::strlen(colon), &b) && a >= 1 &&
            b > a) {
            p.bench_on = 1;
            p.bench_start = a;
            p.bench_end = b;
        } else {
            std::fprintf(stderr,
                         "corvantix: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                         "start)\n",
                         v);
        }
    }
    std::printf("corvantix: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_on) std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
    std::printf("\n");
    std::fflush(stdout);
}

// Needs freq to be non-zero, which perf_init ensures once diagnostics are enabled. Multiplying as
// double avoids integer overflow: 166833 ticks at 10000000 per second give 16.6833 ms.
double ms_of(uint64_t ticks) { return (double)ticks * 1000.0 / (double)g_runtime_perf.freq; }

void print_plain_sites(const PsxRuntimePerfSnapshot& b, const PsxRuntimePerfSnapshot& e) {
    PsxInterpPlainSite sites[PSX_INTERP_PLAIN_SITES];
    const uint32_t n = psx_interp_fast_plain_sites(sites, PSX_INTERP_PLAIN_SITES);
    const uint64_t plain = e.plain_steps - b.plain_steps;
    uint64_t listed = 0;
    std::printf("[BENCH] interp plain_steps=+%llu sites=", (unsigned long long)plain);
    for (uint32_t i = 0; i < n; ++i) {
        std::printf("%s0x%08X:%llu", i ? "," : "", sites[i].pc, (unsigned long long)sites[i].steps);
        listed += sites[i].steps;
    }
    // The total and the per-site counts are gathered separately, so the remainder is held at 0
    // rather than letting an unsigned subtraction wrap.
    std::printf("%s other=+%llu steady_steps=+%llu steady_rounds=+%llu\n", n ? "" : "none",
                (unsigned long long)(plain > listed ? plain - listed : 0),
                (unsigned long long)(e.steady_steps - b.steady_steps),
                (unsigned long long)(e.steady_rounds - b.steady_rounds));
}

void bench_report(uint64_t frame) {
    PsxRuntimePerf& p = g_runtime_perf;
    const PsxRuntimePerfSnapshot& b = p.baseline;
    // Taken before any printing, so the report's own output time stays outside the window. In the
    // line below, canonical_ms is the present total, and sim_ms repeats the guest_work difference.
    const PsxRuntimePerfSnapshot e = snapshot(frame);
    // The overlay loader and its autocapture are not in this build: their counters are zero.
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f canonical_ms=%.3f "
        "sim_ms=%.3f autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
        "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
        "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
        "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        (unsigned long long)b.frame, (unsigned long long)e.frame, (unsigned long long)(e.frame - b.frame),
        ms_of(e.counter - b.counter), ms_of(e.guest_work - b.guest_work), ms_of(e.pacer - b.pacer),
        ms_of(e.present - b.present), ms_of(e.guest_work - b.guest_work), ms_of(e.autocapture - b.autocapture),
        ms_of(e.provider_poll - b.provider_poll), (unsigned long long)(e.dirty_insns - b.dirty_insns),
        (unsigned long long)(e.dirty_dispatches - b.dirty_dispatches), 0ull, 0ull, 0u, 0u, 0u, 0ull, 0u, 0u, 0, 0ull);
    const double wall_s = (double)(e.counter - b.counter) / (double)p.freq;
    const double fps = wall_s > 0 ? (double)(e.frame - b.frame) / wall_s : 0.0;
    // Speed is relative to 60 fps whatever the video mode: 1200 frames in 10 s print fps=120.00
    // speed=2.000x.
    std::printf("[BENCH] fps=%.2f speed=%.3fx\n", fps, fps / 60.0);
    // Where the window's guest code left the interpreter's decoded runs for its plain path, the
    // busiest addresses first; `other` counts the steps at addresses not listed. Kept only when
    // asked: keeping them costs the plain path's steps time of their own, which the window's fps
    // would count.
    if (switch_on("PSX_BENCH_PLAIN_SITES")) print_plain_sites(b, e);
    std::fflush(stdout);
    p.bench_done = 1;
    if (psx_telemetry_bench_exit_requested()) {
        std::printf("[BENCH] self_exit=normal frame=%llu\n", (unsigned long long)frame);
        std::fflush(stdout);
        // The hook runs while the process is still whole, ahead of the exit handlers and static
        // destructors that std::exit starts.
        if (s_bench_exit) s_bench_exit();
        std::fflush(nullptr);
        std::exit(0);
    }
}

void perf_tick(uint64_t frame) {
    PsxRuntimePerf& p = g_runtime_perf;
    if (!p.inited) perf_init();
    if (!p.enabled) return;
    const uint64_t now = psx_telemetry_counter();
    // Adds the time since psx_telemetry_frame_end. The checks skip the first tick, when no stamp
    // exists, and a counter that went backwards, which would wrap. frame_start is not cleared, so
    // a tick without a new frame_end would count the earlier span again.
    if (p.frame_start != 0 && p.frame_start <= now) p.guest_work += now - p.frame_start;
    if (p.bench_on && !p.bench_done) {
        // Compared for equality, so the tick must arrive with exactly this frame number for the
        // window to open; the end is matched the same way. Guest work was added just above, so the
        // work leading up to this tick falls before the baseline.
        if (frame == p.bench_start && !p.bench_started) {
            if (switch_on("PSX_BENCH_PLAIN_SITES")) psx_interp_fast_plain_sites_start();
            p.baseline = snapshot(frame);
            p.bench_started = 1;
        } else if (frame == p.bench_end && p.bench_started) {
            bench_report(frame);
        }
    }
}

// ---- FPS line ----
int s_fps_enabled = -1;
uint64_t s_fps_last_time = 0, s_fps_last_frame = 0;
uint64_t s_fps_prev_tick = 0, s_fps_worst_ticks = 0;

void fps_tick(uint64_t frame) {
    // Read once on the first tick; -1 marks the setting as not looked up yet.
    if (s_fps_enabled < 0) s_fps_enabled = switch_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    if (!s_fps_enabled) return;
    const uint64_t now = psx_telemetry_counter();
    // The longest host frame of the second: a hitch the average hides.
    if (s_fps_prev_tick != 0 && now > s_fps_prev_tick) s_fps_worst_ticks = std::max(s_fps_worst_ticks, now - s_fps_prev_tick);
    s_fps_prev_tick = now;
    // A zero time means there is no reference point yet. This tick sets one and drops the worst
    // frame, because that gap lies before the measured second.
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = frame;
        s_fps_worst_ticks = 0;
        return;
    }
    const double secs = (double)(now - s_fps_last_time) / (double)psx_telemetry_frequency();
    if (secs < 1.0) return;
    const double game = (double)(frame - s_fps_last_frame) / secs;
    // Bit 0 of video_mode selects 50 as full speed, otherwise 59.94, so 25 fps shows as 0.50x in
    // the first case.
    const double speed = game / ((video_mode & 1u) ? 50.0 : 59.94);
    // The on-screen status line while something can show it; no window title in this build.
    if (!g_headless) {
        char line[96];
        std::snprintf(line, sizeof line, "Game %.0f FPS  %.2fx", game, speed);
        host_osd_set_status(line);
        // Can be zero if the frame number did not advance, hence the guard on the division below.
        const double frames = static_cast<double>(frame - s_fps_last_frame);
        char a[64];
        std::snprintf(a, sizeof a, "Frame %.1f ms  worst %.1f ms", frames > 0 ? secs * 1000.0 / frames : 0.0,
                      static_cast<double>(s_fps_worst_ticks) * 1000.0 / static_cast<double>(psx_telemetry_frequency()));
        host_osd_set_diagnostics(a, nullptr);
    }
    // Cleared outside the headless check, so a worst frame belongs to one reporting period in
    // either mode.
    s_fps_worst_ticks = 0;
    // A netplay session with PSX_NETPLAY_TIMING adds where the frame time went.
    char timed[160];
    netplay_take_timing_suffix(timed, sizeof timed);
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu%s\n", game, speed, (unsigned long long)frame, timed);
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = frame;
}

}  // namespace

extern "C" {

uint64_t psx_telemetry_counter(void) { return (uint64_t)cvx::platform::perf_counter_ticks(); }
uint64_t psx_telemetry_frequency(void) {
    const int64_t f = cvx::platform::perf_counter_frequency();
    // Falls back to 1 so that callers can divide by the result.
    return f > 0 ? (uint64_t)f : 1u;
}

void runtime_perf_section_end(uint64_t start, uint64_t* acc) {
    // A start of 0 stands for a section that was not timed and adds nothing.
    if (!acc || start == 0) return;
    const uint64_t now = psx_telemetry_counter();
    if (now >= start) *acc += now - start;
}

void psx_telemetry_frame(uint64_t frame) {
    frame_report_tick(frame);
    // Runs ahead of the audio, FPS and stack work, which keeps their cost out of guest_work; the
    // frame report's cost is counted in. A finished benchmark may exit the process inside this
    // call, and then the steps after it do not run.
    perf_tick(frame);
    audio_buffer_diagnostics_tick();
    fps_tick(frame);
    // Only the address of this local matters: it marks the current stack depth for the probe.
    int here = 0;
    psx_telemetry_stack_probe(frame, &here);
}

void psx_telemetry_frame_end(void) {
    // enabled is set by the first tick's perf_init, so a call before that leaves frame_start at 0.
    if (g_runtime_perf.enabled) g_runtime_perf.frame_start = psx_telemetry_counter();
}

void psx_telemetry_set_bench_exit(void (*fn)(void)) { s_bench_exit = fn; }

int psx_telemetry_bench_exit_requested(void) {
    const auto v = cvx::platform::env_get("PSX_BENCH_EXIT");
    // Needs exactly "1"; any other value, such as "2", leaves the process running after the
    // report.
    return v && *v == "1";
}

uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
uint32_t g_stack_used_max_kb = 0;
uint32_t g_stack_prof_seq = 0;
PsxStackProfEntry g_stack_prof[PSX_STACK_PROF_ENTRIES];

void psx_telemetry_stack_probe(uint64_t frame, const void* locals) {
    const uintptr_t base = cvx::platform::thread_stack_base();
    const uintptr_t here = reinterpret_cast<uintptr_t>(locals);
    // Assumes a stack that grows downward from base. A distance of 300000 bytes gives 292 KB, and
    // an address at or above base, or an unknown base of 0, gives 0.
    const uint32_t kb = base > here ? static_cast<uint32_t>((base - here) / 1024u) : 0u;
    g_stack_frame_now = static_cast<uint32_t>(frame);
    g_stack_used_now_kb = kb;
    if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
    // Keeps one sample per 128 frames in a ring: the sequence number counts the samples written,
    // and its remainder picks the slot, overwriting the oldest once full.
    if (frame % 128 == 0) g_stack_prof[g_stack_prof_seq++ % PSX_STACK_PROF_ENTRIES] = {static_cast<uint32_t>(frame), kb};
}

void audio_buffer_diagnostics_tick(void) {
    static uint64_t s_last = 0;
    if (!psx_audio_sync_diagnostics() || !sdl_audio_ring_ready()) return;
    const uint64_t now = psx_telemetry_counter();
    const uint64_t freq = psx_telemetry_frequency();
    // Limits the line to about one a second; the first eligible call passes at once.
    if (s_last != 0 && now - s_last < freq) return;
    // Stamped before the statistics are fetched, so a failed fetch also waits a second before the
    // next try.
    s_last = now;
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflow = 0;
    int legacy = 0, rate = 0;
    if (!psx_audio_out_stats(&fill, &target, &underruns, &overflow, &correction, &legacy, &rate)) return;
    std::fprintf(stderr,
                 "audio-buffer time_ms=%.1f configured_target_ms=%d active_target_ms=%.1f fill_ms=%.2f underruns=%llu "
                 "overflow_frames=%llu device_closes=%llu stream_clears=%llu bridge_initializations=%llu\n",
                 (double)now * 1000.0 / (double)freq, psx_audio_sync_target(180), target, fill,
                 (unsigned long long)underruns, (unsigned long long)overflow, (unsigned long long)audio_host_closes,
                 (unsigned long long)audio_stream_clears, (unsigned long long)audio_bridge_inits);
}

void psx_telemetry_forget_switches(void) {
    // Clearing inited and enabled makes the next tick run perf_init again and drops any benchmark
    // window in progress. The exit hook, the stack records and the wait total are kept.
    g_runtime_perf = PsxRuntimePerf{};
    s_fr = FrameReport{};
    s_fps_enabled = -1;
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
}

void psx_telemetry_session_reset(void) {
    // With no reference time, the next tick starts a fresh second, so a gap between sessions does
    // not lower the first fps figure. That tick also clears the worst frame, so it needs no reset
    // here.
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
}

int psx_telemetry_fps_toggle(void) {
    // Looks the switch up first, so a toggle before the first tick flips the configured state and
    // not the -1 marker.
    if (s_fps_enabled < 0) s_fps_enabled = switch_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    s_fps_enabled = !s_fps_enabled;
    s_fps_last_time = s_fps_last_frame = 0;
    s_fps_prev_tick = s_fps_worst_ticks = 0;
    // fps_tick returns early once disabled, so the last texts would otherwise stay on screen.
    if (!s_fps_enabled) {
        host_osd_set_status(nullptr);
        host_osd_set_diagnostics(nullptr, nullptr);
    }
    return s_fps_enabled;
}

}  // extern "C"
