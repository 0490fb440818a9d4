// CRT colour tables.
#include <gtest/gtest.h>

#include "gpu/color_lut.h"

namespace {

// Checks the 15-bit colour tables through their public calls: a table is created from parameters,
// or from null for the identity, then queried colour by colour and destroyed. The helper gathers
// the three output bytes so that tests can compare channels.
struct Rgb {
    uint8_t r, g, b;
};

Rgb map(const ColorLut* lut, uint16_t c) {
    Rgb o;
    color_lut_map555(lut, c, &o.r, &o.g, &o.b);
    return o;
}

TEST(ColorLut, ScreenKindNamesAreExact) {
    int kind = -1;
    EXPECT_FALSE(screen_kind_from_name("CRT", &kind));
    EXPECT_FALSE(screen_kind_from_name(nullptr, &kind));
    // A failed lookup must leave the caller's value untouched.
    EXPECT_EQ(kind, -1);
    // The order matters, since each name's index is the kind number expected for it.
    const char* names[] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(screen_kind_from_name(names[i], &kind));
        EXPECT_EQ(kind, i);
    }
}

TEST(ColorLut, IdentityTable) {
    ColorLut* lut = color_lut_create(nullptr);
    ASSERT_NE(lut, nullptr);
    EXPECT_TRUE(color_lut_is_passthrough(lut));
    // Red sits in the low five bits: 0x0010 is red 16 of 31, and 16 * 255 / 31 rounds to 132.
    Rgb w = map(lut, 0x7FFF), r = map(lut, 0x0010);
    EXPECT_EQ(w.r, 255);
    EXPECT_EQ(w.b, 255);
    EXPECT_EQ(r.r, 132);
    EXPECT_EQ(r.g, 0);
    color_lut_destroy(lut);
    EXPECT_FALSE(color_lut_is_passthrough(nullptr));
}

TEST(ColorLut, CrtBlackLiftAndPeak) {
    ColorLutParams p{1, -1.0, 0};
    ColorLut* lut = color_lut_create(&p);
    ASSERT_NE(lut, nullptr);
    EXPECT_FALSE(color_lut_is_passthrough(lut));
    // 0x8000 sets only bit 15, which is no colour bit, so it must map like black.
    Rgb black = map(lut, 0), white = map(lut, 0x7FFF), masked = map(lut, 0x8000);
    EXPECT_EQ(black.r, 13);
    EXPECT_EQ(black.g, 13);
    EXPECT_EQ(black.b, 13);
    EXPECT_EQ(white.r, 246);
    EXPECT_EQ(white.g, 246);
    EXPECT_EQ(white.b, 246);
    EXPECT_EQ(masked.r, black.r);
    color_lut_destroy(lut);
}

TEST(ColorLut, TrinitronIgnoresStrengthAndCompositeUsesIt) {
    ColorLutParams a{3, 0.0, 0}, b{3, 1.0, 0};
    ColorLut* la = color_lut_create(&a);
    ColorLut* lb = color_lut_create(&b);
    // These are greys with all channels at 1, 8, 16 and 31.
    for (uint16_t c : {0x0421, 0x2108, 0x4210, 0x7FFF}) {
        Rgb x = map(la, c), y = map(lb, c);
        EXPECT_EQ(x.r, y.r);
        EXPECT_EQ(x.g, y.g);
    }
    ColorLutParams c0{2, 0.0, 0}, c1{2, 1.0, 0};
    ColorLut* lc0 = color_lut_create(&c0);
    ColorLut* lc1 = color_lut_create(&c1);
    EXPECT_NE(map(lc0, 0x4210).r, map(lc1, 0x4210).r);
    for (ColorLut* l : {la, lb, lc0, lc1}) color_lut_destroy(l);
}

}  // namespace
