// The cull-site tables and the two detectors of automatic screen-x culling, on code assembled by
// the cross assembler.
#include <algorithm>
#include <random>
#include <string>

#include "support/mips_asm.h"
#include "ws_fixture.h"

using ws_test::WsTest;

// Fifty entries go in, ten of them repeats and in random order. A return of 40 shows that repeats
// are dropped, and the lookups must work whatever order the caller used.
TEST_F(WsTest, AddressListsAreSortedDeduplicatedAndAliasFree) {
    std::vector<uint32_t> sites;
    for (uint32_t i = 0; i < 40; ++i) sites.push_back(0x80010000u + i * 0x40u);
    std::vector<uint32_t> given = sites;
    given.insert(given.end(), sites.begin(), sites.begin() + 10);  // duplicates
    std::mt19937 rng(43);
    std::shuffle(given.begin(), given.end(), rng);
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(given.data(), static_cast<int>(given.size())), 40);
    for (uint32_t a : sites) {
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(a), 1) << std::hex << a;
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(a + 0x20000000u), 1) << "KSEG1 alias";
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(a & 0x1FFFFFFFu), 1) << "KUSEG alias";
        // Sites lie 0x40 bytes apart, so the next instruction word is not a site. A lookup that
        // matched a range instead of the exact word would fail here.
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(a + 4), 0);
    }
    // The bias-lower list given unsorted.
    EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(given.data(), static_cast<int>(given.size())), 40);
    for (uint32_t a : sites) EXPECT_EQ(psx_ws_is_cull_bias_lower_site(a), 1);
    // Each of the three lists of a setter lands in its own table.
    const uint32_t bltz[] = {0x80020000u}, bgez[] = {0x80020004u}, keep[] = {0x80020008u, 0x8002000Cu};
    // The 2 fits the keep list's length and also the other two lists added together, so the
    // lookups below are what tells the tables apart.
    EXPECT_EQ(gpu_ws_set_branch_cull_sites(bltz, 1, bgez, 1, keep, 2), 2);
    EXPECT_EQ(psx_ws_is_cull_bltz_site(0x80020000u), 1);
    EXPECT_EQ(psx_ws_is_cull_bltz_site(0x80020004u), 0);
    EXPECT_EQ(psx_ws_is_cull_bgez_site(0x80020004u), 1);
    EXPECT_EQ(psx_ws_is_cull_branch_keep_site(0xA002000Cu), 1);
    // A null list and a negative count both return 0, and the former list does not survive them:
    // sites[0], found above, is gone afterwards.
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(nullptr, 5), 0);
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(sites.data(), -1), 0);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[0]), 0);
}

TEST_F(WsTest, ListsPastTheCapKeepTheFirst256AndSaySoOnce) {
    std::vector<uint32_t> sites;
    // Descending input tells cutting from sorting: sites[0] is 0x801004AC, sites[255] is
    // 0x801000B0 and sites[256] is 0x801000AC. Sorting before the cut would keep the lowest 256
    // and lose sites[0], so the cut has to follow the caller's order.
    for (uint32_t i = 0; i < 300; ++i) sites.push_back(0x80100000u + 4u * (299u - i));  // descending
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(sites.data(), 300), 256);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Comparing the whole captured text, not a part of it, is what catches a second copy of the
    // warning.
    EXPECT_EQ(err,
              "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
              "vanilla in interpreted code\n");
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[0]), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[255]), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[256]), 0) << "past the cap: vanilla";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(sites.data(), 300), 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the bias-lower list is cut silently";
}

TEST_F(WsTest, RecordTablesAndScalars) {
    // e holds the instruction word expected at the address, here SLTI $v0, $v0, 10. A site needs
    // both address and word to match.
    const uint32_t a[] = {0x80030000u}, e[] = {0x2842000Au};
    const int32_t five[] = {5};
    gpu_ws_set_cull_keep_sites(a, e, five, 1);
    projection_16_9();
    // Starting at 9 makes a missing write visible, since the expected result is 1.
    uint32_t out = 9;
    EXPECT_EQ(psx_ws_cull_keep_site(0xA0030000u, 0x2842000Au, 0, &out), 1);
    EXPECT_EQ(out, 1u) << "a keep result of 5 is stored as 1";
    EXPECT_EQ(psx_ws_cull_keep_site(0x80030000u, 0x2842000Bu, 0, &out), 0) << "another word is no site";
    // A width of 0 falls back to 320, while 256 further down is taken as given.
    EXPECT_EQ(gpu_ws_set_clip_edge_x_load_sites(a, 1, 0), 1);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    gpu_ws_set_clip_edge_x_load_sites(a, 1, 256);
    EXPECT_EQ(psx_ws_clip_edge_width(), 256);
    // The 16:9 margin is 53 and the guard of 1000 counts as 256, giving 309. The activation guard
    // of -5 takes nothing away, so that margin is 309 as well.
    gpu_ws_set_cull_guard_pixels(1000);
    gpu_ws_set_activation_guard_pixels(-5);
    EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
    EXPECT_EQ(psx_ws_activation_margin(), 53 + 256);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(224), 0);
    const uint32_t w[] = {256};
    // A given width list replaces the default instead of adding to it: 256 becomes a match and 320
    // stops being one.
    gpu_ws_set_cull_imms(w, 1, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
    uint32_t many[20];
    for (uint32_t i = 0; i < 20; ++i) many[i] = 0x80040000u + 4 * i;
    gpu_ws_set_local_viewport_width_sites(many, 20);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(many[15]), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(many[16]), 0) << "short lists keep 16";
}

// The code ANDs three vertex registers together and a branch consumes the result. The lookup
// answers with the register number of the vertex an AND takes in, or 0 for no site, after checking
// the words in guest memory at that moment.
TEST_F(WsTest, SxyFoldSitesFollowTheCodeInMemory) {
    const cvx_test::AsmResult code = cvx_test::mips_assemble(R"(
        and $t0, $a0, $t9
        and $t0, $t0, $a1
        and $t0, $t0, $a2
        bne $t0, $zero, 1f
        nop
    1:  nop)");
    ASSERT_GE(code.words.size(), 5u);
    const uint32_t base = 0x80050000u;
    for (size_t i = 0; i < code.words.size(); ++i) psx_write_word(base + 4u * static_cast<uint32_t>(i), code.words[i]);
    // Input 0 has a vertex count of 2 and is skipped; input 1 takes its slot.
    const int32_t kinds[] = {2, 3};
    // Each input owns four slots in fa, fe and vr, so input 1 starts at index 4 and leaves its
    // fourth slot 0. Registers 4, 5 and 6 are $a0, $a1 and $a2.
    const uint32_t fa[] = {0, 0, 0, 0, base, base + 4, base + 8, 0};
    const uint32_t fe[] = {0, 0, 0, 0, code.words[0], code.words[1], code.words[2], 0};
    const uint32_t vr[] = {0, 0, 0, 0, 4, 5, 6, 0};
    const uint32_t ca[] = {0, base + 12}, ce[] = {0, code.words[3]};
    gpu_ws_set_sxy_cull_sites(kinds, fa, fe, vr, ca, ce, 2);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 1);
    // The lookup passes physical addresses; the OR turns them into KSEG0 ones for psx_read_word.
    auto read = [](uint32_t phys) { return psx_read_word(phys | 0x80000000u); };
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4, code.words[1], read), 5u);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base, code.words[0], read), 4u);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4, code.words[0], read), 0u) << "another word";
    psx_write_word(base + 12, 0);  // the consumer was overwritten
    // The AND itself is unchanged, yet the answer is 0: a fold counts only while its consumer
    // still holds the recorded branch.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4, code.words[1], read), 0u);
}

// A function counts when it compares against both width and height, as both does with 320 and 224.
// widths compares with 320 and 321 but no height, and none loads the two numbers without
// comparing.
TEST_F(WsTest, ScreenCullFunctionDetector) {
    const cvx_test::AsmResult both = cvx_test::mips_assemble(R"(
        lh $v0, 0($a0)
        slti $v1, $v0, 320
        beq $v1, $zero, 1f
        nop
        slti $v1, $a1, 224
    1:  jr $ra
        nop)");
    const cvx_test::AsmResult widths = cvx_test::mips_assemble(R"(
        slti $v1, $v0, 320
        sltiu $v1, $a1, 321
        jr $ra
        nop)");
    const cvx_test::AsmResult none = cvx_test::mips_assemble("addiu $v0, $zero, 320\naddiu $v1, $zero, 224");
    ASSERT_FALSE(both.words.empty());
    EXPECT_EQ(psx_ws_func_has_screen_cull(both.words.data(), static_cast<int>(both.words.size())), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(widths.words.data(), static_cast<int>(widths.words.size())), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(none.words.data(), static_cast<int>(none.words.size())), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(both.words.data(), 0), 0);
}

TEST_F(WsTest, BltzExtentDetector) {
    // x + w < 0 and x - w against the screen width: the SUBU two words after the BLTZ.
    const cvx_test::AsmResult near = cvx_test::mips_assemble(R"(
        addu $v0, $a0, $a1
        bltz $v0, 1f
        nop
        subu $v1, $a0, $a1
        sltiu $v1, $v1, 320
    1:  nop)");
    const cvx_test::AsmResult far = cvx_test::mips_assemble(R"(
        addu $v0, $a0, $a1
        bltz $v0, 1f
        nop
        nop
        nop
        nop
        subu $v1, $a0, $a1
        sltiu $v1, $v1, 320
    1:  nop)");
    const cvx_test::AsmResult direct = cvx_test::mips_assemble(R"(
        bltz $a0, 1f
        slti $v0, $a0, 320
    1:  nop)");
    // The sum uses $a0 and $a1 but the difference $a0 and $a2, so the two compares do not describe
    // the same extent.
    const cvx_test::AsmResult other_sources = cvx_test::mips_assemble(R"(
        addu $v0, $a0, $a1
        bltz $v0, 1f
        subu $v1, $a0, $a2
        sltiu $v1, $v1, 320
    1:  nop)");
    // index is a word position. In near the BLTZ is word 1 and the SUBU word 3; in far the SUBU is
    // word 6, which is out of reach.
    struct Case {
        const char* name;
        const cvx_test::AsmResult* code;
        int index, want;
    } cases[] = {
        {"SUBU two words after, SLTIU 320 next", &near, 1, 1},
        {"SUBU five words after", &far, 1, 0},
        {"width compare right after the BLTZ", &direct, 0, 1},
        {"SUBU of other registers", &other_sources, 1, 0},
        {"not a BLTZ", &near, 0, 0},
        {"index out of range", &near, static_cast<int>(near.words.size()), 0},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.code->words.empty()) << c.name;
        EXPECT_EQ(psx_ws_cull_bltz_at(c.code->words.data(), static_cast<int>(c.code->words.size()), c.index), c.want)
            << c.name;
    }
}

// Malformed plugin calls stop the program through the fatal halt, naming the list or the site.
TEST(WsFatal, OversizedAndMalformedPluginTablesStop) {
    // 0x18400003 encodes a BLEZ and serves as the valid branch word in the calls below.
    std::vector<uint32_t> a(300, 0x80010000u), w(300, 0x18400003u);
    // EXPECT_EXIT runs the call in a child process, so the stop ends the child while the test goes
    // on, and nothing a call installs is left for the next one.
    EXPECT_EXIT(gpu_ws_set_masked_reject_sites(a.data(), w.data(), w.data(), 300), ::testing::ExitedWithCode(1),
                "corvantix: invalid masked reject site count 300\n.*masked_reject");
    // 0x24020001 is ADDIU $v0, $zero, 1, so the address is fine and the word is what gets refused.
    const uint32_t addr[] = {0x80070000u}, not_branch[] = {0x24020001u};
    EXPECT_EXIT(psx_mod_set_native_wide_nclip_sites(addr, not_branch, 1), ::testing::ExitedWithCode(1),
                "NCLIP site 0x80070000");
    const uint32_t misaligned[] = {0x80070002u};
    EXPECT_EXIT(psx_mod_set_native_wide_nclip_zero_sites(misaligned, w.data(), 1), ::testing::ExitedWithCode(1),
                "NCLIP zero site 0x80070002");
    EXPECT_EXIT(psx_mod_set_native_wide_nclip_previous_site(0x80090000u, 0x18400003u), ::testing::ExitedWithCode(1),
                "never set");
}
