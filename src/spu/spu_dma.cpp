// DMA channel 4: one 32-bit word at a time through the current transfer address.
#include "spu/spu_dma.h"

#include "spu/spu.h"
#include "spu/spu_internal.h"

using namespace cvx_spu;

extern "C" {

uint32_t spu_dma_read(void) {
    spu_catch_up();
    if (irq_enabled(ctrl())) irq_check(g.transfer_addr, 4);
    const uint32_t a = g.transfer_addr;
    uint32_t w = 0;
    // A word that would cross the end of sound RAM reads 0; the address still wraps.
    if (a + 3 <= kRamMask)
        w = g.ram[a] | (g.ram[a + 1] << 8) | (g.ram[a + 2] << 16) | (static_cast<uint32_t>(g.ram[a + 3]) << 24);
    g.transfer_addr = (a + 4) & kRamMask;
    return w;
}

void spu_dma_write(uint32_t word) {
    spu_catch_up();
    forecast_forget();
    if (irq_enabled(ctrl())) irq_check(g.transfer_addr, 4);
    const uint32_t a = g.transfer_addr;
    if (a + 3 <= kRamMask) {
        g.ram[a] = static_cast<uint8_t>(word);
        g.ram[a + 1] = static_cast<uint8_t>(word >> 8);
        g.ram[a + 2] = static_cast<uint8_t>(word >> 16);
        g.ram[a + 3] = static_cast<uint8_t>(word >> 24);
    }
    g.transfer_addr = (a + 4) & kRamMask;
}

}  // extern "C"
