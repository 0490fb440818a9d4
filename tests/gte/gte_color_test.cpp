// Lighting, colour, vector and depth commands. Expected values are worked by hand from the
// documented formulas of each command.
#include <gtest/gtest.h>

#include "gte_test_util.h"

using namespace gte_test;

namespace {
constexpr int kOne = 0x1000;
}

TEST(GteColor, DpcsInterpolatesTowardFarColour) {
    {   // IR0 = 0: the colour itself; R = 0x80 gives MAC1 = 0x800 and red 0x80.
        Gte g;
        g.d(6, 0x00000080u);
        g.fc(0x40, 0, 0);
        g.run(cmd(kDPCS));
        EXPECT_EQ(g.ds(25), 0x800);
        EXPECT_EQ(g.d(22) & 0xFF, 0x80u);
    }
    {   // IR0 = 0x1000: the far colour; RFC = 0x40 gives MAC1 = 0x40 and red 0x04.
        Gte g;
        g.d(6, 0x00000080u);
        g.d(8, 0x1000);
        g.fc(0x40, 0, 0);
        g.run(cmd(kDPCS));
        EXPECT_EQ(g.ds(25), 0x40);
        EXPECT_EQ(g.d(22) & 0xFF, 0x04u);
        EXPECT_EQ(g.flag(), 0u);
    }
}

TEST(GteColor, DepthCueFirstSaturationFromStoredValue) {
    // sf clear: FC * 0x1000 - a = 0x1_0000_0000 stores as 0, so the interpolation step starts
    // from IR1 = 0 (no saturation bit) and MAC1 stays 0 whatever IR0 is.
    Gte g;
    g.d(6, 0);
    g.d(8, 0x1000);
    g.fc(0x100000, 0, 0);
    g.run(cmd(kDPCS, false));
    EXPECT_EQ(g.ds(25), 0);
    EXPECT_EQ(g.ds(9), 0);
    EXPECT_EQ(g.flag() & bit(24), 0u);
}

TEST(GteColor, IntplWithZeroIr0KeepsIr) {
    Gte g;
    g.ir(100, -200, 300);
    g.fc(0x1234, -0x50, 7);
    g.run(cmd(kINTPL));
    EXPECT_EQ(g.ds(9), 100);
    EXPECT_EQ(g.ds(10), -200);
    EXPECT_EQ(g.ds(11), 300);
    EXPECT_EQ(g.ds(26), -200);
}

TEST(GteColor, ColourFifoClampsAndSummary) {
    // GPF: MAC1 = 0x1000 * -16 >> 12 = -16; red -1 clamps to 0 with bit 21, outside the summary.
    Gte g;
    g.d(8, kOne);
    g.ir(-16, 0x1000, 0x2000);
    g.d(6, 0xAB000000u);
    g.d(22, 0x00C0FFEEu);
    g.run(cmd(kGPF));
    EXPECT_EQ(g.d(22), 0xABFF0000u | (0xFFu << 8));  // green 0x100 and blue 0x200 clamp to 255
    EXPECT_EQ(g.d(21), 0x00C0FFEEu);
    EXPECT_EQ(g.flag(), bit(21) | bit(20) | bit(19));
}

TEST(GteColor, GplAddsGpfReplaces) {
    for (bool accumulate : {false, true}) {
        Gte g;
        g.d(25, 100);
        g.d(8, kOne);
        g.ir(50, 0, 0);
        g.run(cmd(accumulate ? kGPL : kGPF));
        EXPECT_EQ(g.ds(25), accumulate ? 150 : 50);
        EXPECT_EQ(g.ds(9), accumulate ? 150 : 50);
    }
}

TEST(GteColor, SqrAndOp) {
    {
        Gte g;
        g.ir(-3, 0x4000, 0x7FFF);
        g.run(cmd(kSQR, false));
        EXPECT_EQ(g.ds(25), 9);
        EXPECT_EQ(g.ds(9), 9);
        EXPECT_EQ(g.ds(27), 0x3FFF0001);
        EXPECT_EQ(g.ds(11), 0x7FFF);
        EXPECT_EQ(g.flag(), bit(31) | bit(23) | bit(22));  // 0x4000^2 saturates IR2
        g.ir(-3, 0x2000, 5);
        g.run(cmd(kSQR, true));
        EXPECT_EQ(g.ds(10), 0x4000);
        EXPECT_EQ(g.ds(9), 0);  // 9 >> 12
    }
    {
        Gte g;
        g.rot(2, 0, 0, 0, 3, 0, 0, 0, 4);
        g.ir(5, 6, 7);
        g.run(cmd(kOP, false));
        EXPECT_EQ(g.ds(25), -3);  // 3*7 - 4*6
        EXPECT_EQ(g.ds(26), 6);   // 4*5 - 2*7
        EXPECT_EQ(g.ds(27), -3);  // 2*6 - 3*5
        g.ir(5, 6, 7);
        g.run(cmd(kOP, false, true));
        EXPECT_EQ(g.ds(9), 0);
        EXPECT_EQ(g.flag(), bit(31) | bit(24) | bit(22));
    }
}

TEST(GteColor, AverageZ) {
    struct Case {
        uint32_t command;
        int zsf;
        uint32_t sz[4];
        int32_t mac0;
        uint32_t otz, flag;
    } cases[] = {
        {kAVSZ3, 0x555, {9, 0x3000, 0x3000, 0x3000}, 0x2FFD000, 0x2FFD, 0},
        {kAVSZ3, -0x555, {0, 0x3000, 0x3000, 0x3000}, -0x2FFD000, 0, bit(31) | bit(18)},
        {kAVSZ4, 0x400, {0x1000, 0x1000, 0x1000, 0x1000}, 0x1000000, 0x1000, 0},
        {kAVSZ4, 0x1000, {0x1000, 0x1000, 0x1000, 0x1000}, 0x4000000, 0x4000, 0},
        {kAVSZ4, 0x4000, {0x1000, 0x1000, 0x1000, 0x1000}, 0x10000000, 0xFFFF, bit(31) | bit(18)},
        {kAVSZ4, 0x7FFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, static_cast<int32_t>(0xFFFA0004u), 0xFFFF,
         bit(31) | bit(18) | bit(16)},
        {kAVSZ4, -0x8000, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, static_cast<int32_t>(0x00020000u), 0,
         bit(31) | bit(18) | bit(15)},
    };
    for (const Case& k : cases) {
        Gte g;
        g.c(29, static_cast<uint32_t>(k.zsf));
        g.c(30, static_cast<uint32_t>(k.zsf));
        for (int i = 0; i < 4; ++i) g.d(16 + i, k.sz[i]);
        g.run(cmd(k.command));
        EXPECT_EQ(g.ds(24), k.mac0) << std::hex << k.command << " " << k.zsf;
        EXPECT_EQ(g.d(7), k.otz);
        EXPECT_EQ(g.flag(), k.flag);
    }
}

TEST(GteColor, NctFifoInVertexOrder) {
    Gte g;
    g.light(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
    g.colour(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
    g.vec(0, 0x100, 0, 0);
    g.vec(1, 0, 0x200, 0);
    g.vec(2, 0, 0, 0x300);
    g.d(6, 0x55000000u);
    g.run(cmd(kNCT));
    EXPECT_EQ(g.d(20), 0x55000010u);
    EXPECT_EQ(g.d(21), 0x55002000u);
    EXPECT_EQ(g.d(22), 0x55300000u);
    EXPECT_EQ(g.flag(), 0u);
}

TEST(GteColor, LightColourUsesBackgroundAndOldIr) {
    // NCS: IR = L * V (identity) = (0x800, 0x400, 0x200); the colour matrix rotates the rows
    // (red takes IR3, green IR1, blue IR2) and adds BK: every row reads the IR before the step.
    Gte g;
    g.light(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
    g.colour(0, 0, kOne, kOne, 0, 0, 0, kOne, 0);
    g.bk(0x10, 0x20, 0x30);
    g.vec(0, 0x800, 0x400, 0x200);
    g.run(cmd(kNCS));
    EXPECT_EQ(g.ds(25), 0x210);
    EXPECT_EQ(g.ds(26), 0x820);
    EXPECT_EQ(g.ds(27), 0x430);
    EXPECT_EQ(g.d(22), (0x43u << 16) | (0x82u << 8) | 0x21u);
}

TEST(GteColor, ColourMultiplyAndDepthCueCommands) {
    // Light colour identity with IR = (0x800, 0x400, 0x200) and RGB = (0x80, 0x40, 0x20):
    // (c * IR) << 4 >> 12 = (0x400, 0x100, 0x40), pushed as (0x40, 0x10, 0x04).
    const uint32_t expected = 0x99000000u | (0x04u << 16) | (0x10u << 8) | 0x40u;
    for (uint32_t command : {kCC, kCDP, kDPCL}) {
        Gte g;
        g.colour(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
        g.ir(0x800, 0x400, 0x200);
        g.d(6, 0x99204080u);
        g.fc(0x7FF, 0x7FF, 0x7FF);
        g.run(cmd(command));  // IR0 = 0: the depth cue leaves the product
        EXPECT_EQ(g.d(22), expected) << std::hex << command;
        EXPECT_EQ(g.ds(25), 0x400);
    }
    {   // NCCS and NCDS (IR0 = 0) through the light matrix from V0.
        for (uint32_t command : {kNCCS, kNCDS}) {
            Gte g;
            g.light(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
            g.colour(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
            g.vec(0, 0x800, 0x400, 0x200);
            g.d(6, 0x99204080u);
            g.run(cmd(command));
            EXPECT_EQ(g.d(22), expected) << std::hex << command;
        }
    }
    {   // CDP with IR0 = 0x1000 ends at the far colour: FC = (0x100, 0x200, 0x300) gives (0x10, 0x20, 0x30).
        Gte g;
        g.colour(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
        g.ir(0x800, 0x400, 0x200);
        g.d(8, kOne);
        g.d(6, 0x99204080u);
        g.fc(0x100, 0x200, 0x300);
        g.run(cmd(kCDP));
        EXPECT_EQ(g.d(22), 0x99302010u);
    }
}

TEST(GteColor, DpctTakesTheOldFifoInOrder) {
    Gte g;
    g.d(6, 0xAA000000u);
    g.d(20, 0x00112233u);
    g.d(21, 0x00445566u);
    g.d(22, 0x00778899u);
    g.run(cmd(kDPCT));  // IR0 = 0: each colour comes back unchanged
    EXPECT_EQ(g.d(20), 0xAA112233u);
    EXPECT_EQ(g.d(21), 0xAA445566u);
    EXPECT_EQ(g.d(22), 0xAA778899u);
}

TEST(GteColor, NcdtAndNcctThreeVertices) {
    for (uint32_t command : {kNCDT, kNCCT}) {
        Gte g;
        g.light(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
        g.colour(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
        g.vec(0, 0x1000, 0, 0);
        g.vec(1, 0, 0x1000, 0);
        g.vec(2, 0, 0, 0x1000);
        g.d(6, 0x00FFFFFFu);  // c * 0x1000 << 4 >> 12 = c << 4; >> 4 = c
        g.run(cmd(command));
        EXPECT_EQ(g.d(20), 0x000000FFu) << command;
        EXPECT_EQ(g.d(21), 0x0000FF00u);
        EXPECT_EQ(g.d(22), 0x00FF0000u);
    }
}

namespace {

Gte mvmva_setup() {
    Gte g;
    g.rot(1, 2, 3, 4, 5, 6, 7, 8, 9);
    g.light(-1, 0, 0, 0, -2, 0, 0, 0, -3);
    g.colour(0, 1, 0, 0, 0, 1, 1, 0, 0);
    g.vec(0, 10, 20, 30);
    g.vec(1, -1, -2, -3);
    g.vec(2, 100, 0, 0);
    g.ir(7, 8, 9);
    g.d(6, 0x00000010u);  // R = 0x10
    g.d(8, 5);            // IR0
    g.tr(1000, 2000, 3000);
    g.bk(-4, -5, -6);
    return g;
}

}  // namespace

TEST(GteColor, MvmvaMatrixAndVectorChoices) {
    struct Case {
        uint32_t mx, v;
        int32_t mac[3];
    } cases[] = {
        {0, 0, {140, 320, 500}},
        {0, 1, {-14, -32, -50}},
        {0, 2, {100, 400, 700}},
        {0, 3, {50, 122, 194}},
        {1, 0, {-10, -40, -90}},
        {1, 1, {1, 4, 9}},
        {1, 3, {-7, -16, -27}},
        {2, 2, {0, 0, 100}},
        {2, 3, {8, 9, 7}},
        // The reserved matrix: rows (-(R << 4), R << 4, IR0), (RT13 x3), (RT22 x3).
        {3, 0, {-0x100 * 10 + 0x100 * 20 + 5 * 30, 3 * 60, 5 * 60}},
        {3, 3, {-0x100 * 7 + 0x100 * 8 + 5 * 9, 3 * 24, 5 * 24}},
    };
    for (const Case& k : cases) {
        Gte g = mvmva_setup();
        g.run(cmd(kMVMVA, false, false, k.mx, k.v, 3));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g.ds(25 + i), k.mac[i]) << "mx " << k.mx << " v " << k.v << " row " << i;
            EXPECT_EQ(g.ds(9 + i), k.mac[i]);
        }
        EXPECT_EQ(g.flag(), 0u);
    }
}

TEST(GteColor, MvmvaTranslationChoices) {
    struct Case {
        uint32_t cv;
        int32_t mac[3];
    } cases[] = {{0, {1000, 2000, 3000}}, {1, {-4, -5, -6}}, {3, {0, 0, 0}}};
    for (const Case& k : cases) {
        Gte g = mvmva_setup();
        g.vec(0, 0, 0, 0);
        g.run(cmd(kMVMVA, true, false, 0, 0, k.cv));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g.ds(25 + i), k.mac[i]) << "cv " << k.cv;
    }
    {   // lm with BK negative: IR clamps at 0 with the three IR bits.
        Gte g = mvmva_setup();
        g.vec(0, 0, 0, 0);
        g.run(cmd(kMVMVA, true, true, 0, 0, 1));
        EXPECT_EQ(g.ds(9), 0);
        EXPECT_EQ(g.ds(25), -4);
        EXPECT_EQ(g.flag(), bit(31) | bit(24) | bit(23) | bit(22));
    }
}

TEST(GteColor, MvmvaFarColourDropsFirstColumn) {
    {   // V = (0x1000, 0, 0): the result holds only columns 2 and 3, i.e. 0.
        Gte g;
        g.rot(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
        g.vec(0, 0x1000, 0, 0);
        g.fc(0x7000, 0, 0);
        g.run(cmd(kMVMVA, true, false, 0, 0, 2));
        EXPECT_EQ(g.ds(25), 0);
        EXPECT_EQ(g.ds(9), 0);
        // FC + first column = 0x8000 overflowed IR1 on the way: only the flag shows it.
        EXPECT_EQ(g.flag(), bit(31) | bit(24));
    }
    {
        Gte g;
        g.rot(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
        g.vec(0, 0x1000, 0x200, 0x300);
        g.fc(1, 2, 3);
        g.run(cmd(kMVMVA, true, false, 0, 0, 2));
        EXPECT_EQ(g.ds(25), 0);
        EXPECT_EQ(g.ds(26), 0x200);
        EXPECT_EQ(g.ds(27), 0x300);
        EXPECT_EQ(g.flag(), 0u);
    }
}

TEST(GteColor, MvmvaFortyFourBitOverflow) {
    {   // 0x7FFFFFFF * 0x1000 + 0x7FFF * 0x7FFF passes 2^43 - 1: bit 30.
        Gte g;
        g.rot(0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0);
        g.vec(0, 0x7FFF, 0, 0);
        g.tr(0x7FFFFFFF, 0, 0);
        g.run(cmd(kMVMVA, true, false, 0, 0, 0));
        EXPECT_TRUE(g.flag() & bit(30));
        EXPECT_TRUE(g.flag() & bit(31));
    }
    {   // -0x80000000 * 0x1000 is -2^43 exactly (no flag); adding -0x7FFF * 0x7FFF passes below: bit 27.
        Gte g;
        g.rot(0, 0, 0, -0x7FFF, 0, 0, 0, 0, 0);
        g.vec(0, 0x7FFF, 0, 0);
        g.tr(0, static_cast<int>(0x80000000u), 0);
        g.run(cmd(kMVMVA, true, false, 0, 0, 0));
        EXPECT_EQ(g.flag() & (bit(30) | bit(29) | bit(28) | bit(27) | bit(26) | bit(25)), bit(26));
    }
}
