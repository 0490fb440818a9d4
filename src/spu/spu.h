/* The SPU's registers as the bus reaches them. */
#ifndef CVX_SPU_SPU_H
#define CVX_SPU_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint16_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint16_t value);

#ifdef __cplusplus
}
#endif

#endif
