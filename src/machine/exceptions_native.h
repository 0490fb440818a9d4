/* Exceptions raised by translated code: SYSCALL, BREAK, overflow and address errors, the
 * dispatch-miss handler, and the ledger of call-contract bails. */
#ifndef CVX_MACHINE_EXCEPTIONS_NATIVE_H
#define CVX_MACHINE_EXCEPTIONS_NATIVE_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#define CVX_NORETURN [[noreturn]]
#else
#define CVX_NORETURN _Noreturn
#endif

/* The call-bail flag and its first counters live with the dispatcher (core/bios_dispatch.h);
 * bails cut short by an exception entry are counted here. */
extern uint64_t g_psx_bail_anomaly;

/* First bail ever recorded. */
extern uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame, g_bail_first_in_exc;

/* Return-address tripwire latch (set once). */
extern uint32_t g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;
extern uint32_t g_ra_tw_latched;

typedef struct PsxBreakVectorStats {
    uint32_t count;  /* saturates at 0xFFFFFFFF */
    uint32_t first_pc;
    uint32_t first_code;
} PsxBreakVectorStats;

/* SYSCALL. 0: the translated code continues after it; 1: return to the dispatcher, which
 * continues at cpu->pc. */
uint32_t psx_syscall(CPUState* cpu, uint32_t code);
/* Critical-section bookkeeping in the current TCB; kind 1 enter, 2 exit. A resume PC of 0
 * keeps the one the thread already has. */
void psx_save_critical_context(CPUState* cpu, uint32_t resume_pc, uint32_t kind);

CVX_NORETURN void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
/* A BREAK met by the interpreter enters the game's own handler when one is installed. */
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc);
void psx_break_guest_vector_stats(PsxBreakVectorStats* out);
CVX_NORETURN void psx_arith_overflow(CPUState* cpu);
CVX_NORETURN void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc);
/* A dispatch to an address without native code; sets cpu->pc to the next PC, or 0. */
void psx_unknown_dispatch(CPUState* cpu, uint32_t addr, uint32_t phys);

/* Writes "message\n" to psx_crash.txt (replacing it) and stops through psx_fatal_halt. */
CVX_NORETURN void trap_crash(const char* message);

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
/* Latches the first call site that leaves ra = 1; returns the latch before the call. */
uint32_t psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);

#ifdef __cplusplus
}
#endif

#endif
