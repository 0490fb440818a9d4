/*
 * Checks how setting texts become the record of host enhancement requests. psx_host_enh_player_set
 * stores a value in a player record, psx_host_enh_reset latches that record, and
 * psx_host_enh_requests copies the latched one out, so a new setting shows only after the next
 * reset. The record outlives a single test, which is why tests that use it begin by forgetting or
 * clearing it. The parsers and the render scale calculation are also called directly, without that
 * state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings_host_enh.h"

namespace {

// Resets before reading, so it shows the settings made so far; they survive the reset. The 0x5A
// fill makes a field that was never written stand out instead of passing as a zero.
PsxHostEnhRequests latched() {
    psx_host_enh_reset();
    PsxHostEnhRequests r;
    std::memset(&r, 0x5A, sizeof r);
    psx_host_enh_requests(&r);
    return r;
}

TEST(HostEnhRequests, ZeroUntilTheFirstResetThenClearedDefaults) {
    psx_host_enh_forget_for_test();  // as a fresh process has them, whatever ran before
    PsxHostEnhRequests r;
    std::memset(&r, 0x5A, sizeof r);
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.resolution_set, 0);
    EXPECT_EQ(r.internal_resolution, 0);
    // Passes simply by not crashing: a null destination has to be tolerated.
    psx_host_enh_requests(nullptr);

    // A set before any clear initialises the player record first; readers see it only after reset.
    EXPECT_EQ(psx_host_enh_player_set("video.rewind", "true"), 1);
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.rewind, 0);
    r = latched();
    EXPECT_EQ(r.rewind, 1);
    EXPECT_EQ(r.resolution_set, 1);
    // Multipliers are coded as -(100 + scale), so the default of -104 is 4x and "16x" further down
    // is -116.
    EXPECT_EQ(r.internal_resolution, -104);
    EXPECT_EQ(r.scanline_strength, 50);
    EXPECT_EQ(r.rewind_depth, 50);
    EXPECT_EQ(r.rewind_interval, 15);
    EXPECT_EQ(r.screen_set, 0);
    EXPECT_EQ(r.bloom_strength, 0);

    EXPECT_EQ(psx_host_enh_player_set("video.unknown", "1"), 0);
    EXPECT_EQ(psx_host_enh_player_set(nullptr, "1"), 0);
    EXPECT_EQ(psx_host_enh_player_set("video.rewind", nullptr), 0);
    EXPECT_EQ(psx_host_enh_player_clear(), 0);
    EXPECT_EQ(latched().rewind, 0);
}

TEST(HostEnhRequests, GroupsOpenAndSettingsApply) {
    psx_host_enh_player_clear();
    psx_host_enh_player_set("video.scanline_strength", "0.3");
    PsxHostEnhRequests r = latched();
    // One setting opens its whole group: screen_set turns 1 and the members not mentioned hold -1,
    // which keeps "not asked for" apart from 0. Other groups stay closed.
    EXPECT_EQ(r.screen_set, 1);
    EXPECT_EQ(r.screen_kind, -1);
    EXPECT_EQ(r.scanlines, -1);
    EXPECT_EQ(r.scanline_strength, 30);
    EXPECT_EQ(r.image_set, 0);
    // Out of range falls back to 50 here and is not clamped to 100, unlike bloom below.
    psx_host_enh_player_set("video.scanline_strength", "1.5");
    psx_host_enh_player_set("video.crt_filter", "trinitron");
    r = latched();
    EXPECT_EQ(r.scanline_strength, 50);
    EXPECT_EQ(r.screen_kind, 3);
    EXPECT_EQ(r.scanlines, -1);  // the group opens once

    // Bloom becomes a percentage held within 1 to 200 while it is positive: 0.004 would round to 0
    // but gives 1, and 1e30 gives 200. Zero switches it off and leaves the strength at 25.
    struct BloomCase {
        const char* text;
        int bloom, strength;
    } blooms[] = {{"0.004", 1, 1}, {"2", 1, 200}, {"0", 0, 25}, {"0.5", 1, 50}, {"1e30", 1, 200}};
    for (const auto& c : blooms) {
        psx_host_enh_player_clear();
        psx_host_enh_player_set("video.bloom", c.text);
        r = latched();
        EXPECT_EQ(r.post_set, 1);
        EXPECT_EQ(r.post_aa, -1);
        EXPECT_EQ(r.post_shader_set, -1);
        EXPECT_EQ(r.bloom, c.bloom) << c.text;
        EXPECT_EQ(r.bloom_strength, c.strength) << c.text;
    }

    psx_host_enh_player_clear();
    psx_host_enh_player_set("video.dithering", "on");
    psx_host_enh_player_set("video.texture_filtering", "xbr");
    r = latched();
    EXPECT_EQ(r.image_set, 1);
    EXPECT_EQ(r.dithering, 1);
    EXPECT_EQ(r.texture_filter, 3);
    EXPECT_EQ(r.smooth_scaling, -1);
    EXPECT_EQ(r.fmv_filter, -1);

    // Positive codes are lines and -1 follows the display. Matching is case-sensitive, so "4K"
    // ends up at the same -104 as an unknown word.
    struct IrCase {
        const char* text;
        int code;
    } irs[] = {{"16x", -116}, {"default", 0}, {"bogus", -104}, {"4k", 2160}, {"4K", -104}, {"display", -1}};
    for (const auto& c : irs) {
        psx_host_enh_player_set("video.internal_resolution", c.text);
        EXPECT_EQ(latched().internal_resolution, c.code) << c.text;
    }

    // A path that fills the record's field is taken whole; a longer one is not taken, and said,
    // never cut into another file's name: the path before it stays.
    const std::string fits(4095, 'p'), longer(5000, 'q');
    psx_host_enh_player_set("video.post_shader", fits.c_str());
    r = latched();
    EXPECT_EQ(r.post_shader_set, 1);
    EXPECT_EQ(std::string(r.post_shader), fits);
    ::testing::internal::CaptureStderr();
    psx_host_enh_player_set("video.post_shader", longer.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvantix: settings: the post-effect path " + longer + " is too long (4095 bytes at most); it is not "
              "taken\n");
    r = latched();
    EXPECT_EQ(r.post_shader_set, 1);
    EXPECT_EQ(std::string(r.post_shader), fits);
    psx_host_enh_player_set("video.post_shader", "");
    EXPECT_EQ(latched().post_shader_set, 0);

    psx_host_enh_player_set("audio.spu_hq", "false");
    psx_host_enh_player_set("video.dynamic_resolution", "true");
    psx_host_enh_player_set("video.supersample", "1.5");
    psx_host_enh_player_set("video.dynamic_resolution_min", "720P");
    r = latched();
    // These are not plain booleans: "false" arrives as 2 in spu_hq, while "true" arrives as 2 in
    // dynamic_resolution.
    EXPECT_EQ(r.spu_hq, 2);
    EXPECT_EQ(r.dynamic_resolution, 2);
    EXPECT_EQ(r.supersample_milli, 1500);
    EXPECT_EQ(r.resolution_min, 720);
}

TEST(HostEnhRequests, Parsers) {
    EXPECT_EQ(psx_host_enh_parse_screen_kind("composite"), 2);
    EXPECT_EQ(psx_host_enh_parse_screen_kind("CRT"), -1);
    EXPECT_EQ(psx_host_enh_parse_screen_kind(nullptr), -1);
    EXPECT_EQ(psx_host_enh_parse_tristate("on"), 1);
    EXPECT_EQ(psx_host_enh_parse_tristate("off"), 0);
    EXPECT_EQ(psx_host_enh_parse_tristate("true"), -1);
    EXPECT_EQ(psx_host_enh_parse_strength("100"), 100);
    // Bad input gives 50, so a caller cannot tell it from a genuine "50".
    EXPECT_EQ(psx_host_enh_parse_strength("101"), 50);
    EXPECT_EQ(psx_host_enh_parse_strength("7x"), 50);
    EXPECT_EQ(psx_host_enh_parse_strength(""), 50);
    EXPECT_EQ(psx_host_enh_parse_strength(nullptr), 50);
    EXPECT_EQ(psx_host_enh_parse_smoothing("sharp"), 0);
    EXPECT_EQ(psx_host_enh_parse_dithering("fine"), 2);
    // The setting video.dithering does accept "on", as 1; this parser has a vocabulary of its own.
    EXPECT_EQ(psx_host_enh_parse_dithering("on"), -1);
    EXPECT_EQ(psx_host_enh_parse_fmv_filter("bicubic"), 3);
    EXPECT_EQ(psx_host_enh_parse_rewind_depth("150"), 150);
    // Not rounded to the nearest accepted depth; it falls back to the default.
    EXPECT_EQ(psx_host_enh_parse_rewind_depth("75"), 50);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("12"), 12);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("15"), 15);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("2"), 15);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution(nullptr), -104);
    // A scale written without its "x" is that scale; a count of lines stays lines.
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("4"), -104);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("32"), -132);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("33"), 33);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("480"), 480);
    EXPECT_EQ(psx_host_enh_parse_resolution_min("AUTO"), 0);
    EXPECT_EQ(psx_host_enh_parse_resolution_min("Native"), 1);
    EXPECT_EQ(psx_host_enh_parse_resolution_min("8640"), 8640);
    EXPECT_EQ(psx_host_enh_parse_resolution_min("8641"), 0);
    // 1 is the code for "Native", yet the digit itself is not a way to ask for it.
    EXPECT_EQ(psx_host_enh_parse_resolution_min("1"), 0);
    EXPECT_EQ(psx_host_enh_parse_supersample("4"), 4000);
    EXPECT_EQ(psx_host_enh_parse_supersample("4.01"), 0);
    EXPECT_EQ(psx_host_enh_parse_supersample("default"), 0);
    // In thousandths, 1234.5 rounds up to 1235. Above 4 the result is 0, not a clamped 4000.
    EXPECT_EQ(psx_host_enh_parse_supersample("1.2345"), 1235);
    EXPECT_EQ(psx_host_enh_parse_post_aa("fxaa_hq"), 2);
}

TEST(HostEnhRequests, RenderScale) {
    // Line counts are multiplied by the supersampling, then divided by ref: 1080 / 240 = 4.5 gives
    // 5, and 480 lines at 2000 thousandths give 960 / 240 = 4. A ref of 0 counts as 240, as 720
    // doubled gives 6.
    struct Case {
        // display_max limits the display's lines, 2160 to 1440, hence 6. Title matters for code 0,
        // where 0 counts as 1: with mod_ss, 3 x 1.5 = 4.5 gives 5.
        int code, ref, display, max, ss, display_max, title;
        bool mod_ss;
        // `max` is applied last, and the result never drops below 1, even for an unknown code such
        // as -2 or a display of 0 lines.
        unsigned expect;
    } cases[] = {
        {-104, 240, 1080, 32, 1000, 0, 1, false, 4},
        {-104, 240, 1080, 32, 1500, 0, 1, true, 6},
        {-104, 240, 1080, 32, 1500, 0, 1, false, 4},  // multipliers are not supersampled without a mod
        {-132, 240, 1080, 8, 4000, 0, 1, true, 8},     // capped
        {1080, 240, 1080, 32, 1000, 0, 1, false, 5},
        {-1, 240, 2160, 32, 1000, 1440, 1, false, 6},
        {-1, 240, 0, 32, 2000, 0, 1, false, 1},
        {-1, 240, 480, 32, 2000, 0, 1, false, 4},
        {1, 240, 1080, 32, 4000, 0, 1, false, 1},
        {1, 240, 1080, 32, 2500, 0, 1, true, 3},
        {0, 240, 1080, 32, 1500, 0, 3, true, 5},
        {0, 240, 1080, 32, 1500, 0, 0, true, 2},
        {0, 240, 1080, 32, 1000, 0, 3, false, 1},
        {-2, 240, 1080, 32, 1000, 0, 1, false, 1},
        {720, 0, 1080, 32, 2000, 0, 1, false, 6},
        {8640, 240, 1080, 32, 4000, 0, 1, false, 32},  // 34,560,000 exactly: fit(34560) = 144, capped
        {8640, 240, 1080, 20, 4001, 0, 1, false, 20},
        {200, 240, 1080, 32, 1000, 0, 1, false, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psx_host_enh_render_scale(c.code, c.ref, c.display, c.max, c.ss, c.display_max, c.title, c.mod_ss),
                  c.expect)
            << c.code << " ss " << c.ss << " mod " << c.mod_ss;
    }
}

}  // namespace
