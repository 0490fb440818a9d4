// The drive does not read sectors yet: its data FIFO is always empty, so channel 3 never gets
// data, a BS = 0 transfer counts a 2048-byte sector and no Setloc target is known.
#include "disc/cdrom_dma.h"

#include <cstring>

extern "C" {

uint32_t cdrom_dma_read(void) { return 0; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int32_t cdrom_get_setloc_lba(void) { return -1; }
void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

}  // extern "C"
