// Whole programs through the dispatch fallback: compiled C checked against qemu-mipsel and the
// host, the instruction guard, and calls into native code under the call contract.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/dirty_ram.h"
#include "machine/exceptions_native.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

// Builds the guest algorithm source for the host as well, inside its own namespace, so that
// algo_run can supply the value the interpreted program must reach.
#define HOST_BUILD 1
namespace host_algo {
#include "guest/interp_algo.c"
}

namespace {

class InterpProgram : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        // The per-PC records the cases read start empty, as in a fresh process.
        std::memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
    }
    // Undoes process-wide state: a pending load, the tables from install_native, and the bail flag
    // that a broken call contract leaves set.
    void TearDown() override {
        dirty_ram_ld_delay_discard();
        psx_game_dispatch_set_tables(nullptr);
        g_psx_call_bail = 0;
    }
    // Loads a guest program as code written at run time and runs it through the fallback until
    // the word at marker_addr holds the done marker.
    void run_guest(const std::string& name, uint32_t marker_addr) {
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe(name);
        cvx_test::place_guest_exe(exe, &cpu);
        // The executable range is marked by physical address: 0x80100000 becomes 0x00100000 under
        // the mask.
        dirty_ram_mark_executable_range(exe.text_addr & 0x1FFFFFFFu, exe.text_size);
        // One dispatch may return before the program is done, so the loop resumes from cpu.pc. The
        // limit of 200 turns a program that never writes its marker into a failure instead of a
        // hang.
        for (int i = 0; i < 200 && psx_read_word(marker_addr) != 0x600DF00Du; ++i) {
            // Kept because the dispatch moves cpu.pc, and the failure message has to name where
            // the run started.
            const uint32_t pc = cpu.pc;
            ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 1) << std::hex << pc << " " << (g_unsupported_reason ? g_unsupported_reason : "");
            // A PC of 0 leaves the loop no address to resume from.
            ASSERT_NE(cpu.pc, 0u) << (g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
        }
        ASSERT_EQ(psx_read_word(marker_addr), 0x600DF00Du);
    }
    CPUState cpu;
};

// Compiles interp_diff.c for MIPS Linux, runs it under qemu-mipsel and takes its output, one hex
// word per line, as the reference. It needs the cross compiler and qemu on the host and fails
// without them.
TEST_F(InterpProgram, IntegerOperationsMatchQemu) {
    cvx_test::TempDir dir;
    const std::string bin = (dir / "diff_host").string();
    const std::string cc = "mipsel-linux-gnu-gcc -static -march=r3000 -mfp32 -O1 -DHOST_LINUX -o " + bin + " " +
                           CVX_SOURCE_DIR "/tests/guest/interp_diff.c 2>&1";
    std::string out;
    ASSERT_EQ(cvx_test::run_command(cc, &out), 0) << out;
    std::string ref;
    ASSERT_EQ(cvx_test::run_command("qemu-mipsel " + bin, &ref), 0);
    std::vector<uint32_t> want;
    std::istringstream in(ref);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) want.push_back(static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
    // Keeps an empty or cut-off reference from passing as a match.
    ASSERT_GT(want.size(), 500u);

    run_guest("interp_diff", 0x80000108u);
    // The guest leaves the address of its result table at 0x80000100, the number of results at
    // 0x80000104 and the done marker at 0x80000108.
    const uint32_t table = psx_read_word(0x80000100u), count = psx_read_word(0x80000104u);
    ASSERT_EQ(count, want.size());
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(psx_read_word(table + 4 * i), want[i]) << "result " << i;
}

TEST_F(InterpProgram, CompiledAlgorithmsLeaveTheHostsValue) {
    // Here the result itself sits at 0x80000100 and the marker in the word after it.
    run_guest("interp_algo", 0x80000104u);
    EXPECT_EQ(psx_read_word(0x80000100u), host_algo::algo_run());
}

TEST_F(InterpProgram, DirtyLoopYieldsAfterExactlyOneMillionInstructions) {
    // 0: addiu r1, r1, 1; 4: beq r0, r0, 0; 8: nop
    const uint32_t base = 0x80100000u;
    psx_write_word(base, 0x24210001u);
    // The offset of -2 words counts from the delay slot: base + 8 - 8 is base again.
    psx_write_word(base + 4, 0x1000FFFEu);
    psx_write_word(base + 8, 0);
    dirty_ram_mark_executable_range(0x100000u, 12);
    // The counter runs for the whole process, so only its increase can be checked.
    const uint64_t yields = g_dirty_ram_guard_yields;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, base, 0), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    // Each turn counts as two towards the guard, the ADDIU and the branch together with its delay
    // slot: 1,000,000 / 2 = 500,000.
    EXPECT_EQ(cpu.gpr[1], 500000u) << "half the instructions were the ADDIU";
    EXPECT_EQ(cpu.pc, base) << "the PC is the next instruction to run";
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    const DirtyRamPcEntry* e = dirty_ram_pc_table_slot(0x100000u);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->insns, DIRTY_RAM_INSN_GUARD);
    // Entries counts the single dispatch into this address, not the 500,000 times the loop came
    // back to it.
    EXPECT_EQ(e->entries, 1u);
}

// The range is marked executable, so it is the instruction that gets refused. A return of 0 goes
// with an unchanged instruction count: nothing was run.
TEST_F(InterpProgram, FirstInstructionRefusedIsNotHandled) {
    psx_write_word(0x80100000u, 0x48200000u);  // COP2 with rs 1
    dirty_ram_mark_executable_range(0x100000u, 4);
    const uint64_t run = g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, 0), 0);
    EXPECT_EQ(g_dirty_ram_insns_run, run);
}

// A translated game function at 0x80030000 that pops one word more than it pushed, or not.
int s_pop_extra = 0;
int s_native_calls = 0;
// r29 is the stack pointer. Adding 4 returns with a different stack than the caller had, which
// breaks the call contract.
void native_80030000(CPUState* c) {
    ++s_native_calls;
    if (s_pop_extra) c->gpr[29] += 4;
    c->gpr[2] = 0x42;
    c->pc = 0;  // a normal return
}
const PsxGameDispatchRow k_rows[] = {{0x80030000u, 0u, 0, 1, native_80030000}};
const PsxGameCodeRange k_ranges[] = {{0x80030000u, 0x40u}};
uint16_t s_index[0x10];
PsxGameDispatchTables s_tables;
std::vector<uint8_t> s_image;

// The index has one slot per word: 0x80030000 to 0x8003003C is 16 slots. Slot 0 holds 1 for the
// first row, so row numbers start at 1 and 0 is no row. The tables live at file scope because the
// dispatcher keeps using them after this function returns.
void install_native() {
    std::memset(s_index, 0, sizeof s_index);
    s_index[0] = 1;
    s_tables = PsxGameDispatchTables{0x80030000u, 0x8003003Cu, s_index, 0x10u, k_rows, 1u, k_ranges, 1u};
    psx_game_dispatch_set_tables(&s_tables);
    s_image.assign(0x40, 0);
    dirty_ram_register_text_image(0x30000u, s_image.data(), static_cast<uint32_t>(s_image.size()));
}

void place_caller() {
    // jal 0x80030000; nop; addiu r3, r0, 9; addiu r4, r0, 1 (stop)
    const uint32_t base = 0x80100000u;
    // The target field 0xC000 shifted left by 2 is 0x30000, and the top bits come from the PC. The
    // call leaves 0x80100008 in r31.
    psx_write_word(base, 0x0C00C000u);
    psx_write_word(base + 4, 0);
    psx_write_word(base + 8, 0x24030009u);
    psx_write_word(base + 12, 0x24040001u);
    dirty_ram_mark_executable_range(0x100000u, 16);
}

TEST_F(InterpProgram, NativeCalleeKeepingTheContractReturnsIntoTheLoop) {
    install_native();
    place_caller();
    // These statics outlive a test, so each case sets what it relies on.
    s_pop_extra = 0;
    s_native_calls = 0;
    cpu.gpr[29] = 0x801FFF00u;
    // The third argument is the stop address: the run ends with the PC there, before the word at
    // 0x8010000C executes.
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, 0x8010000Cu), 1);
    EXPECT_EQ(s_native_calls, 1);
    EXPECT_EQ(cpu.gpr[2], 0x42u);
    EXPECT_EQ(cpu.gpr[3], 9u) << "execution went on at the return address";
    EXPECT_EQ(cpu.pc, 0x8010000Cu);
    EXPECT_EQ(g_psx_call_bail, 0);
}

// The bail ledger's top entry is the process's most frequent: the case runs in a fresh one.
TEST(InterpProgramIsolated, NativeCalleePoppingOneWordTooManyBails) {
    // The DISABLED_ prefix keeps the case out of an ordinary run, so it is started here by its
    // full name.
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("InterpProgram.DISABLED_NativeCalleePoppingOneWordTooManyBails", "", &out), 0)
        << out;
}

TEST_F(InterpProgram, DISABLED_NativeCalleePoppingOneWordTooManyBails) {
    install_native();
    place_caller();
    s_pop_extra = 1;
    cpu.gpr[29] = 0x801FFF00u;
    const uint64_t first = g_psx_bail_first;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, 0x8010000Cu), 1);
    // The callee returned with r29 four too high, so the interpreter gives up its loop instead of
    // going on at the return address itself.
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu.pc, 0x80100008u) << "the dispatcher continues at r31";
    EXPECT_EQ(cpu.gpr[3], 0u) << "nothing after the call ran inside the interpreter";
    uint32_t site_ra = 0, wild = 0, site_sp = 0, guest_sp = 0;
    uint64_t count = 0;
    uint32_t unique = 0;
    psx_bail_ledger_top(&site_ra, &wild, &site_sp, &guest_sp, &count, &unique);
    // The ledger pairs the call site with what came back: r29 was 0x801FFF00 at the call and
    // 0x801FFF04 after it.
    EXPECT_EQ(site_ra, 0x80100008u);
    EXPECT_EQ(site_sp, 0x801FFF00u);
    EXPECT_EQ(wild, 0x80100008u);
    EXPECT_EQ(guest_sp, 0x801FFF04u);
}

}  // namespace
