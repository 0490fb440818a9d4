// The rollback self-check is not built yet, so its poll has nothing to do. This build carries no
// netplay library: netplay never runs and offers no recovery PC. Save states poll in
// savestate_requests.cpp, rewind in rewind.cpp.
#include "state/host_polls.h"

extern "C" {

void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }

int psx_netplay_active(void) { return 0; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t* out_pc) {
    if (out_pc) *out_pc = 0;
    return 0;
}

}  // extern "C"
