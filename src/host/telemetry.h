/* Frame telemetry and benchmarks measured from the host's side, armed by environment switches
 * read once on the first host frame:
 *  - PSX_FRAME_REPORT_MS=N: a "corvantix: frames=..." line on standard output every N ms;
 *  - PSX_RUNTIME_PERF_DIAG=1 with PSX_RUNTIME_PERF_DIAG_MS and PSX_BENCH_WINDOW=start:end: time
 *    accounting per host frame and, over the benchmark window, one "[BENCH] window=..." line
 *    followed by "[BENCH] fps=... speed=...x" (frames per second of wall time and its ratio to
 *    60); PSX_BENCH_EXIT=1 then ends the process with status 0;
 *  - PSX_FPS_TELEMETRY=1: an "[FPS] game: ..." line on standard error once a second.
 * Disabled switches cost one cached test per frame. Main thread only.
 * The performance counter the presenters time their work with is declared below them, in
 * gl/present_host_hooks.h. */
#ifndef CVX_HOST_TELEMETRY_H
#define CVX_HOST_TELEMETRY_H

#include <stdint.h>

#include "gl/present_host_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxRuntimePerfSnapshot {
    uint64_t counter, frame;
    uint64_t guest_work, pacer, present, autocapture, provider_poll;
    uint64_t dirty_insns, dirty_dispatches;
    uint64_t plain_steps; /* the interpreter's plain-path steps while its fast path was on */
    uint64_t steady_steps, steady_rounds; /* the fast path's steps of alike loop rounds, and their rounds */
} PsxRuntimePerfSnapshot;

typedef struct PsxRuntimePerf {
    uint8_t inited, enabled;
    uint32_t interval_ms;
    uint64_t freq;
    uint64_t frame_start; /* counter when the previous host frame ended, 0 = none */
    uint64_t guest_work, pacer, present, autocapture, provider_poll;
    uint8_t bench_on, bench_started, bench_done;
    uint64_t bench_start, bench_end;
    PsxRuntimePerfSnapshot baseline;
} PsxRuntimePerf;

extern PsxRuntimePerf g_runtime_perf;
/* Performance-counter ticks spent in the offline pacer wait (the frame report's busy share). */
extern uint64_t g_frame_report_wait_ticks;

/* The host frame's telemetry step, once per vblank with the host frame count (frames since the
 * session began, counting this one): frame report, perf accounting and benchmark window, FPS
 * line. May end the process (PSX_BENCH_EXIT=1). */
void psx_telemetry_frame(uint64_t frame);
/* At every exit of the host frame body: stamps the start of the guest's run time. */
void psx_telemetry_frame_end(void);
/* Closes a timed span: adds now - start to *acc when start is non-zero and time went forward. */
void runtime_perf_section_end(uint64_t start, uint64_t* acc);
/* What ends the process after a benchmark with PSX_BENCH_EXIT=1; the host installs its orderly
 * shutdown here. Without one the process flushes its streams and exits with status 0. */
void psx_telemetry_set_bench_exit(void (*fn)(void));
/* 1 when PSX_BENCH_EXIT is exactly "1". */
int psx_telemetry_bench_exit_requested(void);
/* Stack probe: the main thread's stack use at the host frame, its maximum, and every 128th
 * frame's value in a ring of 512 entries (read by the debug server). */
typedef struct PsxStackProfEntry {
    uint32_t frame;
    uint32_t used_kb;
} PsxStackProfEntry;
#define PSX_STACK_PROF_ENTRIES 512
extern uint32_t g_stack_frame_now;
extern uint32_t g_stack_used_now_kb;
extern uint32_t g_stack_used_max_kb;
extern uint32_t g_stack_prof_seq;
extern PsxStackProfEntry g_stack_prof[PSX_STACK_PROF_ENTRIES];
/* One probe step: `locals` is an address in the caller's frame. */
void psx_telemetry_stack_probe(uint64_t frame, const void* locals);

/* The once-a-second audio-buffer line on standard error while audio-sync diagnostics are on and
 * the audio ring is ready. */
void audio_buffer_diagnostics_tick(void);

/* Forgets the switches read on the first frame and everything counted since, so the next frame
 * reads the environment again (a process that starts more than one run: tests). */
void psx_telemetry_forget_switches(void);
/* Forgets the FPS timing so a new session starts its own (session reset). */
void psx_telemetry_session_reset(void);

/* Flips the FPS readout (first read from PSX_FPS_TELEMETRY); returns the new state. */
int psx_telemetry_fps_toggle(void);

#ifdef __cplusplus
}
#endif

#endif
