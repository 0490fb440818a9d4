/* The overlay loader as the guest dispatcher and the interpreter ask it: whether it runs, and
 * native shard code in place of a dispatch or a call. The overlay loader defines them
 * (overlay/overlay_loader.cpp and its neighbours), with the rest of its entry points in
 * overlay/overlay_loader.h. */
#ifndef CVX_CORE_OVERLAY_LOADER_HOOKS_H
#define CVX_CORE_OVERLAY_LOADER_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Non-zero once overlay_loader_init finished: the dispatcher asks the loader only then. */
extern int32_t g_overlay_loader_active;
/* 1: a native function ran and cpu->pc holds the continuation; 0: interpret pc. */
int overlay_loader_dispatch(struct CPUState* cpu, uint32_t pc);
/* A call the interpreter makes to `pc`: 1 when a shard function for it ran as a nested native
 * call and returned (cpu->pc 0, or the continuation it left); 0 at once when no shard names pc
 * as an entry, so the caller goes on as without a loader. While the callee runs it counts as a
 * call unit (g_call_unit_depth) unless PSX_OVERLAY_UNIT_DEFER starts with "0", "n" or "N". */
int overlay_loader_call_native(struct CPUState* cpu, uint32_t pc);
/* The dispatcher's overlay step, before it asks for native code at `pc`: with the fingerprint
 * log on, a dispatch of a candidate entry advances the instruction-log freeze (its address and
 * count are the debug server's insn_freeze). */
void overlay_loader_note_dispatch(uint32_t pc);
/* Non-zero when some shard names `pc` as an entry. */
int overlay_loader_is_candidate(uint32_t pc);
/* The number of candidate entries the loaded shards name (0 before any loaded). */
int overlay_loader_candidate_count(void);

#ifdef __cplusplus
}
#endif

#endif
