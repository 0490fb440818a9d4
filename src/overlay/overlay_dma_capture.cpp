// Overlay capture is not built yet: nothing is preserved or recorded.
#include "overlay/overlay_dma_capture.h"

extern "C" {
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
}
