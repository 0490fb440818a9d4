/* High-level BIOS layer: the dispatch hook every BIOS dispatcher calls before running a PC,
 * its three modes (LLE, HLE over the BIOS code, native kernel), the boot skip and the ring of
 * recorded kernel calls. Main thread only. */
#ifndef CVX_MACHINE_BIOS_HLE_H
#define CVX_MACHINE_BIOS_HLE_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/bios_hle_hook.h"
#include "machine/bios_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null when nothing is to be intercepted, else bios_hle_dispatch. */
extern psx_bios_hle_hook_fn g_psx_bios_hle_hook;

int bios_hle_dispatch(CPUState* cpu, uint32_t phys_pc);

/* Native kernel mode: every kernel call is serviced natively; no BIOS code runs. */
void psx_bios_hle_configure_native(void);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_native_kernel(void);
/* Boot skip on and the game not started yet. */
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
/* The active image declares the event callback return, or is the built-in image. */
int psx_bios_hle_event_abi_supported(void);
/* 1 when the hook certainly does nothing at this physical PC. */
int psx_bios_hle_dispatch_quiet(uint32_t pc);

/* The same answer without the call for what most dispatches reach: in every mode the built-in
 * hook takes only the call vectors, the kernel area below 0x10000, the ROM and the shell's
 * entry, so game code in RAM above the kernel area meets no hook. */
static inline __attribute__((always_inline)) int psx_bios_hle_quiet_inline(uint32_t pc) {
    if (!g_psx_bios_hle_hook) return 1;
    if (g_psx_bios_hle_hook == bios_hle_dispatch && pc - 0x10000u < 0x1FC00000u - 0x10000u &&
        pc != psx_bios_image.shell_entry_phys)
        return 1;
    return psx_bios_hle_dispatch_quiet(pc);
}

/* Pure decision. in: HLE requested, skip condition 1, skip condition 2, HLE supported, skip
 * supported, skip requested. out: HLE on, skip on, HLE unsupported, skip unsupported. */
void psx_bios_hle_plan(int out[4], const int in[6]);

/* Routes of a ring entry. */
#define PSX_HLE_ROUTE_PASSED 0u
#define PSX_HLE_ROUTE_NATIVE 1u
#define PSX_HLE_ROUTE_SHELL_SKIP 2u

#define PSX_HLE_RING_SIZE 16384u

typedef struct PsxHleRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint64_t cycle_last;
    uint32_t vec;
    uint32_t fn;
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0;
    uint32_t repeat;
    uint32_t tcb;
    uint8_t route;
    uint8_t exc;
} PsxHleRingEntry;

uint64_t psx_hle_ring_seq(void);
/* Null when `seq` was never appended or has been overwritten. */
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);

/* Fatal stop for a kernel function the native kernel cannot give: one line on stderr, exit 1. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_native_bios_unavailable(CPUState* cpu, uint32_t vector, uint32_t fn);

#ifdef __cplusplus
}
#endif

#endif
