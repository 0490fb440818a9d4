/* Native kernel events, exception entry and interrupt chains: the kernel's event control
 * blocks kept in guest RAM in the console's layout, the B0 event functions, DeliverEvent for
 * the native drivers, WaitEvent, the exception entry with its four priority chains, the
 * built-in interrupt and system-call routines and the return from an exception. Main thread,
 * inside the dispatch hook. */
#ifndef CVX_MACHINE_NATIVE_KERNEL_EVENTS_H
#define CVX_MACHINE_NATIVE_KERNEL_EVENTS_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/kernel_syscall.h"

#ifdef __cplusplus
extern "C" {
#define CVX_NK_NORETURN [[noreturn]]
#else
#define CVX_NK_NORETURN _Noreturn
#endif

/* Event block status and mode words. */
#define PSX_EV_STATUS_FREE 0u
#define PSX_EV_STATUS_DISABLED 0x1000u
#define PSX_EV_STATUS_ENABLED 0x2000u
#define PSX_EV_STATUS_READY 0x4000u
#define PSX_EV_MODE_CALLBACK 0x1000u
#define PSX_EV_MODE_READY 0x2000u
#define PSX_EV_BLOCK_SIZE 28u
#define PSX_EV_HANDLE_BASE 0xF1000000u

/* B0 event functions 07, 08, 09, 0A, 0B, 0C, 0D, 20: 1 when handled (v0 set, cycles charged). */
int hle_service_b0(CPUState* cpu, uint32_t fn);

/* Table walks over `count` blocks at guest `table`. Deliver takes class and spec from a0 and
 * a1 and calls mode-0x1000 handlers with ra = stop. */
void hle_deliver_event(CPUState* cpu, uint32_t table, uint32_t count, uint32_t stop);
void hle_undeliver_event(CPUState* cpu, uint32_t table, uint32_t count, uint32_t cls, uint32_t spec);
/* The block at `block` (a guest address) gets `status`. */
void hle_set_event_status(CPUState* cpu, uint32_t block, uint32_t status);

/* DeliverEvent (deliver != 0) or UnDeliverEvent on behalf of host drivers. Sets a0/a1 when
 * delivering; does nothing on a malformed table. */
void psx_native_bios_event(CPUState* cpu, uint32_t cls, uint32_t spec, int deliver);

/* WaitEvent started (resume 0) from B0:0A, or resumed at the 0xA10C marker (resume 1). */
void native_wait_event(CPUState* cpu, int resume);

/* Exception entry at 0xA000 (continuation 0) or 0xA108 (continuation 1). Leaves the exception
 * (does not return) unless a fatal stop ends the process. */
CVX_NK_NORETURN void native_exception_entry(CPUState* cpu, int continuation);

/* Built-in routine slot 0..6, part 0 handler or 1 verifier; `node` is the chain node. */
uint32_t native_builtin_irq_call(CPUState* cpu, uint32_t slot, uint32_t part, uint32_t node);

/* The physical address of a built-in routine (with its marker intact) -> slot*2+part, or -1. */
int native_builtin_irq_decode(CPUState* cpu, uint32_t addr);

/* Leaves the current exception through the thread change to the current thread. */
CVX_NK_NORETURN void native_exception_return(CPUState* cpu);

/* Runs a guest routine as a kernel callback: psx_dispatch_call(routine, stop) with the
 * execution phase set to compiled code for its duration. */
void psx_native_call_guest(CPUState* cpu, uint32_t routine, uint32_t stop);

#ifdef __cplusplus
}
#endif

#endif
