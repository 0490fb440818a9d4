/* The dispatchers' state the machine reads: how deep native dispatches nest, the call bail that
 * unwinds them, its counters, and the row count of the game tables in use. The interrupt delivery,
 * the scheduler loop and the idle detector consult them; the BIOS dispatcher
 * (core/bios_dispatch.cpp) and the game dispatcher (core/game_dispatch.cpp) define and keep them. */
#ifndef CVX_MACHINE_DISPATCH_STATE_H
#define CVX_MACHINE_DISPATCH_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_dispatch_depth;
extern int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;

/* The row count of the game tables in use, kept with them: the interpreter's per-dispatch tests
 * read it without a call (0 while the tables are the empty emission). */
extern uint32_t g_psx_game_dispatch_rows;

#ifdef __cplusplus
}
#endif

#endif
