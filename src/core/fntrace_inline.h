// fntrace_record inline, for the dispatch paths that make one at every dispatch: the dispatch
// tail and the stack-pointer reference are written here, and each later step goes out of line
// only while it has something to do.
#pragma once

#include <cstdint>

#include "core/bios_dispatch.h"
#include "machine/cpu_state.h"
#include "core/fntrace.h"
#include "machine/debug_hooks.h"
#include "machine/psx_cycles.h"
#include "machine/mod_dispatch_hooks.h"
#include "core/text_xlate_hooks.h"

// fntrace_record. Answers true when the trace wrote its rings and nothing else: no hook ran and
// no guest memory was read, so any answer about RAM or code the caller found before still holds.
// `committed`: the caller knows no cycles wait in the batch or a local accumulator, so the count
// alone is the cycle.
__attribute__((always_inline)) inline bool fntrace_record_inline(CPUState* cpu, uint32_t pc, bool committed = false) {
    const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
    bool quiet = true;
    if (__builtin_expect((pc & 0x1FFFFFFFu) == g_mod_runtime_entry_address, 0)) {
        // The game's entry (fntrace_set_game_range): the plan's writes, and the game-start mark.
        mod_runtime_on_dispatch(pc);
        fntrace_maybe_mark_game_started_inline(cpu, pc);
        quiet = false;
    }
    const uint64_t cycle = committed ? psx_cycle_count : psx_get_cycle_count_inline();
    FntraceDispTail& t = g_disp_tail[g_disp_tail_seq++ % FNTRACE_DISP_TAIL];
    t.target = pc;
    t.ra = ra;
    t.sp = sp;
    t.cycle = cycle;
    // A move to another 64 KiB region of stack (the last stack pointer seen is the reference).
    if (__builtin_expect((g_fntrace_spdom_prev_sp ^ sp) > 0xFFFFu, 0)) {
        if (fntrace_record_stack_move(pc, ra, sp, cycle)) quiet = false;
    }
    g_fntrace_spdom_prev_sp = sp;
    // Text translation reads the argument registers' strings; only what it wrote (a replacement,
    // an in-place pass) moves anything a caller found before, so a call that wrote nothing keeps
    // the trace quiet.
    if (__builtin_expect(text_xlate_dispatch_armed(), 0) && text_xlate_dispatch(cpu, pc)) quiet = false;
    if (__builtin_expect(g_parity_trace_armed != 0 ||
                             g_psx_bail_flattened != g_fntrace_last_flat || g_fntrace_start_watch ||
                             (g_fntrace_entry_armed && !g_insn_log_frozen),
                         0)) {
        fntrace_record_after_rings(cpu, pc);
        return false;
    }
    if ((pc & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;
    return quiet;
}
