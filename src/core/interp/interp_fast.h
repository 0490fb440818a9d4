/* The interpreter's fast path: pre-decoded runs of plain register instructions, optionally
 * closed by a branch and its delay slot, executed with exactly the duties the one-at-a-time
 * path performs (load-delay bookkeeping, executed-code bitmaps, instruction-cache tags, the
 * timing step, cycles) but without re-fetching, re-decoding and the per-instruction switch
 * tests. Loads from main RAM (with their load-delay slot), word loads from device registers and
 * the scratchpad (through the bus's timed read), stores into main RAM (through the bus's store
 * path), the multiply unit and the GTE's instructions run inside the runs too. It runs only while
 * no slow feature is armed; otherwise, and for every instruction it does not cover (other memory
 * accesses, COP0, system calls), the plain path runs exactly as before.
 *
 * "PSX_INTERP_FAST" (on unless it starts with "0") switches it; with "PSX_INTERP_FAST_VERIFY"
 * set, every fast run is replayed through the plain path from the saved state and compared
 * field by field; the first difference stops the program naming the run's address and field. */
#ifndef CVX_CORE_INTERP_INTERP_FAST_H
#define CVX_CORE_INTERP_INTERP_FAST_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/interp_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while something needs per-instruction attention the fast path does not give: PGXP, the
 * mod instruction/address hooks, immediate patches and draw-distance clamps, lockstep and
 * replay, recording, precise slicing, conservative event stepping, a cycle scale other than
 * 1, frozen time, a render pass, the call/return ring, an unresolved instruction-cache model,
 * widescreen sites, the debug server's block hook. Answered from the one word those features'
 * setters keep (machine/slow_features.h), read once per fast run. */
int psx_interp_slow_features_armed(void);

/* The fast path's switch (-1: read "PSX_INTERP_FAST" on first use); its verify mode and its flush,
 * which the machine uses too, are declared in machine/interp_state.h. */
extern int32_t g_psx_interp_fast;
/* Forgets both cached switches; the next run reads the environment again. */
void psx_interp_fast_env_reload(void);

/* Counters: fast runs taken, instructions they executed, runs compared in verify mode. */
extern uint64_t g_interp_fast_runs;
extern uint64_t g_interp_fast_insns;
extern uint64_t g_interp_fast_verified;
/* Timing summaries worked out: a run entered in the common timing state has its timing steps
 * worked out once for that state, and made at once while it comes round in it again. */
extern uint64_t g_interp_fast_summaries;
/* Steady loops: steps that made many alike rounds at once, and the rounds they made (verify
 * mode: steps foretold and found right once their rounds ran one by one). */
extern uint64_t g_interp_steady_steps;
extern uint64_t g_interp_steady_rounds;
/* Runs a linked chain took inside a dispatch after a sequential end (mostly a call that came
 * back to its return address), where the run loop would have taken them. */
extern uint64_t g_interp_fast_returns;
/* Instructions run here in the delay slot of a load the plain path ran inside a run (a polling
 * read of a device register, a scratchpad load). */
extern uint64_t g_interp_fast_load_slots;


#ifdef __cplusplus
}
#endif

#endif
