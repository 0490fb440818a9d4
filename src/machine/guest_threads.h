/* The guest kernel's thread bookkeeping as the runtime reads and writes it: the current
 * thread control block (TCB) and the saving and restoring of the CPU state in the kernel's
 * own TCB layout. */
#ifndef CVX_MACHINE_GUEST_THREADS_H
#define CVX_MACHINE_GUEST_THREADS_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel words: process control block pointer, TCB table and its size in bytes. */
#define PSX_KERNEL_PCB_PTR 0x00000108u
#define PSX_KERNEL_TCB_TABLE 0x00000110u
#define PSX_KERNEL_TCB_TABLE_SIZE 0x00000114u
#define PSX_TCB_SIZE 192u

/* TCB layout. */
#define PSX_TCB_STATUS 0u
#define PSX_TCB_GPR(n) (8u + 4u * (uint32_t)(n))
#define PSX_TCB_PC 136u
#define PSX_TCB_HI 140u
#define PSX_TCB_LO 144u
#define PSX_TCB_SR 148u
#define PSX_TCB_CAUSE 152u

#define PSX_TCB_STATUS_IN_USE 0x4000u
#define PSX_TCB_STATUS_CLOSED 0x1000u

/* Guest PC given as EPC when an interrupt is taken with no resume PC. */
#define PSX_EXC_SENTINEL 0x80000048u

/* Why a BIOS service left the CPU PC at 0: 1 ChangeThread to the running thread, 2 resumed
 * after a fiber switch, 3 critical-section call, 4 dispatch miss survived. */
extern uint32_t g_pc0_reason;

/* PC is neither 0 nor the exception-return sentinel. */
int psx_is_dispatchable(uint32_t pc);

/* The TCB table and size are set and t lies on a TCB boundary inside the table. */
int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb);
/* The current TCB (word at 0x108, then the first word of the block it names), 0 when none. */
uint32_t psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);

/* Saves registers 1-31 (except k0), resume PC, hi, lo, SR in pushed form and Cause into the
 * TCB. A sentinel resume PC is a fatal stop. */
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
/* Restores the CPU from the TCB; k0 receives the resume PC, which is also the result. */
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);

/* The change-thread kernel call (SYSCALL with a0 = 3, a1 = the new TCB); result as
 * psx_syscall's. With the HLE scheduler on it escapes to the scheduler loop; with it off each
 * guest thread runs on its own host fiber. */
uint32_t psx_change_thread(CPUState* cpu);

/* Thread-context ring: one entry per TCB save (kind 0) or restore (kind 1). */
#define PSX_THREAD_CTX_RING_SIZE 256u
typedef struct PsxThreadCtxEntry {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind;
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
} PsxThreadCtxEntry;
extern PsxThreadCtxEntry g_thread_ctx_ring[PSX_THREAD_CTX_RING_SIZE];
extern uint32_t g_thread_ctx_ring_seq;

/* ChangeThread inside interrupt handlers: counts (saturating) and the first switch. */
typedef struct PsxChangeThreadInHandlerStats {
    uint32_t switches, same_thread, not_taken;
    uint32_t first_epc, first_target, first_frame;
} PsxChangeThreadInHandlerStats;
void psx_changethread_in_handler_stats(PsxChangeThreadInHandlerStats* out);

/* Host fibers for guest threads (HLE scheduler off): at most this many threads at once. */
#define PSX_HOST_THREADS_MAX 32u
/* Stack of a created thread fiber: PSX_FIBER_STACK_KB KiB (default 1024, at least 256). */
size_t psx_fiber_stack_bytes(void);
/* Entry of a created thread fiber; `entry` is its host-thread table entry. */
void psx_thread_fiber_entry(void* entry);

#ifdef __cplusplus
}
#endif

#endif
