/* The "store is not plain" word: one bit per switch that sends every CPU store into main RAM the
 * whole way (its interceptors, records, diagnostics or watchpoints) instead of the plain store's
 * counts and bytes. Every switch's setter keeps its bit right after it changes the switch, so the
 * plain store reads one word instead of a dozen switches. Verify mode recomputes the word from the
 * switches (psx_ram_store_check_kept) and stops the machine when a setter left it stale.
 *
 * Beside it, the pages on which a store must look closer before it may take the plain road: the
 * overlay-watched pages, the kernel's low 64 KiB, the page of the guarded word and the pages of the
 * game's text. Its keepers are the overlay watch's range setters and the text image's
 * registration. Defined in machine/memory.cpp. */
#ifndef CVX_MACHINE_RAM_STORE_SWITCHES_H
#define CVX_MACHINE_RAM_STORE_SWITCHES_H

#include <stdint.h>

#include "machine/kept_word.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_RSS_RENDER_PASS = 1u << 0,     /* g_psx_render_pass_active */
    PSX_RSS_LOCKSTEP = 1u << 1,        /* g_ls_mode */
    PSX_RSS_RECORDING = 1u << 2,       /* g_ds_recording */
    PSX_RSS_LAST_STORE = 1u << 3,      /* g_psx_track_last_store */
    PSX_RSS_WRITE_TRACE = 1u << 4,     /* g_debug_write_trace_armed */
    PSX_RSS_PARITY_TRACE = 1u << 5,    /* g_parity_trace_armed */
    PSX_RSS_CARD_DATA = 1u << 6,       /* g_card_data_write_armed */
    PSX_RSS_HOST_STORE = 1u << 7,      /* g_host_store_depth != 0 */
    PSX_RSS_DMA_EXEC = 1u << 8,        /* g_dma_exec_depth != 0 */
    PSX_RSS_WATCHPOINTS = 1u << 9,     /* g_debug_watchpoints_armed */
    PSX_RSS_OVERLAY_FLUSH = 1u << 10,  /* g_overlay_flush_pending_cycles */
    PSX_RSS_COUNT = 11
};

/* The word itself; 0 while a CPU store into RAM may be plain. */
extern uint32_t g_psx_ram_store_armed;

/* Sets or clears one switch's bit: called by the switch's setter after it changes the switch. */
static inline void psx_ram_store_switch_set(uint32_t bit, int on) { psx_kept_word_set(&g_psx_ram_store_armed, bit, on); }

/* The bits as the switches answer now (what the word must hold). */
uint32_t psx_ram_store_switches_from_flags(void);
/* Recomputes the whole word from the switches: for code that writes several switches at once
 * (a render pass restoring its context) and tests that write a switch directly. */
void psx_ram_store_switches_refresh(void);
/* The switch's name for one bit ("render pass", "dma", ...); "?" for anything else. */
const char* psx_ram_store_switch_name(uint32_t bit);

/* A byte per 4 KiB page of the largest RAM (a byte, not a bit: the store reads it in one load). */
extern uint8_t g_psx_ram_store_page_check[2048];
/* Rebuilds the page marks from the overlay watch, the fixed guarded pages and the text range:
 * called after any of them changes. */
void psx_ram_store_pages_refresh(void);

/* Verify mode's safety net: stops the machine when the word or the page marks differ from what
 * the switches, the watch and the text range make them. */
void psx_ram_store_check_kept(void);

#ifdef __cplusplus
}
#endif

#endif
