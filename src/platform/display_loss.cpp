#include "platform/display_loss.h"

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/dynlib.h"

namespace cvx::platform {

namespace {

std::atomic<int> s_lost{0}, s_ending{0};
DisplayLossEnd s_end = nullptr;
pthread_t s_main;

using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

[[noreturn]] void end_once(int on_main_thread) {
    if (s_ending.exchange(1) == 0 && s_end) s_end(on_main_thread);
    for (;;) ::pause();  // another thread is ending the run
}

// Xlib calls this from the thread whose request found the connection gone; returning would make
// Xlib exit the process from here, so it never returns. A render or present thread parks: the
// main thread meets the dead connection at its next event poll and ends the run between frames.
// When it does not (it waits for the parked thread's frame), the run is ended from here.
int on_io_error(void*) {
    s_lost.store(1);
    if (pthread_equal(pthread_self(), s_main)) end_once(1);
    for (int i = 0; i < 200 && !s_ending.load(); ++i) ::usleep(10000);
    end_once(0);
}

}  // namespace

void display_loss_watch(DisplayLossEnd end) {
    static int s_watching = 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (s_watching || !end || !driver || std::strcmp(driver, "x11") != 0) return;
    // SDL has already loaded the library; this takes one more reference, kept for the run.
    LibraryHandle x11 = dynlib_open("libX11.so.6");
    auto set = x11 ? dynlib_function<SetIoErrorHandler>(x11, "XSetIOErrorHandler") : nullptr;
    if (!set) return;
    s_end = end;
    s_main = pthread_self();
    set(on_io_error);
    s_watching = 1;
}

int display_lost(void) { return s_lost.load(); }

}  // namespace cvx::platform
