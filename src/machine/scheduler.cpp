// The scheduler loop. Its jump buffer is armed on the fiber the loop runs on; a jump requested
// from any other fiber is parked and taken when that fiber runs again, since a buffer can only
// be entered from the stack that armed it. The frames an escape abandons are translated code,
// the dispatchers and the interrupt check: none of them holds an object with a destructor.
#include "machine/scheduler.h"

#include <cstdio>
#include <cstdlib>

#include "machine/debug_hooks.h"
#include "machine/dispatch_state.h"
#include "machine/cycle_charge.h"
#include "machine/bios_registry.h"
#include "machine/exceptions_native.h"
#include "machine/guest_threads.h"
#include "machine/interrupt_diag.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/mod_dispatch_hooks.h"
#include "machine/call_units.h"
#include "machine/overlay_shadow.h"
#include "platform/env.h"
#include "platform/fiber.h"
#include "machine/host_polls.h"

extern "C" {
PsxSchedEscape g_sched_escape = {0, 0, 0};
jmp_buf g_scheduler_jmpbuf;
PsxSchedEscapeEntry g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_SIZE];
uint32_t g_sched_escape_seq = 0;
}

namespace {

uint32_t g_in_scheduler_run = 0;
uint32_t g_sched_resume_armed = 0;
uint32_t g_sched_restore_edge_check = 0;
uint32_t g_sched_top_level_resume = 0;
uint32_t g_sched_return_tcb = 0;
uint32_t g_return_to_lobby_req = 0;

CPUState* s_sched_cpu = nullptr;
PsxFiber* s_sched_fiber = nullptr;  // the fiber whose stack armed the loop's buffer
uint32_t s_sched_jump_parked = 0;

int s_hle_setting = -1;  // -1 unread, -2 unset (use the default), else 0 or 1
int s_hle_default = 1;

// Threads whose code ran to its end in this run, by TCB index. Their saved context is stale
// (they were last saved at some earlier switch), so the loop never resumes one of them on its
// own; a ChangeThread the guest makes to one clears its mark.
constexpr uint32_t kFinishedMax = 256;
uint64_t s_finished[kFinishedMax / 64];

bool tcb_index(CPUState* cpu, uint32_t tcb, uint32_t* index) {
    if (!psx_sched_tcb_valid(cpu, tcb)) return false;
    *index = (tcb - cpu->read_word(PSX_KERNEL_TCB_TABLE)) / PSX_TCB_SIZE;
    return *index < kFinishedMax;
}

void mark_finished(CPUState* cpu, uint32_t tcb, bool finished) {
    uint32_t i;
    if (!tcb_index(cpu, tcb, &i)) return;
    if (finished) s_finished[i / 64] |= uint64_t{1} << (i % 64);
    else s_finished[i / 64] &= ~(uint64_t{1} << (i % 64));
}

bool is_finished(CPUState* cpu, uint32_t tcb) {
    uint32_t i;
    return tcb_index(cpu, tcb, &i) && (s_finished[i / 64] >> (i % 64) & 1u);
}

void forget_finished() {
    for (uint64_t& w : s_finished) w = 0;
}

void escape_ring(CPUState* cpu, uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    PsxSchedEscapeEntry& e = g_sched_escape_ring[g_sched_escape_seq % PSX_SCHED_ESCAPE_RING_SIZE];
    e.seq = g_sched_escape_seq++;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.c = c;
    e.pc = cpu ? cpu->pc : 0;
    e.ra = cpu ? cpu->gpr[31] : 0;
    e.sp = cpu ? cpu->gpr[29] : 0;
}

[[noreturn]] void fatal_fmt(const char* fmt, uint32_t a, uint32_t b) {
    char msg[128];
    std::snprintf(msg, sizeof msg, fmt, a, b);
    trap_crash(msg);
}

// Commits the pending cycles of the frames about to be abandoned, then leaves for the loop.
[[noreturn]] void jump_to_loop() {
    if (!g_in_scheduler_run) trap_crash("scheduler: escape with no scheduler loop running");
    psx_cyc_batch_flush();
    if (psx_fiber_current() != s_sched_fiber) {
        s_sched_jump_parked = 1;
        psx_fiber_switch(s_sched_fiber);
        // Only the loop's fiber may take the jump; nothing can continue on this one.
        trap_crash("scheduler: escape resumed on a fiber that does not own the loop");
    }
    longjmp(g_scheduler_jmpbuf, 1);
}

// What the abandoned frames left behind. The local cycle accumulator lived in one of them, so
// only the pointer is dropped (its value was committed by the escaper).
void reset_native_frames() {
    psx_snapshot_host_call_reset();
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    // The dispatch that took the cycle sampler's samples between its runs is abandoned too.
    psx_cycle_samples_between_runs_end(0);
    // The interpreter's safe resume PC and pump site belong to a check in an abandoned frame;
    // left set, the next check would hand a handler that stale PC as its EPC.
    const PsxIrqResumeContextHooks* rc = psx_irq_resume_context_hooks();
    if (rc->reset) rc->reset();
}

// The PC to run after an escape or at the start; 0 when the loop must end (code set).
uint32_t pick_pc(CPUState* cpu) {
    const uint32_t code = g_sched_escape.code;
    if (code == PSX_SCHED_RESUME && g_sched_escape.resume_pc != 0) {
        const uint32_t pc = g_sched_escape.resume_pc;
        g_sched_escape.code = PSX_SCHED_NONE;
        cpu->pc = pc;
        psx_irq_arm_compiled_resume_pc(pc);
        if (g_sched_restore_edge_check) {
            g_sched_restore_edge_check = 0;
            psx_check_interrupts_dispatch_entry(cpu, pc);
        }
        return pc;
    }
    const uint32_t t = psx_sched_current_tcb(cpu);
    g_sched_escape.code = PSX_SCHED_NONE;
    if (psx_sched_tcb_valid(cpu, t)) {
        const uint32_t pc = psx_restore_context_from_tcb(cpu, t);
        if (!psx_is_dispatchable(pc)) fatal_fmt("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t, pc);
        cpu->pc = pc;
        return pc;
    }
    return cpu->pc;
}

}  // namespace

extern "C" {

uint32_t psx_scheduler_run(CPUState* cpu) {
    s_sched_cpu = cpu;
    PsxFiber* f = psx_fiber_current();
    s_sched_fiber = f ? f : psx_fiber_convert_thread();
    s_sched_jump_parked = 0;
    forget_finished();
    g_in_scheduler_run = 1;
    if (g_sched_resume_armed)
        g_sched_resume_armed = 0;
    else
        g_sched_escape.code = PSX_SCHED_NONE;

    // Nothing below is changed between the arming and a jump except through globals.
    // A jump back here abandons any plugin code it came out of: its call context goes too.
    static CorvantixV4::FunctionEntryContext s_mod_context;
    CorvantixV4::mod_runtime_function_entry_context_save(&s_mod_context);
    if (setjmp(g_scheduler_jmpbuf) != 0) {
        reset_native_frames();
        CorvantixV4::mod_runtime_function_entry_context_restore(&s_mod_context);
    }
    for (;;) {
        CPUState* c = s_sched_cpu;
        const uint32_t code = g_sched_escape.code;
        if (code == PSX_SCHED_END || code == PSX_SCHED_LOBBY) {
            g_in_scheduler_run = 0;
            return code;
        }
        if (code == PSX_SCHED_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        const uint32_t pc = pick_pc(c);
        psx_dispatch(c, pc);

        // The current thread's code ran to its end. The main thread (the kernel's first TCB)
        // ending ends the run; another thread's end returns to the thread that switched to it,
        // unless that one has ended too.
        const uint32_t rt = g_sched_return_tcb;
        const uint32_t cur = psx_sched_current_tcb(c);
        mark_finished(c, cur, true);
        const bool main_ended = psx_sched_tcb_valid(c, cur) && cur == c->read_word(PSX_KERNEL_TCB_TABLE);
        if (!main_ended && psx_sched_tcb_valid(c, rt) && rt != cur && !is_finished(c, rt)) {
            // The thread's code ran to its end: go back to the thread that switched to it.
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(c, rt);
            g_sched_escape = {PSX_SCHED_SWITCH, rt, 0};
            escape_ring(c, 1, psx_sched_current_tcb(c), rt, 0);
            continue;
        }
        uint32_t recover = 0;
        if (psx_netplay_rb_recover_null_pc(c, &recover) && recover != 0) {
            g_sched_escape = {PSX_SCHED_RESUME, 0, recover};
            continue;
        }
        g_sched_return_tcb = 0;
        g_sched_escape.code = PSX_SCHED_END;
        g_in_scheduler_run = 0;
        return 0;
    }
}

int psx_scheduler_loop_running(void) { return g_in_scheduler_run != 0; }

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) fatal_fmt("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    forget_finished();  // the loaded state has its own threads
    g_sched_escape = {PSX_SCHED_RESUME, 0, pc};
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    jump_to_loop();
}

int psx_scheduler_arm_resume(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) return 0;
    g_sched_escape = {PSX_SCHED_RESUME, 0, pc};
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    g_sched_resume_armed = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    return 1;
}

void psx_scheduler_rfe_resume(CPUState* cpu, uint32_t pc, uint32_t tcb) {
    g_sched_escape = {PSX_SCHED_RESUME, 0, pc};
    escape_ring(cpu, 2, tcb, 0, pc);
    jump_to_loop();
}

void psx_scheduler_switch_escape(CPUState* cpu, uint32_t from, uint32_t target) {
    mark_finished(cpu, target, false);
    g_sched_escape = {PSX_SCHED_SWITCH, target, 0};
    escape_ring(cpu, 1, from, target, 0);
    jump_to_loop();
}

int psx_scheduler_can_resume_at(uint32_t pc) {
    return g_in_scheduler_run && psx_is_dispatchable(pc) && psx_hle_scheduler_enabled();
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume != 0; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }
uint32_t psx_scheduler_return_tcb(void) { return g_sched_return_tcb; }
void psx_scheduler_set_return_tcb(uint32_t tcb) { g_sched_return_tcb = tcb; }

void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    if (!g_in_scheduler_run) return;
    g_sched_escape = {PSX_SCHED_LOBBY, 0, 0};
    jump_to_loop();
}
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req != 0; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_hle_setting == -1) {
        const auto v = cvx::platform::env_get("PSX_HLE_SCHEDULER");
        s_hle_setting = (v && !v->empty()) ? (cvx::platform::flag_on_unless_zero_value(v->c_str()) ? 1 : 0) : -2;
    }
    return s_hle_setting == -2 ? s_hle_default : s_hle_setting;
}

void psx_hle_scheduler_set_default(int on) { s_hle_default = on != 0; }

void psx_scheduler_take_parked_jump(void) {
    if (!s_sched_jump_parked || !g_in_scheduler_run || psx_fiber_current() != s_sched_fiber) return;
    s_sched_jump_parked = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

}  // extern "C"
