/* Precise-geometry shadows: the hooks the bus calls. */
#ifndef CVX_GTE_PGXP_H
#define CVX_GTE_PGXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Drops the precise shadow of the memory word containing `addr` (DMA and host stores). */
void pgxp_invalidate_word(uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
