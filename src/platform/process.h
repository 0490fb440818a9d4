#pragma once
// Running an outside program: started straight from an argument list (posix_spawn, never a
// shell, so no argument is ever parsed as shell syntax), its standard output and standard
// error captured through one pipe, its standard input the caller's, with a time limit.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cvx::platform {

struct ProcessResult {
  bool started = false;    // false: the pipe or the process could not be created
  bool timed_out = false;  // the time limit passed and the process was killed
  int exit_code = -1;      // the exit status; 128 + signal number when a signal ended it
  int error_number = 0;    // errno of a failed start
  int stopped_by = 0;      // the signal whose end request stopped it (its group killed), else 0
  std::string refused;     // the door's line when the program was not run (error_number EACCES)
};

struct ProcessOptions {
  // 0 means no limit.
  int timeout_ms = 0;
  // Bytes handed to the output callback at most per call.
  std::size_t chunk = 511;
  // Runs the child a little below normal priority (nice +5).
  bool below_normal_priority = false;
  // Extra "NAME=value" entries added to (or replacing) the caller's environment.
  std::vector<std::string> environment;
  // Only standard output goes to the callback; standard error stays the caller's (a dialog
  // tool's toolkit warnings must not mix with the answer it prints).
  bool stdout_only = false;
  // Resource limits set in the child before it runs (0 means none): the largest file it may
  // write, in bytes (a write past it ends the child with SIGXFSZ), and its CPU seconds (SIGXCPU).
  unsigned long long file_size_limit = 0;
  unsigned cpu_seconds_limit = 0;
  // A wait the player may end with a signal (end_request.h): the child leads a process group of
  // its own, and an end request kills that group at once and answers with stopped_by set.
  bool stop_on_end_request = false;
};

// Every start below (run_process, start_child, spawn_detached, exec_replace) first judges the
// program through the configuration door: a program another account could have put where it
// lies, or may change, runs with this user's rights and is not started. The refusal is said on
// standard error once per program and the start fails with EACCES.
// The refusal line for `path` (empty when it may run): the program, why, and the remedy.
std::string program_refusal(const std::string& path);

// The first executable regular file named `name` in the folders of PATH that `accept` (when
// given) takes; empty when none.
std::string find_in_path(const std::string& name, const std::function<bool(const std::string&)>& accept = {});

// Runs argv[0] (a path: no PATH search) with argv as its argument list. `on_output` receives
// the child's output piece by piece as it arrives (may be empty). Blocks until the child ends or
// the limit passes.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::function<void(const char*, std::size_t)>& on_output,
                          const ProcessOptions& options = {});

// Starts argv[0] (a path: no PATH search, no shell) with argv as its argument list and the
// caller's environment, in a session of its own, and does not wait for it: the child runs on
// after this process ends. Returns 0 when the child was created, else the errno of the failure.
// A non-empty `working_directory` is the child's working folder.
int spawn_detached(const std::vector<std::string>& argv, const std::string& working_directory = {});

// A child started without waiting: its process id (also its process group: it leads a group of
// its own, so everything it starts can be killed with it) and the read end of the one pipe that
// holds its standard output and standard error. Standard input is /dev/null.
struct ChildProcess {
  int pid = -1;
  int output_fd = -1;
};

struct ChildOptions {
  // The child's whole environment block, "NAME=value" entries (see environment_with). The
  // caller's own environment is never changed to pass values on.
  std::vector<std::string> environment;
  // Empty: the caller's working directory.
  std::string working_directory;
  bool below_normal_priority = false;
};

// The caller's environment with `extra` entries added (an entry of the same name replaced).
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

// Starts argv[0] (a path: no PATH search, no shell) with argv as its argument list. Returns 0
// and fills `child`, else the errno of the failure (nothing is left running or open).
int start_child(const std::vector<std::string>& argv, const ChildOptions& options, ChildProcess* child);
// SIGKILL to the child's whole process group.
void kill_child_group(const ChildProcess& child);
// Waits until the child has ended without reaping it: its id stays reserved (no other process
// can take it) until wait_child, so a kill sent meanwhile cannot reach a stranger.
void await_child_exit(const ChildProcess& child);
// Closes the output pipe when still open and waits for the child; returns its exit status (128 +
// signal number after a signal, -1 when it cannot be read). The child record is cleared.
int wait_child(ChildProcess* child);

// Replaces the running image with `path`, given `argv` as its argument list and the current
// environment. Returns only on failure, with the errno of the failure.
int exec_replace(const std::string& path, const std::vector<std::string>& argv);

}  // namespace cvx::platform
