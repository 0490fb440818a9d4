/*
 * Checks what the machine does when guest code leaves the normal path: syscalls, BREAK, jumps to
 * addresses with no known code, bad fetches, misaligned targets and the fatal stops. A test on the
 * shared fixture plants tables or small MIPS stubs in guest RAM, calls the trap entry points
 * directly, then reads back CPU registers, COP0 and the thread blocks. Fatal stops end the
 * process, so they run in death-test children that each leave a crash file in a scratch directory
 * for the parent to compare. Cases that depend on an environment setting are DISABLED_ tests,
 * started by name in a fresh process by the TrapsSettings tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "machine/cpu_state.h"
#include "machine/dispatch_trace.h"
#include "machine/exceptions_native.h"
#include "machine/guest_threads.h"
#include "machine/memory.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

// MIPS encoders for the stubs the dispatch-miss handler understands.
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kA0 = 4;
// These encoders take their operands in assembly order, destination first, and place them in the
// instruction's fields. Immediates are cut to 16 bits, but register numbers are not masked, so a
// number above 31 would spill into the neighbouring field.
uint32_t lui(uint32_t rt, uint32_t imm) { return (0x0Fu << 26) | (rt << 16) | (imm & 0xFFFF); }
uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return (0x09u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return (0x0Du << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
uint32_t jr(uint32_t rs) { return (rs << 21) | 8u; }
// Only bits 2 to 27 of the target fit: j(0x00012340) stores 0x48D0. The top four address bits come
// from where the jump itself is running.
uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return (rt << 16) | (rd << 11) | (sa << 6); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 0x21u; }
uint32_t lw(uint32_t rt, uint32_t base, uint32_t off) { return (0x23u << 26) | (base << 21) | (rt << 16) | (off & 0xFFFF); }

// Thread blocks are 192 bytes apart, so thread 1 sits at 0x20C0. The dispatch-miss test writes its
// stubs from 0x1000 up, over the address of kPcb, and therefore must not call install_threads.
constexpr uint32_t kPcb = 0x1000, kTcbTable = 0x2000, kTcb0 = kTcbTable, kTcb1 = kTcbTable + 192;

// Each test gets freshly booted memory and a reset CPU, but some records behind the functions live
// as long as the process, so tests compare against a starting value where one is kept.
class Traps : public ::testing::Test {
protected:
    void SetUp() override {
        boot_memory();
        psx_cpu_state_init(&cpu);
        // Cleared so that a reason code seen later can only come from the call under test.
        g_pc0_reason = 0;
        unknown0 = psx_unknown_dispatch_total();  // the record is process-wide
    }
    uint64_t unknown_recorded() const { return psx_unknown_dispatch_total() - unknown0; }
    uint64_t unknown0 = 0;
    // Kernel tables with two threads, thread 0 current.
    void install_threads() {
        // The kernel finds the current thread through two steps: word 0x108 points to the PCB,
        // whose first word points to the current TCB. Words 0x110 and 0x114 hold the TCB table's
        // address and its size in bytes, here 384 for two threads.
        psx_write_word(0x108, kPcb);
        psx_write_word(kPcb, kTcb0);
        psx_write_word(0x110, kTcbTable);
        psx_write_word(0x114, 2 * 192);
        psx_write_word(kTcb0, PSX_TCB_STATUS_IN_USE);
        psx_write_word(kTcb1, PSX_TCB_STATUS_IN_USE);
    }
    // Runs `fn` in a death-test child whose working directory is `dir`, so psx_crash.txt
    // lands there, and answers the crash file's text.
    static std::string crash_text(const TempDir& dir) {
        // Called in the parent once the child has exited, while the TempDir is still alive.
        auto bytes = read_file(dir / "psx_crash.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    CPUState cpu{};
};

// The argument in a0 selects the call: 1 enters a critical section and clears the interrupt enable
// bit, 2 leaves it and sets the bit again. Both are handled natively, returning 0 with pc cleared,
// and both store the caller's context in the current thread's block.
TEST_F(Traps, CriticalSectionsToggleIecAndRecordTheThread) {
    install_threads();
    cpu.cop0[PSX_COP0_SR] = 0x401;
    // The cause starts with the branch-delay bit, a full exception code field and one pending
    // interrupt bit. The saved copy must keep only the pending bit and carry code 8 for a syscall:
    // 0x400 + (8 << 2) = 0x420.
    cpu.cop0[PSX_COP0_CAUSE] = 0x8000047C;
    cpu.gpr[4] = 1;
    cpu.gpr[29] = 0x801FFF00;
    cpu.pc = 0xBFC01000;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
    // The thread resumes after the syscall instruction, hence pc + 4.
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_PC), 0xBFC01004u);
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_GPR(29)), 0x801FFF00u);
    // Saved SR in pushed form (0x401 -> 0x404) with IEp and IM2 then cleared; saved v0 = 1.
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_SR), 0x000u);
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_GPR(2)), 1u);
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_CAUSE), 0x00000420u);

    cpu.pc = 0xBFC02000;
    cpu.gpr[4] = 2;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_PC), 0xBFC02004u);
    // Leaving sets the bits that entering cleared in the saved SR, IEp (0x004) and IM2 (0x400), so
    // the thread resumes with interrupts enabled.
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_SR) & 0x404u, 0x404u);
}

TEST_F(Traps, CriticalSectionWithoutCallerPcKeepsTheThreadsResumePc) {
    // Game code enters with pc 0: the thread's resume PC must not become 4.
    install_threads();
    psx_write_word(kTcb0 + PSX_TCB_PC, 0x80031234);
    for (uint32_t a0 : {1u, 2u}) {
        cpu.pc = 0;
        cpu.gpr[4] = a0;
        EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
        EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_PC), 0x80031234u) << "a0=" << a0;
    }
}

TEST_F(Traps, CriticalSectionWithoutValidThreadTouchesOnlyTheCpu) {
    psx_write_word(0x108, kPcb);
    // The pointer lies inside the table's range, so a check of the bounds alone would accept it.
    // Only the test for a multiple of 192 rejects it.
    psx_write_word(kPcb, kTcb0 + 191);  // not on a TCB boundary
    psx_write_word(0x110, kTcbTable);
    psx_write_word(0x114, 2 * 192);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[4] = 1;
    cpu.pc = 0x80010000;
    psx_syscall(&cpu, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    // Looks for a stray save through the bad pointer. Taking 3 off 191 gives 188, which keeps the
    // read on a word boundary.
    EXPECT_EQ(psx_read_word(kTcb0 + 191 + PSX_TCB_PC - 3), 0u);
    EXPECT_EQ(psx_read_word(kTcb0 + PSX_TCB_PC), 0u);
}

// The table covers 0x2000 to 0x217F. The rejected addresses are one inside an entry, the first one
// past the end (0x2180) and one entry before the start (0x1F40).
TEST_F(Traps, TcbValidityFollowsTheTable) {
    install_threads();
    EXPECT_TRUE(psx_sched_tcb_valid(&cpu, kTcb0));
    EXPECT_TRUE(psx_sched_tcb_valid(&cpu, kTcb1));
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcb0 + 191));
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcb1 + 192));
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, kTcbTable - 192));
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcb0);
}

TEST_F(Traps, TcbSaveAndRestoreRoundTrip) {
    install_threads();
    // Each register gets its own value, so a register stored in the wrong slot shows up as a
    // mismatch.
    for (uint32_t n = 1; n < 32; n++) cpu.gpr[n] = 0x1000 + n;
    cpu.hi = 7;
    cpu.lo = 8;
    cpu.cop0[PSX_COP0_SR] = 0x40000401;
    psx_sched_save_context(&cpu, kTcb1, 0x80040000);
    EXPECT_EQ(psx_read_word(kTcb1 + PSX_TCB_GPR(26)), 0u) << "k0 is never saved";
    CPUState other;
    psx_cpu_state_init(&other);
    EXPECT_EQ(psx_restore_context_from_tcb(&other, kTcb1), 0x80040000u);
    for (uint32_t n = 1; n < 32; n++) {
        if (n != 26) {
            EXPECT_EQ(other.gpr[n], cpu.gpr[n]) << n;
        }
    }
    // Restoring puts the resume address into k0, which is why the loop above leaves register 26
    // out.
    EXPECT_EQ(other.gpr[26], 0x80040000u);
    EXPECT_EQ(other.hi, 7u);
    EXPECT_EQ(other.lo, 8u);
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x40000401u);
}

TEST_F(Traps, SyscallEntersTheGuestVector) {
    // Any other syscall number goes to the guest's own handler, and this word makes the vector
    // count as installed. Without it the same call ends as in raise_no_handler.
    psx_write_word(0x80000080, lui(26, 0x8001));
    cpu.gpr[4] = 7;
    cpu.pc = 0x80012340;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.cop0[PSX_COP0_CAUSE] = 0x0000047C;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1u);
    // EPC names the syscall instruction itself, not the one after it as in the native
    // critical-section calls. The SR push moves the low mode bits up by two, so 0x401 becomes
    // 0x404.
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000420u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
}

TEST_F(Traps, BreakEntersAnInstalledGameHandler) {
    // The three words build 0x8002 << 16 | 0x1000 = 0x80021000 and jump there, a target above the
    // kernel's first 64 KiB.
    psx_write_word(0x80000080, lui(kT0, 0x8002));
    psx_write_word(0x80000084, ori(kT0, kT0, 0x1000));
    psx_write_word(0x80000088, jr(kT0));
    psx_write_word(0x80050000, (0x12345u << 6) | 0x0D);  // BREAK 0x12345
    cpu.cop0[PSX_COP0_SR] = 0x401;
    ASSERT_EQ(psx_break_enter_guest_vector(&cpu, 0x80050000), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80050000u);
    // BREAK is exception code 9, which sits in the cause register as 9 << 2 = 0x24.
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 0x24u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
    PsxBreakVectorStats st;
    psx_break_guest_vector_stats(&st);
    EXPECT_EQ(st.count, 1u);
    EXPECT_EQ(st.first_pc, 0x80050000u);
    EXPECT_EQ(st.first_code, 0x12345u);

    // A handler in the kernel's first 64 KiB, or BEV set, is not the game's.
    psx_write_word(0x80000080, lui(kT0, 0x8000));
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80050000), 0);
    // The good handler is put back first, so that the BEV bit (22) alone causes the refusal.
    psx_write_word(0x80000080, lui(kT0, 0x8002));
    cpu.cop0[PSX_COP0_SR] = 1u << 22;
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80050000), 0);
}

TEST_F(Traps, DispatchMissRunsTheKernelsRamStubs) {
    // The A0 call stub: table address, jump, function number in the delay slot.
    psx_write_word(0x000000A0 + 0x0, 0);
    psx_write_word(0x1000, addiu(kT2, 0, 0xA0));
    psx_write_word(0x1004, jr(kT2));
    psx_write_word(0x1008, addiu(kT1, 0, 0x3F));
    psx_unknown_dispatch(&cpu, 0x80001000, 0x1000);
    EXPECT_EQ(cpu.pc, 0xA0u);
    // The function number is set in the delay slot, after the JR, so the stub runner has to
    // execute that slot before it moves on.
    EXPECT_EQ(cpu.gpr[kT1], 0x3Fu);

    // The A0 table handler: LUI, ADDIU, SLL by 2, ADDU, LW, NOP, JR through the table.
    psx_write_word(0x1100, lui(kT0, 0x0000));
    psx_write_word(0x1104, addiu(kT0, kT0, 0x0200));
    psx_write_word(0x1108, sll(kT1, kT1, 2));
    psx_write_word(0x110C, addu(kT0, kT0, kT1));
    psx_write_word(0x1110, lw(kT0, kT0, 0));
    psx_write_word(0x1114, 0);
    psx_write_word(0x1118, jr(kT0));
    // t1 still holds 0x3F from the previous stub. Shifted left by 2 it is 0xFC, and added to the
    // table base 0x200 it selects the word at 0x2FC.
    psx_write_word(0x0200 + 4 * 0x3F, 0xBFC0ABCD);
    psx_unknown_dispatch(&cpu, 0x1100, 0x1100);
    EXPECT_EQ(cpu.pc, 0xBFC0ABCDu);

    psx_write_word(0x1200, j(0x00012340));
    psx_unknown_dispatch(&cpu, 0x80001200, 0x1200);
    // The upper address bits come from the stub's own address 0x80001200, so the encoded
    // 0x00012340 lands in KSEG0.
    EXPECT_EQ(cpu.pc, 0x80012340u);

    cpu.gpr[31] = 0x80077770;
    psx_write_word(0x1300, jr(31));
    psx_unknown_dispatch(&cpu, 0x80001300, 0x1300);
    EXPECT_EQ(cpu.pc, 0x80077770u);

    psx_write_word(0x1400, lui(kA0, 0x8006));
    // ORI does not sign-extend, so the result is 0x80068000. Treating the immediate as signed
    // would give 0x80058000.
    psx_write_word(0x1404, ori(kA0, kA0, 0x8000));
    psx_write_word(0x1408, jr(kA0));
    psx_unknown_dispatch(&cpu, 0x80001400, 0x1400);
    EXPECT_EQ(cpu.pc, 0x80068000u);
    EXPECT_EQ(unknown_recorded(), 0u);
}

TEST_F(Traps, DispatchMissToZeroOrIdleStubContinuesWithoutRecord) {
    // A non-zero pc is set before each call, so that finding 0 afterwards proves the handler wrote
    // it.
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0x80000E10, 0xE10);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, PSX_EXC_SENTINEL, 0xE10);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(unknown_recorded(), 0u);
}

// Code fetched from the scratchpad or the I/O ports raises the console's instruction bus error
// at the vector (EPC = the address, BadVaddr untouched), before any stub matching reads the
// words there: nothing is recorded as a dispatch miss, and a device register is not read.
TEST_F(Traps, FetchFromScratchpadOrIoPortsIsAnInstructionBusError) {
    // The addresses cover the scratchpad and the I/O ports, both directly and through the KSEG0
    // and KSEG1 mirrors. The third case sets BEV, which moves the vector to the ROM address.
    struct Case {
        uint32_t addr, sr, vector;
    } cases[] = {
        {0x1F800000u, 0x1u, 0x80000080u},
        {0x9F8003FCu, 0x4u, 0x80000080u},
        {0xBF801820u, 0x1u | (1u << 22), 0xBFC00180u},
        {0x1F803FFCu, 0x0u, 0x80000080u},
    };
    psx_write_word(0x1F800000u, 0x03E00008u);  // "jr ra" a stub matcher would take
    for (const Case& c : cases) {
        // If the planted "jr ra" were followed, pc would become this address instead of the
        // vector.
        cpu.gpr[31] = 0x80010008u;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (4u << 2) | 0x100u;
        cpu.cop0[PSX_COP0_BADVADDR] = 0x77u;
        psx_unknown_dispatch(&cpu, c.addr, c.addr & 0x1FFFFFFFu);
        EXPECT_EQ(cpu.pc, c.vector) << std::hex << c.addr;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.addr);
        // The old delay bit and exception code 4 are replaced by code 6, while the pending bit
        // 0x100 survives: 0x100 + (6 << 2) = 0x118.
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x100u | (6u << 2));
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, (c.sr << 2) & 0x3Cu);
        EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x77u);
    }
    EXPECT_EQ(unknown_recorded(), 0u);  // the total is process-wide
}

// PSX_FAIL_FAST_UNKNOWN_DISPATCH is read once per process: each value is tried in a fresh one.
TEST(TrapsSettings, DispatchMissSurvivesWhenFailFastIsOff) {
    std::string out;
    // The child finds its test by this name, so renaming the DISABLED_ test means changing the
    // string too.
    EXPECT_EQ(cvx_test::run_in_fresh_process("Traps.DISABLED_DispatchMissSurvives", "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0", &out),
              0)
        << out;
}

TEST_F(Traps, DISABLED_DispatchMissSurvives) {
    cpu.gpr[31] = 0x80010008;
    cpu.pc = 0x55;
    psx_unknown_dispatch(&cpu, 0x80030000, 0x30000);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    ASSERT_EQ(unknown_recorded(), 1u);
    // Records are numbered from 0, so the total taken in SetUp is also the index of the first
    // record this test adds.
    EXPECT_EQ(psx_unknown_dispatch_get(unknown0).ra, 0x80010008u);
}

// Entries are keyed by return address and wild target together. The second pair is recorded twice
// and so leads with count 2, while the first-site value stays with the earliest call. The exact
// numbers need a ledger that is empty when the test starts.
TEST_F(Traps, BailLedgerCountsPairsAndKeepsTheFirst) {
    psx_bail_record(0x80010000, 0x801FFF00, 0x80020000, 0x801FFE00);
    psx_bail_record(0x80010100, 0x801FFF00, 0x80020000, 0x801FFE00);
    psx_bail_record(0x80010100, 0x801FFF00, 0x80020000, 0x801FFE00);
    uint32_t ra, wild, ssp, gsp, uniq;
    uint64_t count;
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &uniq);
    EXPECT_EQ(ra, 0x80010100u);
    EXPECT_EQ(wild, 0x80020000u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(uniq, 2u);
    EXPECT_EQ(g_bail_first_site_ra, 0x80010000u);
}

// Fatal stops: each runs in a child whose working directory is a scratch directory.
struct FatalCase {
    // Exactly one of text and prefix is set in each row.
    const char* name;
    void (*raise)(CPUState*);
    const char* text;  // exact crash-file text without the final line feed; null: prefix check
    const char* prefix;
};

void raise_break(CPUState* c) { psx_break(c, 0x00407, 0x80012345); }
void raise_overflow(CPUState* c) {
    c->pc = 0xBFC04444;
    psx_arith_overflow(c);
}
void raise_no_handler(CPUState* c) {
    c->gpr[4] = 5;
    c->pc = 0x80015550;
    psx_syscall(c, 0);
}
void raise_unaligned(CPUState* c) {
    c->gpr[31] = 0x11;
    psx_write_word(0x800DFEE0, 0xAAAA0000);
    // The mask word directly follows the eleven callback words: 0x800DFEE0 + 11 * 4 = 0x800DFF0C.
    psx_write_word(0x800DFF0C, 0x5);
    psx_unaligned_access(c, 0x80010001, 0xBFC05550);
}
void raise_fail_fast(CPUState* c) {
    // The return address and the first two arguments are set because the report prints them.
    c->gpr[31] = 0x80010008;
    c->gpr[4] = 1;
    c->gpr[5] = 2;
    psx_unknown_dispatch(c, 0x80030000, 0x30000);
}
// Same registers as raise_fail_fast but a BIOS ROM address, which selects the other hint in the
// report.
void raise_fail_fast_rom(CPUState* c) {
    c->gpr[31] = 0x80010008;
    c->gpr[4] = 1;
    c->gpr[5] = 2;
    psx_unknown_dispatch(c, 0xBFC12340, 0x1FC12340);
}
void raise_misaligned(CPUState* c) {
    // Plants the target value in RAM for the report's scan to find. The aligned form 0x80030000 is
    // planted nowhere, so its scan comes back empty.
    psx_write_word(0x80000400, 0x80030002);
    psx_unknown_dispatch(c, 0x80030002, 0x30002);
}

// The texts are compared byte for byte, so a change to a report's wording has to be made here as
// well. The two fail-fast texts end in a line feed of their own, and the test adds one more.
const FatalCase kFatalCases[] = {
    {"break", raise_break, "BREAK @ PC=0x80012345, code=0x00407", nullptr},
    {"overflow", raise_overflow, "OVERFLOW @ PC=0xBFC04444", nullptr},
    {"no_handler", raise_no_handler, "SYSCALL 5 with no handler @ PC=0x80015550", nullptr},
    {"unaligned", raise_unaligned,
     "ADEL: addr=0x80010001 PC=0xBFC05550 ra=0x00000011 v0=0x00000000 a0=0x00000000 t9=0x00000000 (hit #1)\n"
     "  Callback table at 0x800DFEE0: [0]=0xAAAA0000 [1]=0x00000000 [2]=0x00000000 [3]=0x00000000 "
     "[4]=0x00000000 [5]=0x00000000 [6]=0x00000000 [7]=0x00000000 [8]=0x00000000 [9]=0x00000000 "
     "[10]=0x00000000\n  Mask=0x00000005 s0=0x00000000 s1=0x00000000 s2=0x00000000",
     nullptr},
    // RAM of a build without translated code: nothing a translator seed could cover.
    {"fail_fast", raise_fail_fast,
     "FAIL-FAST unknown dispatch: addr=0x80030000 phys=0x00030000 ra=0x80010008 a0=0x00000001 a1=0x00000002 "
     "\xE2\x80\x94 see psx_last_run_report.json\n(no code is known at this address: no loaded program covers it "
     "and the guest wrote no code there; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
     nullptr},
    {"fail_fast_rom", raise_fail_fast_rom,
     "FAIL-FAST unknown dispatch: addr=0xBFC12340 phys=0x1FC12340 ra=0x80010008 a0=0x00000001 a1=0x00000002 "
     "\xE2\x80\x94 see psx_last_run_report.json\n(reriduiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
     "reriduiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
     nullptr},
    {"misaligned", raise_misaligned, nullptr, "DISPATCH FATAL: misaligned target 0x80030002\n  aligned form: 0x80030000\n"},
};

TEST(TrapsSettings, FatalStopsWriteTheCrashFileAndExitWithStatusOne) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("Traps.DISABLED_FatalStops", "PSX_FAIL_FAST_UNKNOWN_DISPATCH=1", &out), 0)
        << out;
}

TEST_F(Traps, DISABLED_FatalStops) {
    // Each case runs in its own child, so its changes to the CPU, RAM and counters never reach the
    // next one; the "hit #1" text relies on that. A failed chdir exits with 2, which cannot pass
    // for the expected status 1.
    for (const FatalCase& fc : kFatalCases) {
        SCOPED_TRACE(fc.name);
        TempDir dir;
        const std::string where = dir.path().string();
        EXPECT_EXIT(
            {
                if (chdir(where.c_str()) != 0) std::exit(2);
                fc.raise(&cpu);
            },
            ::testing::ExitedWithCode(1), "");
        const std::string text = crash_text(dir);
        if (fc.text) {
            EXPECT_EQ(text, std::string(fc.text) + "\n");
        } else {
            // Searching backwards from position 0 can only match at the start, so this checks that
            // the file begins with the prefix.
            EXPECT_EQ(text.rfind(fc.prefix, 0), 0u) << text;
        }
    }
}

TEST_F(Traps, MisalignedReportScansRamForTheTarget) {
    TempDir dir;
    const std::string where = dir.path().string();
    EXPECT_EXIT(
        {
            if (chdir(where.c_str()) != 0) std::exit(2);
            raise_misaligned(&cpu);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string text = crash_text(dir);
    EXPECT_NE(text.find("  RAM scan for 0x80030002:\n    RAM[0x80000400] = 0x80030002\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  RAM scan for 0x80030000:\n    (not found in live PSX RAM)\n"), std::string::npos) << text;
}

TEST_F(Traps, InterruptCheckWithNothingPendingReturns) {
    cpu.pc = 0x80010000;
    // The address passed differs from cpu.pc, so the check below also shows that it is not copied
    // into pc when no interrupt is taken.
    psx_check_interrupts_at(&cpu, 0x80010010);
    psx_check_interrupts(&cpu);
    EXPECT_EQ(cpu.pc, 0x80010000u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

}  // namespace
