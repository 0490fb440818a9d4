/* SIGINT, SIGTERM, SIGHUP and SIGUSR1 during a session: the main thread ends the run at its poll points through
 * the same shutdown as a closed window or the debug server's `quit`. */
#ifndef CVX_HOST_SIGNAL_EXIT_H
#define CVX_HOST_SIGNAL_EXIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called at every poll point of the main thread (each host frame, each pause-loop step): when a
 * signal of an orderly end has arrived in a run without a window it runs the session's shutdown and ends
 * the process with status 0; otherwise it returns at once (a window ends on the quit event the
 * hook sent it, through the same shutdown). */
void psx_host_signal_exit_poll(void);
/* A window's quit event is sent by a signal as well as by the window's close button: the exit
 * origin of the one that sent it ("signal_sigterm", ..., else "sdl_window_close"). */
const char* psx_host_quit_origin(void);
/* Sets that exit origin and prints the player's line for it ("corvantix: SIGTERM; shutting down
 * ..." or "corvantix: window closed; shutting down ..."); returns the origin. */
const char* psx_host_announce_quit(void);
/* The signal hook of a session: the signal is left for psx_host_signal_exit_poll (a window is
 * also sent its quit event), and the signal thread waits for the main thread. */
int psx_host_signal_exit_hook(int sig);

#ifdef __cplusplus
}
#endif

#endif
