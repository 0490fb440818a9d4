// The store side of the code-validity evidence. The queries the dispatchers ask, text-image
// registration and the comparisons come with the dispatchers.
#include "machine/dirty_ram.h"

#include <cstring>

#include "machine/memory.h"
#include "machine/overlay_watch.h"

extern "C" {
uint32_t dirty_ram_bitmap[64];
uint32_t g_dirty_ram_code_gen = 1;
uint64_t text_validation_revision = 1;
const uint8_t* text_ref_image = nullptr;
uint32_t g_psx_text_write_lo = 0;
uint32_t g_psx_text_write_hi = 0;
uint32_t text_modified_bitmap[64];

void dirty_ram_mark_page(uint32_t ram_addr) {
    if (ram_addr >= g_psx_ram_size) return;
    uint32_t bit = 1u << ((ram_addr >> 12) & 31);
    if (!(dirty_ram_bitmap[0] & bit)) {
        dirty_ram_bitmap[0] |= bit;
        ++g_dirty_ram_code_gen;
    }
}

void dirty_ram_dispatch_evidence_clear(uint32_t, uint32_t) {}

void dirty_ram_reset_for_boot(void) {
    std::memset(dirty_ram_bitmap, 0, sizeof(dirty_ram_bitmap));
    std::memset(text_modified_bitmap, 0, sizeof(text_modified_bitmap));
    overlay_watch_reset_for_boot();
}
}
