/* Interrupt controller: I_STAT/I_MASK, the one way devices raise an interrupt, and the
 * scheduled-event queries the device service step asks. */
#ifndef CVX_MACHINE_INTERRUPTS_H
#define CVX_MACHINE_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t i_stat;
extern uint32_t i_mask;

/* Sets the I_STAT bit of `line` and keeps Cause.IP2 in step. */
void psx_irq_raise(uint32_t line, uint32_t reserved);
/* Cause bit 10 (IP2) := (I_STAT & I_MASK & 0x7FF) != 0. */
void psx_irq_refresh_cause_ip2(void);
/* Where Cause lives (the one CPU record's cop0[13]); null until the host sets it. */
void psx_irq_set_cause_ptr(uint32_t* cause);

/* Device service protocol: cycles to the next vblank event (0xFFFFFFFF: none). */
uint32_t interrupts_cycles_to_vblank(uint32_t mask);
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t psx_spu_sample_event_cycles_to_next(uint32_t mask);
void psx_spu_sample_event_service(void);

#ifdef __cplusplus
}
#endif

#endif
