/* Code-validity evidence kept for RAM: the dirty-page bitmap (code written at run time) and the
 * text guard, which compares the game's text in RAM with the image it was translated from. The
 * dispatchers ask it whether native code may run at an address. Main thread only. */
#ifndef CVX_MACHINE_DIRTY_RAM_H
#define CVX_MACHINE_DIRTY_RAM_H

#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroes one page's 32 words of a bit-per-word bitmap with plain stores. A store into an executed
 * page makes several of these clears, and the compiler makes a fixed-size memset of this size a
 * string instruction whose start-up costs more than the whole clear. */
static inline void dirty_ram_clear_page_bits(uint32_t* words) {
#if defined(__SSE2__)
    /* Written out: as a loop the compiler turns it back into that memset. */
    const __m128i zero = _mm_setzero_si128();
    __m128i* const v = (__m128i*)(void*)words;
    _mm_storeu_si128(v + 0, zero);
    _mm_storeu_si128(v + 1, zero);
    _mm_storeu_si128(v + 2, zero);
    _mm_storeu_si128(v + 3, zero);
    _mm_storeu_si128(v + 4, zero);
    _mm_storeu_si128(v + 5, zero);
    _mm_storeu_si128(v + 6, zero);
    _mm_storeu_si128(v + 7, zero);
#else
    memset(words, 0, 32 * sizeof(uint32_t));
#endif
}

/* One bit per 4 KiB page of the 8 MiB RAM space: bit (p >> 12) & 31 of word p >> 17. Only the
 * first dirty_ram_get_bitmap_word_count() words are meaningful. */
extern uint32_t dirty_ram_bitmap[64];
/* Grows whenever dirty evidence is added or replaced. */
extern uint32_t g_dirty_ram_code_gen;
/* Grows at every change to what dirty_ram_is_dirty answers for some address: dirty evidence
 * added, cleared or replaced, the layout, the interpretation switches read or dropped. The RAM
 * size is not covered: a cache keyed by this word keeps the RAM mask in its key too. */
extern uint64_t g_dirty_ram_answer_gen;
/* Grows whenever the evidence that cached text-validity answers rest on changes wholesale. */
extern uint64_t text_validation_revision;

/* Layout bounds, set by the host from the game's executable (dirty_ram_configure_layout). */
extern uint32_t g_text_image_lo;        /* where the game's text begins (default 0x10000) */
extern uint32_t g_overlay_region_floor; /* from here up RAM holds run-time overlays (0x98000) */
/* 1 once the layout came from a program (its configuration or the executable loaded), so that
 * [g_text_image_lo, g_overlay_region_floor) is known to hold its text. */
extern uint32_t g_dirty_ram_layout_set;

/* The dispatch fallback's evidence of interpreted entry points: one bit per RAM word of the
 * 8 MiB space, and three such planes for KUSEG, KSEG0 and KSEG1 entry addresses. */
#define DIRTY_RAM_DISPATCH_WORDS 0x10000u
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_DISPATCH_WORDS];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * DIRTY_RAM_DISPATCH_WORDS];

/* The reference image of the game's text, covering RAM [g_psx_text_write_lo, hi); null while
 * none is registered. Owned by the caller of dirty_ram_register_text_image. */
extern uint8_t* text_ref_image;
extern uint32_t g_psx_text_write_lo;
extern uint32_t g_psx_text_write_hi;
/* Pages where a store wrote a value different from the reference image. */
extern uint32_t text_modified_bitmap[64];
/* Pages found by comparison to differ from the reference image. */
extern uint32_t text_diverged_bitmap[64];
/* Pages whose executable, as loaded from the disc, differs from the one translated. */
extern uint32_t text_foreign_bitmap[64];
extern uint32_t g_text_foreign_pages;
extern uint32_t g_text_diverged_pages;
extern uint64_t g_text_native_blocked;
extern uint64_t text_compare_calls;
extern uint64_t g_text_exact_mismatches;
/* The last failed range check: start, length, first differing address, RAM and image byte. */
extern uint32_t g_text_exact_last_range_lo;
extern uint32_t g_text_exact_last_range_len;
extern uint32_t g_text_exact_last_mismatch;
extern uint32_t g_text_exact_last_live;
extern uint32_t g_text_exact_last_ref;

/* Code ranges are the generated table's rows {guest address, length in bytes}
 * (machine/dispatch_tables.h), so the dispatchers pass their rows as they are. */
struct PsxGameCodeRange;

/* ---- dirty pages ---- */

/* 1 when code at the guest address may differ from what was translated. */
int dirty_ram_is_dirty(uint32_t addr);
extern uint32_t g_psx_ram_size;
extern uint32_t g_psx_ram_mask;
/* The interpretation switches ("PSX_FORCE_INTERP", "PSX_SHELLWIN_INTERP"): -1 until read. */
extern int32_t g_dirty_ram_force_interp;
extern int32_t g_dirty_ram_shellwin_interp;
/* dirty_ram_is_dirty inlined for the dispatch paths, which ask it several times per dispatch;
 * the same rules (the first use, which reads the switches, goes through the function). */
static inline int dirty_ram_is_dirty_inline(uint32_t addr) {
    if ((g_dirty_ram_force_interp | g_dirty_ram_shellwin_interp) < 0) return dirty_ram_is_dirty(addr);
    uint32_t p = addr & 0x1FFFFFFFu;
    if ((addr & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    if (p >= g_psx_ram_size) return 0;
    if (p > 0xFFFFu && g_dirty_ram_force_interp) return 1;
    if (p >= 0x30000u && p <= 0x5AFFFu && g_dirty_ram_shellwin_interp) return 1;
    if (p >= g_overlay_region_floor) return 1;
    if (p > 0xFFFFu && p < g_text_image_lo) return 1;
    return (int)((dirty_ram_bitmap[p >> 17] >> ((p >> 12) & 31u)) & 1u);
}
/* Kernel-area marker for stores to addresses up to 0xFFFF. */
void dirty_ram_mark_page(uint32_t ram_addr);
/* Code was written to RAM [ram_addr, ram_addr + length): its pages count as dirty. */
void dirty_ram_mark_executable_range(uint32_t ram_addr, uint32_t length);
/* Forgets the start-up writes over the game image once the game runs. */
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
/* Restores the bitmap from a machine state. */
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
/* Drops the dispatch evidence of `count` bitmap words from `first_word` on. */
void dirty_ram_dispatch_evidence_clear(uint32_t first_word, uint32_t count);
/* The same for the 32 words of 4 KiB page k (below 2048), with fixed-size clears: the store
 * notice makes it at every store into an executed page. */
void dirty_ram_dispatch_evidence_clear_page(uint32_t k);
/* Clears the evidence at boot; the image registration and the foreign pages survive. */
void dirty_ram_reset_for_boot(void);

/* Host start-up: derives the text start and the overlay floor from the executable's load
 * address and text size, then applies the game configuration's floor (when config_floor is not
 * null) and "PSX_OVERLAY_REGION_FLOOR", each only when it has any of bits 16 to 28 set. */
void dirty_ram_configure_layout(uint32_t load_addr, uint32_t text_size, const uint32_t* config_floor);
/* A game configuration set the layout: it holds for the session, whatever the kernel loads later. */
void dirty_ram_pin_layout(void);
/* Lets the booted executable set the layout again (a configuration dropped for its disc). */
void dirty_ram_unpin_layout(void);
/* The kernel copied an executable's text into RAM (the boot, or LoadExec): unless a game
 * configuration pinned the layout, the text start and the overlay floor follow this executable
 * (as dirty_ram_configure_layout, without a configuration floor), and its words count as code
 * written at run time, as a DMA's do. */
void dirty_ram_executable_loaded(uint32_t text_addr, uint32_t text_size);

/* ---- text guard ---- */

void dirty_ram_register_text_image(uint32_t ram_base, uint8_t* image, uint32_t length);
/* Recomputes the foreign pages from the executable's text as loaded; returns their number. */
int dirty_ram_text_note_source_image(const uint8_t* data, uint32_t base, uint32_t length,
                                     const uint32_t* crcs, uint32_t crc_count, uint32_t ref_base,
                                     uint32_t ref_length, uint32_t* first_page);
/* Marks in `bitmap` the pages of the loaded text that differ from the translated one (by page
 * CRC-32); answers the number of pages newly marked. */
int psx_text_source_mismatch(const uint8_t* data, uint32_t base, uint32_t length,
                             const uint32_t* crcs, uint32_t crc_count, uint32_t ref_base,
                             uint32_t ref_length, uint32_t* bitmap, uint32_t words,
                             uint32_t* first_page);
/* 1 when native code may run at the RAM address. */
int dirty_ram_text_native_ok(uint32_t ram_addr);
/* 1 when every range still matches the reference image. */
int dirty_ram_text_native_ok_ranges(const struct PsxGameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const struct PsxGameCodeRange* ranges, uint32_t count, uint32_t entry_pc);
/* Accepts new bytes as part of the reference image (game hooks patching text). */
void dirty_ram_text_bless(uint32_t ram_addr, const uint8_t* bytes, uint32_t length);
/* Re-derives the modified pages from RAM after a restore. */
int dirty_ram_text_guard_resync_after_restore(void);
int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi);
int dirty_ram_text_image_registered(void);
uint64_t dirty_ram_text_validation_revision(void);
uint32_t dirty_ram_text_foreign_pages(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint64_t dirty_ram_text_native_blocked(void);
uint64_t dirty_ram_text_compare_calls(void);
/* record: last range start, length, first differing address, RAM byte, image byte. */
void dirty_ram_text_exact_mismatch_stats(uint64_t* mismatches, uint32_t record[5]);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);

/* The interpretation switches ("PSX_FORCE_INTERP", "PSX_SHELLWIN_INTERP") are read once on first
 * use; this drops the cached values so the next query reads the environment again. */
void dirty_ram_env_reload(void);

#ifdef __cplusplus
}
#endif

#endif
