#pragma once
// A fatal halt says its reason in the game window and listens to it while it waits: see
// psx_crash_trace_set_fatal_window. Installed once a visible game window is open.
void fatal_halt_window_install(void);
