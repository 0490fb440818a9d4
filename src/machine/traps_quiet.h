// The interrupt check's common case, inline: the interpreter runs the check at every taken
// branch, where nothing is pending almost always, and a call there costs more than the test.
// psx_check_interrupts is this same function; everything but the quiet case stays out of line.
#pragma once

#include <cstdint>

#include "machine/cpu_state.h"
#include "machine/idle_skip.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/netplay_hooks.h"
#include "machine/host_polls.h"

extern "C" {

/* The delivery state the quiet test and the same-check test read: a handler runs, and the PC
 * and cycle of the last check that did real work (cycle all ones: none). Owned by the check. */
extern int g_psx_irq_in_exception;
extern uint32_t g_psx_irq_last_check_pc;
extern uint64_t g_psx_irq_last_check_cycle;

/* The check's cycle commit (local accumulator, then the batch), made before it decides. */
void psx_check_interrupts_commit_cycles(void);
/* Every check that is not the quiet one: something pending, a deferred switch, a handler
 * running, a savestate request, the idle skip switch not read yet, netplay. Cycles are already
 * committed. */
void psx_check_interrupts_slow(CPUState* cpu);
/* The polls the quiet check makes once per 16,384 quiet checks. */
void psx_check_interrupts_quiet_maintenance(CPUState* cpu);

}  // extern "C"

// psx_interrupts_checked_at_current_cycle, with the count made as psx_get_cycle_count makes it.
__attribute__((always_inline)) inline bool psx_interrupts_checked_at_current_cycle_inline(uint32_t pc) {
    const uint64_t last = g_psx_irq_last_check_cycle;
    if (last == ~0ull) return false;
    const uint32_t* const acc = g_psx_cyc_local_acc;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch + (acc ? *acc : 0u);
    return last == now && ((g_psx_irq_last_check_pc ^ pc) & 0x1FFFFFFFu) == 0;
}

// The quiet case's test: nothing pending, no software interrupt, every rare flag off (read as
// the one word their setters keep; guest time frozen and a netplay session are among them).
__attribute__((always_inline)) inline bool psx_check_interrupts_quiet(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[12];
    const uint32_t rare = (i_stat & i_mask) | (cpu->cop0[13] & sr & 0x300u) | g_psx_irq_rare;
    return __builtin_expect(rare == 0, 1);
}

// The quiet case's counters.
inline void psx_check_interrupts_count_quiet(CPUState* cpu) {
    ++s_irq_path_entry;
    ++s_irq_path_fast_none;
    if (__builtin_expect((++s_fast_maintenance & 0x3FFFu) == 0, 0)) psx_check_interrupts_quiet_maintenance(cpu);
}

// psx_check_interrupts. The quiet case tests nothing pending, no software interrupt and every
// rare switch off together; it does what the general path does then (netplay only adds work
// when an interrupt is pending or it is active).
__attribute__((always_inline)) inline void psx_check_interrupts_inline(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return;
    // Only a check with cycles to commit pays for the commit's frame.
    if (psx_cycles_pending()) psx_check_interrupts_commit_cycles();
    if (psx_check_interrupts_quiet(cpu)) {
        psx_check_interrupts_count_quiet(cpu);
        return;
    }
    psx_check_interrupts_slow(cpu);
}
