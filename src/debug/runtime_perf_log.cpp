/*
 * Two reporters, both driven by ticks, share this code but no state. The first samples running
 * counters and, once per interval, prints the differences from the previous sample as a cadence
 * line. The second follows a savestate load requested at start-up and writes a JSON receipt if it
 * fails. Load requests and execution starts only record numbers; the report tick later compares
 * those numbers with the savestate status and decides what to publish. An execution start discards
 * the load's progress and allows another receipt.
 */
#include "host/runtime_perf_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "host/psx_sdl_audio.h"
#include "host/telemetry.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_loader.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "spu/spu.h"
#include "state/savestate.h"

namespace {

// ---- cadence line ----
struct Cadence {
    // False until a first sample exists; without it there is nothing to subtract from.
    bool have = false;
    uint64_t stamp = 0, frame = 0;
    // Running totals in telemetry counter ticks, turned into milliseconds through the counter's
    // frequency when printed.
    uint64_t guest_work = 0, pacer = 0, present = 0, autocapture = 0, provider_poll = 0;
    uint64_t insns = 0, dispatches = 0, spu_blocks = 0, underruns = 0, overflows = 0;
    // The overlay loader and autocapture counters.
    uint64_t native = 0, interp = 0, revalidations = 0, shadow = 0, divergences = 0, load_total_us = 0;
    int64_t loads = 0;
    uint32_t triggers = 0;
};
Cadence s_prev;

// ---- readiness receipt ----
struct LoadRequest {
    // 0 means that no request was ever made, so the counter skips 0 when it wraps.
    uint64_t generation = 0;
    // The execution in which the request was made. adopt_request() ignores it once another
    // execution has started.
    uint64_t execution = 0;
    // The savestate status generation at the moment of the request; a result counts only if its
    // generation is higher.
    int32_t status_generation = 0;
    int32_t slot = -1;
    // Null for an ordinary request, otherwise the reason it has already failed. Only the pointer
    // is kept, so the text must outlive the ticks that may publish it.
    const char* name = nullptr;
};
struct LoadState {
    uint64_t execution = 0;
    // The last request taken over, so that later ticks do not restart the same one and lose its
    // result.
    uint64_t adopted_generation = 0;
    int32_t load_seq = 0;
    // load_done says the wait is over, ready says the load succeeded. Done without ready is the
    // case that produces a receipt.
    bool load_expected = false, request_seen = false, load_done = true, ready = false;
    int32_t slot = -1;
    const char* failure = nullptr;
};
LoadRequest s_request;
LoadState s_load;
// s_published belongs to the current execution, while s_receipt_written stays set across
// executions, because the file from an earlier one still exists and must be replaced rather than
// created.
bool s_ready_inited = false, s_ready_armed = false, s_published = false, s_receipt_written = false;
std::string s_receipt_path;
uint64_t s_execution_generation = 1;
// Starts at 0, a value the execution generation never takes, so the first armed tick always resets
// the load state.
uint64_t s_observed_execution = 0;
uint64_t s_retry_ms = 0;

uint64_t now_ms() { return cvx::platform::monotonic_ns() / 1000000; }

// load_expected and slot survive, since they come from the start-up switch and hold for later
// executions too. With no load expected, the load counts as done at once.
void reset_load_state() {
    s_load.execution = s_execution_generation;
    s_load.adopted_generation = 0;
    s_load.load_seq = 0;
    s_load.request_seen = false;
    s_load.ready = false;
    s_load.failure = nullptr;
    s_load.load_done = !s_load.load_expected;
}

// Takes over a request once, and only if it belongs to the execution being watched. This must
// follow reset_load_state(), which would otherwise wipe the adopted request.
void adopt_request() {
    if (!s_load.load_expected || s_request.generation == 0 || s_request.execution != s_load.execution ||
        s_request.generation == s_load.adopted_generation)
        return;
    s_load.adopted_generation = s_request.generation;
    s_load.request_seen = true;
    s_load.ready = false;
    s_load.load_seq = s_request.status_generation;
    s_load.slot = s_request.slot;
    s_load.failure = s_request.name;
    if (s_request.name) s_load.load_done = true;  // a known failure
}

// The error text goes into the JSON unescaped, so it must hold no quotes or backslashes. Success
// ends the reporting for this execution; failure is printed and tried again after a second.
void publish(int ready, const char* error, uint64_t frame) {
    // Room for the status's whole reason escaped (it quotes slot paths): a shorter buffer would
    // hand over a reason that ends mid-path.
    char savestate[4096];
    // Yields the members without their outer braces, which the format below supplies.
    savestate_status_json(savestate, sizeof savestate);
    char text[8192];
    const int n = std::snprintf(text, sizeof text,
                                "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{"
                                "\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"running\":%u,"
                                "\"tracking\":%u,\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu},"
                                "\"savestate\":{%s}}\n",
                                ready, error, (unsigned long long)frame, 0ull, 0ull, 0u, 0u, 0ull, 0ull, 0ull, savestate);
    std::string why;
    const std::string_view data(text, n > 0 ? static_cast<size_t>(n) : 0);
    // The first receipt never replaces a file that appeared at the path after the start-up
    // check (created as a new file, complete before its name appears); later ones replace
    // this process's own receipt in one move.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) {
        why = "receipt text too long";
    } else if (s_receipt_written ? cvx::platform::atomic_replace_file(s_receipt_path, s_receipt_path + ".tmp", data, &why)
                                 : cvx::platform::create_new_file_synced(s_receipt_path, data, &why)) {
        s_published = true;
        s_receipt_written = true;
        return;
    }
    std::fprintf(stderr, "corvantix: cannot publish OpenXR startup receipt '%s': %s\n", s_receipt_path.c_str(),
                 why.c_str());
    // Holds back the next attempt for 1000 ms, so a path that cannot be written does not cost a
    // write and a message at each tick.
    s_retry_ms = now_ms() + 1000;
}

}  // namespace

extern "C" {

// Returns early until the interval has passed, so it can be called often. Rates divide by the time
// that really elapsed, not by the nominal interval, and stay right when a tick comes late.
void runtime_perf_diag_tick(void) {
    const PsxRuntimePerf& p = g_runtime_perf;
    if (!p.inited || !p.enabled || p.freq == 0) return;
    const uint64_t now = psx_telemetry_counter();
    // The interval is converted to counter ticks: 500 ms at 1,000,000 ticks per second is 500,000.
    if (s_prev.have && now - s_prev.stamp < static_cast<uint64_t>(p.interval_ms) * p.freq / 1000) return;
    Cadence c;
    c.have = true;
    c.stamp = now;
    c.frame = s_frame_count;
    c.guest_work = p.guest_work;
    c.pacer = p.pacer;
    c.present = p.present;
    c.autocapture = p.autocapture;
    c.provider_poll = p.provider_poll;
    c.insns = g_dirty_ram_insns_run;
    c.dispatches = g_dirty_window_dispatches;
    c.spu_blocks = g_spu_render_blocks;
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy, &host_rate);
    c.underruns = underruns;
    c.overflows = overflows;
    uint64_t invalidations = 0, self_mods = 0, load_max_us = 0, load_last_us = 0, dispatch_delta = 0;
    overlay_loader_get_dispatch_counts(&c.native, &c.interp, &invalidations, &c.revalidations, &self_mods);
    uint32_t first_div = 0;
    overlay_loader_get_shadow_summary(&c.shadow, &c.divergences, &first_div);
    overlay_loader_get_load_timing(&c.load_total_us, &load_max_us, &load_last_us);
    c.loads = overlay_loader_registered_count();
    int capture_on = 0;
    overlay_autocapture_get_status(&capture_on, &c.triggers, &dispatch_delta);
    uint32_t hot_entry = 0;
    uint64_t hot_count = 0;
    // Taken on the baseline tick as well, which drops whatever was counted before the first
    // interval.
    overlay_loader_take_hot_native(&hot_entry, &hot_count);  // restarts the count for the next line
    if (!s_prev.have) {
        s_prev = c;  // the first tick only takes the baseline
        return;
    }
    const double t = static_cast<double>(c.stamp - s_prev.stamp) / static_cast<double>(p.freq);
    auto per_s = [t](uint64_t a, uint64_t b) { return t > 0 ? static_cast<double>(a - b) / t : 0.0; };
    // Milliseconds spent per second of real time. At 1,000,000 ticks per second, 500,000 ticks of
    // work over 2 s are 500 ms, printed as 250.0.
    auto ms_per_s = [&](uint64_t a, uint64_t b) {
        return t > 0 ? static_cast<double>(a - b) * 1000.0 / static_cast<double>(p.freq) / t : 0.0;
    };
    // Printed twice in the line, as "guest" and as "sim".
    const double guest_ms = ms_per_s(c.guest_work, s_prev.guest_work);
    // The SPU's rate is its rendered chunks per second. The renderer keeps no upload counters
    // and the capture no overlay count: those figures are 0.
    std::printf(
        "corvantix: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
        "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f "
        "ms/s; work guest=%.1f pacer=%.1f canonical=%.1f sim=%.1f autocapture=%.1f provider_poll=%.1f ms/s, "
        "dirty=%.0f insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/"
        "activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms "
        "max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        per_s(c.frame, s_prev.frame), per_s(c.spu_blocks, s_prev.spu_blocks), fill_ms,
        (unsigned long long)(c.underruns - s_prev.underruns), (unsigned long long)(c.overflows - s_prev.overflows),
        correction, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, guest_ms, ms_per_s(c.pacer, s_prev.pacer),
        ms_per_s(c.present, s_prev.present), guest_ms, ms_per_s(c.autocapture, s_prev.autocapture),
        ms_per_s(c.provider_poll, s_prev.provider_poll), per_s(c.insns, s_prev.insns),
        per_s(c.dispatches, s_prev.dispatches), (unsigned long long)(c.native - s_prev.native),
        (unsigned long long)(c.interp - s_prev.interp), hot_entry, (unsigned long long)hot_count,
        (unsigned long long)(c.shadow - s_prev.shadow), (unsigned long long)(c.divergences - s_prev.divergences),
        first_div, static_cast<unsigned>(c.loads - s_prev.loads), static_cast<unsigned>(c.revalidations - s_prev.revalidations),
        static_cast<double>(c.load_total_us - s_prev.load_total_us) / 1000.0, static_cast<double>(load_max_us) / 1000.0,
        static_cast<double>(load_last_us) / 1000.0, c.triggers - s_prev.triggers, 0, (unsigned long long)dispatch_delta);
    std::fflush(stdout);
    // Becomes the baseline for the next line, so no stretch of time is counted twice or left out.
    s_prev = c;
}

// Reads the status generation now, before the load can finish. If it is 4 here, a status still at
// 4 describes an earlier operation and 5 or more can be this load's result.
void openxr_ready_record_load_request(int32_t slot, const char* name) {
    s_request.generation = s_request.generation == ~0ull ? 1 : s_request.generation + 1;
    s_request.execution = s_execution_generation;
    SavestateStatus st{};
    savestate_get_status(&st);
    s_request.status_generation = static_cast<int32_t>(st.generation);
    s_request.slot = slot;
    s_request.name = name;
}

// Only moves the number on; the next report tick notices the change and does the reset.
void openxr_ready_execution_started(void) {
    ++s_execution_generation;
    if (s_execution_generation == 0) s_execution_generation = 1;
}

// The first call reads the environment and decides for good whether reporting is armed. Later
// calls run in a fixed order: reset on a new execution, adopt a request, look for its result, then
// publish if one is due.
void openxr_ready_report_tick(uint64_t frame) {
    if (!s_ready_inited) {
        s_ready_inited = true;
        const auto path = cvx::platform::env_get("PSX_OPENXR_READY_FILE");
        if (!path || path->empty()) return;
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link counts as an existing path and
        // is refused. Only ENOENT, meaning nothing is there, lets the reporter arm.
        const int rc = lstat(path->c_str(), &st);
        const int err = errno;
        if (rc == 0 || err != ENOENT) {
            std::fprintf(stderr, "corvantix: refusing %s OpenXR readiness path '%s'\n",
                         rc == 0 ? "existing" : "unreadable", path->c_str());
            return;
        }
        s_receipt_path = *path;
        s_ready_armed = true;
        const auto slot_text = cvx::platform::env_get("PSX_LOAD_SLOT");
        if (!slot_text || slot_text->empty()) {
            s_load.load_expected = false;
            s_load.load_done = true;
            s_load.slot = -1;
        } else {
            s_load.load_expected = true;
            const auto slot = cvx::platform::parse_i32(*slot_text, cvx::platform::NumberNotation::decimal);
            if (slot && *slot >= 0 && *slot <= 11) {
                s_load.slot = *slot;
            } else {
                s_load.slot = -1;
                // Recorded as a request that has already failed, so it takes the normal path: a
                // slot text of "12" is adopted further down in this same tick and published as
                // this error.
                openxr_ready_record_load_request(-1, "state_load_request_invalid");
            }
        }
        s_observed_execution = 0;
    }
    if (!s_ready_armed) return;
    if (s_observed_execution != s_execution_generation) {
        s_observed_execution = s_execution_generation;
        reset_load_state();
        s_published = false;
    }
    adopt_request();
    // No OpenXR runtime in this edition: the session generation stays 0, so no new session is
    // ever observed and a success receipt is never due.
    SavestateStatus st{};
    savestate_get_status(&st);
    // Accepts a result only when nothing is pending, the generation has passed the one noted at
    // the request, and the last operation concerned the requested slot. Without these checks an
    // older operation could be taken for this load.
    if (s_load.load_expected && s_load.request_seen && !st.pending && !s_load.load_done &&
        static_cast<int32_t>(st.generation) > s_load.load_seq && st.last_op != 0 && st.last_slot == s_load.slot) {
        s_load.load_done = true;
        s_load.ready = st.last_ok != 0;
    }
    // Comes after the status check, so a result is still noted while a retry is waiting.
    if (now_ms() < s_retry_ms || s_published) return;
    if (s_load.load_expected) {
        if (!s_load.load_done) return;
        // A request that named its own reason reports that; a load that ran and failed gets the
        // general one.
        if (!s_load.ready) publish(0, s_load.failure ? s_load.failure : "state_load_failed", frame);
    }
}

// The execution generation is left as it is: the next tick that arms sets s_observed_execution to
// 0, which forces the reset anyway.
void runtime_perf_log_reset_for_test(void) {
    s_prev = Cadence{};
    s_request = LoadRequest{};
    s_load = LoadState{};
    s_ready_inited = s_ready_armed = s_published = s_receipt_written = false;
    s_receipt_path.clear();
    s_retry_ms = 0;
}

}  // extern "C"
