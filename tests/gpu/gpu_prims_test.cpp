// Polygons, rectangles and lines as they reach the backend.
#include "gpu/gpu_fixture.h"
#include "machine/mod_memory.h"
#include "gpu/mod_texture_banks.h"

namespace {

// Sends polygon, rectangle and line packets and checks which backend operations come out, with
// which arguments. A primitive's vertices are decoded from signed 11-bit fields, which vtx packs,
// and moved by the drawing offset. Primitives that are too large or miss the drawing area are
// dropped, and some quads turn into one rectangle instead of two triangles. Settings such as the
// page and the offset persist from packet to packet within a test, so the order of the packets
// matters.
uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FFu) << 16 | ((uint32_t)x & 0x7FFu); }

TEST_F(GpuTest, VertexDecoding) {
    struct Case {
        uint32_t word;
        int x, y;
    } cases[] = {{0x07FF07FFu, -1, -1}, {0x03FF03FFu, 1023, 1023}, {0x04000400u, -1024, -1024}, {0xF800F800u, 0, 0}};
    for (const Case& c : cases) {
        int32_t x, y;
        parse_vertex(c.word, &x, &y);
        EXPECT_EQ(x, c.x) << std::hex << c.word;
        EXPECT_EQ(y, c.y) << std::hex << c.word;
    }
}

// The limits are 1023 across and 511 down. Spans of 1023 and 511 are drawn; 1024 and 512 are
// refused, so two of the four remain.
TEST_F(GpuTest, TriangleSizeLimit) {
    gp0({0x20000000u, vtx(-512, 0), vtx(511, 0), vtx(0, 10)});
    gp0({0x20000000u, vtx(-512, 0), vtx(512, 0), vtx(0, 10)});
    gp0({0x20000000u, vtx(0, 0), vtx(10, 511), vtx(0, 10)});
    gp0({0x20000000u, vtx(0, -256), vtx(10, 256), vtx(0, 10)});
    EXPECT_EQ(calls_named("draw_flat_triangle").size(), 2u);
}

TEST_F(GpuTest, QuadHalfBeyondLimitDrawsOnlyTheOtherHalf) {
    // The halves are P0-P1-P2 and P1-P2-P3, and each is measured on its own.
    gp0({0x28000000u, vtx(0, 0), vtx(-100, 0), vtx(0, 10), vtx(1000, 10)});  // P3 1100 from P1
    auto t = calls_named("draw_flat_triangle");
    ASSERT_EQ(t.size(), 1u);
    // x of the first and third corners: both 0 fits only the P0-P1-P2 half.
    EXPECT_EQ(t[0].args[0], 0);
    EXPECT_EQ(t[0].args[4], 0);
}

TEST_F(GpuTest, RejectedTexturedTriangleStillSetsThePage) {
    const uint32_t page = 5u | 1u << 4 | 2u << 5 | 1u << 7;
    // The page travels in the upper half of the second texture word. The triangle is 1024 wide,
    // one over the limit, but its page must still take effect for what follows.
    gp0({0x24808080u, vtx(-512, 0), 0, vtx(512, 0), page << 16, vtx(0, 0), 0});
    EXPECT_TRUE(draw_ops().empty());
    EXPECT_EQ(texpage_x, 5);
    EXPECT_EQ(texpage_y, 1);
    EXPECT_EQ(semi_transparency, 2);
    EXPECT_EQ(texpage_colors, 1);
}

TEST_F(GpuTest, DrawingAreaCullIsWholeOrNothing) {
    // Moves only the left and top edges, to 100 and 10; right and bottom stay as the fixture set
    // them.
    gp0({0xE3000000u | (10u << 10) | 100u});
    // Reaches x 99, one short of the left edge. The next triangle touches x 100, which is enough
    // to keep it.
    gp0({0x20000000u, vtx(0, 20), vtx(99, 20), vtx(50, 40)});
    EXPECT_TRUE(draw_ops().empty());
    gp0({0x20000000u, vtx(0, 20), vtx(100, 20), vtx(50, 40)});
    auto t = calls_named("draw_flat_triangle");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].args[0], 0);  // sent whole: clipping is the backend's
}

TEST_F(GpuTest, TexturedQuadTakesTheRectanglePath) {
    // Sends a 16 x 16 square whose u runs from u0 to u1 and whose v runs from 0 to 16.
    auto quad = [](int u0, int u1) {
        GpuTest::gp0({0x2C808080u, vtx(0, 0), (uint32_t)u0, vtx(16, 0), (uint32_t)u1, vtx(0, 16),
                      (uint32_t)u0 | 16u << 8, vtx(16, 16), (uint32_t)u1 | 16u << 8});
    };
    // Sixteen texels over sixteen pixels is one to one, so the plain rectangle serves; 32 texels,
    // or a reversed u, need the scaled one.
    quad(0, 16);
    quad(0, 32);
    quad(16, 0);
    EXPECT_EQ(draw_ops(), (std::vector<std::string>{"draw_textured_rect", "draw_textured_rect_scaled",
                                                    "draw_textured_rect_scaled"}));
    auto s = calls_named("draw_textured_rect_scaled");
    EXPECT_EQ(s[1].args[4], 16);  // mirrored: from u 16 to u 0
    EXPECT_EQ(s[1].args[6], 0);
}

TEST_F(GpuTest, SemiTransparentFlatQuadIsOneRectangle) {
    // Bit 1 of the opcode asks for blending. A single rectangle touches each pixel once, so none
    // along the diagonal can be blended twice.
    gp0({0x2A0000FFu, vtx(0, 0), vtx(32, 0), vtx(0, 16), vtx(32, 16)});
    EXPECT_EQ(draw_ops(), (std::vector<std::string>{"draw_flat_rect"}));
    rec::calls().clear();
    gp0({0x280000FFu, vtx(0, 0), vtx(32, 0), vtx(0, 16), vtx(32, 16)});
    EXPECT_EQ(draw_ops(), (std::vector<std::string>{"draw_flat_triangle", "draw_flat_triangle"}));
}

TEST_F(GpuTest, ShadedColoursByKind) {
    gp0({0x34808080u, vtx(0, 0), 0, 0x00808080u, vtx(10, 0), 0, 0x00808080u, vtx(0, 10), 0});
    gp0({0x30808080u, vtx(0, 0), 0x00808080u, vtx(10, 0), 0x00808080u, vtx(0, 10)});
    auto st = calls_named("draw_shaded_textured_triangle");
    ASSERT_EQ(st.size(), 1u);
    // Textured shading passes the 24-bit colour on, with the opcode byte removed.
    EXPECT_EQ(st[0].args[4], 0x808080);
    auto g = calls_named("draw_gouraud_triangle");
    ASSERT_EQ(g.size(), 1u);
    // Plain shading converts to 15 bits: 80h >> 3 = 16 in each channel, which packs to 4210h.
    EXPECT_EQ(g[0].args[2], 0x4210);
}

TEST_F(GpuTest, OffsetAppliesToVertices) {
    // x is in the low 11 bits and y in the 11 above, so this is (3, 5).
    gp0({0xE5000000u | (5u << 11) | 3u});
    gp0({0x20000000u, vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    auto t = calls_named("draw_flat_triangle");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].args[0], 3);
    EXPECT_EQ(t[0].args[1], 5);
}

// Lines obey the same limits as triangles: spans of 1023 and 511 pass, 1024 and 512 do not.
TEST_F(GpuTest, LineSpanLimit) {
    gp0({0x40000000u, vtx(-512, 0), vtx(511, 0)});
    gp0({0x40000000u, vtx(-512, 0), vtx(512, 0)});
    gp0({0x40000000u, vtx(0, 0), vtx(0, 511)});
    gp0({0x40000000u, vtx(0, -256), vtx(0, 256)});
    EXPECT_EQ(calls_named("draw_line").size(), 2u);
}

TEST_F(GpuTest, MonoVariableRectangleSizeWord) {
    gp0({0x60000000u, vtx(0, 0), 0x00100400u});
    gp0({0x60000000u, vtx(0, 0), 0x02000010u});
    auto r = calls_named("draw_flat_rect");
    ASSERT_EQ(r.size(), 2u);
    // A width of 1024 is capped at 1023; masking it to ten bits would have given 0. The height of
    // 512 becomes 511 in the same way.
    EXPECT_EQ(r[0].args[2], 1023);
    EXPECT_EQ(r[0].args[3], 16);
    EXPECT_EQ(r[1].args[3], 511);
}

TEST_F(GpuTest, TexturedVariableRectangleOfSizeZeroDrawsNothing) {
    gp0({0x64808080u, vtx(0, 0), 0, 0});
    EXPECT_TRUE(draw_ops().empty());
}

TEST_F(GpuTest, FixedRectangleCulling) {
    // The area now starts at (100, 100), so both sprites lie wholly outside it.
    gp0({0xE3000000u | (100u << 10) | 100u});
    gp0({0x78000000u, vtx(0, 0)});  // 16x16: never culled
    gp0({0x70000000u, vtx(0, 0)});  // 8x8: culled
    EXPECT_EQ(draw_ops(), (std::vector<std::string>{"draw_flat_rect"}));
}

TEST_F(GpuTest, RectanglesUseTheEnvironmentPage) {
    gp0({0xE1000000u | 3u | 1u << 4 | 1u << 5 | 2u << 7 | 3u << 12});  // bits 12-13 ignored
    // The upper half is the palette position: x in units of 16, so 1 gives 16, and y from bit 6
    // up, here 2. The lower half holds u 40h and v 0.
    gp0({0x6C808080u, vtx(4, 4), 0x0040u | (1u << 16) | (2u << 22)});
    auto r = calls_named("draw_textured_rect");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args, (std::vector<long long>{4, 4, 1, 1, 0x40, 0, 16, 2, 3 | 1 << 4 | 1 << 5 | 2 << 7}));
}

TEST_F(GpuTest, ShadedQuadCapture) {
    gpu_arm_shaded_quad_capture();
    gp0({0x38000001u, vtx(0, 0), 2u, vtx(10, 0), 3u, vtx(0, 10), 4u, vtx(10, 10)});
    GpuShadedQuadCapture* buf = nullptr;
    // Asserted rather than expected, because buf is read next and is null until the call fills it
    // in.
    ASSERT_EQ(gpu_get_shaded_quad_capture(&buf), 1);
    EXPECT_EQ(buf[0].color[3], 4u);
    EXPECT_EQ(buf[0].x[3], 10);
    // Capturing disarms itself, so the second quad is not added and the count stays 1.
    EXPECT_EQ(sq_cap_armed, 0);
    gp0({0x38000001u, vtx(0, 0), 2u, vtx(10, 0), 3u, vtx(0, 10), 4u, vtx(10, 10)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&buf), 1);
}

TEST_F(GpuTest, CountersAndCensus) {
    // One of each kind: a no-op, a fill, a triangle, an environment word and a copy.
    gp0({0x00000000u, 0x02000000u, 0, 0, 0x20000000u, vtx(-30, 0), vtx(0, 0), vtx(0, 5), 0xE2000000u,
         0x80000000u, 0, 0, 0x00010001u});
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop, 1u);
    EXPECT_EQ(fill, 1u);
    EXPECT_EQ(draw, 1u);
    EXPECT_EQ(env, 1u + 2u);  // the fixture's two drawing-area commands
    EXPECT_EQ(copy, 1u);
    // Only the low byte selects the counter, so 1E2h reads that of E2h.
    EXPECT_EQ(gpu_get_opcode_count(0x1E2), 1u);
    ASSERT_NE(ws_census, nullptr);
    // The triangle alone leaves a record; the fill and the copy do not.
    EXPECT_EQ(ws_census_seq, 1u);
    // The cast brings back the sign of a coordinate held as 16 bits.
    EXPECT_EQ((int16_t)ws_census[0].xmin, -30);
    EXPECT_EQ(ws_census[0].opcode, 0x20);
}

// A triangle that samples a mod texture bank has no pixels in VRAM: the software path skips it;
// the same packet with no bank id, or from outside the arenas, draws as usual.
TEST_F(GpuTest, BankedTrianglesFromAnArenaAreLeftToTheBankRenderer) {
    psx_mod_memory_reset_session();
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(64, 4);
    ASSERT_NE(arena, 0u);
    // The bank id is split over the unused top bytes of the second and third colour words: 0102h
    // puts 02h in the second and 01h in the third.
    auto send = [](uint32_t source, uint32_t bank) {
        // Set before the packet, because the source address decides whether the id counts.
        gpu_set_gp0_source(source);
        gp0({0x34808080u, vtx(0, 0), 0, 0x00808080u | (bank & 0xFF) << 24, vtx(10, 0), 0,
             0x00808080u | (bank >> 8) << 24, vtx(0, 10), 0});
    };
    send(arena, 0x0102);
    EXPECT_TRUE(calls_named("draw_shaded_textured_triangle").empty());
    send(arena, 0);
    EXPECT_EQ(calls_named("draw_shaded_textured_triangle").size(), 1u);
    send(0x00010000u, 0x0102);
    // The list is not cleared between sends, so this is the earlier triangle plus one more.
    EXPECT_EQ(calls_named("draw_shaded_textured_triangle").size(), 2u);
    // The banks outlive the test, so they are emptied for the next one.
    mod_texture_banks_reset_session();
}

}  // namespace
