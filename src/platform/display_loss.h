#pragma once
// The X server going away under a running window (its machine shut down, a remote session
// dropped, the server killed). Xlib's own answer is exit() from whichever thread noticed: the
// statics are torn down under the threads still running (an abort with the render thread on) and
// nothing the run was keeping is written. Instead the loss is a pending end, as a signal is: the
// call that met it fails back to its caller, and the main thread ends the run at its next frame
// boundary through the session's shutdown (display_lost() is asked there), so a kept replay ends
// where its playback can reach.

struct SDL_Window;

namespace cvx::platform {

// Called once, never returns: the end of a run whose main thread did not begin the orderly one
// (it did not reach a frame boundary within two seconds of the loss, or it met the loss in a call
// Xlib cannot return from). Not at a frame boundary: it keeps what it can without the display.
using DisplayLossEnd = void (*)(void);

// Watches the window system's connection once `window` is open (main thread); a later call
// watches its window instead. Only the X11 video driver has a connection to watch; other drivers
// are left as they are.
void display_loss_watch(SDL_Window* window, DisplayLossEnd end);

// A launcher's window: it has no frame boundary to meet the loss at and nothing to keep but the
// run report, so the loss ends the process at once through the end the host set beforehand
// (nothing is watched while none is set). Unwatched when the launcher's window closes, so a
// later game window is watched with its own end.
void display_loss_set_launcher_end(DisplayLossEnd end);
void display_loss_watch_launcher(SDL_Window* window);
void display_loss_unwatch(void);

// 1 once the connection was lost.
int display_lost(void);

// Every end of a run (the orderly one on the main thread, a halted run's, the fallback above)
// claims it here first: 1 for the first caller, 0 for any later one, which leaves the end to it.
int display_loss_claim_end(void);

}  // namespace cvx::platform
