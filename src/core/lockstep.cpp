// Lockstep shadowing is not built yet: the mode stays off, so the hooks are never reached by
// the bus; if called they pass values through unchanged.
#include "core/lockstep.h"

extern "C" {
int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;

uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
}
