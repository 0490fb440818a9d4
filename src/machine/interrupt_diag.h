// Defined in bus/interrupt_diag.cpp: the declarations stay in machine/, below bus/ in the layers, for the callers there.
/* Interrupt diagnostics and snapshot safety.
 *
 * The exception delivery records what it does here: one interrupt-context ring entry per
 * delivered exception, counters per path, gate and interrupt source. Save-state, rewind and
 * capture code ask here whether the current resume context can be restored later.
 *
 * This module and the interrupt controller also need state that the delivery and the dirty-RAM
 * interpreter own; those owners hand it in through the input hooks below
 * (unset hooks read as "nothing running, nothing pending"). */
#ifndef CVX_MACHINE_INTERRUPT_DIAG_H
#define CVX_MACHINE_INTERRUPT_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Input hooks ---- */

/* The exception delivery's state. */
typedef struct PsxIrqDeliveryHooks {
    /* Clears the delivery state: at power-on (after_restore 0) or after a state load (1). */
    void (*reset)(int after_restore);
    uint64_t (*cooldown_until)(void);
    void (*set_cooldown_until)(uint64_t cycle);
    void (*deferred_switch_get)(uint32_t* from_tcb, uint32_t* target_tcb, uint32_t* pending);
    void (*deferred_switch_set)(uint32_t from_tcb, uint32_t target_tcb, uint32_t pending);
    /* Guest cycle of the last full interrupt check (all ones: none since reset). */
    uint64_t (*last_check_cycle)(void);
} PsxIrqDeliveryHooks;

/* The dirty-RAM interpreter's resume context. */
typedef struct PsxIrqResumeContextHooks {
    /* The dirty-RAM safe resume PC (0: none) and pump site (0: not inside a pump). */
    uint32_t (*safe_resume_pc)(void);
    int32_t (*pump_site)(void);
    /* Clears the safe resume PC and pump site. */
    void (*reset)(void);
} PsxIrqResumeContextHooks;

/* Copies the hooks (null: remove them all). */
void psx_irq_set_delivery_hooks(const PsxIrqDeliveryHooks* hooks);
void psx_irq_set_resume_context_hooks(const PsxIrqResumeContextHooks* hooks);

/* The hooks as the interrupt controller reads them (never null; members may be). */
const PsxIrqDeliveryHooks* psx_irq_delivery_hooks(void);
const PsxIrqResumeContextHooks* psx_irq_resume_context_hooks(void);

/* ---- Interrupt-context ring ---- */

#define PSX_IRQCTX_RING_SIZE 4096u

typedef struct PsxIrqCtxEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t sr;            /* before the status push */
    uint32_t game_word;     /* guest word at 0x80079D44 */
    int32_t cdrom_dma_active;
    int32_t vblank;         /* (I_STAT & I_MASK) bit 0 */
    int32_t dma_depth;
    uint32_t candidate_pc;  /* resume candidate before validation */
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t reason;        /* escape reason at exit, 0 to 3 */
    uint32_t same_thread;
    uint32_t handed_back;
    uint32_t v0_exit, v0_entry, v1_exit, v1_entry, ra_exit, ra_entry;
    uint32_t restarts;
    uint32_t sp;
    int32_t pump_site;
    int32_t reserved;
    uint64_t exit_cycle;
} PsxIrqCtxEntry;

extern PsxIrqCtxEntry g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
extern uint64_t g_irqctx_seq;

/* Starts the entry of a delivery: zeroes the next slot, fills its sequence, the current cycle,
 * frame, I_STAT, I_MASK, vblank flag and DMA depth, advances the sequence and returns the slot
 * for the delivery to fill in the rest. */
PsxIrqCtxEntry* psx_irqctx_begin(void);
/* The newest entry (the one an exit completes), null when none was written. */
PsxIrqCtxEntry* psx_irqctx_latest(void);

/* ---- Counters ---- */

extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
extern uint64_t exception_entries_total, exception_reentry_blocks;
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
extern uint64_t g_exc_exits_total, g_exc_cycles_total;
extern uint64_t g_exc_src_deliveries[12], g_exc_src_cycles[12];
extern uint64_t s_irq_path_entry, s_irq_path_eval, s_irq_path_fast_none, s_irq_path_fast_sr;
extern uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;
extern uint64_t total_checks;
extern uint32_t s_fast_maintenance;
extern uint64_t psx_hr_interrupt_at_calls;

/* A handler exit: `pending` is (I_STAT & I_MASK) at its entry, `cycles` the time spent inside.
 * Counts the exit per interrupt line pending (index 11: none, a software interrupt). */
void psx_irq_diag_note_exit(uint32_t pending, uint64_t cycles);
/* Power-on reset of every counter and the ring. */
void psx_irq_diag_reset(void);
/* After a state load: the fast-maintenance and total-check counters. */
void psx_irq_diag_reset_after_restore(void);

/* ---- Getters ---- */

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* eval, uint64_t* delivered);
void psx_get_freeze_diag(uint64_t* checks, int32_t* dispatches, int32_t* in_exception,
                         uint32_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);

/* Prints the newest ring entry taken with vblank pending (nothing when there is none). */
void interrupts_log_last_vblank_irqctx(const char* tag);

/* ---- Snapshot safety ---- */

void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
void psx_snapshot_host_call_restore(int32_t depth);
int32_t psx_snapshot_host_call_depth(void);

/* Whether a snapshot taken now could later resume at `pc`. */
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
int32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);

#ifdef __cplusplus
}
#endif

#endif
