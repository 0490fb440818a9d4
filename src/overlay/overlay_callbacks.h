/* The contract between the runtime and every shard library: the ABI value, the shard cache's
 * generator constants, and the 67-slot runtime callback table handed to each shard (and to the
 * native BIOS modules) once at load time. Shards never link against the executable; every
 * runtime service they use comes through this table, so the slot order is fixed. */
#ifndef CVX_OVERLAY_OVERLAY_CALLBACKS_H
#define CVX_OVERLAY_OVERLAY_CALLBACKS_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/overlay_callback_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_ABI 0x40028u
#define OVERLAY_CODEGEN_GEN 19
#define OVERLAY_CODEGEN_HASH 0xF401F067u
#define OVERLAY_SHARD_FLAVOR 4u
#define OVERLAY_CALLBACK_SLOTS 67

typedef struct OverlayRuntimeCallbacks {
    void* slot[OVERLAY_CALLBACK_SLOTS];
} OverlayRuntimeCallbacks;

uint32_t overlay_loader_codegen_hash(void);

/* Slot 0: a guest call from shard code. */
void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t ret);
/* Slots 1 and 2: an interrupt check from shard code, with no resume pc or at one. */
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc);
/* Slot 3: charges guest cycles exactly as translated code does. */
void overlay_cpu_charge(uint32_t cycles);
/* Slot 16: a shard function entered at a pc it has no block for. */
void psx_native_bad_entry(void* ignored, uint32_t owner, uint32_t pc);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);
extern int32_t g_native_bad_entry;

#ifdef __cplusplus
}
#endif

#endif
