// Perspective transformation: the console's arithmetic (expected values worked by hand from
// the documented formulas, the divide by min(0x1FFFF, (H * 0x20000 / SZ3 + 1) / 2)) and the
// widescreen and field-of-view rules.
#include <gtest/gtest.h>

#include "gpu/ext/widescreen_hooks.h"
#include "gte/gte_controls.h"
#include "gte/gte_internal.h"
#include "gte_test_util.h"
#include "widescreen/widescreen.h"

using namespace gte_test;

namespace {

// Identity rotation, no translation, screen offset 0.
Gte identity_gte() {
    Gte g;
    g.rot(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    return g;
}

// The widescreen layer in projection mode at 16:9 for the length of one test: with gameplay
// evidence (every frame counts as gameplay) the frame is widened, without it the layer presents
// it at 4:3.
struct PictureWidened {
    explicit PictureWidened(bool widened = true) {
        gpu_ws_reset_all();
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(widened ? 1 : 0);
    }
    ~PictureWidened() { gpu_ws_reset_all(); }
};

}  // namespace

TEST(GteRtp, ReciprocalTable) {
    const uint8_t* t = Corvantix::GTE::gte_div_table();
    EXPECT_EQ(t[0], 0xFF);
    EXPECT_EQ(t[1], 0xFD);
    EXPECT_EQ(t[128], 0x54);  // (0x40000 / 0x180 + 1) / 2 - 0x101 = 0x155 - 0x101
    EXPECT_EQ(t[255], 0);
    EXPECT_EQ(t[256], 0);
}

TEST(GteRtp, DivideMatchesPublishedRounding) {
    struct Case {
        uint32_t h, sz3, n, flag;
    } cases[] = {
        {0x4000, 0x8000, 0x8000, 0},
        {1000, 3000, 0x5555, 0},   // 65536 / 3 = 21845.33
        {300, 1000, 0x4CCD, 0},    // 19660.8 rounds up
        {0x7FFF, 0x4000, 0x1FFFC, 0},
        {1, 1, 0x10000, 0},
        {0xFFFF, 0x8000, 0x1FFFE, 0},
        {0x100, 0x81, 0x1FC08, 0},
        {0x200, 0x100, 0x1FFFF, bit(17)},  // H >= 2 * SZ3
        {5, 0, 0x1FFFF, bit(17)},
        {0, 7, 0, 0},
    };
    for (const Case& k : cases) {
        uint32_t flag = 0;
        EXPECT_EQ(Corvantix::GTE::gte_divide(k.h, k.sz3, &flag), k.n) << k.h << "/" << k.sz3;
        EXPECT_EQ(flag, k.flag);
    }
}

TEST(GteRtp, RtpsProjectsAndDepthCues) {
    Gte g = identity_gte();
    g.vec(0, 100, 50, 1000);
    g.c(26, 1000);               // H
    g.c(24, 160u << 16);         // OFX
    g.c(25, 120u << 16);         // OFY
    g.c(27, 0x100);              // DQA
    g.c(28, 0x100000);           // DQB
    g.d(19, 77);                 // old SZ3 moves down the FIFO
    g.d(15, 0x11111111u);
    g.run(cmd(kRTPS));
    EXPECT_EQ(g.ds(25), 100);
    EXPECT_EQ(g.ds(26), 50);
    EXPECT_EQ(g.ds(27), 1000);
    EXPECT_EQ(g.ds(9), 100);
    EXPECT_EQ(g.ds(11), 1000);
    EXPECT_EQ(g.d(19), 1000u);
    EXPECT_EQ(g.d(18), 77u);
    EXPECT_EQ(g.sx2(), 260);
    EXPECT_EQ(g.sy2(), 170);
    EXPECT_EQ(g.d(13), 0x11111111u);
    // n = 0x10000: MAC0 = 0x10000 * 0x100 + 0x100000 = 0x1100000; IR0 = 0x1100 clamps to 0x1000.
    EXPECT_EQ(g.ds(24), 0x1100000);
    EXPECT_EQ(g.ds(8), 0x1000);
    EXPECT_EQ(g.flag(), bit(12));
}

TEST(GteRtp, DepthCueOutcomes) {
    struct Case {
        int32_t dqa, dqb;
        int32_t mac0, ir0;
        uint32_t flag;
    } cases[] = {
        {0, 0x1800000, 0x1800000, 0x1000, bit(12)},
        {0, 0x800000, 0x800000, 0x800, 0},
        {0, -5, -5, 0, bit(12)},
        {0x7FFF, 0x7FFFFFFF, static_cast<int32_t>(0x7FFF0000u + 0x7FFFFFFFu), 0x1000, bit(31) | bit(16) | bit(12)},
        {-0x8000, -0x7FFFFFFF, static_cast<int32_t>(0x80000000u - 0x7FFFFFFFu), 0, bit(31) | bit(15) | bit(12)},
    };
    for (const Case& k : cases) {
        Gte g = identity_gte();
        g.tr(0, 0, 1000);
        g.c(26, 1000);  // n = 0x10000
        g.c(27, static_cast<uint32_t>(k.dqa));
        g.c(28, static_cast<uint32_t>(k.dqb));
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.ds(24), k.mac0) << k.dqa << " " << k.dqb;
        EXPECT_EQ(g.ds(8), k.ir0);
        EXPECT_EQ(g.flag(), k.flag);
    }
}

TEST(GteRtp, DivisionOverflow) {
    // SZ3 = 0x100 with H = 0x200, and SZ3 = 0: n = 0x1FFFF with bits 17 and 31.
    for (int depth : {0x100, 0}) {
        Gte g = identity_gte();
        g.tr(1, 0, depth);
        g.c(26, 0x200);
        g.c(27, 1);  // MAC0 = n
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.ds(24), 0x1FFFF) << depth;
        EXPECT_EQ(g.flag() & (bit(31) | bit(17)), bit(31) | bit(17));
        // IR1 = 1: sx = 0x1FFFF, SX = 1.
        EXPECT_EQ(g.sx2(), 1);
    }
}

TEST(GteRtp, Ir3SaturationFollowsDepth) {
    {   // sf = 0, MAC3raw = 0x12345: IR3 saturates silently (0x12 is in range).
        Gte g;
        g.rot(0, 0, 0, 0, 0, 0, 0, 0, 1);
        g.tr(0, 0, 0x12);
        g.vec(0, 0, 0, 0x345);
        g.run(cmd(kRTPS, false));
        EXPECT_EQ(g.ds(27), 0x12345);
        EXPECT_EQ(g.ds(11), 0x7FFF);
        EXPECT_EQ(g.flag() & bit(22), 0u);
        EXPECT_EQ(g.d(19), 0x12u);
    }
    {   // sf = 1, depth 0x9000: IR3 = 0x7FFF with bit 22, SZ3 = 0x9000 unclamped.
        Gte g;
        g.tr(0, 0, 0x9000);
        g.c(26, 0x100);
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.ds(11), 0x7FFF);
        EXPECT_EQ(g.d(19), 0x9000u);
        EXPECT_EQ(g.flag(), bit(22));  // IR3's bit is outside the summary
    }
}

TEST(GteRtp, SaturationsAndOverflowFlags) {
    {   // Negative depth: SZ3 = 0 with bit 18 (and the divide overflows).
        Gte g = identity_gte();
        g.tr(0, 0, -1);
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.d(19), 0u);
        EXPECT_EQ(g.flag() & (bit(18) | bit(17) | bit(31)), bit(18) | bit(17) | bit(31));
    }
    {   // lm with a negative IR1: 0 and bit 24.
        Gte g = identity_gte();
        g.tr(0, 0, 1000);
        g.vec(0, -100, 0, 0);
        g.run(cmd(kRTPS, true, true));
        EXPECT_EQ(g.ds(9), 0);
        EXPECT_EQ(g.ds(25), -100);
        EXPECT_TRUE(g.flag() & bit(24));
    }
    {   // 44-bit overflow in the first sum wraps: TRX*0x1000 + 0x7FFF000 passes 2^43 - 1.
        Gte g = identity_gte();
        g.tr(0x7FFFFFFF, 0, 1000);
        g.vec(0, 0x7FFF, 0, 0);
        g.run(cmd(kRTPS));
        // 0x80007FFE000 wrapped to 44 bits is -0x7FFF8002000; >> 12 = -0x7FFF8002.
        EXPECT_EQ(g.ds(25), -0x7FFF8002);
        EXPECT_EQ(g.ds(9), -0x8000);
        EXPECT_EQ(g.flag() & (bit(30) | bit(24) | bit(31)), bit(30) | bit(24) | bit(31));
    }
    {   // Screen clamps: SX to 0x3FF (bit 14), SY to -0x400 (bit 13).
        Gte g = identity_gte();
        g.tr(0x7000, -0x7000, 0x1000);
        g.c(26, 0x1000);  // n = 0x10000
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.sx2(), 0x3FF);
        EXPECT_EQ(g.sy2(), -0x400);
        EXPECT_EQ(g.flag() & (bit(14) | bit(13) | bit(31)), bit(14) | bit(13) | bit(31));
    }
    {   // sx beyond 32 bits: bit 16.
        Gte g = identity_gte();
        g.tr(0x7FFF, 0, 0x100);
        g.c(26, 0x1FF);  // n close to 0x1FFFF
        g.c(24, 0x7FFF0000u);
        g.run(cmd(kRTPS));
        EXPECT_TRUE(g.flag() & bit(16));
    }
}

TEST(GteRtp, WideSumsSaturateIrFromStoredMac) {
    // sf clear: a sum beyond 32 bits keeps its low 32 bits in MAC1, and IR1 saturates from
    // that stored value (its sign included), for RTPS and for MVMVA's matrix path alike.
    struct Case {
        int32_t trx;
        int vx;
        bool lm;
        uint32_t mac1;
        int ir1;
        bool ir_flag;
    } cases[] = {
        {-0x1C7CB621, -0x768, true, 0x349DE898u, 0x7FFF, true},  // sum -0x1C7CB621768
        {0x100000, 5, false, 5u, 5, false},                     // 0x1_0000_0005: in range once stored
        {0x180000, 0, false, 0x80000000u, -0x8000, true},       // 0x1_8000_0000: negative once stored
        {0x100000, -5, true, 0xFFFFFFFBu, 0, true},             // 0xFFFF_FFFB: negative under lm
    };
    for (uint32_t command : {kRTPS, kMVMVA}) {
        for (const Case& k : cases) {
            Gte g;
            g.rot(1, 0, 0, 0, 0, 0, 0, 0, 0);
            g.tr(k.trx, 0, 0x1000);
            g.vec(0, k.vx, 0, 0);
            g.c(26, 0x100);
            g.run(cmd(command, false, k.lm));
            EXPECT_EQ(g.d(25), k.mac1) << std::hex << command << " " << k.trx;
            EXPECT_EQ(g.ds(9), k.ir1) << std::hex << command << " " << k.trx;
            EXPECT_EQ((g.flag() & bit(24)) != 0, k.ir_flag) << std::hex << command << " " << k.trx;
            EXPECT_EQ(g.flag() & 0x7E000000u, 0u) << "no 44-bit overflow in these sums";
        }
    }
}

TEST(GteRtp, DepthFromTheFinalSumWrappedTo44Bits) {
    // V2's z sum 0x7FFFFFFF * 0x1000 + 0x7FFF * 0x7FFF passes 2^43 - 1 in its last addition: the
    // accumulator wraps it negative, so SZ3 clamps to 0 (not 0xFFFF), and the divide overflows.
    Gte g;
    g.rot(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x7FFF);
    g.tr(0, 0, 0x7FFFFFFF);
    g.vec(0, 0, 0, 0);
    g.vec(1, 0, 0, 0);
    g.vec(2, 0, 0, 0x7FFF);
    g.c(26, 0x100);
    g.run(cmd(kRTPT));
    EXPECT_EQ(g.d(19), 0u);
    EXPECT_EQ(g.d(18), 0xFFFFu);  // V1's sum stays inside 44 bits and clamps high
    EXPECT_EQ(g.flag() & (bit(28) | bit(22) | bit(18) | bit(17)), bit(28) | bit(22) | bit(18) | bit(17));
}

TEST(GteRtp, RtptDepthCueFromLastVertexFlagsAccumulate) {
    Gte g = identity_gte();
    g.vec(0, 5, 5, 0);      // SZ3 = 0: divide overflow
    g.vec(1, 10, 20, 1000);
    g.vec(2, 30, 40, 2000);
    g.c(26, 1000);
    g.c(27, 1);             // MAC0 = n of V2
    g.d(8, 0x123);
    g.run(cmd(kRTPT));
    EXPECT_EQ(g.ds(24), 0x8000);
    EXPECT_EQ(g.ds(8), 8);
    EXPECT_EQ(g.d(17), 0u);
    EXPECT_EQ(g.d(18), 1000u);
    EXPECT_EQ(g.d(19), 2000u);
    EXPECT_EQ(g.d(12), pair(0x1FFFF * 5 >> 16, 0x1FFFF * 5 >> 16));
    EXPECT_EQ(g.d(13), pair(10, 20));
    EXPECT_EQ(g.d(14), pair(15, 20));
    EXPECT_EQ(g.flag() & (bit(17) | bit(31)), bit(17) | bit(31));
}

TEST(GteRtp, WidescreenAspectTruncatesTowardZero) {
    PictureWidened widened;
    // IR1 = -7 with n = 1 (H = 1, SZ3 = 0xFFFF): hx = -7 becomes -7 * 3 / 4 = -5, so with
    // OFX = 5 the screen x is 0 rather than -1; IR2's term is never scaled.
    auto run = [](bool wide) {
        Gte g;
        g.tr(-7, -7, 0xFFFF);
        g.c(26, 1);
        g.c(24, 5);
        g.c(25, 5);
        gte_set_display_aspect(wide ? 16 : 4, wide ? 9 : 3);
        g.run(cmd(kRTPS));
        gte_set_display_aspect(0, 0);
        return std::pair<int, int>(g.sx2(), g.sy2());
    };
    EXPECT_EQ(run(false), std::make_pair(-1, -1));
    EXPECT_EQ(run(true), std::make_pair(0, -1));
}

TEST(GteRtp, DisplayAspectFractions) {
    PictureWidened widened;
    // Observed through IR1 = 400 at n = 1.0: SX = 400 * xnum / xden.
    struct Case {
        int num, den, sx;
    } cases[] = {{0, 9, 400}, {16, 9, 300}, {32, 18, 300}, {21, 9, 228}, {4, 3, 400}, {3, 4, 711}};
    for (const Case& k : cases) {
        Gte g = identity_gte();
        g.tr(400, 0, 1000);
        g.c(26, 1000);
        g.c(24, 0);
        gte_set_display_aspect(k.num, k.den);
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.sx2(), k.sx) << k.num << ":" << k.den;
    }
    gte_set_display_aspect(0, 0);
}

TEST(GteRtp, FarThresholdAndDome) {
    PictureWidened widened;
    auto project = [](int depth) {
        Gte g = identity_gte();
        g.tr(400, 0, depth);
        g.c(26, static_cast<uint32_t>(depth));  // n = 1.0
        g.run(cmd(kRTPS));
        return g.sx2();
    };
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_far_threshold(900);
    EXPECT_EQ(project(899), 300);
    EXPECT_EQ(project(900), 400);
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36
    EXPECT_EQ(project(900), 533);
    EXPECT_EQ(project(899), 300);
    int32_t mn, mx, n, far;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 4);  // each vertex counted once
    EXPECT_EQ(far, 2);
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(far, 0);
    // Dome call sites never take the aspect scale.
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_set_suppress(0);
    gte_set_display_aspect(0, 0);
}

TEST(GteRtp, FieldOfViewScale) {
    auto project = [](uint32_t h, int depth) {
        Gte g = identity_gte();
        g.tr(1000, 0, depth);
        g.c(26, h);
        g.run(cmd(kRTPS));
        return g.sx2();
    };
    EXPECT_EQ(project(1000, 1000), 1000);
    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(project(1000, 1000), 800);  // Hs = 800: n = 52429
    gte_set_fov_scale(1000, 1000000);     // H = 1 never scales to 0
    EXPECT_EQ(project(1, 1), 1000);       // n = 1.0 with IR1 = 1000
    EXPECT_EQ(project(0, 1), 0);
    gte_set_fov_scale(0, 5);
    EXPECT_EQ(project(1000, 2000), 500);
    gte_set_fov_scale(1, 1);
}

TEST(GteRtp, NativePresentationTakesNoHorizontalScale) {
    PictureWidened native(false);
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);
    gte_ws_set_far_threshold(900);
    for (int depth : {899, 900}) {
        Gte g = identity_gte();
        g.tr(400, 0, depth);
        g.c(26, static_cast<uint32_t>(depth));
        g.run(cmd(kRTPS));
        EXPECT_EQ(g.sx2(), 400) << depth;
    }
    gte_ws_set_dome_expand(0, 0, 0);
    gte_set_display_aspect(0, 0);
}
