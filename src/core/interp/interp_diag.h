/* Interpreter diagnostics for the debug server, the crash report and the freeze dump: the
 * cross-call probe, the call/return ring, per-site counters for three game addresses, the
 * instruction-log freeze and the records only the debug server reads or sets. None of it
 * changes guest behaviour, except that a tripped cross-call probe stops the program. */
#ifndef CVX_CORE_INTERP_INTERP_DIAG_H
#define CVX_CORE_INTERP_INTERP_DIAG_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- cross-call probe ---- */

#define XPROBE_WATCH_MAX 32u
#define XPROBE_DETAIL_SIZE 16384u
#define XPROBE_SUMMARY_SIZE 512u

typedef struct XprobeDetail {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t src;       /* return address */
    uint32_t tgt;
    uint32_t ds;        /* a0 on the call, register 2 on the return */
    uint32_t sp;
    uint32_t ra;
    uint32_t stk_kb;
    uint32_t istat;
    uint32_t imask;
    uint16_t depth;     /* g_mixed_depth, capped at 65,535 */
    uint8_t op;         /* always 6 */
    uint8_t site;       /* 20 call, 21 return */
} XprobeDetail;

typedef struct XprobeSummary {
    uint64_t seq;
    uint32_t frame;
    uint32_t crossings;
    uint32_t a954;
    int32_t depth_max;
    uint32_t stk_max_kb;
    uint64_t cycles;
} XprobeSummary;

extern int32_t g_xprobe_frame_trip;
extern int32_t g_xprobe_stk_kb;
extern int32_t g_xprobe_warmup;
extern XprobeDetail g_xdet[XPROBE_DETAIL_SIZE];
extern uint64_t g_xdet_seq;
extern XprobeSummary g_xsum[XPROBE_SUMMARY_SIZE];
extern uint64_t g_xsum_seq;

/* Before (phase 0) and after (phase 1) each probed nested call. */
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret, int32_t phase);
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
/* Back to the state of a fresh process: nothing watched, the settings unread, no trip, no records. */
void dirty_ram_xprobe_reset_for_test(void);
/* Replaces the watch list (null: empty); the environment's list is then never read. */
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out);
uint32_t dirty_ram_xprobe_watch_count(void);
size_t dirty_ram_xprobe_json(char* buf, size_t size);

/* ---- call/return ring ---- */

#define CALLRET_RING_SIZE 64u

typedef struct CallRetEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, jalr_pc, target, sp, ra, s0, s3, end_code;
    uint32_t end_pc, end_ra, end_sp, end_s0, end_s3, end_v0;
    uint32_t end_bail, end_rfe_pending, end_escape_reason, end_in_exception;
    uint32_t grow_static_hits, grow_blocks_run, grow_watchdog_irqs;
    uint32_t cur_func;
} CallRetEntry;

extern CallRetEntry g_callret_ring[CALLRET_RING_SIZE];
extern uint64_t g_callret_seq;
/* Armed range [lo, hi) of JALR addresses, set by the debug server. */
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
int callret_armed(void);

/* ---- per-site counters ---- */

#define SITE_HISTORY_SIZE 32u

typedef struct SiteFrameCount {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;   /* when the frame was closed */
} SiteFrameCount;

typedef struct SiteCounter {
    SiteFrameCount history[SITE_HISTORY_SIZE];
    uint64_t written;
    uint32_t cur_count;
    uint32_t cur_frame;   /* 0xFFFFFFFF: none yet */
    uint32_t max_per_frame;
} SiteCounter;

/* interp_enter_compiled for 0x8001A954; fallback dispatches of 0x8001A954 and 0x80046264. */
#define PSX_SITE_A954 0x8001A954u
#define PSX_SITE_6264 0x80046264u
extern SiteCounter g_site_interp;
extern SiteCounter g_site_dd954;
extern SiteCounter g_site_dd264;
void site_counter_note(SiteCounter* site, uint32_t frame);
/* A fallback dispatch of pc counted at its site (the two above), for frame `frame`. */
static inline void site_counter_note_dispatch(uint32_t pc, uint32_t frame) {
    if (pc == PSX_SITE_A954) site_counter_note(&g_site_dd954, frame);
    if (pc == PSX_SITE_6264) site_counter_note(&g_site_dd264, frame);
}
size_t dirty_ram_re954_json(char* buf, size_t size);

/* ---- instruction-log freeze and debug-server records ---- */

extern uint32_t g_insn_freeze_addr;    /* physical; 0: off */
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
/* An overlay candidate at physical `phys` is being dispatched: counts it and freezes the log at
 * the configured dispatch. */
void dirty_ram_insn_freeze_note(uint32_t phys);

typedef struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1,
        current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
} DirtyRamInsnLog;

/* The last interpreted block entry and the last control transfer, for the debug server. No
 * part of the interpreter records them yet, so their counts stay 0. */
typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, sp, t0, t1, t2, frame;
} DirtyRamBlockLog;
typedef struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLog;
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamFlowLog g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;

extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb;
extern uint32_t g_freeze_snap_gpr[32];
extern uint32_t g_ra_load_watch;
extern uint32_t g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_srcaddr,
    g_ra_load_snap_before_ra;
extern uint32_t g_ra_load_snap_gpr[32];
extern uint32_t g_s3_smear_valid, g_s3_smear_frame, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new,
    g_s3_smear_tgt, g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
extern uint32_t g_insn_freeze_on_target;

/* Writes a marker into the instruction log; while the log is frozen writes nothing and answers
 * the freeze flag, else answers 0. */
int32_t dirty_ram_log_marker(uint32_t pc, uint32_t target, uint32_t stack_value);

#ifdef __cplusplus
}
#endif

#endif
