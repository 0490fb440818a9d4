// TCB access goes through the CPU record's bus handlers, as the kernel's own code would.
#include "machine/guest_threads.h"

//
// A thread switch leaves the running native frames in one of two ways: with the HLE scheduler
// by a jump to the scheduler loop (which abandons them), without it by a fiber switch (which
// keeps them suspended on the thread's own fiber until the thread is switched back to).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/debug_hooks.h"
#include "machine/debug_server_hooks.h"
#include "machine/dispatch_trace.h"
#include "machine/bios_registry.h"
#include "machine/exceptions_native.h"
#include "machine/interrupts.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "machine/overlay_shadow.h"
#include "platform/env.h"
#include "platform/fiber.h"

namespace {

// Ties a guest TCB to the host fiber that holds its suspended native frames. Used by the fiber
// mode alone; the HLE scheduler path never looks here.
struct HostThread {
    uint32_t tcb;
    PsxFiber* fiber;
    // Where psx_thread_fiber_entry goes when the thread's code ends. Renewed at each switch to the
    // thread, so it names the latest switcher.
    PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    int32_t in_use;
    // Zero for the main fiber, which must not be destroyed when its slot is rebuilt.
    int32_t owned;
    // Once set, the next switch to this TCB starts a new fiber instead of continuing the old one.
    int32_t finished;
};

HostThread s_host_threads[PSX_HOST_THREADS_MAX];
PsxFiber* s_main_fiber = nullptr;
PsxChangeThreadInHandlerStats s_cth_stats;
// Negative until psx_fiber_stack_bytes has read the setting; the size is then kept for the whole
// run.
long s_fiber_stack_kb = -1;

// Records the registers as they stand at the call: on a save SR is still unshifted, on a restore
// sp, ra and SR are already the loaded thread's.
void ctx_ring(CPUState* cpu, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
    PsxThreadCtxEntry& e = g_thread_ctx_ring[g_thread_ctx_ring_seq % PSX_THREAD_CTX_RING_SIZE];
    e.seq = g_thread_ctx_ring_seq++;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = kind;
    e.tcb = tcb;
    e.resume_pc = resume_pc;
    e.sp = cpu->gpr[29];
    e.ra = cpu->gpr[31];
    e.sr = cpu->cop0[PSX_COP0_SR];
    e.epc = cpu->cop0[PSX_COP0_EPC];
}

// Stopping at the maximum keeps a counter from wrapping to 0, which would make
// change_thread_in_handler record its first switch again.
inline void sat_inc(uint32_t& v) {
    if (v != 0xFFFFFFFFu) ++v;
}

uint32_t parity_read(CPUState* cpu, uint32_t addr) { return cpu->read_word(addr); }

}  // namespace

extern "C" {

// Tells why cpu->pc became 0: 1 for a thread that switched to itself, 2 for a fiber that was
// switched back to. A starting thread fiber clears it.
uint32_t g_pc0_reason = 0;
PsxThreadCtxEntry g_thread_ctx_ring[PSX_THREAD_CTX_RING_SIZE];
uint32_t g_thread_ctx_ring_seq = 0;

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb) {
    if (!cpu || !cpu->read_word) return 0;
    uint32_t base = cpu->read_word(PSX_KERNEL_TCB_TABLE);
    uint32_t size = cpu->read_word(PSX_KERNEL_TCB_TABLE_SIZE);
    if (base == 0 || size == 0) return 0;
    // A TCB below the table wraps to a huge offset and fails the size test: base 0x1000 and tcb
    // 0x0FFC give 0xFFFFFFFC. The remainder test refuses addresses inside an entry.
    uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

// Follows two pointers: the kernel word gives the PCB, whose first word is the running thread's
// TCB. Yields 0 while there is no PCB.
uint32_t psx_sched_current_tcb(CPUState* cpu) {
    if (!cpu || !cpu->read_word) return 0;
    uint32_t pcb = cpu->read_word(PSX_KERNEL_PCB_PTR);
    return pcb ? cpu->read_word(pcb) : 0;
}

// Moves the kernel's pointer only. Registers are saved and loaded by separate calls, and without a
// PCB nothing is written.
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

// The caller chooses the resume PC: ra when ChangeThread returns like a function, the instruction
// after the SYSCALL when called from a handler.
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
    // Pushes the interrupt-enable and mode bits by two, as an exception entry does, because the
    // restore pops them again. Low bits 0x01 are stored as 0x04 and come back as 0x01.
    cpu->write_word(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
    cpu->write_word(tcb + PSX_TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    ctx_ring(cpu, 0, tcb, resume_pc);
    debug_server_log_thread_event(1, cpu, tcb, tcb, resume_pc);
}

// Loads everything but cpu->pc: the resume PC is returned, and the caller decides whether to
// dispatch it or to let a suspended fiber carry on.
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
    // The hardware interrupt bit follows the interrupt controller as it is now, since the saved
    // one may be out of date. A saved 0x400 is cleared when no unmasked interrupt is pending.
    cause = (i_stat & i_mask & 0x7FFu) ? (cause | 0x400u) : (cause & ~0x400u);
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    cpu->gpr[26] = pc;  // as the kernel's return from exception would load it
    ctx_ring(cpu, 1, tcb, pc);
    debug_server_log_thread_event(2, cpu, psx_sched_current_tcb(cpu), tcb, pc);
    return pc;
}

// The SYSCALL leaves through the current thread's TCB, as the kernel's return from
// exception does.
static uint32_t change_thread_return(CPUState* cpu) {
    uint32_t t = psx_sched_current_tcb(cpu);
    if (t != 0) {
        // Unlike psx_restore_context_from_tcb this loads k0 too, and sets cpu->pc itself. Register
        // 1 lies at offset 12, register 31 at 132.
        for (uint32_t n = 1; n < 32; n++) cpu->gpr[n] = cpu->read_word(t + 12u + 4u * (n - 1u));
        cpu->hi = cpu->read_word(t + PSX_TCB_HI);
        cpu->lo = cpu->read_word(t + PSX_TCB_LO);
        cpu->pc = cpu->read_word(t + PSX_TCB_PC);
        uint32_t sr = cpu->read_word(t + PSX_TCB_SR);
        cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        if (psx_get_in_exception()) {
            // Both flags are set before the jump, because the native frames of the handler, this
            // one included, are left by it.
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
    } else {
        // With no current thread there is no TCB to load, so SR is popped in place and execution
        // resumes at EPC with the registers unchanged.
        uint32_t sr = cpu->cop0[PSX_COP0_SR];
        cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
    }
    return 1;
}

static uint32_t read_status(CPUState* cpu, uint32_t tcb) { return cpu->read_word(tcb + PSX_TCB_STATUS); }

// ChangeThread inside an interrupt handler at depth 1: the caller resumes after its SYSCALL
// with v0 = 1, and the handler is left through the new thread's TCB.
static uint32_t change_thread_in_handler(CPUState* cpu, uint32_t c, uint32_t n) {
    if (n == c) {
        sat_inc(s_cth_stats.same_thread);
        return change_thread_return(cpu);
    }
    // A refused switch writes to neither TCB and leaves through the current thread's own.
    if (!psx_sched_tcb_valid(cpu, c) || !psx_sched_tcb_valid(cpu, n) || !psx_hle_scheduler_enabled() ||
        psx_exception_nest_depth() != 1) {
        sat_inc(s_cth_stats.not_taken);
        return change_thread_return(cpu);
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (s_cth_stats.switches == 0) {
        s_cth_stats.first_epc = cpu->cop0[PSX_COP0_EPC];
        s_cth_stats.first_target = n;
        s_cth_stats.first_frame = static_cast<uint32_t>(s_frame_count);
    }
    sat_inc(s_cth_stats.switches);
    // cpu->pc stands on the four-byte SYSCALL, so 0x80010000 resumes at 0x80010004.
    psx_sched_save_context(cpu, c, cpu->pc + 4u);
    // Clears the branch-delay bit and the exception code, then sets code 8 (0x20 >> 2), a system
    // call. This and the v0 write must follow the save, which would overwrite them.
    cpu->write_word(c + PSX_TCB_CAUSE, (cpu->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | 0x20u);
    cpu->write_word(c + PSX_TCB_GPR(2), 1u);
    // Must precede change_thread_return, which looks up the current TCB and thereby loads the new
    // thread.
    psx_sched_set_current_tcb(cpu, n);
    psx_note_changethread_in_handler_switch();
    debug_server_log_thread_event(34, cpu, c, n, cpu->pc);
    return change_thread_return(cpu);
}

// HLE scheduler: the caller is saved to resume at its return address and the loop resumes the
// new thread from its TCB.
static uint32_t change_thread_hle(CPUState* cpu, uint32_t c, uint32_t n) {
    debug_server_log_thread_event(3, cpu, c, n, cpu->pc);
    // Without the loop there is nowhere to resume the new thread: refused like a bad TCB.
    if (!psx_sched_tcb_valid(cpu, c) || !psx_sched_tcb_valid(cpu, n) || (n != c && !psx_scheduler_loop_running())) {
        debug_server_log_thread_event(4, cpu, c, n, cpu->pc);
        return change_thread_return(cpu);
    }
    if (n == c) {
        debug_server_log_thread_event(5, cpu, c, n, cpu->pc);
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    // Checked before anything is saved, so a target that is not in use leaves the caller's TCB as
    // it was.
    if (read_status(cpu, n) != PSX_TCB_STATUS_IN_USE) {
        debug_server_log_thread_event(7, cpu, c, n, cpu->pc);
        return change_thread_return(cpu);
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    const uint32_t cs = read_status(cpu, c);
    // A caller with any other status keeps the context already in its TCB.
    if (cs == PSX_TCB_STATUS_IN_USE || cs == PSX_TCB_STATUS_CLOSED) psx_sched_save_context(cpu, c, cpu->gpr[31]);
    psx_sched_set_current_tcb(cpu, n);
    psx_scheduler_set_return_tcb(c);
    debug_server_log_thread_event(8, cpu, c, n, cpu->pc);
    if (parity_trace_is_armed())
        parity_trace_record(3, cpu->pc, cpu->gpr[31], cpu->gpr[29], n, parity_read, cpu);
    // Does not come back: the jump abandons these frames, so the current and return TCBs have to
    // be set first.
    psx_scheduler_switch_escape(cpu, c, n);
}

// Returns the TCB's entry or else a blank one with in_use still 0. The caller must fill it before
// the next lookup, which could otherwise hand out the same slot. Finished entries keep their slot;
// null means the table is full.
static HostThread* host_thread_find(uint32_t tcb) {
    for (HostThread& e : s_host_threads)
        if (e.in_use && e.tcb == tcb) return &e;
    for (HostThread& e : s_host_threads)
        if (!e.in_use) {
            e = HostThread{};
            return &e;
        }
    return nullptr;
}

// Fiber mode: every guest thread runs on its own host fiber; the caller's fiber stays suspended
// here until something switches back to it.
static uint32_t change_thread_fiber(CPUState* cpu, uint32_t c, uint32_t n) {
    ds_note_thread_switch();
    debug_server_log_thread_event(3, cpu, c, n, cpu->pc);
    if (!psx_sched_tcb_valid(cpu, c) || !psx_sched_tcb_valid(cpu, n)) {
        debug_server_log_thread_event(4, cpu, c, n, cpu->pc);
        return change_thread_return(cpu);
    }
    if (n == c) {
        debug_server_log_thread_event(5, cpu, c, n, cpu->pc);
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The host thread has to become a fiber once before it can switch to others.
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber* cur = psx_fiber_current();
    HostThread* ce = host_thread_find(c);
    if (!ce) trap_crash("BIOS thread fiber table full");
    ce->tcb = c;
    ce->fiber = cur;
    ce->cpu = cpu;
    ce->in_use = 1;
    ce->owned = cur != s_main_fiber;
    ce->finished = 0;
    const uint32_t cs = read_status(cpu, c);
    // Remembered on this fiber's stack, since the status may change while other threads run.
    const bool saved_running = cs == PSX_TCB_STATUS_IN_USE;
    if (cs == PSX_TCB_STATUS_IN_USE || cs == PSX_TCB_STATUS_CLOSED) psx_sched_save_context(cpu, c, cpu->gpr[31]);
    if (cs != PSX_TCB_STATUS_IN_USE) {
        debug_server_log_thread_event(6, cpu, c, n, cpu->pc);
        if (cs == PSX_TCB_STATUS_CLOSED) ce->finished = 1;
    }
    // Here the caller is already saved, so a refusal reloads that context and continues at ra.
    if (read_status(cpu, n) != PSX_TCB_STATUS_IN_USE) {
        debug_server_log_thread_event(7, cpu, c, n, cpu->pc);
        return change_thread_return(cpu);
    }
    HostThread* ne = host_thread_find(n);
    if (!ne) trap_crash("BIOS thread fiber table full");
    if (!(ne->in_use && ne->fiber && !ne->finished)) {
        // The fiber now running is spared, as its stack is in use.
        if (ne->in_use && ne->fiber && ne->owned && ne->fiber != cur) psx_fiber_destroy(ne->fiber);
        *ne = HostThread{};
        ne->tcb = n;
        ne->cpu = cpu;
        ne->in_use = 1;
        ne->owned = 1;
        ne->fiber = psx_fiber_create(psx_fiber_stack_bytes(), psx_thread_fiber_entry, ne);
        if (!ne->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    ne->return_tcb = c;
    ne->return_fiber = ce->fiber;
    psx_sched_set_current_tcb(cpu, n);
    psx_restore_context_from_tcb(cpu, n);
    debug_server_log_thread_event(8, cpu, c, n, cpu->pc);
    // Returns only when another fiber switches back here, by which time the CPU record holds
    // another thread's registers.
    psx_fiber_switch(ne->fiber);

    // Switched back to: jumps that only this fiber may take come first.
    psx_scheduler_take_parked_jump();
    if (saved_running) {
        psx_sched_set_current_tcb(cpu, c);
        psx_restore_context_from_tcb(cpu, c);
    }
    // Taken after the reload, so that a jump from here leaves with this thread's registers in
    // place.
    psx_exception_take_parked_jump();
    debug_server_log_thread_event(9, cpu, n, c, cpu->pc);
    g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

// The target TCB comes in a1. The handler case is tested first because it applies under both
// thread modes.
uint32_t psx_change_thread(CPUState* cpu) {
    const uint32_t c = psx_sched_current_tcb(cpu);
    const uint32_t n = cpu->gpr[5];
    const int in_exc = psx_get_in_exception();
    debug_server_log_thread_event(in_exc ? 24 : 20, cpu, c, n, cpu->pc);
    if (in_exc) return change_thread_in_handler(cpu, c, n);
    if (psx_hle_scheduler_enabled()) return change_thread_hle(cpu, c, n);
    return change_thread_fiber(cpu, c, n);
}

void psx_changethread_in_handler_stats(PsxChangeThreadInHandlerStats* out) {
    if (out) *out = s_cth_stats;
}

size_t psx_fiber_stack_bytes(void) {
    if (s_fiber_stack_kb < 0) {
        // A value that is not a number, or whose byte count does not fit, is not applied.
        const auto v = cvx::platform::env_get("PSX_FIBER_STACK_KB");
        const auto parsed = v ? cvx::platform::parse_i64(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
        long kb = parsed && *parsed <= static_cast<int64_t>(SIZE_MAX / 1024u) ? static_cast<long>(*parsed) : 1024;
        // The floor also catches zero and negative settings, so the cached value never looks
        // unread. A setting of 100 gives 256 KB, 512 stays 512, and unreadable text gives 1024.
        if (kb < 256) kb = 256;
        s_fiber_stack_kb = kb;
    }
    return static_cast<size_t>(s_fiber_stack_kb) * 1024u;
}

// Body of a new thread's fiber. It must never return, so it ends in a switch to return_fiber or in
// trap_crash.
void psx_thread_fiber_entry(void* param) {
    HostThread* e = static_cast<HostThread*>(param);
    CPUState* cpu = e->cpu;
    debug_server_log_thread_event(10, cpu, e->tcb, e->return_tcb, cpu->pc);
    psx_sched_set_current_tcb(cpu, e->tcb);
    if (cpu->read_word(e->tcb + PSX_TCB_PC) == PSX_EXC_SENTINEL) sentinel_fatal(e->tcb, "thread_fiber_entry dispatch");
    const uint32_t pc = psx_restore_context_from_tcb(cpu, e->tcb);
    g_pc0_reason = 0;
    // Runs the thread until its dispatch returns; a resume PC of 0 ends it at once.
    if (pc != 0) psx_dispatch(cpu, pc);
    debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, cpu, e->tcb, g_pc0_reason, cpu->pc);
    debug_server_log_thread_event(11, cpu, e->tcb, e->return_tcb, cpu->pc);
    // Set before switching away, since nothing after the switch is expected to run.
    e->finished = 1;
    if (e->return_fiber) {
        // If the return TCB is no longer valid, its fiber is still resumed, but with the registers
        // as the ended thread left them.
        if (psx_sched_tcb_valid(cpu, e->return_tcb)) {
            psx_sched_set_current_tcb(cpu, e->return_tcb);
            psx_restore_context_from_tcb(cpu, e->return_tcb);
        }
        debug_server_log_thread_event(12, cpu, e->tcb, e->return_tcb, cpu->pc);
        psx_fiber_switch(e->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

}  // extern "C"
