/* The MDEC's two registers as the bus reaches them. */
#ifndef CVX_MDEC_MDEC_H
#define CVX_MDEC_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
