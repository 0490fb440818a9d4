/* The precision geometry's shadow of RAM as the bus's store path drops a word of it when a DMA
 * transfer or the host writes memory. Kept by the GTE's PGXP (gte/pgxp.cpp). */
#ifndef CVX_MACHINE_PGXP_SHADOW_H
#define CVX_MACHINE_PGXP_SHADOW_H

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
