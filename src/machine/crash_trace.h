/* The crash trace: the run report psx_last_run_report.json written at every crash, fatal stop
 * and orderly exit, the handlers that write it, and the dispatch rings it reads.
 * The machine core and the host call it; the debug server defines it (debug/crash_trace.cpp). */
#ifndef CVX_MACHINE_CRASH_TRACE_H
#define CVX_MACHINE_CRASH_TRACE_H

#include <signal.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The first fatal stop's text; null while the process runs normally. */
extern const char* volatile g_psx_fatal_reason;

/* Installs the exit, fault-signal and abort handlers, ignores SIGPIPE, blocks every signal whose
 * default action ends the process and that ends a run in order instead (all but the synchronous
 * faults and the main-thread probe's real-time signal; a SIGTRAP or SIGSYS another process sends
 * is passed on by its handler) for every thread created later (one thread takes them with sigwait) and gives this thread its alternate signal stack; the
 * report goes beside the program. Call first in main, before any thread exists. Returns
 * atexit's result. */
int psx_crash_trace_install_handlers(void);
/* Called on one of those signals before the process exits: a hook that returns 1 has asked the
 * host to end in order (for example a window's quit), and gets ten seconds to do so. Without a
 * hook the process ends at once with its report and the shutdown line (nothing runs yet). */
void psx_crash_trace_set_soft_exit_hook(int (*hook)(int sig));
/* The signal of an orderly end that arrived and that the host has yet to end the run for, else 0. */
int psx_crash_trace_soft_exit_pending(void);
/* The name ("SIGHUP") and the exit origin ("signal_sighup") of a signal that ends a run in order.
 * A fatal halt later ended names both in its report: "signal_sigterm_after_fatal_halt". */
const char* psx_crash_trace_signal_name(int sig);
const char* psx_crash_trace_signal_origin(int sig);
/* A fatal halt in a window: `say` puts the reason on screen once; `tick` is called about every
 * 8 ms while the halt waits, keeps the window drawn and answers 1 for a key or a click, 2 for the
 * close button, 3 once the display went away, else 0; `leave` runs just before the halt ends the
 * process (the window's threads stopped, so the exit handlers run under none of them). All run on
 * the thread that halted and decline on any other. Without a listening debug server the halt
 * waits up to a minute for a key or the close button before it ends the run; with one, the close
 * button ends the halted run. A halted run ends with status 1 whatever ends it, and a lost display
 * ends it through the session's shutdown ("display_lost_after_fatal_halt"). Nulls remove them. */
void psx_crash_trace_set_fatal_window(void (*say)(const char* reason), int (*tick)(void), void (*leave)(void));
/* Where psx_last_run_report.json goes: the program's folder from installation on. */
void psx_crash_trace_set_report_folder(const char* folder);
/* Every thread the runtime creates calls this first: its alternate signal stack (so a stack
 * overflow still writes the report) and its stack bounds for the report. */
void psx_crash_trace_thread_enter(void);
/* Writes the run report; `info` and `context` are the fault signal's (null otherwise). */
void psx_crash_trace_dump(const char* reason, const void* extra);
void psx_crash_trace_dump_signal(const char* reason, const siginfo_t* info, const void* context);
/* Copies guest RAM or scratchpad bytes without the bus; the count copied. */
uint32_t crash_peek_guest(uint32_t addr, uint8_t* dst, uint32_t len);
/* Dispatches recorded so far into the dispatcher's tail (FNTRACE_DISP_TAIL entries, indexed by
 * this sequence modulo its size). */
uint64_t crash_trace_dispatch_seq_get(void);
/* The dispatch target recorded at sequence `seq` (one of the last FNTRACE_DISP_TAIL). */
uint32_t crash_trace_dispatch_ring_get(uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
