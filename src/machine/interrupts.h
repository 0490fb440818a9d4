// Defined in bus/interrupts.cpp: the declarations stay in machine/, below bus/ in the layers, for the callers there.
/* Interrupt controller: I_STAT/I_MASK, the one way devices raise an interrupt, the Cause.IP2
 * mirror, and the events this module schedules itself (vblank every frame period, SPU sample
 * boundaries) with the queries the device service step asks. */
#ifndef CVX_MACHINE_INTERRUPTS_H
#define CVX_MACHINE_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt lines. */
enum {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_PAD_CARD = 7,
    PSX_IRQ_SIO = 8,
    PSX_IRQ_SPU = 9,
    PSX_IRQ_LIGHTPEN = 10
};

#define PSX_VBLANK_CYCLES_NTSC 564480u
#define PSX_VBLANK_CYCLES_PAL 677376u
/* One SPU output sample: 33,868,800 Hz over 44,100 Hz. */
#define PSX_SPU_SAMPLE_CYCLES 768u

extern uint32_t i_stat;
extern uint32_t i_mask;

/* The vblank period in cycles; the video timing sets the PAL period. */
extern uint32_t g_psx_vblank_cycles;
/* Full interrupt checks outside exceptions since the last vblank (the delivery counts). */
extern int32_t dispatch_count;
/* Vblank events run since reset. */
extern uint64_t g_vblank_raise_count;

/* SPU sample-event statistics (debug server). */
extern uint64_t g_spu_sample_deadline_queries;
extern uint64_t g_spu_sample_enabled_queries;
extern uint64_t g_spu_sample_ctrl_rejects;
extern uint64_t g_spu_sample_pump_null_rejects;
extern uint64_t g_spu_sample_mode_rejects;
extern uint32_t g_spu_sample_last_query_phase;
extern uint32_t g_spu_sample_last_query_delta;
extern uint64_t g_spu_sample_service_checks;
extern uint64_t g_spu_sample_enabled_services;
extern uint32_t g_spu_sample_last_service_phase;
extern uint64_t g_spu_sample_raw_boundaries;
extern uint64_t g_spu_sample_deferred_mismatches;
extern uint64_t g_spu_sample_service_pumps;

/* Interrupt timing a save state can carry. */
typedef struct PsxIrqResumeTiming {
    uint64_t cooldown_until;
    uint32_t sio_seq;
    uint64_t sio_progress_cycle;
    uint32_t switch_from;
    uint32_t switch_target;
    uint32_t switch_pending;
} PsxIrqResumeTiming;

/* Sets the I_STAT bit of `line` and keeps Cause.IP2 in step; `cause` is only traced. */
void psx_irq_raise(uint32_t line, uint32_t cause);
/* Cause bit 10 (IP2) := (I_STAT & I_MASK & 0x7FF) != 0. */
void psx_irq_refresh_cause_ip2(void);
/* Where Cause lives (the one CPU record's cop0[13]); null until the host sets it. */
void psx_irq_set_cause_ptr(uint32_t* cause);
/* The host's mid-frame audio pump, run after every vblank and at sample boundaries. */
void psx_set_midframe_audio_pump(void (*pump)(void));

/* Device service protocol. The mask arguments are part of the protocol's shape; these events
 * are this module's own and run whatever the mask. */
uint32_t interrupts_cycles_to_vblank(uint32_t mask);
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t psx_spu_sample_event_cycles_to_next(uint32_t mask);
void psx_spu_sample_event_service(void);
/* The last sample boundary the device service has passed while the SPU's interrupt is on and the
 * host's audio pump renders (0 otherwise): the SPU's output up to it is what rendering at every
 * boundary would have made by now. */
uint64_t psx_spu_sample_rendered_to(void);
/* Whether a PSX_SPU_SAMPLE_EVENTS value (null: unset) leaves the sample event on: 0 off, 1 on, 2 on
 * at every sample boundary ("every": the pump runs at each one, the SPU renders there). */
int psx_spu_sample_events_value_on(const char* value);
/* Forgets the PSX_SPU_SAMPLE_EVENTS value read so far, so the next query reads it again. */
void psx_spu_sample_events_reset_for_test(void);

uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);

/* For the debug server: the nearest interrupt any device will raise under the current I_MASK. */
uint32_t cycles_to_next_event(void);

void interrupts_init(void);
void interrupts_resync_after_restore(void);
void interrupts_resume_timing_set(const PsxIrqResumeTiming* rec);
void interrupts_resume_timing_get(PsxIrqResumeTiming* rec);

/* Continues an FNV-1a 64 hash over the interrupt timing, so two runs can compare it. */
uint64_t interrupts_cosim_hash(uint64_t hash);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exception);

#ifdef __cplusplus
}
#endif

#endif
