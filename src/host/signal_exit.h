/* The orderly ends of a session that do not come from a menu: a signal (the table of
 * machine/crash_trace.h: every one whose default ends the process, but the synchronous faults and
 * the main-thread probe's) and the debug server's `quit`. The main thread ends the run at its poll points
 * through the same shutdown as a closed window. */
#ifndef CVX_HOST_SIGNAL_EXIT_H
#define CVX_HOST_SIGNAL_EXIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called at every poll point of the main thread that is a frame boundary (each host frame, each
 * pause-loop step). A signal in a run without a window, or a `quit` whose reply was handed over,
 * runs the session's shutdown and ends the process with status 0 (psx_host_end_run). A signal
 * with a window open is sent to the window as its quit event (also when the window opened only
 * after the signal came), which every loop handles as a closed window. Otherwise it returns at
 * once. */
void psx_host_signal_exit_poll(void);
/* A window's quit event is sent by a signal as well as by the window's close button: the exit
 * origin of the one that sent it ("signal_sigterm", ..., else "sdl_window_close"). */
const char* psx_host_quit_origin(void);
/* Sets the exit origin of the end under way (a signal's, the debug server's "tcp_quit", else
 * "sdl_window_close") and prints the player's line for it ("corvantix: SIGTERM; shutting down
 * ..." or "corvantix: window closed; shutting down ..."); returns the origin. */
const char* psx_host_announce_quit(void);
/* The end itself, once: a quit's reply delivered first, the line above, the registered shutdown
 * (the replay kept, captures finished, cards flushed), exit status 0. Returns only when an end is
 * already under way (the shutdown reaching a poll point). */
void psx_host_end_run(void);
/* The signal hook of a session: the signal is left for psx_host_signal_exit_poll (a window is
 * also sent its quit event), and the signal thread waits for the main thread. */
int psx_host_signal_exit_hook(int sig);

#ifdef __cplusplus
}
#endif

#endif
