/* Code-validity evidence kept for RAM: the dirty-page bitmap, the game-text reference image
 * and the pages where stores changed it. */
#ifndef CVX_MACHINE_DIRTY_RAM_H
#define CVX_MACHINE_DIRTY_RAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One bit per 4 KiB page of the 8 MiB RAM space: bit (p >> 12) & 31 of word p >> 17. */
extern uint32_t dirty_ram_bitmap[64];
extern uint32_t g_dirty_ram_code_gen;
extern uint64_t text_validation_revision;

/* The reference image of the game's text, covering RAM [g_psx_text_write_lo, hi); null while
 * none is registered. */
extern const uint8_t* text_ref_image;
extern uint32_t g_psx_text_write_lo;
extern uint32_t g_psx_text_write_hi;
extern uint32_t text_modified_bitmap[64];

/* Kernel-area marker for stores to addresses up to 0xFFFF. */
void dirty_ram_mark_page(uint32_t ram_addr);
/* Drops the dispatch evidence of `count` bitmap words from `first_word` on. */
void dirty_ram_dispatch_evidence_clear(uint32_t first_word, uint32_t count);
/* Clears every bitmap and the overlay watch at boot. */
void dirty_ram_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
