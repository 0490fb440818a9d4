#include "platform/process_info.h"

#include <pthread.h>

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace cvx::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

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
  if (static_cast<std::size_t>(n) >= capacity) {
    result.status = ExecutablePathStatus::truncated;
    return result;
  }
  result.status = ExecutablePathStatus::ok;
  result.path.assign(buffer.data(), static_cast<std::size_t>(n));
  return result;
}

std::uintptr_t thread_stack_base() {
  static thread_local std::uintptr_t base = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_destroy(&attr);
    return ok ? reinterpret_cast<std::uintptr_t>(addr) + size : std::uintptr_t{0};
  }();
  return base;
}

}  // namespace cvx::platform
