// The host's own steps of a netplay session: the admission barrier the present path runs every
// frame, the soft end of a match, held presents while a match stalls, the present-gap record,
// and the host-layer pad. All of it is inert unless the netplay library answers as active, which
// in this edition it never does; the library's answers reach these steps through one table, so
// tests stand in for the absent library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/mod_controller_sources.h"
#include "netplay/netplay_state.h"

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
};

// Installs a stand-in for the library (null: the library's own answers).
void netplay_session_set_library(const NetplayLibraryOps* ops);
// Whether this session came from the lobby (a soft exit then returns there instead of ending).
void netplay_session_set_from_lobby(int from_lobby);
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

// The shortest interval between held presents for a frame period: period + 0.5 truncated,
// clamped to 8..33 ms.
uint32_t netplay_hold_present_interval_ms(double frame_period_ms);
// Presents the last frame again while a match stalls, paced to the display.
void netplay_hold_last_present_tick(void);
// netplay_note_present (netplay/netplay_state.h) records the gap since the previous present
// (netplay active, timing on), up to 128 gaps.
// The recorded gaps (milliseconds) and their count; taking them empties the ring.
size_t netplay_take_present_gaps(uint32_t* out, size_t capacity);

// The host layer's pad frame: claimed gamepad buttons (mask indexed by gamepad button) forced
// released, sticks copied or folded onto the d-pad as the port's mode says.
void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], int release, int digital,
                            int port, uint32_t claimed_mask);
// Whether player `port` (0 or 1) holds Start on their own device.
int netplay_sdl_start_held(int port);
