#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace cvx::platform {
namespace {
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
}

std::uint64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * kNsPerSecond +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

PerfCounter perf_counter() {
  return PerfCounter{perf_counter_ticks(), perf_counter_frequency()};
}

std::int64_t perf_counter_ticks() { return static_cast<std::int64_t>(monotonic_ns()); }

std::int64_t perf_counter_frequency() { return static_cast<std::int64_t>(kNsPerSecond); }

void sleep_us(std::uint64_t microseconds) {
  if (microseconds == 0) return;
  // An absolute deadline keeps repeated signal interruptions from stretching the sleep, which
  // re-arming a relative sleep with the remainder would do through rounding.
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const std::uint64_t total_ns =
      static_cast<std::uint64_t>(deadline.tv_nsec) + (microseconds % 1'000'000) * 1'000;
  deadline.tv_sec += static_cast<time_t>(microseconds / 1'000'000 + total_ns / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(total_ns % kNsPerSecond);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace cvx::platform
