// Code-validity evidence for RAM. The dispatchers ask it on every dispatch of game code, so the
// common answers are bit tests on small static bitmaps; byte comparisons with the reference image
// happen only for pages that stores touched, and a page found different is remembered.
#include "machine/dirty_ram.h"
#include "machine/ram_store_switches.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "machine/interp_evidence.h"
#include "machine/dispatch_tables.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "platform/env.h"
#include "base/hash_crc32.h"

extern "C" {
// Cached interpretation switches: -1 until read.
int32_t g_dirty_ram_force_interp = -1;
int32_t g_dirty_ram_shellwin_interp = -1;
}

namespace {

// These are references to the exported variables, so a value cached here is the one code outside
// this file reads too.
int32_t& s_force_interp = g_dirty_ram_force_interp;
int32_t& s_shellwin_interp = g_dirty_ram_shellwin_interp;

// A negative switch means not read yet: the first call asks the environment and stores 0 or 1, and
// later calls cost one comparison until dirty_ram_env_reload sets it back to -1.
inline bool force_interp() {
    if (s_force_interp < 0) {
        s_force_interp = cvx::platform::env_flag_set_and_nonzero("PSX_FORCE_INTERP") ? 1 : 0;
        // Moving from unread to known can change what phys_is_dirty answers, so answers cached
        // under the earlier generation must expire.
        ++g_dirty_ram_answer_gen;
    }
    return s_force_interp != 0;
}

inline bool shellwin_interp() {
    if (s_shellwin_interp < 0) {
        s_shellwin_interp = cvx::platform::env_flag_set_and_nonzero("PSX_SHELLWIN_INTERP") ? 1 : 0;
        ++g_dirty_ram_answer_gen;
    }
    return s_shellwin_interp != 0;
}

// "PSX_OVERLAY_REGION_FLOOR", read once: unset, or a value that is not a whole C-notation
// number (which would otherwise turn into some unintended floor), gives nothing.
bool s_floor_env_read = false;
// Empty stands for both unset and unusable; s_floor_env_read is what tells either of them from not
// read yet.
std::optional<uint32_t> s_floor_env;

std::optional<uint32_t> overlay_floor_env() {
    if (!s_floor_env_read) {
        // Set before parsing, so a bad value is reported once and not on each layout change.
        s_floor_env_read = true;
        s_floor_env.reset();
        if (auto v = cvx::platform::env_get("PSX_OVERLAY_REGION_FLOOR"); v && !v->empty()) {
            s_floor_env = cvx::platform::parse_u32(*v, cvx::platform::NumberNotation::c_notation);
            if (!s_floor_env)
                std::fprintf(stderr, "corvantix: PSX_OVERLAY_REGION_FLOOR=\"%s\" is not a number; ignored\n",
                             v->c_str());
        }
    }
    return s_floor_env;
}

// One bit stands for a 4 KiB page and one word for 32 pages, or 128 KiB. Address 0x98000 is page
// 0x98 (152), so it lands in word 4, bit 24. There is no bounds check: p must be a physical
// address below the 8 MiB that 64 words cover.
inline bool page_bit(const uint32_t* bm, uint32_t p) { return (bm[p >> 17] >> ((p >> 12) & 31)) & 1u; }
inline void set_page_bit(uint32_t* bm, uint32_t p) { bm[p >> 17] |= 1u << ((p >> 12) & 31); }
inline void clear_page_bit(uint32_t* bm, uint32_t p) { bm[p >> 17] &= ~(1u << ((p >> 12) & 31)); }

// The dirty rules for a physical address already known to lie in the active RAM.
inline int phys_is_dirty(uint32_t p) {
    // The switches come before the bitmap, so they win even for a page without a dirty bit. The
    // first 64 KiB is exempt from this one.
    if (p > 0xFFFFu && force_interp()) return 1;
    if (p >= 0x30000u && p <= 0x5AFFFu && shellwin_interp()) return 1;
    // From the floor upward the bitmap is not consulted: RAM there counts as dirty whether or not
    // a page was marked.
    if (p >= g_overlay_region_floor) return 1;
    // This test must stay ahead of the next one. The text start is at least 0x10000, so the other
    // order would report the whole first 64 KiB as dirty.
    if (p <= 0xFFFFu) return page_bit(dirty_ram_bitmap, p);
    // The gap between 64 KiB and the text start belongs to no loaded text and counts as dirty. It
    // is empty while the text start is 0x10000.
    if (p < g_text_image_lo) return 1;
    return page_bit(dirty_ram_bitmap, p);
}

// Whether any byte of [p, p + len) (inside the active RAM, len > 0) counts as dirty. Within a
// page the answer can only change at the text start or the floor, so testing each page's
// first and last byte of the range covers every byte.
bool range_dirty(uint32_t p, uint32_t len) {
    // The end is inclusive, which is why len must not be 0. With p = 0x1FF0 and len = 0x20, last
    // is 0x200F: the first pass tests 0x1FF0 and 0x1FFF, the second 0x2000 and 0x200F.
    const uint32_t last = p + len - 1;
    for (uint32_t a = p;;) {
        const uint32_t page_last = (a | 0xFFFu) < last ? (a | 0xFFFu) : last;
        if (phys_is_dirty(a) || phys_is_dirty(page_last)) return true;
        if (page_last == last) return false;
        a = page_last + 1;
    }
}

// Tests whole pages, so a bit set for bytes outside the range but on a shared page also answers
// true. Callers use it as a cheap filter before comparing bytes, and len must not be 0.
bool range_has_page(const uint32_t* bm, uint32_t p, uint32_t len) {
    for (uint32_t k = p >> 12; k <= (p + len - 1) >> 12; ++k)
        if ((bm[k >> 5] >> (k & 31)) & 1u) return true;
    return false;
}

inline bool image_registered() { return text_ref_image != nullptr; }

}  // namespace

extern "C" {
uint32_t dirty_ram_bitmap[64];
// Three counters expire different things. This one moves when pages are marked dirty or the bitmap
// is replaced or reset. The answer generation also moves when pages are cleared, the layout
// changes or a switch is read. The validation revision moves when the reference image, the foreign
// pages, the layout or restored state change.
uint32_t g_dirty_ram_code_gen = 1;
uint64_t g_dirty_ram_answer_gen = 1;
uint64_t text_validation_revision = 1;
// Text start and floor bound the half-open span in which the page bits decide above 64 KiB.
// dirty_ram_configure_layout keeps the start below the floor.
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;
uint32_t g_dirty_ram_layout_set = 0;
uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_DISPATCH_WORDS];
// Three planes of DIRTY_RAM_DISPATCH_WORDS words lie back to back; word w of plane n is at n *
// DIRTY_RAM_DISPATCH_WORDS + w.
uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * DIRTY_RAM_DISPATCH_WORDS];

// Borrowed from the caller of dirty_ram_register_text_image, not copied. dirty_ram_text_bless
// writes into it, so the buffer must stay alive and writable while registered. Null means no text
// guard.
uint8_t* text_ref_image = nullptr;
uint32_t g_psx_text_write_lo = 0;
uint32_t g_psx_text_write_hi = 0;
// A modified bit means the page must be compared, not that it differs. A diverged bit records a
// comparison that failed, and a foreign bit says the loaded executable itself does not match the
// translated one.
uint32_t text_modified_bitmap[64];
uint32_t text_diverged_bitmap[64];
uint32_t text_foreign_bitmap[64];
uint32_t g_text_foreign_pages = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_native_blocked = 0;
uint64_t text_compare_calls = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_exact_last_range_lo = 0;
uint32_t g_text_exact_last_range_len = 0;
uint32_t g_text_exact_last_mismatch = 0;
uint32_t g_text_exact_last_live = 0;
uint32_t g_text_exact_last_ref = 0;

// ---- dirty pages ----

int dirty_ram_is_dirty(uint32_t addr) {
    // Both switches are read now, so the inline form in the header can take over.
    force_interp();
    shellwin_interp();
    uint32_t p = addr & 0x1FFFFFFFu;
    // Folds RAM mirrors onto the active RAM: with 2 MiB and a mask of 0x1FFFFF, 0x80210000 becomes
    // 0x10000. Addresses such as 0x1F801000 are left unfolded, so the size test below rejects them
    // instead of mistaking them for RAM.
    if ((addr & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    if (p >= g_psx_ram_size) return 0;  // only RAM holds code that can change
    return phys_is_dirty(p);
}

void dirty_ram_mark_page(uint32_t ram_addr) {
    if (ram_addr >= g_psx_ram_size) return;
    uint32_t bit = 1u << ((ram_addr >> 12) & 31);
    if (!(dirty_ram_bitmap[0] & bit)) {
        dirty_ram_bitmap[0] |= bit;
        ++g_dirty_ram_code_gen;
        ++g_dirty_ram_answer_gen;
    }
}

void dirty_ram_mark_executable_range(uint32_t ram_addr, uint32_t length) {
    if (length == 0 || ram_addr >= g_psx_ram_size) return;
    // Computed in 64 bits so that a huge length cannot wrap to a small end; it is then cut to the
    // last byte of RAM.
    uint64_t end = static_cast<uint64_t>(ram_addr) + length - 1;
    if (end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    for (uint32_t k = ram_addr >> 12; k <= static_cast<uint32_t>(end >> 12); ++k)
        dirty_ram_bitmap[k >> 5] |= 1u << (k & 31);
    // Moves even if every page was already marked, since the bytes in them may be new.
    ++g_dirty_ram_code_gen;
    ++g_dirty_ram_answer_gen;
}

// Takes the text span's pages back to unmarked, so they count as clean until something marks them
// again. If the floor lies inside a page, that page's bit is cleared too, but its bytes from the
// floor up stay dirty by the floor rule.
void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000u) return;
    const uint32_t from = g_text_image_lo > 0x10000u ? g_text_image_lo : 0x10000u;
    const uint32_t top = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    if (from > top - 1) return;
    for (uint32_t k = from >> 12; k <= (top - 1) >> 12; ++k) dirty_ram_bitmap[k >> 5] &= ~(1u << (k & 31));
    ++g_dirty_ram_answer_gen;
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) { return index < 64 ? dirty_ram_bitmap[index] : 0; }

// Rounds up to whole words for the active RAM: 2 MiB is 512 pages and gives 16, 8 MiB gives 64.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size >> 12) + 31) >> 5; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    ++text_validation_revision;
    // Clearing everything first leaves zeros in words the caller did not supply or that lie past
    // the active RAM. Null words therefore mean an empty bitmap.
    std::memset(dirty_ram_bitmap, 0, sizeof(dirty_ram_bitmap));
    uint32_t n = dirty_ram_get_bitmap_word_count();
    if (count < n) n = count;
    if (words && n) std::memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
    ++g_dirty_ram_answer_gen;
}

void dirty_ram_dispatch_evidence_clear(uint32_t first_word, uint32_t count) {
    if (first_word >= DIRTY_RAM_DISPATCH_WORDS) return;
    // Limiting by what is left, instead of adding first_word and count, keeps an oversized count
    // from wrapping.
    uint32_t n = DIRTY_RAM_DISPATCH_WORDS - first_word;
    if (count < n) n = count;
    if (n == 0) return;
    std::memset(&g_dirty_ram_dispatch_pc_bitmap[first_word], 0, n * sizeof(uint32_t));
    for (uint32_t plane = 0; plane < 3; ++plane)
        std::memset(&g_dirty_ram_dispatch_seg_bitmap[plane * DIRTY_RAM_DISPATCH_WORDS + first_word], 0,
                    n * sizeof(uint32_t));
}

void dirty_ram_dispatch_evidence_clear_page(uint32_t k) {
    // A 4 KiB page holds 1024 instruction words, and at one bit each that is 32 bitmap words per
    // page.
    const uint32_t first_word = k * 32u;
    if (first_word >= DIRTY_RAM_DISPATCH_WORDS) return;
    dirty_ram_clear_page_bits(&g_dirty_ram_dispatch_pc_bitmap[first_word]);
    for (uint32_t plane = 0; plane < 3; ++plane)
        dirty_ram_clear_page_bits(&g_dirty_ram_dispatch_seg_bitmap[plane * DIRTY_RAM_DISPATCH_WORDS + first_word]);
}

// Drops what was learned about RAM contents. The layout, the registered reference image and the
// foreign pages describe the executable and are kept.
void dirty_ram_reset_for_boot(void) {
    std::memset(dirty_ram_bitmap, 0, sizeof(dirty_ram_bitmap));
    std::memset(text_modified_bitmap, 0, sizeof(text_modified_bitmap));
    std::memset(text_diverged_bitmap, 0, sizeof(text_diverged_bitmap));
    overlay_watch_reset_for_boot();
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof(g_dirty_ram_exec_page_bitmap));
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof(g_dirty_ram_exec_pc_bitmap));
    psx_code_write_gen_move();
    g_text_diverged_pages = 0;
    ++text_validation_revision;
    dirty_ram_dispatch_evidence_clear(0, DIRTY_RAM_DISPATCH_WORDS);
    ++g_dirty_ram_code_gen;
    ++g_dirty_ram_answer_gen;
}

void dirty_ram_configure_layout(uint32_t load_addr, uint32_t text_size, const uint32_t* config_floor) {
    // The end of the text becomes the floor: a load at 0x80010000 of 0x88000 bytes gives 0x98000.
    // A text ending at or below 0x10000 leaves the previous floor in place.
    const uint32_t text_end = (load_addr + text_size) & 0x1FFFFFFFu;
    if (text_end > 0x10000u) g_overlay_region_floor = text_end;
    const uint32_t phys_load = load_addr & 0x1FFFFFFFu;
    // Each executable's own start: one loaded lower than the last (a LoadExec back to
    // 0x80010000) takes the span's start down with it, so the span never ends before it begins.
    g_text_image_lo = phys_load > 0x10000u && phys_load < g_overlay_region_floor ? phys_load : 0x10000u;
    // A floor below 64 KiB, zero included, has none of the masked bits and is ignored. The
    // environment is applied afterwards and so overrides the configuration.
    if (config_floor && (*config_floor & 0x1FFF0000u)) g_overlay_region_floor = *config_floor & 0x1FFFFFFFu;
    if (auto env = overlay_floor_env(); env && (*env & 0x1FFF0000u)) g_overlay_region_floor = *env & 0x1FFFFFFFu;
    // An override can put the floor at or below the text start. With a load at 0x80020000 and a
    // floor of 0x18000, the start falls back to 0x10000 so the span stays in order.
    if (g_text_image_lo >= g_overlay_region_floor) g_text_image_lo = 0x10000u;
    g_dirty_ram_layout_set = 1;
    // What counts as dirty just changed under every cached answer.
    ++text_validation_revision;
    ++g_dirty_ram_answer_gen;
}

namespace {
// While set, loading an executable still marks its pages but leaves the text start and the floor
// alone.
bool s_layout_pinned = false;
}

void dirty_ram_pin_layout(void) { s_layout_pinned = true; }
void dirty_ram_unpin_layout(void) { s_layout_pinned = false; }

void dirty_ram_executable_loaded(uint32_t text_addr, uint32_t text_size) {
    if (text_size == 0) return;
    if (!s_layout_pinned) dirty_ram_configure_layout(text_addr, text_size, nullptr);
    const uint32_t phys = text_addr & 0x1FFFFFFFu;
    // Loaded pages start out marked, so they are not taken for clean text on the strength of the
    // layout alone.
    if ((text_addr & 0x1F800000u) == 0) dirty_ram_mark_executable_range(phys & g_psx_ram_mask, text_size);
}

// The interpretation switches are read again at the next query. A changed floor takes effect at
// the next dirty_ram_configure_layout, since the floor in force is not recomputed here.
void dirty_ram_env_reload(void) {
    ++g_dirty_ram_answer_gen;
    s_force_interp = -1;
    s_shellwin_interp = -1;
    s_floor_env_read = false;
    s_floor_env.reset();
}

// ---- text guard ----

void dirty_ram_register_text_image(uint32_t ram_base, uint8_t* image, uint32_t length) {
    // ram_base is a physical RAM offset. The check also keeps the subtraction for room below from
    // wrapping.
    if (!image || length == 0 || ram_base >= g_psx_ram_size) return;
    ++text_validation_revision;
    g_psx_text_write_lo = ram_base;
    text_ref_image = image;
    const uint32_t room = g_psx_ram_size - ram_base;
    g_psx_text_write_hi = ram_base + (length < room ? length : room);
    psx_ram_store_pages_refresh();
    // Evidence gathered against the previous image says nothing about this one.
    std::memset(text_modified_bitmap, 0, sizeof(text_modified_bitmap));
    std::memset(text_diverged_bitmap, 0, sizeof(text_diverged_bitmap));
    std::memset(text_foreign_bitmap, 0, sizeof(text_foreign_bitmap));
    g_text_foreign_pages = 0;
    g_text_diverged_pages = 0;
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = 0;
    g_text_exact_last_mismatch = g_text_exact_last_live = g_text_exact_last_ref = 0;
}

// Marks the pages whose loaded bytes differ from the reference checksums and returns how many bits
// it newly set. Each checksum covers the part of the reference inside one page. Unusable input
// returns 0, the same as a full match.
int psx_text_source_mismatch(const uint8_t* data, uint32_t base, uint32_t length, const uint32_t* crcs,
                             uint32_t crc_count, uint32_t ref_base, uint32_t ref_length, uint32_t* bitmap,
                             uint32_t words, uint32_t* first_page) {
    if (first_page) *first_page = 0;
    if (!data || !crcs || !bitmap || length == 0 || crc_count == 0 || ref_length == 0 || words == 0) return 0;
    int marked = 0;
    auto mark = [&](uint32_t a) {
        const uint32_t w = a >> 17, bit = 1u << ((a >> 12) & 31);
        if (w >= words || (bitmap[w] & bit)) return;
        bitmap[w] |= bit;
        if (marked++ == 0 && first_page) *first_page = a & ~0xFFFu;
    };
    if (base != ref_base) {
        // Loaded elsewhere: nothing of it is the translated code.
        const uint64_t last = (static_cast<uint64_t>(base) + length - 1) >> 12;
        // The last page the bitmap can hold, 2047 for 64 words; it also bounds the loop for a huge
        // length.
        const uint64_t cap = static_cast<uint64_t>(words) * 32 - 1;
        for (uint64_t k = base >> 12; k <= last && k <= cap; ++k) mark(static_cast<uint32_t>(k << 12));
        return marked;
    }
    uint32_t pos = 0, a = base;
    for (uint32_t i = 0; i < crc_count && pos < ref_length; ++i) {
        // The first chunk ends at the next page boundary. A reference of 0x1000 bytes at 0x10800
        // is split into 0x800 bytes there and 0x800 at 0x11000, so it needs two checksums. The
        // checksums must have been made with this same split.
        uint32_t chunk = 4096u - (a & 0xFFFu);
        if (ref_length - pos < chunk) chunk = ref_length - pos;
        // A loaded text shorter than the reference is never read past its end.
        const bool differs = static_cast<uint64_t>(pos) + chunk > length || crc32_compute(data + pos, chunk) != crcs[i];
        if (differs) mark(a);
        a += chunk;
        pos += chunk;
    }
    return marked;
}

int dirty_ram_text_note_source_image(const uint8_t* data, uint32_t base, uint32_t length, const uint32_t* crcs,
                                     uint32_t crc_count, uint32_t ref_base, uint32_t ref_length,
                                     uint32_t* first_page) {
    std::memset(text_foreign_bitmap, 0, sizeof(text_foreign_bitmap));
    // Cached answers may rest on the previous foreign pages.
    ++text_validation_revision;
    // base must be a physical offset: 0x80010000 with its segment bits counts as outside RAM and
    // leaves no page foreign.
    if (base >= g_psx_ram_size) {
        g_text_foreign_pages = 0;
        if (first_page) *first_page = 0;
        return 0;
    }
    const uint32_t room = g_psx_ram_size - base;
    if (length > room) length = room;
    const int n = psx_text_source_mismatch(data, base, length, crcs, crc_count, ref_base, ref_length,
                                           text_foreign_bitmap, 64, first_page);
    g_text_foreign_pages = static_cast<uint32_t>(n);
    return n;
}

// Answers for one entry address, cheapest evidence first; a must already be physical. Bytes are
// compared only if the page was modified or marked dirty and no earlier verdict stands.
int dirty_ram_text_native_ok(uint32_t a) {
    if (a > 0xFFFFu && force_interp()) return 0;
    // Outside the registered image there is nothing to compare with, so the dirty rules alone
    // decide.
    if (!image_registered() || a < g_psx_text_write_lo || a >= g_psx_text_write_hi) return 1 - dirty_ram_is_dirty(a);
    if (g_text_foreign_pages && page_bit(text_foreign_bitmap, a)) {
        ++g_text_native_blocked;
        return 0;
    }
    // This verdict is sticky: even if RAM gets the reference bytes back, the page stays refused
    // until a bless, resync, reset or new registration clears the bit.
    if (page_bit(text_diverged_bitmap, a)) {
        ++g_text_native_blocked;
        return 0;
    }
    if (!page_bit(text_modified_bitmap, a) && !dirty_ram_is_dirty(a)) return 1;
    ++text_compare_calls;
    // Checks at most 256 bytes from the entry, cut at the end of the image: 0x40 bytes before the
    // end, 64 are compared.
    uint32_t n = g_psx_text_write_hi - a;
    if (n > 256) n = 256;
    // A match leaves the modified and dirty bits as they are, so the next query compares again and
    // notices later stores.
    if (std::memcmp(g_psx_ram + a, text_ref_image + (a - g_psx_text_write_lo), n) == 0) return 1;
    set_page_bit(text_diverged_bitmap, a);
    ++g_text_diverged_pages;
    ++g_text_native_blocked;
    return 0;
}

// The exact form: every byte range must match for the answer 1. Without a registered image it
// answers 0, whereas the single-address form falls back on the dirty rules.
int dirty_ram_text_native_ok_ranges_from(const struct PsxGameCodeRange* ranges, uint32_t count, uint32_t) {
    if (!image_registered() || !ranges || count == 0) return 0;
    if (force_interp()) return 0;
    const uint32_t lo = g_psx_text_write_lo, hi = g_psx_text_write_hi;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = ranges[i].addr & 0x1FFFFFFFu, len = ranges[i].length;
        // Once p is known to be below hi, hi - p cannot wrap, while p + len could for a large
        // length.
        if (len == 0 || p < lo || p >= hi || hi - p < len) {
            ++g_text_native_blocked;
            return 0;
        }
        if (g_text_foreign_pages && range_has_page(text_foreign_bitmap, p, len)) {
            ++g_text_native_blocked;
            return 0;
        }
        if (!range_has_page(text_modified_bitmap, p, len) && !range_dirty(p, len)) continue;
        ++text_compare_calls;
        const uint8_t* live = g_psx_ram + p;
        const uint8_t* ref = text_ref_image + (p - lo);
        // A failure here is recorded for statistics but sets no diverged bit, so a later call
        // compares afresh and succeeds once the bytes match again.
        if (std::memcmp(live, ref, len) == 0) continue;
        // memcmp has just found a difference, so the scan stops before len and live[off] stays in
        // range.
        uint32_t off = 0;
        while (off < len && live[off] == ref[off]) ++off;
        g_text_exact_last_range_lo = p;
        g_text_exact_last_range_len = len;
        g_text_exact_last_mismatch = p + off;
        g_text_exact_last_live = live[off];
        g_text_exact_last_ref = ref[off];
        ++g_text_exact_mismatches;
        ++g_text_native_blocked;
        return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const struct PsxGameCodeRange* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

// Makes the given bytes the new reference where they overlap the image, so that RAM holding them
// passes the comparisons.
void dirty_ram_text_bless(uint32_t ram_addr, const uint8_t* bytes, uint32_t length) {
    if (!image_registered() || !bytes || length == 0) return;
    const uint64_t end64 = static_cast<uint64_t>(ram_addr) + length;
    const uint32_t s = ram_addr > g_psx_text_write_lo ? ram_addr : g_psx_text_write_lo;
    const uint32_t e = end64 < g_psx_text_write_hi ? static_cast<uint32_t>(end64) : g_psx_text_write_hi;
    if (s >= e) return;
    uint8_t* ref = text_ref_image + (s - g_psx_text_write_lo);
    // Skips source bytes that lie before the image. With ram_addr 0xF000, length 0x3000 and an
    // image from 0x10000, s is 0x10000, e is 0x12000 and the copy starts at bytes + 0x1000.
    const uint8_t* src = bytes + (s - ram_addr);
    const uint32_t n = e - s;
    // Identical bytes return early, so cached validations survive a bless that changes nothing.
    if (std::memcmp(ref, src, n) == 0) return;
    std::memmove(ref, src, n);
    ++text_validation_revision;
    // The old verdicts were reached against the old reference. Modified bits stay, so these pages
    // are compared again when next asked about.
    for (uint32_t k = s >> 12; k <= (e - 1) >> 12; ++k) text_diverged_bitmap[k >> 5] &= ~(1u << (k & 31));
}

// Restored RAM may bypass the store tracking, so the modified bits are rebuilt by comparing each
// page of the image. Returns the number of differing pages and leaves the diverged verdicts to
// later queries.
int dirty_ram_text_guard_resync_after_restore(void) {
    ++text_validation_revision;
    std::memset(text_modified_bitmap, 0, sizeof(text_modified_bitmap));
    std::memset(text_diverged_bitmap, 0, sizeof(text_diverged_bitmap));
    g_text_diverged_pages = 0;
    if (!image_registered() || g_psx_text_write_lo >= g_psx_text_write_hi) return 0;
    const uint32_t lo = g_psx_text_write_lo;
    const uint32_t top = g_psx_text_write_hi < g_psx_ram_size ? g_psx_text_write_hi : g_psx_ram_size;
    int modified = 0;
    for (uint32_t k = lo >> 12; k <= (g_psx_text_write_hi - 1) >> 12; ++k) {
        // The first and last pages are cut to the image: for an image from 0x10800, page 0x10 is
        // compared from 0x10800 to 0x11000.
        const uint32_t a = (k << 12) > lo ? (k << 12) : lo;
        const uint32_t b = ((k + 1) << 12) < top ? ((k + 1) << 12) : top;
        if (a >= b) continue;
        if (std::memcmp(g_psx_ram + a, text_ref_image + (a - lo), b - a) != 0) {
            set_page_bit(text_modified_bitmap, a);
            ++modified;
        }
    }
    return modified;
}

// The bounds are written even when the result is 0, so check the result before using them. Either
// pointer may be null.
int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = g_psx_text_write_lo;
    if (hi) *hi = g_psx_text_write_hi;
    return image_registered() ? 1 : 0;
}

int dirty_ram_text_image_registered(void) { return image_registered() ? 1 : 0; }
uint64_t dirty_ram_text_validation_revision(void) { return text_validation_revision; }
uint32_t dirty_ram_text_foreign_pages(void) { return g_text_foreign_pages; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint64_t dirty_ram_text_compare_calls(void) { return text_compare_calls; }

void dirty_ram_text_exact_mismatch_stats(uint64_t* mismatches, uint32_t record[5]) {
    if (mismatches) *mismatches = g_text_exact_mismatches;
    if (record) {
        // The record describes the latest exact mismatch: range start, range length, first
        // differing address, then the live and the reference byte there.
        record[0] = g_text_exact_last_range_lo;
        record[1] = g_text_exact_last_range_len;
        record[2] = g_text_exact_last_mismatch;
        record[3] = g_text_exact_last_live;
        record[4] = g_text_exact_last_ref;
    }
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) { return index < 64 ? text_modified_bitmap[index] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) { return index < 64 ? text_diverged_bitmap[index] : 0; }
}
