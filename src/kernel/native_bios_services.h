/* Native kernel services: the A0/B0/C0 kernel functions the native kernel performs itself on
 * the guest's registers and memory (C library, heaps, threads, interrupt chains, console, GPU,
 * LoadExec), the pad and memory-card port driver run at vblank, and the memory-card file layer.
 *
 * Everything here runs on the main thread inside the BIOS dispatch hook. Guest memory is reached
 * only through the CPU record's bus handlers. */
#ifndef CVX_MACHINE_NATIVE_BIOS_SERVICES_H
#define CVX_MACHINE_NATIVE_BIOS_SERVICES_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of psx_native_bios_service. */
enum {
    PSX_NATIVE_SVC_UNAVAILABLE = 0, /* not provided, or the call failed its checks */
    PSX_NATIVE_SVC_DONE = 1,        /* continue at ra */
    PSX_NATIVE_SVC_PC_CHANGED = 2   /* continue at cpu->pc */
};

/* Callback stop address: the return address of guest routines the kernel calls itself. */
#define PSX_NATIVE_CALLBACK_STOP 0x8000A100u
/* Return address of a started program (reaching it is fatal). */
#define PSX_NATIVE_PROGRAM_RETURN 0x8000A104u

/* Performs kernel function `fn` of vector 0xA0, 0xB0 or 0xC0 (event functions excepted). */
int psx_native_bios_service(CPUState* cpu, uint32_t vector, uint32_t fn);

/* ---- pad and memory-card port driver ---- */

/* File and memory-card functions: 1 when handled (v0 set), 0 otherwise. */
int psx_native_card_service(CPUState* cpu, uint32_t vector, uint32_t fn);
/* The vblank pad and card routine (handler of built-in interrupt slot 6). */
void psx_native_card_vblank(CPUState* cpu);
/* Resets chain node 6 (0xB560) to (0, 0x8000A150, 0x8000A154, 0). */
void psx_native_padcard_init(CPUState* cpu);
/* Unlinks node 6 from interrupt priority 2 and, when active, pushes it back at the head;
 * 0 when the tables fail their checks. */
int psx_native_padcard_set_active(CPUState* cpu, int active);
/* The legacy combined button word (stored at the destination word too); 0 on a failed check. */
int psx_native_pad_read_legacy(CPUState* cpu, uint32_t* out);
/* Binds the driver to the CPU record for card-swap notices (null unbinds). */
void psx_native_card_bind(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
