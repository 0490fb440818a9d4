/* Function-entry trace: called by the BIOS dispatcher for every PC it dispatches. Keeps the
 * diagnostic rings of recent dispatches, stack switches and armed function entries, runs the
 * per-dispatch hooks (mod runtime, text translation, parity trace), notices unwound call bails,
 * and owns the game-started marker: set at the first dispatch of the game's entry and restored
 * by save states; many parts of the system use it to tell the BIOS boot from the running game.
 * Guest thread only. */
#ifndef CVX_CORE_FNTRACE_H
#define CVX_CORE_FNTRACE_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/game_started.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FNTRACE_DISP_TAIL 128u
#define FNTRACE_SPDOM_RING 512u
#define FNTRACE_RING (4u * 1024u * 1024u)
#define FNTRACE_ARM_MAX 32u

typedef struct FntraceDispTail {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
} FntraceDispTail;

typedef struct FntraceSpdom {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t tcb;
    uint32_t frame;
} FntraceSpdom;

typedef struct FntraceEntry {
    uint32_t frame;
    uint32_t target;
    uint32_t ra;
    uint32_t a0, a1, a2, a3;
    uint32_t s3;
    uint32_t sp;
} FntraceEntry;

extern FntraceDispTail g_disp_tail[FNTRACE_DISP_TAIL];
extern uint64_t g_disp_tail_seq;
/* Writes into g_disp_tail the entries the interpreter still owes it (a step of many alike loop
 * rounds writes its entries when the tail is next read): call before reading its entries. */
void fntrace_disp_tail_settle(void);
extern FntraceSpdom g_spdom_ring[FNTRACE_SPDOM_RING];
extern uint64_t g_spdom_seq;
extern FntraceEntry g_fntrace_ring[FNTRACE_RING];
extern uint64_t g_fntrace_seq;
/* Run when the game starts: the BIOS-phase report's hook, then the host's load hook. */
extern void (*g_fntrace_game_entry_hook)(void);
extern void (*g_fntrace_game_load_hook)(void);
/* The instruction log's freeze flag (shared with the interpreter's log). */
extern int32_t g_insn_log_frozen;

void fntrace_record(CPUState* cpu, uint32_t pc);
/* The parts of fntrace_record its inline form (core/fntrace_inline.h) leaves out of line: */
/* the last stack pointer a dispatch saw (0 before the first) */
extern uint32_t g_fntrace_spdom_prev_sp;
/* the call-bail count the last bail record saw */
extern uint64_t g_fntrace_last_flat;
/* nonzero while the armed-entry ring may record: record-all, an armed PC, or "PSX_FNTRACE_ALL"
 * on or not read yet */
extern int32_t g_fntrace_entry_armed;
/* the stack-region ring's entry for a move from g_fntrace_spdom_prev_sp to sp (none when the
 * reference is 0); answers 1 when it read guest memory */
int fntrace_record_stack_move(uint32_t pc, uint32_t ra, uint32_t sp, uint64_t cycle);
/* the steps after the rings and the text translation: parity trace, bail record, game start, armed
 * entries and the log freeze */
void fntrace_record_after_rings(CPUState* cpu, uint32_t pc);

/* Clears the marker and sets the game's entry PC (a second argument is accepted, unused). */
void fntrace_set_game_range(uint32_t entry_pc, uint32_t unused);
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc);
/* 1 while the game's entry is known and the game has not started, the only time the call above
 * has anything to do; per-dispatch callers test it first. */
extern int32_t g_fntrace_start_watch;
static inline void fntrace_maybe_mark_game_started_inline(CPUState* cpu, uint32_t pc) {
    if (g_fntrace_start_watch) fntrace_maybe_mark_game_started(cpu, pc);
}
void fntrace_mark_game_started(CPUState* cpu);
/* Save-state restore: runs the load hook when the marker goes from clear to set, then sets the
 * marker to (started != 0) and answers it. */
int fntrace_restore_game_started(int started);

/* 0 clears the armed list and record-all; 0xFFFFFFFF records every entry; others are armed. */
void fntrace_arm(uint32_t pc);
int fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
void fntrace_clear(void);
/* Arms from the named variable: PCs in C notation and "ALL", separated by white space, commas
 * or semicolons. */
void fntrace_arm_from_env(const char* name);
/* Same parsing over a text (null: nothing). */
void fntrace_arm_from_text(const char* text);

/* "PSX_FNTRACE_ALL" is read once; this drops the cached value so the next dispatch reads it
 * again. */
void fntrace_env_reload(void);

uint32_t parity_rw_cb(CPUState* cpu, uint32_t addr);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);

#ifdef __cplusplus
}
#endif

#endif
