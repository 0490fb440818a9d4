/*
 * Holds the guest at a barrier until the netplay library admits the next tick, and looks after
 * what surrounds that wait. A barrier pass pumps the library, tests the reasons to give up, stages
 * the local pad and asks for admission; while waiting it also handles window events and redraws
 * the held picture. The barrier reaches the library through a table of function pointers that
 * tests can replace. Endings go through one soft exit, which returns to the lobby, calls an exit
 * hook or ends the process. Seat, timing counters and video lock live in plain file-level
 * variables without locks.
 */
#include "host/netplay_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/debug_pad_overrides.h"
#include "gl/latency_ring.h"
#include "host/debug_server_hooks.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_render.h"
#include "gpu/sw/sw_renderer.h"
#include "gpu/vk_stub.h"
#include "host/controller_policy.h"
#include "host/game_window.h"
#include "host/host_devices.h"
#include "base/host_sleep.h"
#include "host/keyboard_bindings.h"
#include "host/netplay_admission.h"
#include "host/pad_sampling.h"
#include "host/telemetry.h"
#include "host/signal_exit.h"
#include "machine/scheduler.h"
#include "mods/mod_runtime_state.h"
#include "netplay/netplay_glue.h"
#include "netplay/netplay_interface.h"
#include "netplay/netplay_messages.h"
#include "netplay/netplay_start_diag.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "platform/env.h"
#include "platform/sdl_gamepads.h"
#include "platform/sdl_input.h"
#include "platform/sdl_video.h"
#include "sio/sio_pad.h"
#include "base/hash_sha256.h"

namespace {

// Used when the environment gives no limit or one that is not plain decimal.
constexpr uint32_t kDefaultStallMs = 20000;
// The first bounds both link-up and state loading, counted from entry into the barrier. A boot
// mismatch has to last for the second before it ends the match, and the third spaces out the
// waiting lines in the log.
constexpr uint64_t kBarrierTimeoutMs = 90000, kBootMismatchHoldMs = 3000, kProgressEveryMs = 2000;
// The buffer does not wrap: after 128 gaps further ones are dropped until a reader empties it.
constexpr size_t kGapRing = 128;

uint64_t lib_now_ms() { return sdl_input_ticks_ms(); }
void lib_sleep_ms(uint32_t ms) { psx_host_sleep_ms(ms); }

// The initialisers are positional, so their order has to follow the members of NetplayLibraryOps.
// Two entries with the same signature could be swapped without a compile error.
const NetplayLibraryOps kLibrary = {
    psx_netplay_active,         psx_netplay_is_running,      psx_netplay_pump,
    psx_netplay_touch_peer_liveness, psx_netplay_peer_disconnected, psx_netplay_running_liveness_timeout_ms,
    psx_netplay_in_load_barrier, psx_netplay_consume_load_apply_failed, psx_netplay_admit_wait_info,
    psx_netplay_poll_admit,      psx_netplay_wait_recv,       psx_netplay_input_desync,
    psx_netplay_needs_local_sample, psx_netplay_stage_local,  psx_netplay_rb_boot_dig0_mismatch_since_ms,
    psx_netplay_shutdown,        psx_netplay_link_diag,       lib_now_ms,
    lib_sleep_ms,                psx_netplay_rb_tip_holding,  psx_netplay_rb_media_kf_busy,
    psx_netplay_rb_fmv_media_active, psx_netplay_rb_active,   psx_netplay_rb_is_resimulating,
    psx_netplay_is_spectator,    psx_netplay_host_profile_failed, psx_netplay_host_profile_ready,
    psx_netplay_host_profile_selection, psx_netplay_host_profile_initial_settlement,
    psx_netplay_rb_take_replay_ticks, psx_netplay_rb_flush_resume,
};

// The running presenter's held picture: OpenGL keeps the window image, Vulkan has none here,
// the software presenter draws its last frame again.
int present_held_running(void) {
    if (g_gl_active) return gl_renderer_present_hold_last();
    // The 0 tells netplay_hold_last_present_tick that nothing was drawn, so it records no time.
    if (g_vk_active) return 0;
    return sw_present_hold_last();
}

// Not null at any point, since the setter maps null back to kLibrary; callers use it unchecked.
const NetplayLibraryOps* s_lib = &kLibrary;
int s_from_lobby = 0;
void (*s_exit_fn)(int) = nullptr;
char s_exit_text[192] = "";
int s_stall_read = 0, s_timing_read = 0;
uint32_t s_stall_ms = kDefaultStallMs;
int s_timing = 0;
int s_desync_reported = 0;
uint32_t s_gaps[kGapRing];
size_t s_gap_count = 0;
// In both variables 0 means that no picture has been noted yet.
uint64_t s_last_present_ms = 0, s_last_held_ms = 0;
int s_input_player = 0;
int (*s_present_held)(void) = present_held_running;
int s_sw_gpu_locked = 0, s_sw_gpu_dual = 0;
// PSX_NETPLAY_TIMING: admitted frames, guest time between admits and time inside the barrier,
// in performance-counter ticks, and where the last admit ended.
uint64_t s_np_frames = 0, s_np_guest_ticks = 0, s_np_admit_ticks = 0, s_np_admit_end = 0;

// Button words are active low: a cleared bit is a pressed button. 0xFFFF is a released pad, and
// holding only up gives 0xFFEF.
constexpr uint16_t kUp = 1u << 4, kRight = 1u << 5, kDown = 1u << 6, kLeft = 1u << 7;

// 0x80 is the centre of a stick axis, so this pad is connected and analog but touches nothing.
PsxNetPad neutral_analog_pad() {
    PsxNetPad pad{};
    pad.buttons = 0xFFFF;
    std::memset(pad.axes, 0x80, sizeof pad.axes);
    pad.kind = 1;
    pad.valid = 1;
    return pad;
}

// A forced button word as player 1's pad: a mod's presentation policy (analog 1, digital 2)
// or else the player's controller type shapes the sticks and the kind.
PsxNetPad forced_word_pad(uint16_t word) {
    PsxNetPad pad = neutral_analog_pad();
    pad.buttons = word;
    const PlayerInput& p = g_players[0];
    // With no device for player 1 but the developer any-input switch on, the pad is shaped as type
    // 1 instead of by the player's setting.
    const int type = p.kind == PSX_PLAYER_NONE && dev_any_input_enabled() ? 1 : p.pad_mode;
    const int analog = sio_get_pad_analog(0) == 1 ? 1 : 0;
    // 0 is no mode: the policy (when one is installed) answers 1 or 2, anything else leaves 0.
    const int mode = controller_policy_ask(0, 1, 0, 0, (~word & 0x00F0) != 0, word, nullptr);
    if (mode == 1 || (mode == 0 && type == 1)) {
        // The d-pad bits push the first two axes to their ends while staying set in the word.
        // 0xFFDF, right held, gives 255 and 128. Left wins over right and up over down when both
        // are pressed.
        pad.axes[0] = !(word & kLeft) ? 0 : !(word & kRight) ? 255 : 128;
        pad.axes[1] = !(word & kUp) ? 0 : !(word & kDown) ? 255 : 128;
        pad.kind = static_cast<uint8_t>(analog + 1);
    } else if (mode == 2) {
        pad.kind = static_cast<uint8_t>(2 * analog);
    } else {
        // Here, as under mode 2, the axes keep their centre values; only the kind depends on the
        // analog state and the controller type.
        pad.kind = static_cast<uint8_t>(analog ? 2 : type == 3 ? 3 : 0);
    }
    return pad;
}

bool ended() { return psx_return_to_lobby_requested() != 0; }

// Every window event is the barrier's while it waits; the first exit a quit or Escape asks for
// is kept.
int barrier_event_sink(const void* raw, void* ctx) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    const char* reason = netplay_barrier_event(&e);
    auto* kept = static_cast<const char**>(ctx);
    if (reason && !*kept) *kept = reason;
    return 1;
}

}  // namespace

// Null restores the built-in table. A barrier takes its own reference on entry, so a change made
// during a wait reaches its direct calls only at the next barrier.
void netplay_session_set_library(const NetplayLibraryOps* ops) { s_lib = ops ? ops : &kLibrary; }
void netplay_session_set_from_lobby(int from_lobby) { s_from_lobby = from_lobby ? 1 : 0; }
int netplay_session_from_lobby(void) { return s_from_lobby; }
void netplay_session_set_exit(void (*exit_fn)(int)) { s_exit_fn = exit_fn; }
// Anything but 1 becomes seat 0, which keeps both s_input_player and 1 - s_input_player valid
// indexes into g_players.
void netplay_session_set_input_player(int player) { s_input_player = player == 1 ? 1 : 0; }
void netplay_session_set_presenter(int (*present_held)(void)) {
    s_present_held = present_held ? present_held : present_held_running;
}

// The environment is read once and the result kept, because the barrier asks on its waiting
// passes; netplay_session_reset makes it read again.
uint32_t netplay_admit_stall_limit_ms(void) {
    if (!s_stall_read) {
        s_stall_read = 1;
        s_stall_ms = kDefaultStallMs;
        if (const auto v = cvx::platform::env_get("PSX_NET_ADMIT_STALL_MS")) {
            // Only plain decimal digits count; the range rule is the glue's.
            const auto n = cvx::platform::parse_u32(*v, cvx::platform::NumberNotation::decimal);
            // The parsed number only proves that the text is plain decimal. The value comes from
            // the overload that takes the text, so this is not a recursive call.
            if (n) s_stall_ms = netplay_admit_stall_limit_ms(v->c_str());
        }
    }
    return s_stall_ms;
}

int netplay_timing_enabled(void) {
    if (!s_timing_read) {
        s_timing_read = 1;
        const auto v = cvx::platform::env_get("PSX_NETPLAY_TIMING");
        // Only the first character decides: unset, empty, 0 and 01 mean off, while 1 or yes means
        // on.
        s_timing = v && !v->empty() && (*v)[0] != '0';
    }
    return s_timing;
}

// Clears what belongs to one match and lets both environment settings be read again. The library
// table, lobby flag, exit hook, seat and presenter survive, so they need not be set again for a
// rematch.
void netplay_session_reset(void) {
    s_stall_read = s_timing_read = 0;
    s_exit_text[0] = '\0';
    s_desync_reported = 0;
    s_gap_count = 0;
    s_last_present_ms = s_last_held_ms = 0;
    s_sw_gpu_locked = s_sw_gpu_dual = 0;
    s_np_frames = s_np_guest_ticks = s_np_admit_ticks = s_np_admit_end = 0;
}

const char* netplay_last_exit_text(void) { return s_exit_text; }

// Ends the match in one of three ways: a request to return to the lobby, the exit hook with status
// 0, or the end of the process. The first two come back to the caller, so code after a call has to
// stop its own work.
void netplay_soft_exit(const char* reason) {
    if (!reason) reason = "";
    // A peer that vanishes while a boot mismatch is on record is reported as the mismatch, the
    // more telling cause. The question goes to the library before it is shut down below.
    if (!std::strcmp(reason, "netplay_peer_disconnect") && s_lib->boot_mismatch_since_ms() != 0)
        reason = "netplay_boot_mismatch";
    const char* text = netplay_exit_reason_text(reason);
    // Copied into static storage so that netplay_last_exit_text can still show it after the
    // library is gone; an unknown reason leaves it empty.
    std::snprintf(s_exit_text, sizeof s_exit_text, "%s", text ? text : "");
    psx_crash_trace_set_exit_origin(reason);
    s_lib->shutdown();
    if (s_from_lobby) {
        std::printf("corvantix: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason);
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (s_exit_text[0]) std::fprintf(stderr, "corvantix: %s\n", s_exit_text);
    std::fflush(stderr);
    if (s_exit_fn) {
        s_exit_fn(0);
        return;
    }
    psx_game_window_run_shutdown();
    std::fflush(stdout);
    std::exit(0);
}

// Loops until the library admits the tick, a soft exit happens or a return to the lobby is
// requested. Nothing is returned, so a caller tells a failed wait by asking for the lobby request
// itself. A negative forced_buttons means that the pad is sampled, not forced.
void netplay_barrier_admit(int forced_buttons) {
    const NetplayLibraryOps& L = *s_lib;
    if (!L.active()) return;
    const uint64_t t0 = L.now_ms();
    const bool timing = netplay_timing_enabled() != 0;
    const uint64_t tick0 = timing ? psx_telemetry_counter() : 0;
    // The time since the last admit was spent in the guest. Before the first admit there is no
    // such time, so no frame is counted, and the comparison keeps the unsigned subtraction from
    // wrapping.
    if (timing && s_np_admit_end && s_np_admit_end <= tick0) {
        ++s_np_frames;
        s_np_guest_ticks += tick0 - s_np_admit_end;
    }
    // The heartbeat is paused because this wait may be long. Each way out of the loop reaches the
    // line after it that ends the pause.
    freeze_heartbeat_set_paused(1);
    uint64_t stall_t0 = 0, last_progress = 0;
    int32_t last_lead = INT32_MIN;
    bool first = true;
    // A soft exit in this wait ends it (a test's exit hook returns instead of ending the process).
    bool exited = false;
    const auto soft_exit = [&exited](const char* reason) {
        exited = true;
        netplay_soft_exit(reason);
    };
    while (!ended()) {
        char stall[8] = "";
        uint32_t tick = 0;
        int32_t lead = 0;
        const bool running = L.running() != 0;
        if (running) {
            L.wait_info(stall, sizeof stall, &tick, &lead);
            // The stall clock starts at the first running pass and restarts whenever the
            // peer's lead rises.
            if (!stall_t0 || lead > last_lead) stall_t0 = L.now_ms();
            // Falls are followed too, so the stall clock compares with the previous pass and not
            // with the highest lead. Leads of 3, 1 and 2 restart it at the 2.
            last_lead = lead;
        }
        L.pump();
        // Done once per barrier, after the first pump and ahead of the disconnect test below, so
        // time spent in the guest is not the first thing that test sees.
        if (first) L.touch_liveness();
        first = false;
        const bool loading = L.in_load_barrier() != 0;
        // Read after stall_t0 and t0 were taken, so the unsigned differences below do not wrap
        // with a clock that runs forward.
        const uint64_t now = L.now_ms();
        // The first matching cause in this chain wins. The library's liveness limit is passed only
        // while running and not loading; link-up and loading pass 0 and have the 90-second limits
        // further down.
        if (L.peer_disconnected(running && !loading ? static_cast<uint32_t>(L.liveness_timeout_ms()) : 0u)) {
            soft_exit("netplay_peer_disconnect");
        } else if (const int since = L.boot_mismatch_since_ms();
                   since > 0 && now >= static_cast<uint64_t>(since) + kBootMismatchHoldMs) {
            // A mismatch first seen at 5000 ms ends the match at the first pass from 8000 ms on;
            // one that clears earlier has no effect.
            std::fprintf(stderr, "corvantix: netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                         static_cast<unsigned>(kBootMismatchHoldMs));
            soft_exit("netplay_boot_mismatch");
        } else if (L.consume_load_apply_failed()) {
            soft_exit("netplay_load_failed");
        } else if (loading && now - t0 >= kBarrierTimeoutMs) {
            std::fprintf(stderr, "corvantix: netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         tick, stall, lead);
            soft_exit("netplay_load_stall");
        } else if (running && !loading && stall_t0 && now - stall_t0 >= netplay_admit_stall_limit_ms()) {
            // Counted from the last rise of the lead, not from entry. With the default limit and a
            // last rise at 5000 ms, the match ends from 25000 ms on.
            std::fprintf(stderr, "corvantix: netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         tick, stall, lead);
            soft_exit("netplay_admit_stall");
        } else if (!running && !loading && now - t0 >= kBarrierTimeoutMs) {
            std::fprintf(stderr, "corvantix: netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         tick, stall, lead);
            soft_exit("netplay_link_stall");
        } else if (!last_progress || now - last_progress >= kProgressEveryMs) {
            // The first pass that meets no ending logs at once, since last_progress is still 0;
            // later lines keep the two-second spacing.
            last_progress = now;
            std::fprintf(stderr, "corvantix: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", tick,
                         stall[0] ? stall : "?", lead,
                         static_cast<unsigned long long>(now - (stall_t0 ? stall_t0 : t0)), running ? "" : ", linking");
            if (!running) {
                char diag[320] = "";
                L.link_diag(diag, sizeof diag);
                std::fprintf(stderr, "corvantix: netplay link not up: %s\n", diag);
            }
        }
        if (ended() || exited) break;
        uint32_t dt = 0, dl = 0, dr = 0;
        // An input desync does not end the match by itself. It is logged once, no pad is staged in
        // such a pass, and the loop goes on until admission or one of the limits above.
        if (L.input_desync(&dt, &dl, &dr)) {
            if (!s_desync_reported) {
                s_desync_reported = 1;
                std::printf("corvantix: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", dt, dl, dr);
                std::fflush(stdout);
            }
            L.sleep_ms(16);
        } else if (L.needs_local_sample() || (L.tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
            PsxNetPad pad{};
            netplay_barrier_local_pad(forced_buttons, &pad);
            L.stage_local(&pad);
        } else if (!g_headless && psx_start_bisect_spin_log()) {
            // A pass that samples nothing: the start-bisect trace shows the barrier spinning.
            psx_start_bisect_log("spin", tick, -1, -1, -1, -1, 0, L.tip_holding(), L.rb_resimulating());
        }
        // Admission re-arms the desync message, so a later desync is logged again.
        if (L.poll_admit()) {
            s_desync_reported = 0;
            if (timing) {
                const uint64_t end = psx_telemetry_counter();
                s_np_admit_ticks += end - tick0;
                // 0 stands for no admit yet, so a counter that really reads 0 is stored as 1.
                s_np_admit_end = end ? end : 1;
            }
            break;
        }
        // The pause is lifted just for flush_resume, so the heartbeat keeps watching the work done
        // there.
        freeze_heartbeat_set_paused(0);
        L.flush_resume();
        freeze_heartbeat_set_paused(1);
        if (!g_headless) {
            const char* reason = nullptr;
            // The sink only remembers the first exit reason. The soft exit runs after the queue is
            // drained, not from inside the event callback.
            sdl_video_drain_events(barrier_event_sink, &reason);
            if (reason) soft_exit(reason);
            if (!psx_start_bisect_no_gc_update_in_admit()) sdl_gamepads_update();
        }
        // Tested a second time because an event handled just above may have ended the match; the
        // picture and the wait below are then skipped.
        if (ended() || exited) break;
        // Keep the window alive with the last picture while the rollback layer holds the tip,
        // builds a media keyframe, or a movie plays under a rollback that is not re-simulating.
        if (L.tip_holding() || L.media_kf_busy() || (L.fmv_media_active() && L.rb_active() && !L.rb_resimulating()))
            netplay_hold_last_present_tick();
        // Waiting for incoming data sets the pace of the loop while the peer is silent.
        L.wait_recv(1);
        starvation_watchdog_heartbeat();
    }
    freeze_heartbeat_set_paused(0);
}

// Returns the exit reason an event asks for, or null when the wait goes on. Pads that come or go
// are handled right here, so a player can reconnect one during a long wait.
const char* netplay_barrier_event(const SdlInputEvent* e) {
    if (!e) return nullptr;
    constexpr int kEscapeScancode = 41;
    switch (e->type) {
    case SDL_INPUT_EV_QUIT:
        return psx_host_quit_origin();
    case SDL_INPUT_EV_KEY:
        return e->down && e->scancode == kEscapeScancode ? "netplay_barrier_escape" : nullptr;
    case SDL_INPUT_EV_PAD_ADDED:
        refresh_player_devices();
        return nullptr;
    case SDL_INPUT_EV_PAD_REMOVED:
        // Which pad left is not examined: both players are closed first, and the refresh then
        // assigns from the devices that remain.
        close_player(&g_players[0]);
        close_player(&g_players[1]);
        refresh_player_devices();
        return nullptr;
    default:
        return nullptr;
    }
}

// Chooses one source for the local pad: the debug server when headless, a forced word, or the real
// devices. Each path fills out with a complete pad, so the barrier can stage it without a check.
void netplay_barrier_local_pad(int forced_buttons, PsxNetPad* out) {
    if (!out) return;
    if (g_headless && forced_buttons < 0) {
        uint16_t word = 0xFFFF;
        uint32_t axes = 0;
        if (debug_server_get_host_pad(&word, &axes, nullptr, nullptr)) {
            // The four stick bytes are packed with the lowest first: 0x80FF8000 gives 0x00, 0x80,
            // 0xFF and 0x80.
            const uint8_t sticks[4] = {static_cast<uint8_t>(axes), static_cast<uint8_t>(axes >> 8),
                                       static_cast<uint8_t>(axes >> 16), static_cast<uint8_t>(axes >> 24)};
            capture_host_layer_pad(out, word, sticks, 0, 0, s_input_player, 0);
            return;
        }
        // Under content negotiation a headless peer without a pad holds a released pad of the
        // shape the forced word would give; otherwise a neutral analog pad.
        if (!CorvantixV4::netplay_admission_state().content_negotiation) {
            *out = neutral_analog_pad();
            return;
        }
        // A released word, which is not negative and so takes the forced path below.
        forced_buttons = 0xFFFF;
    }
    if (forced_buttons >= 0) {
        *out = forced_word_pad(static_cast<uint16_t>(forced_buttons));
        return;
    }
    // The input player's own devices, then the other player's, else a neutral analog pad.
    const int own = s_input_player;
    if (!capture_pad_slot_exclusive(own, out, own) && !capture_pad_slot_exclusive(1 - own, out, own))
        *out = neutral_analog_pad();
    // Only device pads get here, as the headless and forced paths have returned. Normalising comes
    // before the mod step, so a mod's rewrite is the final form that gets staged.
    psx_netplay_normalize_pad(out);
    // A mod that drives netplay input may rewrite a player's frame; a spectator sends none.
    if (CorvantixV4::mod_runtime_netplay_input_active() && !s_lib->is_spectator())
        mod_pad_transform_apply(static_cast<unsigned>(own), out);
}

// Confirms that the agreed host profile was in force before the guest ran. The text is emptied on
// entry and filled only on refusal.
bool psx_log_required_host_profile_settled(uint64_t guest_cycles, uint32_t sim_tick, std::string* out) {
    if (out) out->clear();
    const NetplayLibraryOps& L = *s_lib;
    const auto refuse = [&](const char* text) {
        if (out) *out = text;
        return false;
    };
    PsxHostMatch match{};
    // The order matters: the selection is read only once the profile has not failed and is ready.
    if (L.profile_failed() || !L.profile_ready() || !L.profile_selection(&match))
        return refuse("The host simulation agreement did not settle before gameplay.");
    uint32_t tick = 0;
    // A spectator is judged by the guest cycles recorded when its profile settled, since its own
    // counters may have moved on. A player must still stand at cycle 0 and tick 0 now.
    if (L.is_spectator()) {
        uint64_t cycles = 0;
        if (!L.initial_settlement(&cycles, &tick) || cycles != 0)
            return refuse("The observer did not settle its host profile before local guest execution.");
    } else if (guest_cycles != 0 || sim_tick != 0) {
        return refuse("The host simulation agreement was reached after guest execution.");
    }
    // Room for 64 hexadecimal digits and the closing zero.
    char hex[65];
    psx_sha256_to_hex(match.selection_digest, hex);
    // The cycle count is written as a plain 0 because both branches above refuse anything else.
    // The name is printed with its field size as limit, so it needs no closing zero.
    std::fprintf(stderr,
                 "corvantix: host profile settled profile=%.*s revision=%u selected_sha256=%s cycles=%llu sim_tick=%u "
                 "before-enter-guest=1\n",
                 static_cast<int>(sizeof match.name), match.name, match.revision, hex, 0ull, tick);
    return true;
}

// Makes the software rasteriser the authority for VRAM, with OpenGL drawing alongside for display
// where it is active. It may be called repeatedly: a lock that still holds only has its settings
// applied again.
extern "C" void psx_frontend_netplay_force_sw_gpu(void) {
    // The CPU copy of VRAM is what every peer agrees on.
    sw_set_faithful_authority(1);
    if (s_sw_gpu_locked) {
        if (s_sw_gpu_dual && g_gl_active) {
            gr_set_backend(1);
            gl_renderer_set_cpu_auth_dual(1);
            // The scale is kept within 1 to 32, so a setting of 0 becomes 1 and 40 becomes 32.
            gr_set_scale(std::clamp(g_video_scale, 1, 32));
            return;
        }
        if (!s_sw_gpu_dual && !g_gl_active && !g_vk_active && ensure_sw_sdl_present() == 0) {
            gr_set_scale(1);
            return;
        }
        // The pieces the lock relied on are gone: set it up again.
        s_sw_gpu_locked = s_sw_gpu_dual = 0;
    }
    // Picture data that exists only on the GPU has to reach the CPU copy before that copy takes
    // over. With dual mode already on, the CPU copy is the authority and must not be overwritten.
    if (g_gl_active && gr_backend() == 1 && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
    if (g_vk_active) {
        // The copy has to come before the shutdown, which ends the renderer it reads from.
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        g_vk_active = 0;
    }
    if (g_gl_active) {
        const int scale = std::clamp(g_video_scale, 1, 32);
        gr_set_backend(1);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(scale);
        // After the switch OpenGL is given the CPU's VRAM again and its old picture is dropped, as
        // both may date from before the change.
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        s_sw_gpu_locked = s_sw_gpu_dual = 1;
        latency_ring_set_backend("opengl");
        std::fprintf(stderr,
                     "corvantix: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n", scale);
        std::fflush(stderr);
        return;
    }
    // Without OpenGL there is no second rasteriser, so dual mode goes off and the scale is fixed
    // at 1.
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(0);
    gr_set_scale(1);
    if (ensure_sw_sdl_present() == 0) {
        // The lock is set only when the present path works. After a failure it stays 0, so the
        // next call runs the whole setup again.
        s_sw_gpu_locked = 1;
        s_sw_gpu_dual = 0;
        latency_ring_set_backend("software");
        std::fprintf(stderr, "corvantix: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    } else {
        std::fprintf(stderr, "corvantix: netplay SW GPU forced but present path failed (expect black/empty window "
                             "\xE2\x80\x94 will retry)\n");
    }
    std::fflush(stderr);
}

int netplay_sw_gpu_locked(void) { return s_sw_gpu_locked; }
int netplay_sw_gpu_dual_raster(void) { return s_sw_gpu_dual; }

// Redraws the last picture at a limited rate, however often the barrier loops.
void netplay_hold_last_present_tick(void) {
    if (!s_lib->active()) return;
    const uint64_t now = s_lib->now_ms();
    if (s_last_held_ms && now - s_last_held_ms < netplay_held_present_interval_ms(g_frame_period_ms)) return;
    // A failed redraw leaves the time unchanged, so the next call tries again without waiting out
    // the interval.
    if (!s_present_held()) return;
    s_last_held_ms = now;
    netplay_note_present();
}

extern "C" void netplay_note_present(void) {
    if (!s_lib->active() || !netplay_timing_enabled()) return;
    const uint64_t now = s_lib->now_ms();
    // The first present only sets the starting point; a gap needs two. Presents at 100, 116 and
    // 150 ms store 16 and 34.
    if (s_last_present_ms && s_gap_count < kGapRing) s_gaps[s_gap_count++] = static_cast<uint32_t>(now - s_last_present_ms);
    s_last_present_ms = now ? now : 1;
}

// Writes the averages since the last report and starts a new period. With timing off or no counted
// frame it returns 0 and leaves an empty text. Otherwise the result is snprintf's, which can
// exceed the space when the text was cut.
int netplay_take_timing_suffix(char* out, size_t size) {
    if (out && size) out[0] = '\0';
    if (!netplay_timing_enabled() || s_np_frames == 0) return 0;
    // The lower bound of 1 prevents a division by zero.
    const double ms_per_tick = 1000.0 / static_cast<double>(std::max<uint64_t>(psx_telemetry_frequency(), 1));
    const double frames = static_cast<double>(s_np_frames);
    // Replayed ticks as a share of admitted frames: 30 replayed over 120 frames shows as 25%.
    const double replay = static_cast<double>(s_lib->take_replay_ticks()) * 100.0 / frames;
    // Sorting in place loses the order of arrival, which no longer matters because the gaps are
    // discarded below.
    std::sort(s_gaps, s_gaps + s_gap_count);
    // The index is rounded down: 21 gaps give 95 * 20 / 100 = 19, the second largest. Without gaps
    // the result is 0.
    const uint32_t p95 = s_gap_count ? s_gaps[95 * (s_gap_count - 1) / 100] : 0;
    const uint32_t max = s_gap_count ? s_gaps[s_gap_count - 1] : 0;
    s_gap_count = 0;
    const int n = std::snprintf(out, size,
                                " | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% present_gap_p95=%u ms max=%u ms (n=%llu)",
                                static_cast<double>(s_np_guest_ticks) * ms_per_tick / frames,
                                static_cast<double>(s_np_admit_ticks) * ms_per_tick / frames, replay, p95, max,
                                static_cast<unsigned long long>(s_np_frames));
    // The end of the last admit is kept, so the next barrier still counts its guest time in the
    // new period.
    s_np_frames = s_np_guest_ticks = s_np_admit_ticks = 0;
    return n;
}

// Empties the buffer even when capacity is smaller or out is null, so gaps that were not copied
// are gone. The timing suffix uses the same buffer, and whichever runs first takes the gaps from
// the other.
size_t netplay_take_present_gaps(uint32_t* out, size_t capacity) {
    const size_t n = std::min(capacity, s_gap_count);
    if (out && n) std::memcpy(out, s_gaps, n * sizeof *s_gaps);
    s_gap_count = 0;
    return n;
}

// Turns a host button word and sticks into the pad sent to the peer, shaped by whether the console
// side is analog. Null sticks count as centred.
void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], int release, int digital,
                            int port, uint32_t claimed_mask) {
    if (!out) return;
    // Gamepad buttons in SDL's order and the console button each stands for (-1: none).
    static const int kPadBit[15] = {14, 13, 15, 12, 0, -1, 3, 1, 2, 10, 11, 4, 6, 7, 5};
    // Setting a bit releases the button, so what is claimed elsewhere does not reach the console
    // as well. Claimed button 0 maps to bit 14 and sets 0x4000.
    for (int b = 0; b < 15; ++b)
        if ((claimed_mask >> b & 1u) && kPadBit[b] >= 0) buttons |= static_cast<uint16_t>(1u << kPadBit[b]);
    const uint8_t centre[4] = {0x80, 0x80, 0x80, 0x80};
    const uint8_t* s = sticks ? sticks : centre;
    out->valid = 1;
    const int console_port = port == 1 ? 1 : 0;
    const uint32_t cp = static_cast<uint32_t>(console_port);
    // In live mode the emulated pad's present state decides, and its configuration mode counts as
    // analog. Otherwise a multitap without analog forces digital, and after that the configured
    // pad mode counts.
    const bool live = live_pad_mode(console_port) != 0;
    bool analog;
    if (live) analog = sio_get_pad_analog(cp) == 1 || sio_get_pad_config_mode(cp);
    else if (sio_pad_on_multitap() && !sio_get_multitap_analog()) analog = false;
    else analog = g_players[0].pad_mode != 2;
    bool copy = false;
    if (analog) {
        copy = true;
        out->kind = 1;
    } else if (digital) {
        copy = true;
        out->kind = 0;
    } else {
        // The left stick drives the d-pad.
        buttons = netplay_stick_dpad_buttons(buttons, s[0], s[1]);
        out->kind = 0;
    }
    // Where the stick was turned into d-pad presses, the axes are sent centred so the same
    // movement is not reported twice.
    for (int i = 0; i < 4; ++i) out->axes[i] = copy ? s[i] : 0x80;
    out->buttons = buttons;
    // Comes last so that it overrides buttons and sticks from above; kind and valid stay, so the
    // pad remains connected.
    if (release) {
        out->buttons = 0xFFFF;
        std::memset(out->axes, 0x80, sizeof out->axes);
    }
}

// Tells whether start is held on the player's own device, read directly and not through the pad
// frames. A port other than 0 or 1, or a player without a device, gives 0.
int netplay_sdl_start_held(int port) {
    if (port < 0 || port > 1) return 0;
    const PlayerInput& p = g_players[port];
    if (p.kind == PSX_PLAYER_GAMEPAD && p.gamepad >= 0) return sdl_input_gamepad_button(p.gamepad, SDL_INPUT_BUTTON_START) ? 1 : 0;
    if (p.kind == PSX_PLAYER_KEYBOARD) {
        // Keys typed while another window has the focus are ignored; when no window exists the
        // keyboard state is read anyway.
        if (sdl_input_window_exists() && !sdl_input_window_focused()) return 0;
        // The key bindings count players from 1, hence port + 1. The word is active low, so start
        // is held when bit 3 is clear.
        return (psx_keybinds_pad_word(sdl_input_keyboard_state(), port + 1) & (1 << 3)) == 0 ? 1 : 0;
    }
    return 0;
}
