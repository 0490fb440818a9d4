// TCB access goes through the CPU record's bus handlers, as the kernel's own code would.
#include "machine/guest_threads.h"

#include <cstdio>

#include "machine/exceptions_native.h"
#include "machine/interrupts.h"
#include "machine/traps.h"

extern "C" {

uint32_t g_pc0_reason = 0;

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb) {
    if (!cpu || !cpu->read_word) return 0;
    uint32_t base = cpu->read_word(PSX_KERNEL_TCB_TABLE);
    uint32_t size = cpu->read_word(PSX_KERNEL_TCB_TABLE_SIZE);
    if (base == 0 || size == 0) return 0;
    uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

uint32_t psx_sched_current_tcb(CPUState* cpu) {
    if (!cpu || !cpu->read_word) return 0;
    uint32_t pcb = cpu->read_word(PSX_KERNEL_PCB_PTR);
    return pcb ? cpu->read_word(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    if (!cpu || !cpu->read_word || !cpu->write_word) return;
    uint32_t pcb = cpu->read_word(PSX_KERNEL_PCB_PTR);
    if (pcb) cpu->write_word(pcb, tcb);
}

static void sentinel_fatal(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXC_SENTINEL, tcb, where);
    trap_crash(msg);
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == PSX_EXC_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t n = 1; n < 32; n++) {
        if (n == 26) continue;  // k0 belongs to the kernel's exception code
        cpu->write_word(tcb + PSX_TCB_GPR(n), cpu->gpr[n]);
    }
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->write_word(tcb + PSX_TCB_PC, resume_pc);
    cpu->write_word(tcb + PSX_TCB_HI, cpu->hi);
    cpu->write_word(tcb + PSX_TCB_LO, cpu->lo);
    cpu->write_word(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
    cpu->write_word(tcb + PSX_TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
}

uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    uint32_t pc = cpu->read_word(tcb + PSX_TCB_PC);
    if (pc == PSX_EXC_SENTINEL) sentinel_fatal(tcb, "restore_context_from_tcb");
    for (uint32_t n = 1; n < 32; n++) {
        if (n == 26) continue;
        cpu->gpr[n] = cpu->read_word(tcb + PSX_TCB_GPR(n));
    }
    cpu->hi = cpu->read_word(tcb + PSX_TCB_HI);
    cpu->lo = cpu->read_word(tcb + PSX_TCB_LO);
    uint32_t sr = cpu->read_word(tcb + PSX_TCB_SR);
    cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    uint32_t cause = cpu->read_word(tcb + PSX_TCB_CAUSE);
    cause = (i_stat & i_mask & 0x7FFu) ? (cause | 0x400u) : (cause & ~0x400u);
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    cpu->gpr[26] = pc;  // as the kernel's return from exception would load it
    return pc;
}

// The SYSCALL leaves through the current thread's TCB, as the kernel's return from
// exception does.
static uint32_t change_thread_return(CPUState* cpu) {
    uint32_t t = psx_sched_current_tcb(cpu);
    if (t != 0) {
        for (uint32_t n = 1; n < 32; n++) cpu->gpr[n] = cpu->read_word(t + 12u + 4u * (n - 1u));
        cpu->hi = cpu->read_word(t + PSX_TCB_HI);
        cpu->lo = cpu->read_word(t + PSX_TCB_LO);
        cpu->pc = cpu->read_word(t + PSX_TCB_PC);
        uint32_t sr = cpu->read_word(t + PSX_TCB_SR);
        cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        if (psx_get_in_exception()) {
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
    } else {
        uint32_t sr = cpu->cop0[PSX_COP0_SR];
        cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
    }
    return 1;
}

// Switching threads needs the scheduler loop (or per-thread fibers), which this build does
// not run yet: a change to the running thread continues after the SYSCALL, and every other
// request is refused the way the kernel refuses an invalid one.
uint32_t psx_change_thread(CPUState* cpu) {
    uint32_t c = psx_sched_current_tcb(cpu);
    uint32_t n = cpu->gpr[5];
    if (!psx_get_in_exception() && n == c && psx_sched_tcb_valid(cpu, c)) {
        cpu->pc = 0;
        return 0;
    }
    return change_thread_return(cpu);
}

}  // extern "C"
