// SPU RAM is not modelled yet: DMA writes are dropped and reads give 0; the audio trace keeps
// nothing.
#include "spu/spu_dma.h"

extern "C" {
uint32_t spu_dma_read(void) { return 0; }
void spu_dma_write(uint32_t) {}
void audio_trace_event(uint32_t, int32_t, uint32_t) {}
}
