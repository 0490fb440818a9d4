#pragma once
// An orderly end of the process asked for by a signal, as the long waits before a session's
// first frame see it (a derived-disc decode, another copy's decode, a BIOS module build): such a
// wait looks at the request between short slices, kills what it started and removes what it
// half wrote, then hands the end to the program's shutdown at once, rather than leaving the
// signal waiting until the wait is over.

#include <string>

namespace cvx::platform {

// The signal thread records the signal it was asked to end by (0: none).
void note_end_request(int sig);
// The signal an end is pending for, or 0.
int end_request();

// The program's orderly end for a wait that was stopped (it does not return), or null while no
// session's shutdown can take it (then the wait answers as stopped and its caller goes on).
using WaitEnd = void (*)(void);
void set_wait_end(WaitEnd end);
// Called by a stopped wait after its own clean-up: ends the process through the hook set by
// set_wait_end; returns only when none is set.
void end_stopped_wait();

// The process groups of the children such waits run (at most a few at once): a process that
// ends without reaching its wait's clean-up (a signal before any session could take it, or the
// signal thread's last resort) kills them on its way out rather than leaving them running.
void note_stoppable_child(int pid);
void forget_stoppable_child(int pid);
// Async-signal-safe: SIGKILL to every noted group.
void kill_stoppable_children();

// A wait's words for its stop: "stopped by <signal>".
std::string stopped_words(int sig);

}  // namespace cvx::platform
