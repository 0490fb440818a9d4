// Precise interrupt slicing: a translated block that would reach the next device event, or that
// starts while an enabled interrupt waits, is interpreted with an interrupt check after every
// instruction, so the interrupt is taken at the exact instruction the console would take it.
#include <cstdlib>

#include "core/bios_dispatch.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_internal.h"
#include "machine/load_delay_slot.h"
#include "machine/slow_features.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/traps.h"
#include "platform/env.h"
#include "machine/published.h"

extern "C" {
int32_t g_psx_precise_slice = 0;
int32_t g_precise_mode = 0;
uint64_t g_slice_fired;
uint64_t g_slice_irq_taken;
uint32_t g_slice_entry_deliverable;
uint32_t g_slice_last_block;
uint32_t g_slice_last_first_pc;
uint32_t g_slice_last_first_insn;
uint32_t g_slice_last_istat;
uint32_t g_slice_last_imask;
uint32_t g_slice_last_sr;
uint32_t g_slice_last_committed;
uint32_t g_slice_exit_reason;
uint32_t g_slice_exit_iter;
uint32_t g_slice_exit_want;
uint32_t g_slice_exit_pc;
uint32_t g_slice_exit_dispatchable;
uint32_t g_slice_exit_dirty;
uint32_t g_slice_exit_in_text;
}

namespace cvx_interp {
namespace {

int32_t s_always = -1;   // "PSX_PRECISE_ALWAYS"; -1 until read
uint32_t s_margin = 0;   // "PSX_PRECISE_MARGIN"

void read_settings() {
    s_always = cvx::platform::env_flag_on_if_one("PSX_PRECISE_ALWAYS") ? 1 : 0;
    const auto m = cvx::platform::env_get("PSX_PRECISE_MARGIN");
    const auto v = m ? cvx::platform::parse_i64(*m, cvx::platform::NumberNotation::decimal) : std::nullopt;
    s_margin = !v || *v < 0 ? 0u : (*v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(*v));
}

// An interrupt the CPU would take now: pending and enabled at the controller or in COP0's
// software bits, outside a handler, with IEc set and the matching mask bit open.
inline bool deliverable(const CPUState* c) {
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    const bool sw = (sr & c->cop0[PSX_COP0_CAUSE] & 0x300u) != 0;
    if (!(i_stat & i_mask) && !sw) return false;
    if (!(sr & 1u) || !((sr & 0x400u) || sw)) return false;
    return !psx_get_in_exception();
}

// Where native code may take over again.
inline bool stop_here(uint32_t pc) {
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc);
}

// The interrupt check at the current PC inside a slice; answers the PC to continue at.
uint32_t deliver(CPUState* c, uint32_t cur, bool first) {
    c->pc = cur;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = c->cop0[PSX_COP0_SR];
    s_last_pump_insns = g_dirty_ram_insns_run;
    g_slice_last_committed = cur;
    const int32_t site = g_cosim_dirty_pump_site;
    g_cosim_dirty_pump_site = 7;
    g_dirty_safe_resume_pc = cur;
    psx_check_interrupts(c);
    ++g_slice_irq_taken;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = site;
    if (c->pc != 0) return c->pc;
    c->pc = cur;  // an asynchronous return consumed the resume point
    if (first) ++g_async_rfe_fire_count;
    return cur;
}

uint32_t run_slice(CPUState* c, uint32_t block, uint32_t entry_deliverable) {
    const int32_t precise = g_precise_mode, active = g_dirty_interp_active, phase = g_exec_phase;
    c->pc = block;
    ++g_slice_fired;
    g_precise_mode = 1;
    psx_slow_feature_set(PSX_SLOW_PRECISE, g_precise_mode);
    g_dirty_interp_active = 1;
    published_set(g_exec_phase, 1);
    g_slice_entry_deliverable = entry_deliverable;
    g_slice_last_block = block;
    g_slice_last_first_pc = block;
    g_slice_last_first_insn = fetch_word(block);
    g_slice_exit_reason = 0;
    g_slice_exit_iter = 0;
    g_slice_exit_want = 0;
    g_slice_exit_pc = block;
    g_slice_exit_dispatchable = 0;
    g_slice_exit_dirty = static_cast<uint32_t>(dirty_ram_is_dirty(block) != 0);
    g_slice_exit_in_text = static_cast<uint32_t>(psx_game_address_in_text(block) != 0);

    uint32_t cur = block, iter = 0, reason = 0, want = 0;
    bool delivered = false;
    for (;;) {
        if (!delivered && deliverable(c)) {
            const bool first = iter == 0;
            cur = deliver(c, cur, first);
            delivered = true;
            if (!first && g_psx_call_bail) {
                reason = 3;
                want = 1;
                break;
            }
            // Before the first instruction the stop test only follows a redirect: the block
            // itself is where native code would resume, and stopping there would make no progress.
            if ((!first || cur != block) && stop_here(cur)) {
                reason = 1;
                want = 1;
                break;
            }
        }
        uint32_t next;
        g_unsupported_seen = 0;
        const uint32_t r = exec_one_fetched(c, cur, fetch_insn(cur), &next);
        published_inc(g_dirty_ram_insns_run);
        ++iter;
        if (g_unsupported_seen) {
            g_unsupported_seen = 0;
            cur = r ? c->pc : next;
            reason = 2;
            break;
        }
        cur = r ? c->pc : next;
        c->pc = cur;
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        if ((r || delivered) && stop_here(cur)) {
            reason = 1;
            want = 1;
            break;
        }
        if (iter >= PSX_SLICE_MAX_INSNS) {
            reason = 4;
            break;
        }
    }
    // Native code takes over next: the interpreter's pending load must be final.
    dirty_ram_ld_delay_flush(c->gpr);
    g_slice_exit_reason = reason;
    g_slice_exit_iter = iter;
    g_slice_exit_want = want;
    c->pc = cur;
    g_slice_exit_pc = cur;
    const bool in_text = psx_game_address_in_text(cur) != 0, dirty = dirty_ram_is_dirty(cur) != 0;
    g_slice_exit_dirty = dirty;
    g_slice_exit_in_text = in_text;
    g_slice_exit_dispatchable = (!in_text || dirty) ? 1u : static_cast<uint32_t>(psx_game_is_function_entry(cur) != 0);
    g_precise_mode = precise;
    psx_slow_feature_set(PSX_SLOW_PRECISE, g_precise_mode);
    g_dirty_interp_active = active;
    published_set(g_exec_phase, phase);
    return 1;
}

}  // namespace
}  // namespace cvx_interp

using namespace cvx_interp;

extern "C" {

int32_t psx_precise_slice_init_from_env(void) {
    g_psx_precise_slice = cvx::platform::env_flag_on_if_one("PSX_PRECISE_SLICE") ? 1 : 0;
    return g_psx_precise_slice;
}

void psx_precise_slice_env_reload(void) { s_always = -1; }

uint32_t psx_slice_block_impl(CPUState* c, uint32_t block_pc, uint32_t len, uint32_t force) {
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    if (deliverable(c)) return run_slice(c, block_pc, 1);
    if (s_always < 0) read_settings();
    if (!s_always && !force) {
        const uint32_t need = len + s_margin < len ? 0xFFFFFFFFu : len + s_margin;
        if (need < cycles_to_next_event()) return 0;
    }
    return run_slice(c, block_pc, 0);
}

}  // extern "C"
