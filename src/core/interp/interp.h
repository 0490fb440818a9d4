/* The MIPS R3000A interpreter: runs guest code that has no usable translated function, one
 * instruction at a time, over the same CPU record translated code uses. Main thread only. */
#ifndef CVX_CORE_INTERP_INTERP_H
#define CVX_CORE_INTERP_INTERP_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/interp_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last instruction the interpreter refused (run loops clear `g_unsupported_seen` before
 * they start and test it after every instruction). */
extern uint32_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;

/* Instructions the plain path ran inside the fast path's decoded runs (a load or store a run
 * does not take, a GTE or COP0 instruction, a branch whose delay slot it does not take) or where
 * no run was taken, and the addresses they ran at: a loop whose runs need none of them runs whole
 * in its runs. Kept only from psx_interp_fast_plain_sites_start on (a bench window), so the plain
 * path pays one test for them otherwise; the sites keep the busiest addresses. */
extern uint64_t g_interp_fast_plain_steps;
extern int32_t g_interp_plain_sites_on;
#define PSX_INTERP_PLAIN_SITES 8u
typedef struct PsxInterpPlainSite {
    uint32_t pc;
    uint64_t steps;
} PsxInterpPlainSite;
/* Copies the busiest sites (most steps first) into out (up to `max`), answers how many. */
uint32_t psx_interp_fast_plain_sites(PsxInterpPlainSite* out, uint32_t max);
/* Forgets the count and the sites and keeps them from here on. */
void psx_interp_fast_plain_sites_start(void);

/* Nonzero while COP0's DCIC arms the data-write breakpoint (BDA, BDAM): stores are then checked
 * by the plain path, which raises the debug exception. */
extern int32_t g_psx_data_break_armed;

/* Executes `insn` as if it stood at `pc`. 0: continue at *next_pc (pc + 4 unless a native call
 * returned); 1: control moved (cpu->pc holds the next PC), the instruction was refused, or an
 * exception was entered. */
uint32_t exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc);
/* Runs the branch delay slot at `pc`; nonzero only when the slot was refused. `branch_insn` is
 * the branch that owns the slot. */
uint32_t exec_delay_slot(CPUState* cpu, uint32_t pc, uint32_t branch_insn);
/* The RAM word at a physical address (mirrors folded); 0xFFFFFFFF outside main RAM. */
uint32_t fetch_word(uint32_t phys);
/* 1 when the word decodes to something the interpreter can plausibly run. */
int dirty_ram_word_looks_decodable(uint32_t insn);

/* ---- calls from interpreted code into native code ---- */

extern int32_t g_mixed_depth;
/* 11 call bail, 12 callee left a pending PC, 13 returned normally. */
extern int32_t g_nl_exit_code;
extern uint64_t g_async_rfe_fire_count;

/* The resume PC an interrupt entered at the interpreter's current check must return to (0:
 * none), and the place of that check: 1 after a control transfer in the dispatch loop, 2 at the
 * stop PC, 3 before leaving to clean code, 4 at the instruction guard, 5 after a native call
 * returned, 6 at the end of a dispatch, 7 inside a precise slice (0: no check running). Both are
 * set only for the duration of the check; the interrupt delivery and the snapshot-safety test
 * read them through the resume-context hooks this module registers. */
extern uint32_t g_dirty_safe_resume_pc;
extern int32_t g_cosim_dirty_pump_site;

int32_t psx_exec_phase(void);
int dirty_ram_interp_is_active(void);
uint32_t interp_enter_compiled(CPUState* cpu, uint32_t pc);
uint32_t dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next_pc);
int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t saved_sp);
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site);
int is_local_dirty_target(uint32_t addr);

/* ---- dispatch fallback ---- */

typedef struct DirtyRamPcEntry {
    uint32_t phys;          /* 0 = empty */
    uint32_t crc;           /* resident code CRC at the last fresh entry (0: not computed) */
    uint64_t entries;
    uint64_t insns;
    uint64_t fresh_entries;
    uint32_t ra;            /* register 31 at the last fresh entry */
    uint8_t flags;
} DirtyRamPcEntry;

#define DIRTY_RAM_PC_TABLE_SIZE 262144u
#define DIRTY_RAM_INSN_GUARD 1000000u

extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
extern uint32_t g_dirty_interp_chain_target;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_window_dispatches;
/* Debug-server polls made between blocks (every 4,096 dispatches). */
extern uint64_t g_dirty_debug_polls;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_pczero_count;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint64_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_pczero_latched, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_dirty_safe;

/* The PC-table slot of a physical address (claimed when free); null when none is left. */
DirtyRamPcEntry* dirty_ram_pc_table_slot(uint32_t phys);
/* 0: the direct route for game text is not offered. */
int dirty_ram_dispatch_game_direct(void);
/* Forgets the cached environment switches ("PSX_RECURSION_LIMIT", "PSX_DIRTY_ENTRY_POLL"). */
void dirty_ram_dispatch_env_reload(void);

/* ---- mod spans ---- */

/* Why a span failed: 1 empty PC, 2 a call out of the span with no call site to return to,
 * 3 call bail, 4 instruction budget spent, 5 the fallback could not run a PC, 6 bad arguments,
 * 7 a callee left another PC than the return address. */
typedef struct DirtyRamSpanFailure {
    uint32_t reason;
    uint32_t pc;
    uint32_t begin;
    uint32_t end;
    uint32_t ra;          /* return address in effect */
    uint32_t callee_pc;   /* the PC a callee left (reason 7) */
    uint64_t insns;       /* instructions interpreted by the span */
} DirtyRamSpanFailure;

/* Interprets guest code from `begin` until execution reaches `end`; calls out of the span run
 * natively. 1 on reaching end; 0 with the failure record filled. Not reentrant. */
int dirty_ram_run_span(CPUState* cpu, uint32_t begin, uint32_t end, uint64_t budget);
/* The running span's physical bounds (both 0: none), for render-pass checkpoints. */
void dirty_ram_span_get(uint32_t* begin, uint32_t* end);
void dirty_ram_span_set(uint32_t begin, uint32_t end);
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);

/* ---- precise interrupt slicing ---- */

/* A slice is running: calls are interpreted, nested slicing is refused. */
extern int32_t g_precise_mode;
/* The last slice, for the debug server and the host's slice diagnostic line. */
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_sr;
extern uint32_t g_slice_last_committed;
/* Exit: 1 reached a dispatchable PC, 2 refused instruction, 3 call bail, 4 instruction limit. */
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_want;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;

#define PSX_SLICE_MAX_INSNS 200000u

/* At a translated block start: 0 run the block natively; 1 it was interpreted and cpu->pc
 * holds where execution continues. `len` is the block's instruction count. */
uint32_t psx_slice_block_impl(CPUState* cpu, uint32_t block_pc, uint32_t len, uint32_t force);
/* Reads "PSX_PRECISE_SLICE" into g_psx_precise_slice; answers it. */
int32_t psx_precise_slice_init_from_env(void);
/* Forgets the cached "PSX_PRECISE_ALWAYS" and "PSX_PRECISE_MARGIN". */
void psx_precise_slice_env_reload(void);

#ifdef __cplusplus
}
#endif

#endif
