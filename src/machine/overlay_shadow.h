/* The overlay loader's shadow-call stack as escapes out of native frames meet it.
 * The machine core's thread switches and escapes call them; the overlay loader defines them
 * (overlay/data_shards.cpp, overlay_shadow_diff.cpp). */
#ifndef CVX_MACHINE_OVERLAY_SHADOW_H
#define CVX_MACHINE_OVERLAY_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before a jump to the exception buffer armed at `epoch`: cleans shadowed calls newer than it. */
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
/* Non-zero when a shadowed overlay call must unwind before a guest thread switch. */
int overlay_loader_shadow_native_thread_switch_bail(void);
/* Before a jump to the scheduler loop. */
void overlay_loader_shadow_scheduler_escape_fixup(void);
/* ChangeThread in fiber mode: a thread switch spoils an armed data-shard recording. */
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif

#endif
