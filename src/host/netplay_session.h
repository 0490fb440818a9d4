// The host's own steps of a netplay session: the admission barrier the present path runs every
// frame, the soft end of a match, held presents while a match stalls, the present-gap record,
// and the host-layer pad. All of it is inert unless the netplay library answers as active, which
// in this edition it never does; the library's answers reach these steps through one table, so
// tests stand in for the absent library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/mod_controller_sources.h"
#include "netplay/netplay_host_profile.h"
#include "netplay/netplay_state.h"

#include <string>

struct NetplayLibraryOps {
    int (*active)(void);
    int (*running)(void);
    void (*pump)(void);
    void (*touch_liveness)(void);
    int (*peer_disconnected)(uint32_t liveness_timeout_ms);
    int (*liveness_timeout_ms)(void);
    int (*in_load_barrier)(void);
    int (*consume_load_apply_failed)(void);
    void (*wait_info)(char* stall, size_t size, uint32_t* tick, int32_t* lead);
    int (*poll_admit)(void);
    void (*wait_recv)(int block);
    int (*input_desync)(uint32_t* tick, uint32_t* local, uint32_t* remote);
    int (*needs_local_sample)(void);
    void (*stage_local)(const PsxNetPad* pad);
    int (*boot_mismatch_since_ms)(void);
    void (*shutdown)(void);
    void (*link_diag)(char* buf, size_t size);
    uint64_t (*now_ms)(void);
    void (*sleep_ms)(uint32_t ms);
    // The rollback layer's reasons to show the last picture again while the barrier waits.
    int (*tip_holding)(void);
    int (*media_kf_busy)(void);
    int (*fmv_media_active)(void);
    int (*rb_active)(void);
    int (*rb_resimulating)(void);
    // The host-profile agreement.
    int (*is_spectator)(void);
    int (*profile_failed)(void);
    int (*profile_ready)(void);
    int (*profile_selection)(PsxHostMatch* out);
    int (*initial_settlement)(uint64_t* cycles, uint32_t* tick);
    int (*take_replay_ticks)(void);
    void (*flush_resume)(void);
};

// Installs a stand-in for the library (null: the library's own answers).
void netplay_session_set_library(const NetplayLibraryOps* ops);
// Whether this session came from the lobby (a soft exit then returns there instead of ending).
void netplay_session_set_from_lobby(int from_lobby);
int netplay_session_from_lobby(void);
// The player whose own devices feed the session (the configuration's input player, 0 or 1).
void netplay_session_set_input_player(int player);
// Where a held present shows the last picture (tests; null: the running presenter). Answers 1
// when a picture was shown.
void netplay_session_set_presenter(int (*present_held)(void));
// Where a soft exit that is not a return to the lobby ends the process (null: shut down, exit 0).
void netplay_session_set_exit(void (*exit_fn)(int status));

// PSX_NET_ADMIT_STALL_MS in milliseconds (2,000..600,000; otherwise 20,000), read once.
uint32_t netplay_admit_stall_limit_ms(void);
// PSX_NETPLAY_TIMING: set, non-empty and not starting with "0"; read once.
int netplay_timing_enabled(void);
// Rereads both variables (tests).
void netplay_session_reset(void);

// Ends a match with a reason token: back to the lobby for a lobby session, else out of the
// program with the reason's text.
void netplay_soft_exit(const char* reason);
// The exit text of the last soft exit (empty when none).
const char* netplay_last_exit_text(void);

// The admission barrier: waits until the library admits the next tick or the match ends.
// forced_buttons -1 samples the local devices; 0..0xFFFF is an active-low word to stage instead.
void netplay_barrier_admit(int forced_buttons);

// One window event while the barrier waits: the soft-exit reason it asks for (for a quit the
// signal's origin when a signal sent it, else "sdl_window_close"; "netplay_barrier_escape" for
// the Escape key) or null; a gamepad arriving or leaving
// refreshes the players' devices.
struct SdlInputEvent;
const char* netplay_barrier_event(const SdlInputEvent* e);

// The pad frame the barrier stages for this instance: the debug server's host pad or a neutral
// pad headless, the forced word shaped by player 1's controller type, else the input player's
// own devices.
void netplay_barrier_local_pad(int forced_buttons, PsxNetPad* out);

// After the start barrier: the agreed host profile must have settled before the guest ran.
// False with the refusal sentence in `out`; true after the "host profile settled" line.
bool psx_log_required_host_profile_settled(uint64_t guest_cycles, uint32_t sim_tick, std::string* out);

// Entry point for the netplay library: makes the CPU copy of VRAM authoritative (the software
// rasteriser at 1x, OpenGL presenting beside it when it runs). Kept for the session.
extern "C" void psx_frontend_netplay_force_sw_gpu(void);
// Whether the forced software GPU is in force, and whether it presents through OpenGL.
int netplay_sw_gpu_locked(void);
int netplay_sw_gpu_dual_raster(void);

// Presents the last frame again while a match stalls, paced to the display (no closer than
// netplay_held_present_interval_ms of the frame period).
void netplay_hold_last_present_tick(void);
// netplay_note_present (netplay/netplay_state.h) records the gap since the previous present
// (netplay active, timing on), up to 128 gaps.
// The timed part of the FPS line while PSX_NETPLAY_TIMING is on and frames were admitted:
// " | guest=G ms/f admit=A ms/f replay=R% present_gap_p95=P ms max=M ms (n=N)". Taking it resets
// the counters and the gap ring; answers 0 (and writes "") when there is nothing to report.
int netplay_take_timing_suffix(char* out, size_t size);
// The recorded gaps (milliseconds) and their count; taking them empties the ring.
size_t netplay_take_present_gaps(uint32_t* out, size_t capacity);

// The host layer's pad frame: claimed gamepad buttons (mask indexed by gamepad button) forced
// released, sticks copied or folded onto the d-pad as the port's mode says: a port whose pad mode
// may change live follows its analog state, a digital port or one on a multitap without
// multitap analog follows the digital flag, otherwise player 1's configured controller type.
void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], int release, int digital,
                            int port, uint32_t claimed_mask);
// Whether player `port` (0 or 1) holds Start on their own device.
int netplay_sdl_start_held(int port);
