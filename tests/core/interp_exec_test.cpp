// The interpreter on hand-encoded instructions: arithmetic edge cases, refusals, address errors
// (also in a branch delay slot), COP0 moves, linking branches and the load-delay slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/slow_features.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kBase = 0x80100000u;

uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
uint32_t J(uint32_t op, uint32_t target) { return (op << 26) | ((target >> 2) & 0x3FFFFFFu); }
constexpr uint32_t NOP = 0;

class Interp : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
    }
    void TearDown() override { dirty_ram_ld_delay_discard(); }
    // Places the words at kBase as code written at run time and points the CPU there.
    void place(const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(kBase + 4u * static_cast<uint32_t>(i), words[i]);
        dirty_ram_mark_executable_range(kBase & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
        cpu.pc = kBase;
    }
    CPUState cpu;
};

struct AluCase {
    const char* name;
    uint32_t insn;
    uint32_t a, b;           // r8, r9 before
    uint32_t reg;            // register checked (32 = lo, 33 = hi)
    uint32_t want;
};

TEST_F(Interp, ArithmeticEdgeCases) {
    const AluCase cases[] = {
        {"ADD wraps without an exception", R(32, 8, 9, 10), 0x7FFFFFFFu, 1, 10, 0x80000000u},
        {"ADDI wraps without an exception", I(8, 8, 10, 1), 0x7FFFFFFFu, 0, 10, 0x80000000u},
        {"SUB wraps", R(34, 8, 9, 10), 0x80000000u, 1, 10, 0x7FFFFFFFu},
        {"DIV min by -1 lo", R(26, 8, 9, 0), 0x80000000u, 0xFFFFFFFFu, 32, 0x80000000u},
        {"DIV min by -1 hi", R(26, 8, 9, 0), 0x80000000u, 0xFFFFFFFFu, 33, 0},
        {"DIV negative by 0 lo", R(26, 8, 9, 0), 0xFFFFFFF9u, 0, 32, 1},
        {"DIV positive by 0 lo", R(26, 8, 9, 0), 7, 0, 32, 0xFFFFFFFFu},
        {"DIV by 0 hi", R(26, 8, 9, 0), 0xFFFFFFF9u, 0, 33, 0xFFFFFFF9u},
        {"DIVU by 0", R(27, 8, 9, 0), 5, 0, 32, 0xFFFFFFFFu},
        {"DIVU by 0 hi", R(27, 8, 9, 0), 5, 0, 33, 5},
        {"MULT signed hi", R(24, 8, 9, 0), 0xFFFFFFFEu, 3, 33, 0xFFFFFFFFu},
        {"MULTU hi", R(25, 8, 9, 0), 0xFFFFFFFEu, 3, 33, 2},
        {"SRA", R(3, 0, 9, 10, 4), 0, 0x80000000u, 10, 0xF8000000u},
        {"SRAV uses rs mod 32", R(7, 8, 9, 10), 36, 0x80000000u, 10, 0xF8000000u},
        {"SLT signed", R(42, 8, 9, 10), 0xFFFFFFFFu, 0, 10, 1},
        {"SLTU unsigned", R(43, 8, 9, 10), 0xFFFFFFFFu, 0, 10, 0},
        {"SLTIU sign-extends then compares unsigned", I(11, 8, 10, 0xFFFF), 5, 0, 10, 1},
        {"ANDI zero-extends", I(12, 8, 10, 0x8001), 0xFFFFFFFFu, 0, 10, 0x8001},
        {"NOR", R(39, 8, 9, 10), 0x0F0F0000u, 0x000000F0u, 10, 0xF0F0FF0Fu},
        {"write to r0 is discarded", R(33, 8, 9, 0), 1, 2, 0, 0},
        {"SPECIAL function 1 does nothing", R(1, 8, 9, 10), 1, 2, 10, 0x12345678u},
    };
    for (const AluCase& c : cases) {
        SetUp();
        place({c.insn, NOP});
        cpu.gpr[8] = c.a;
        cpu.gpr[9] = c.b;
        cpu.gpr[10] = 0x12345678u;
        ASSERT_EQ(interp_step(&cpu), 1) << c.name;
        const uint32_t got = c.reg == 32 ? cpu.lo : (c.reg == 33 ? cpu.hi : cpu.gpr[c.reg]);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(cpu.pc, kBase + 4) << c.name;
    }
}

TEST_F(Interp, RefusalsLeaveTheStateAlone) {
    struct Case {
        uint32_t insn;
        const char* reason;
    } cases[] = {
        {0x48200000u, "COP2 op"},             // COP2 rs 1
        {I(1, 8, 2, 0), "REGIMM rt"},
    };
    for (const Case& c : cases) {
        SetUp();
        place({c.insn});
        const uint64_t aborts = g_dirty_ram_aborts;
        EXPECT_EQ(interp_step(&cpu), 0);
        EXPECT_EQ(std::string(g_unsupported_reason), c.reason);
        EXPECT_EQ(g_unsupported_pc, kBase);
        EXPECT_EQ(g_unsupported_insn, c.insn);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
        EXPECT_EQ(cpu.pc, kBase);
    }
}

// Encodings the R3000A does not define raise Reserved Instruction (code 10); coprocessor
// instructions whose usable bit is clear raise Coprocessor Unusable (code 11, Cause.CE = the
// coprocessor), COP0 only in user mode. The guest's handler takes them at the vector, as the
// console does, instead of the run stopping.
TEST_F(Interp, ReservedAndUnusableInstructionsEnterTheVector) {
    struct Case {
        const char* name;
        uint32_t insn, sr;
        uint32_t code, ce;
    } cases[] = {
        {"unassigned COP0 operation", 0x43E00000u, 0, 10, 0},
        {"TLBR", 0x42000001u, 0, 10, 0},
        {"COP0 move to an unassigned rs", 0x40200000u, 0, 10, 0},
        {"primary opcode 63", 0xFC000000u, 0, 10, 0},
        {"primary opcode 20", 0x50000000u, 0, 10, 0},
        {"COP1", 0x44000000u, 0, 11, 1},
        {"COP3", 0x4C000000u, 0, 11, 3},
        {"LWC1", I(49, 8, 1, 0), 0, 11, 1},
        {"SWC3", I(59, 8, 1, 0), 0, 11, 3},
        {"MFC0 in user mode", R(0, 0, 9, 12) | (16u << 26), 0x2u, 11, 0},
        {"RFE in user mode", 0x42000010u, 0x2u, 11, 0},
        {"LWC0 in user mode", I(48, 8, 1, 0), 0x2u, 11, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        place({c.insn, NOP});
        cpu.gpr[8] = 0x80000100u;
        cpu.gpr[9] = 0x5555u;
        cpu.cop0[PSX_COP0_SR] = c.sr | 0x1u;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (3u << 28) | (7u << 2) | 0x300u;
        cpu.cop0[PSX_COP0_BADVADDR] = 0xABCDu;
        interp_step(&cpu);
        EXPECT_EQ(g_unsupported_seen, 0u) << c.name;
        EXPECT_EQ(cpu.pc, 0x80000080u) << c.name;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kBase) << c.name;
        const uint32_t cause = cpu.cop0[PSX_COP0_CAUSE];
        EXPECT_EQ((cause >> 2) & 31u, c.code) << c.name;
        EXPECT_EQ(cause >> 31, 0u) << c.name;
        EXPECT_EQ(cause & 0x300u, 0x300u) << c.name << ": software interrupt bits kept";
        if (c.code == 11) {
            EXPECT_EQ((cause >> 28) & 3u, c.ce) << c.name;
        }
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, ((c.sr | 1u) << 2) & 0x3Cu) << c.name;
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0xABCDu) << c.name;
        EXPECT_EQ(cpu.gpr[9], 0x5555u) << c.name << ": nothing executed";
    }

    // The same instructions run where the console runs them.
    SetUp();
    place({R(0, 0, 9, 12) | (16u << 26), NOP});  // MFC0 r9, SR in user mode with CU0 set
    cpu.cop0[PSX_COP0_SR] = 0x10000002u;
    interp_step(&cpu);
    EXPECT_EQ(cpu.pc, kBase + 4);
    EXPECT_EQ(cpu.gpr[9], 0x10000002u);

    // In a delay slot the exception names the branch and sets BD; the branch does not replace
    // the vector with its destination. With BEV the vector is in the ROM.
    SetUp();
    place({I(4, 0, 0, 4), 0x43E00000u, NOP});
    cpu.cop0[PSX_COP0_SR] = 1u << 22;
    interp_step(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kBase);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 10u);
}

TEST_F(Interp, AddressErrors) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t r8;
        uint32_t badvaddr, code_field;
    } cases[] = {
        {"LW low bits 2", {I(35, 8, 9, 2)}, 0x80000100u, 0x80000102u, 4},
        {"LH odd", {I(33, 8, 9, 1)}, 0x80000100u, 0x80000101u, 4},
        {"SH odd", {I(41, 8, 9, 1)}, 0x80000100u, 0x80000101u, 5},
        {"SW unaligned", {I(43, 8, 9, 3)}, 0x80000100u, 0x80000103u, 5},
        {"JR to an odd target skips its slot", {R(8, 8, 0, 0), I(9, 0, 11, 1)}, 0x80000101u, 0x80000101u, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        place(c.code);
        cpu.gpr[8] = c.r8;
        cpu.cop0[PSX_COP0_SR] = 0x5u;  // IEc and KUc: pushed to the previous pair
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (7u << 2);
        interp_step(&cpu);
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.badvaddr) << c.name;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kBase) << c.name;
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, c.code_field) << c.name;
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 0u) << c.name << ": BD only for delay slots";
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x14u) << c.name;
        EXPECT_EQ(cpu.pc, 0x80000080u) << c.name;
        EXPECT_EQ(cpu.gpr[11], 0u) << c.name;
    }
    SetUp();
    place({I(35, 8, 9, 0)});
    cpu.gpr[8] = 0x80000102u;
    cpu.cop0[PSX_COP0_SR] = 1u << 22;  // BEV
    interp_step(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
}

// The R3000A names the branch in EPC and sets Cause.BD for an exception in its delay slot, and
// the branch must not replace the vector with its own destination.
TEST_F(Interp, AddressErrorInADelaySlotNamesTheBranch) {
    for (uint32_t branch : {I(4, 0, 0, 4), J(2, kBase + 0x40), J(3, kBase + 0x40)}) {
        SetUp();
        place({branch, I(35, 8, 9, 1), NOP});
        cpu.gpr[8] = 0x80000100u;
        interp_step(&cpu);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kBase);
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x80000101u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u);
        EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 4u);
    }
}

// A jump in a branch's delay slot is legal on the R3000A: its own delay slot is the instruction
// at the branch's destination, then it goes to its own destination. An exception in that slot
// names the jump (EPC) with Cause.BD, not the word before the faulting instruction.
TEST_F(Interp, ControlTransferInADelaySlotRunsAsTheConsoleRunsIt) {
    place({I(4, 0, 0, 4), J(2, kBase + 0x80), NOP, NOP, NOP, I(9, 0, 9, 7), I(9, 0, 9, 99)});
    EXPECT_EQ(interp_step(&cpu), 1);
    EXPECT_EQ(cpu.gpr[9], 7u) << "the branch's destination ran once, as the jump's delay slot";
    EXPECT_EQ(cpu.pc, kBase + 0x80);
    EXPECT_EQ(g_unsupported_seen, 0u);

    SetUp();
    place({I(4, 0, 0, 4), J(2, kBase + 0x80), NOP, NOP, NOP, I(35, 8, 9, 1)});
    cpu.gpr[8] = 0x80000100u;
    interp_step(&cpu);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kBase + 4) << "the jump owns the slot that faulted";
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 4u);
}

TEST_F(Interp, Cop0Moves) {
    place({R(0, 0, 8, 13) | (16u << 26) | (4u << 21), R(0, 0, 9, 13) | (16u << 26), 0x42000010u});
    cpu.gpr[8] = 0xFFFFFFFFu;
    cpu.cop0[PSX_COP0_CAUSE] = 0x0000007Cu;
    cpu.cop0[PSX_COP0_SR] = 0x3Cu;
    EXPECT_EQ(interp_step(&cpu), 1);  // MTC0 Cause
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x0000037Cu) << "only the software interrupt bits change";
    EXPECT_EQ(interp_step(&cpu), 1);  // MFC0 r9, Cause
    EXPECT_EQ(cpu.gpr[9], 0x0000037Cu);
    EXPECT_EQ(interp_step(&cpu), 1);  // RFE
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x3Fu);
}

TEST_F(Interp, LinkingBranchesLinkWhetherTakenOrNot) {
    place({I(1, 8, 16, 8), NOP, NOP});  // BLTZAL r8 (not taken)
    cpu.gpr[8] = 1;
    interp_step(&cpu);
    EXPECT_EQ(cpu.gpr[31], kBase + 8);
    EXPECT_EQ(cpu.pc, kBase + 8);
}

TEST_F(Interp, LwlLwrSwlSwrMergeLittleEndian) {
    psx_write_word(0x80000200u, 0x44332211u);
    psx_write_word(0x80000204u, 0x88776655u);
    // Unaligned word at 0x80000201 by LWR/LWL, then stored to 0x80000303 by SWR/SWL.
    place({I(38, 8, 9, 1), I(34, 8, 9, 4), NOP, I(46, 10, 9, 3), I(42, 10, 9, 6)});
    cpu.gpr[8] = 0x80000200u;
    cpu.gpr[9] = 0xAABBCCDDu;
    cpu.gpr[10] = 0x80000300u;
    EXPECT_EQ(interp_run(&cpu, 5), 5u);
    EXPECT_EQ(cpu.gpr[9], 0x55443322u);
    EXPECT_EQ(psx_read_word(0x80000300u), 0x22000000u);
    EXPECT_EQ(psx_read_word(0x80000304u), 0x00554433u);
}

struct LdCase {
    const char* name;
    std::vector<uint32_t> code;
    uint32_t steps;
    uint32_t reg;
    uint32_t want;
};

TEST_F(Interp, LoadDelaySlot) {
    const uint32_t lw5 = I(35, 8, 5, 0);  // r5 <- [0x80000200] = 0x11111111
    const LdCase cases[] = {
        {"next instruction reads the old value", {lw5, R(33, 5, 0, 6), NOP}, 2, 6, 5},
        {"the load lands after the slot", {lw5, R(33, 5, 0, 6), NOP}, 2, 5, 0x11111111u},
        {"LWL in the slot merges into the loaded value", {lw5, I(34, 8, 5, 5), NOP}, 2, 5, 0x22221111u},
        {"the slot's own write wins", {lw5, I(9, 0, 5, 1), NOP}, 2, 5, 1},
        {"the second instruction sees the new value", {lw5, NOP, R(33, 5, 0, 6)}, 3, 6, 0x11111111u},
        {"a load in a taken branch's slot delays the target",
         {I(4, 0, 0, 2), lw5, NOP, R(33, 5, 0, 6), NOP}, 2, 6, 5},
        {"a load in a branch's slot not taken delays the word after the slot",
         {I(5, 0, 0, 8), lw5, R(33, 5, 0, 6), NOP}, 2, 6, 5},
        {"a load in the slot of a jump that sits in a taken branch's slot delays the jump's target",
         {I(4, 0, 0, 3), J(2, kBase + 0x20), NOP, NOP, lw5, NOP, NOP, NOP, R(33, 5, 0, 6), NOP}, 2, 6, 5},
        {"a load in the slot of a branch not taken that sits in a jump's slot delays the word after it",
         {J(2, kBase + 0x10), I(5, 0, 0, 8), NOP, NOP, lw5, R(33, 5, 0, 6), NOP}, 2, 6, 5},
        {"LW r31 then JAL: the link wins", {I(35, 8, 31, 0), J(3, kBase + 0x10), NOP, NOP, NOP}, 2, 31, kBase + 12},
    };
    for (const LdCase& c : cases) {
        SetUp();
        dirty_ram_ld_delay_discard();
        psx_write_word(0x80000200u, 0x11111111u);
        psx_write_word(0x80000204u, 0x22222222u);
        place(c.code);
        cpu.gpr[5] = 5;
        cpu.gpr[8] = 0x80000200u;
        EXPECT_EQ(interp_run(&cpu, c.steps), c.steps) << c.name;
        EXPECT_EQ(cpu.gpr[c.reg], c.want) << c.name;
    }
}

TEST_F(Interp, LoadOfAnUnchangedValueArmsNothing) {
    psx_write_word(0x80000200u, 5);
    place({I(35, 8, 5, 0), R(33, 5, 0, 6)});
    cpu.gpr[5] = 5;
    cpu.gpr[8] = 0x80000200u;
    interp_step(&cpu);
    PsxLoadDelaySlot s;
    dirty_ram_ld_delay_save(&s);
    EXPECT_EQ(s.armed, 0u);
}

TEST_F(Interp, ChargesGuestCycles) {
    place({I(9, 0, 8, 1), I(9, 0, 8, 2), I(9, 0, 8, 3)});
    g_psx_icache_active = 0;  // fetches cost nothing extra: one cycle per instruction remains
    psx_slow_features_refresh();
    psx_cycles_flush_pending();
    const uint64_t before = psx_get_cycle_count();
    interp_run(&cpu, 3);
    psx_cycles_flush_pending();
    EXPECT_EQ(psx_get_cycle_count() - before, 3u);
}

}  // namespace

namespace {

// A RAM load is outstanding for 5 cycles after its slot; the instructions behind it that do not
// read its target run in that shadow. Charges per instruction after the first (a LW of r11 or
// an ADDIU to r11 that leaves nothing pending):
//   LW:    the next instruction pays its own cycle while it moves the load's 5 into place;
//          the next five use them up (0 each); the seventh pays again.
//   ADDIU: every instruction pays 1.
// A reader of r11 inside the shadow still runs free (the count is used before the read ends it),
// but the instruction after it pays.
TEST_F(Interp, LoadFromRamOverlapsTheInstructionsBehindIt) {
    struct Case {
        const char* name;
        uint32_t first;
        std::vector<uint32_t> rest;
        std::vector<uint32_t> want;  // cycles per instruction of `rest`
    };
    const uint32_t addiu9 = I(9, 0, 9, 1), addiu10 = I(9, 0, 10, 2);
    const Case cases[] = {
        {"independent after a load", I(35, 8, 11, 0), {addiu9, addiu10, addiu9, addiu10, addiu9, addiu10, addiu9},
         {1, 0, 0, 0, 0, 0, 1}},
        {"independent after a non-load", I(9, 0, 11, 7), {addiu9, addiu10, addiu9, addiu10, addiu9, addiu10, addiu9},
         {1, 1, 1, 1, 1, 1, 1}},
        {"a reader of the target ends the overlap", I(35, 8, 11, 0), {addiu9, addiu10, R(33, 11, 0, 12), addiu9},
         {1, 0, 0, 1}},
    };
    g_psx_icache_active = 0;  // fetches cost nothing: only the timing step and the load charge
    psx_slow_features_refresh();
    psx_write_word(0x80000200u, 0x1234u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words{c.first};
        words.insert(words.end(), c.rest.begin(), c.rest.end());
        place(words);
        psx_cpu_state_init(&cpu);
        cpu.pc = kBase;
        cpu.gpr[8] = 0x80000200u;
        psx_cycles_flush_pending();
        uint64_t before = psx_get_cycle_count();
        interp_step(&cpu);
        psx_cycles_flush_pending();
        // LW with nothing pending before it: 1 (slot) + 5 (RAM) + 2 (no load pending) = 8.
        EXPECT_EQ(psx_get_cycle_count() - before, (c.first >> 26) == 35u ? 8u : 1u);
        for (size_t i = 0; i < c.rest.size(); ++i) {
            before = psx_get_cycle_count();
            interp_step(&cpu);
            psx_cycles_flush_pending();
            EXPECT_EQ(psx_get_cycle_count() - before, c.want[i]) << "instruction " << i;
        }
        dirty_ram_ld_delay_discard();
    }
}

}  // namespace
