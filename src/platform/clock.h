#pragma once
// Monotonic time: unaffected by wall-clock changes, so suitable for frame pacing and intervals.

#include <cstdint>

namespace cvx::platform {

// Nanoseconds since an unspecified fixed point (CLOCK_MONOTONIC).
std::uint64_t monotonic_ns();

// The same clock as a tick count with its rate, for code written against a counter/frequency
// pair. Ticks are nanoseconds, so the frequency is 1,000,000,000.
struct PerfCounter {
  std::int64_t ticks;
  std::int64_t frequency;
};
PerfCounter perf_counter();
std::int64_t perf_counter_ticks();
std::int64_t perf_counter_frequency();

// Sleeps at least `microseconds`, resuming after signal interruptions until the deadline.
void sleep_us(std::uint64_t microseconds);

}  // namespace cvx::platform
