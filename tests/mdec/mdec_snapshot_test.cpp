// The MDEC snapshot section, movie-activity queries and debug view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/psx_cycles.h"
#include "mdec/mdec.h"
#include "mdec/mdec_internal.h"

namespace {

constexpr uint32_t kData = 0x1F801820, kCtrl = 0x1F801824;

std::vector<uint8_t> save() {
    // The size depends on the pending parameters and unread output, so it is asked for right
    // before writing.
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    // Section fields are little-endian, so a patch puts the lowest byte first.
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

class MdecSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 10'000'000;
        mdec_init();
        for (int k = 0; k < 8; ++k) mdec.idct_matrix[k * 8 + k] = 32767;
    }
    void TearDown() override { psx_cycle_count = 0; }
    // A colour decode of n grey macroblocks in 15-bit.
    static void decode_colour(int n) {
        // One word makes one block: the low halfword is the DC code 1 and the high one ends the
        // block. Six blocks form a macroblock, hence 6 * n parameter words.
        mdec_write(kData, 0x20000000u | (3u << 27) | static_cast<uint32_t>(6 * n));
        for (int i = 0; i < 6 * n; ++i) mdec_write(kData, 0xFE000001u);
    }
};

// The fixed part is 340 bytes. Three 15-bit macroblocks add 3 * 16 * 16 * 2 = 1536 bytes of
// output, and five words of an unfinished 100-word command add 20. The earlier output stays in the
// section while the new command is still collecting.
TEST_F(MdecSnapshot, SizeCountsParametersAndOutput) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    decode_colour(3);
    EXPECT_EQ(mdec_snapshot_bytes(), 340u + 1536u);
    mdec_write(kData, 0x20000000u | 100);
    for (int i = 0; i < 5; ++i) mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(mdec_snapshot_bytes(), 340u + 1536u + 20u);
    EXPECT_EQ(save().size(), 340u + 1536u + 20u);
}

// The state is caught halfway on both sides: 7 words of output already read, and 3 of 40 parameter
// words received.
TEST_F(MdecSnapshot, RoundTripRestoresTheDecoderExactly) {
    mdec_write(kCtrl, 0x60000000u);
    decode_colour(2);
    for (int i = 0; i < 7; ++i) mdec_read(kData);
    mdec_write(kData, 0x20000000u | 40);
    for (int i = 0; i < 3; ++i) mdec_write(kData, 0xFE00FE00u + i);
    const auto before = save();
    MdecDebugState want;
    mdec_debug_get_state(&want);

    mdec_write(kCtrl, 0x80000000u);
    // A control reset keeps the tables, so they are spoiled by hand. Otherwise a load that forgot
    // them would go unnoticed.
    mdec.quant_luma[3] = 99;
    mdec.idct_matrix[5] = -7;
    ASSERT_EQ(mdec_snapshot_validate(before.data(), before.size()), 1);
    ASSERT_EQ(mdec_snapshot_read(before.data(), before.size()), 1);
    EXPECT_EQ(save(), before);
    MdecDebugState got;
    mdec_debug_get_state(&got);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
    // The decoder goes on where it was: the pending command still wants its remaining words.
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 36u);
}

// The section stores how long ago the last colour decode was and not its absolute time. The clock
// jumps to 900,000,000 before the load, so a stored stamp would look far too old.
TEST_F(MdecSnapshot, ColourAgeSurvivesALoadAtAnotherTime) {
    decode_colour(1);
    psx_cycle_count += 400'000;
    EXPECT_EQ(mdec_recently_active(1), 1);
    EXPECT_EQ(mdec_recently_active(0), 0);
    auto b = save();
    psx_cycle_count = 900'000'000;
    mdec_init();
    EXPECT_EQ(mdec_recently_active(30), 0);
    ASSERT_EQ(mdec_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 400'000u);
    EXPECT_EQ(mdec_recently_active(1), 1);
    EXPECT_EQ(mdec_recently_active(0), 0);

    // Version 1 used 1000 for "never"; version 2 means 1000 cycles.
    put32(b, 332, 1000);
    // The age has 64 bits, the low word at 332 and the high word at 336. The word at 0 is the
    // version, which decides how an age of 1000 is read.
    put32(b, 336, 0);
    ASSERT_EQ(mdec_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 1000u);
    put32(b, 0, 1);
    ASSERT_EQ(mdec_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t{0});
    EXPECT_EQ(mdec_recently_active(1000), 0);
    // An age beyond the current time means no colour decode.
    put32(b, 0, 2);
    // As the high word this makes an age far above the 900,000,000 cycles on the clock.
    put32(b, 336, 0x7FFFFFFF);
    ASSERT_EQ(mdec_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(mdec_recently_active(1000), 0);
}

// The good section holds 512 bytes of output and one pending parameter word, so both buffers are
// present for the damaged lengths to contradict.
TEST_F(MdecSnapshot, RefusedSectionsLeaveTheDecoderUntouched) {
    decode_colour(1);
    mdec_write(kData, 0x20000000u | 8);
    mdec_write(kData, 0xFE00FE00u);
    const auto good = save();
    struct Bad {
        const char* what;
        size_t off;
        uint32_t value;
        int width;  // bytes patched at off: 4 or 1
        size_t size_cut;
    };
    const Bad cases[] = {
        {"version 3", 0, 3, 4, 0},
        {"version 0", 0, 0, 4, 0},
        {"output_pos beyond output_size", 48, 513, 4, 0},
        {"input_count above limit", 324, 0x400001, 4, 0},
        {"expected above limit", 8, 0x400001, 4, 0},
        {"output_size above limit", 328, 0x800001, 4, 0},
        {"input_count beyond the section", 324, 16, 4, 0},
        {"input_count beyond the expected count", 8, 1, 4, 0},
        {"output depth beyond two bits", 62, 4, 1, 0},
        {"truncated buffers", 0, 2, 4, 1},
        {"shorter than the header", 0, 2, 4, good.size() - 339},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = good;
        if (c.width == 1)
            b[c.off] = static_cast<uint8_t>(c.value);
        else
            put32(b, c.off, c.value);
        // For the last case this leaves 339 bytes, one less than the fixed part.
        b.resize(b.size() - c.size_cut);
        EXPECT_EQ(mdec_snapshot_validate(b.data(), b.size()), 0);
        EXPECT_EQ(mdec_snapshot_read(b.data(), b.size()), 0);
        // Nothing may be stored before all checks have passed. This also gives the next case the
        // same starting state.
        EXPECT_EQ(save(), good);
    }
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400), 0);
    EXPECT_EQ(mdec_snapshot_read(nullptr, 400), 0);
}

// For argument 0 the window is 169,344 cycles with the limit included; one cycle more is outside,
// while argument 1 still reaches it.
TEST_F(MdecSnapshot, ActivityWindowAndDebugView) {
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_color_age_cycles(), ~uint64_t{0});
    decode_colour(1);
    psx_cycle_count += 169'344;
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_recently_active(1), 1);
    // A stamp after the current time (guest time moved back) is not activity.
    psx_cycle_count -= 200'000;
    // The clock now stands at 9,969,345, before the decode at 10,000,000. An unsigned subtraction
    // alone would turn this into a huge age.
    EXPECT_EQ(mdec_recently_active(30), 0);

    EXPECT_EQ(mdec_debug_get_state(nullptr), nullptr);
    MdecDebugState st;
    EXPECT_EQ(mdec_debug_get_state(&st), &st);
    EXPECT_EQ(st.output_size, 512u);
    EXPECT_EQ(st.decode_macroblocks, 1u);
    EXPECT_EQ(st.output_depth, 3u);
    MdecTraceEvent ev[4];
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    // With no events recorded the copy returns 0 for an open-ended range and for a null
    // destination alike.
    EXPECT_EQ(mdec_debug_copy_events(0, ~uint64_t{0}, ev, 4), 0u);
    EXPECT_EQ(mdec_debug_copy_events(0, 10, nullptr, 4), 0u);
}

}  // namespace
