// A cross-compiled guest program meets the exceptions the CPU raises by itself: Reserved
// Instruction, Coprocessor Unusable and the instruction bus error of a fetch from the
// scratchpad or an I/O port. Each reaches the program's handler with the console's Cause and
// EPC, and the program runs on to its end instead of stopping.
#include <gtest/gtest.h>

#include "core/bios_dispatch.h"
#include "core/interp/interp_load_delay.h"
#include "machine/bios_registry.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "support/machine_fixture.h"

namespace {

class GuestCpuExceptions : public ::testing::Test {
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

TEST_F(GuestCpuExceptions, EachReachesTheHandlerWithTheConsolesCauseAndEpc) {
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

}  // namespace
