/* Globals and runtime services that translated guest functions use besides the guest-time
 * state (machine/psx_cycles.h) and the memory routines (core/native_inline.h). The bus and the
 * devices' diagnostics read them too; core/cpu_state.cpp defines them. */
#ifndef CVX_MACHINE_NATIVE_CONTRACT_H
#define CVX_MACHINE_NATIVE_CONTRACT_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry address of the translated function most recently entered (phase sampler, call log). */
extern uint32_t g_psx_last_fn_entry;
/* Guest PC of the store being performed; set before every store (write and MMIO traces). */
extern uint32_t g_debug_last_store_pc;

/* Translated function: one CPUState pointer, no result. */
typedef void (*psx_native_fn)(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
