#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/interp_iface.h"
#include "core/static_code_validity.h"
#include "machine/dispatch_tables.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

// A booted machine whose RAM [0x10000, 0x13000) matches a registered reference image.
class StaticCodeValidity : public ::testing::Test {
protected:
    void SetUp() override {
        boot_memory();
        image.resize(0x3000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
        std::memcpy(g_psx_ram + 0x10000, image.data(), image.size());
        dirty_ram_register_text_image(0x10000, image.data(), 0x3000);
        base = raw_stats();
    }
    void TearDown() override {
        text_ref_image = nullptr;
        g_psx_text_write_lo = g_psx_text_write_hi = 0;
    }
    static PsxStaticCallStats raw_stats() {
        PsxStaticCallStats s{};
        psx_static_call_get_stats(&s);
        return s;
    }
    // The counters never reset, so each test reads them relative to its start.
    PsxStaticCallStats stats() const {
        PsxStaticCallStats s = raw_stats();
        s.validity_queries -= base.validity_queries;
        s.validity_hits -= base.validity_hits;
        s.validity_verifies -= base.validity_verifies;
        s.fast_entries -= base.fast_entries;
        s.fast_misses -= base.fast_misses;
        return s;
    }
    std::vector<uint8_t> image;
    PsxStaticCallStats base{};
};

TEST_F(StaticCodeValidity, RepeatedQuestionIsAnsweredFromTheCache) {
    const PsxGameCodeRange ranges[] = {{0x80010F00, 0x200}, {0x80012000, 0x10}};
    PsxStaticCodeCache cache{};
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 2, 0x80010F00), 1);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 2, 0x80010F00), 1);
    PsxStaticCallStats s = stats();
    EXPECT_EQ(s.validity_queries, 2u);
    EXPECT_EQ(s.validity_hits, 1u);
    EXPECT_EQ(s.validity_verifies, 1u);
    EXPECT_EQ(cache.ranges, ranges);
    EXPECT_EQ(cache.count, 2u);
    EXPECT_EQ(cache.ram_mask, 0x1FFFFFu);
    EXPECT_EQ(cache.answer, 1u);
}

TEST_F(StaticCodeValidity, AWriteIntoAnyPageOfTheRangesVerifiesAgain) {
    const PsxGameCodeRange ranges[] = {{0x80010F00, 0x200}};
    PsxStaticCodeCache cache{};
    ASSERT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 1);
    // A store of the same value into the second page: the answer stays, but it is re-verified.
    psx_write_byte(0x80011050, image[0x1050]);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 1);
    EXPECT_EQ(stats().validity_verifies, 2u);
    // A store that changes the code: the cached "valid" must not survive it.
    psx_write_byte(0x80010F10, image[0xF10] ^ 0xFF);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 0);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 0);
    PsxStaticCallStats s = stats();
    EXPECT_EQ(s.validity_verifies, 3u);
    EXPECT_EQ(s.validity_hits, 1u);
    // A store that does not touch the ranges' pages keeps the cache.
    psx_write_word(0x80040000, 1);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 0);
    EXPECT_EQ(stats().validity_hits, 2u);
}

TEST_F(StaticCodeValidity, ChangedEvidenceOrQuestionVerifiesAgain) {
    const PsxGameCodeRange ranges[] = {{0x80010000, 0x100}};
    const PsxGameCodeRange same_values[] = {{0x80010000, 0x100}};
    PsxStaticCodeCache cache{};
    ASSERT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 1);
    // Evidence replaced wholesale (a restored dirty bitmap) raises the revision.
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(psx_static_code_valid(&cache, ranges, 1, 0), 1);
    EXPECT_EQ(stats().validity_verifies, 2u);
    // Another ranges pointer is another question.
    EXPECT_EQ(psx_static_code_valid(&cache, same_values, 1, 0), 1);
    EXPECT_EQ(stats().validity_verifies, 3u);
    EXPECT_EQ(cache.ranges, same_values);
    // A restore moves every generation.
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(psx_static_code_valid(&cache, same_values, 1, 0), 1);
    EXPECT_EQ(stats().validity_verifies, 4u);
    EXPECT_EQ(stats().validity_hits, 0u);
}

TEST_F(StaticCodeValidity, UnusableQuestionsAreVerifiedUncached) {
    const PsxGameCodeRange scratch[] = {{0x1F800000, 0x10}};
    const PsxGameCodeRange empty[] = {{0x80010000, 0}};
    const PsxGameCodeRange past_ram[] = {{0x801FF000, 0x2000}};
    const PsxGameCodeRange mixed[] = {{0x80010000, 0x10}, {0x1F800000, 0x10}};
    std::vector<PsxGameCodeRange> many(4097, PsxGameCodeRange{0x80010000, 4});
    struct Case {
        const char* what;
        const PsxGameCodeRange* ranges;
        uint32_t count;
        bool with_cache;
        int answer;
    };
    const Case cases[] = {
        {"scratchpad", scratch, 1, true, 0},    {"zero length", empty, 1, true, 0},
        {"past RAM end", past_ram, 1, true, 0}, {"one range unusable", mixed, 2, true, 0},
        {"4097 ranges", many.data(), 4097, true, 1}, {"no cache", mixed, 1, false, 1},
        {"no ranges", nullptr, 1, true, 0},     {"count 0", mixed, 0, true, 0},
    };
    for (const Case& c : cases) {
        PsxStaticCodeCache cache{};
        for (int round = 0; round < 2; ++round) {
            const PsxStaticCallStats before = stats();
            EXPECT_EQ(psx_static_code_valid(c.with_cache ? &cache : nullptr, c.ranges, c.count, 0), c.answer) << c.what;
            const PsxStaticCallStats after = stats();
            EXPECT_EQ(after.validity_queries, before.validity_queries + 1) << c.what;
            EXPECT_EQ(after.validity_verifies, before.validity_verifies + 1) << c.what;
            EXPECT_EQ(after.validity_hits, before.validity_hits) << c.what;
        }
        EXPECT_EQ(cache.ranges, nullptr) << c.what << ": the cache stays untouched";
        EXPECT_EQ(cache.count, 0u) << c.what;
    }
    // 4096 ranges is still a cacheable question.
    PsxStaticCodeCache cache{};
    psx_static_code_valid(&cache, many.data(), 4096, 0);
    EXPECT_EQ(psx_static_code_valid(&cache, many.data(), 4096, 0), 1);
    EXPECT_EQ(cache.count, 4096u);
}

TEST_F(StaticCodeValidity, EntryNotesAndStats) {
    psx_static_call_note_entry(1);
    psx_static_call_note_entry(-3);
    psx_static_call_note_entry(0);
    const PsxStaticCallStats s = stats();
    EXPECT_EQ(s.fast_entries, 2u);
    EXPECT_EQ(s.fast_misses, 1u);
    EXPECT_EQ(s.validity_queries, 0u) << "nothing asked, nothing counted";
    psx_static_call_get_stats(nullptr);
}

// The stepping interface runs over the MIPS interpreter; breakpoints and the trace stay null.
// The dispatch fallback behind it interprets a runnable address instead of refusing it, and
// still refuses one that holds no code it may run.
TEST(NullInterpreter, DoesNothingAndSaysSo) {
    boot_memory();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    interp_init(&cpu);
    cpu.pc = 0;
    EXPECT_EQ(interp_step(&cpu), 0) << "no PC pending: nothing runs";
    EXPECT_EQ(interp_run(&cpu, 1000), 0u);
    EXPECT_EQ(interp_hit_breakpoint(), 0);
    EXPECT_EQ(interp_break_add(0x80010000), 0xFFFFFFFFu);
    EXPECT_EQ(interp_break_remove(0), 0);
    interp_break_clear_all();
    interp_trace_enable(1);
    EXPECT_EQ(interp_trace_count(), 0u);
    InterpTraceEntry e{0x1234, 0x5678};
    EXPECT_EQ(interp_trace_get(0, &e), 0);
    EXPECT_EQ(e.pc, 0x1234u) << "nothing is written";

    // Game text at 0x80010000: addiu v0, zero, 0x1234; jr ra; addiu v1, zero, 0x55 (delay slot).
    psx_write_word(0x80010000u, 0x24021234u);
    psx_write_word(0x80010004u, 0x03E00008u);
    psx_write_word(0x80010008u, 0x24030055u);
    cpu.gpr[31] = 0x80020000u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80010000u, 0), 1) << "game text without a native entry is interpreted";
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    EXPECT_EQ(cpu.gpr[3], 0x55u) << "the jump's delay slot ran";
    EXPECT_EQ(cpu.pc, 0x80020000u) << "execution continues at the jump's target";

    // Kernel RAM that nobody wrote is not code the interpreter may run.
    cpu.pc = 0x11111111u;
    cpu.gpr[2] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80008000u, 0), 0);
    EXPECT_EQ(cpu.pc, 0x11111111u) << "a refusal leaves the CPU state alone";
    EXPECT_EQ(cpu.gpr[2], 0u);
}

}  // namespace
