// Interrupt delivery is not wired yet: the check has nothing to deliver and returns at once,
// so no handler ever runs and the escape state stays idle.
#include "machine/traps.h"


#include "machine/exceptions_native.h"

extern "C" {

uint32_t g_exc_escape_reason = 0;
uint32_t g_rfe_escape_pending = 0;
uint32_t g_exception_real_epc = 0;
jmp_buf exception_jmpbuf;

}  // extern "C"

namespace {
int s_in_exception = 0;
int s_nest_depth = 0;
}  // namespace

extern "C" {

void psx_check_interrupts_at(CPUState* cpu, uint32_t next_pc) {
    (void)next_pc;
    psx_check_interrupts(cpu);
}

void psx_check_interrupts(CPUState* cpu) { (void)cpu; }

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

// No check records its cycle yet, so none counts as already done.
int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    (void)pc;
    return 0;
}

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending) return;
    if (s_in_exception) {
        // The dispatcher will reach the sentinel and leave the handler there.
        if (cpu->pc == 0x80000048u) return;
        g_rfe_escape_pending = 0;
        if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
        longjmp(exception_jmpbuf, 1);
    }
    // Outside handlers an RFE resume needs the scheduler loop, which is not running yet.
    g_rfe_escape_pending = 0;
}

int psx_get_in_exception(void) { return s_in_exception; }
int psx_exception_nest_depth(void) { return s_nest_depth; }

int psx_rfe_mark_escape(void) {
    g_rfe_escape_pending = 1;
    if (s_in_exception && g_exc_escape_reason != 3) g_exc_escape_reason = 1;
    return s_in_exception;
}

void psx_exception_longjmp(void) {
    // The buffer is armed only while a handler runs; jumping to it otherwise would land in a
    // dead frame.
    if (s_nest_depth <= 0) trap_crash("exception longjmp outside a handler");
    longjmp(exception_jmpbuf, 1);
}

}  // extern "C"
