#include "machine/overlay_watch.h"
#include "machine/ram_store_switches.h"

#include <cstring>

#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "machine/overlay_hooks.h"

extern "C" {
uint32_t g_psx_overlay_watch_bitmap[64];
uint32_t overlay_page_gen[2048];
uint64_t g_psx_code_write_gen = 1;
uint64_t g_psx_decoded_code_gen = 1;
uint32_t g_psx_decoded_page_bitmap[64];
uint32_t g_psx_decoded_word_bitmap[2048 * 32];

void psx_decoded_words_mark(uint32_t phys, uint32_t n) {
    if (n == 0 || phys >= g_psx_ram_size) return;
    uint32_t b = phys >> 2;
    const uint32_t end = b + n;
    while (b < end) {
        const uint32_t lo = b & 31u;
        const uint32_t cnt = (32u - lo) < (end - b) ? (32u - lo) : (end - b);
        g_psx_decoded_word_bitmap[b >> 5] |= static_cast<uint32_t>(((uint64_t{1} << cnt) - 1u) << lo);
        b += cnt;
    }
    g_psx_decoded_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31u);
}

// Whether a store of `length` bytes at `addr` in page k lands on a word whose bit is set in
// `bitmap` (a bit per RAM word); the part of it past page k is the next page's notice.
static bool store_hits_word(const uint32_t* bitmap, uint32_t k, uint32_t addr, uint32_t length) {
    const uint32_t first = addr >> 2;
    uint32_t last = (addr + (length ? length : 1u) - 1u) >> 2;
    if ((last >> 10) != k) last = (k << 10) | 1023u;
    for (uint32_t w = first; w <= last; ++w)
        if ((bitmap[w >> 5] >> (w & 31u)) & 1u) return true;
    return false;
}

// A bus store of `length` bytes at `addr` in page k, which is marked decoded: when it lands on a
// decoded word, the runs resting on the decoded-code generation are taken again (the page's
// marks go with it; the runs that are still current mark their words again).
static void decoded_store_check(uint32_t k, uint32_t addr, uint32_t length) {
    if (!store_hits_word(g_psx_decoded_word_bitmap, k, addr, length)) return;
    dirty_ram_clear_page_bits(&g_psx_decoded_word_bitmap[k * 32]);
    g_psx_decoded_page_bitmap[k >> 5] &= ~(1u << (k & 31));
    psx_code_write_gen_move();
}

// Pages [first, last] of a valid range, or false when the range is empty or starts outside RAM.
static bool watch_pages(uint32_t addr, uint32_t length, uint32_t* first, uint32_t* last) {
    if (length == 0 || addr >= g_psx_ram_size) return false;
    uint64_t end = static_cast<uint64_t>(addr) + length - 1;
    if (end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    *first = addr >> 12;
    *last = static_cast<uint32_t>(end >> 12);
    return true;
}

void overlay_watch_set_range(uint32_t ram_addr, uint32_t length) {
    uint32_t first, last;
    if (!watch_pages(ram_addr, length, &first, &last)) return;
    for (uint32_t k = first; k <= last; ++k) g_psx_overlay_watch_bitmap[k >> 5] |= 1u << (k & 31);
    psx_ram_store_pages_refresh();
}

void overlay_watch_clear_range(uint32_t ram_addr, uint32_t length) {
    uint32_t first, last;
    if (!watch_pages(ram_addr, length, &first, &last)) return;
    ++text_validation_revision;
    for (uint32_t k = first; k <= last; ++k) g_psx_overlay_watch_bitmap[k >> 5] &= ~(1u << (k & 31));
    psx_ram_store_pages_refresh();
}

uint32_t overlay_watch_pagegen_sum(uint32_t ram_addr, uint32_t length) {
    uint32_t first, last, sum = 0;
    if (!watch_pages(ram_addr, length, &first, &last)) return 0;
    for (uint32_t k = first; k <= last; ++k) sum += overlay_page_gen[k];
    return sum;
}

uint64_t overlay_watch_pagegen_sum64(uint32_t ram_addr, uint32_t length) {
    uint32_t first, last;
    uint64_t sum = 0;
    if (!watch_pages(ram_addr, length, &first, &last)) return 0;
    for (uint32_t k = first; k <= last; ++k) sum += overlay_page_gen[k];
    return sum;
}

void overlay_watch_note_page(uint32_t k, uint32_t addr, uint32_t length) {
    if (k >= (g_psx_ram_size >> 12)) return;
    uint32_t bit = 1u << (k & 31);
    if (g_psx_decoded_page_bitmap[k >> 5] & bit) decoded_store_check(k, addr, length);
    // The page's executed-code evidence goes when the store lands on a word that executed: data
    // beside the code (a table on the code's page) overwrites no code that ran, so the marks and
    // the dispatch evidence stay as true as they were, and nothing resting on them is redone.
    if ((g_dirty_ram_exec_page_bitmap[k >> 5] & bit) && store_hits_word(g_dirty_ram_exec_pc_bitmap, k, addr, length)) {
        dirty_ram_clear_page_bits(&g_dirty_ram_exec_pc_bitmap[k * 32]);
        dirty_ram_dispatch_evidence_clear_page(k);
        g_dirty_ram_exec_page_bitmap[k >> 5] &= ~bit;
        ++g_psx_code_write_gen;  // the marks only: the decoded words are the store check's
    }
    if (g_psx_overlay_watch_bitmap[k >> 5] & bit) {
        if (++overlay_page_gen[k] == 0) ++text_validation_revision;
        overlay_loader_note_code_write();
        overlay_loader_active_write_check(addr, length);
    }
}

void overlay_watch_note_write(uint32_t a, uint32_t length) {
    if (length != 1 && a + length > a && ((a + length - 1) >> 12) != (a >> 12))
        overlay_watch_note_write(a + length - 1, 1);
    overlay_watch_note_page(a >> 12, a, length);
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // Every generation moves, so every sum a loader or cache kept no longer matches.
    psx_code_write_gen_move();
    for (uint32_t k = 0; k < 2048; ++k)
        if (++overlay_page_gen[k] == 0) ++text_validation_revision;
    overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    overlay_loader_resync_validation_after_restore();
}

void overlay_watch_reset_for_boot(void) {
    std::memset(g_psx_overlay_watch_bitmap, 0, sizeof(g_psx_overlay_watch_bitmap));
    psx_ram_store_pages_refresh();
    std::memset(overlay_page_gen, 0, sizeof(overlay_page_gen));
    std::memset(g_psx_decoded_page_bitmap, 0, sizeof(g_psx_decoded_page_bitmap));
    std::memset(g_psx_decoded_word_bitmap, 0, sizeof(g_psx_decoded_word_bitmap));
}
}
