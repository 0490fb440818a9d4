// Calls made by interpreted code: offered to native implementations first, the callee's
// return checked against the MIPS calling contract, and the interrupt check at each return.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_dispatch.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_decode.h"
#include "core/interp/interp_diag.h"
#include "machine/debug_hooks.h"
#include "machine/psx_cycles.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_ld_internal.h"
#include "machine/load_delay_slot.h"
#include "core/interp/interp_pump.h"
#include "core/interp/interp_transfer.h"
#include "core/interp/interp_call.h"
#include "core/interp/interp_fast.h"
#include "core/bios_dispatch_pass.h"
#include "core/dispatch_switches.h"
#include "machine/kept_word.h"
#include "machine/slow_features.h"
#include "machine/lockstep.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/exceptions_native.h"
#include "machine/interrupt_diag.h"
#include "machine/memory.h"
#include "machine/traps.h"
#include "machine/mod_dispatch_hooks.h"
#include "core/overlay_loader_hooks.h"
#include "platform/env.h"
#include "machine/published.h"

extern "C" {
int32_t g_mixed_depth;
int32_t g_exec_phase;
int32_t g_nl_exit_code;
int32_t g_dirty_interp_active;
uint64_t g_async_rfe_fire_count;
uint32_t g_dirty_safe_resume_pc;
int32_t g_cosim_dirty_pump_site;
}

namespace cvx_interp {

uint64_t s_last_pump_insns;
uint32_t g_route_end;
int32_t s_calls_held;

void* callret_begin(CPUState* c, uint32_t pc, uint32_t target) {
    CallRetEntry* e = &g_callret_ring[g_callret_seq % CALLRET_RING_SIZE];
    std::memset(e, 0, sizeof *e);
    e->seq = g_callret_seq++;
    e->cycle = psx_get_cycle_count();
    e->frame = static_cast<uint32_t>(s_frame_count);
    e->jalr_pc = pc;
    e->target = target;
    e->sp = c->gpr[29];
    e->ra = c->gpr[31];
    e->s0 = c->gpr[16];
    e->s3 = c->gpr[19];
    // Holds the blocks-run count at the start until the end turns it into the growth.
    e->grow_blocks_run = static_cast<uint32_t>(g_dirty_ram_blocks_run);
    return e;
}

void callret_end(void* entry, CPUState* c, uint32_t code) {
    CallRetEntry* e = static_cast<CallRetEntry*>(entry);
    e->end_code = code;
    e->end_pc = c->pc;
    e->end_ra = c->gpr[31];
    e->end_sp = c->gpr[29];
    e->end_s0 = c->gpr[16];
    e->end_s3 = c->gpr[19];
    e->end_v0 = c->gpr[2];
    e->end_bail = static_cast<uint32_t>(g_psx_call_bail);
    e->end_rfe_pending = g_rfe_escape_pending;
    e->end_escape_reason = g_exc_escape_reason;
    e->end_in_exception = static_cast<uint32_t>(psx_get_in_exception());
    e->grow_blocks_run = static_cast<uint32_t>(g_dirty_ram_blocks_run) - e->grow_blocks_run;
}

void check_with_safe_pc(CPUState* c, uint32_t pc, int32_t site) { check_with_safe_pc_inline(c, pc, site); }

namespace {

// The interrupt delivery reads the safe resume PC as its check PC and clears it for a
// handler's run; the snapshot-safety test reads both; the controller's resets clear both.
uint32_t hook_safe_resume_pc() { return g_dirty_safe_resume_pc; }
int32_t hook_pump_site() { return g_cosim_dirty_pump_site; }
void hook_reset() {
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
}
void hook_set_safe_resume_pc(uint32_t pc) { g_dirty_safe_resume_pc = pc; }

struct ResumeContextRegistration {
    ResumeContextRegistration() {
        static const PsxIrqResumeContextHooks hooks = {hook_safe_resume_pc, hook_pump_site, hook_reset};
        psx_irq_set_resume_context_hooks(&hooks);
        psx_exc_set_resume_latch_setter(hook_set_safe_resume_pc);
    }
};
const ResumeContextRegistration s_resume_context_registration;

int32_t s_guard_on = -1;
uint64_t s_stack_limit = 0;
uintptr_t s_stack_base = 0;

void read_stack_settings() {
    s_guard_on = cvx::platform::env_flag_on_unless_zero("PSX_MIXED_OWNER") ? 1 : 0;
    // Not a number, or too large to count in bytes: the default.
    const auto v = cvx::platform::env_get("PSX_MIXED_STACK_KB");
    const auto parsed = v ? cvx::platform::parse_i64(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
    int64_t kb = parsed && *parsed <= static_cast<int64_t>(UINT64_MAX / 1024u / 2u) ? *parsed : 700;
    if (kb < 64) kb = 64;
    s_stack_limit = static_cast<uint64_t>(kb) * 1024u;
    // The top of this thread's stack; the guard measures how far below it we are.
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) s_stack_base = reinterpret_cast<uintptr_t>(addr) + size;
        pthread_attr_destroy(&attr);
    }
}

bool host_stack_too_deep() {
    if (s_guard_on < 0) read_stack_settings();
    if (!s_guard_on || s_stack_base == 0) return false;
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here < s_stack_base && s_stack_base - here > s_stack_limit;
}

// Who took a call natively: each has its own call/return ring codes.
enum class NativeTaker { compiled, hook, overlay };

// A native implementation took the call: continue at the return address when the callee kept
// the contract, else at whatever it left.
uint32_t after_native(CPUState* c, uint32_t pc, uint32_t saved_sp, uint32_t* next_pc, NativeTaker who) {
    const bool hook = who == NativeTaker::hook;
    const bool ovl = who == NativeTaker::overlay;
    if (g_psx_call_bail || c->pc != 0) {
        g_route_end = hook ? 6u : (g_psx_call_bail ? (ovl ? 7u : 2u) : (ovl ? 8u : 3u));
        return 1;
    }
    const uint32_t ret = pc + 8u;
    if (psx_call_contract(c, ret, saved_sp)) {
        g_route_end = hook ? 6u : (ovl ? 9u : 4u);
        return 1;
    }
    const uint32_t done = hook ? 6u : (ovl ? 10u : 5u);
    c->pc = ret;
    if (dirty_ram_pump_boundary(c, ret, 5)) {
        g_route_end = done + 256u;
        return 1;
    }
    g_route_end = done;
    c->pc = 0;
    *next_pc = ret;
    return 0;
}

}  // namespace

// Verify mode, at a return whose check is taken as the quiet one without its tests: the full
// test must answer so.
__attribute__((noinline)) void check_quiet_return(const CPUState* c, uint32_t ret) {
    if (pump_boundary_quiet_ahead(c, ret)) return;
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter's return to 0x%08X: its interrupt check is not the quiet one", ret);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

__attribute__((noinline)) void check_common_call(uint32_t pc, uint32_t target, const TargetAnswer& a) {
    psx_kept_word_check(g_psx_interp_slow_armed, psx_slow_features_from_switches(),
                        "fast interpreter's common call: slow features word differs from the switches, field ",
                        psx_slow_feature_name);
    psx_kept_word_check(g_psx_dispatch_switches, psx_dispatch_switches_from_switches(),
                        "fast interpreter's common call: dispatch switches word differs from the switches: ",
                        psx_dispatch_switch_name);
    const char* what = nullptr;
    if (a.pc != target || a.gen != g_dirty_ram_answer_gen || a.ram_mask != g_psx_ram_mask)
        what = "the target's answers";
    else if (is_local_dirty_target(target)) what = "the target's dirty answer";
    else if (psx_game_text_native_ok(target) || (g_ls_replay_active | g_precise_mode) != 0 || in_span(pc))
        what = "the call's routing";
    else if (g_overlay_loader_active || s_span_hi != 0 || g_psx_game_dispatch_rows != 0 ||
             (g_psx_debug_block_interest & 1) != 0 ||
             !psx_bios_dispatch_reaches_interpreter(&OpenBIOS_dispatch_config, target))
        what = "the callee's dispatch";
    if (!what) return;
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter's common call to 0x%08X: %s differs from the full test", target,
                  what);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

uint32_t route_call(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc) {
    return route_call_inline(c, pc, target, is_jal, next_pc);
}

uint32_t route_uncommon_call(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc) {
    // Slices, replays and mod spans interpret the callee in the same loop.
    if ((g_ls_replay_active | g_precise_mode) != 0 || in_span(pc)) {
        c->pc = target;
        g_route_end = 1;
        return 1;
    }
    const uint32_t saved_sp = c->gpr[29];
    if (g_psx_func_override_hook) {
        c->pc = 0;
        if (g_psx_func_override_hook(c, target & 0x1FFFFFFFu)) return after_native(c, pc, saved_sp, next_pc, NativeTaker::hook);
    }
    c->pc = 0;
    if (interp_enter_compiled(c, target)) return after_native(c, pc, saved_sp, next_pc, NativeTaker::compiled);
    // Overlay code the game loaded at run time: a shard function for the callee runs as a
    // nested native call.
    c->pc = 0;
    if (__builtin_expect(g_overlay_loader_active != 0, 0) && overlay_loader_call_native(c, target))
        return after_native(c, pc, saved_sp, next_pc, NativeTaker::overlay);
    if (is_local_dirty_target(target)) {
        bool local = true;
        if (is_jal) {
            const uint32_t w = fetch_word(target & 0x1FFFFFFFu);
            local = w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
        }
        if (local) {
            // The callee is interpreted here without the dispatcher: its function-entry hooks
            // run now (a finished function leaves c->pc at its return address).
            if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(c, target)) {
                g_route_end = 14;
                return 1;
            }
            c->pc = target;
            g_route_end = 14;
            return 1;
        }
    }
    return routed_to_dispatcher(dispatch_nonlocal_call(c, target, pc + 8u, next_pc));
}

}  // namespace cvx_interp

using namespace cvx_interp;

extern "C" {

int32_t psx_exec_phase(void) { return published_get(g_exec_phase); }  // the phase sampler reads it
int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

uint32_t interp_enter_compiled(CPUState* c, uint32_t pc) {
    if (pc == PSX_SITE_A954) site_counter_note(&g_site_interp, static_cast<uint32_t>(s_frame_count));
    if (!psx_game_text_native_ok(pc)) return 0;
    if (host_stack_too_deep()) {
        // Unwind every loop so the dispatcher runs pc on a fresh stack.
        c->pc = pc;
        g_psx_call_bail = 1;
        return 1;
    }
    ++g_mixed_depth;
    ls_func_enter(pc, c);
    const int32_t phase = g_exec_phase;
    published_set(g_exec_phase, 3);
    const int r = psx_dispatch_game_compiled(c, pc);
    published_set(g_exec_phase, phase);
    ls_func_exit(pc, c, r);
    --g_mixed_depth;
    return static_cast<uint32_t>(r);
}

uint32_t dispatch_nonlocal_call(CPUState* c, uint32_t target, uint32_t ret, uint32_t* next_pc) {
    const int32_t phase = g_exec_phase;
    published_set(g_exec_phase, 3);
    c->pc = 0;
    psx_dispatch_call(c, target, ret);
    return call_returned_to(c, ret, next_pc, phase, false);
}

int psx_call_contract(CPUState* c, uint32_t ret, uint32_t saved_sp) {
    if (g_psx_call_bail) {
        if (c->pc == ret && c->gpr[29] == saved_sp) {
            g_psx_call_bail = 0;
            c->pc = 0;
            published_inc(g_psx_bail_resolved);
            return 0;
        }
        return 1;
    }
    if (c->gpr[29] == saved_sp && c->gpr[31] == ret) return 0;
    g_psx_call_bail = 1;
    published_inc(g_psx_bail_first);
    psx_bail_record(ret, saved_sp, c->gpr[31], c->gpr[29]);
    c->pc = c->gpr[31];
    return 1;
}

int dirty_ram_pump_boundary(CPUState* c, uint32_t pc, int site) { return pump_boundary_inline(c, pc, site); }

int is_local_dirty_target(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu & g_psx_ram_mask;
    return phys > 0xFFFFu && (addr & 0x1F800000u) == 0 && dirty_ram_is_dirty(addr);
}

}  // extern "C"
