#include "host/signal_exit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "machine/crash_trace.h"
#include "host/debug_server_hooks.h"
#include "host/game_window.h"
#include "platform/display_loss.h"
#include "platform/sdl_video.h"

extern "C" {

void psx_host_signal_exit_poll(void) {
    // The display gone ends the run here, between frames, as a signal without a window does: its
    // window can take no quit event any more.
    if (cvx::platform::display_lost()) psx_host_end_run();
    const int sig = psx_crash_trace_soft_exit_pending();
    if (!sig && !debug_server_quit_requested()) return;
    if (sig && psx_game_window()) {
        // A window ends a signal through its own quit rule (netplay's included). The hook sends
        // the quit event when the window is open; a signal that came while it was still opening
        // gets its event here, at the first frame.
        static int s_event_sent = 0;
        if (!s_event_sent) s_event_sent = sdl_video_push_quit() ? 1 : 0;
        return;
    }
    psx_host_end_run();
}

const char* psx_host_quit_origin(void) {
    const int sig = psx_crash_trace_soft_exit_pending();
    return sig ? psx_crash_trace_signal_origin(sig) : "sdl_window_close";
}

const char* psx_host_announce_quit(void) {
    if (cvx::platform::display_lost()) {
        psx_crash_trace_set_exit_origin("display_lost");
        std::printf("corvantix: the display went away; shutting down (exit origin display_lost)\n");
        std::fflush(stdout);
        return "display_lost";
    }
    const int sig = psx_crash_trace_soft_exit_pending();
    const bool quit = !sig && debug_server_quit_requested();
    // The quit command named itself when it ran.
    const char* origin = quit ? psx_crash_trace_exit_origin() : psx_host_quit_origin();
    psx_crash_trace_set_exit_origin(origin);
    if (sig)
        std::printf("corvantix: %s; shutting down (exit origin %s)\n", psx_crash_trace_signal_name(sig), origin);
    else if (quit)
        std::printf("corvantix: debug server quit; shutting down (exit origin %s)\n", origin);
    else
        std::printf("corvantix: window closed; shutting down (exit origin %s)\n", origin);
    std::fflush(stdout);
    return origin;
}

void psx_host_end_run(void) {
    static int s_ending = 0;
    if (s_ending) return;  // the shutdown itself reaches poll points and drains events
    s_ending = 1;
    // A run whose display went away may already be ended by the loss's fallback.
    if (!cvx::platform::display_loss_claim_end())
        for (;;) ::pause();
    if (!psx_crash_trace_soft_exit_pending() && debug_server_quit_requested()) debug_server_quit_deliver_reply();
    psx_host_announce_quit();
    // A lost display is no end the player chose.
    const int status = cvx::platform::display_lost() ? 1 : 0;
    psx_crash_trace_set_exit_status(status);
    psx_game_window_run_shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

int psx_host_signal_exit_hook(int) {
    if (psx_game_window()) sdl_video_push_quit();
    return 1;
}

}  // extern "C"
