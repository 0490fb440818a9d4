// The UI prepass over ordering tables built in guest RAM by a python script, and the pictures
// that come out of the DMA, the GPU and the software rasteriser: a squashed HUD in VRAM in
// projection widescreen, shifted and repeated pixels in the native-wide picture.
#include <sstream>
#include <string>
#include <vector>

#include "dma/dma.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"
#include "gte/pgxp_native.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "dma/gpu_ws_hooks.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kHead = 0x1000, kStride = 0x400;
constexpr uint32_t kDpcr = 0x1F8010F0u, kMadr2 = 0x1F8010A0u, kChcr2 = 0x1F8010A8u;

// Lays out the ordering table the script builds from a JSON list of nodes of packets.
void load_ot(const std::string& json) {
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/widescreen/fixtures/make_ot.py '" + json + "'",
                                    &out),
              0);
    std::istringstream in(out);
    std::string a, w;
    while (in >> a >> w)
        psx_write_word(static_cast<uint32_t>(std::stoul(a, nullptr, 16)), static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
}

std::string rect(int x, int y, int w, int h, uint32_t colour = 0xFFFFFF) {
    std::ostringstream s;
    s << "[" << (0x60000000u | colour) << "," << ((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu))
      << "," << ((static_cast<uint32_t>(h) << 16) | static_cast<uint32_t>(w)) << "]";
    return s.str();
}

std::string groups_json(int size = 1 << 16) {
    std::vector<char> buf(static_cast<size_t>(size));
    const int n = psx_ws_ui_groups_json(buf.data(), size);
    return "{" + std::string(buf.data(), static_cast<size_t>(std::min(n, size - 1))) + "}";
}

// Evaluates a python expression over the prepass JSON (bound to d).
std::string py(const std::string& json, const std::string& expr) {
    cvx_test::TempDir dir;
    cvx_test::write_text(dir / "g.json", json);
    std::string out;
    EXPECT_EQ(cvx_test::run_command("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); print(" + expr +
                                        ")\" '" + (dir / "g.json").string() + "'",
                                    &out),
              0);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class WsPrepass : public ws_test::WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        interrupts_init();
        dma_init();
        dma_write(kDpcr, 0x0FEDCBA9u);
        gpu_init();
        ws_test::display_320x240();
        gpu_ws_reset_all();
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_write_gp0(0xE5000000u);
    }
    void TearDown() override {
        dma_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
        gpu_ws_reset_all();
        gpu_init();
        WsTest::TearDown();
    }
    static void squash_on() {
        projection_16_9();
        gpu_ws_set_auto_ui_squash(1);
    }
    static void kick() {
        dma_write(kMadr2, kHead);
        dma_write(kChcr2, (1u << 24) | (2u << 9) | 1u);
    }
};

TEST_F(WsPrepass, RanksSizesAndTheJsonRecord) {
    squash_on();
    // Drawing packets before the first empty node have no rank.
    load_ot("[[" + rect(20, 20, 40, 10) + "],[]]");
    gpu_ws_prepass_linked_list(kHead);
    std::string j = groups_json();
    EXPECT_EQ(py(j, "d['n'], d['rank'], sum(d['rejected'].values())"), "0 -1 0");
    // 200 x 100 is too big on 320 x 240, 200 x 40 is kept.
    load_ot("[[],[" + rect(60, 20, 200, 100) + "," + rect(60, 150, 200, 40) + "]]");
    gpu_ws_prepass_linked_list(kHead);
    j = groups_json();
    EXPECT_EQ(py(j, "d['n'], d['rank'], d['rejected']['too_big'], d['items'][0]['h'], d['items'][0]['anchor']"),
              "1 0 1 40 160");
}

TEST_F(WsPrepass, GroupingJoinsNeighboursAndAnchorsByThirds) {
    struct Case {
        WsUiGroupRecord a, b;
        bool joined;
    };
    const Case cases[] = {
        {{1, 10, 20, 10, 10, 0, 0}, {2, 50, 20, 23, 10, 0, 0}, true},   // 20 apart, 3 vertically
        {{1, 10, 20, 10, 10, 0, 0}, {2, 60, 20, 23, 10, 0, 0}, false},  // 30 apart
        {{7, 10, 20, 10, 10, 0, 0}, {7, 54, 20, 200, 10, 0, 0}, true},  // same family, 24 apart
    };
    for (const Case& c : cases) {
        WsUiGroupRecord r[2] = {c.a, c.b};
        ws_ui_group_assign(r, 2, 320, 0, 0);
        EXPECT_EQ(r[0].group == r[1].group, c.joined) << c.b.x;
    }
    struct Anchor {
        int x0, x1, in_place, want;
    };
    for (const Anchor a : {Anchor{10, 60, 0, 0}, Anchor{140, 180, 0, 160}, Anchor{260, 310, 0, 320},
                           Anchor{10, 60, 1, 35}}) {
        WsUiGroupRecord r = {1, a.x0, a.x1 - a.x0, 10, 10, 0, 0};
        ws_ui_group_assign(&r, 1, 320, 0, a.in_place);
        EXPECT_EQ(r.anchor, a.want) << a.x0;
    }
}

TEST_F(WsPrepass, DenseHudIsCentredAndRewrittenNodesEmptyThePrepass) {
    squash_on();
    std::string node;
    for (int i = 0; i < 32; ++i) node += (i ? "," : "") + rect(10 * (i % 8) * 4, 30 * (i / 8), 8, 8);
    load_ot("[[],[" + node + "]]");
    gpu_ws_prepass_linked_list(kHead);
    std::string j = groups_json();
    EXPECT_EQ(py(j, "d['n'], d['dense'], set(i['anchor'] for i in d['items'])"), "32 1 {160}");

    load_ot("[[],[" + rect(20, 20, 40, 10) + "]]");
    gpu_ws_prepass_linked_list(kHead);
    ASSERT_EQ(py(groups_json(), "d['n']"), "1");
    gpu_ws_validate_linked_list_header(kHead + kStride, psx_read_word(kHead + kStride));
    gpu_ws_validate_linked_list_node(kHead + kStride, 3);
    ASSERT_EQ(py(groups_json(), "d['n']"), "1");
    psx_write_word(kHead + kStride + 4, 0x60FF00FFu);  // the colour word is rewritten
    gpu_ws_validate_linked_list_node(kHead + kStride, 3);
    EXPECT_EQ(py(groups_json(), "d['n'], d['stale_why'], d['rank']"), "0 [0, 0, 0, 0, 1] -1");
}

TEST_F(WsPrepass, LoopingListEndsAtTheWalkLimitAndSmallBuffersStillParse) {
    squash_on();
    std::string node;
    for (int i = 0; i < 12; ++i) node += (i ? "," : "") + rect(24 * i, 200, 8, 8);
    load_ot("[[],[" + node + "]]");
    gpu_ws_prepass_linked_list(kHead);
    const std::string full = groups_json();
    EXPECT_EQ(py(full, "d['n'], len(d['items'])"), "12 12");
    const std::string small = groups_json(1200);
    EXPECT_EQ(py(small, "d['n'] > len(d['items']) > 0"), "True");

    psx_write_word(kHead + kStride, (psx_read_word(kHead + kStride) & 0xFF000000u) | kHead);  // a ring
    gpu_ws_prepass_linked_list(kHead);
    EXPECT_EQ(py(groups_json(), "d['n'], d['rejected']['cap'] > 0"), "0 True");
}

TEST_F(WsPrepass, SquashedHudLandsInVramThroughDmaAndGpu) {
    squash_on();
    // Rank 0: a world triangle; rank 1 (the top): the HUD rectangle at x = 20, w = 40.
    const std::string tri = "[" + std::to_string(0x2000FF00u) + "," + std::to_string((100u << 16) | 100u) + "," +
                            std::to_string((100u << 16) | 220u) + "," + std::to_string((220u << 16) | 100u) + "]";
    load_ot("[[],[" + tri + "],[],[" + rect(20, 20, 40, 10, 0x0000FF) + "]]");
    kick();
    EXPECT_EQ(gpu_vram_peek(14, 24), 0);
    EXPECT_NE(gpu_vram_peek(15, 24), 0);
    EXPECT_NE(gpu_vram_peek(44, 24), 0);
    EXPECT_EQ(gpu_vram_peek(45, 24), 0);
    EXPECT_NE(gpu_vram_peek(210, 102), 0);  // the world is drawn where the game put it
    EXPECT_EQ(py(groups_json(), "d['n'], d['items'][0]['anchor']"), "1 0");
}

// Aspects wider than 16:9 with proportional UI scaling shrink a HUD element uniformly by
// s = sqrt(4/3 x k), about 0.873 at 21:9 (k = 4/7): x offsets from the anchor by k x s, y offsets
// from the vertical anchor by s. At 16:9 s would be 1, so the plain squash applies. A rectangle
// covering the whole screen is never moved, even while the executing packet has a prepass item.
TEST_F(WsPrepass, ProportionalHudAt21By9AndFullScreenRectanglesStayUntouched) {
    // Through the DMA and the GPU: the HUD rectangle at x = 20, w = 40, y = 20, h = 10 lands on
    // columns 10..29 and rows 20..28.
    gpu_ws_configure(21, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_auto_ui_proportional(1);
    ASSERT_EQ(ws_xnum * 7, ws_xden * 4) << "k = 4/7 at 21:9";
    load_ot("[[],[" + rect(20, 20, 40, 10, 0x0000FF) + "]]");
    kick();
    EXPECT_EQ(gpu_vram_peek(9, 24), 0);
    EXPECT_NE(gpu_vram_peek(10, 24), 0);
    EXPECT_NE(gpu_vram_peek(29, 24), 0);
    EXPECT_EQ(gpu_vram_peek(30, 24), 0);
    EXPECT_EQ(gpu_vram_peek(15, 19), 0);
    EXPECT_NE(gpu_vram_peek(15, 20), 0);
    EXPECT_NE(gpu_vram_peek(15, 28), 0);
    EXPECT_EQ(gpu_vram_peek(15, 29), 0) << "9 rows: 10 x 0.873 rounded";

    struct Case {
        int aspect_w, proportional;
        int x, y, w, h;  // the HUD rectangle afterwards
    };
    const Case cases[] = {
        {16, 0, 15, 20, 30, 10},
        {16, 1, 15, 20, 30, 10},  // s = 1: no proportional scaling
        {21, 0, 11, 20, 23, 10},  // squash by 4/7 only
        {21, 1, 10, 20, 20, 9},   // k x s = 0.4988 across, s = 0.873 down, about (0, 20)
    };
    const uint32_t node = kHead + kStride;
    for (const Case& c : cases) {
        gpu_ws_configure(c.aspect_w, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_auto_ui_squash(1);
        gpu_ws_set_auto_ui_proportional(c.proportional);
        load_ot("[[],[" + rect(20, 20, 40, 10) + "]]");
        gpu_ws_prepass_linked_list(kHead);
        ASSERT_EQ(py(groups_json(), "d['n'], d['items'][0]['anchor']"), "1 0") << c.aspect_w;
        // The GPU executes that packet now.
        const uint32_t op = psx_read_word(node + 4) >> 24;
        gp0_words_needed = gp0_command_word_count(op);
        for (int i = 0; i < gp0_words_needed; ++i) gp0_cmd_buf[i] = psx_read_word(node + 4 + 4u * i);
        gp0_cmd_source_addr = node + 4;

        int x = 20, y = 20, w = 40, h = 10;
        EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1) << c.aspect_w << " " << c.proportional;
        EXPECT_EQ(x, c.x) << c.aspect_w << " " << c.proportional;
        EXPECT_EQ(y, c.y) << c.aspect_w << " " << c.proportional;
        EXPECT_EQ(w, c.w) << c.aspect_w << " " << c.proportional;
        EXPECT_EQ(h, c.h) << c.aspect_w << " " << c.proportional;

        x = 0, y = 0, w = 320, h = 240;
        EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0) << c.aspect_w << " " << c.proportional;
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
        ws_auto_ui_transform_quad(xs, ys);
        EXPECT_EQ(xs[0], 0) << "the full-screen quad keeps its left edge";
        EXPECT_EQ(xs[1], 320);
        EXPECT_EQ(xs[3], 320);
        EXPECT_EQ(ys[2], 240);
        gp0_cmd_source_addr = 0xFFFFFFFFu;
        gp0_words_needed = 0;
    }
}

class WsNativeWidePicture : public WsPrepass {
protected:
    // The wide picture's row y as 32-bit pixels (426 columns at offset 53).
    std::vector<uint32_t> row(int y) {
        std::vector<uint32_t> out(1024, 0);
        EXPECT_GT(gr_render_wide_display(out.data(), 4096, 0, y, 1), 0);
        return out;
    }
    static int first_lit(const std::vector<uint32_t>& r) {
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] & 0xFFFFFFu) return static_cast<int>(i);
        return -1;
    }
    void native_wide() {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        gpu_write_gp0(0xE3000000u);  // re-sync the wide target
    }
};

TEST_F(WsNativeWidePicture, HudCornerSpriteMovesIntoTheRightMargin) {
    int where[2];
    for (int corners = 0; corners < 2; ++corners) {
        gpu_init();
        ws_test::display_320x240();
        gpu_ws_reset_all();
        native_wide();
        gpu_ws_set_nw_hud_corners(corners);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        const std::string sprite = "[" + std::to_string(0x7800FF00u) + "," + std::to_string((static_cast<uint32_t>(100 + 40 * corners) << 16) | 290u) + "]";
        load_ot("[[],[" + sprite + "]]");
        kick();
        where[corners] = first_lit(row(104 + 40 * corners));  // rows apart: the surface outlives gpu_init
    }
    EXPECT_EQ(where[0], 290 + 53);
    EXPECT_EQ(where[1], where[0] + 53);
}

TEST_F(WsNativeWidePicture, RepeatTaggedSpriteFillsBothMargins) {
    native_wide();
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    // A 16 x 16 direct-colour texture at (512, 0): fill it red.
    for (uint32_t w : {0x020000FFu, 0x00000200u, 0x00100010u}) gpu_write_gp0(w);
    gpu_write_gp0(0xE1000000u | (2u << 7) | 8u);
    // The textured sprite at x = 0 with the raw-texture bit, period 16.
    const std::string sprite = "[" + std::to_string(0x65808080u) + "," + std::to_string(50u << 16) + ",0," +
                               std::to_string((16u << 16) | 16u) + "]";
    load_ot("[[],[" + sprite + "]]");
    gpu_ws_tag_repeat_rect(kHead + kStride, 16);
    kick();
    const std::vector<uint32_t> r = row(55);
    int lit_left = 0, lit_right = 0, lit_inside = 0;
    for (int x = 0; x < 53; ++x) lit_left += (r[static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    for (int x = 373; x < 426; ++x) lit_right += (r[static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    for (int x = 53 + 16; x < 373; ++x) lit_inside += (r[static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    EXPECT_EQ(lit_left, 53);
    EXPECT_EQ(lit_right, 53);
    EXPECT_EQ(lit_inside, 0);  // the 4:3 picture is not redrawn
}

TEST_F(WsNativeWidePicture, FeedbackRectangleCopiesTheDisplayedMargin) {
    native_wide();
    gpu_write_gp1(0x05000000u | 320u);  // two display buffers, at 320 and at 0 (shown)
    gpu_write_gp1(0x05000000u);
    // Into the shown buffer's left margin: a flat rectangle over x -53..0, rows 10..29.
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    for (uint32_t w : {0x600000FFu, (10u << 16) | (static_cast<uint32_t>(-53) & 0x7FFu), (20u << 16) | 53u})
        gpu_write_gp0(w);
    // Next frame's buffer at 320: a raw textured rectangle sampling the shown buffer from x = 0.
    gpu_write_gp0(0xE3000000u | 320u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 639u);
    gpu_write_gp0(0xE5000000u | 320u);
    gpu_write_gp0(0xE1000000u | (2u << 7));
    const std::string fb = "[" + std::to_string(0x65808080u) + "," + std::to_string(10u << 16) + "," +
                           std::to_string(10u << 8) + "," + std::to_string((20u << 16) | 64u) + "]";
    load_ot("[[],[" + fb + "]]");
    gpu_ws_tag_feedback_rect(kHead + kStride);
    kick();
    std::vector<uint32_t> out(1024, 0);
    ASSERT_GT(gr_render_wide_display(out.data(), 4096, 320, 15, 1), 0);
    int lit = 0;
    for (int x = 0; x < 53; ++x) lit += (out[static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    EXPECT_EQ(lit, 53);
    ASSERT_GT(gr_render_wide_display(out.data(), 4096, 320, 35, 1), 0);
    lit = 0;
    for (int x = 0; x < 53; ++x) lit += (out[static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    EXPECT_EQ(lit, 0);
}

}  // namespace

TEST_F(WsPrepass, TiledStripRepeatsAcrossTheSquashedSpan) {
    // A 40-pixel flat quad strip tile at the left (anchor 0) or right (anchor 320) edge, period
    // 40: squashed to 30 pixels it covers an eighth of the row; its copies fill the whole row.
    struct Case {
        int x, anchor;
        bool strip;
        int lit_from, lit_to;  // expected lit columns [from, to) of row 105
    };
    const Case cases[] = {
        {0, 0, false, 0, 30},
        {0, 0, true, 0, 320},
        {280, 320, false, 290, 320},
        {280, 320, true, 0, 320},
    };
    for (const Case& c : cases) {
        gpu_init();
        ws_test::display_320x240();
        gpu_ws_reset_all();
        projection_16_9();
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_write_gp0(0xE5000000u);
        std::ostringstream quad;
        quad << "[" << 0x280000FFu;
        for (int v = 0; v < 4; ++v)
            quad << "," << ((static_cast<uint32_t>(100 + 10 * (v / 2)) << 16) | static_cast<uint32_t>(c.x + 40 * (v % 2)));
        quad << "]";
        load_ot("[[],[" + quad.str() + "]]");
        if (c.strip) gpu_ws_tag_tiled_strip(kHead + kStride, c.anchor, 40, 40);
        else gpu_ws_tag_screen_prim(kHead + kStride, c.anchor);
        kick();
        int lit_in = 0, lit_out = 0;
        for (int x = 0; x < 320; ++x) {
            const bool lit = gpu_vram_peek(x, 105) != 0;
            (x >= c.lit_from && x < c.lit_to ? lit_in : lit_out) += lit ? 1 : 0;
        }
        EXPECT_EQ(lit_in, c.lit_to - c.lit_from) << "x " << c.x << " strip " << c.strip;
        EXPECT_EQ(lit_out, 0) << "x " << c.x << " strip " << c.strip;
        EXPECT_EQ(gpu_vram_peek(0, 95) | gpu_vram_peek(160, 112) | gpu_vram_peek(600, 105), 0) << "nothing outside the rows and the drawing area";
    }
}

TEST_F(WsNativeWidePicture, ClampedVerticesTakeTheirPreciseXUnderProjectionCorrection) {
    // A flat triangle whose first vertex the game clamped at x = -1024; PGXP holds the vertex
    // word's precise x. The GPU's precise-triangle preparation corrects (and counts) it only
    // under projection correction, and only when the precise x lies beyond the clamp.
    struct Case {
        int correction;
        double precise_x;
        uint64_t corrected;
    };
    const Case cases[] = {{1, -1100.5, 1}, {1, -1000.0, 0}, {0, -1100.5, 0}};
    const uint32_t node = kHead + kStride, v0 = node + 8;
    const uint32_t w0 = (50u << 16) | 0xFC00u;  // (-1024, 50)
    for (const Case& c : cases) {
        native_wide();
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        psx_mod_set_native_wide_projection_correction(1);  // PGXP on to take the record
        load_ot("[[],[[" + std::to_string(0x2000FF00u) + "," + std::to_string(w0) + "," +
                std::to_string((50u << 16) | 0xFFF6u) + "," + std::to_string((150u << 16) | 0xFFF6u) + "]]]");
        PGXPWordRecord r{};
        r.address = v0;
        r.value = w0;
        r.gen = pgxp_test_generation();
        r.state = 1;
        r.x = static_cast<int32_t>(c.precise_x * 65536.0);
        r.y = 50 << 16;
        r.z = 100;
        r.flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
        ASSERT_EQ(pgxp_native_publish_words(&v0, &r, 1), 1);
        psx_mod_set_native_wide_projection_correction(c.correction);
        kick();
        uint64_t count = 99;
        EXPECT_EQ(gpu_ws_native_wide_projection_correction(&count), c.correction);
        EXPECT_EQ(count, c.corrected) << "precise x " << c.precise_x << " correction " << c.correction;
    }
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(pgxp_projection_tracking(), 0);
}
