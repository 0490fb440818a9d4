/* What overlay capture hears of DMA and host CD-ROM writes into RAM.
 * Defined by overlay capture (overlay/overlay_capture.cpp). */
#ifndef CVX_DMA_OVERLAY_DMA_CAPTURE_H
#define CVX_DMA_OVERLAY_DMA_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before a DMA or host write overwrites [addr, addr + length). */
void overlay_capture_before_dma(uint32_t addr, uint32_t length);
/* After a CD-ROM transfer filled [addr, addr + length); `bytes` points at RAM there. */
void overlay_capture_on_dma(uint32_t addr, uint32_t length, const uint8_t* bytes);

#ifdef __cplusplus
}
#endif

#endif
