/* How fast the guest runs against the wall clock and what the player hears meanwhile: fast
 * forward, turbo loads (disc loading at full speed), automatic skipping of full-motion movies,
 * and the handoff of SPU output to the host audio with muting, fading and sinking around them.
 * The host frame asks once per frame; skipped frames do no present work at all. Main thread.
 * psx_presentation_fast_forward is declared below the render passes that read it, in
 * gl/present_host_hooks.h. */
#ifndef CVX_HOST_SPEED_CONTROL_H
#define CVX_HOST_SPEED_CONTROL_H

#include <stdint.h>

#include "gl/present_host_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settings of the session (the loaders, the in-game menu and mods set them). */
typedef struct PsxSpeedSettings {
    int turbo_loads_enabled;       /* the disc-loading fast path */
    int turbo_load_wall_multiplier; /* > 1: pace turbo frames at that many times real time */
    int turbo_load_release_frames;
    int turbo_audio_sink_enabled;
    int auto_skip_fmv;
    int fmv_skip_no_xa, fmv_skip_no_xa_hold;
    uint32_t fmv_skip_movie_id;     /* guest address of the current movie's number; 0 = none */
    uint32_t fmv_skip_total_table;  /* guest address of the 16-bit movie lengths; 0 = none */
    uint16_t fmv_skip_end_total;
} PsxSpeedSettings;
PsxSpeedSettings* psx_speed_settings(void);

/* What the host frame knows this frame. */
typedef struct PsxSpeedInputs {
    int game_started;
    int ff_down;          /* fast-forward key held, or latched on */
    int ff_latched;       /* the latch (toggle mode) holds it: no OSD line */
    double ff_multiplier; /* negative: unthrottled ("max"); else at least 1 */
    double frame_period_ms;
} PsxSpeedInputs;

typedef struct PsxSpeedResult {
    int turbo, fmv_skip, ff;
    int skip_present; /* end the host frame here: no pacing, no present */
    int paced;        /* the frame already waited on the pacer (the host frame's wait is skipped) */
} PsxSpeedResult;

/* Steps 21 to 31 of the host frame. `deadline` is the host frame's pacer deadline. */
PsxSpeedResult psx_speed_frame(const PsxSpeedInputs* in, uint64_t* deadline);
/* Session start: counters, holds and the pending fade-in cleared. */
void psx_speed_session_reset(void);
/* Session start: load acceleration belongs to the host again (off, no pacing multiplier, 6
 * release frames) and the audio sink goes back to what the title configured. */
void psx_speed_turbo_loads_reset(int audio_sink_configured);
/* After the mods activated: a load-acceleration request (`multiplier` 0 = uncapped, negative =
 * no request) switches turbo loads on, unless the title opts out (`optout`). Prints what it
 * decided; answers 1 when turbo loads were switched on. */
int psx_speed_apply_mod_load_acceleration(int multiplier, int release_frames, int optout);
uint64_t psx_turbo_loads_frames(void);
/* Reading frames in the turbo-loads gate's window. */
uint32_t psx_turbo_loads_window_reads(void);
/* 1 while the turbo audio sink discards the SPU's output. */
int psx_turbo_audio_sink_active(void);

/* The audio half (step 24): a skipped movie fades out and mutes (8 frames of hangover, then a
 * fade-in), a sink discards output, otherwise the pump runs. */
void sdl_audio_update(int fmv_skip, int sink);

/* Test seams: the pacer wait, and the drive and decoder answers the decisions read (null =
 * the real ones). */
void psx_speed_set_pacer(void (*wait)(uint64_t* deadline, double period_ms));
typedef struct PsxSpeedSources {
    int (*load_reading)(void);     /* a data read is running now */
    int (*load_in_progress)(void); /* a load is in progress (XA excluded by the caller) */
    uint32_t (*decode_count)(void); /* MDEC decodes so far */
    int (*xa_active)(void);        /* an XA stream plays */
} PsxSpeedSources;
void psx_speed_set_sources(const PsxSpeedSources* sources);

#ifdef __cplusplus
}
#endif

#endif
