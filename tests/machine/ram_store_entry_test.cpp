// The RAM store entry the interpreter's pre-decoded runs use against the bus stores: from the
// same machine, the same store must leave the same RAM, instruction-cache tags, executed-code
// and dirty-page evidence, store counters and last-store record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "machine/dispatch_trace.h"
#include "machine/lockstep.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/ram_store_switches.h"
#include "sio/card_recorders.h"
#include "support/machine_fixture.h"

namespace {

// Hashes the bytes in order by xor and multiply. Passing an earlier result as h chains several
// blocks into one value, and an empty block returns h unchanged.
uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// What one store left behind, reduced to values that compare directly. Counters that run on
// between cases are held as differences across the store; memory and bitmaps are hashed as they
// stand.
struct After {
    uint64_t ram, tags, exec, dirty, stores, widths, text, gens;
    uint32_t last_addr, last_val;
};

// Runs each case twice on a freshly booted machine, first through the bus store and then through
// the RAM store entry, and compares the two results field by field.
TEST(RamStoreEntry, StoresLeaveWhatTheBusStoresLeave) {
    // What is armed around the store. The entry's short road serves a store with nothing armed
    // (kQuiet), so the cases without the last-store record take it where the store allows and
    // leave it for the marks, the guards, the text and the watched pages.
    enum Armed { kTracked, kQuiet, kTextImage, kOverlayWatched, kDecodedWord };
    // The address picks the segment, mirror and page, the width picks the function, and armed
    // picks the one feature that is set up before the store.
    struct Case {
        const char* name;
        uint32_t addr, value, width;
        bool isolated;
        Armed armed;
    } cases[] = {
        {"word in data", 0x80120004u, 0x12345678u, 4, false, kTracked},
        {"word in KSEG1 and the low 64 KiB", 0xA0000100u, 7u, 4, false, kTracked},
        {"word with the event-flag value", 0x80120008u, 0x2000u, 4, false, kTracked},
        {"word into an executed page", 0x00100010u, 0xDEADBEEFu, 4, false, kTracked},
        {"half into an executed page", 0x80100012u, 0xBEEFu, 2, false, kTracked},
        {"byte into an executed page", 0x80100013u, 0x5Au, 1, false, kTracked},
        {"half in data", 0x80120002u, 0x1234u, 2, false, kTracked},
        {"word with the cache isolated", 0x00100020u, 0x80100020u, 4, true, kTracked},
        {"byte with the cache isolated", 0x00100021u, 0x11u, 1, true, kTracked},
        {"quiet word in data", 0x80120004u, 0x12345678u, 4, false, kQuiet},
        {"quiet half and byte in data", 0x80120006u, 0xCAFEu, 2, false, kQuiet},
        {"quiet byte in data", 0x00120007u, 0x77u, 1, false, kQuiet},
        {"quiet word through a RAM mirror", 0x80320010u, 0x0BADF00Du, 4, false, kQuiet},
        {"quiet word beside executed code", 0x80100040u, 0x600DC0DEu, 4, false, kQuiet},
        {"quiet word onto executed code", 0x80100004u, 0x24420002u, 4, false, kQuiet},
        {"quiet byte onto executed code", 0xA0100009u, 0x42u, 1, false, kQuiet},
        {"quiet word in the low 64 KiB", 0x80000180u, 0x1234u, 4, false, kQuiet},
        {"quiet byte in the low 64 KiB", 0x80000181u, 0x12u, 1, false, kQuiet},
        {"quiet word with the event-flag value", 0x80120008u, 0x2000u, 4, false, kQuiet},
        {"quiet word with the cache isolated", 0x00100020u, 0x80100020u, 4, true, kQuiet},
        {"quiet half with the cache isolated", 0x00100022u, 0x1234u, 2, true, kQuiet},
        {"word changing the game's text", 0x80130008u, 0x11111111u, 4, false, kTextImage},
        {"byte changing the game's text", 0x80130009u, 0x22u, 1, false, kTextImage},
        {"word just past the game's text", 0x80131000u, 0x33333333u, 4, false, kTextImage},
        {"word into an overlay-watched page", 0x80140010u, 0x44444444u, 4, false, kOverlayWatched},
        {"half onto a decoded word", 0x80150012u, 0x5555u, 2, false, kDecodedWord},
        {"word beside a decoded word", 0x80150020u, 0x66666666u, 4, false, kDecodedWord},
    };
    // text_ref_image points at this buffer during the text cases, and the pointer is cleared again
    // after each run.
    static uint8_t text_image[0x1000];
    for (const Case& k : cases) {
        After out[2];
        // Entry 0 is the bus store and serves as the reference; entry 1 is the RAM store entry.
        // Both get the same setup, so any difference comes from the store itself.
        for (int entry = 0; entry < 2; ++entry) {
            cvx_test::boot_memory();
            dirty_ram_reset_for_boot();
            psx_icache_reset();
            uint32_t sr = k.isolated ? 0x10000u : 0u;
            // The memory code keeps a pointer to this local, so it has to be taken back before the
            // iteration ends.
            memory_set_sr_ptr(&sr);
            // Sixteen instruction words fill 0x100000 to 0x10003F, the same 64 bytes marked below.
            // A store to 0x80100004 therefore hits code, while 0x80100040 is the first word beside
            // it on the same page.
            for (uint32_t i = 0; i < 16; ++i) psx_host_write_word(0x80100000u + 4u * i, 0x24420001u);
            dirty_ram_mark_executable_range(0x100000u, 64);
            g_psx_track_last_store = k.armed == kTracked ? 1 : 0;
            // The tracking switch was written directly rather than through a setter, so the kept
            // store word has to be rebuilt before the store consults it.
            psx_ram_store_switches_refresh();
            // Zeroed so that in the cases without tracking a record written by just one of the two
            // paths shows up as a difference.
            g_guest_last_store_addr = g_guest_last_store_val = 0;
            // This bitmap is hashed whole, so marks from an earlier case must not remain in it.
            std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
            if (k.armed == kTextImage) {
                std::memset(text_image, 0, sizeof text_image);
                text_ref_image = text_image;
                g_psx_text_write_lo = 0x130000u;
                // The upper bound is exclusive: the case at 0x131000 is the first word outside the
                // text.
                g_psx_text_write_hi = 0x131000u;
                psx_ram_store_pages_refresh();
            }
            if (k.armed == kOverlayWatched) overlay_watch_set_range(0x140000u, 0x1000u);
            // Marks two words, 0x150010 to 0x150017. The halfword at 0x150012 lands in the first
            // of them and the word at 0x150020 misses both.
            if (k.armed == kDecodedWord) psx_decoded_words_mark(0x150010u, 2);
            // The baselines are read after all the setup, so the setup's own writes and marks do
            // not count towards the store's differences.
            const uint64_t code_gen = g_psx_code_write_gen, decoded_gen = g_psx_decoded_code_gen;
            const uint32_t page_gen = overlay_page_gen[0x140];
            const uint64_t stores = g_guest_store_count;
            const uint32_t gen = g_dirty_ram_code_gen;
            uint64_t widths[36];
            std::memcpy(widths, g_psx_memory_width_stats, sizeof widths);
            if (k.width == 4)
                (entry ? psx_write_ram_word : psx_write_word)(k.addr, k.value);
            else if (k.width == 2)
                (entry ? psx_write_ram_half : psx_write_half)(k.addr, static_cast<uint16_t>(k.value));
            else
                (entry ? psx_write_ram_byte : psx_write_byte)(k.addr, static_cast<uint8_t>(k.value));
            // Turns the saved counters in place into the store's own increments, which are then
            // hashed.
            for (uint32_t i = 0; i < 36; ++i) widths[i] = g_psx_memory_width_stats[i] - widths[i];
            // The two executed-code bitmaps are chained into one hash, and the change in the code
            // generation seeds the dirty-page hash. The three other generations are packed with
            // distinct weights, so small steps stay apart: one step of each gives 1000003 + 1009 +
            // 1 = 1001013.
            out[entry] = After{fnv(memory_get_ram_ptr(), g_psx_ram_size), fnv(g_psx_icache_tv, sizeof g_psx_icache_tv),
                               fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap,
                                   fnv(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap)),
                               fnv(dirty_ram_bitmap, sizeof dirty_ram_bitmap, g_dirty_ram_code_gen - gen),
                               g_guest_store_count - stores, fnv(widths, sizeof widths),
                               fnv(text_modified_bitmap, sizeof text_modified_bitmap),
                               (g_psx_code_write_gen - code_gen) * 1000003u + (g_psx_decoded_code_gen - decoded_gen) * 1009u +
                                   (overlay_page_gen[0x140] - page_gen),
                               g_guest_last_store_addr, g_guest_last_store_val};
            // Everything armed is taken down whether or not this case used it. The refreshes
            // follow the direct assignments so that the kept word and page marks do not carry the
            // old state into the next run.
            g_psx_track_last_store = 0;
            text_ref_image = nullptr;
            g_psx_text_write_lo = g_psx_text_write_hi = 0;
            psx_ram_store_switches_refresh();
            psx_ram_store_pages_refresh();
            overlay_watch_clear_range(0x140000u, 0x1000u);
            std::memset(g_psx_decoded_word_bitmap, 0, sizeof g_psx_decoded_word_bitmap);
            std::memset(g_psx_decoded_page_bitmap, 0, sizeof g_psx_decoded_page_bitmap);
            memory_set_sr_ptr(nullptr);
        }
        EXPECT_EQ(out[0].ram, out[1].ram) << k.name;
        EXPECT_EQ(out[0].tags, out[1].tags) << k.name;
        EXPECT_EQ(out[0].exec, out[1].exec) << k.name;
        EXPECT_EQ(out[0].dirty, out[1].dirty) << k.name;
        EXPECT_EQ(out[0].stores, out[1].stores) << k.name;
        EXPECT_EQ(out[0].widths, out[1].widths) << k.name;
        EXPECT_EQ(out[0].text, out[1].text) << k.name;
        EXPECT_EQ(out[0].gens, out[1].gens) << k.name;
        EXPECT_EQ(out[0].last_addr, out[1].last_addr) << k.name;
        EXPECT_EQ(out[0].last_val, out[1].last_val) << k.name;
        // Equality alone would also hold if neither path counted the store. With this, both
        // counted it exactly once, including the stores made with the cache isolated.
        EXPECT_EQ(out[1].stores, 1u) << k.name;
    }
}

TEST(RamStoreEntry, SettersKeepTheStoreWordAndPageMarks) {
    // Each switch turned on and off through its own setter leaves the store's kept word as the
    // switches make it (a setter that forgot its bit would let the entry's store skip the switch).
    cvx_test::boot_memory();
    psx_ram_store_switches_refresh();
    // The checks after each switch-off expect 0, so nothing may be armed at the start.
    ASSERT_EQ(g_psx_ram_store_armed, 0u);
    // Static because the lambdas below become plain function pointers and cannot capture; begin
    // and end must share the same saved state.
    static PsxCycleTimeSave freeze;
    const struct {
        const char* name;
        void (*on)();
        void (*off)();
    } setters[] = {
        {"parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }},
        {"card data watch", [] { card_data_writes_arm(0x5A, 1, 2, 0); }, [] { card_data_writes_reset(); }},
        {"lockstep", [] { ASSERT_EQ(ls_shadow_record_begin(), 1); }, [] { ls_shadow_abort(); }},
        {"render pass", [] { ASSERT_EQ(psx_cycle_freeze_begin(&freeze, ~0ull, nullptr), 1); },
         [] { psx_cycle_freeze_end(&freeze); }},
    };
    for (const auto& k : setters) {
        // An ASSERT that fails inside one of these lambdas returns from the lambda alone, so the
        // checks below still run for that setter.
        k.on();
        // Needed beside the comparison that follows: if the switch had not turned on at all, both
        // words would be 0 and still agree.
        EXPECT_NE(g_psx_ram_store_armed, 0u) << k.name;
        EXPECT_EQ(g_psx_ram_store_armed, psx_ram_store_switches_from_flags()) << k.name;
        k.off();
        EXPECT_EQ(g_psx_ram_store_armed, 0u) << k.name;
        // Recomputing from the flags shows that the switch itself is off, not just its bit in the
        // kept word.
        EXPECT_EQ(psx_ram_store_switches_from_flags(), 0u) << k.name;
    }

    // The page marks: the fixed pages from the start, a watched range while it is watched, and
    // the text image's pages once registered.
    EXPECT_EQ(g_psx_ram_store_page_check[0x000], 1u);
    // The low 64 KiB are pages 0x000 to 0x00F, so page 0x010 is the first one without a fixed
    // mark.
    EXPECT_EQ(g_psx_ram_store_page_check[0x00F], 1u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x079], 1u);  // the guarded word's page
    EXPECT_EQ(g_psx_ram_store_page_check[0x010], 0u);
    // The range runs from 0x141800 to 0x1427FF, starting and ending mid-page, so both pages it
    // touches must be marked.
    overlay_watch_set_range(0x141800u, 0x1000u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x141], 1u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x142], 1u);
    overlay_watch_clear_range(0x141800u, 0x1000u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x141], 0u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x142], 0u);
    static uint8_t image[0x1804];
    // 0x160400 + 0x1804 ends at 0x161C04, so the text covers parts of pages 0x160 and 0x161 and
    // leaves both neighbours unmarked.
    dirty_ram_register_text_image(0x160400u, image, sizeof image);
    EXPECT_EQ(g_psx_ram_store_page_check[0x15F], 0u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x160], 1u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x161], 1u);
    EXPECT_EQ(g_psx_ram_store_page_check[0x162], 0u);
    // A word beside the text on its last page is still plain: it counts and lands.
    const uint64_t stores = g_guest_store_count;
    // Four bytes past the end of the text but still on its marked page: a page mark calls for a
    // closer look and does not by itself make the store a text write.
    psx_write_ram_word(0x80161C08u, 0x0BADF00Du);
    EXPECT_EQ(g_guest_store_count - stores, 1u);
    EXPECT_EQ(psx_read_word_raw(0x80161C08u), 0x0BADF00Du);
    psx_ram_store_check_kept();  // stops the machine when anything above left them stale
    text_ref_image = nullptr;
    g_psx_text_write_lo = g_psx_text_write_hi = 0;
    // The text was dropped by direct assignment, so the marks on its pages stay until they are
    // rebuilt here.
    psx_ram_store_pages_refresh();
}

}  // namespace
