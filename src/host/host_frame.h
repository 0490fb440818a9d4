/* The host frame: what the host does at every emulated vblank (headless capture step, frame
 * pacing, the request to end the run). Registered with the GPU as its vblank callback. */
#ifndef CVX_HOST_HOST_FRAME_H
#define CVX_HOST_HOST_FRAME_H

#include <stdint.h>

#include "overlay/host_frame_count.h" /* psx_host_frame_count */

#ifdef __cplusplus
extern "C" {
#endif

/* What one host frame tells its wrapper. */
typedef struct HostFrameResult {
    int32_t netplay_active;    /* 1 while a netplay session is active (never in this build) */
    int32_t skip_present;      /* 1 when the frame presented nothing (headless, capture end) */
    int32_t p1_input_override; /* this frame's player-1 override word, -1 when none was read */
} HostFrameResult;

void sdl_vblank_present(void);
void sdl_vblank_present_body(HostFrameResult* out);

/* Appends a function called once at the end of every host frame, in registration order
 * (duplicates allowed, null ignored). For mod plugins; the list lives until the process ends. */
void mod_register_frame_hook(void (*hook)(void));

/* The player-1 hotkey claim. Bit i of g_direct_shortcut_allowed lets pad hotkey i (rewind,
 * save-state menu, fast forward, fast-forward toggle) act on the pad directly; the rewind one
 * also needs g_rewind_enabled. A hotkey whose code names one button claims it: the button is
 * withheld from the game (g_p1_claimed_buttons) while it stays held, even after the hotkey stops
 * taking part (g_p1_claim_latched). */
extern uint32_t g_direct_shortcut_allowed;
extern int g_rewind_enabled;
extern uint32_t g_p1_claim_latched;
/* One claim step with player 1's held host buttons (bit b = button b). */
void host_frame_claim_hotkeys(uint32_t p1_buttons_down);

/* Set-up for a session: pacing on or off (off for headless runs), counters cleared. */
void psx_host_frame_reset(int pace);
/* Holds the host pacing to the guest's video standard (PAL or NTSC field rate). */
void psx_host_frame_sync_video_standard(void);
double psx_host_frame_period_ms(void);
/* Non-zero once a host frame asked the run to end (it escapes the scheduler through the
 * lobby request, which the program entry then clears and treats as a normal end). */
int psx_host_exit_requested(void);
void psx_host_exit_clear(void);
/* The host watchdog on one guest frame: ends the run with a message once the host has spent more
 * than the limit since the last vblank (a guest program holding the host). The limit comes from
 * PSX_FRAME_WATCHDOG_SECONDS at the session's set-up (default 60, 0 turns the watchdog off).
 * Polled at every vblank and by the GPU during long drawing. */
void psx_host_frame_watchdog_poll(void);
/* Seconds of host time one guest frame may take (0 = no limit). */
uint32_t psx_host_frame_watchdog_seconds(void);
/* After a pause loop: the frame pacer starts afresh and the watchdog's frame clock restarts, so
 * the time the game stood still counts neither as lag to catch up nor as a stuck guest frame. */
void psx_host_frame_resume_after_pause(void);
/* Exit status the host frame settled for the run (the capture's, 0 otherwise). */
int psx_host_frame_exit_status(void);

#ifdef __cplusplus
}
#endif

#endif
