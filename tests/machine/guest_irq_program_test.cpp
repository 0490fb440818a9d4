// Whole guest programs through the scheduler loop with no translated code linked: everything
// is interpreted, vblank interrupts and the CPU's own exceptions reach the guest's handler
// behind the exception vector, and the handler's RFE returns into the interrupted code.
#include <gtest/gtest.h>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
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

// Exceptions the CPU raises by itself reach the same kind of handler: Reserved Instruction,
// Coprocessor Unusable and the instruction bus error of a fetch from the scratchpad or an I/O
// port, each with the console's Cause and EPC, and the program runs on to its end.
TEST_F(GuestIrqProgram, CpuExceptionsReachTheHandlerWithTheConsolesCauseAndEpc) {
    cvx_test::place_guest_exe(cvx_test::load_guest_exe("cpu_exceptions"), &cpu);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);

    struct Want {
        const char* name;
        uint32_t code, ce;
        uint32_t epc_word;  // the word at EPC, or the bus-error address itself
        bool bus_error;
    } want[] = {
        {"unassigned COP0 operation", 10, 0, 0x43E00000u, false},
        {"COP1", 11, 1, 0x44000000u, false},
        {"COP3", 11, 3, 0x4C000000u, false},
        {"fetch from the scratchpad", 6, 0, 0x1F800000u, true},
        {"fetch from an I/O port", 6, 0, 0x1F801820u, true},
        {"COP0 in user mode", 11, 0, 0x400A6000u, false},  // mfc0 t2, SR
    };
    constexpr uint32_t kN = sizeof want / sizeof want[0];
    ASSERT_EQ(psx_read_word(0x80002000u), kN) << "one exception per case, none more";
    EXPECT_EQ(psx_read_word(0x80002004u), 0x5A5Au) << "the program ran to its end";
    for (uint32_t i = 0; i < kN; ++i) {
        const uint32_t cause = psx_read_word(0x80002100u + 8u * i);
        const uint32_t epc = psx_read_word(0x80002104u + 8u * i);
        EXPECT_EQ((cause >> 2) & 31u, want[i].code) << want[i].name;
        if (want[i].code == 11) {
            EXPECT_EQ((cause >> 28) & 3u, want[i].ce) << want[i].name;
        }
        EXPECT_EQ(cause >> 31, 0u) << want[i].name;
        if (want[i].bus_error) {
            EXPECT_EQ(epc, want[i].epc_word) << want[i].name;
        } else {
            EXPECT_EQ(psx_read_word(epc), want[i].epc_word) << want[i].name;
        }
    }
}

// A COP0 data-write breakpoint (BDA, BDAM, DCIC with its data-write enables): the store to the
// watched word raises one debug exception at the debug vector with the console's Cause code 9,
// EPC at the store and DCIC's hit bits, and is not made; other stores and loads do not break.
TEST_F(GuestIrqProgram, DataWriteBreakpointRaisesOneDebugException) {
    for (const char* fast : {"0", "1"}) {
        SCOPED_TRACE(fast);
        SetUp();
        setenv("PSX_INTERP_FAST", fast, 1);
        cvx_test::place_guest_exe(cvx_test::load_guest_exe("cop0_data_break"), &cpu);
        EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
        EXPECT_EQ(psx_read_word(0x80002000u), 1u) << "one debug exception";
        EXPECT_EQ((psx_read_word(0x80002004u) >> 2) & 31u, 9u) << "Cause: breakpoint";
        EXPECT_EQ(psx_read_word(0x80002008u), psx_read_word(0x8000201Cu)) << "EPC: the store";
        EXPECT_EQ(psx_read_word(0x8000200Cu) & 0x3Fu, 0x15u) << "DCIC: any break, data break, data-write break";
        EXPECT_EQ(psx_read_word(0x80002010u), 0x11113333u) << "the breaking store was not made; the later one was";
        EXPECT_EQ(psx_read_word(0x80002014u), 5u);
        EXPECT_EQ(psx_read_word(0x80002018u), 0x11111111u);
        EXPECT_EQ(g_psx_data_break_armed, 0) << "the handler disarmed DCIC";
        TearDown();
    }
    unsetenv("PSX_INTERP_FAST");
}

}  // namespace
