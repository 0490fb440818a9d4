// The interpreter's widescreen sites on code assembled by the cross assembler: the real
// widescreen layer answers the site predicates, and a recording double stands in for the
// backdrop's value and ring, which the backdrop work owns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp/interp_fast.h"
#include "machine/load_delay_slot.h"
#include "core/interp/interp_ws_backdrop.h"
#include "core/interp/interp_ws_sites.h"
#include "core/interp_iface.h"
#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"
#include "support/mips_asm.h"
#include "widescreen/widescreen.h"

namespace {

// Assembles short MIPS snippets, steps them through the interpreter and checks the registers to
// see where widescreen handling changes a result. The fixture loads a snippet at kBase with place,
// looks up its labels with at and steps to one of them with run_to; widen switches the real
// widescreen layer to 16:9. Backdrop calls go through the global table g_ws_backdrop_calls, which
// SetUp replaces with the bd_ functions and TearDown puts back. One test runs no code at all and
// hands assembled words straight to the backdrop analysis.
constexpr uint32_t kBase = 0x80100000u;

// One recorded bd_ring call. The five trailing arguments of the ring are dropped.
struct BackdropCall {
    uint32_t pc;
    int kind;
    int32_t magnitude, operand, result;
};
std::vector<BackdropCall> s_bd_calls;
int s_bd_preload = 0;
int bd_preload() { return s_bd_preload; }
// Each side has its own base, so a result tells which side was asked and whether the magnitude
// arrived: operand 20 with magnitude 20 gives 1040 on the left and 1020 + 1020 = 2040 on the
// right.
int32_t bd_value(int32_t operand, int right, int32_t magnitude) {
    return operand + (right ? 2000 : 1000) + magnitude;
}
void bd_ring(uint32_t pc, int kind, int32_t magnitude, int32_t operand, int32_t result, int32_t, uint32_t, uint32_t,
             uint32_t, uint32_t) {
    s_bd_calls.push_back({pc, kind, magnitude, operand, result});
}

class InterpWsSites : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // No service falls due while a snippet is being stepped.
        psx_next_service_cycle = UINT64_MAX;
        s_frame_count = 5000;
        // Selects the 320-pixel mode, the width the snippets compare against and the margins are
        // worked out from.
        hres1 = 1;
        hres2 = 0;
        h_display_x1 = h_display_x2 = 0;
        display_depth = 0;
        display_disabled = 0;
        gpu_ws_reset_all();
        // Every test loads its code at the same address, so entries left by another test could
        // match, and the analysis counts below are expected to start from 0.
        cvx_interp::ws_cache_clear();
        // Saved before the next line overwrites the table, for TearDown to restore.
        saved_ = cvx_interp::g_ws_backdrop_calls;
        cvx_interp::g_ws_backdrop_calls = {bd_preload, bd_value, bd_ring};
        s_bd_calls.clear();
        s_bd_preload = 0;
    }
    void TearDown() override {
        cvx_interp::g_ws_backdrop_calls = saved_;
        gpu_ws_reset_all();
        // A load still waiting in its delay slot would otherwise land in the next test's
        // registers.
        dirty_ram_ld_delay_discard();
    }
    cvx_test::AsmResult place(const std::string& src) {
        cvx_test::AsmResult code = cvx_test::mips_assemble(src);
        EXPECT_FALSE(code.words.empty());
        for (size_t i = 0; i < code.words.size(); ++i)
            psx_write_word(kBase + 4u * static_cast<uint32_t>(i), code.words[i]);
        // The range is marked by physical address: 0x80100000 becomes 0x00100000.
        dirty_ram_mark_executable_range(kBase & 0x1FFFFFFFu, static_cast<uint32_t>(code.words.size() * 4));
        cpu.pc = kBase;
        return code;
    }
    uint32_t at(const cvx_test::AsmResult& code, const char* label) { return kBase + code.labels.at(label); }
    // Runs instructions (a branch with its delay slot counts as one) until the PC is `stop`.
    void run_to(uint32_t stop) {
        // The limit of 64 steps ends a snippet that never reaches the label, and the PC check
        // below then fails.
        for (int i = 0; i < 64 && cpu.pc != stop; ++i) ASSERT_EQ(interp_step(&cpu), 1);
        // If the last step was a load, its value is still pending; flushing puts it in the
        // registers before the caller reads them.
        dirty_ram_ld_delay_flush(cpu.gpr);
        ASSERT_EQ(cpu.pc, stop);
    }
    // At 16:9 the 320-pixel width grows to 426, which is 106 more, or a margin of 53 on each side.
    // The expected values in the tests come from these numbers.
    static void widen() {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
    }
    CPUState cpu;
    cvx_interp::WsBackdropCalls saved_{};
};

}  // namespace

// Each s_ label is a site of a different kind. The four cases show that neither the site tables
// nor the wide picture alone changes a result; only both together do.
TEST_F(InterpWsSites, ConfiguredSitesChangeResultsOnlyWhenWidened) {
    const cvx_test::AsmResult code = place(R"(
    s_slti:  slti $v0, $a0, 320
    s_bltz:  bltz $a1, 1f
             nop
             addiu $t0, $zero, 1
    1:
    s_neg:   subu $v1, $zero, $a2
    s_lw:    lw $t1, 0($a3)
             nop
    s_lui:   lui $t2, 0x0140
    s_keep:  blez $zero, 2f
             nop
             addiu $t3, $zero, 1
    2:
    end:     nop)");
    const uint32_t slti[] = {at(code, "s_slti")}, bltz[] = {at(code, "s_bltz")}, keep[] = {at(code, "s_keep")};
    const uint32_t neg[] = {at(code, "s_neg")}, lw[] = {at(code, "s_lw")}, lui[] = {at(code, "s_lui")};
    // The LUI table takes the expected instruction word beside the address. Labels are byte
    // offsets, hence the division by 4.
    const uint32_t lui_word[] = {code.words[code.labels.at("s_lui") / 4]};
    // The word s_lw loads through $a3. It equals the edge value 320 registered for that site, and
    // reads as 320 + 53 = 373 when widened.
    psx_write_word(0x80001000u, 320);
    struct Case {
        const char* name;
        bool sites, wide;
        uint32_t v0, t0, v1, t1, t2, t3;
    } cases[] = {
        {"no sites, 4:3", false, false, 0, 0, static_cast<uint32_t>(-10), 320, 0x01400000u, 0},
        {"no sites, 16:9", false, true, 0, 0, static_cast<uint32_t>(-10), 320, 0x01400000u, 0},
        {"sites, 4:3", true, false, 0, 0, static_cast<uint32_t>(-10), 320, 0x01400000u, 0},
        {"sites, 16:9", true, true, 1, 1, static_cast<uint32_t>(-63), 373, 0x01AA0000u, 1},
    };
    for (const Case& c : cases) {
        // Tables and aspect persist between cases, so each one starts from none.
        gpu_ws_reset_all();
        if (c.sites) {
            gpu_ws_set_explicit_cull_sites(nullptr, 0, slti, 1, nullptr, 0);
            gpu_ws_set_branch_cull_sites(bltz, 1, nullptr, 0, keep, 1);
            gpu_ws_set_negsub_cull_sites(neg, 1);
            gpu_ws_set_clip_edge_x_load_sites(lw, 1, 320);
            gpu_ws_set_signed_x_bound_sites(lui, lui_word, 1);
        }
        if (c.wide) widen();
        // The gate follows the site tables, not the aspect: it is already 1 at 4:3.
        EXPECT_EQ(g_psx_ws_interp_live, c.sites ? 1 : 0) << c.name;
        if (c.sites) {
            EXPECT_EQ(psx_interp_slow_features_armed(), 1) << "the fast path stands aside";
        }
        // Clears $t0 and $t3, which a taken branch leaves unwritten; a 1 from an earlier case
        // would otherwise look like a fall-through.
        psx_cpu_state_init(&cpu);
        cpu.pc = kBase;
        cpu.gpr[4] = 350;
        cpu.gpr[5] = static_cast<uint32_t>(-40);
        cpu.gpr[6] = 10;
        cpu.gpr[7] = 0x80001000u;
        run_to(at(code, "end"));
        EXPECT_EQ(cpu.gpr[2], c.v0) << c.name << ": slti 350 < 320 (+53)";
        EXPECT_EQ(cpu.gpr[8], c.t0) << c.name << ": bltz -40 is taken at 4:3, not once -40 >= -53";
        EXPECT_EQ(cpu.gpr[3], c.v1) << c.name << ": subu from zero, minus the margin";
        EXPECT_EQ(cpu.gpr[9], c.t1) << c.name << ": clip edge load";
        EXPECT_EQ(cpu.gpr[10], c.t2) << c.name << ": lui 320 << 16 widened to 426 << 16";
        EXPECT_EQ(cpu.gpr[11], c.t3) << c.name << ": a taken blez at a keep site falls through";
    }
}

TEST_F(InterpWsSites, AutomaticCullDetectionIsCachedPerInstruction) {
    const cvx_test::AsmResult code = place(R"(
    s_slti:  slti $v0, $a0, 320
             slti $v1, $a1, 224
    end:     nop)");
    gpu_ws_set_auto_hooks(1, 0);
    widen();
    cpu.gpr[4] = 350;
    run_to(at(code, "end"));
    EXPECT_EQ(cpu.gpr[2], 1u);
    const cvx_interp::WsCacheStats first = cvx_interp::ws_cache_stats();
    // Two SLTIs ran but only one was analysed: the compare with 224 does not go through the cache,
    // as the single extra hit below confirms.
    EXPECT_EQ(first.analyses, 1u);
    cpu.pc = kBase;
    run_to(at(code, "end"));
    EXPECT_EQ(cvx_interp::ws_cache_stats().analyses, 1u) << "a hit";
    EXPECT_EQ(cvx_interp::ws_cache_stats().hits, first.hits + 1);
    // The words stay the same; only the generation moves, and that alone must make the entry
    // stale.
    g_dirty_ram_code_gen += 1;
    cpu.pc = kBase;
    run_to(at(code, "end"));
    EXPECT_EQ(cvx_interp::ws_cache_stats().analyses, 2u) << "the code generation changed";
    // The word at the PC changes (a height compare now): analysed again, and no width immediate.
    const cvx_test::AsmResult other = cvx_test::mips_assemble("slti $v0, $a0, 321");
    psx_write_word(kBase, other.words[0]);
    cpu.pc = kBase;
    run_to(at(code, "end"));
    EXPECT_EQ(cvx_interp::ws_cache_stats().analyses, 3u);
    // 350 is not below 321, so the 1 shows that the new immediate was widened too.
    EXPECT_EQ(cpu.gpr[2], 1u);
    // Without the height compare nearby the function is not screen-cull code.
    const cvx_test::AsmResult nop = cvx_test::mips_assemble("nop");
    psx_write_word(kBase + 4, nop.words[0]);
    // The SLTI's own word did not change, so the generation has to move for its neighbour's
    // removal to be noticed.
    g_dirty_ram_code_gen += 1;
    cpu.pc = kBase;
    run_to(at(code, "end"));
    EXPECT_EQ(cpu.gpr[2], 0u);
}

// The three ANDs keep the X sign bit only if all three vertices have it set. With -20, -30 and
// -100 a plain fold gives 0x8000; with a margin of 53 the first two no longer count as off-screen,
// so the fold gives 0.
TEST_F(InterpWsSites, SxyFoldThroughTheInterpreter) {
    const cvx_test::AsmResult code = place(R"(
    f0:  and $t0, $a0, $t9
    f1:  and $t0, $t0, $a1
    f2:  and $t0, $t0, $a2
    use: bne $t0, $zero, 1f
         nop
    1:
    end: nop)");
    const int32_t kinds[] = {3};
    const uint32_t fa[] = {at(code, "f0"), at(code, "f1"), at(code, "f2"), 0};
    const uint32_t fe[] = {code.words[0], code.words[1], code.words[2], 0};
    // Register numbers 4, 5 and 6 are $a0, $a1 and $a2, the vertex operand of each AND listed in
    // fa.
    const uint32_t vr[] = {4, 5, 6, 0};
    const uint32_t ca[] = {at(code, "use")}, ce[] = {code.words[3]};
    gpu_ws_set_sxy_cull_sites(kinds, fa, fe, vr, ca, ce, 1);
    widen();
    cpu.gpr[25] = 0x8000u;  // the mask: x's sign bit
    cpu.gpr[4] = static_cast<uint32_t>(-20) & 0xFFFFu;  // within the margin
    cpu.gpr[5] = static_cast<uint32_t>(-30) & 0xFFFFu;
    cpu.gpr[6] = static_cast<uint32_t>(-100) & 0xFFFFu;  // beyond it
    run_to(at(code, "end"));
    EXPECT_EQ(cpu.gpr[8], 0u) << "every vertex is within the margin: not all off-screen";
}

TEST_F(InterpWsSites, BackdropAnalysisFindsTheBoundPair) {
    const char* window = R"(
        lui $v0, 0x1f80
        lh $v1, 0x176($v0)
        lui $at, 0x6666
        ori $at, $at, %s
        mult $v1, $at
        mfhi $t0
        sra $t1, $t0, 5
    lo:  addiu $a0, $t1, 10
    hi:  addiu $a1, $t1, 30
    end: jr $ra
        nop)";
    char src[1024];
    // Only the low half of the constant differs. Multiplying by 0x66666667, taking HI and shifting
    // right by 5 divides by 80; the second snippet's 0x66666666 must not be accepted.
    std::snprintf(src, sizeof src, window, "0x6667");
    const cvx_test::AsmResult good = cvx_test::mips_assemble(src);
    std::snprintf(src, sizeof src, window, "0x6666");
    const cvx_test::AsmResult bad = cvx_test::mips_assemble(src);
    // The camera load sits after a J's delay slot: the flow joins from the branch(es) to it.
    const char* joined = R"(
        lui $v0, 0x1f80
        beq $a2, $zero, 1f
        nop
        %s
        j 2f
        nop
    1:  lh $v1, 0x176($v0)
        lui $at, 0x6666
        ori $at, $at, 0x6667
        mult $at, $v1
        mfhi $t0
        sra $t1, $t0, 5
    lo: addiu $a0, $t1, -8
        or $a1, $t1, $zero
    2:  jr $ra
        nop)";
    std::snprintf(src, sizeof src, joined, "");
    const cvx_test::AsmResult join = cvx_test::mips_assemble(src);
    // Adds a second branch to label 1, so the camera load can be reached from two branches.
    std::snprintf(src, sizeof src, joined, "bne $a3, $zero, 1f\n        nop");
    const cvx_test::AsmResult two_joins = cvx_test::mips_assemble(src);
    struct Case {
        const char* name;
        const cvx_test::AsmResult* code;
        const char* label;
        int kind;
        int32_t magnitude;
    } cases[] = {
        {"smaller offset: left", &good, "lo", 1, 20},
        {"larger offset: right", &good, "hi", 2, 20},
        {"not a use", &good, "end", 0, 0},
        {"constant 0x66666666", &bad, "lo", 0, 0},
        {"join from one branch, ADDIU", &join, "lo", 1, 8},
        {"join, a move counts as 0", &join, "2", 0, 0},
        {"two branches join: no site", &two_joins, "lo", 0, 0},
    };
    const uint32_t start = 0x00100000u;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.code->words.empty()) << c.name;
        uint32_t off = 0;
        // The row labelled 2 stands for the move right after lo, so its offset is worked out from
        // lo.
        if (std::string(c.label) != "2") off = c.code->labels.at(c.label);
        else off = c.code->labels.at("lo") + 4;  // the move after the first use
        // Starts at -1, so the rows expecting 0 pass only if the analysis stores a magnitude even
        // when it finds no site.
        int32_t mag = -1;
        const int kind =
            psx_ws_backdrop_kind_at(c.code->words.data(), static_cast<int>(c.code->words.size()), start, start + off, &mag);
        if (std::string(c.label) == "2") {
            // This row is checked against the values here, not those in the table. The offsets are
            // -8 and 0, so the move is the larger one, on the right, with magnitude 8.
            EXPECT_EQ(kind, 2) << c.name;
            EXPECT_EQ(mag, 8) << c.name;
            continue;
        }
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(mag, c.magnitude) << c.name;
    }
}

TEST_F(InterpWsSites, BackdropBoundsReachTheBackdropWhilePreloading) {
    const cvx_test::AsmResult code = place(R"(
        lui $v0, 0x1f80
        lh $v1, 0x176($v0)
        lui $at, 0x6666
        ori $at, $at, 0x6667
        mult $v1, $at
        mfhi $t0
        sra $t1, $t0, 5
    lo:  addiu $a0, $t1, 10
    hi:  addiu $a1, $t1, 30
    end: nop)");
    psx_write_half(0x1F800176u, 800);  // camera x: 800 / 80 = 10
    // With the preload still off, the first run must leave both bounds plain: 10 + 10 = 20 in $a0.
    gpu_ws_set_auto_hooks(0, 1);       // arms the interpreter's gate
    run_to(at(code, "end"));
    EXPECT_EQ(cpu.gpr[4], 20u) << "the preload is off: plain";
    EXPECT_TRUE(s_bd_calls.empty());
    s_bd_preload = 1;
    // Only the registers are reset; the camera value in memory stays at 800 for the second run.
    psx_cpu_state_init(&cpu);
    cpu.pc = kBase;
    run_to(at(code, "end"));
    EXPECT_EQ(cpu.gpr[4], 20u + 1000u + 20u);
    EXPECT_EQ(cpu.gpr[5], 40u + 2000u + 20u);
    ASSERT_EQ(s_bd_calls.size(), 2u);
    EXPECT_EQ(s_bd_calls[0].pc, at(code, "lo"));
    EXPECT_EQ(s_bd_calls[0].kind, 1);
    EXPECT_EQ(s_bd_calls[0].magnitude, 20);
    // The operand is the finished sum, 10 + 10, not the $t1 value the ADDIU starts from.
    EXPECT_EQ(s_bd_calls[0].operand, 20);
    EXPECT_EQ(s_bd_calls[1].kind, 2);
    EXPECT_EQ(g_ws_bd_from_interp, 1);
    // The fixture does not reset this global, so the test clears it itself.
    g_ws_bd_from_interp = 0;
}
