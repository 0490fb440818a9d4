/* Headless capture: runs the game unattended and records what it shows and plays (numbered PNG
 * or PPM pictures, a WAV file of the audio output), feeds scripted pad input per frame and ends
 * the run at a given frame. Everything is driven from the command line; one capture per
 * process, all state file-static, called from the main thread only (pictures are compressed
 * and written on the capture's own worker threads).
 *
 * How the host uses it:
 *  - the command-line parser offers every argument it does not know itself to
 *    psx_capture_parse_arg (the options are listed there);
 *  - after the window (or, headless, the machine) exists it calls psx_capture_begin once; a zero
 *    answer while psx_capture_requested() ends start-up with exit status 2;
 *  - at the start of every host frame (the vblank callback) it calls psx_capture_host_frame
 *    when it has no picture-producing presenter of its own (headless, software renderer), or
 *    psx_capture_vblank when its presenter hands pictures in through psx_capture_store_frame;
 *    a non-zero answer ends the run: call psx_capture_finish, then exit with
 *    psx_capture_exit_status() (0 when the window was completed, 2 when an output failed);
 *  - its audio pump hands every block of output samples to psx_capture_audio;
 *  - while capture is requested, the pads take their words from psx_capture_input.
 *
 * --load-state names a state file the session loads before the guest's first frame
 * (state/session_states.h); a file that cannot be loaded stops the start.
 * The presenters' side (requested, active, size, read-back wish and the picture feed) is declared
 * below them, in gl/present_host_hooks.h. */
#ifndef CVX_HOST_CAPTURE_H
#define CVX_HOST_CAPTURE_H

#include <stdint.h>

#include "gl/present_host_hooks.h"

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

#define PSX_CAPTURE_NO_LIMIT UINT64_MAX

/* What the command line asked for (read-only view; the parser fills it). Paths are held whole,
 * however long: one cut to a buffer would name another file. */
typedef struct PsxCaptureSettings {
    int requested;                        /* a capture option was accepted */
    std::string out_dir;                  /* --capture-out: picture folder, empty = none */
    int req_w, req_h;                     /* --capture-size: 0, 0 = none */
    uint64_t from;                        /* --capture-from: first frame written */
    uint64_t to;                          /* --capture-to: last frame written, NO_LIMIT = none */
    uint64_t every;                       /* --capture-every: interval, at least 1 */
    int ppm;                              /* --capture-format ppm: 1, else PNG */
    std::string wav_path;                 /* --capture-wav */
    std::string script_path;              /* --input-script */
    std::string state_path;               /* --load-state */
    uint64_t exit_at;                     /* --exit-at-frame: NO_LIMIT = never */
} PsxCaptureSettings;

/* Looks at argv[*index]. Options, each taking the next argument as its value:
 * --capture-out DIR, --capture-size WxH (64..16384 each), --capture-from N, --capture-to N,
 * --capture-every N (0 counts as 1), --capture-format ppm|png, --capture-wav FILE,
 * --input-script FILE, --load-state FILE, --exit-at-frame N.
 * Accepted: advances *index past the value and returns 1. Not a capture option (and not
 * beginning with "--capture-"): returns 0 untouched. Errors (missing value, unknown
 * "--capture-" word, bad size): a message on standard error and 0. */
int psx_capture_parse_arg(int argc, char** argv, int* index);

/* 1 once a capture option was refused (missing value, unknown "--capture-" word, bad size):
 * start-up ends rather than run a capture other than the one asked for. */
int psx_capture_arg_refused(void);
/* Back to the state before any option was read: closes an open WAV file without finishing it
 * and drops the script. For a process that runs more than one start-up (tests). */
void psx_capture_reset(void);

const PsxCaptureSettings* psx_capture_settings(void);
int psx_capture_failed(void);
/* Null when no start state was given. */
const char* psx_capture_load_state_path(void);
/* Writes 0xAARRGGBB pixels (alpha dropped) as an RGB PNG file: for pictures people look at,
 * such as the menu images. 1 on success. */
int psx_capture_write_argb_png(const char* path, const uint32_t* argb, int w, int h);
/* Index of the host frame now running (host frames count from 0 at begin). */
uint64_t psx_capture_frame_index(void);
/* 1 when frame f (counted as the capture's files name them) is one the capture writes. */
int psx_capture_frame_written(uint64_t f);
/* The smallest internal scale a headless run's pictures need, for a run that would draw at
 * `asked`: 1, unless a native-wide title's widened surface is read at the drawing scale. */
int psx_capture_headless_scale(int asked);

/* Starts the capture: loads the input script, creates the output folder, opens the WAV file.
 * 0 (nothing done) unless requested; non-zero at once when already active or failed. */
int psx_capture_begin(void);
/* Once at the start of every host frame: writes the picture of the frame just completed when
 * it lies in the window, opens and closes the audio window. 1 = the run is over. */
int psx_capture_vblank(void);
/* The headless host frame: psx_capture_vblank, then (while a picture is wanted) the software
 * renderer's display area is read out of VRAM and stored as this frame's picture, scaled to
 * --capture-size when one was given. 1 = the run is over. */
int psx_capture_host_frame(void);
/* The status the process exits with once the run is over: 0 completed, 2 an output failed. */
int psx_capture_exit_status(void);
/* 1 once the capture window (--capture-to / --exit-at-frame) has been run to its end without
 * failure. */
int psx_capture_window_complete(void);
/* How the run ended, for the run report: "capture-output-failed" after a failed output, else
 * "exit_at_frame" when --exit-at-frame ended it (it came first, or alone), else
 * "capture_done". */
const char* psx_capture_end_origin(void);

/* Scripted pad words (active-low). 0 without a script (outputs untouched); else port 1's held
 * word in *port1 and port 2's in *port2, or -1 there when the script has no port-2 events.
 * Either pointer may be null. */
int psx_capture_input(uint32_t* port1, int32_t* port2);
/* Appends `count` interleaved stereo 16-bit frames to the WAV file while the audio window is
 * open (the audio pump's signature: a non-positive count is ignored). */
void psx_capture_audio(const int16_t* frames, int32_t count);
/* Finalises the WAV file and prints the summary; runs once, only after begin. */
void psx_capture_finish(void);

#ifdef __cplusplus
}
#endif

#endif
