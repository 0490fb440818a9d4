// The fast path's entry for the dispatch loop (see interp_fast.h).
#pragma once

#include <cstdint>

#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"

namespace cvx_interp {

// psx_interp_slow_features_armed, inlinable here.
bool slow_features_armed();

// The register instructions the fast path runs: bit n for SPECIAL function field n, and for
// primary opcode n (the kinds' own tables are checked against these where they are defined).
constexpr uint64_t kFastSpecialFns = 0x00000CFF000000DDull;
constexpr uint64_t kFastRegOps = 0xFF00ull;

// fast_entry_touches_nothing for an instruction that is not a register instruction.
bool fast_entry_load_touches_nothing(const CPUState* c, uint32_t insn);

// Whether the instruction, run next from this state, can change nothing the dispatch loop's
// page test reads: a register instruction, or a word or halfword load from main RAM. Asked
// at every entry, so the register instructions are answered inline.
inline bool fast_entry_touches_nothing(const CPUState* c, uint32_t insn) {
    const uint32_t op = insn >> 26;
    if (op == 0 ? ((kFastSpecialFns >> (insn & 63u)) & 1u) : ((kFastRegOps >> op) & 1u)) return true;
    return fast_entry_load_touches_nothing(c, insn);
}

// The plain path's steps while the fast path is on (g_interp_fast_plain_steps), by address, kept
// while a bench window asks for them.
void note_plain_site(uint32_t pc);
__attribute__((always_inline)) inline void note_plain_step(uint32_t pc) {
    if (__builtin_expect(g_interp_plain_sites_on != 0, 0)) note_plain_site(pc);
}

// The "PSX_INTERP_FAST" switch (read once), asked at every guest call and dispatch: the read of
// the environment is out of line, the answer after it inline.
bool fast_path_read();
__attribute__((always_inline)) inline bool fast_path_on() {
    if (__builtin_expect(g_psx_interp_fast < 0, 0)) return fast_path_read();
    return g_psx_interp_fast != 0;
}

// What fast_run ran: how many instructions (0: none, and the other fields are 0), and the last
// one's result, next PC and word, for the dispatch loop's per-instruction tail. Returned in
// registers.
struct FastRan {
    uint32_t count, r, next, insn;
};

// Runs pre-decoded instructions from pc when the entry conditions hold and answers how many
// ran; none when it did nothing (the caller runs the instruction through the plain path).
// Otherwise all but the last instruction it executed were counted as the dispatch loop counts
// them. At most `room` instructions run (the instruction guard's remaining room), and the run
// stops after the instruction whose next PC is `stop`. With `branch_only` only a run that is a
// branch run here with its delay slot is taken (no sequential step, so no page test, comes
// before its end).
FastRan fast_run(CPUState* c, uint32_t pc, uint32_t stop, uint64_t room, bool branch_only);
// After a run was refused: the address of the first word of it whose instruction-cache line was
// missing (0: refused for another reason), taken once. The plain path fills that line only when
// it reaches the word, so a run entered before it would be refused the same way.
uint32_t fast_refused_line();
// fast_run for the first instructions of a dispatch, and on across transfers: fast_run_linked
// (interp_transfer.h).

}  // namespace cvx_interp
