#include "platform/process.h"
#include "platform/config_door.h"
#include "platform/printable_text.h"

#include "platform/end_request.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

extern char** environ;

namespace cvx::platform {

namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A started program gets the signal dispositions a program expects: this process ignores SIGPIPE
// and blocks the signals of an orderly end for its signal thread, neither of which is the child's.
void default_child_signals(posix_spawnattr_t* attr) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  posix_spawnattr_setsigdefault(attr, &set);
  sigemptyset(&set);
  posix_spawnattr_setsigmask(attr, &set);
}

// fork and exec by hand, for a child that must start under resource limits (posix_spawn sets
// none). Between fork and exec the child makes only async-signal-safe calls. Answers 0 with the
// child's id, else the errno of the failed fork or exec.
int spawn_with_limits(pid_t* pid, const char* path, int out_fd, bool stdout_only, char* const* args,
                      char* const* env, const ProcessOptions& options) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (child == 0) {
    if (options.stop_on_end_request) ::setpgid(0, 0);
    ::dup2(out_fd, STDOUT_FILENO);
    if (!stdout_only) ::dup2(out_fd, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGXCPU, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    if (options.file_size_limit) {
      const rlimit r{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) err = errno;
    }
    if (!err && options.cpu_seconds_limit) {
      const rlimit r{static_cast<rlim_t>(options.cpu_seconds_limit), static_cast<rlim_t>(options.cpu_seconds_limit) + 5};
      if (::setrlimit(RLIMIT_CPU, &r) != 0) err = errno;
    }
    if (!err) {
      ::execve(path, args, env);
      err = errno;
    }
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  // Set on both sides, so the group exists whichever runs first.
  if (options.stop_on_end_request) ::setpgid(child, child);
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err) && err != 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  *pid = child;
  return 0;
}

}  // namespace

std::string program_refusal(const std::string& path) {
  // Only a refusal stops the start here: a program that is missing or no file fails to start
  // with the system's own error, as before.
  std::string why;
  if (config_path_status(path, &why) != ConfigOpen::kRefused) return {};
  const std::string line = "program not run: " + printable_text(path) + " (" + printable_text(why) +
                           "): another user could have put it there; " + code_refusal_remedy(path, why);
  static std::mutex said_mutex;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> hold(said_mutex);
  if (said.insert(path).second) std::fprintf(stderr, "corvantix: %s\n", line.c_str());
  return line;
}

std::string find_in_path(const std::string& name, const std::function<bool(const std::string&)>& accept) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0 &&
          (!accept || accept(candidate))) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::function<void(const char*, std::size_t)>& on_output,
                          const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error_number = EINVAL;
    return result;
  }
  result.refused = program_refusal(argv[0]);
  if (!result.refused.empty()) {
    result.error_number = EACCES;
    return result;
  }
  int fds[2];
  // Close-on-exec on both ends: the child gets the write end only through the dup2 below, so no
  // other program the process starts later inherits it and keeps the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error_number = errno;
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (!options.stdout_only) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> env_text = merged_environment(options.environment);
  std::vector<char*> env;
  for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  pid_t pid = -1;
  const bool limited = options.file_size_limit != 0 || options.cpu_seconds_limit != 0;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  default_child_signals(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                      (options.stop_on_end_request ? POSIX_SPAWN_SETPGROUP : 0));
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = limited ? spawn_with_limits(&pid, argv[0].c_str(), fds[1], options.stdout_only, args.data(),
                                             env.data(), options)
                         : ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    result.error_number = rc;
    return result;
  }
  result.started = true;
  if (options.below_normal_priority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 5);
  // Forgotten before the child is reaped, so its id is never killed once another may hold it.
  struct Noted {
    int pid;
    explicit Noted(int p) : pid(p) {
      if (pid > 0) note_stoppable_child(pid);
    }
    void forget() {
      if (pid > 0) forget_stoppable_child(pid);
      pid = 0;
    }
    ~Noted() { forget(); }
  } noted(options.stop_on_end_request ? pid : 0);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  std::vector<char> buf(options.chunk ? options.chunk : 511);
  // An end request is looked at this often while the child runs.
  constexpr int kStopSliceMs = 50;
  auto stop_now = [&]() {
    if (!options.stop_on_end_request || !end_request()) return false;
    result.stopped_by = end_request();
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    return true;
  };
  for (;;) {
    if (stop_now()) break;
    int wait_ms = -1;
    if (options.timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (options.stop_on_end_request && (wait_ms < 0 || wait_ms > kStopSliceMs)) wait_ms = kStopSliceMs;
    pollfd p{fds[0], POLLIN, 0};
    const int pr = ::poll(&p, 1, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pr == 0) continue;  // the deadline is checked at the top
    const ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (on_output) on_output(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // A child may close its output and still run: the limit (and an end request) covers the wait too.
  while (!result.timed_out && !result.stopped_by && (options.timeout_ms > 0 || options.stop_on_end_request)) {
    // Seen ended but not reaped yet: its id (and its group's) stays reserved while what it left
    // running in its group is killed with it.
    siginfo_t info{};
    const int w = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (w == 0 && info.si_pid == pid) {
      if (options.stop_on_end_request) ::kill(-pid, SIGKILL);
      noted.forget();
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.exit_code = decode_status(status);
      return result;
    }
    if (w < 0 && errno != EINTR) break;
    if (stop_now()) break;
    if (options.timeout_ms > 0 && std::chrono::steady_clock::now() >= deadline) result.timed_out = true;
    else ::usleep(2000);
  }
  if (result.timed_out) ::kill(options.stop_on_end_request ? -pid : pid, SIGKILL);
  if (options.stop_on_end_request && !result.timed_out && !result.stopped_by) {
    // Only a failed wait gets here: the child is waited for as before, its group killed first.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
  }
  noted.forget();
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = result.timed_out || result.stopped_by ? -1 : decode_status(status);
  return result;
}

namespace {

std::vector<char*> argument_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  return merged_environment(extra);
}

int start_child(const std::vector<std::string>& argv, const ChildOptions& options, ChildProcess* child) {
  if (!child || argv.empty() || argv[0].empty()) return EINVAL;
  if (!program_refusal(argv[0]).empty()) return EACCES;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  if (!options.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of its own, led by the child: a kill of the group reaches whatever the
  // command starts in turn (a compiler under a script), and a terminal's signals to our group
  // do not reach it.
  default_child_signals(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args = argument_pointers(argv);
  std::vector<char*> env = argument_pointers(options.environment);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return rc;
  }
  if (options.below_normal_priority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 5);
  child->pid = pid;
  child->output_fd = fds[0];
  return 0;
}

void kill_child_group(const ChildProcess& child) {
  if (child.pid > 0) {
    ::kill(-child.pid, SIGKILL);
    ::kill(child.pid, SIGKILL);
  }
}

void await_child_exit(const ChildProcess& child) {
  if (child.pid <= 0) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

int wait_child(ChildProcess* child) {
  if (!child) return -1;
  if (child->output_fd >= 0) ::close(child->output_fd);
  child->output_fd = -1;
  int code = -1;
  if (child->pid > 0) {
    int status = 0;
    pid_t w;
    while ((w = ::waitpid(child->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (w == child->pid) code = decode_status(status);
  }
  child->pid = -1;
  return code;
}

int spawn_detached(const std::vector<std::string>& argv, const std::string& working_directory) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  if (!program_refusal(argv[0]).empty()) return EACCES;
  std::vector<char*> args = argument_pointers(argv);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: a terminal hang-up or a signal to this process group does not reach
  // the started program, which is meant to outlive us.
  default_child_signals(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int exec_replace(const std::string& path, const std::vector<std::string>& argv) {
  if (path.empty() || argv.empty()) return EINVAL;
  if (!program_refusal(path).empty()) return EACCES;
  std::vector<char*> args = argument_pointers(argv);
  // Nothing but the standard streams passes to the new image: a lock held through a descriptor
  // is released and the new image takes it again.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long max_fd = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max_fd > 0 && max_fd < 65536 ? max_fd : 65536); ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  ::execv(path.c_str(), args.data());
  return errno;
}

}  // namespace cvx::platform
