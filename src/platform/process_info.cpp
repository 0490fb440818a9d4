/*
 * Answers questions about the running process through system calls and /proc/self, and raises its
 * descriptor limit. The functions do not depend on each other or on any order of calls. A failed
 * system call comes back as a value (0, false or a status), and only the stack address is cached.
 */
#include "platform/process_info.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace cvx::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t pid) {
  // To kill, 0 means the caller's own process group, and a value above 0x7FFFFFFF would turn
  // negative as a pid_t and address a group or every process, so neither may reach the call.
  if (pid == 0 || pid > 0x7FFFFFFFu) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

ExecutablePath executable_path(std::size_t capacity) {
  ExecutablePath result;
  if (capacity < 2) {
    result.status = ExecutablePathStatus::truncated;
    return result;
  }
  // readlink does not terminate and truncates silently; reading one byte more than may be kept
  // tells a path that fits from one that does not.
  std::vector<char> buffer(capacity);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) {
    result.status = ExecutablePathStatus::failed;
    result.error_number = errno;
    return result;
  }
  if (n == 0) {
    result.status = ExecutablePathStatus::failed;
    return result;
  }
  // With a capacity of 4096, 4095 bytes are accepted, while 4096 may be the start of a longer
  // path.
  if (static_cast<std::size_t>(n) >= capacity) {
    result.status = ExecutablePathStatus::truncated;
    return result;
  }
  result.status = ExecutablePathStatus::ok;
  result.path.assign(buffer.data(), static_cast<std::size_t>(n));
  return result;
}

bool own_command_line(std::vector<std::string>* out) {
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return false;
  std::string all;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || all.empty()) return false;
  // Every argument, the last included, ends with a NUL; an empty argument is a lone NUL.
  std::vector<std::string> args;
  std::size_t start = 0;
  // The bytes a, NUL, NUL, b, NUL give "a", "" and "b"; a tail without its NUL is still kept
  // below.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    args.emplace_back(all, start, i - start);
    start = i + 1;
  }
  if (start < all.size()) args.emplace_back(all, start);
  if (args.empty()) return false;
  *out = std::move(args);
  return true;
}

std::uintptr_t thread_stack_base() {
  // Runs on a thread's first call; a 0 from a failure is kept for that thread as well.
  static thread_local std::uintptr_t base = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack reports the lowest address, so the size is added to get the top.
    return ok ? reinterpret_cast<std::uintptr_t>(addr) + size : std::uintptr_t{0};
  }();
  return base;
}

unsigned long raise_descriptor_limit(unsigned long wanted) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  rlim_t want = static_cast<rlim_t>(wanted);
  // Raising the hard limit would need privilege, so the wish is cut to it: soft 1024, hard 4096
  // and wanted 65536 end at 4096. If setrlimit fails, lim keeps the old values and the result is
  // still the limit in force.
  if (lim.rlim_max != RLIM_INFINITY && want > lim.rlim_max) want = lim.rlim_max;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
    struct rlimit raised = lim;
    raised.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? wanted : static_cast<unsigned long>(lim.rlim_cur);
}

}  // namespace cvx::platform
