// The save-state writer and reader, the rewind ring and the self-check are not built yet, so
// nothing can be requested and every poll has nothing to do. This build carries no netplay
// library: netplay never runs and offers no recovery PC.
#include "state/host_polls.h"

extern "C" {

int32_t g_psx_savestate_pending = 0;

void savestate_poll(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
int psx_rewind_title_blocked(void) { return 0; }

int psx_netplay_active(void) { return 0; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t* out_pc) {
    if (out_pc) *out_pc = 0;
    return 0;
}

}  // extern "C"
