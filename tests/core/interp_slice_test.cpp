// Precise interrupt slicing (when a translated block is interpreted instead, interrupt delivery
// at the exact instruction, the slice's exits) and the mod span driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "core/interp_iface.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {

uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
uint32_t J(uint32_t op, uint32_t target) { return (op << 26) | ((target >> 2) & 0x3FFFFFFu); }
constexpr uint32_t NOP = 0;
constexpr uint32_t ADDIU_V0 = 0x24420001u;  // addiu v0, v0, 1

// A native game function at 0x80030000 (function entry), counted when it runs.
int s_native_calls = 0;
void func_80030000(CPUState* cpu) {
    ++s_native_calls;
    cpu->pc = cpu->gpr[31];
}
const PsxGameDispatchRow k_rows[] = {{0x80030000u, 0u, 0, 1, func_80030000}};
const PsxGameCodeRange k_ranges[] = {{0x80030000u, 0x40u}};
uint16_t s_index[0x400];
PsxGameDispatchTables s_tables;

// The interrupt handler, reached through the BIOS table from the exception vector.
int s_handler_runs = 0;
uint32_t s_handler_epc = 0;
uint32_t s_handler_v0 = 0;
uint32_t s_slice_in_handler = 0xFFu;
void handler(CPUState* cpu) {
    ++s_handler_runs;
    s_handler_epc = cpu->cop0[14];
    s_handler_v0 = cpu->gpr[2];
    s_slice_in_handler = psx_slice_block_impl(cpu, 0x80031000u, 5, 1);
    i_stat = 0;
    const uint32_t sr = cpu->cop0[12];
    cpu->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[14];
}
const PsxBiosDispatchEntry k_table[] = {{0x1FC05000u, 0, handler}};
PsxBiosDispatchConfig test_config() {
    PsxBiosDispatchConfig c = OpenBIOS_dispatch_config;
    c.table = k_table;
    c.count = 1;
    return c;
}
const PsxBiosDispatchConfig k_config = test_config();
void test_dispatch(CPUState* cpu, uint32_t pc) { psx_bios_dispatch_run(&k_config, cpu, pc, 0); }
void test_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) { psx_bios_dispatch_run(&k_config, cpu, pc, stop); }
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 0};
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, "", "TEST"};

constexpr uint32_t kBlock = 0x80031000u;

class Slice : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        psx_precise_slice_env_reload();
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        // lui k0, 0xBFC0; addiu k0, k0, 0x5000 at the exception vector.
        psx_write_word(0x80000080u, 0x3C1ABFC0u);
        psx_write_word(0x80000084u, 0x275A5000u);
        std::memset(s_index, 0, sizeof s_index);
        s_index[0] = 1;
        s_tables = PsxGameDispatchTables{0x80030000u, 0x80030FFCu, s_index, 0x400u, k_rows, 1u, k_ranges, 1u};
        psx_game_dispatch_set_tables(&s_tables);
        s_native_calls = 0;
        s_handler_runs = 0;
        s_slice_in_handler = 0xFFu;
        g_psx_precise_slice = 1;
        g_psx_call_bail = 0;
        g_slice_fired = g_slice_irq_taken = 0;  // the counts the cases read, as in a fresh process
    }
    void TearDown() override {
        g_psx_precise_slice = 0;
        psx_game_dispatch_set_tables(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        psx_precise_slice_env_reload();
    }
    // Game text that matches the translated image (clean, not dirty).
    void text(uint32_t addr, const std::vector<uint32_t>& words) {
        image.assign(words.size() * 4, 0);
        std::memcpy(image.data(), words.data(), image.size());
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(addr + 4u * static_cast<uint32_t>(i), words[i]);
        dirty_ram_register_text_image(addr & 0x1FFFFFFFu, image.data(), static_cast<uint32_t>(image.size()));
    }
    // The next event (vblank) `n` cycles away.
    void event_in(uint32_t n) {
        i_mask = 1;
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - n);
        ASSERT_EQ(cycles_to_next_event(), n);
    }
    CPUState cpu;
    std::vector<uint8_t> image;
};

}  // namespace

// The cycle rule: a block shorter than the distance to the next event runs natively; the
// margin makes it reach the event.
TEST_F(Slice, BlockIsSlicedWhenItWouldReachTheNextEvent) {
    text(kBlock, {ADDIU_V0, ADDIU_V0, ADDIU_V0, ADDIU_V0, J(2, 0x80030000u), NOP});
    event_in(10);
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 5, 0), 0u);
    EXPECT_EQ(g_slice_fired, 0u);
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 0), 1u) << "length equal to the distance reaches it";

    setenv("PSX_PRECISE_MARGIN", "10", 1);
    psx_precise_slice_env_reload();
    cpu.gpr[2] = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 5, 0), 1u);
    EXPECT_EQ(g_slice_entry_deliverable, 0u);
    EXPECT_EQ(cpu.gpr[2], 4u) << "the block was interpreted";
    EXPECT_EQ(s_native_calls, 0) << "the jump to the function entry ends the slice, nothing runs natively";
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_slice_exit_pc, 0x80030000u);
    EXPECT_EQ(cpu.pc, 0x80030000u);
    EXPECT_EQ(g_slice_exit_dispatchable, 1u);
    EXPECT_EQ(g_slice_exit_iter, 5u) << "delay slots run inside their branch";
    EXPECT_EQ(g_precise_mode, 0) << "restored after the slice";

    setenv("PSX_PRECISE_MARGIN", "-5", 1);
    psx_precise_slice_env_reload();
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 5, 0), 0u) << "a negative margin counts as 0";

    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 5, 1), 0u) << "slicing off: never sliced, even forced";
}

// An enabled interrupt waiting at the block start is taken before the first instruction, with
// the block's PC as the resume point; with IEc clear only the cycle rule applies. Inside the
// handler no block is sliced.
TEST_F(Slice, WaitingInterruptIsDeliveredBeforeTheFirstInstruction) {
    text(kBlock, {ADDIU_V0, ADDIU_V0, J(2, 0x80030000u), NOP});
    i_mask = 1;
    psx_irq_raise(0, 0);
    ASSERT_NE(cycles_to_next_event(), 0u);

    cpu.cop0[12] = 0x400u;  // IEc clear
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 3, 0), 0u);
    setenv("PSX_PRECISE_MARGIN", "4000000000", 1);
    psx_precise_slice_env_reload();
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 3, 0), 1u) << "sliced by the cycle rule";
    EXPECT_EQ(g_slice_entry_deliverable, 0u);
    EXPECT_EQ(s_handler_runs, 0);

    unsetenv("PSX_PRECISE_MARGIN");
    psx_precise_slice_env_reload();
    cpu.cop0[12] = 0x401u;
    cpu.gpr[2] = 0;
    const uint64_t taken = g_slice_irq_taken;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 3, 0), 1u);
    EXPECT_EQ(g_slice_entry_deliverable, 1u);
    ASSERT_EQ(s_handler_runs, 1);
    EXPECT_EQ(s_handler_epc, kBlock);
    EXPECT_EQ(s_handler_v0, 0u) << "no instruction of the block ran before the interrupt";
    EXPECT_EQ(s_slice_in_handler, 0u) << "inside an exception handler nothing is sliced";
    EXPECT_EQ(g_slice_irq_taken, taken + 1);
    EXPECT_EQ(g_slice_last_committed, kBlock);
    EXPECT_EQ(g_slice_last_istat & 1u, 1u);
    EXPECT_EQ(g_slice_last_sr, 0x401u);
    EXPECT_EQ(cpu.gpr[2], 2u) << "the block then ran";
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
}

// A loop in game text that never reaches a function entry stops at the instruction limit; a
// refused instruction ends the slice at itself.
TEST_F(Slice, RunawayLoopAndRefusalEndTheSlice) {
    text(kBlock, {ADDIU_V0, I(4, 0, 0, 0xFFFE), NOP, 0x48200000u});  // COP2 with rs 1: refused
    cpu.gpr[2] = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 1, 1), 1u);
    EXPECT_EQ(g_slice_exit_reason, 4u);
    EXPECT_EQ(g_slice_exit_iter, PSX_SLICE_MAX_INSNS);
    EXPECT_EQ(g_slice_exit_want, 0u);
    EXPECT_EQ(cpu.pc, kBlock);
    EXPECT_EQ(g_slice_exit_dispatchable, 0u) << "the loop head is no function entry";

    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock + 12u, 1, 1), 1u);
    EXPECT_EQ(g_slice_exit_reason, 2u);
    EXPECT_EQ(g_slice_exit_iter, 1u);
    EXPECT_EQ(cpu.pc, kBlock + 12u);
    EXPECT_EQ(g_unsupported_seen, 0u);
}

// During a slice a call is interpreted, not routed to the native function.
TEST_F(Slice, CallsInsideASliceAreInterpreted) {
    text(0x80030000u, {ADDIU_V0, 0x03E00008u, NOP});
    text(kBlock, {J(3, 0x80030000u), NOP, ADDIU_V0});
    cpu.gpr[2] = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 3, 1), 1u);
    EXPECT_EQ(s_native_calls, 0);
    EXPECT_EQ(cpu.gpr[31], kBlock + 8u);
    EXPECT_EQ(g_slice_exit_pc, 0x80030000u) << "the callee's entry is where native code takes over";
}

// ---- mod spans ----

class Span : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        g_psx_call_bail = 0;
    }
    void TearDown() override {
        dirty_ram_span_set(0, 0);
        dirty_ram_ld_delay_discard();
    }
    void place(uint32_t addr, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(addr + 4u * static_cast<uint32_t>(i), words[i]);
        dirty_ram_mark_executable_range(addr & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
    }
    DirtyRamSpanFailure fail() {
        DirtyRamSpanFailure f;
        dirty_ram_span_last_failure(&f);
        return f;
    }
    CPUState cpu;
};

TEST_F(Span, ArgumentsAreChecked) {
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80100000u, 0x80100000u, 100), 1) << "begin = end runs nothing";
    EXPECT_EQ(cpu.pc, 0x80100000u);
    struct Case {
        uint32_t begin, end;
    } cases[] = {{0x80100002u, 0x80100010u}, {0x80100000u, 0x80100012u}, {0x80100010u, 0x80100000u},
                 {0x00100000u, 0x80100010u}};
    for (const Case& c : cases) {
        EXPECT_EQ(dirty_ram_run_span(&cpu, c.begin, c.end, 100), 0) << std::hex << c.begin;
        EXPECT_EQ(fail().reason, 6u);
        EXPECT_EQ(fail().pc, c.begin);
    }
    EXPECT_EQ(dirty_ram_run_span(nullptr, 0x80100000u, 0x80100010u, 100), 0);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo | hi, 0u) << "a rejected span leaves no bounds";
}

// A span runs its code through the fallback up to end; calls out of it run natively and come
// back; a return to somewhere outside the span fails with reason 2.
TEST_F(Span, RunsToEndAndChecksCallsOut) {
    constexpr uint32_t kB = 0x80100000u;
    place(kB, {ADDIU_V0, ADDIU_V0, ADDIU_V0, NOP});
    cpu.gpr[2] = 0;
    EXPECT_EQ(dirty_ram_run_span(&cpu, kB, kB + 12u, 1000), 1);
    EXPECT_EQ(cpu.gpr[2], 3u);
    EXPECT_EQ(cpu.pc, kB + 12u);

    // jr ra to an address outside the span and not end.
    place(kB + 0x100u, {ADDIU_V0, 0x03E00008u, NOP, NOP});
    cpu.gpr[31] = 0x80200000u;
    EXPECT_EQ(dirty_ram_run_span(&cpu, kB + 0x100u, kB + 0x10Cu, 1000), 0);
    EXPECT_EQ(fail().reason, 2u);
    EXPECT_EQ(fail().pc, 0x80200000u);
    EXPECT_EQ(fail().ra, 0x80200000u);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo | hi, 0u);

    // A loop that never reaches end spends its budget.
    place(kB + 0x200u, {ADDIU_V0, I(4, 0, 0, 0xFFFE), NOP, NOP});
    EXPECT_EQ(dirty_ram_run_span(&cpu, kB + 0x200u, kB + 0x20Cu, 50), 0);
    EXPECT_EQ(fail().reason, 4u);
    EXPECT_GT(fail().insns, 50u);
}
