// The dispatch fallback: it runs the translated game function that holds a clean entry at the
// PC, interprets game text that has none (or whose text changed), and refuses what it cannot
// run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp_iface.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/kernel_bless.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

int s_calls = 0;
uint32_t s_seen_pc = 0xFFFFFFFFu;
void func_80030000(CPUState* cpu) {
    ++s_calls;
    s_seen_pc = cpu->pc;
    cpu->pc = 0x80030100u;  // where the function hands control back
}

const PsxGameDispatchRow k_rows[] = {{0x80030000u, 0u, 0, 1, func_80030000}};
const PsxGameCodeRange k_ranges[] = {{0x80030000u, 0x40u}};
uint16_t s_index[0x100];
PsxGameDispatchTables s_tables;

class DispatchFallback : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        std::memset(s_index, 0, sizeof s_index);
        s_index[0] = 1;
        s_tables = PsxGameDispatchTables{0x80030000u, 0x800303FCu, s_index, 0x100u, k_rows, 1u, k_ranges, 1u};
        psx_game_dispatch_set_tables(&s_tables);
        image.resize(0x400);
        // addiu v0, v0, 1 throughout, with jr ra / nop at 0x80030010.
        for (uint32_t i = 0; i < image.size(); i += 4) {
            const uint32_t w = i == 0x10 ? 0x03E00008u : (i == 0x14 ? 0u : 0x24420001u);
            std::memcpy(&image[i], &w, 4);
            psx_write_word(0x80030000u + i, w);
        }
        dirty_ram_register_text_image(0x30000u, image.data(), static_cast<uint32_t>(image.size()));
        s_calls = 0;
        s_seen_pc = 0xFFFFFFFFu;
    }
    void TearDown() override { psx_game_dispatch_set_tables(nullptr); }
    CPUState cpu;
    std::vector<uint8_t> image;
};

}  // namespace

TEST_F(DispatchFallback, CleanGameEntryRunsTheTranslatedFunction) {
    cpu.pc = 0x11111111u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0), 1);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_seen_pc, 0u) << "a function entry runs with no resume PC";
    EXPECT_EQ(cpu.pc, 0x80030100u);
}

// Without a usable native entry the guest instructions at the PC are interpreted: from the
// middle of the function, and from its entry once its text changed. The native function never
// runs for either.
TEST_F(DispatchFallback, NoEntryOrChangedTextIsInterpreted) {
    constexpr uint32_t kRa = 0x80050000u;
    cpu.gpr[31] = kRa;
    cpu.gpr[2] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030004u, 0), 1) << "not an entry";
    EXPECT_EQ(cpu.gpr[2], 3u) << "the three adds before the jr ran";
    EXPECT_EQ(cpu.pc, kRa);

    psx_write_word(0x80030008u, 0x24420100u);  // the text under the function changed
    ASSERT_EQ(psx_game_text_native_ok(0x80030000u), 0);
    cpu.gpr[2] = 0;
    cpu.pc = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0), 1);
    EXPECT_EQ(cpu.gpr[2], 0x103u) << "the changed instruction ran, not the translated one";
    EXPECT_EQ(cpu.pc, kRa);
    EXPECT_EQ(s_calls, 0);

    psx_write_word(0x80030008u, 0x24420001u);  // text matches again: native code runs
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0), 1);
    EXPECT_EQ(s_calls, 1);
}

// What the fallback refuses it leaves alone: kernel RAM nobody wrote, and a first instruction
// the interpreter cannot run (nothing counted as run).
TEST_F(DispatchFallback, UnrunnableAddressesAreRefused) {
    psx_write_word(0x80040000u, 0x48200000u);  // COP2 with rs 1
    const uint64_t run = g_dirty_ram_insns_run;
    cpu.pc = 0x11111111u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80008000u, 0), 0) << "kernel area, not dirty";
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80040000u, 0), 0) << "refused first instruction";
    EXPECT_EQ(g_dirty_ram_insns_run, run);
    EXPECT_EQ(s_calls, 0);
    EXPECT_EQ(cpu.pc, 0x11111111u) << "a refusal leaves the CPU state alone";
}

// An instruction the interpreter cannot run after others ran used to leave an empty PC, which
// the dispatcher reads as a return and the scheduler as the program's end. It is a guest error:
// the run stops with a report naming the word, its PC and the entry.
TEST_F(DispatchFallback, RefusalAfterTheFirstInstructionStopsTheRun) {
    psx_write_word(0x80040000u, 0x24420001u);  // addiu v0, v0, 1
    psx_write_word(0x80040004u, 0x48200000u);  // COP2 with rs 1
    dirty_ram_mark_executable_range(0x40000u, 8);
    cvx_test::TempDir dir;
    const std::string where = dir.path().string();
    EXPECT_EXIT(
        {
            if (chdir(where.c_str()) != 0) std::exit(2);
            dirty_ram_dispatch(&cpu, 0x80040000u, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    const std::vector<uint8_t> text = cvx_test::read_file(dir / "psx_crash.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "interpreter cannot run instruction 0x48200000 at PC=0x80040004 (COP2 op), entered at 0x80040000\n");
}

// Every interpreted entry asks the interrupt delivery test: quiet, it is answered with its own
// counter; with an interrupt pending at the controller the full test decides (here: IEc clear).
TEST_F(DispatchFallback, EntryPollAsksTheDeliveryTestAtEveryInterpretedEntry) {
    cpu.gpr[31] = 0x80050000u;
    cpu.cop0[PSX_COP0_SR] = 0;
    i_stat = 0;
    i_mask = 1;
    const uint64_t none = s_skip_none, sr = s_skip_sr;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030004u, 0), 1);
    EXPECT_EQ(s_skip_none, none + 1);
    EXPECT_EQ(s_skip_sr, sr);
    i_stat = 1;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030004u, 0), 1);
    EXPECT_EQ(s_skip_none, none + 1);
    EXPECT_EQ(s_skip_sr, sr + 1) << "a pending interrupt goes to the full test";
    i_stat = 0;
    i_mask = 0;
}

// Kernel code interpreted because a patch made it differ from the ROM hands back to the native
// kernel function where the patched stretch ends, when that function's body is still the known
// one; without the patch range in force interpretation goes on there.
namespace {
const PsxBiosPatchRange k_patch[] = {{0x27B4, 0x27E4}};
const PsxBiosKernelBody k_bodies[] = {{0x2700, 0x2700, 0x2900}, {0x27E4, 0x2700, 0x2900}};
PsxBiosImage s_kimage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "KBTEST", 1};
PsxBiosBackend s_kbackend = {&s_kimage, nullptr, nullptr, k_bodies, 2, k_patch, 1, "", "KBTEST"};
}  // namespace

TEST_F(DispatchFallback, PatchedKernelStretchHandsBackWhereThePatchEnds) {
    // With translated game functions every kernel instruction goes back to the dispatcher; a run
    // of kernel code stays in the interpreter only without them.
    psx_game_dispatch_set_tables(nullptr);
    for (const bool ranges_on : {true, false}) {
        if (ranges_on) ::unsetenv("PSX_KERNEL_PATCH_RANGES");
        else ::setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
        std::memcpy(g_psx_ram + s_kimage.kbless_ram_lo, memory_get_bios_ptr() + s_kimage.kbless_rom_off,
                    s_kimage.kbless_ram_hi - s_kimage.kbless_ram_lo);
        ASSERT_EQ(psx_bios_activate(&s_kbackend), 1);
        psx_kernel_bless_reset_for_boot();
        // The patch: three adds, then the ROM's own code from 0x27E4 on.
        for (uint32_t a = 0x800027D8u; a < 0x800027E4u; a += 4) psx_write_word(a, 0x24420001u);
        dirty_ram_mark_executable_range(0x27D8u, 12);
        const bool blessed = psx_kernel_bless_dispatchable(0x27E4u) != 0;
        cpu.gpr[2] = 0;
        cpu.gpr[31] = 0x80050000u;
        const uint64_t handoffs = g_dirty_ram_native_handoffs;
        // Kernel code leaves the interpreter at each sequential step (the dispatcher decides
        // every kernel PC): three entries run the three adds.
        for (uint32_t pc = 0x800027D8u; pc < 0x800027E4u; pc += 4) ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 1);
        if (ranges_on) {
            ASSERT_TRUE(blessed) << "the patched bytes lie in a patch range: the body stays clean";
            EXPECT_EQ(cpu.gpr[2], 3u);
            EXPECT_EQ(cpu.pc, 0x800027E4u) << "the native kernel function runs from the range's end";
            EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
        } else {
            EXPECT_EQ(cpu.pc, 0x800027E4u);
            EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs) << "no range in force: nothing ends there";
        }
    }
    ::unsetenv("PSX_KERNEL_PATCH_RANGES");
    psx_kernel_bless_reset_for_boot();
}
