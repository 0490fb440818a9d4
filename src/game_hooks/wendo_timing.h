/* The timing-window assist of the game's rhythm judgement, an accessibility aid: a latency offset
 * moves every button press earlier or later on the song's tick grid before the game judges it,
 * and the judgement window can be widened by a few ticks on either side. Native plugin
 * "wendo.timing": an instruction hook where the game holds a fresh input's tick, a function-entry
 * hook on the judgement and an instruction hook on its return. Registered before main; it runs
 * only while the mod package owning the plugin id is active. */
#ifndef CVX_GAME_HOOKS_WENDO_TIMING_H
#define CVX_GAME_HOOKS_WENDO_TIMING_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void wendo_register_timing(void);

#ifdef __cplusplus
}

namespace cvx::game_hooks::wendo_timing {

constexpr uint32_t kShiftAddress = 0x8001B66Cu;
constexpr uint32_t kGateAddress = 0x8001B08Cu;
constexpr uint32_t kFinishAddress = 0x8001B0DCu;

/* Milliseconds at a tempo (ticks per minute) as ticks, rounded to the nearest, halves away from 0. */
int32_t ticks(int32_t ms, int32_t tempo);
/* An option's text as an integer in lo..hi; `fallback` unless it is a complete base-10 integer. */
int32_t option_number(const char* text, int32_t lo, int32_t hi, int32_t fallback);

void activate();
void restored();
void shift(CPUState* ctx, uint32_t address);
void gate_entry(CPUState* ctx, uint32_t address);
void gate_finish(CPUState* ctx, uint32_t address);

}  // namespace cvx::game_hooks::wendo_timing
#endif

#endif
