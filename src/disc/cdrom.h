/* The CD-ROM drive's registers and its device-service queries. */
#ifndef CVX_DISC_CDROM_H
#define CVX_DISC_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint8_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint8_t value);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
