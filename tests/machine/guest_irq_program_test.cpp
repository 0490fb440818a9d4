// A whole guest program through the scheduler loop with no translated code linked: everything
// is interpreted, vblank interrupts reach the guest's own handler behind the exception vector,
// and the handler's RFE returns into the interrupted loop.
#include <gtest/gtest.h>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_load_delay.h"
#include "core/interp_evidence.h"
#include "machine/bios_registry.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kCount = 0x80002000u;
constexpr uint32_t kTarget = 5;  // IRQ_TARGET in tests/guest/irq_count.S

class GuestIrqProgram : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        interrupts_init();
    }
    CPUState cpu;
};

TEST_F(GuestIrqProgram, VblankInterruptsReachTheGuestHandlerUntilTheLoopEnds) {
    const cvx_test::GuestExe exe = cvx_test::load_guest_exe("irq_count");
    cvx_test::place_guest_exe(exe, &cpu);
    ASSERT_EQ(cpu.pc, 0x80010000u);
    const uint64_t start = psx_get_cycle_count();
    const uint64_t delivered = g_irq_deliver_count;

    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);

    EXPECT_EQ(psx_read_word(kCount), kTarget) << "the loop ends as soon as the count is reached";
    EXPECT_EQ(g_irq_deliver_count - delivered, kTarget);
    EXPECT_EQ(g_vblank_deliver_count, kTarget);
    EXPECT_EQ(psx_get_in_exception(), 0) << "every handler was left through its RFE";
    EXPECT_EQ(cpu.cop0[12] & 0x3Fu, 0x1u) << "the status stack was popped back to IEc";
    EXPECT_EQ(cpu.pc, 0u);
    // Each interrupt was taken inside the spin loop, at an instruction of the program.
    const PsxIrqCtxEntry* last = psx_irqctx_latest();
    ASSERT_NE(last, nullptr);
    EXPECT_GE(last->epc, exe.text_addr);
    EXPECT_LT(last->epc, exe.text_addr + exe.text_size);
    EXPECT_EQ(last->exit_pc, last->epc);
    EXPECT_EQ(last->handed_back, 1u);

    // The first vblank is one period after reset; the last one ends the program.
    const uint64_t elapsed = psx_get_cycle_count() - start;
    const uint64_t period = g_psx_vblank_cycles;
    EXPECT_GE(elapsed, kTarget * period);
    EXPECT_LT(elapsed, kTarget * period + period / 10);
}

}  // namespace
