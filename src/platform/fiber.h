/* Cooperative fibers on the calling host thread: each created fiber has its own stack with a
 * guard page below it; exactly one fiber of a thread runs at a time and control moves only by
 * an explicit switch. Guest BIOS threads run on these when the high-level scheduler is off. */
#ifndef CVX_PLATFORM_FIBER_H
#define CVX_PLATFORM_FIBER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxFiber PsxFiber;
typedef void (*psx_fiber_entry_fn)(void* param);

/* Makes the calling thread a fiber so it can switch to others; answers the current fiber
 * when the thread already is one. Null on failure. */
PsxFiber* psx_fiber_convert_thread(void);
/* The fiber running on this thread, null before the thread was converted. */
PsxFiber* psx_fiber_current(void);
/* A new fiber that starts in entry(param) at its first switch; its stack holds at least
 * `stack_bytes` (rounded up to pages). The entry must never return: the process aborts if it
 * does. Null on failure. */
PsxFiber* psx_fiber_create(size_t stack_bytes, psx_fiber_entry_fn entry, void* param);
/* Suspends the current fiber and resumes `to`; returns when something switches back. The
 * thread must have been converted first. */
void psx_fiber_switch(PsxFiber* to);
/* Frees a fiber that is not running; null is ignored, and so is the running fiber (its stack
 * is in use). */
void psx_fiber_destroy(PsxFiber* fiber);

#ifdef __cplusplus
}
#endif

#endif
