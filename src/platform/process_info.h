#pragma once
// Facts about the running process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cvx::platform {

std::uint32_t current_process_id();

// Raises the soft limit on open descriptors to the hard limit (at most `wanted`): the mapped
// data shards keep a descriptor each, thousands of them, and a default session's soft limit of
// 1,024 would leave none for the cards, saves and the disc. The limit reached.
unsigned long raise_descriptor_limit(unsigned long wanted = 65536);

// False only when no process with this id exists (one we may not signal still exists).
bool process_exists(std::uint32_t pid);

enum class ExecutablePathStatus {
  ok,
  failed,     // the link could not be read; `error_number` holds errno
  truncated,  // the path has `capacity` characters or more
};

struct ExecutablePath {
  ExecutablePathStatus status = ExecutablePathStatus::failed;
  std::string path;  // empty unless status is ok
  int error_number = 0;
};

// The running executable's path as the kernel reports it (/proc/self/exe). `capacity` is the
// size of the caller's notional buffer including its terminator: a path of `capacity` - 1
// characters still fits, anything longer is reported as truncated rather than cut, because a
// cut path would silently name another file.
ExecutablePath executable_path(std::size_t capacity = 4096);

// The running process's own argument list as the kernel keeps it (/proc/self/cmdline: the
// arguments unchanged, NUL-separated). False when it cannot be read or holds no argument.
bool own_command_line(std::vector<std::string>* out);

// The highest address of the calling thread's stack (stacks grow down from it); 0 when the
// system cannot say. Read once per thread.
std::uintptr_t thread_stack_base();

}  // namespace cvx::platform
