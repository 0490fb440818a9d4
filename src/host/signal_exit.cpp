#include "host/signal_exit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "machine/crash_trace.h"
#include "host/debug_server_hooks.h"
#include "host/game_window.h"
#include "platform/sdl_video.h"

extern "C" {

void psx_host_signal_exit_poll(void) {
    const int sig = psx_crash_trace_soft_exit_pending();
    // A window ends through its own quit rule: the hook sent it the quit event, which every loop
    // handles as a closed window.
    if (!sig || psx_game_window()) return;
    static int s_ending = 0;
    if (s_ending) return;  // the shutdown itself reaches poll points
    s_ending = 1;
    std::printf("corvantix: %s; shutting down (exit origin %s)\n", psx_crash_trace_signal_name(sig),
                psx_crash_trace_exit_origin());
    std::fflush(stdout);
    psx_game_window_run_shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

const char* psx_host_quit_origin(void) {
    const int sig = psx_crash_trace_soft_exit_pending();
    return sig ? psx_crash_trace_signal_origin(sig) : "sdl_window_close";
}

const char* psx_host_announce_quit(void) {
    const int sig = psx_crash_trace_soft_exit_pending();
    const char* origin = psx_host_quit_origin();
    psx_crash_trace_set_exit_origin(origin);
    if (sig)
        std::printf("corvantix: %s; shutting down (exit origin %s)\n", psx_crash_trace_signal_name(sig), origin);
    else
        std::printf("corvantix: window closed; shutting down (exit origin %s)\n", origin);
    std::fflush(stdout);
    return origin;
}

int psx_host_signal_exit_hook(int) {
    if (psx_game_window()) sdl_video_push_quit();
    return 1;
}

}  // extern "C"
