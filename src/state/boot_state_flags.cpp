/*
 * Holds the flag that applying a CPU-timing section sets to 1.
 */
#include "machine/boot_state_flags.h"

extern "C" {
int32_t g_boot_state_cpu_timing_restored = 0;
}
