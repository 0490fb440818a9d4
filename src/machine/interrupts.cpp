// Interrupt controller, the part the bus and the device service need today: the registers,
// raising a line and the Cause.IP2 mirror. The vblank and SPU sample-event schedule is not
// built yet, so the queries report no pending event and the advances do nothing.
#include "machine/interrupts.h"

extern "C" {

uint32_t i_stat = 0;
uint32_t i_mask = 0;

static uint32_t* s_cause_ptr = nullptr;

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FFu)
        *s_cause_ptr |= 0x400u;
    else
        *s_cause_ptr &= ~0x400u;
}

void psx_irq_raise(uint32_t line, uint32_t /*reserved*/) {
    if (line > 10) return;
    i_stat |= 1u << line;
    psx_irq_refresh_cause_ip2();
}

uint32_t interrupts_cycles_to_vblank(uint32_t) { return 0xFFFFFFFFu; }
void interrupts_advance_cycles(uint32_t) {}
void interrupts_service_scheduled_events(void) {}
uint32_t psx_spu_sample_event_cycles_to_next(uint32_t) { return 0xFFFFFFFFu; }
void psx_spu_sample_event_service(void) {}

}  // extern "C"
