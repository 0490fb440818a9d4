// Reverb: a single comb tap through transparent all-pass stages, the half-rate coupling, the
// frozen buffer and interrupts raised by the work area.
#include "spu_fixture.h"

#include "spu/spu_debug.h"

using namespace spu_test;

namespace {

void poke16(uint32_t addr, int16_t v) {
    spu_get_ram_ptr()[addr] = static_cast<uint8_t>(v);
    spu_get_ram_ptr()[addr + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
int16_t peek16(uint32_t addr) {
    return static_cast<int16_t>(spu_get_ram_ptr()[addr] | (spu_get_ram_ptr()[addr + 1] << 8));
}

class ReverbTest : public SpuTest {
protected:
    // Work area from 0x8000; comb 1 left reads the word 0x80 bytes after the cursor; all-pass
    // offsets 0 and volumes 0 pass the comb sum through; vLOUT full.
    void configure(uint16_t ctrl) {
        wr(0x1A2, 0x1000);
        wr(0x1D8, 0x10);  // mLCOMB1
        wr(0x1C6, 0x7FFF);  // vCOMB1
        wr(0x1F4, 0x20);  // mLAPF1
        wr(0x1F8, 0x20);  // mLAPF2
        wr(0x184, 0x7FFF);
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wr(0x1AA, ctrl);
    }
};

TEST_F(ReverbTest, CombTapReachesTheOutputAtHalfRate) {
    for (uint32_t a = 0x8080; a < 0x8100; a += 2) poke16(a, 0x1000);
    configure(0x8080);
    frames(4);
    int16_t f[8];
    ASSERT_EQ(spu_output_pop(f, 4), 4u);
    // rev_out = clamp(0x1000 * 0x7FFF >> 15) * 0x7FFF >> 15 = 0xFFE; frame 0 holds the old
    // output (0), frame 1 averages old and new, frame 2 holds the new one.
    const int32_t comb = (0x1000 * 0x7FFF) >> 15;
    const int32_t rev = (comb * 0x7FFF) >> 15;
    auto mixed = [](int32_t r) { return static_cast<int16_t>((r * 0x7FFE) >> 15); };
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[2], mixed(rev >> 1));
    EXPECT_EQ(f[4], mixed(rev));
    EXPECT_EQ(f[6], mixed(rev));
    EXPECT_EQ(f[1], 0);  // right side untouched
    // The all-pass stage wrote its input (the comb sum) where it also reads it back.
    EXPECT_EQ(peek16(0x8100), comb);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.rev_cur, 0x8000u + 4);
}

TEST_F(ReverbTest, FrozenBufferStillPlays) {
    for (uint32_t a = 0x8080; a < 0x8100; a += 2) poke16(a, 0x1000);
    poke16(0x8100, 0x0777);
    configure(0x8000);  // bit 7 clear: nothing written
    frames(4);
    int16_t f[8];
    ASSERT_EQ(spu_output_pop(f, 4), 4u);
    EXPECT_EQ(peek16(0x8100), 0x0777);
    // The all-pass output reads [mLAPF - 0] = the frozen word, then the second stage the same.
    const int32_t rev = (0x0777 * 0x7FFF) >> 15;
    EXPECT_EQ(f[4], static_cast<int16_t>((rev * 0x7FFE) >> 15));
}

TEST_F(ReverbTest, CursorWrapsOverTheWholeRamWithBaseZero) {
    wr(0x1A2, 0);
    wr(0x1AA, 0x8000);
    std::vector<uint8_t> b = save();
    put32(b, 3275, 0x7FFFE);
    load(b);
    frames(2);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.rev_cur, 0u);
}

TEST_F(ReverbTest, WorkAreaAccessesRaiseTheInterruptEvenWithReverbOff) {
    // Output volume 0 and bit 7 clear: a tap landing on the IRQ address still raises it.
    wr(0x1A2, 0x1000);
    wr(0x1DC, 0x40);  // mLCOMB2 reads 0x8200 at the first step
    wr(0x1A4, 0x8200 / 8);
    wr(0x1A6, 0);
    i_stat = 0;
    wr(0x1AA, 0x8040);
    frames(2);
    EXPECT_TRUE(i_stat & (1u << 9));
}

}  // namespace
