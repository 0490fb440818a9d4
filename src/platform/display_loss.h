#pragma once
// The X server going away under a running window (its machine shut down, a remote session
// dropped, the server killed). Xlib's own answer is exit() from whichever thread noticed: the
// statics are torn down under the threads still running (an abort with the render thread on) and
// nothing the run was keeping is written. Instead the run is ended by the function given here.

namespace cvx::platform {

// Called once, never returns. `on_main_thread` is 1 when the main thread noticed the loss (it is
// then at an X call of its own, between frames), 0 when another thread noticed and the main thread
// did not reach an X call within two seconds (it is waiting on that thread).
using DisplayLossEnd = void (*)(int on_main_thread);

// Watches the window system's connection once a window is open (main thread). Only the X11
// video driver has a connection to watch; other drivers are left as they are.
void display_loss_watch(DisplayLossEnd end);

// 1 once the connection was lost.
int display_lost(void);

}  // namespace cvx::platform
