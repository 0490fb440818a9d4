// DMA channel 3's side of the data FIFO.
#include "disc/cdrom_dma.h"

#include <cstring>

#include "disc/cdrom_internal.h"

using namespace cdrom_detail;

extern "C" {

// The top bit of request_reg gates the FIFO. A 1 promises a whole word: with 2048 bytes, position
// 2044 passes and 2048 does not.
int cdrom_dma_ready(void) {
    if (!(cd.request_reg & 0x80)) return 0;
    // Refills during a transfer only once the FIFO is used up. Loading marks the slot consumed, so
    // the next call does not load it again.
    if (dma_cdrom_transfer_active() && !cd.fifo.unread() && cd.ring[cd.ring_read].unread())
        load_fifo_from_slot(cd.ring_read);
    if (cd.fifo.pos + 3 < cd.fifo.size) return 1;
    if (cd.ring_read != cd.ring_write) ++cd.ring_starved;
    return 0;
}

uint32_t cdrom_dma_read(void) {
    if (!(cd.request_reg & 0x80) || !(cd.fifo.pos + 3 < cd.fifo.size)) return 0;
    const uint8_t* p = cd.fifo.data + cd.fifo.pos;
    const uint32_t w = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    cd.fifo.pos += 4;
    if (dma_trace_on()) trace('D', 0, w, 4);
    return w;
}

uint32_t cdrom_dma_sector_word_count(void) {
    // Counts the whole FIFO, not the bytes left: 2060 bytes give 515 words.
    if (cd.fifo.size > 0 && cd.fifo.pos < cd.fifo.size) return static_cast<uint32_t>(cd.fifo.size + 3) / 4;
    return (cd.mode_reg & 0x20) ? 585u : 512u;
}

}  // extern "C"
