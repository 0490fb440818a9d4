// Hand-written functions in the generated BIOS form, driving the runtime routines they use.
#include <gtest/gtest.h>

#include <vector>

#include "core/bios_generated_runtime.h"
#include "core/native_inline.h"
#include "machine/native_contract.h"
#include "machine/dispatch_trace.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

// Blocks of the kernel function in the order they ran: each block pushes its own physical address,
// so a resume at 0x548 leaves one entry and a run from the top leaves 0x540, then 0x548. SetUp
// empties it for each case.
std::vector<uint32_t> g_blocks;

}  // namespace

// Kernel function at physical 0x540 with one resume point, the block at 0x548.
extern "C" void OpenBIOS_func_00000540(CPUState* cpu) {
    // The value returned here picks the starting block. 0xBFC1E51C is the resume key of block
    // 0x548; any other value goes on to the first block.
    switch (psx_bios_gen_enter(cpu, 0x540u)) {
    case 0xBFC1E51Cu:
        goto block_548;
    default:
        break;
    }
    g_blocks.push_back(0x540u);
    // Only the first block writes v0, so 7 there means that it ran and 0 that it was skipped.
    cpu->gpr[2] = 7;
block_548:
    g_blocks.push_back(0x548u);
    cpu->gpr[3] += 1;
    cpu->pc = cpu->gpr[31];  // jr ra: back to the dispatcher
    // Closes the level that the entry call opened. Without it g_psx_cyc_bb_defer would not come
    // back to its earlier depth, which the continuation test compares.
    psx_cyc_bb_defer_end();
}

// Hands the runtime both the key and the function, which is then entered again and reaches
// block_548 through its own switch.
extern "C" void OpenBIOS_func_00000540_cont_BFC1E51C(CPUState* cpu) {
    psx_bios_gen_continue(cpu, 0xBFC1E51Cu, OpenBIOS_func_00000540);
}

// A word load and a SYSCALL in the BIOS form.
extern "C" void test_bios_load(CPUState* cpu) {
    psx_bios_gen_enter(cpu, 0x1FC01000u);
    const uint32_t a = cpu->gpr[5];
    // Checked before the load, so a misaligned address is reported with this instruction's PC and
    // the bus is never asked.
    if (!psx_bios_gen_word_ok(cpu, a, 0xBFC01000u)) return;
    cpu->gpr[2] = cpu->read_word(a);
    // A nonzero result means leaving the function now, with the level closed; zero means the call
    // was completed in place and the code below goes on.
    if (psx_bios_gen_syscall(cpu, 0xBFC01004u)) {
        psx_cyc_bb_defer_end();
        return;
    }
    cpu->gpr[3] = 0x5A;  // the instruction after the SYSCALL
    cpu->pc = cpu->gpr[31];
    psx_cyc_bb_defer_end();
}

namespace {

class BiosGenerated : public ::testing::Test {
protected:
    void SetUp() override {
        boot_memory();
        psx_cpu_state_init(&cpu);
        g_blocks.clear();
        g_psx_last_fn_entry = 0;
    }
    CPUState cpu{};
};

TEST_F(BiosGenerated, ContinuationEntryResumesAtItsBlock) {
    cpu.gpr[31] = 0x80001234u;
    const int32_t depth = g_psx_cyc_bb_defer;
    OpenBIOS_func_00000540_cont_BFC1E51C(&cpu);
    EXPECT_EQ(g_blocks, (std::vector<uint32_t>{0x548u}));
    EXPECT_EQ(g_psx_last_fn_entry, 0x540u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(cpu.pc, 0x80001234u);
    EXPECT_EQ(g_psx_cyc_bb_defer, depth);

    // A resume key the function does not have, and a plain entry: both run from the entry.
    for (uint32_t key : {0xBFC00004u, 0u}) {
        g_blocks.clear();
        // The resume key travels in cpu.pc. 0xBFC00004 matches no case of the switch, so it runs
        // both blocks just as 0 does.
        cpu.pc = key;
        OpenBIOS_func_00000540(&cpu);
        EXPECT_EQ(g_blocks, (std::vector<uint32_t>{0x540u, 0x548u})) << std::hex << key;
        EXPECT_EQ(cpu.gpr[2], 7u);
    }
}

TEST(BiosGeneratedKeys, ResumeKeysAndImageAddresses) {
    // Kernel blocks move by a fixed distance into the ROM: 0x548 + 0xBFC1DFD4 = 0xBFC1E51C, and
    // 0x46A0 gives 0xBFC22674. ROM blocks only change segment, from 0x1FC0xxxx to 0xBFC0xxxx.
    const struct {
        uint32_t block, key;
    } cases[] = {{0x548u, 0xBFC1E51Cu}, {0x46A0u, 0xBFC22674u}, {0x1FC095F8u, 0xBFC095F8u}, {0x1FC0B160u, 0xBFC0B160u}};
    for (auto c : cases) {
        EXPECT_EQ(psx_bios_gen_resume_key(c.block), c.key) << std::hex << c.block;
        EXPECT_EQ(psx_bios_gen_image_address(c.block), c.key);
    }
}

TEST_F(BiosGenerated, OverflowTestsLetInRangeResultsThrough) {
    const struct {
        int32_t a, b;
        uint32_t sum, diff;
    } cases[] = {{INT32_MAX, 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
                 {-1, -1, 0xFFFFFFFEu, 0u},
                 {INT32_MIN, 0, 0x80000000u, 0x80000000u},
                 {INT32_MAX, INT32_MIN, 0xFFFFFFFFu, 0u}};
    for (auto c : cases) {
        uint32_t out = 0;
        EXPECT_EQ(psx_bios_gen_add(&cpu, c.a, c.b, 0xBFC00010u, &out), 1);
        EXPECT_EQ(out, c.sum);
        // INT32_MAX - INT32_MIN is 2^32 - 1, outside the signed range, so that row is checked for
        // the sum alone.
        if (c.b != INT32_MIN) {
            EXPECT_EQ(psx_bios_gen_sub(&cpu, c.a, c.b, 0xBFC00010u, &out), 1);
            EXPECT_EQ(out, c.diff);
        }
    }
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(BiosGenerated, OverflowStopsWithTheInstructionAddress) {
    uint32_t out = 0;
    // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the test
    // itself.
    EXPECT_EXIT(psx_bios_gen_add(&cpu, INT32_MAX, 1, 0xBFC00010u, &out), ::testing::ExitedWithCode(1),
                "OVERFLOW @ PC=0xBFC00010");
    EXPECT_EXIT(psx_bios_gen_sub(&cpu, INT32_MIN, 1, 0xBFC00020u, &out), ::testing::ExitedWithCode(1),
                "OVERFLOW @ PC=0xBFC00020");
}

TEST_F(BiosGenerated, MisalignedWordLoadStopsInBiosCodeOnly) {
    psx_write_word(0x80000100u, 0x11223344u);
    psx_write_word(0x80000104u, 0x55667788u);
    // The game form performs the load (the bus reads the aligned word).
    EXPECT_EQ(cpu.read_word(0x80000102u), psx_read_word(0x80000102u));
    cpu.gpr[5] = 0x80000102u;
    EXPECT_EXIT(test_bios_load(&cpu), ::testing::ExitedWithCode(1), "ADEL: addr=0x80000102 PC=0xBFC01000");
    // A halfword needs only bit 0 clear: 0x80000102 passes here although it was refused as a word
    // address, while 0x80000101 fails.
    EXPECT_EQ(psx_bios_gen_half_ok(&cpu, 0x80000102u, 0), 1);
    EXPECT_EXIT(psx_bios_gen_half_ok(&cpu, 0x80000101u, 0xBFC00030u), ::testing::ExitedWithCode(1),
                "ADEL: addr=0x80000101 PC=0xBFC00030");
}

TEST_F(BiosGenerated, SyscallCompletedInPlaceContinuesWithTheNextInstruction) {
    psx_write_word(0x80000100u, 0x12345678u);
    cpu.gpr[5] = 0x80000100u;
    cpu.gpr[4] = 1;  // EnterCriticalSection: serviced in place
    cpu.gpr[31] = 0x80004000u;
    // Bit 0 of the status register is the current interrupt enable; it is what makes v0 come back
    // as 1.
    cpu.cop0[12] = 0x401u;
    test_bios_load(&cpu);
    EXPECT_EQ(cpu.gpr[3], 0x5Au);  // the next instruction ran without a trip to the dispatcher
    EXPECT_EQ(cpu.gpr[2], 1u);     // v0: the interrupts were enabled
    EXPECT_EQ(cpu.pc, 0x80004000u);
}

TEST_F(BiosGenerated, UnresolvedStubHandsOverToTheDispatchMissHandler) {
    ::setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    const uint64_t before = psx_unknown_dispatch_count(0x46A0u);
    // A nonzero PC beforehand, so that the 0 expected below shows it was cleared.
    cpu.pc = 0x1234u;
    psx_bios_gen_unresolved(&cpu, 0x46A0u);
    EXPECT_EQ(psx_unknown_dispatch_count(0x46A0u), before + 1);
    EXPECT_EQ(cpu.pc, 0u);
    // Records are indexed from 0, so the newest is at total - 1. It holds both the ROM image
    // address and the physical address of the stub.
    const PsxUnknownDispatch last = psx_unknown_dispatch_get(psx_unknown_dispatch_total() - 1);
    EXPECT_EQ(last.addr, 0xBFC22674u);
    EXPECT_EQ(last.phys, 0x46A0u);
    ::unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
}

}  // namespace
