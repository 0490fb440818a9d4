// Interrupt and exception delivery. Translated code calls the check at every block end; when an
// enabled interrupt is pending and the guest allows it, the handler at the exception vector runs
// as a nested dispatch on top of the interrupted native frames and, after its RFE, the guest
// registers are handed back to them.
//
// A handler that redirected its thread, or switched to another one, is not returned into the
// interrupted native frames: the scheduler loop resumes the thread instead (or, while native
// frames are nested, the switch is deferred to a shallower check).
//
// Idle skip is consulted on the quiet path and the full path. Not wired yet, because the parts
// they need do not exist in this build: the netplay presentation flush and the mod runtime's
// function-entry context.
//
// The frames a handler escape crosses (dispatcher and handler) belong to other modules; the
// delivery frame itself holds only plain data, and what it changes after arming the buffer is
// volatile. A jump buffer is only entered from the fiber whose stack armed it.
#include "machine/traps.h"
#include "machine/idle_skip.h"
#include "machine/traps_quiet.h"

#include <cstdlib>
#include <cstring>

#include "machine/load_delay_slot.h"
#include "machine/lockstep.h"
#include "machine/kept_word.h"
#include "machine/debug_hooks.h"
#include "machine/debug_server_hooks.h"
#include "machine/event_trace.h"
#include "machine/dispatch_state.h"
#include "machine/interp_state.h"
#include "machine/cycle_charge.h"
#include "machine/bios_registry.h"
#include "machine/exceptions_native.h"
#include "machine/guest_threads.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/mod_dispatch_hooks.h"
#include "machine/call_units.h"
#include "machine/overlay_shadow.h"
#include "platform/env.h"
#include "machine/host_polls.h"
#include "machine/published.h"

extern "C" {

uint32_t g_exc_escape_reason = 0;
uint32_t g_rfe_escape_pending = 0;
uint32_t g_exception_real_epc = 0;
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
uint32_t psx_defer_switch_pending = 0;
// Idle skip starts unread, which the quiet check must treat as possibly on.
uint32_t g_psx_irq_rare = PSX_IRQ_RARE_IDLE_SKIP;
PsxFiber* g_exception_owner_fiber = nullptr;
int32_t g_pending_exception_longjmp = 0;
int g_psx_irq_in_exception = 0;
uint32_t g_psx_irq_last_check_pc = 0;
uint64_t g_psx_irq_last_check_cycle = ~0ull;

}  // extern "C"

namespace {

constexpr uint32_t kSR = 12, kCause = 13, kEPC = 14;
constexpr uint32_t kSrIEc = 0x1u, kSrIM2 = 0x400u, kSrBEV = 0x400000u;
constexpr uint64_t kNoCycle = ~0ull;

// The two flags this file owns that the quiet check reads through the rare word: each write
// keeps its bit.
void set_in_handler(int v) {
    published_set(g_psx_irq_in_exception, v);
    psx_irq_rare_set(PSX_IRQ_RARE_IN_HANDLER, v != 0);
}
void set_defer_pending(uint32_t v) {
    psx_defer_switch_pending = v;
    psx_irq_rare_set(PSX_IRQ_RARE_DEFER_SWITCH, v != 0);
}

int s_nest_depth = 0;
uint64_t s_cooldown_until = 0;
uint32_t s_compiled_resume_pc = 0;
uint32_t s_defer_from = 0, s_defer_target = 0;
uint32_t s_changethread_in_handler = 0;
uint32_t s_last = 0xFFFFu;
uint32_t s_last_istat = 0;

// Settings, read once.
int s_same_thread_mode = -2;  // -2: unread
int s_clear_resume_latch = -1;  // -1: unread
int s_defer_switch = -1;
psx_exc_resume_latch_set_fn s_resume_latch_set = nullptr;

bool clear_resume_latch_on() {
    if (s_clear_resume_latch < 0) {
        // Unset, empty or not a number: on.
        const auto v = cvx::platform::env_get("PSX_EXC_CLEAR_RESUME_LATCH");
        const auto n = v ? cvx::platform::parse_i32(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
        s_clear_resume_latch = n ? (*n != 0) : 1;
    }
    return s_clear_resume_latch != 0;
}

bool defer_switch_on() {
    if (s_defer_switch < 0) s_defer_switch = cvx::platform::env_flag_on_unless_zero("PSX_DEFER_SWITCH") ? 1 : 0;
    return s_defer_switch != 0;
}

uint32_t safe_resume_pc() {
    const PsxIrqResumeContextHooks* h = psx_irq_resume_context_hooks();
    return h->safe_resume_pc ? h->safe_resume_pc() : 0;
}

int32_t pump_site() {
    const PsxIrqResumeContextHooks* h = psx_irq_resume_context_hooks();
    return h->pump_site ? h->pump_site() : 0;
}

PsxFiber* current_fiber() {
    PsxFiber* f = psx_fiber_current();
    return f ? f : psx_fiber_convert_thread();
}

int same_thread_mode() {
    if (s_same_thread_mode == -2) {
        const auto v = cvx::platform::env_get("PSX_SAME_THREAD_RESTORE");
        const auto n = v ? cvx::platform::parse_i32(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
        s_same_thread_mode = n && *n >= -1 && *n <= 3 ? *n : -1;
    }
    if (s_same_thread_mode != -1) return s_same_thread_mode;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

inline bool pc_equal(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }

inline uint64_t now_cycle() { return psx_get_cycle_count(); }

void record_check(uint32_t pc) {
    g_psx_irq_last_check_pc = pc;
    g_psx_irq_last_check_cycle = now_cycle();
    published_inc(total_checks);
}

// A resume candidate the handler may return to: RAM or BIOS ROM, word aligned.
bool usable_epc(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return false;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size) return true;
    return phys >= 0x1FC00000u && phys < 0x1FC80000u;
}

// After a state load the first check may come before any latch is set: the thread then
// continues at the PC the resume put in the CPU.
uint32_t epc_candidate(const CPUState* cpu, uint32_t check_pc) {
    return check_pc == 0 && psx_scheduler_top_level_resume_active() ? cpu->pc : check_pc;
}

uint32_t current_tcb(CPUState* cpu) {
    const uint32_t pcb = cpu->read_word(0x80000108u);
    return pcb ? cpu->read_word(pcb) : 0;
}

void note_decision(uint32_t code) {
    if (code != s_last) {
        s_last = code;
        event_ring_record(2, static_cast<uint8_t>(code & 0xFFu));
    }
}

void maintenance_polls(CPUState* cpu, uint32_t pc) {
    savestate_poll(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    psx_selfcheck_poll(cpu, pc);
    psx_rewind_poll(cpu, pc);
    debug_server_poll();
}

// Out of line: the polls run once per 16384 quiet checks, and the quiet check stays small.
__attribute__((noinline, cold)) void fast_maintenance(CPUState* cpu) { maintenance_polls(cpu, s_compiled_resume_pc); }

void fast_path(CPUState* cpu) {
    if ((++s_fast_maintenance & 0x3FFFu) == 0 || g_psx_savestate_pending) fast_maintenance(cpu);
}

// A shadowed overlay call must unwind before a guest thread switch; the switch is retried at a
// later check.
bool overlay_refuses_switch() { return overlay_loader_shadow_native_thread_switch_bail() != 0; }

// The guest's exception entry and exit around one handler run. Everything kept for the exit is
// written before the buffer is armed; only `restarts` changes afterwards.
void deliver(CPUState* cpu, uint32_t check_pc, uint32_t candidate) {
    // The handler and the register copy handed back after it must see the interpreter's
    // pending load landed; no load-timing delay crosses the entry either.
    dirty_ram_ld_delay_flush(cpu->gpr);
    if (cpu->ld_target != PSX_LD_NONE) cpu->ld_target = PSX_LD_NONE;
    s_last = 0x100;
    event_ring_record_aux(1, 0, check_pc);
    published_inc(g_irq_deliver_count);
    published_inc(exception_entries_total);
    const uint32_t pend0 = i_stat & i_mask;
    if (pend0 & 1u) published_inc(g_vblank_deliver_count);
    if (pend0 & 4u) ++g_cdrom_deliver_count;
    PsxIrqCtxEntry* ring = psx_irqctx_begin();
    ls_note_exception_entry();

    const int prev = g_psx_irq_in_exception;
    set_in_handler(1);
    ++s_nest_depth;
    const uint32_t istat0 = i_stat;
    cpu->cop0[kCause] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;

    const uint32_t sr0 = cpu->cop0[kSR];
    cpu->cop0[kSR] = (sr0 & ~0x3Fu) | ((sr0 << 2) & 0x3Cu);

    uint32_t e;
    if (usable_epc(candidate)) {
        e = candidate;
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
        ring->candidate_pc = candidate;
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

    const int32_t pending0 = g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    PsxFiber* const owner0 = g_exception_owner_fiber;
    g_exception_owner_fiber = current_fiber();
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        published_inc(g_psx_bail_anomaly);
    }
    const uint32_t l0 = safe_resume_pc();
    const bool clear_latch = clear_resume_latch_on() && s_resume_latch_set != nullptr;
    if (clear_latch) s_resume_latch_set(0);
    // The handler is a dispatch of its own: not part of an interpreted run, in the exception
    // phase. Kept here because an escape out of the handler skips the interpreter's own restore.
    const int32_t interp_active0 = g_dirty_interp_active, phase0 = g_exec_phase;
    g_dirty_interp_active = 0;
    published_set(g_exec_phase, 3);
    // A handler's bus traffic is not the native code a lockstep recording checks. Paired with
    // the decrement at the exit, which every way out of the handler passes.
    ls_suppress_begin();
    jmp_buf outer;
    std::memcpy(outer, exception_jmpbuf, sizeof outer);
    const int32_t depth0 = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    const int32_t snap_depth = psx_snapshot_host_call_depth();
    ++g_exc_setjmp_epoch;
    const uint64_t entry_cycle = now_cycle();

    // A plugin callback the handler escapes from leaves no plugin call context behind.
    CorvantixV4::FunctionEntryContext mod_context;
    CorvantixV4::mod_runtime_function_entry_context_save(&mod_context);
    volatile uint32_t restarts = 0;
    int jumped = setjmp(exception_jmpbuf);
    if (jumped == 0) psx_dispatch(cpu, handler);
    while (jumped != 0) {
        psx_snapshot_host_call_restore(snap_depth);
        g_psx_dispatch_depth = 0;
        if (jumped != 2) {
            debug_server_log_restore_event(4, cpu->pc, 1);
            break;
        }
        // A state was restored inside the handler: run again from the restored PC.
        restarts = restarts + 1;
        debug_server_log_restore_event(3, cpu->pc, 2);
        jumped = setjmp(exception_jmpbuf);
        if (jumped == 0) psx_dispatch(cpu, cpu->pc);
    }

    CorvantixV4::mod_runtime_function_entry_context_restore(&mod_context);
    std::memcpy(exception_jmpbuf, outer, sizeof outer);
    g_psx_dispatch_depth = depth0;
    g_exception_owner_fiber = owner0;
    g_pending_exception_longjmp = pending0;
    if (clear_latch) s_resume_latch_set(l0);
    g_dirty_interp_active = interp_active0;
    published_set(g_exec_phase, phase0);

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
        // Nothing to continue at but a resume the scheduler armed.
        if (psx_scheduler_top_level_resume_active()) {
            if (s_compiled_resume_pc)
                cpu->pc = s_compiled_resume_pc;
            else if (g_psx_irq_last_check_pc)
                cpu->pc = g_psx_irq_last_check_pc;
        } else {
            cpu->pc = 0;
        }
        same = true;
    }
    // A handler that left for another PC of the same thread, having saved that PC in the
    // thread's TCB, has redirected the thread. Stepping over a GTE command is no redirection.
    bool redirected = false;
    if (l0 == 0 && outer_exit && rfe_reason && e != 0 && e != PSX_EXC_SENTINEL_EPC && same_tcb && p != 0 &&
        !pc_equal(p, e) && psx_scheduler_can_resume_at(p)) {
        uint32_t saved = 0, w = 0;
        if (psx_peek_word(t1 + 136u, &saved) && pc_equal(saved, p)) {
            const bool gte_step = pc_equal(p, e + 4u) && psx_peek_word(e, &w) && (w & 0xFE000000u) == 0x4A000000u;
            redirected = !gte_step;
        }
    }
    // Without a usable EPC the thread is resumed by the loop (an RFE resume with the registers
    // handed back). Three guards the bare rule lacks, each keeping a case from going wrong:
    // the loop must be running (a jump to it otherwise stops the program), the HLE scheduler
    // must be on (only it resumes threads from the loop; with fibers the handler's return is
    // handed back in place), and the handler must not have left for the sentinel itself
    // (resuming there would run the sentinel's NOP outside any handler).
    const bool sentinel_resume = !redirected && reason == 3 && psx_scheduler_loop_running() &&
                                 psx_hle_scheduler_enabled() && p != PSX_EXC_SENTINEL_EPC;
    const bool hand_back = !redirected && (reason == 3 || same);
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
    const bool cth = s_changethread_in_handler != 0;
    s_changethread_in_handler = 0;
    if (!(cpu->cop0[kSR] & kSrIEc)) {
        const uint32_t sr = cpu->cop0[kSR];
        cpu->cop0[kSR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    }
    set_in_handler(prev);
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
    ls_suppress_end();

    if (redirected || sentinel_resume) {
        if (overlay_refuses_switch()) return;
        psx_cyc_batch_flush();
        s_compiled_resume_pc = 0;
        g_dirty_interp_active = 0;  // the interpreted frames are abandoned
        psx_scheduler_rfe_resume(cpu, p, t1);
    }
    // Did the handler switch threads?
    if (!outer_exit || !psx_scheduler_loop_running() || !psx_hle_scheduler_enabled() || t0 == 0 || t1 == 0 ||
        t0 == t1)
        return;
    if (cpu->read_word(t1) != PSX_TCB_STATUS_IN_USE && !cth) return;
    if (overlay_refuses_switch()) return;
    if (defer_switch_on() && (g_psx_dispatch_depth != 0 || g_call_unit_depth != 0) && !cth &&
        (r & 0x1FFF0000u) != 0 && (r & 3u) == 0 && psx_is_dispatchable(r)) {
        // Native frames are nested: they finish their work in the old thread, and a shallower
        // check performs the switch.
        std::memcpy(cpu->gpr, regs, sizeof regs);
        cpu->hi = hi0;
        cpu->lo = lo0;
        cpu->cop0[kSR] = sr0;
        cpu->pc = r;
        psx_sched_set_current_tcb(cpu, t0);
        s_defer_from = t0;
        s_defer_target = t1;
        set_defer_pending(1u);
        s_compiled_resume_pc = 0;
        debug_server_log_thread_event(31, cpu, t0, t1, cpu->pc);
        return;
    }
    debug_server_log_thread_event(30, cpu, t0, t1, cpu->pc);
    s_compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_switch_escape(cpu, t0, t1);
}

// A deferred switch at a full check outside handlers. Answers true when the check must return.
bool deferred_switch(CPUState* cpu) {
    if (!psx_defer_switch_pending || !psx_hle_scheduler_enabled()) return false;
    const uint32_t from = s_defer_from, target = s_defer_target, pc = g_psx_irq_last_check_pc;
    if (from == 0 || target == 0 || psx_sched_current_tcb(cpu) != from) {
        set_defer_pending(0u);
        s_defer_from = s_defer_target = 0;
        debug_server_log_thread_event(33, cpu, from, target, pc);
        return false;
    }
    if (pc == 0 || (pc & 3u) || !psx_is_dispatchable(pc) || pump_site() != 0 || !psx_scheduler_loop_running())
        return false;
    if (overlay_refuses_switch()) return true;
    set_defer_pending(0u);
    s_defer_from = s_defer_target = 0;
    dirty_ram_ld_delay_flush(cpu->gpr);  // the saved registers must be final
    if (cpu->ld_target != PSX_LD_NONE) cpu->ld_target = PSX_LD_NONE;
    psx_sched_save_context(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, target);
    debug_server_log_thread_event(32, cpu, from, target, pc);
    s_compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_switch_escape(cpu, from, target);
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
    if (g_psx_irq_in_exception) {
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
        if (code) published_inc(exception_reentry_blocks);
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
    deliver(cpu, check_pc, epc_candidate(cpu, check_pc));
    return 0x100;
}

void full_path(CPUState* cpu, uint32_t check_pc) {
    record_check(check_pc);
    if ((total_checks & 0x3FFFu) == 0) debug_server_poll();
    interrupts_service_scheduled_events();
    if ((i_stat & i_mask) == 0) psx_idle_note_check(cpu, g_psx_irq_last_check_pc);
    if (!g_psx_irq_in_exception) {
        savestate_poll(cpu, g_psx_irq_last_check_pc);
        psx_netplay_poll_snap(cpu, g_psx_irq_last_check_pc);
        psx_selfcheck_poll(cpu, g_psx_irq_last_check_pc);
        psx_rewind_poll(cpu, g_psx_irq_last_check_pc);
        if (deferred_switch(cpu)) return;
        published_inc(dispatch_count);
    }
    if (i_stat != s_last_istat) {
        s_last_istat = i_stat;
        event_ring_record(4, 0);
    }
    decide(cpu, check_pc);
}

void irq_path(CPUState* cpu, uint32_t check_pc) {
    record_check(check_pc);
    if ((total_checks & 0x3FFFu) == 0 || g_psx_savestate_pending) maintenance_polls(cpu, g_psx_irq_last_check_pc);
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
    set_defer_pending(pending ? 1u : 0u);
}
uint64_t hook_last_check_cycle() { return g_psx_irq_last_check_cycle; }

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
    set_in_handler(0);
    s_nest_depth = 0;
    s_cooldown_until = 0;
    s_changethread_in_handler = 0;
    set_defer_pending(0u);
    s_defer_from = s_defer_target = 0;
    g_psx_irq_last_check_pc = 0;
    s_compiled_resume_pc = 0;
    g_psx_irq_last_check_cycle = kNoCycle;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_exception_real_epc = 0;
    g_pending_exception_longjmp = 0;
    g_exception_owner_fiber = nullptr;
    s_last = 0xFFFFu;
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t next_pc) {
    ++psx_hr_interrupt_at_calls;
    const uint32_t old = s_compiled_resume_pc;
    s_compiled_resume_pc = next_pc;
    psx_check_interrupts(cpu);
    s_compiled_resume_pc = old;
}

}  // extern "C"

namespace {

// Everything but the quiet check: a pending or software interrupt, a deferred switch, a
// handler running, a savestate request, the idle skip switch not read yet, netplay.
__attribute__((noinline)) void check_interrupts_slow(CPUState* cpu) {
    const uint32_t latch = safe_resume_pc();
    const uint32_t check_pc = latch ? latch : s_compiled_resume_pc;
    if (psx_netplay_active()) {
        if (check_pc) g_psx_irq_last_check_pc = check_pc;
        // Two of this game's polling loops, where vblank alone must not be taken.
        if ((g_psx_irq_last_check_pc == 0x8006CD54u || g_psx_irq_last_check_pc == 0x800768C8u) && (i_stat & i_mask) == 1u)
            return;
    }
    if (!g_psx_irq_in_exception && g_psx_savestate_pending) savestate_poll(cpu, check_pc);
    ++s_irq_path_entry;
    const uint32_t sr = cpu->cop0[kSR];
    if (g_psx_irq_in_exception) {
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
        fast_path(cpu);
        return;
    }
    if (!pend && !sw && !d) {
        // Idle-loop skip observes the quiet checks; a skip can bring an interrupt due, which is
        // then taken here rather than one loop pass later. The first test keeps this free once
        // the switch is known to be off (-1 still lets the first read happen).
        if (g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled()) {
            record_check(check_pc);
            psx_idle_note_check(cpu, check_pc);
            if (i_stat & i_mask) {
                irq_path(cpu, check_pc);
                return;
            }
        }
        ++s_irq_path_fast_none;
        fast_path(cpu);
        return;
    }
    if (d || pend == 0) {
        full_path(cpu, check_pc);
        return;
    }
    irq_path(cpu, check_pc);
}

}  // namespace

extern "C" {

void psx_check_interrupts(CPUState* cpu) { psx_check_interrupts_inline(cpu); }

void psx_check_interrupts_commit_cycles(void) { psx_cyc_batch_flush(); }

void psx_check_interrupts_slow(CPUState* cpu) {
    // Verify mode: a word left set by a setter that cleared its flag without its bit sends quiet
    // checks here, which count as general ones.
    if (__builtin_expect(g_psx_interp_fast_verify > 0, 0)) psx_irq_rare_check();
    check_interrupts_slow(cpu);
}

uint32_t psx_irq_rare_from_flags(void) {
    uint32_t w = 0;
    if (psx_defer_switch_pending) w |= PSX_IRQ_RARE_DEFER_SWITCH;
    if (g_psx_irq_in_exception) w |= PSX_IRQ_RARE_IN_HANDLER;
    if (g_psx_savestate_pending) w |= PSX_IRQ_RARE_SAVESTATE;
    if (g_idle_skip_enabled < 0) w |= PSX_IRQ_RARE_IDLE_SKIP;
    if (g_psx_guest_time_frozen) w |= PSX_IRQ_RARE_TIME_FROZEN;
    if (g_psx_netplay_active) w |= PSX_IRQ_RARE_NETPLAY;
    return w;
}

void psx_irq_rare_refresh(void) { __atomic_store_n(&g_psx_irq_rare, psx_irq_rare_from_flags(), __ATOMIC_RELAXED); }

const char* psx_irq_rare_name(uint32_t bit) {
    static const char* const kNames[PSX_IRQ_RARE_COUNT] = {"deferred thread switch", "handler running",
                                                           "savestate request", "idle skip", "guest time frozen",
                                                           "netplay session"};
    return psx_kept_word_bit_name(kNames, PSX_IRQ_RARE_COUNT, bit);
}

void psx_irq_rare_check(void) {
    psx_kept_word_check(g_psx_irq_rare, psx_irq_rare_from_flags(), "interrupt check's rare word differs from the flags: ",
                        psx_irq_rare_name);
}

void psx_check_interrupts_quiet_maintenance(CPUState* cpu) { fast_maintenance(cpu); }

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return psx_interrupts_checked_at_current_cycle_inline(pc); }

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
    if (g_psx_irq_in_exception && (s_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return;
    s_compiled_resume_pc = pc;
    g_psx_irq_last_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_resume_pc = 0;
    g_psx_irq_last_check_pc = 0;
    g_psx_irq_last_check_cycle = kNoCycle;
}

uint32_t psx_last_irq_check_pc(void) { return g_psx_irq_last_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_resume_pc; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
int psx_deferred_switch_is_pending(void) { return psx_defer_switch_pending != 0; }
void psx_note_changethread_in_handler_switch(void) { s_changethread_in_handler = 1; }
uint32_t psx_irq_last_decision(void) { return s_last; }
uint64_t psx_irq_cooldown_until(void) { return s_cooldown_until; }

int psx_exc_sentinel_reached(uint32_t pc) {
    if (pc != PSX_EXC_SENTINEL_EPC) return 0;
    if (g_psx_irq_in_exception && g_exception_real_epc == PSX_EXC_SENTINEL_EPC) return 1;
    const uint32_t off = PSX_EXC_SENTINEL_EPC & 0x1FFFFFFFu;
    uint32_t w = 0;
    if (g_psx_ram && off + 4u <= g_psx_ram_size) std::memcpy(&w, g_psx_ram + off, 4);
    return w == 0;
}

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending) return;
    if (g_psx_irq_in_exception) {
        // The dispatcher will reach the sentinel and leave the handler there.
        if (psx_exc_sentinel_reached(cpu->pc)) return;
        // Only the handler's own fiber can take the jump; elsewhere the flag waits for it.
        if (psx_fiber_current() != g_exception_owner_fiber) return;
        g_rfe_escape_pending = 0;
        if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
        overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, 1);
    }
    g_rfe_escape_pending = 0;
    // An RFE outside handlers that left for the PC saved in the current thread's TCB, below
    // nested native frames: the loop resumes the thread there.
    const uint32_t pc = cpu->pc;
    if ((g_psx_dispatch_depth <= 1 && g_call_unit_depth == 0) || !psx_scheduler_can_resume_at(pc)) return;
    uint32_t pcb = 0, t = 0, saved = 0;
    if (!psx_peek_word(0x80000000u | PSX_KERNEL_PCB_PTR, &pcb) || pcb == 0 || !psx_peek_word(pcb, &t) || t == 0 ||
        !psx_peek_word(t + PSX_TCB_PC, &saved) || !pc_equal(saved, pc))
        return;
    if (overlay_refuses_switch()) return;
    psx_cyc_batch_flush();
    s_compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_rfe_resume(cpu, pc, t);
}

int psx_get_in_exception(void) { return published_get(g_psx_irq_in_exception); }  // the samplers read it
int psx_exception_nest_depth(void) { return s_nest_depth; }

int psx_rfe_mark_escape(void) {
    g_rfe_escape_pending = 1;
    if (g_psx_irq_in_exception && g_exc_escape_reason != 3) g_exc_escape_reason = 1;
    return g_psx_irq_in_exception;
}

void psx_exception_longjmp(void) {
    // The buffer is armed only while a handler runs; jumping to it otherwise would land in a
    // dead frame.
    if (s_nest_depth <= 0) trap_crash("exception longjmp outside a handler");
    debug_server_log_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 1);
    deferred_exception_longjmp(1);
}

void deferred_exception_longjmp(int value) {
    if (s_nest_depth <= 0) trap_crash("exception longjmp outside a handler");
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    if (g_exception_owner_fiber && psx_fiber_current() != g_exception_owner_fiber) {
        g_pending_exception_longjmp = value;
        psx_fiber_switch(g_exception_owner_fiber);
        // The owner took the jump; this fiber's frames belong to an abandoned handler run.
        trap_crash("exception escape resumed on a fiber that does not own the handler");
    }
    longjmp(exception_jmpbuf, value);
}

int psx_restore_state_escape(void) {
    if (!g_psx_irq_in_exception) return 0;
    debug_server_log_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 2);
    deferred_exception_longjmp(2);
}

void psx_exception_take_parked_jump(void) {
    const int32_t v = g_pending_exception_longjmp;
    if (v == 0 || s_nest_depth <= 0 || psx_fiber_current() != g_exception_owner_fiber) return;
    g_pending_exception_longjmp = 0;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, v);
}

void psx_exc_set_resume_latch_setter(psx_exc_resume_latch_set_fn set) { s_resume_latch_set = set; }

}  // extern "C"
