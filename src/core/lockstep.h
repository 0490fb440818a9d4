/* The interpreter's lockstep shadow as the bus sees it: its mode, the replay flag and the
 * hooks that record or replay guest memory accesses. */
#ifndef CVX_CORE_LOCKSTEP_H
#define CVX_CORE_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 recording, 2 replaying. */
extern int32_t g_ls_mode;
extern int32_t g_ls_replay_active;
extern int32_t g_ls_suppress_record;

/* Recording: notes the value read and returns it. Replay: returns the recorded value. */
uint32_t ls_read_hook(uint32_t addr, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);

#ifdef __cplusplus
}
#endif

#endif
