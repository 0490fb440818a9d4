#include "platform/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/dynlib.h"

namespace cvx::platform {

namespace {

std::atomic<int> s_lost{0}, s_end_claimed{0};
std::atomic<DisplayLossEnd> s_end{nullptr};
DisplayLossEnd s_launcher_end = nullptr;
// The watched window is a launcher's: its loss ends the process at once.
std::atomic<bool> s_at_once{false};
pthread_t s_main;
// The window's connection: its loss returns to the caller (see on_io_error).
std::atomic<void*> s_display{nullptr};

using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using IoErrorExitHandler = void (*)(void*, void*);
using SetIoErrorExitHandler = void (*)(void*, IoErrorExitHandler, void*);

// How long the main thread has to reach a frame boundary after the loss, and then to finish the
// orderly end it began there.
constexpr int kBoundaryWaitMs = 2000;
constexpr int kEndWaitMs = 10000;

[[noreturn]] void park() {
    for (;;) ::pause();
}

[[noreturn]] void end_here() {
    const DisplayLossEnd end = s_end.load();
    if (display_loss_claim_end() && end) end();
    park();  // another thread is ending the run
}

// Started at the loss. The main thread normally meets it at its next frame boundary and ends the
// run there; when it does not come (it waits on a thread parked in a dead connection), the run
// is ended from here. An orderly end that itself hangs is cut short at last.
void* fallback(void*) {
    pthread_setname_np(pthread_self(), "psx-display-gone");
    for (int waited = 0; waited < kBoundaryWaitMs && !s_end_claimed.load(); waited += 10) ::usleep(10000);
    const DisplayLossEnd end = s_end.load();
    if (display_loss_claim_end() && end) end();
    for (int waited = 0; waited < kEndWaitMs; waited += 10) ::usleep(10000);
    std::fprintf(stderr, "corvantix: the run did not end within %d s of the display going away\n", kEndWaitMs / 1000);
    std::fflush(nullptr);
    ::_exit(1);
}

void start_fallback() {
    pthread_t t;
    if (pthread_create(&t, nullptr, fallback, nullptr) == 0) pthread_detach(t);
}

// Xlib makes the call that met the loss fail back to its caller once this returns with its exit
// handler set (below): the thread goes on, Xlib's later calls on the connection fail at once,
// and the main thread ends the run at its next frame boundary. Only a few calls may follow: Xlib
// keeps queuing the requests it can no longer send, and a long run of frames would overflow its
// buffer.
void on_exit_handler(void*, void*) {}

// Xlib calls this from the thread whose request found the connection gone. For the window's
// connection it only marks the loss. For another one (no exit handler there, or an Xlib too old
// to have one) returning would make Xlib exit the process from here, so it never returns: the
// main thread ends the run from here, another thread parks for the fallback's end.
int on_io_error(void* display) {
    const bool first = s_lost.exchange(1) == 0;
    if (first) start_fallback();
    if (s_at_once.load()) end_here();
    if (display && display == s_display.load()) return 0;
    if (pthread_equal(pthread_self(), s_main)) end_here();
    park();
}

}  // namespace

namespace {

void watch(SDL_Window* window, DisplayLossEnd end, bool at_once) {
    static int s_watching = 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!end || !window || !driver || std::strcmp(driver, "x11") != 0) return;
    // SDL has already loaded the library; this takes one more reference, kept for the run.
    static LibraryHandle x11 = dynlib_open("libX11.so.6");
    auto set = x11 ? dynlib_function<SetIoErrorHandler>(x11, "XSetIOErrorHandler") : nullptr;
    if (!set) return;
    s_end.store(end);
    s_at_once.store(at_once);
    s_main = pthread_self();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    auto set_exit = dynlib_function<SetIoErrorExitHandler>(x11, "XSetIOErrorExitHandler");
    if (set_exit && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display) {
        set_exit(info.info.x11.display, on_exit_handler, nullptr);
        s_display.store(info.info.x11.display);
    }
    if (!s_watching) set(on_io_error);
    s_watching = 1;
}

}  // namespace

void display_loss_watch(SDL_Window* window, DisplayLossEnd end) { watch(window, end, false); }

void display_loss_set_launcher_end(DisplayLossEnd end) { s_launcher_end = end; }

void display_loss_watch_launcher(SDL_Window* window) {
    if (s_launcher_end) watch(window, s_launcher_end, true);
}

void display_loss_unwatch(void) {
    s_at_once.store(false);
    s_display.store(nullptr);
    s_end.store(nullptr);
}

int display_lost(void) { return s_lost.load(); }

int display_loss_claim_end(void) { return s_end_claimed.exchange(1) == 0 ? 1 : 0; }

}  // namespace cvx::platform
