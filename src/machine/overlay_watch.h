/* Overlay write watch: per-page write generations of RAM pages the overlay loader watches. */
#ifndef CVX_MACHINE_OVERLAY_WATCH_H
#define CVX_MACHINE_OVERLAY_WATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The code-write generation: moves whenever RAM may have changed under decoded code without
 * the bus's store path seeing an executed page, i.e. when an executed-page bit
 * (g_dirty_ram_exec_page_bitmap) is cleared (a bus store onto a word marked executed drops its
 * page's marks; one beside them, data sharing the page, keeps them) and when RAM is written past
 * the bus's stores
 * (state loads, checkpoint restores, reboots, host passes writing RAM directly). Code decoded
 * while its page was marked executed is unchanged for as long as the generation stays.
 *
 * The decoded-code generation is the narrower answer the interpreter's runs rest on: it moves
 * when RAM is written past the bus's stores (with the code-write generation) and when a bus store
 * lands on a word the interpreter keeps decoded (g_psx_decoded_word_bitmap), not when a store
 * onto an executed word that is not decoded clears the page's executed-code marks. It never
 * moves without the code-write generation. */
extern uint64_t g_psx_code_write_gen;
extern uint64_t g_psx_decoded_code_gen;
static inline void psx_code_write_gen_move(void) {
    ++g_psx_code_write_gen;
    ++g_psx_decoded_code_gen;
}

/* The RAM words the interpreter keeps decoded at the decoded-code generation, a bit per word laid
 * out as g_dirty_ram_exec_pc_bitmap, and the pages holding any (a bit per 4 KiB page, as
 * g_dirty_ram_exec_page_bitmap): every bus store into a marked page is checked against the words.
 * A bit may outlive the code it was set for (it only costs a move of the generation). */
extern uint32_t g_psx_decoded_page_bitmap[64];
extern uint32_t g_psx_decoded_word_bitmap[2048 * 32];
/* Marks the n words from phys (inside one 4 KiB page of the active RAM) decoded. */
void psx_decoded_words_mark(uint32_t phys, uint32_t n);
/* Whether the word holding RAM byte p (below 8 MiB) is marked decoded. */
static inline uint32_t psx_decoded_word_at(uint32_t p) {
    return (g_psx_decoded_word_bitmap[p >> 7] >> ((p >> 2) & 31u)) & 1u;
}

/* One bit per 4 KiB RAM page: bit (p >> 12) & 31 of word p >> 17; set = watched. */
extern uint32_t g_psx_overlay_watch_bitmap[64];
extern uint32_t overlay_page_gen[2048];

/* Range rules shared by the range operations: nothing for a zero length or an address at or
 * above the active RAM size; the end is cut to the RAM's last byte. */
void overlay_watch_set_range(uint32_t ram_addr, uint32_t length);
void overlay_watch_clear_range(uint32_t ram_addr, uint32_t length);
/* Sum of the write generations of the range's pages, modulo 2^32 and unwrapped. */
uint32_t overlay_watch_pagegen_sum(uint32_t ram_addr, uint32_t length);
uint64_t overlay_watch_pagegen_sum64(uint32_t ram_addr, uint32_t length);
/* A store of `length` bytes at `ram_addr`. */
void overlay_watch_note_write(uint32_t ram_addr, uint32_t length);
/* The per-page half of the store notice, for page k of a store that starts at `addr`. */
void overlay_watch_note_page(uint32_t page, uint32_t addr, uint32_t length);
void overlay_watch_reset_for_boot(void);
/* After a machine-state load: every generation moves and every cached validation is redone. */
void overlay_watch_invalidate_after_ram_restore(void);

#ifdef __cplusplus
}
#endif

#endif
