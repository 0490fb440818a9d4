// The widescreen layer's drawing side, function by function: packet tags and roles, the HUD
// squash, native-wide pieces, the backdrop, the camera view and column streaming, and the
// census. Packets live in guest RAM and are "executed" by setting the GPU's current command.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "gpu/gpu_ports.h"
#include "widescreen/ws_draw.h"
#include "ws_fixture.h"

namespace {

using ws_test::WsTest;

constexpr uint32_t kNode = 0x00010000u;

// Writes a packet after its node header and makes it the GPU's executing command.
void place(uint32_t node, std::initializer_list<uint32_t> words) {
    // The header has the word count in its top byte and the end-of-list link 0xFFFFFF below it;
    // three words give 0x03FFFFFF.
    psx_write_word(node, (static_cast<uint32_t>(words.size()) << 24) | 0xFFFFFFu);
    uint32_t a = node + 4;
    for (uint32_t w : words) {
        psx_write_word(a, w);
        a += 4;
    }
}
// Copies the packet as guest RAM holds it now, so a word changed after tagging shows up at the
// next call. Nothing is drawn. The source address is that of the first command word, not of the
// header.
void execute(uint32_t node) {
    const uint32_t op = psx_read_word(node + 4) >> 24;
    gp0_words_needed = gp0_command_word_count(op);
    for (int i = 0; i < gp0_words_needed; ++i) gp0_cmd_buf[i] = psx_read_word(node + 4 + 4u * i);
    gp0_cmd_source_addr = node + 4;
}

// The base fixture runs first, then this class sets a 320 by 240 draw area whose right and bottom
// edges are inclusive. Source address 0xFFFFFFFF means the current command has no guest packet, so
// a test that needs a tag has to call execute.
class WsDraw : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        draw_area_left = draw_area_top = 0;
        draw_area_right = 319;
        draw_area_bottom = 239;
        draw_offset_x = draw_offset_y = 0;
        gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    void TearDown() override {
        gp0_cmd_source_addr = 0xFFFFFFFFu;
        gp0_words_needed = 0;
        WsTest::TearDown();
    }
    static void native_wide_16_9() {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }
};

// ---- Packet tags ----

TEST_F(WsDraw, HudAnchorTagLivesThreeFramesAndGuardsItsWords) {
    projection_16_9();
    place(kNode, {0x60FF0000u, 0x00100020u, 0x00100010u});
    const uint64_t f0 = s_frame_count;
    // The -5 comes back as side -1 below: the sign is kept, not the size.
    gpu_ws_tag_hud_prim(kNode, -5);
    // Ages of 0, 1 and 2 frames are hits and 3 is stale, which gives the 3 hits and 1 stale
    // counted after the loop.
    for (int d = 0; d <= 3; ++d) {
        s_frame_count = f0 + static_cast<uint64_t>(d);
        execute(kNode);
        int side = 9;
        EXPECT_EQ(ws_explicit_hud_anchor_ex(&side, nullptr), d <= 2 ? 1 : 0) << d;
        if (d <= 2) {
            EXPECT_EQ(side, -1);
        }
    }
    EXPECT_EQ(ws_hud_tag_stats.hit, 3u);
    EXPECT_EQ(ws_hud_tag_stats.stale, 1u);
    // The colour word changes after tagging: the fingerprint no longer matches.
    s_frame_count = f0;
    // The frame is back at f0, so age cannot be the reason for the refusal.
    psx_write_word(kNode + 4, 0x6000FF00u);
    execute(kNode);
    EXPECT_EQ(ws_explicit_hud_anchor_ex(nullptr, nullptr), 0);
    EXPECT_EQ(ws_hud_tag_stats.guard_mismatch, 1u);
    // At 4:3 in mode 1 nothing is configured: the call is counted and refused.
    gpu_ws_configure(4, 3, 0, 0, 1);
    gpu_ws_tag_hud_prim(kNode, 1);
    EXPECT_EQ(ws_hud_tag_stats.tag_calls, 2u);
    EXPECT_EQ(ws_hud_tag_stats.tag_rejected, 1u);
}

// The probe window holds 8 slots. When all eight tags are from the current frame, the ninth takes
// the home slot, here node 0's; when older entries are present, it takes one of those instead.
TEST_F(WsDraw, FullProbeWindowEvictsTheOldestFarSlotOrTheHome) {
    projection_16_9();
    // Nine nodes whose keys share one home slot (keys 16 KiB apart).
    uint32_t nodes[9];
    for (int i = 0; i < 9; ++i) {
        nodes[i] = 0x00040000u + static_cast<uint32_t>(i) * 0x4000u;
        place(nodes[i], {0x20000000u | static_cast<uint32_t>(i), 0x00000000u, 0x00000010u, 0x00100000u});
    }
    auto tagged = [&](int i) {
        execute(nodes[i]);
        return psx_ws_prim_is_tagged();
    };
    const uint64_t f = s_frame_count;
    for (int i = 0; i < 8; ++i) gpu_ws_tag_screen_prim(nodes[i], 0);
    gpu_ws_tag_screen_prim(nodes[8], 0);  // same frame: the home slot goes
    EXPECT_EQ(tagged(0), 0);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(tagged(i), 1) << i;

    gpu_ws_reset_all();
    projection_16_9();
    s_frame_count = f - 3;
    for (int i = 0; i < 8; ++i) gpu_ws_tag_screen_prim(nodes[i], 0);
    s_frame_count = f;
    // Nodes 2 and 5 keep their age of 3 frames while the other six are renewed. Both are equally
    // old, and node 5, the one farther from the home slot, makes way for node 8.
    for (int i : {0, 1, 3, 4, 6, 7}) gpu_ws_tag_screen_prim(nodes[i], 0);
    gpu_ws_tag_screen_prim(nodes[8], 0);
    EXPECT_EQ(tagged(8), 1);
    s_frame_count = f - 3;  // the old entries are fresh again seen from their own frame
    EXPECT_EQ(tagged(2), 1);
    EXPECT_EQ(tagged(5), 0);
}

TEST_F(WsDraw, MarkerTaggersRefuseBadPackets) {
    native_wide_16_9();
    struct Case {
        int32_t period;
        uint32_t uv, size;
        bool stored;
    };
    // The low half of size is the width and the low byte of uv is u. Widths 0 and 257 are refused,
    // and so is a texture span past 256: 248 + 16 = 264 fails, while 240 + 16 = 256 just fits.
    const Case cases[] = {
        {16, 0x00000000u, 0x00100010u, true},  {0, 0x00000000u, 0x00100010u, false},
        {4097, 0x00000000u, 0x00100010u, false}, {16, 0x00000000u, 0x00100000u, false},
        {16, 0x00000000u, 0x00100101u, false}, {16, 0x000000F8u, 0x00100010u, false},
        {16, 0x000000F0u, 0x00100010u, true},
    };
    for (const Case& c : cases) {
        // All cases share kNode, so without the reset a tag stored by one case could answer for
        // the next.
        gpu_ws_reset_all();
        native_wide_16_9();
        place(kNode, {0x64808080u, 0x00000000u, c.uv, c.size});
        gpu_ws_tag_repeat_rect(kNode, c.period);
        execute(kNode);
        int p = 0;
        EXPECT_EQ(cvx_ws::repeat_tag_period(&p), c.stored) << c.period << " " << c.uv << " " << c.size;
    }
    place(kNode, {0x28FFFFFFu, 0x00C80000u, 0x00C80140u, 0x00F00000u, 0x00F00140u});
    // The sides form a mask of two bits, so 4 names neither side and stores nothing, while 3 means
    // both.
    gpu_ws_tag_reveal_edge_quad(kNode, 4);
    EXPECT_EQ(ws_reveal_edge_tags_used, 0);
    gpu_ws_tag_reveal_edge_quad(kNode, 3);
    EXPECT_EQ(ws_reveal_edge_tags_used, 1);
}

// Tags from one frame add up, so the node holds a HUD and a world role together. A tag in a later
// frame starts over: the world tag alone leaves hud at 0.
TEST_F(WsDraw, HudAndWorldRolesOfOneNode) {
    place(kNode, {0x60FF0000u, 0x00100020u, 0x00100010u});
    gpu_ws_tag_hud_primitive(kNode, -1);
    gpu_ws_tag_world_primitive(kNode, 1);
    execute(kNode);
    int hud = 0, world = 0;
    ASSERT_TRUE(cvx_ws::node_role(&hud, &world));
    EXPECT_EQ(hud, -1);
    EXPECT_EQ(world, 1);
    next_frame();
    gpu_ws_tag_world_primitive(kNode, 1);
    ASSERT_TRUE(cvx_ws::node_role(&hud, &world));
    EXPECT_EQ(hud, 0);
    EXPECT_EQ(world, 1);
}

// ---- HUD squash ----

TEST_F(WsDraw, SquashRoundsHalvesAwayFromZeroAndStretchedTagsFollowTwoAnchors) {
    projection_16_9();
    ASSERT_EQ(ws_xnum, 3);
    ASSERT_EQ(ws_xden, 4);
    // At 3/4 a distance of 5 becomes 3.75 and goes to 4 on either side, where truncation would
    // give 3. From anchor 320, x 280 lies 40 to the left; that shrinks to 30 and gives 290.
    EXPECT_EQ(cvx_ws::squash_about(-5, 0), -4);
    EXPECT_EQ(cvx_ws::squash_about(5, 0), 4);
    EXPECT_EQ(cvx_ws::squash_about(280, 320), 290);
    // Copies 0 and 1 move the same distance in opposite directions, 80 being 320 less its squashed
    // 240.
    ws_shared_ui_copy = 0;
    EXPECT_EQ(ws_shared_ui_delta(), -80);
    ws_shared_ui_copy = 1;
    EXPECT_EQ(ws_shared_ui_delta(), 80);
    ws_shared_ui_copy = -1;
    EXPECT_EQ(ws_shared_ui_delta(), 0);

    place(kNode, {0x28FFFFFFu, 0x00000000u, 0x000000A0u, 0x00100000u, 0x00100140u});
    // Both ranges are 0 to 320, so each x maps to itself and the quad still reaches both screen
    // edges, which a plain squash would pull in.
    gpu_ws_tag_stretched_prim(kNode, 0, 320, 0, 320);
    execute(kNode);
    int32_t xs[4] = {0, 160, 0, 320}, ys[4] = {0, 0, 16, 16};
    ws_screen_transform_quad(xs, ys);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[1], 160);
    EXPECT_EQ(xs[3], 320);

    // A HUD-anchor tag on the right squashes about W whatever the prepass says.
    place(kNode, {0x60FF0000u, 0x00100118u, 0x00100028u});
    gpu_ws_tag_hud_prim(kNode, 1);
    execute(kNode);
    // The left edge goes to 320 - 40 * 3/4 = 290 and the right edge stays at 320, so the width
    // falls from 40 to 30.
    int x = 280, y = 16, w = 40, h = 16;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 290);
    EXPECT_EQ(w, 30);
}

// ---- Native-wide drawing ----

TEST_F(WsDraw, HudCornersRolesAndAnchorAddress) {
    native_wide_16_9();
    // 240 lines at 16:9 are 426 pixels wide, 106 more than 320, so 53 on each side.
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);  // corners off
    gpu_ws_set_nw_hud_corners(1);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
    EXPECT_EQ(ws_nw_hud_shift(150, 20), 0);
    EXPECT_EQ(ws_nw_hud_shift(290, 20), 53);

    place(kNode, {0x60FF0000u, 0x00100100u, 0x00100010u});
    // The tag beats the position: 150 is in the middle and got 0 above, but role -1 gives -53, and
    // the manual anchor of 20 takes off another 20, making -73.
    gpu_ws_tag_hud_primitive(kNode, -1);
    gpu_ws_set_manual_view_anchor(1, 20);
    execute(kNode);
    EXPECT_EQ(ws_nw_hud_shift(150, 20), -73);
    gpu_ws_set_manual_view_anchor(0, 0);

    // Without a source packet the vertices go by position again: 10 - 53 = -43.
    gp0_cmd_source_addr = 0xFFFFFFFFu;
    int32_t xs[3] = {10, 30, 10}, ys[3] = {0, 0, 10};
    ws_nw_hud_shift_vertices(xs, ys, 3);
    EXPECT_EQ(xs[0], -43);
    // With a nonzero third argument the vertices stay where they are. Once near clip is on, x 10
    // has its shift of -53 under this same configuration.
    gpu_ws_configure(16, 9, 0x1F800100, 0, 2);
    int32_t xs2[3] = {10, 30, 10};
    ws_nw_hud_shift_vertices(xs2, ys, 3);
    EXPECT_EQ(xs2[0], 10);
    psx_mod_set_native_wide_near_clip(1);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
}

TEST_F(WsDraw, RevealPiecesRadialMaskAndOversizedTriangles) {
    native_wide_16_9();
    struct Case {
        int32_t x0, x1, y0, y1;
        int sides;
        std::vector<int32_t> pieces;
    };
    // Each piece is x, y, width, height. A quad from 200 to 240 continues into both margins, but
    // one of full height yields no piece. A quad ending at x 100 does not touch the right edge, so
    // it gets the left piece alone. In sides, 2 asks for the right margin and 3 for both.
    const Case cases[] = {
        {0, 320, 200, 240, 3, {-53, 200, 53, 40, 320, 200, 53, 40}},
        {0, 320, 0, 240, 3, {}},
        {0, 100, 200, 240, 3, {-53, 200, 53, 40}},
        {0, 320, 200, 240, 2, {320, 200, 53, 40}},
    };
    for (const Case& c : cases) {
        const int32_t xs[4] = {c.x0, c.x1, c.x0, c.x1}, ys[4] = {c.y0, c.y0, c.y1, c.y1};
        int32_t out[8];
        const int n = ws_nw_reveal_pieces(xs, ys, c.sides, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + 4 * n), c.pieces) << c.x1 << " " << c.y0;
    }

    place(kNode, {0x28000000u, 0x00000000u, 0x00000140u, 0x00F00000u, 0x00F00140u});
    gpu_ws_tag_radial_screen_mask_quad(kNode, 1.5f);
    execute(kNode);
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    // The quad is scaled by 1.5 about the screen centre (160, 120): 160 - 240 = -80, 120 - 180 =
    // -60 and 160 + 240 = 400.
    ASSERT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], -80);
    EXPECT_EQ(ys[0], -60);
    EXPECT_EQ(xs[3], 400);

    // The console's GPU drops a triangle whose vertices lie more than 1023 pixels apart in x, so
    // 1100 is rejected and the 1000 further down is not.
    const int32_t tx[3] = {0, 1100, 0}, ty[3] = {0, 0, 10};
    EXPECT_EQ(gpu_triangle_rejected(tx, ty, 0, 2), 1);
    psx_mod_set_native_wide_projection_correction(1);
    EXPECT_EQ(gpu_triangle_rejected(tx, ty, 0, 2), 1);  // no backend vouches with precise values
    psx_mod_set_native_wide_projection_correction(0);
    const int32_t small[3] = {0, 1000, 0};
    EXPECT_EQ(gpu_triangle_rejected(small, ty, 0, 2), 0);
    // The cull includes the margins while native wide draws the picture.
    EXPECT_EQ(draw_area_out_rect(-50, 0, 10, 10), 0);
    // The widened area starts at -53. The rect from -50 overlaps it, while this one ends at -60,
    // short of it.
    EXPECT_EQ(draw_area_out_rect(-70, 0, 10, 10), 1);
}

// ---- Backdrop ----

TEST_F(WsDraw, BackdropValuesPreloadAndStretch) {
    native_wide_16_9();
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_adaptive_backdrop_preload(1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 160), 127);
    // Results stay within 0 and 0x7FFF. The 27 added above would take 0x7FF0 past the signed
    // 16-bit range, and in the other direction 10 would fall below zero.
    EXPECT_EQ(psx_ws_backdrop_value(0x7FF0, 1, 160), 0x7FFF);
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, -160), 0);
    // The stretch spreads 320 pixels over 426 about the centre: 160 stays, and each half grows
    // from 160 to 213, so 0 becomes -53 and 320 becomes 373.
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
    EXPECT_EQ(psx_ws_backdrop_x(320), 373);

    gpu_ws_set_nw_backdrop(1);
    int32_t xs[4] = {0, 320, 0, 320};
    // wide_u spans nearly a full 256-texel page across the screen and the quad is stretched;
    // narrow_u covers 32 texels over the same 320 pixels and the quad is left alone. The ys passed
    // with it holds x coordinates, despite its name.
    const int32_t wide_u[4] = {0, 255, 0, 255}, narrow_u[4] = {0, 32, 0, 32};
    ws_nw_backdrop_stretch_quad(xs, wide_u);
    EXPECT_EQ(xs[0], -53);
    EXPECT_EQ(xs[1], 373);
    int32_t ys[4] = {0, 320, 0, 320};
    ws_nw_backdrop_stretch_quad(ys, narrow_u);
    EXPECT_EQ(ys[0], 0);
    EXPECT_EQ(ys[1], 320);

    // The ring as JSON: the three values above came from translated code, so each left a note.
    char buf[4096];
    const int n = psx_ws_backdrop_ring_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::string out;
    cvx_test::TempDir dir;
    // The ring function writes members without the enclosing braces, so they are added here for
    // the JSON parser.
    cvx_test::write_text(dir / "ring.json", "{" + std::string(buf, static_cast<size_t>(n)) + "}");
    ASSERT_EQ(cvx_test::run_command("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                    "print(d['n'], d['ents'][0]['fin'], d['ents'][2]['k'])\" '" +
                                        (dir / "ring.json").string() + "'",
                                    &out),
              0);
    EXPECT_EQ(out, "3 127 1\n");
}

TEST_F(WsDraw, BackdropTagsAndThePhase) {
    native_wide_16_9();
    place(kNode, {0x64808080u, 0x00000000u, 0x00000000u, 0x00100010u});
    gpu_ws_tag_background_prim(kNode);
    execute(kNode);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // Moving the packet from x 0 to 8 breaks the tag, because the position word is part of its
    // fingerprint.
    psx_write_word(kNode + 8, 0x00000008u);
    execute(kNode);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(ws_background_tag_stats.guard_mismatch, 1u);

    gpu_ws_reset_all();
    native_wide_16_9();
    gpu_ws_set_nw_phase_backdrop(1);
    next_frame();
    // Textured rectangles (0x64) at the start of the frame count as backdrop. The first shaded
    // triangle (0x30) ends that phase, and a rectangle after it no longer counts.
    const uint32_t ops[4] = {0x64, 0x64, 0x30, 0x64};
    const int want[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        gp0_cmd_buf[0] = ops[i] << 24;
        // With no source address no tag can decide, so the answer comes from the phase alone.
        gp0_cmd_source_addr = 0xFFFFFFFFu;
        ws_bg_phase_note(ops[i]);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), want[i]) << i;
    }
}

TEST_F(WsDraw, BackdropDetectorVetoesAShortBackdropOnTheSecondFrame) {
    gpu_ws_configure(83, 48, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    ASSERT_EQ(ws_nw_configured_offset(), 48);
    // One frame as the detector sees it: a textured rectangle 240 lines high, then a flat
    // triangle. The x is masked to the 11 bits of a packet vertex, so -48 goes in as 0x7D0.
    auto frame = [&](int x, int w) {
        next_frame();
        gp0_cmd_source_addr = 0xFFFFFFFFu;
        gp0_words_needed = 4;
        gp0_cmd_buf[0] = 0x64808080u;
        gp0_cmd_buf[1] = static_cast<uint32_t>(x) & 0x7FFu;
        gp0_cmd_buf[2] = 0;
        gp0_cmd_buf[3] = (240u << 16) | static_cast<uint32_t>(w);
        ws_bdx_note_command(0x64);
        gp0_cmd_buf[0] = 0x20000000u;
        ws_bdx_note_command(0x20);
    };
    WsBackdropDebug d;
    // A rectangle from 0 to 320 fills the native screen but leaves the two 48-pixel margins empty,
    // hence both full and short_. One such frame is not enough for the veto; the second in a row
    // sets it.
    frame(0, 320);
    gpu_ws_get_backdrop_debug(&d);
    EXPECT_EQ(d.full, 1);
    EXPECT_EQ(d.short_, 1);
    EXPECT_EQ(d.veto, 0);
    frame(0, 320);
    gpu_ws_get_backdrop_debug(&d);
    EXPECT_EQ(d.veto, 1);
    EXPECT_EQ(d.canon_pct, 100u);

    gpu_ws_reset_all();
    gpu_ws_configure(83, 48, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    // From -48 a width of 416 reaches 368, which is the native 320 plus 48 on each side, so
    // nothing is short and no veto follows.
    frame(-48, 416);
    frame(-48, 416);
    gpu_ws_get_backdrop_debug(&d);
    EXPECT_EQ(d.veto, 0);
    EXPECT_EQ(d.short_, 0);
    EXPECT_EQ(d.left_pct, 100u);
}

// ---- Camera view and column streaming ----

TEST_F(WsDraw, CameraViewFromTheLevelBounds) {
    native_wide_16_9();
    const uint32_t cam = 0x1F800200u, mn = 0x1F800202u, mx = 0x1F800204u, act = 0x1F800206u;
    gpu_ws_set_view_anchor(cam, mn, mx, act);
    struct Case {
        int16_t cx, lo, hi;
        uint8_t active;
        WsView want;
    };
    // The 106 extra pixels go where the level has room. At the left bound all of them go right and
    // the shift is (0 - 106) / 2 = -53. With hi at 140 there is room for 40, so the other 66
    // become 33 of padding per side and the shift is -20. With active at 0 the bounds are ignored
    // and the split is even.
    const Case cases[] = {
        {100, 100, 1000, 1, {0, 106, -53, 0, 0}},
        {500, 100, 1000, 1, {53, 53, 0, 0, 0}},
        {100, 100, 140, 1, {0, 40, -20, 33, 33}},
        {100, 100, 140, 0, {53, 53, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        psx_write_half(cam, static_cast<uint16_t>(c.cx));
        psx_write_half(mn, static_cast<uint16_t>(c.lo));
        psx_write_half(mx, static_cast<uint16_t>(c.hi));
        psx_write_half(act, c.active);
        ws_view_sample();
        WsView v;
        ws_view_current(&v);
        EXPECT_EQ(std::vector<int>({v.left, v.right, v.shift, v.pad_left, v.pad_right}),
                  std::vector<int>({c.want.left, c.want.right, c.want.shift, c.want.pad_left, c.want.pad_right}))
            << c.cx << " " << c.hi;
    }
}

TEST_F(WsDraw, StreamingEntryPointsAndHostArena) {
    native_wide_16_9();
    gpu_ws_kvx2_set_freshfix(0);
    // The margin of 53 pixels rounds up to 4 columns of 16. That gives 10 - 4 = 6 and 21 + 2 * 4 =
    // 29, and in pixels 100 - 64 = 36 and 100 + 64 = 164.
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_kvx2_bg_undercap(999), 1);
    // This base is accepted with 64 but refused with 31, and 64 is refused at a base 16 bytes
    // further on, so both the size and the base are checked.
    gpu_ws_bg2d_set_host_arena(0x80100000u, 31);
    EXPECT_EQ(gpu_ws_bg2d_host_arena_installed(), 0);
    gpu_ws_bg2d_set_host_arena(0x80100010u, 64);
    EXPECT_EQ(gpu_ws_bg2d_host_arena_installed(), 0);
    gpu_ws_bg2d_set_host_arena(0x80100000u, 64);
    EXPECT_EQ(gpu_ws_bg2d_host_arena_installed(), 1);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 10);  // the host arena variant streams nothing itself
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
}

TEST_F(WsDraw, PacketViewsFromHostColumnsAndViewLayers) {
    native_wide_16_9();
    // A host column packet: slot at the arena base, packet 4 bytes in, marker 24 bytes into it.
    const uint32_t arena = 0x00100000u, pkt = arena + 4;
    gpu_ws_bg2d_set_host_arena(0x80000000u | arena, 64);
    place(arena, {0x64808080u, 0x00100000u | 0x1F4u, 0, 0x00100010u});
    // Offset 12 is where place put the size word, so the shift takes its place.
    psx_write_word(pkt + 12, 0xFFF6u);  // x = -10 as the second variant's signed 16 bits
    psx_write_word(pkt + 16, 2);
    psx_write_word(pkt + 20, 3);
    psx_write_word(pkt + 24, 0x58324248u);
    execute(arena);
    ASSERT_EQ(ws_bg2d_host_packet(), arena);
    WsView v;
    ws_view_packet(&v);
    // The margins follow from shift and padding: 53 - 10 - 2 = 41 on the left and 53 + 10 - 3 = 60
    // on the right.
    EXPECT_EQ(std::vector<int>({v.left, v.right, v.shift, v.pad_left, v.pad_right}),
              std::vector<int>({41, 60, -10, 2, 3}));
    // Its vertex x is read as 16 bits: 0x1F4 would be 500 either way, 0x7F4 is -12 in 11 bits.
    int32_t x = 0, y = 0;
    parse_vertex(0x000007F4u, &x, &y);
    EXPECT_EQ(x, 0x7F4);
    // Removing the arena ends the 16-bit reading although the source address has not changed:
    // 0x7F4 is 2036, and 2036 - 2048 = -12.
    gpu_ws_bg2d_set_host_arena(0, 0);
    parse_vertex(0x000007F4u, &x, &y);
    EXPECT_EQ(x, -12);

    // A view layer: packets inside its address range take its view while the view is anchored.
    gpu_ws_set_manual_view_anchor(1, 10);
    gpu_ws_bg2d_begin_view_layer(1, 0x80010000u, 0);
    gpu_ws_bg2d_end_view_layer(1, 0x80010100u);
    // No packet was placed at kNode in this test; what counts is the source address that execute
    // sets.
    execute(kNode);  // kNode + 4 lies in [0x10000, 0x10100)
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, 10);
    gp0_cmd_source_addr = 0x00020004u;
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, 10);  // outside: the camera (manual) view, which has the same shift here
    WsView layer;
    EXPECT_EQ(gpu_ws_bg2d_get_view(1, &layer), 320);
}

// Loads "address halfword" lines printed by the layout script into guest memory.
void load_halves(const std::string& text) {
    // Both tokens are hexadecimal. Reading ends at the first incomplete pair, and a token that is
    // not a number makes std::stoul throw, which fails the test.
    std::istringstream in(text);
    std::string a, v;
    while (in >> a >> v)
        psx_write_half(static_cast<uint32_t>(std::stoul(a, nullptr, 16)),
                       static_cast<uint16_t>(std::stoul(v, nullptr, 16)));
}

TEST_F(WsDraw, RefillFillsTheWideRingFromTheBlockMap) {
    native_wide_16_9();
    std::string text;
    ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/widescreen/fixtures/make_bg2d.py", &text), 0);
    load_halves(text);
    gpu_ws_bg2d_configure(0x80020000u, 0x80030000u, 0x80024000u, 0x80024002u, 64, 1, 84, 1000);
    // Ring cells start as 0xFFFF so a clear is visible.
    for (uint32_t i = 0; i < 64u * 32u; ++i) psx_write_half(0x80030000u + 2 * i, 0xFFFF);
    // Before the refill the 0xFFFF cells differ from the map, so the count must be above 0;
    // starting at -1 shows that it was written at all.
    int mismatches = -1;
    gpu_ws_kvx2_validate(&mismatches);
    EXPECT_GT(mismatches, 0);
    psx_ws_kvx2_bg_refill_all();
    EXPECT_GT(gpu_ws_kvx2_refill_cols(), 21);
    // The return value has to be positive too, so that 0 mismatches cannot come from a check that
    // did nothing.
    EXPECT_GT(gpu_ws_kvx2_validate(&mismatches), 0);
    EXPECT_EQ(mismatches, 0);
    // The scroll is 32: columns -4..-3 lie left of x = 0 and were cleared (ring columns 62, 63).
    EXPECT_EQ(psx_read_half(0x80030000u + 63 * 2), 0);
    // The scroll of 32 is 2 columns and the margin starts 4 columns further left, at -2, which
    // wraps to 62 in the 64-column ring.
    EXPECT_EQ(psx_read_half(0x80030000u + 62 * 2), 0);
    // A column right of the native ones (x = 384) came from the map: block 1, tile column 8.
    EXPECT_EQ(psx_read_half(0x80030000u + 24 * 2), 0x1008);
}

// ---- Census and debug record ----

TEST_F(WsDraw, CensusDumpWritesTheNewestRowsAsCsv) {
    // An earlier test may have left a ring behind. Without one the dump returns 0 and creates no
    // file.
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;
    cvx_test::TempDir dir;
    const std::string path = (dir / "census.csv").string();
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // One flat triangle through GP0 from a guest address at frame 7.
    gpu_init();
    ws_test::display_320x240();
    gpu_ws_census_set(1);
    s_frame_count = 7;
    gpu_set_gp0_source(0x00012340u);
    // A flat triangle is four words: the colour, then (-5, 10), (100, 10) and (0, 80) with y in
    // the high half. The row takes x and y from the first vertex, and xmin and xmax from all
    // three.
    for (uint32_t w : {0x20FFFFFFu, 0x000AFFFBu, 0x000A0064u, 0x00500000u}) gpu_write_gp0(w);
    ASSERT_EQ(gpu_ws_census_seq(), 1u);
    EXPECT_EQ(gpu_ws_census_dump(7, 7, path.c_str()), 1);
    EXPECT_EQ(cvx_test::read_text(path),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "7,0x00012340,0,0,-5,10,-5,100,0,0x20,0\n");

    // A wrapped ring: the newest 2^21 rows, oldest first.
    for (uint32_t i = 0; i < GPU_CENSUS_CAPACITY; ++i) ws_census[i].frame = 0;
    // Rows 10 to 2097161 fill the ring exactly. The last ten wrap to slots 0 to 9, so the oldest
    // row sits in slot 10 and the dump has to begin there, not at slot 0.
    const uint64_t total = GPU_CENSUS_CAPACITY + 10;
    for (uint64_t n = total - GPU_CENSUS_CAPACITY; n < total; ++n)
        ws_census[n % GPU_CENSUS_CAPACITY].frame = static_cast<uint32_t>(n);
    ws_census_seq = total;
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path.c_str()), static_cast<long long>(GPU_CENSUS_CAPACITY));
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 -c \"import csv,sys; r=list(csv.DictReader(open(sys.argv[1]))); "
                                    "print(len(r), r[0]['frame'], r[-1]['frame'])\" '" + path + "'",
                                    &out),
              0);
    EXPECT_EQ(out, "2097152 10 2097161\n");
    // The directory does not exist, so the file cannot be opened; -1 keeps that apart from a dump
    // of 0 rows.
    EXPECT_EQ(gpu_ws_census_dump(0, 0, (dir / "no" / "such.csv").string().c_str()), -1);
    // Pointer and counter are cleared along with the buffer, so that nothing later reads freed
    // memory or rows counted here.
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;

    gpu_ws_get_debug(nullptr);
    projection_16_9();
    WsDebugInfo d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 1);
    EXPECT_EQ(d.squash[0], 3);
    EXPECT_EQ(d.squash[1], 4);
    EXPECT_EQ(d.auto_ui.ot_rank, -1);
}

}  // namespace
