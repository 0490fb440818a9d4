// GP0 intake: command assembly, polylines, CPU-to-VRAM transfers, linked-list nodes, and the
// drawing-environment, fill and copy commands.
#include "gpu/gpu_fixture.h"
#include "gpu/gpu_vram_dirty.h"

namespace {

// Feeds words to the GP0 intake and checks what it holds between words and what it does once a
// command is complete. Words gather in gp0_cmd_buf until the count from the table is reached; a
// polyline, marked -1 there, stays open until a terminator, and an upload until
// vram_write_remaining is 0. gp0_state tells these phases apart, with 0 meaning ready for a new
// command. Much of this state is global and is reset by the fixture, while the effects are read
// from vram and the recorded calls.
TEST_F(GpuTest, WordCountTable) {
    struct Case {
        uint32_t opcode;
        int words;
    } cases[] = {{0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9}, {0x30, 6},
                 {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4}, {0x58, -1}, {0x60, 3},
                 {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2}, {0x74, 3}, {0x78, 2}, {0x7C, 3}, {0x80, 4},
                 {0xA0, 3}, {0xC0, 3}, {0xE1, 1}, {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
    for (const Case& c : cases) EXPECT_EQ(gpu_gp0_command_word_count(c.opcode), c.words) << std::hex << c.opcode;
}

TEST_F(GpuTest, MonoPolylineTerminatorNeedsTwoVertices) {
    // The third word looks like a terminator but only one vertex has been taken: it is a vertex.
    gp0({0x48FFFFFFu, 0x00100010u, 0x55555555u});
    // State 3 is an open single-colour polyline. The word taken as a vertex decodes to (-683,
    // -683), 699 lines away from (16, 16) and so over the 511 limit.
    EXPECT_EQ(gp0_state, 3);
    EXPECT_EQ(polyline_has_prev, 2);  // taken as the second vertex (the segment itself is too tall to draw)
    // 50005000h ends a line just as 55555555h does: the top four bits of each half are 5 in both.
    gp0({0x50005000u});
    EXPECT_EQ(gp0_state, 0);

    rec::calls().clear();
    gp0({0x48000000u, 0x00000000u, 0x00100010u, 0x50005000u});
    EXPECT_EQ(gp0_state, 0);
    ASSERT_EQ(calls_named("draw_line").size(), 1u);
    EXPECT_EQ(calls_named("draw_line")[0].args, (std::vector<long long>{0, 0, 16, 16, 0}));
}

TEST_F(GpuTest, ShadedPolylineColourAfterFirstVertexIsNeverATerminator) {
    // The last word stands where the second vertex's colour belongs, so it is kept as a colour
    // although it has the terminator's pattern.
    gp0({0x58FF0000u, 0x00000000u, 0x50005000u});
    EXPECT_EQ(gp0_state, 4);
    EXPECT_EQ(polyline_has_prev, 2);
    // This vertex completes the first segment, (0,0) to (16,16).
    gp0({0x00100010u});
    ASSERT_EQ(calls_named("draw_shaded_line").size(), 1u);
    gp0({0x55555555u});  // after a segment a colour position may terminate
    EXPECT_EQ(gp0_state, 0);
}

TEST_F(GpuTest, PolylineSkipsOverlongSegmentsAndContinues) {
    gp0({0x48000000u, 0x00000000u, 0x000003FFu, 0x00000400u, 0x50005000u});
    // (0,0)->(1023,0) drawn; (1023,0)->(-1024,0) spans 2047: skipped.
    ASSERT_EQ(calls_named("draw_line").size(), 1u);
    // A skipped segment still moves the start point, so the next one would begin at the vertex
    // just received.
    EXPECT_EQ(polyline_prev_x, -1024);
}

TEST_F(GpuTest, EnvironmentWordsInsideACommandAreData) {
    gp0({0x2C808080u, 0, 0xE1000001u});
    // Executed as a command, that word would have set the page to 1.
    EXPECT_EQ(texpage_x, 0);
    // State 1 is a command still being collected: three of nine words are in.
    EXPECT_EQ(gp0_state, 1);
    EXPECT_EQ(gp0_cmd_buf[2], 0xE1000001u);
}

TEST_F(GpuTest, UploadOfOddPixelCountDropsTheLastHalf) {
    gp0({0xA0000000u, (2u << 16) | 4u, 0x00010003u});
    // Three pixels need (3 + 1) / 2 = 2 words, low half first; the high half of the second word is
    // padding.
    EXPECT_EQ(vram_write_remaining, 2u);
    gp0({0x22221111u, 0x44443333u});
    EXPECT_EQ(gp0_state, 0);
    EXPECT_EQ(vram[2 * 1024 + 4], 0x1111u);
    EXPECT_EQ(vram[2 * 1024 + 6], 0x3333u);
    EXPECT_EQ(vram[2 * 1024 + 7], 0u);
    auto in = calls_named("vram_transfer_in");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].args, (std::vector<long long>{4, 2, 3, 1, 0x1111, 0x2222, 0x3333}));
}

TEST_F(GpuTest, UploadWrapsAtTheRightEdge) {
    gp0({0xA0000000u, 1020u, 0x00010008u});
    gp0({0x00010000u, 0x00030002u, 0x00050004u, 0x00070006u});
    EXPECT_EQ(vram[1020], 0u);
    EXPECT_EQ(vram[1023], 3u);
    // The wrap stays on the same row: pixel 4 goes to x 0 of row 0, not to row 1.
    EXPECT_EQ(vram[0], 4u);
    EXPECT_EQ(vram[3], 7u);
    auto in = calls_named("vram_transfer_in");
    ASSERT_EQ(in.size(), 1u);
    // The backend gets one unsplit transfer, with x 1020 and width 8.
    EXPECT_EQ(in[0].args, (std::vector<long long>{1020, 0, 8, 1, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(GpuTest, FullSizeUploadExpectsAllWordsAndStaysInsideVram) {
    gp0({0xA0000000u, 0x01FF03FFu, 0});  // x 1023, y 511, size 0 = 1024 x 512
    EXPECT_EQ(vram_write_w, 1024u);
    EXPECT_EQ(vram_write_h, 512u);
    // 1024 x 512 pixels at two per word. The loop below must send exactly this many, or the state
    // does not return to 0.
    EXPECT_EQ(vram_write_remaining, 262144u);
    for (uint32_t i = 0; i < 262144u; ++i) gpu_write_gp0(0x00010001u);
    EXPECT_EQ(gp0_state, 0);
    auto in = calls_named("vram_transfer_in");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].args[2], 1024);
    EXPECT_EQ(in[0].args[3], 512);
    EXPECT_EQ(vram[0], 1u);
    EXPECT_EQ(vram[511 * 1024 + 1023], 1u);
}

TEST_F(GpuTest, UploadRespectsMaskBits) {
    vram[0] = 0x8001u;
    gp0({0xE6000002u});  // check mask
    gp0({0xA0000000u, 0, 0x00010002u, 0x00050004u});
    // Bit 15 was set, so the pixel is protected and the incoming 4 is dropped; the neighbour at x
    // 1 is free and takes 5.
    EXPECT_EQ(vram[0], 0x8001u);
    EXPECT_EQ(vram[1], 0x0005u);
    auto in = calls_named("vram_transfer_in");
    ASSERT_EQ(in.size(), 1u);
    // The transfer carries what VRAM holds after the mask check, not the word that was sent.
    EXPECT_EQ(in[0].args[4], 0x8001);
    // Replaces both bits, so checking is now off, and stored pixels get bit 15: 3 becomes 8003h.
    gp0({0xE6000001u});  // set mask
    gp0({0xA0000000u, 2u, 0x00010001u, 0x00000003u});
    EXPECT_EQ(vram[2], 0x8003u);
}

TEST_F(GpuTest, UploadMarksDirtyRows) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gp0({0xA0000000u, (510u << 16), 0x00040001u, 1u, 2u});
    // Four rows from 510 wrap at the bottom: 510, 511, 0 and 1.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(GpuTest, UnknownOpcodeStops) {
    // The exit happens in a child process, so this test goes on with its own state intact, and the
    // message is matched as a regular expression.
    EXPECT_EXIT(gpu_write_gp0(0xF3123456u), ::testing::ExitedWithCode(1),
                "GPU GP0 unknown command 0xF3 \\(word 0xF3123456\\)");
    EXPECT_EXIT(gpu_write_gp0(0x1F000000u), ::testing::ExitedWithCode(1),
                "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

TEST_F(GpuTest, FillRoundsToSixteenPixelColumns) {
    gp0({0x02F8F8F8u, 0x0010001Fu, 0x00020001u});
    gp0({0x02000000u, 0, 0x00010000u});
    gp0({0x02000000u, 0, 0x000103F8u});
    auto f = calls_named("fill_rect");
    ASSERT_EQ(f.size(), 3u);
    // x 31 rounds down to 16, while width 1 rounds up to 16.
    EXPECT_EQ(f[0].args, (std::vector<long long>{16, 16, 16, 2, 0x7FFF}));
    // Zero stays zero here, unlike in a copy, where it means the full size.
    EXPECT_EQ(f[1].args[2], 0);
    // 1016 + 15 = 1031, cut to a multiple of 16, is 1024.
    EXPECT_EQ(f[2].args[2], 1024);
}

TEST_F(GpuTest, CopySizeZeroMeansWholeVram) {
    gp0({0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0});
    auto c = calls_named("copy_rect");
    ASSERT_EQ(c.size(), 1u);
    // Positions are masked to 10 and 9 bits, hence 1023 and 511.
    EXPECT_EQ(c[0].args, (std::vector<long long>{1023, 511, 1023, 511, 1024, 512}));
}

TEST_F(GpuTest, EnvironmentCommands) {
    gp0({0xE3000000u | (600u << 10)});
    // Kept as sent, although it lies below the last VRAM row.
    EXPECT_EQ(draw_area_top, 600);
    gp0({0xE5000400u});
    // Offsets are signed 11-bit fields, so 400h is -1024; y sits in bits 11 to 21.
    EXPECT_EQ(draw_offset_x, -1024);
    gp0({0xE53FF800u});
    EXPECT_EQ(draw_offset_y, -1);
    EXPECT_EQ(g_doff_cnt_this, 2);
    gp0({0xE1000800u | 0x7FFu});
    // Bit 11 was set in the command but has no effect.
    EXPECT_EQ(texture_disable, 0);
    EXPECT_EQ(texpage_x, 15);
    EXPECT_EQ(draw_to_display, 1);
    EXPECT_EQ(calls_named("set_dither").back().args[0], 1);
    EXPECT_EQ(gpu_color15(0x00F8F8F8u), 0x7FFFu);
    EXPECT_EQ(gpu_color15(0x00070707u), 0u);
}

TEST_F(GpuTest, LinkedListNodeMatchesWordByWordDelivery) {
    // A fill, then a flat triangle cut by the end of the node and completed by the next one.
    const uint32_t node1[] = {0x02001F00u, 0x00000000u, 0x00100010u, 0x20FFFFFFu, 0x00000000u};
    const uint32_t node2[] = {0x00000010u, 0x00100000u};
    const uint64_t writes = gp0_write_count;
    gpu_gp0_submit_node(0x80010000u, 5, node1);
    // Two of the triangle's four words are in; the partial command survives the end of the node.
    EXPECT_EQ(gp0_state, 1);
    gpu_gp0_submit_node(0x80020000u, 2, node2);
    EXPECT_EQ(gp0_state, 0);
    EXPECT_EQ(draw_ops(), (std::vector<std::string>{"fill_rect", "draw_flat_triangle"}));
    // Both nodes count, 5 + 2 words.
    EXPECT_EQ(gp0_write_count - writes, 7u);
    // Node word sources resolve to their physical RAM address (node + 4 + 4 x index).
    EXPECT_EQ(gp0_cmd_source_addr, 0x00010010u);
}

TEST_F(GpuTest, UploadAndReadHistories) {
    for (int i = 0; i < 129; ++i) gp0({0xA0000000u, 0, 0x00010002u, 0xAAAA5555u});
    EXPECT_EQ(gpu_get_a0_count(), 128);
    int x, y, w, h;
    uint32_t w0, w1, n;
    // Valid indexes run from 0 to 127.
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &w0, &w1, &n), 0);
    ASSERT_EQ(gpu_get_a0_history(0, &x, &y, &w, &h, &w0, &w1, &n), 1);
    EXPECT_EQ(w0, 0xAAAA5555u);
    EXPECT_EQ(n, 1u);

    // The reads are never drained; a new one is accepted while the last is pending.
    for (uint32_t i = 0; i < 300; ++i) gp0({0xC0000000u, i, 0x00010001u});
    EXPECT_EQ(gpu_get_c0_count(), 256);
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    uint32_t f, sp, s1, d0, d1;
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &f, &sp, &s1, &d0, &d1, &n), 1);
    // Index 0 is the oldest kept entry: 300 - 256 = 44.
    EXPECT_EQ(x, 44);  // the 45th read
}

}  // namespace
