/*
 * Exercises the guest memory bus through its read and write functions and checks what arrives in
 * RAM, registers, counters and traces. The Bus fixture boots a machine before each of its tests
 * from a BIOS image whose word i holds 0x1000 + i, and lends the bus a status word by pointer, so
 * setting a bit in sr changes how the next store behaves. Most counters are globals that keep
 * growing, so tests take a reading first and assert on the difference. The BIOS file cases work
 * without the fixture because memory_init either loads the file or ends the process, and the
 * terminal test resets its own state between phases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/native_contract.h"
#include "core/fntrace.h"
#include "dma/dma.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/memory_internal.h"
#include "machine/mod_memory.h"
#include "machine/overlay_watch.h"
#include "mdec/mdec.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

// Much of what these tests change is global and outlives the fixture object. TearDown puts back
// the shared part; a test that changes anything else has to restore it itself.
class Bus : public ::testing::Test {
protected:
    void SetUp() override {
        bios = boot_memory(0x1000);
        // The bus keeps this address, so later assignments to sr take effect without another call.
        // The tests use bit 16 (0x10000), which isolates the cache.
        memory_set_sr_ptr(&sr);
        sr = 0;
    }
    void TearDown() override {
        // sr is a member and dies with the fixture, so the pointer has to be withdrawn first.
        memory_set_sr_ptr(nullptr);
        // The address-zero guard test sets this flag and leaves it set.
        fntrace_restore_game_started(0);
        psx_bios_image.crc32 = 0;
        // Some tests write the used lengths directly. A length left over would let arena addresses
        // answer in a later test that expects them empty.
        mod_memory_used = 0;
        mod_gpu_dma_memory_used = 0;
    }
    std::vector<uint8_t> bios;
    uint32_t sr = 0;
};

TEST_F(Bus, RamSegmentsAndMirrorsShareStorage) {
    psx_write_word(0x80000100, 0xDEADBEEF);
    // The segment bits are dropped and the offset wraps at 2 MiB: 0x80600100 becomes 0x600100, and
    // 0x600100 & 0x1FFFFF = 0x100, the word written above.
    for (uint32_t a : {0x00000100u, 0x80000100u, 0xA0000100u, 0x00200100u, 0x80600100u})
        EXPECT_EQ(psx_read_word(a), 0xDEADBEEFu) << std::hex << a;
    EXPECT_EQ(psx_ram_8mb_active(), 0);
}

TEST_F(Bus, SpanReadsGiveTheBytesAndCountsOfByteReads) {
    // Spans that start in RAM and run across each edge a span copy must stop at: the RAM image's
    // end into its mirror, the 8 MiB window into the region above it, the scratchpad into the
    // space after it, the BIOS, the last segment into KSEG2, and 2^32 back to address 0.
    for (uint32_t i = 0; i < 64; ++i) psx_write_byte(0x801FFFE0u + i, static_cast<uint8_t>(0x40 + i));
    // Only the first 32 of these bytes fall inside the 1 KiB scratchpad. The span from 0x1F8003F0
    // therefore starts with 16 patterned bytes and then leaves the storage.
    for (uint32_t i = 0; i < 64; ++i) psx_write_byte(0x1F8003E0u + i, static_cast<uint8_t>(0x90 + i));
    struct Case {
        uint32_t addr;
        size_t n;
    } cases[] = {
        {0x801FFFF0u, 64}, {0x007FFFF0u, 32}, {0xA07FFFF8u, 16}, {0x1F8003F0u, 32},
        {0xBFC00FF8u, 16}, {0xBFFFFFF8u, 16}, {0xFFFFFFF8u, 16}, {0x80000000u, 0x300000},
    };
    for (const Case& c : cases) {
        // The 0xEE fill makes a byte that the span read failed to write stand out from zeroed
        // memory.
        std::vector<uint8_t> want(c.n), got(c.n, 0xEE);
        // Three snapshots separate two intervals: mid - before is the cost of the byte loop, after
        // - mid that of the span read.
        uint64_t before[36], mid[36], after[36];
        std::memcpy(before, g_psx_memory_width_stats, sizeof before);
        // The 32-bit address sum wraps, so for the span at 0xFFFFFFF8 the byte at i = 8 comes from
        // address 0.
        for (size_t i = 0; i < c.n; ++i) want[i] = psx_read_byte(c.addr + static_cast<uint32_t>(i));
        std::memcpy(mid, g_psx_memory_width_stats, sizeof mid);
        psx_read_bytes(c.addr, got.data(), c.n);
        std::memcpy(after, g_psx_memory_width_stats, sizeof after);
        EXPECT_TRUE(got == want) << std::hex << c.addr;
        for (int k = 0; k < 36; ++k) EXPECT_EQ(after[k] - mid[k], mid[k] - before[k]) << std::hex << c.addr << " counter " << k;
    }
}

TEST_F(Bus, EightMegabyteRamTakesEffectAtNextInit) {
    psx_mod_set_main_ram_8mb(1);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u) << "the request waits for memory_init";
    TempDir dir;
    write_file(dir / "b.bin", bios);
    memory_init((dir / "b.bin").c_str());
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    // With 2 MiB this store would fold onto address 0, so the zero read there shows that the
    // larger mask is in force.
    psx_write_word(0x80200000, 0x12345678);
    EXPECT_EQ(psx_read_word(0x80000000), 0u) << "0x200000 is real RAM with 8 MiB";
    EXPECT_EQ(psx_read_word(0x00200000), 0x12345678u);
    // TearDown does not undo the size request. RAM itself stays at 8 MiB until the next init,
    // because a request only counts then.
    psx_ram_reset_size_request();
}

// A reset clears every byte a machine of any earlier size could have written: RAM written at 8 MiB
// (near its top too), then at 2 MiB, each reset's RAM reads back zero from start to end at the size
// it comes up with, and the storage past the largest size stays zero.
TEST_F(Bus, ResetClearsTheRamOfEveryEarlierSize) {
    // The order covers a shrink, a growth and two small boots in a row: 8 to 2, 2 to 8, 8 to 2, 2
    // to 2, 2 to 8.
    const bool sizes[] = {true, false, true, false, false, true};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(testing::Message() << "reset " << i << (sizes[i] ? " to 8 MiB" : " to 2 MiB"));
        psx_mod_set_main_ram_8mb(sizes[i] ? 1 : 0);
        memory_init_image(bios.data(), bios.size());
        const uint32_t bytes = memory_get_ram_bytes();
        ASSERT_EQ(bytes, sizes[i] ? 0x800000u : 0x200000u);
        const uint8_t* ram = memory_get_ram_ptr();
        // The scan runs over the full storage at either size. After an 8 MiB round, a reset to 2
        // MiB that cleared just the active RAM would leave nonzero bytes above it and fail here.
        EXPECT_TRUE(std::all_of(ram, ram + PSX_RAM_MAX_BYTES, [](uint8_t v) { return v == 0; }));
        // The stride is 31 pages plus 4 bytes, so each store lands 4 bytes further into its page.
        // Every value has 0xA5 as its top byte, so it is nonzero even at address 0.
        for (uint32_t a = 0; a < bytes; a += 0x1F004u) psx_write_word(0x80000000u + a, 0xA5000000u | a);
        // The stride need not hit the last word, so that one is written separately.
        psx_write_word(0x80000000u + bytes - 4u, 0x5A5A5A5Au);
        EXPECT_EQ(psx_read_word(0x80000000u + bytes - 4u), 0x5A5A5A5Au);
    }
    psx_ram_reset_size_request();
    // The loop ends at 8 MiB, and withdrawing the request changes nothing until an init, so one
    // more is needed.
    memory_init_image(bios.data(), bios.size());
}

// A DMA's run of word stores leaves what the same words stored one by one through psx_write_word
// leave: the RAM and scratchpad bytes, the store count and last-store record, the width counts,
// the text-change marks, the current DMA address and the isolated cache's stores, for runs that
// meet each word the store path treats apart (the low 64 KiB, the watched word, the event-flag
// value, a page of decoded code, an address outside RAM) and under each switch it reads.
TEST_F(Bus, DmaWordRunsStoreAsSingleWordStores) {
    // track, isolated and dma_depth are the switches set before the run. decoded_page is a page
    // number to mark as holding decoded code, or -1 for none.
    struct Case {
        const char* name;
        std::vector<uint32_t> addrs;
        int track, isolated, dma_depth, decoded_page;
        bool text = false;  // a reference image of the game's text over the run's first 4 KiB
    };
    // Lists n addresses, step bytes apart. A negative step becomes a large unsigned number, and
    // product and sum wrap modulo 2^32 before the mask applies: from 0x10100 by -4, i = 65 gives
    // 0xFFFC, the first word below 64 KiB.
    auto run = [](uint32_t first, int32_t step, uint32_t n, uint32_t mask) {
        std::vector<uint32_t> a;
        for (uint32_t i = 0; i < n; ++i) a.push_back((first + static_cast<uint32_t>(step) * i) & mask);
        return a;
    };
    // The inserts go from front to back, so none shifts an earlier one. The special words end up
    // at indexes 5, 9, 13 and 17, with ordinary RAM words on both sides, so the run has to leave
    // and resume its usual path each time.
    std::vector<uint32_t> mixed = run(0x80123400u, 4, 40, 0xFFFFFFFFu);
    mixed.insert(mixed.begin() + 5, 0x1F800010u);  // scratchpad
    mixed.insert(mixed.begin() + 9, 0x80079D44u);  // the watched word
    mixed.insert(mixed.begin() + 13, 0x0000FFF8u); // the low 64 KiB
    mixed.insert(mixed.begin() + 17, 0x00123402u); // unaligned
    // Two runs cross a page edge on purpose. The one from 0x130F00 enters page 0x131 at word 64
    // (64 * 4 = 0x100), so unmarked and marked pages meet in one run; the one from 0x160F00 enters
    // the next page at the same word.
    const Case cases[] = {
        {"a descending table", run(0x1FFFFCu, -4, 600, 0x7FFFFCu), 0, 0, 1, -1},
        {"wrapping below the low 64 KiB", run(0x10100u, -4, 200, 0x7FFFFCu), 1, 0, 1, -1},
        {"mixed words", mixed, 1, 0, 1, -1},
        {"a page of decoded code", run(0x130F00u, 4, 300, 0x7FFFFCu), 1, 0, 1, 0x131},
        {"no DMA depth", run(0x140000u, 4, 64, 0x7FFFFCu), 0, 0, 0, -1},
        {"isolated cache", run(0x150000u, 4, 64, 0x7FFFFCu), 1, 1, 0, -1},
        {"the game's text", run(0x160F00u, 4, 128, 0x7FFFFCu), 1, 0, 1, -1, true},
    };
    std::vector<uint8_t> text_image(0x1000);
    for (size_t i = 0; i < text_image.size(); ++i) text_image[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i);
    // Holds the state one way of storing leaves behind. Store and width counts are kept as growth
    // since the start of the run, the rest as found at its end.
    struct Seen {
        std::vector<uint8_t> ram, scratch;
        uint64_t stores;
        uint32_t last_addr, last_val, madr;
        std::vector<uint64_t> widths;
        std::vector<uint32_t> text;
        bool operator==(const Seen&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> values;
        // From i = 3 on, every seventh value is 0x2000, except in the text case. The others derive
        // from the address with an odd factor, which keeps different addresses from sharing a
        // value modulo 2^32.
        for (size_t i = 0; i < c.addrs.size(); ++i)
            values.push_back(i % 7 == 3 && !c.text ? 0x2000u : static_cast<uint32_t>(0x00FF0000u ^ (c.addrs[i] * 2654435761u)));
        Seen seen[2];
        // Way 0 stores word by word and is the reference, way 1 hands over the whole run. Both
        // start from a new boot with the same switches, so a difference can be put down to the
        // store function.
        for (int way = 0; way < 2; ++way) {
            bios = boot_memory(0x1000);
            std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
            // One bit per page, 32 to a word: page 0x131 is 305, so word 305 >> 5 = 9 and bit 305
            // & 31 = 17.
            if (c.decoded_page >= 0) g_psx_decoded_page_bitmap[c.decoded_page >> 5] |= 1u << (c.decoded_page & 31);
            g_psx_track_last_store = c.track;
            sr = c.isolated ? 0x10000u : 0u;
            g_dma_exec_depth = c.dma_depth;
            if (c.text) {
                text_ref_image = text_image.data();
                g_psx_text_write_lo = 0x160F00u;
                g_psx_text_write_hi = 0x161F00u;
            }
            const uint64_t stores0 = g_guest_store_count;
            std::vector<uint64_t> widths0(36);
            psx_memory_get_width_stats(widths0.data());
            if (way == 0) {
                for (size_t i = 0; i < c.addrs.size(); ++i) {
                    // The loop sets the current DMA address itself before each single store.
                    // psx_dma_write_words gets just the lists and must leave the last address
                    // there.
                    g_dma_cur_madr = c.addrs[i];
                    psx_write_word(c.addrs[i], values[i]);
                }
            } else {
                psx_dma_write_words(c.addrs.data(), values.data(), static_cast<uint32_t>(c.addrs.size()));
            }
            g_dma_exec_depth = 0;
            sr = 0;
            // This global points into the local text_image, so it has to be cleared before the
            // test returns.
            text_ref_image = nullptr;
            g_psx_text_write_lo = g_psx_text_write_hi = 0;
            Seen& s = seen[way];
            const uint8_t* ram = memory_get_ram_ptr();
            s.ram.assign(ram, ram + memory_get_ram_bytes());
            s.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024);
            s.stores = g_guest_store_count - stores0;
            s.last_addr = g_guest_last_store_addr;
            s.last_val = g_guest_last_store_val;
            s.madr = g_dma_cur_madr;
            s.widths.resize(36);
            psx_memory_get_width_stats(s.widths.data());
            for (size_t k = 0; k < 36; ++k) s.widths[k] -= widths0[k];
            s.text.assign(text_modified_bitmap, text_modified_bitmap + 64);
            g_psx_track_last_store = 0;
            if (c.decoded_page >= 0) g_psx_decoded_page_bitmap[c.decoded_page >> 5] &= ~(1u << (c.decoded_page & 31));
        }
        // Comparing part by part lets a failure name what differs.
        EXPECT_EQ(seen[0].ram, seen[1].ram);
        EXPECT_EQ(seen[0].scratch, seen[1].scratch);
        EXPECT_EQ(seen[0].stores, seen[1].stores);
        EXPECT_EQ(seen[0].last_addr, seen[1].last_addr);
        EXPECT_EQ(seen[0].last_val, seen[1].last_val);
        EXPECT_EQ(seen[0].madr, seen[1].madr);
        EXPECT_EQ(seen[0].widths, seen[1].widths);
        EXPECT_EQ(seen[0].text, seen[1].text);
    }
}

TEST_F(Bus, UnalignedAccessesSplitOutsideIoButNotInside) {
    for (uint32_t i = 0; i < 8; ++i) psx_write_byte(0x80000000 + i, static_cast<uint8_t>(0x10 + i));
    // Byte k holds 0x10 + k, so the word at offset 2 is built from 0x12, 0x13, 0x14 and 0x15, the
    // lowest address in the lowest bits.
    EXPECT_EQ(psx_read_word(0x80000002), 0x15141312u);
    EXPECT_EQ(psx_read_half(0x80000003), 0x1413u);
    psx_write_word(0x80000011, 0xAABBCCDD);
    EXPECT_EQ(psx_read_byte(0x80000011), 0xDDu);
    EXPECT_EQ(psx_read_byte(0x80000014), 0xAAu);

    psx_write_word(0x1F801000, 0xCAFEF00D);  // memory control word 0
    // Offset 2 lies inside the register at 0x1F801000. The read returns the whole register
    // unshifted, where RAM would give bytes 2 to 5.
    EXPECT_EQ(psx_read_word(0x1F801002), 0xCAFEF00Du) << "an unaligned I/O word goes to the register as is";
}

// Places without storage do not all read alike: the expansion area gives all ones, the gaps after
// the scratchpad and the BIOS give 0, and a KSEG2 read gives 0 and is counted as well.
TEST_F(Bus, RegionsReadAsTheConsoleWould) {
    EXPECT_EQ(psx_read_word(0xBFC00000), 0x1000u);
    EXPECT_EQ(psx_read_word(0x9FC00004), 0x1001u);
    psx_write_word(0xBFC00000, 0);
    EXPECT_EQ(psx_read_word(0xBFC00000), 0x1000u) << "ROM is not writable";
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu) << "empty mod arena reads as expansion bus";
    EXPECT_EQ(psx_read_byte(0x1F000000), 0xFFu);
    EXPECT_EQ(psx_read_word(0x00800000), 0u) << "empty GPU-DMA arena reads 0";
    psx_write_word(0x1F800010, 0x01020304);
    EXPECT_EQ(psx_read_word(0x9F800010), 0x01020304u);
    EXPECT_EQ(psx_read_word(0x1F800400), 0u);
    EXPECT_EQ(psx_read_word(0x1FC80000), 0u);
    const uint64_t k = g_kseg2_ignored_reads;
    EXPECT_EQ(psx_read_word(0xC0000000), 0u);
    EXPECT_EQ(g_kseg2_ignored_reads, k + 1);
    // This address lies in KSEG2 too, but a register answers there, so it is not among the ignored
    // accesses.
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u) << "cache control answers word accesses only";
}

TEST_F(Bus, ArenasAnswerOnlyInsideTheirUsedLength) {
    // Setting the length directly opens 8 bytes without an allocation: the word at offset 4 is the
    // last one inside, the word at offset 8 the first one outside.
    mod_memory_used = 8;
    std::memset(mod_memory, 0, 16);
    psx_write_word(0x9F000004, 0x11223344);
    EXPECT_EQ(psx_read_word(0x1F000004), 0x11223344u);
    psx_write_word(0x9F000008, 0x55667788);  // beyond the used length: dropped
    EXPECT_EQ(psx_read_word(0x1F000008), 0xFFFFFFFFu);
    mod_gpu_dma_memory_used = 4;
    psx_write_word(0x80800000, 0xA5A5A5A5);
    EXPECT_EQ(psx_read_word(0x00800000), 0xA5A5A5A5u);
    EXPECT_EQ(psx_read_half(0x00800002), 0xA5A5u);
    // Offset 4 equals the used length, so it is outside. This arena then reads 0, where the other
    // one reads all ones.
    EXPECT_EQ(psx_read_half(0x00800004), 0u);
}

// A zero bit written to the status register acknowledges that interrupt and a one bit leaves it
// pending.
TEST_F(Bus, InterruptRegisters) {
    i_stat = 0x7FF;
    psx_write_word(0x1F801070, 0xFFFFFFFF);
    EXPECT_EQ(i_stat, 0x7FFu) << "writing ones acknowledges nothing";
    const uint64_t acks = g_vblank_ack_count;
    psx_write_word(0x1F801070, 0);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);

    i_stat = 0x7FF;
    // The byte lanes that the store does not carry must count as ones. If they counted as zeros,
    // bits 0..7 would be acknowledged too and the result would be 0 instead of 0xFF.
    psx_write_byte(0x1F801071, 0x00);  // acknowledges bits 8..10 only
    EXPECT_EQ(i_stat, 0xFFu);

    int32_t idx0;
    uint32_t count0;
    // The trace is a ring and the index is the next slot to fill. The two writes below therefore
    // land at idx0 and idx0 + 1, each taken modulo the ring size.
    memory_get_imask_trace(&idx0, &count0);
    psx_write_word(0x1F801074, 0x80);
    EXPECT_EQ(i_mask, 0x80u);
    EXPECT_EQ(psx_read_word(0x1F801074), 0x80u);
    psx_write_half(0x1F801076, 0xFFFF);
    EXPECT_EQ(i_mask, 0x80u) << "bits 16..31 vanish under the 0x7FF mask";
    int32_t idx;
    uint32_t count;
    const PsxImaskTraceRecord* trace = memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(count, count0 + 2) << "the masked-away write is still traced";
    const PsxImaskTraceRecord& first = trace[(idx0) % PSX_IMASK_TRACE_SIZE];
    EXPECT_EQ(first.new_mask, 0x80u);
    EXPECT_EQ(first.bit7_set, 1);
    EXPECT_EQ(first.width_bits, 32);
    EXPECT_EQ(trace[(idx0 + 1) % PSX_IMASK_TRACE_SIZE].width_bits, 16);

    uint32_t cause = 0;
    psx_irq_set_cause_ptr(&cause);
    psx_irq_raise(7, 0);
    EXPECT_EQ(cause & 0x400u, 0x400u);
    psx_write_word(0x1F801070, ~0x80u);
    EXPECT_EQ(cause & 0x400u, 0u);
    // cause is a local variable, so its address is withdrawn before the test returns.
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(Bus, OpenBusWidthsAreCounted) {
    struct Case {
        uint32_t addr;
        int width;
    };
    // Each address is paired with a width that counts as open bus there; the GPU ports, for
    // instance, take neither a half nor a byte store. One store must raise the counter by exactly
    // one.
    const Case writes[] = {{0x1F801810, 2}, {0x1F801814, 1}, {0x1F801C00, 1}, {0x1F801802, 2}, {0x1F801400, 4}};
    for (const Case& c : writes) {
        const uint64_t before = g_io_openbus_writes;
        if (c.width == 4) psx_write_word(c.addr, 1);
        if (c.width == 2) psx_write_half(c.addr, 1);
        if (c.width == 1) psx_write_byte(c.addr, 1);
        EXPECT_EQ(g_io_openbus_writes, before + 1) << std::hex << c.addr;
    }
    const uint64_t reads = g_io_openbus_reads;
    EXPECT_EQ(psx_read_half(0x1F801810), 0u);
    EXPECT_EQ(g_io_openbus_reads, reads + 1);
    const uint64_t w = g_io_openbus_writes;
    psx_write_word(0x1F802000, 5);  // expansion 2: dropped without counting
    EXPECT_EQ(psx_read_word(0x1F802000), 0u);
    EXPECT_EQ(g_io_openbus_writes, w);
}

TEST_F(Bus, SerialPortBytesReachTheirOwnRegister) {
    psx_write_half(0x1F801048, 0x004D);  // mode
    // Two byte stores build one 16-bit register, 0x12 below and 0x34 above giving 0x3412, so each
    // must keep the byte the other wrote.
    psx_write_byte(0x1F80104A, 0x12);     // control, low byte
    psx_write_byte(0x1F80104B, 0x34);     // control, high byte
    psx_write_byte(0x1F80104E, 0x88);     // baud
    EXPECT_EQ(psx_read_half(0x1F801048), 0x004Du) << "control bytes must not land in the mode register";
    EXPECT_EQ(psx_read_half(0x1F80104A), 0x3412u);
    EXPECT_EQ(psx_read_byte(0x1F80104B), 0x34u);
    EXPECT_EQ(psx_read_half(0x1F80104E), 0x88u);
}

// A narrow store to a word register can be done as read, merge, write. On this port a read takes a
// word of output, so that method would show up in the two counters compared here.
TEST_F(Bus, PartialStoreToMdecDataDoesNotConsumeOutput) {
    mdec_init();
    MdecDebugState before{}, after{};
    mdec_debug_get_state(&before);
    psx_write_byte(0x1F801820, 0x12);
    psx_write_half(0x1F801822, 0x3456);
    mdec_debug_get_state(&after);
    EXPECT_EQ(after.dma_out_words, before.dma_out_words) << "the data register was read back";
    EXPECT_EQ(after.dma_read_underflows, before.dma_read_underflows);
}

TEST_F(Bus, IsolatedCacheDropsGuestStoresButNotHostStores) {
    psx_write_word(0x80001000, 1);
    sr = 0x10000;
    psx_write_word(0x80001000, 2);
    EXPECT_EQ(psx_read_word(0x80001000), 1u);
    // The host path ignores isolation, so 3 reaches RAM although sr still has the bit set.
    psx_host_write_word(0x80001000, 3);
    EXPECT_EQ(psx_read_word(0x80001000), 3u);
    psx_write_word(0xFFFE0130, 0x12345678);  // isolated: even cache control is not reached
    sr = 0;
    EXPECT_NE(psx_read_word(0xFFFE0130), 0x12345678u);

    // With the data cache enabled as scratchpad the isolated store lands there.
    psx_write_word(0xFFFE0130, 0x80);
    // Isolation has to come after the cache-control store, since an isolated store does not reach
    // that register.
    sr = 0x10000;
    // The address is reduced to the 1 KiB scratchpad: 0x404 & 0x3FF = 4, hence the read at
    // 0x1F800004.
    psx_write_word(0x80000404, 0xCAFEBABE);
    sr = 0;
    EXPECT_EQ(psx_read_word(0x1F800004), 0xCAFEBABEu);
}

TEST_F(Bus, PeekTouchesNoDevice) {
    uint32_t v = 0;
    psx_write_word(0x80000040, 77);
    EXPECT_EQ(psx_peek_word(0x80000040, &v), 1);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(psx_peek_word(0xBFC00004, &v), 1);
    EXPECT_EQ(v, 0x1001u);
    const uint64_t mmio = g_mmio_access_count;
    // A device address is refused with 0, and the unchanged access count below shows that the
    // refusal came without a register read.
    EXPECT_EQ(psx_peek_word(0x1F801070, &v), 0);
    // A null result pointer goes with the misaligned address, so the refusal must come before
    // anything is stored through it.
    EXPECT_EQ(psx_peek_word(0x80000042, nullptr), 0);
    EXPECT_EQ(g_mmio_access_count, mmio);
}

TEST_F(Bus, StoresFeedTheCodeValidityEvidence) {
    const uint32_t gen = g_dirty_ram_code_gen;
    psx_write_half(0x80002000, 1);
    // Dirty marks go by 4 KiB page: 0x2000 >> 12 = 2, so bit 2 of the first word. The generation
    // moves when a clean page becomes dirty, not with each store.
    EXPECT_TRUE(dirty_ram_bitmap[0] & (1u << 2));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0x80002001, 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "a page already dirty adds no generation";

    // The range is set before the baseline is read, so the sum already covers a watched page.
    overlay_watch_set_range(0x30000, 0x1000);
    const uint32_t sum = overlay_watch_pagegen_sum(0x30000, 0x1000);
    psx_write_word(0x80030010, 0);
    psx_write_word(0x80030010, 0);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x1000), sum + 2) << "stores of the same value still count";
}

// The guard needs three things at once: a store to address 0, a started game and the store PC
// 0x80012434. So 0x11 goes in before the start, 0x22 is dropped after it, and 0x33 goes in again
// from a PC four bytes further on.
TEST_F(Bus, AddressZeroGuardOnlyAfterGameStart) {
    g_debug_last_store_pc = 0x80012434;
    psx_write_word(0x80000000, 0x11);
    EXPECT_EQ(psx_read_word(0), 0x11u);
    fntrace_restore_game_started(1);
    psx_write_word(0x80000000, 0x22);
    EXPECT_EQ(psx_read_word(0), 0x11u);
    g_debug_last_store_pc = 0x80012438;
    psx_write_word(0x80000000, 0x33);
    EXPECT_EQ(psx_read_word(0), 0x33u);
    g_debug_last_store_pc = 0;
}

// A counter's index is group * 12 + region * 3 + width, with RAM, scratchpad, I/O and other as
// regions 0 to 3 and byte, half and word as widths 0 to 2. The I/O word read, for example, is
// counter 12 + 6 + 2 = 20.
TEST_F(Bus, WidthStatisticsByGroupRegionAndWidth) {
    uint64_t before[36], after[36];
    psx_memory_get_width_stats(before);
    psx_read_half(0x80000000);      // group 1, RAM, half
    psx_write_byte(0x1F800000, 0);  // group 2, scratchpad, byte
    psx_read_word(0x1F801074);      // group 1, I/O, word
    psx_read_word(0xBFC00000);      // group 1, other, word
    psx_memory_get_width_stats(after);
    EXPECT_EQ(after[12 + 0 * 3 + 1] - before[12 + 0 * 3 + 1], 1u);
    EXPECT_EQ(after[24 + 1 * 3 + 0] - before[24 + 1 * 3 + 0], 1u);
    EXPECT_EQ(after[12 + 2 * 3 + 2] - before[12 + 2 * 3 + 2], 1u);
    EXPECT_EQ(after[12 + 3 * 3 + 2] - before[12 + 3 * 3 + 2], 1u);
}

// The view gives addresses of live variables, not copies. Its RAM pointer and mask are reached
// through one more dereference, so a holder can follow a change of RAM size. The fixed size and
// version fail this test if the record's layout changes.
TEST_F(Bus, HostViewRecordPointsAtTheLiveState) {
    const PsxDirectMemoryHostView* v = psx_direct_memory_host_view();
    EXPECT_EQ(v->size, 216u);
    EXPECT_EQ(v->version, 1u);
    EXPECT_EQ(*v->ram, g_psx_ram);
    EXPECT_EQ(*v->ram_mask, 0x1FFFFFu);
    EXPECT_EQ(v->host_store_depth, &g_host_store_depth);
}

// The exact sum over 131072 words is 9126739968, more than 32 bits hold, so both sides have to
// wrap modulo 2^32.
TEST_F(Bus, ChecksumIsTheWordSumOfTheImage) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_BYTES / 4; ++i) sum += 0x1000 + i;
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

// An exit_code of 0 means the file must load. Otherwise message is the end of the expected error
// line, after the path and "is".
struct BiosFileCase {
    size_t size;
    int exit_code;
    const char* message;
};

class BiosFile : public ::testing::TestWithParam<BiosFileCase> {};

TEST_P(BiosFile, LoadOrExactFailure) {
    const BiosFileCase c = GetParam();
    TempDir dir;
    const auto path = dir / "bios.bin";
    write_file(path, std::vector<uint8_t>(c.size, 0x5A));
    if (c.exit_code == 0) {
        memory_init(path.c_str());
        // This is the last byte of the 512 KiB image (offset 0x7FFFF), so the load has to have
        // filled it to the end.
        EXPECT_EQ(psx_read_byte(0xBFC7FFFF), 0x5Au);
        return;
    }
    const std::string expected = std::string("FATAL: BIOS file ") + path.string() + " is " + c.message;
    // memory_init ends the process on failure. EXPECT_EXIT runs it in a child, so the test program
    // lives on and can match the exit code and stderr.
    EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(c.exit_code), ::testing::HasSubstr(expected));
}

// One byte short, empty, exact and oversized. A longer file is accepted: of 600000 bytes the last
// 75712 lie past the image.
INSTANTIATE_TEST_SUITE_P(Sizes, BiosFile,
                         ::testing::Values(BiosFileCase{524287, 1, "524287 bytes (expected 524288)"},
                                           BiosFileCase{0, 1, "0 bytes (expected 524288)"},
                                           BiosFileCase{524288, 0, ""}, BiosFileCase{600000, 0, ""}));

TEST(BiosFileMissing, CannotOpen) {
    EXPECT_EXIT(memory_init("/nonexistent/bios.bin"), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("FATAL: cannot open BIOS file: /nonexistent/bios.bin"));
}

TEST(GuestTty, LinesRingAndSnapshot) {
    psx_guest_tty_reset();
    ::testing::internal::CaptureStderr();
    // The carriage return is left out of the echoed line but stays in the ring, hence 7 characters
    // in the snapshot below.
    for (char c : std::string("ab\r\ncd\n")) psx_guest_tty_putchar(c);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tty: ab\ntty: cd\n");
    char buf[16];
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 7u);
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(std::string(buf, 7), "ab\r\ncd\n");

    psx_guest_tty_reset();
    ::testing::internal::CaptureStderr();
    // A line is echoed at 256 characters even without a newline. The other 300 - 256 = 44 wait in
    // the line buffer until the newline that follows.
    for (int i = 0; i < 300; ++i) psx_guest_tty_putchar('x');
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tty: " + std::string(256, 'x') + "\n");
    ::testing::internal::CaptureStderr();
    psx_guest_tty_putchar('\n');
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tty: " + std::string(44, 'x') + "\n");

    psx_guest_tty_reset();
    // The ring keeps the last 65536 of 70000 characters, and the snapshot gives them oldest first.
    // The first one kept is number 70000 - 65536 = 4464, an 's', and the last is number 69999, an
    // 'h'. The total pointer may be null.
    for (int i = 0; i < 70000; ++i) psx_guest_tty_putchar('a' + i % 26);
    std::vector<char> big(100000);
    EXPECT_EQ(psx_guest_tty_snapshot(big.data(), big.size(), nullptr), 65536u);
    EXPECT_EQ(big[65535], 'a' + 69999 % 26);
    EXPECT_EQ(big[0], 'a' + (70000 - 65536) % 26);
    psx_guest_tty_reset();
}

}  // namespace
