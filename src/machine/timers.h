/* Root counters: registers at 0x1F801100..0x1F80112F and their device-service queries. */
#ifndef CVX_MACHINE_TIMERS_H
#define CVX_MACHINE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_advance(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
