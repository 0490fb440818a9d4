/* SPU RAM as DMA channel 4 reaches it, and the audio trace the DMA notes into. */
#ifndef CVX_SPU_SPU_DMA_H
#define CVX_SPU_SPU_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_dma_read(void);
void spu_dma_write(uint32_t word);
void audio_trace_event(uint32_t kind, int32_t value, uint32_t aux);

#ifdef __cplusplus
}
#endif

#endif
