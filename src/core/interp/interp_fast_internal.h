// The fast path's entry for the dispatch loop (see interp_fast.h).
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

namespace cvx_interp {

// psx_interp_slow_features_armed, inlinable here.
bool slow_features_armed();

// Whether the instruction, run next from this state, can change nothing the dispatch loop's
// page test reads: a register instruction, or a word or halfword load from main RAM.
bool fast_entry_touches_nothing(const CPUState* c, uint32_t insn);

// The "PSX_INTERP_FAST" switch (read once).
bool fast_path_on();

// Runs pre-decoded instructions from pc when the entry conditions hold and answers how many
// ran; 0 when it did nothing (the caller runs the instruction through the plain path). Otherwise all but the last
// instruction it executed were counted as the dispatch loop counts them; the last one's result,
// next PC and word are left in *r, *next and *insn for the loop's per-instruction tail. At most
// `room` instructions run (the instruction guard's remaining room), and the run stops after the
// instruction whose next PC is `stop`. With `branch_only` only a run that is a branch run here
// with its delay slot is taken (no sequential step, so no page test, comes before its end).
uint32_t fast_run(CPUState* c, uint32_t pc, uint32_t stop, uint64_t room, uint32_t* r, uint32_t* next, uint32_t* insn,
                  bool branch_only);

}  // namespace cvx_interp
