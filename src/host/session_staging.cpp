/*
 * Chooses the saved state a session starts from and arms the diagnostic traces requested through
 * the environment. Staging tries three sources in order: the capture path of --load-state, the
 * file picked in the launcher, then PSX_LOAD_SLOT. The first is strict and gives a non-zero status
 * when refused, while the other two report the problem and let the game start from power-on.
 * Staging files a load request; a --load-state that fails after that ends the process through the
 * registered callback.
 */
#include "host/session_staging.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/runtime_perf_log.h"
#include "machine/dispatch_trace.h"
#include "machine/event_trace.h"
#include "host/debug_server_hooks.h"
#include "host/capture.h"
#include "host/game_window.h"
#include "host/cmdline.h"
#include "host/runtime_files.h"
#include "platform/env.h"
#include "machine/host_polls.h"
#include "state/savestate.h"
#include "launcher/start_from_scan.h"

namespace CorvantixV4 {

namespace {
constexpr int kLastSlot = 11;

// The run was asked to start from this state: going on from power-on would be another run.
[[noreturn]] void start_state_failed(const char* reason) {
    std::fprintf(stderr, "corvantix: --load-state could not be applied: %s\n", reason);
    // The exit origin is set before the shutdown and the exit, so it is already in place when they
    // run. Status 2 is also what the staging function returns for a refused --load-state.
    psx_crash_trace_set_exit_origin("load_state_failed");
    psx_game_window_run_shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(2);
}
}

// Returns 0 to go on with the start, with or without a staged state, and 2 when --load-state was
// refused. An entry_pc of 0 means there is no game context for states: an error for --load-state,
// a silent skip for the other sources.
int stage_session_state_load(uint32_t entry_pc) {
    if (const char* path = psx_capture_load_state_path()) {
        if (entry_pc == 0) {
            std::fprintf(stderr, "corvantix capture: --load-state requires a game save-state context\n");
            return 2;
        }
        const auto replay_env = cvx::platform::env_get("PSX_REPLAY_FILE");
        // An empty PSX_REPLAY_FILE counts as unset, so it does not block --load-state.
        if (!g_replay_cli_path.empty() || (replay_env && !replay_env->empty())) {
            std::fprintf(stderr, "corvantix capture: the replay supplies its own initial state\n");
            return 2;
        }
        if (const char* why = savestate_file_disc_refusal(path)) {
            std::fprintf(stderr, "corvantix: --load-state could not be applied: %s\n", why);
            return 2;
        }
        char words[200];
        if (!savestate_request_load_file_quiet(path, words, sizeof words)) {
            // The checker's detail is in the log line above; the player reads what it means.
            std::fprintf(stderr, "corvantix: --load-state could not be applied: %s\n", words[0] ? words : "the state did not load");
            std::fprintf(stderr, "corvantix capture: cannot stage --load-state '%s'\n", path);
            return 2;
        }
        // Registered once the request is accepted, so the fatal handler covers the explicit
        // --load-state and not the launcher or slot loads, which return without setting it.
        savestate_set_start_state_failed(start_state_failed);
        return 0;
    }
    if (entry_pc == 0) return 0;
    // The launcher's START FROM hands over the slot file it listed for this disc: that file is
    // loaded, not whatever file the slot number names in this session's folder.
    if (const char* chosen = psx_start_from_state_file(); chosen && *chosen) {
        // Returning here also skips PSX_LOAD_SLOT: once the launcher has named a file, the slot
        // variable is not consulted, even if that file is refused.
        if (psx_netplay_active()) {
            std::printf("corvantix: the state chosen in the launcher is not loaded (use the save-state menu after "
                        "netplay starts)\n");
            return 0;
        }
        const char* why = savestate_file_disc_refusal(chosen);
        char words[200] = "";
        // A disc refusal short-circuits the test, so no load is requested for that file and the
        // message below prints the refusal instead of words.
        if (!why && savestate_request_load_file_quiet(chosen, words, sizeof words)) {
            std::printf("corvantix: start from %s staged\n", chosen);
            return 0;
        }
        // Said, and the game starts from power-on as the slot road does.
        std::fprintf(stderr, "corvantix: the state chosen in the launcher could not be loaded: %s (%s)\n",
                     why ? why : words[0] ? words : "the state did not load", chosen);
        return 0;
    }
    const auto slot_text = cvx::platform::env_get("PSX_LOAD_SLOT");
    if (!slot_text || slot_text->empty()) return 0;
    const auto slot = cvx::platform::parse_i32(*slot_text, cvx::platform::NumberNotation::decimal);
    // Slots 0 to 11 pass; 12, -1 or text that does not parse is reported and recorded as slot -1,
    // since there is no usable number.
    if (!slot || *slot < 0 || *slot > kLastSlot) {
        std::fprintf(stderr, "corvantix: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", slot_text->c_str(), kLastSlot);
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        return 0;
    }
    if (psx_netplay_active()) {
        std::printf("corvantix: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", *slot);
        openxr_ready_record_load_request(*slot, "state_load_unavailable_netplay");
        return 0;
    }
    if (savestate_request_load(*slot)) {
        std::printf("corvantix: PSX_LOAD_SLOT=%d staged\n", *slot);
        // A null reason records the request as staged; the other calls pass a reason string.
        openxr_ready_record_load_request(*slot, nullptr);
    } else {
        std::fprintf(stderr, "corvantix: PSX_LOAD_SLOT=%d could not be staged\n", *slot);
        openxr_ready_record_load_request(*slot, "state_load_request_refused");
    }
    return 0;
}

void arm_session_traces() {
    const bool parity = cvx::platform::env_flag_set_and_nonzero("PSX_PARITY_TRACE");
    if (parity) {
        const uint32_t tcb = env_uint_or("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_uint_or("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = 6;
        // A non-empty list replaces the default addresses instead of adding to them, so a list
        // without one valid number leaves count at 0.
        if (const auto list = cvx::platform::env_get("PSX_PARITY_WATCH"); list && !list->empty()) {
            count = 0;
            size_t start = 0;
            // The count limit keeps writes inside watch, and entries past the sixth are dropped.
            // With "0x80010000,,0x80010004," the empty items are skipped and count ends at 2; the
            // trailing comma puts start at size(), where substr still validly gives an empty
            // string.
            while (start <= list->size() && count < 6) {
                const size_t comma = list->find(',', start);
                const std::string item = list->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!item.empty())
                    if (auto v = cvx::platform::parse_u32(item, cvx::platform::NumberNotation::c_notation))
                        watch[count++] = *v;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        parity_trace_config(tcb, trigger, 136, 0, watch, count);
        parity_trace_arm(1);
        std::printf("corvantix: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    // The parity trace brings the device-event trace with it, even when PSX_DEVTRACE is unset.
    if (parity || cvx::platform::env_flag_set_and_nonzero("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("corvantix: device-event trace ARMED\n");
        std::fflush(stdout);
    }
}

}  // namespace CorvantixV4
