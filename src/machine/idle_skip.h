// Defined in bus/idle_skip.cpp: the declarations stay in machine/, below bus/ in the layers, for the callers there.
/* Idle-loop skip: recognises, at the interrupt checks, guest loops that only wait for an
 * interrupt (spinning on a flag, counting a register down, or counting a RAM word down) and
 * jumps guest time to the next event that could end the wait, doing the loop's countdown in
 * one step. It fires only when successive iterations are identical apart from that countdown,
 * and never past an event that could raise an enabled interrupt. Off unless switched on; always
 * off under netplay and the rollback self-check.
 * Switched on, the quiet interrupt checks stay quiet: on the interpreter's fast path a wait loop
 * is collapsed by its steady step (exactly, every record as the rounds one by one would leave
 * it), and each such step counts as a skip; the detector below sees the checks that take the
 * general path. */
#ifndef CVX_MACHINE_IDLE_SKIP_H
#define CVX_MACHINE_IDLE_SKIP_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_IDLE_MAX_SITES 16
#define PSX_IDLE_MAX_SKIP_CYCLES 1200000u

/* -1 not yet read from PSX_IDLE_SKIP, 0 off, 1 on. */
extern int32_t g_idle_skip_enabled;
/* Sets g_idle_skip_enabled with the interrupt check's rare bit for it (every writer but tests
 * that refresh the word themselves). */
void psx_idle_skip_set_enabled(int32_t v);
/* Store-counter loops allowed: -1 not yet read from PSX_IDLE_SKIP_EXT, 0, 1. */
extern int32_t g_idle_skip_ext;
/* Set while the overlay loader runs guest code of its own: no detection then. */
extern int32_t g_idle_note_suppress;

extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

typedef void (*psx_idle_host_write_fn)(uint32_t addr, uint32_t value);

/* A steady step of the interpreter's fast path made `rounds` rounds of the loop at `head`, each
 * `round_cycles` long, in one step: with the switch on, that is the skip of a wait loop, counted
 * with the others. */
void psx_idle_skip_note_steady(uint32_t head, uint64_t rounds, uint32_t round_cycles);
/* One observation at an interrupt check with no interrupt pending; may skip guest time. */
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
/* 0 under netplay or the self-check; else the switch (read from PSX_IDLE_SKIP on first use). */
int psx_idle_skip_is_enabled(void);
/* Cycles to the nearest event that can raise an interrupt enabled in I_MASK (at least 1). */
uint32_t psx_idle_cycles_to_next_observable_event(void);
/* The same counted from the guest's present cycle, the pending cycle batch committed first: the
 * devices answer from where they were last brought up to date, which lags the present by however
 * the interpreter happened to batch its cycles, so a wait that jumps by their answer resumes at
 * another cycle in every interpreter mode. 0 when the event is already due (the devices have not
 * yet been brought to it). Every wait that jumps guest time to the next event measures with this. */
uint32_t psx_idle_cycles_from_now_to_next_observable_event(void);

void psx_idle_skip_set_host_writer(psx_idle_host_write_fn fn);
/* The bus's store tracker (flag that makes it record stores, recorded address and value);
 * null arguments select private dummies that record nothing. */
void psx_idle_skip_set_store_tracker(int32_t* flag, uint32_t* last_addr, uint32_t* last_val);
/* Loop heads where a RAM-word countdown is allowed; copies at most 16 (none for null or n < 0). */
void psx_idle_skip_set_store_counter_sites(const uint32_t* pcs, int32_t count);
/* A RAM-countdown loop's per-iteration cost follows the live guest cycle scale (audited-only). */
void psx_idle_skip_set_hw_countdown_timing(int on);
/* Resets the detector and selects whether only the listed sites are considered. */
void psx_idle_skip_set_audited_only(int on);

/* Forgets every detector observation; the last observed cycle becomes `count`. */
void psx_idle_skip_reset_after_restore(uint64_t count);

#ifdef __cplusplus
}
#endif

#endif
