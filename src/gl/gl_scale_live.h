/* Live internal-scale change inside the OpenGL renderer: the state the present paths, the swap
 * and (later) the render thread's executor read, and the operations they call. GL owner only,
 * except the statistics, which have their own lock. */
#ifndef CVX_GL_GL_SCALE_LIVE_H
#define CVX_GL_GL_SCALE_LIVE_H

#include <stdint.h>

#include <atomic>

namespace glr {

/* 0: live changes not prepared; else the largest scale a change may choose. */
extern int s_alloc_scale;
/* Dynamic resolution switched on by the player (0/1). */
extern std::atomic<int> s_dyn_on;  // read by the swap on the render or present thread
/* Scale to apply after the next present (0: none). Written by the GL owner; the statistics read
 * it from other threads. */
extern std::atomic<int> s_dyn_pending;
/* Swap ticks (word 3) and swaps (word 5) while dynamic resolution is on. */
extern std::atomic<uint64_t> s_dyn_ledger[6];

/* The largest scale from `want` (1..32) down that the GPU's size limit and the memory budget
 * allow for the full scaled surface (1024 n x 512 n, n² x 4 MiB); at least 1. */
int dyn_fit_scale(int want);
/* The change itself: 1 when done or nothing to do, 0 refused or deferred. */
int dyn_apply(int scale);
/* After a present: applies a pending scale (the present entry points and the render thread's
 * step after a replayed present). */
void dyn_after_present();
/* The scale command a render thread replays: scale, display-disabled flag, display x, y, width,
 * height (the display as it was when the command was recorded). */
void dyn_exec_scale_command(const int32_t payload[6]);
/* A new or lost context: every GL name is gone and live scaling is no longer prepared. */
void dyn_context_reset();
/* The swap's share of the ledger (ticks from the performance counter). */
void dyn_note_swap(uint64_t ticks);

/* Tests: whether a scaled-surface allocation at this scale is to fail (the injected failure). */
int alloc_fails_at(int scale);

}  // namespace glr

#endif
