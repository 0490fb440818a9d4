#include "host/fatal_halt_window.h"

#include <pthread.h>

#include <cstdio>

#include "gl/gl_renderer.h"
#include "host/debug_server_hooks.h"
#include "host/host_pause_loops.h"
#include "machine/crash_trace.h"
#include "osd/host_osd.h"
#include "platform/display_loss.h"
#include "platform/sdl_input.h"
#include "platform/sdl_video.h"

namespace {

pthread_t s_main;

bool on_main_thread() { return pthread_equal(pthread_self(), s_main) != 0; }

// The window belongs to the main thread; a halt on another thread leaves it alone.
void say(const char* reason) {
    if (!on_main_thread()) return;
    char text[256];
    // "Label: detail": the on-screen display puts the label, which says how to leave, on its own
    // line and the reason on the two below. While the debug server listens a key leaves the
    // halted run to the tools; its close button still ends it.
    int up = 0;
    debug_server_get_status(&up, nullptr, nullptr);
    const char* leave = up ? "Game stopped - close window to quit" : "Game stopped - press a key to quit";
    std::snprintf(text, sizeof text, "%s: %s", leave, reason ? reason : "(fatal)");
    // It comes before any note still waiting, and stays for as long as the halt lasts.
    host_osd_push_first("fatal", text, 24 * 3600 * 1000);
    paused_present_forget();
}

int sink(const void* raw, void* ctx) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    int* seen = static_cast<int*>(ctx);
    if (e.type == SDL_INPUT_EV_QUIT) *seen = 2;
    else if (*seen == 0 && (e.type == SDL_INPUT_EV_KEY || e.type == SDL_INPUT_EV_MOUSE_BUTTON) && e.down && !e.repeat)
        *seen = 1;
    return 1;
}

int tick() {
    if (!on_main_thread()) return 0;
    // Nothing more is drawn or read through a display that went away.
    if (cvx::platform::display_lost()) return 3;
    int seen = 0;
    sdl_video_drain_events(sink, &seen);
    // The stopped picture with the reason over it, drawn again when the window needs it.
    rewind_pause_present();
    return seen;
}

// The render thread is a static std::thread: left running into the exit handlers, its
// destruction aborts the process instead of ending it with the halt's status.
void leave() {
    if (on_main_thread()) gl_renderer_render_thread_stop();
}

}  // namespace

void fatal_halt_window_install(void) {
    s_main = pthread_self();
    psx_crash_trace_set_fatal_window(say, tick, leave);
}
