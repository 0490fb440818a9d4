#include "host/netplay_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_session.h"
#include "debug/freeze_heartbeat.h"
#include "debug/guest_cycle_profile.h"
#include "host/game_window.h"
#include "host/host_sleep.h"
#include "host/keyboard_bindings.h"
#include "host/pad_sampling.h"
#include "machine/scheduler.h"
#include "netplay/netplay_interface.h"
#include "netplay/netplay_messages.h"
#include "platform/env.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"

namespace {

constexpr uint32_t kDefaultStallMs = 20000, kMinStallMs = 2000, kMaxStallMs = 600000;
constexpr uint64_t kBarrierTimeoutMs = 90000, kBootMismatchHoldMs = 3000, kProgressEveryMs = 2000;
constexpr size_t kGapRing = 128;

uint64_t lib_now_ms() { return sdl_input_ticks_ms(); }
void lib_sleep_ms(uint32_t ms) { psx_host_sleep_ms(ms); }

const NetplayLibraryOps kLibrary = {
    psx_netplay_active,         psx_netplay_is_running,      psx_netplay_pump,
    psx_netplay_touch_peer_liveness, psx_netplay_peer_disconnected, psx_netplay_running_liveness_timeout_ms,
    psx_netplay_in_load_barrier, psx_netplay_consume_load_apply_failed, psx_netplay_admit_wait_info,
    psx_netplay_poll_admit,      psx_netplay_wait_recv,       psx_netplay_input_desync,
    psx_netplay_needs_local_sample, psx_netplay_stage_local,  psx_netplay_rb_boot_dig0_mismatch_since_ms,
    psx_netplay_shutdown,        psx_netplay_link_diag,       lib_now_ms,
    lib_sleep_ms,
};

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
uint64_t s_last_present_ms = 0, s_last_held_ms = 0;

bool ended() { return psx_return_to_lobby_requested() != 0; }

}  // namespace

void netplay_session_set_library(const NetplayLibraryOps* ops) { s_lib = ops ? ops : &kLibrary; }
void netplay_session_set_from_lobby(int from_lobby) { s_from_lobby = from_lobby ? 1 : 0; }
void netplay_session_set_exit(void (*exit_fn)(int)) { s_exit_fn = exit_fn; }

uint32_t netplay_admit_stall_limit_ms(void) {
    if (!s_stall_read) {
        s_stall_read = 1;
        s_stall_ms = kDefaultStallMs;
        if (const auto v = cvx::platform::env_get("PSX_NET_ADMIT_STALL_MS")) {
            const auto n = cvx::platform::parse_u32(*v, cvx::platform::NumberNotation::decimal);
            if (n && *n >= kMinStallMs && *n <= kMaxStallMs) s_stall_ms = *n;
        }
    }
    return s_stall_ms;
}

int netplay_timing_enabled(void) {
    if (!s_timing_read) {
        s_timing_read = 1;
        const auto v = cvx::platform::env_get("PSX_NETPLAY_TIMING");
        s_timing = v && !v->empty() && (*v)[0] != '0';
    }
    return s_timing;
}

void netplay_session_reset(void) {
    s_stall_read = s_timing_read = 0;
    s_exit_text[0] = '\0';
    s_desync_reported = 0;
    s_gap_count = 0;
    s_last_present_ms = s_last_held_ms = 0;
}

const char* netplay_last_exit_text(void) { return s_exit_text; }

void netplay_soft_exit(const char* reason) {
    if (!reason) reason = "";
    if (!std::strcmp(reason, "netplay_peer_disconnect") && s_lib->boot_mismatch_since_ms() != 0)
        reason = "netplay_boot_mismatch";
    const char* text = netplay_exit_reason_text(reason);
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

void netplay_barrier_admit(int forced_buttons) {
    const NetplayLibraryOps& L = *s_lib;
    if (!L.active()) return;
    const uint64_t t0 = L.now_ms();
    freeze_heartbeat_set_paused(1);
    uint64_t stall_t0 = 0, last_progress = 0;
    int32_t last_lead = INT32_MIN;
    bool first = true;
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
            last_lead = lead;
        }
        L.pump();
        if (first) L.touch_liveness();
        first = false;
        const bool loading = L.in_load_barrier() != 0;
        const uint64_t now = L.now_ms();
        if (L.peer_disconnected(running && !loading ? static_cast<uint32_t>(L.liveness_timeout_ms()) : 0u)) {
            netplay_soft_exit("netplay_peer_disconnect");
        } else if (const int since = L.boot_mismatch_since_ms();
                   since > 0 && now >= static_cast<uint64_t>(since) + kBootMismatchHoldMs) {
            std::fprintf(stderr, "corvantix: netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                         static_cast<unsigned>(kBootMismatchHoldMs));
            netplay_soft_exit("netplay_boot_mismatch");
        } else if (L.consume_load_apply_failed()) {
            netplay_soft_exit("netplay_load_failed");
        } else if (loading && now - t0 >= kBarrierTimeoutMs) {
            std::fprintf(stderr, "corvantix: netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         tick, stall, lead);
            netplay_soft_exit("netplay_load_stall");
        } else if (running && !loading && stall_t0 && now - stall_t0 >= netplay_admit_stall_limit_ms()) {
            std::fprintf(stderr, "corvantix: netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         tick, stall, lead);
            netplay_soft_exit("netplay_admit_stall");
        } else if (!running && !loading && now - t0 >= kBarrierTimeoutMs) {
            std::fprintf(stderr, "corvantix: netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         tick, stall, lead);
            netplay_soft_exit("netplay_link_stall");
        } else if (!last_progress || now - last_progress >= kProgressEveryMs) {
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
        if (ended() || s_exit_text[0]) break;
        uint32_t dt = 0, dl = 0, dr = 0;
        if (L.input_desync(&dt, &dl, &dr)) {
            if (!s_desync_reported) {
                s_desync_reported = 1;
                std::printf("corvantix: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", dt, dl, dr);
                std::fflush(stdout);
            }
            L.sleep_ms(16);
        } else if (L.needs_local_sample()) {
            PsxNetPad pad{};
            const uint8_t centre[4] = {0x80, 0x80, 0x80, 0x80};
            const uint16_t word = forced_buttons >= 0 ? static_cast<uint16_t>(forced_buttons) : 0xFFFFu;
            capture_host_layer_pad(&pad, word, centre, 0, 0, 0, 0);
            L.stage_local(&pad);
        }
        if (L.poll_admit()) {
            s_desync_reported = 0;
            break;
        }
        L.wait_recv(1);
        starvation_watchdog_heartbeat();
    }
    freeze_heartbeat_set_paused(0);
}

uint32_t netplay_hold_present_interval_ms(double frame_period_ms) {
    const double v = frame_period_ms + 0.5;
    const uint32_t ms = v <= 0 ? 0u : static_cast<uint32_t>(v);
    return std::clamp<uint32_t>(ms, 8u, 33u);
}

void netplay_hold_last_present_tick(void) {
    if (!s_lib->active()) return;
    const uint64_t now = s_lib->now_ms();
    if (s_last_held_ms && now - s_last_held_ms < netplay_hold_present_interval_ms(1000.0 / 59.94)) return;
    s_last_held_ms = now;
    netplay_note_present();
}

extern "C" void netplay_note_present(void) {
    if (!s_lib->active() || !netplay_timing_enabled()) return;
    const uint64_t now = s_lib->now_ms();
    if (s_last_present_ms && s_gap_count < kGapRing) s_gaps[s_gap_count++] = static_cast<uint32_t>(now - s_last_present_ms);
    s_last_present_ms = now ? now : 1;
}

size_t netplay_take_present_gaps(uint32_t* out, size_t capacity) {
    const size_t n = std::min(capacity, s_gap_count);
    if (out && n) std::memcpy(out, s_gaps, n * sizeof *s_gaps);
    s_gap_count = 0;
    return n;
}

void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], int release, int digital,
                            int port, uint32_t claimed_mask) {
    if (!out) return;
    // Gamepad buttons in SDL's order and the console button each stands for (-1: none).
    static const int kPadBit[15] = {14, 13, 15, 12, 0, -1, 3, 1, 2, 10, 11, 4, 6, 7, 5};
    for (int b = 0; b < 15; ++b)
        if ((claimed_mask >> b & 1u) && kPadBit[b] >= 0) buttons |= static_cast<uint16_t>(1u << kPadBit[b]);
    const uint8_t centre[4] = {0x80, 0x80, 0x80, 0x80};
    const uint8_t* s = sticks ? sticks : centre;
    out->valid = 1;
    const int console_port = port == 1 ? 1 : 0;
    bool copy = false;
    if (sio_get_pad_analog(static_cast<uint32_t>(console_port))) {
        copy = true;
        out->kind = 1;
    } else if (digital) {
        copy = true;
        out->kind = 0;
    } else {
        // The left stick drives the d-pad.
        if (s[0] <= 115) buttons &= static_cast<uint16_t>(~(1u << 7));
        if (s[0] >= 141) buttons &= static_cast<uint16_t>(~(1u << 5));
        if (s[1] <= 115) buttons &= static_cast<uint16_t>(~(1u << 4));
        if (s[1] >= 141) buttons &= static_cast<uint16_t>(~(1u << 6));
        out->kind = 0;
    }
    for (int i = 0; i < 4; ++i) out->axes[i] = copy ? s[i] : 0x80;
    out->buttons = buttons;
    if (release) {
        out->buttons = 0xFFFF;
        std::memset(out->axes, 0x80, sizeof out->axes);
    }
}

int netplay_sdl_start_held(int port) {
    if (port < 0 || port > 1) return 0;
    const PlayerInput& p = g_players[port];
    if (p.kind == PSX_PLAYER_GAMEPAD && p.gamepad >= 0) return sdl_input_gamepad_button(p.gamepad, SDL_INPUT_BUTTON_START) ? 1 : 0;
    if (p.kind == PSX_PLAYER_KEYBOARD) {
        if (sdl_input_window_exists() && !sdl_input_window_focused()) return 0;
        return (psx_keybinds_pad_word(sdl_input_keyboard_state(), port + 1) & (1 << 3)) == 0 ? 1 : 0;
    }
    return 0;
}
