/*
 * Whatever modes are requested, configuring clears both flags and the hook, so the two queries
 * answer 0 and dispatch finds no hook.
 */
#include "machine/bios_hle.h"

namespace {
int32_t s_call_hle_on = 0;
int32_t s_boot_skip_on = 0;
}  // namespace

extern "C" {

psx_bios_hle_hook_fn g_psx_bios_hle_hook = nullptr;

psx_bios_hle_hook_fn psx_bios_hle_configure(int, int) {
    s_call_hle_on = 0;
    s_boot_skip_on = 0;
    g_psx_bios_hle_hook = nullptr;
    return g_psx_bios_hle_hook;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }

}  // extern "C"
