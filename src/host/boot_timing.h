// Start-up timing marks: one line per named point of the start, with the time since the
// previous mark and since the first, when PSX_LAUNCHER_BOOT_TIMING or LNG_BOOT_TIMING is on.
#pragma once

namespace CorvantixV4 {

// Writes "[boot-timing] +%7.1f ms  total %7.1f ms  <label>" to standard error when either
// switch is set and does not begin with "0"; otherwise nothing. The first mark reads +0.0.
void launcher_boot_timing_mark(const char* label);

}  // namespace CorvantixV4
