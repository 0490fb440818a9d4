// The common call: a call from interpreted code to clean game text whose nested dispatch the
// interpreter makes without the tests the switches settle (shared by the call's routing and the
// interpreter dispatch it makes).
#pragma once

#include <cstdint>

#include "core/bios_dispatch.h"
#include "core/bios_dispatch_pass.h"
#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast_internal.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_pump.h"
#include "core/interp/interp_transfer.h"
#include "machine/interp_state.h"
#include "machine/published.h"
#include "machine/traps.h"
#include "machine/bios_registry.h"
#include "core/mod_function_replacement.h"

namespace cvx_interp {

// Whether a call the interpreter makes (JAL, or JALR linking ra) to a target whose current answers
// are `a` takes the common road: no slow feature, dispatch switch or native replacement armed, no
// debug poll or recursion trip due at the callee's dispatch, the built-in backend active with its
// empty table and the fast path on, and the target clean game text (its answers' `common`). Every
// test the call's routing, the nested dispatcher loop's first dispatch and the interpreter's
// dispatch body make before the callee's records then answers as here, so the road makes those
// records itself (dispatch_call_clean_text). A word kept by setters stands in for the switches it
// covers (verify mode checks both against their switches at every such call).
__attribute__((always_inline)) inline bool common_call(const TargetAnswer& a) {
    const uint32_t rare = g_psx_interp_slow_armed | psx_dispatch_switches_off_road() |
                          static_cast<uint32_t>(g_psx_mod_function_replacements);
    return __builtin_expect(rare == 0, 1) && __builtin_expect(a.common, 1) && __builtin_expect(!debug_poll_next(), 1) &&
           g_psx_dispatch_depth < s_recursion_limit && psx_bios_active &&
           psx_bios_active->dispatch_call == OpenBIOS_psx_dispatch_call && OpenBIOS_dispatch_config.count == 0 &&
           fast_path_on();
}

// Verify mode, at every call from `pc` common_call let through: the words it read must be what their
// switches answer, and the tests they stand in for must answer as it assumed.
void check_common_call(uint32_t pc, uint32_t target, const TargetAnswer& a);

// The interpreter dispatch of clean game text at `pc` made for the common call (see common_call),
// after its dispatcher pass answered the table and ran nothing but its trace: dirty_ram_dispatch's
// records and run, the tests that common_call settled left out. `offer`: the dispatcher's config.
// Answers 0 when the interpreter did not handle pc, 2 when the callee's chain came back to `stop`
// and the interrupt check there was the quiet one (nothing ran since, the PC left at `stop`, no
// call bail), else 1.
int dispatch_clean_text(CPUState* c, uint32_t pc, uint32_t stop, uint32_t call_sp, const PsxBiosDispatchConfig* offer,
                        TargetAnswer& a);

// Verify mode, at a return whose check is taken as the quiet one without its tests (call_returned_to):
// the full test must answer so.
void check_quiet_return(const CPUState* c, uint32_t ret);

// route_call's steps for a call that is neither held nor the common one.
uint32_t route_uncommon_call(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc);

// The common call's dispatch through the dispatcher (psx_dispatch_call with the built-in backend):
// its loop's first pass, then the interpreter dispatch of the callee without the tests common_call
// settled, then the rest of the loop as it always goes on. Answers true when the callee's chain
// came back to `ret` with the quiet interrupt check there (dispatch_clean_text's 2) and the call
// ended at once: nothing ran since that check.
__attribute__((always_inline)) inline bool dispatch_call_clean_text(CPUState* c, uint32_t target, uint32_t ret,
                                                                    TargetAnswer& a) {
    const PsxBiosDispatchConfig* const cfg = &OpenBIOS_dispatch_config;
    const bool nested = g_psx_dispatch_depth++ != 0;
    const uint32_t sp0 = c->gpr[29];
    // The target's answers are current and no hook word is armed (common_call).
    bool ran_nothing = false;
    bool quiet = false;
    const int pass = psx_bios_dispatch_pass_inline(cfg, c, target, true, true, &ran_nothing);
    if (pass == 2 && ran_nothing) {
        // The empty table has no row for the target: the fallback, then the unknown-PC end.
        const int ran = dispatch_clean_text(c, target, ret, sp0, cfg, a);
        if (!ran) psx_bios_dispatch_unknown(cfg, c, target);
        quiet = ran == 2;
    } else {
        psx_bios_dispatch_after_pass(cfg, c, target, ret, sp0, pass);
    }
    // The callee came back to the return address on the caller's stack, nothing pending: the
    // dispatcher loop's first pass would end the nested call there and then, so it is ended here.
    if (nested && c->pc == ret && (g_rfe_escape_pending | g_psx_call_bail) == 0 &&
        psx_bios_dispatch_returns_at_stop(ret, sp0, c->gpr[29], c->gpr[31])) {
        --g_psx_dispatch_depth;
        c->pc = 0;
        return quiet;
    }
    psx_bios_dispatch_run_after(cfg, c, ret, sp0, nested);
    return false;
}

// The end of a call the dispatcher ran to its return at `ret` (`phase`: the execution phase to
// restore): the dispatcher's exit code, and the interrupt check at the return. Answers 0 with
// *next_pc at ret when execution goes on there, else 1. `quiet`: the callee's return at ret was
// checked the quiet way and nothing ran since (dispatch_call_clean_text's answer).
__attribute__((always_inline)) inline uint32_t call_returned_to(CPUState* c, uint32_t ret, uint32_t* next_pc,
                                                                int32_t phase, bool quiet) {
    published_set(g_exec_phase, phase);
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (c->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    c->pc = ret;
    g_nl_exit_code = 13;
    // After a quiet check at ret with nothing run since, no cycles came to commit and no check did
    // real work at ret, so this check at the same PC and cycle is the quiet one again unless its
    // maintenance falls due or something came pending meanwhile (the quiet word is read again:
    // another thread may set a rare flag).
    if (quiet && ((s_fast_maintenance + 1u) & 0x3FFFu) != 0 && psx_check_interrupts_quiet(c)) {
        if (__builtin_expect(g_psx_interp_fast_verify > 0, 0)) check_quiet_return(c, ret);
        pump_boundary_quiet_made(c, ret);
    } else if (pump_boundary_inline(c, ret, 5)) {
        return 1;
    }
    c->pc = 0;
    *next_pc = ret;
    return 0;
}

// A call the dispatcher ran, whose routing answered r: its end for the call/return ring, the
// dispatcher's exit code (256 more when the return's interrupt check moved the PC).
__attribute__((always_inline)) inline uint32_t routed_to_dispatcher(uint32_t r) {
    g_route_end = static_cast<uint32_t>(g_nl_exit_code) + (r && g_nl_exit_code == 13 ? 256u : 0u);
    return r;
}

// route_call, inline for the fast path's closing call: a held call stays at its callee, the
// common call is dispatched here without the tests common_call settled, and every other call
// takes route_uncommon_call.
__attribute__((always_inline)) inline uint32_t route_call_inline(CPUState* c, uint32_t pc, uint32_t target,
                                                                 bool is_jal, uint32_t* next_pc) {
    if (__builtin_expect(s_calls_held != 0, 0)) {
        c->pc = target;
        g_route_end = 1;
        return 1;
    }
    TargetAnswer& a = target_answer(target);
    if (__builtin_expect(!common_call(a), 0)) return route_uncommon_call(c, pc, target, is_jal, next_pc);
    if (__builtin_expect(g_psx_interp_fast_verify > 0, 0)) check_common_call(pc, target, a);
    const uint32_t ret = pc + 8u;
    const int32_t phase = g_exec_phase;
    published_set(g_exec_phase, 3);
    c->pc = 0;
    const bool quiet = dispatch_call_clean_text(c, target, ret, a);
    return routed_to_dispatcher(call_returned_to(c, ret, next_pc, phase, quiet));
}

}  // namespace cvx_interp
