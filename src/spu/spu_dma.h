/* SPU RAM as DMA channel 4 reaches it, and the audio trace the DMA notes into. */
#ifndef CVX_SPU_SPU_DMA_H
#define CVX_SPU_SPU_DMA_H

#include <stdint.h>

#include "spu/audio_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Catch up, then one little-endian word at the transfer address (0 past the end of RAM). */
uint32_t spu_dma_read(void);
/* Catch up, then store one word (dropped if it would cross the end of RAM); the address wraps. */
void spu_dma_write(uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
