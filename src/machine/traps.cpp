// Interrupt and exception delivery. Translated code calls the check at every block end; when an
// enabled interrupt is pending and the guest allows it, the handler at the exception vector runs
// as a nested dispatch on top of the interrupted native frames and, after its RFE, the guest
// registers are handed back to them.
//
// Not wired yet, because the parts they need do not exist in this build: the host maintenance
// polls (save states, rewind, self-check, debug server), netplay, idle skip, the scheduler
// loop's RFE resume and thread switches (so a deferred switch stays pending and a handler that
// switched threads returns into the interrupted frames), and the fiber-owner bookkeeping.
//
// The frames a handler escape crosses (dispatcher and handler) belong to other modules; the
// delivery frame itself holds only plain data, and what it changes after arming the buffer is
// volatile.
#include "machine/traps.h"

#include <cstdlib>
#include <cstring>

#include "core/bios_dispatch.h"
#include "core/native_inline.h"
#include "machine/bios_registry.h"
#include "machine/exceptions_native.h"
#include "machine/guest_threads.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

extern "C" {

uint32_t g_exc_escape_reason = 0;
uint32_t g_rfe_escape_pending = 0;
uint32_t g_exception_real_epc = 0;
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
uint32_t psx_defer_switch_pending = 0;

}  // extern "C"

namespace {

constexpr uint32_t kSR = 12, kCause = 13, kEPC = 14;
constexpr uint32_t kSrIEc = 0x1u, kSrIM2 = 0x400u, kSrBEV = 0x400000u;
constexpr uint64_t kNoCycle = ~0ull;

int s_in_exception = 0;
int s_nest_depth = 0;
uint64_t s_cooldown_until = 0;
uint32_t s_last_check_pc = 0;
uint32_t s_compiled_resume_pc = 0;
uint64_t s_last_check_cycle = kNoCycle;
uint32_t s_defer_from = 0, s_defer_target = 0;
uint32_t s_changethread_in_handler = 0;
uint32_t s_last = 0xFFFFu;
uint32_t s_last_istat = 0;

// Settings, read once.
int s_same_thread_mode = -2;  // -2: unread

int same_thread_mode() {
    if (s_same_thread_mode == -2) {
        const char* v = std::getenv("PSX_SAME_THREAD_RESTORE");
        int m = (v && *v) ? std::atoi(v) : -1;
        if (m < -1 || m > 3) m = -1;
        s_same_thread_mode = m;
    }
    // Automatic: the netplay / self-check mode 3 is not part of this build, so mode 1.
    return s_same_thread_mode == -1 ? 1 : s_same_thread_mode;
}

inline bool pc_equal(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }

inline uint64_t now_cycle() { return psx_get_cycle_count(); }

void record_check(uint32_t pc) {
    s_last_check_pc = pc;
    s_last_check_cycle = now_cycle();
    ++total_checks;
}

// A resume candidate the handler may return to: RAM or BIOS ROM, word aligned.
bool usable_epc(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return false;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size) return true;
    return phys >= 0x1FC00000u && phys < 0x1FC80000u;
}

uint32_t current_tcb(CPUState* cpu) {
    const uint32_t pcb = cpu->read_word(0x80000108u);
    return pcb ? cpu->read_word(pcb) : 0;
}

void note_decision(uint32_t code) {
    if (code != s_last) s_last = code;
}

// The guest's exception entry and exit around one handler run. Everything kept for the exit is
// written before the buffer is armed; only `restarts` changes afterwards.
void deliver(CPUState* cpu, uint32_t check_pc) {
    if (cpu->ld_target != PSX_LD_NONE) cpu->ld_target = PSX_LD_NONE;  // no load delay across the entry
    s_last = 0x100;
    ++g_irq_deliver_count;
    ++exception_entries_total;
    const uint32_t pend0 = i_stat & i_mask;
    if (pend0 & 1u) ++g_vblank_deliver_count;
    if (pend0 & 4u) ++g_cdrom_deliver_count;
    PsxIrqCtxEntry* ring = psx_irqctx_begin();

    const int prev = s_in_exception;
    s_in_exception = 1;
    ++s_nest_depth;
    const uint32_t istat0 = i_stat;
    cpu->cop0[kCause] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;

    const uint32_t sr0 = cpu->cop0[kSR];
    cpu->cop0[kSR] = (sr0 & ~0x3Fu) | ((sr0 << 2) & 0x3Cu);

    uint32_t e;
    if (usable_epc(check_pc)) {
        e = check_pc;
        g_exc_escape_reason = 0;
    } else {
        psx_host_write_word(PSX_EXC_SENTINEL_EPC, 0);
        e = PSX_EXC_SENTINEL_EPC;
        g_exc_escape_reason = 3;
    }
    cpu->cop0[kEPC] = e;
    g_exception_real_epc = e;
    if (ring) {
        ring->sr = sr0;
        ring->candidate_pc = check_pc;
        ring->epc = e;
        ring->v0_entry = cpu->gpr[2];
        ring->v1_entry = cpu->gpr[3];
        ring->ra_entry = cpu->gpr[31];
        ring->sp = cpu->gpr[29];
    }

    uint32_t regs[32];
    std::memcpy(regs, cpu->gpr, sizeof regs);
    const uint32_t hi0 = cpu->hi, lo0 = cpu->lo;
    const uint32_t t0 = current_tcb(cpu);

    uint32_t handler;
    if (sr0 & kSrBEV) {
        handler = 0xBFC00180u;
    } else {
        // Carry out the vector stub's LUI/ADDIU and jump straight to its target.
        const uint32_t w0 = cpu->read_word(0x80000080u);
        const uint32_t w1 = cpu->read_word(0x80000084u);
        handler = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
        const uint32_t rt = (w1 >> 16) & 31u;
        if (rt != 0) cpu->gpr[rt] = handler;
    }

    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        ++g_psx_bail_anomaly;
    }
    jmp_buf outer;
    std::memcpy(outer, exception_jmpbuf, sizeof outer);
    const int32_t depth0 = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    const int32_t snap_depth = psx_snapshot_host_call_depth();
    ++g_exc_setjmp_epoch;
    const uint64_t entry_cycle = now_cycle();

    volatile uint32_t restarts = 0;
    const int jumped = setjmp(exception_jmpbuf);
    if (jumped != 0) {
        g_psx_dispatch_depth = 0;
        psx_snapshot_host_call_restore(snap_depth);
    }
    if (jumped == 0) {
        psx_dispatch(cpu, handler);
    } else if (jumped == 2) {
        // A state was restored inside the handler: run again from the restored PC.
        restarts = restarts + 1;
        if (setjmp(exception_jmpbuf) == 0) psx_dispatch(cpu, cpu->pc);
        g_psx_dispatch_depth = 0;
        psx_snapshot_host_call_restore(snap_depth);
    }

    std::memcpy(exception_jmpbuf, outer, sizeof outer);
    g_psx_dispatch_depth = depth0;

    // ---- Exit ----
    const uint32_t p = cpu->pc;
    const uint32_t r = g_exception_real_epc;
    const uint32_t t1 = current_tcb(cpu);
    const bool outer_exit = prev == 0;
    const uint32_t reason = g_exc_escape_reason;
    const int mode = same_thread_mode();
    const bool rfe_reason = reason == 1 || reason == 2;
    const bool same_tcb = t0 != 0 && t0 == t1;
    bool same = false;
    switch (mode) {
    case 1: same = reason != 3 && r != 0 && pc_equal(p, r); break;
    case 2: same = reason != 3 && r != 0 && pc_equal(p, r) && same_tcb; break;
    case 3: same = rfe_reason && same_tcb; break;
    default: break;
    }
    if (r == PSX_EXC_SENTINEL_EPC && same_tcb && rfe_reason) {
        // No top-level resume exists in this build: nothing is left to continue at.
        cpu->pc = 0;
        same = true;
    }
    const bool hand_back = reason == 3 || same;
    if (ring) {
        ring->exit_pc = p;
        ring->reason = reason;
        ring->same_thread = same ? 1u : 0u;
        ring->handed_back = hand_back ? 1u : 0u;
        ring->v0_exit = cpu->gpr[2];
        ring->v1_exit = cpu->gpr[3];
        ring->ra_exit = cpu->gpr[31];
        ring->restarts = restarts;
        ring->exit_cycle = now_cycle();
    }
    if (hand_back) {
        const uint32_t k0 = cpu->gpr[26];
        const bool keep_k0 = mode == 1 && reason == 1 && same && outer_exit && same_tcb && e != 0 &&
                             e != PSX_EXC_SENTINEL_EPC && pc_equal(p, e) && e == r;
        std::memcpy(cpu->gpr, regs, sizeof regs);
        cpu->hi = hi0;
        cpu->lo = lo0;
        if (keep_k0) cpu->gpr[26] = k0;
    }
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    s_changethread_in_handler = 0;
    if (!(cpu->cop0[kSR] & kSrIEc)) {
        const uint32_t sr = cpu->cop0[kSR];
        cpu->cop0[kSR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    }
    s_in_exception = prev;
    if (s_nest_depth > 0) --s_nest_depth;

    const uint64_t now = now_cycle();
    if ((i_stat & i_mask) != 0 && i_stat == istat0) {
        s_cooldown_until = now + 8192;  // nothing acknowledged: give the guest room
    } else if (((istat0 & ~i_stat) & 0x80u) || ((i_stat & i_mask) & 0x80u)) {
        s_cooldown_until = 0;  // controller-port exchanges need every interrupt promptly
    } else {
        s_cooldown_until = now + 128;
    }
    psx_irq_diag_note_exit(pend0, now - entry_cycle);
}

// Gates and delivery; answers the decision code.
uint32_t decide(CPUState* cpu, uint32_t check_pc) {
    ++s_irq_path_eval;
    const uint32_t sr = cpu->cop0[kSR];
    const uint32_t pend = i_stat & i_mask;
    const uint32_t sw = cpu->cop0[kCause] & sr & 0x300u;
    if (pend == 0 && sw == 0) {
        s_last = 0;
        return 0;
    }
    uint32_t code = 0;
    if (s_in_exception) {
        if (s_nest_depth >= 2) {
            ++g_nestgate_depth;
            code = 0x201;
        } else if (g_rfe_escape_pending) {
            ++g_nestgate_rfepend;
            code = 0x201;
        } else if (g_exc_escape_reason != 0) {
            ++g_nestgate_escreason;
            code = 0x201;
        } else if (!(sr & kSrIEc)) {
            ++g_nestgate_iec;
            code = 0x201;
        }
        if (code) ++exception_reentry_blocks;
    }
    if (!code && s_cooldown_until != 0) {
        if (now_cycle() < s_cooldown_until) code = 0x202;
        else s_cooldown_until = 0;
    }
    if (!code && !(sr & kSrIEc)) code = 0x203;
    if (!code && !((pend != 0 && (sr & kSrIM2)) || sw != 0)) code = 0x204;
    if (code) {
        note_decision(code);
        return code;
    }
    deliver(cpu, check_pc);
    return 0x100;
}

void full_path(CPUState* cpu, uint32_t check_pc) {
    record_check(check_pc);
    interrupts_service_scheduled_events();
    if (!s_in_exception) ++dispatch_count;
    if (i_stat != s_last_istat) s_last_istat = i_stat;
    decide(cpu, check_pc);
}

uint64_t hook_cooldown_until() { return s_cooldown_until; }
void hook_set_cooldown_until(uint64_t c) { s_cooldown_until = c; }
void hook_deferred_get(uint32_t* from, uint32_t* target, uint32_t* pending) {
    if (from) *from = s_defer_from;
    if (target) *target = s_defer_target;
    if (pending) *pending = psx_defer_switch_pending;
}
void hook_deferred_set(uint32_t from, uint32_t target, uint32_t pending) {
    s_defer_from = from;
    s_defer_target = target;
    psx_defer_switch_pending = pending ? 1u : 0u;
}
uint64_t hook_last_check_cycle() { return s_last_check_cycle; }

// The interrupt controller resets and saves the delivery state through these.
struct HookRegistration {
    HookRegistration() {
        static const PsxIrqDeliveryHooks hooks = {psx_irq_delivery_reset, hook_cooldown_until,
                                                  hook_set_cooldown_until, hook_deferred_get,
                                                  hook_deferred_set, hook_last_check_cycle};
        psx_irq_set_delivery_hooks(&hooks);
    }
};
const HookRegistration s_hook_registration;

}  // namespace

extern "C" {

void psx_irq_delivery_reset(int after_restore) {
    (void)after_restore;  // both resets clear the same state in this build
    s_in_exception = 0;
    s_nest_depth = 0;
    s_cooldown_until = 0;
    s_changethread_in_handler = 0;
    psx_defer_switch_pending = 0;
    s_defer_from = s_defer_target = 0;
    s_last_check_pc = 0;
    s_compiled_resume_pc = 0;
    s_last_check_cycle = kNoCycle;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_exception_real_epc = 0;
    s_last = 0xFFFFu;
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t next_pc) {
    ++psx_hr_interrupt_at_calls;
    const uint32_t old = s_compiled_resume_pc;
    s_compiled_resume_pc = next_pc;
    psx_check_interrupts(cpu);
    s_compiled_resume_pc = old;
}

void psx_check_interrupts(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return;
    psx_cyc_batch_flush();
    const uint32_t check_pc = s_compiled_resume_pc;
    ++s_irq_path_entry;
    const uint32_t sr = cpu->cop0[kSR];
    if (s_in_exception) {
        // A handler that keeps interrupts off pays no more than this.
        if (!(sr & kSrIEc)) return;
        full_path(cpu, check_pc);
        return;
    }
    const uint32_t pend = i_stat & i_mask;
    const uint32_t sw = cpu->cop0[kCause] & sr & 0x300u;
    const uint32_t d = psx_defer_switch_pending;
    if (!d && pend && (sr & 0x401u) != 0x401u) {
        ++s_irq_path_fast_sr;
        ++s_fast_maintenance;
        return;
    }
    if (!pend && !sw && !d) {
        ++s_irq_path_fast_none;
        ++s_fast_maintenance;
        return;
    }
    if (d || pend == 0) {
        full_path(cpu, check_pc);
        return;
    }
    record_check(check_pc);
    decide(cpu, check_pc);
}

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return s_last_check_cycle != kNoCycle && s_last_check_cycle == now_cycle() && pc_equal(s_last_check_pc, pc);
}

int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return 0;
    if (psx_defer_switch_pending) {
        ++s_need_defer;
        return 1;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_skip_none;
        return 0;
    }
    if ((cpu->cop0[kSR] & 0x401u) != 0x401u) {
        ++s_skip_sr;
        return 0;
    }
    if (s_cooldown_until != 0 && now_cycle() < s_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (s_in_exception && (s_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return;
    s_compiled_resume_pc = pc;
    s_last_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_resume_pc = 0;
    s_last_check_pc = 0;
    s_last_check_cycle = kNoCycle;
}

uint32_t psx_last_irq_check_pc(void) { return s_last_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_resume_pc; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
int psx_deferred_switch_is_pending(void) { return psx_defer_switch_pending != 0; }
void psx_note_changethread_in_handler_switch(void) { s_changethread_in_handler = 1; }
uint32_t psx_irq_last_decision(void) { return s_last; }
uint64_t psx_irq_cooldown_until(void) { return s_cooldown_until; }

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending) return;
    if (s_in_exception) {
        // The dispatcher will reach the sentinel and leave the handler there.
        if (cpu->pc == PSX_EXC_SENTINEL_EPC) return;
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
