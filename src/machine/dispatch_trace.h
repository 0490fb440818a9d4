/* The debug server's hooks on the dispatch path: the per-dispatch trace, the unknown-dispatch
 * record and the parity trace entry points.
 * The dispatchers and the machine core call them; the debug server defines them
 * (debug/dispatch_trace.cpp, parity_trace.cpp). */
#ifndef CVX_MACHINE_DISPATCH_TRACE_H
#define CVX_MACHINE_DISPATCH_TRACE_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called for every BIOS table dispatch, after the address went into g_debug_current_func_addr:
 * feeds the parity trace while it is armed (parity_trace.cpp). */
void debug_server_trace_dispatch(uint32_t addr);

#define PSX_UNKNOWN_DISPATCH_RING 65536u
#define PSX_UNKNOWN_DISPATCH_UNIQUE 1024u

typedef struct PsxUnknownDispatch {
    uint32_t addr;  /* guest address */
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
} PsxUnknownDispatch;

extern uint32_t s_unknown_unique_count;

/* A jump to code with no translation and no interpreter path: appended to the miss ring and
 * counted per physical address. */
void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t psx_unknown_dispatch_total(void);
PsxUnknownDispatch psx_unknown_dispatch_get(uint64_t i);
/* Times the physical address was recorded (0 when unknown or not tracked). */
uint64_t psx_unknown_dispatch_count(uint32_t phys);

/* Takes up to max (address, count) pairs from the unique table, highest count first (the lower
 * slot on a tie), then rebuilds the table from the misses the ring still holds. */
int psx_unknown_dispatch_take_summary(uint32_t* phys, uint64_t* counts, int max);

typedef uint32_t (*psx_parity_read_fn)(CPUState* cpu, uint32_t addr);

/* The scheduler parity trace (parity_trace.cpp). Start-up configures and arms it
 * (PSX_PARITY_TRACE): the watched TCB with the byte offsets of its two words copied into every
 * record (exception PC and status), the trigger that freezes the trace and up to 6 watch words. */
void parity_trace_config(uint32_t tcb, uint32_t trigger, int epc_offset, int state_offset, const uint32_t* watch,
                         int watch_count);
void parity_trace_arm(int on);
/* The settings last configured (watch holds up to 6 addresses). */
void parity_trace_settings(uint32_t* tcb, uint32_t* trigger, uint32_t* watch, int* watch_count);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
/* Count, frozen flag, ring, watch slots and last current TCB cleared; armed and settings kept. */
void parity_trace_reset(void);
/* kind: 0 dispatch, 3 yield (6 "trigger" replaces the kind of the record that trips it). */
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target_tcb,
                         psx_parity_read_fn read, CPUState* user);

#ifdef __cplusplus
}
#endif

#endif
