/* The serial ports (SIO0 pads and memory cards, SIO1) as the bus and the device service reach
 * them. */
#ifndef CVX_SIO_SIO_H
#define CVX_SIO_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
void sio_tick(int32_t steps);
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_advance(int32_t cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

#ifdef __cplusplus
}
#endif

#endif
