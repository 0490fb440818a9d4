/* The post-load probe: with PSX_POST_LOAD_PROBE=1 every state load arms it for 300 vblanks; each
 * vblank prints (standard error) where the guest is, whether the GPU still gets commands and
 * what the drive, interrupts, interpreter and presenter did, and collects the PCs of vblanks
 * without GP0 commands (stalls). Main thread only.
 * The host's calls (arm, once per vblank) are declared beside it, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_POST_LOAD_PROBE_H
#define CVX_DEBUG_POST_LOAD_PROBE_H

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Vblanks still to probe (0 when disarmed). */
int post_load_probe_left(void);
void post_load_probe_stall_pc_dump(const char* label);
void post_load_probe_live_pc_dump(const char* label);
/* Test seams: the GP0 count source (null: the GPU's) and forgetting the cached switch. */
void post_load_probe_set_gp0_source_for_test(unsigned long long (*source)(void));
void post_load_probe_forget_switch_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
