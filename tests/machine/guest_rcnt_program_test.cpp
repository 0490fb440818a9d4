// A cross-compiled guest program, interpreted, counts root-counter interrupts over one frame:
// counter 1 clocked by hblank with target 1 interrupts once per line, so a frame holds as many
// interrupts as the video timing has lines.
#include <gtest/gtest.h>

#include "core/bios_dispatch.h"
#include "machine/load_delay_slot.h"
#include "machine/bios_registry.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "support/machine_fixture.h"

namespace {

class GuestRootCounters : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        psx_video_timing_set_pal(GetParam());
        timers_init();
        interrupts_init();
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        psx_video_timing_set_pal(0);
    }
    CPUState cpu;
};

TEST_P(GuestRootCounters, OneInterruptPerLineOverAFrame) {
    const bool pal = GetParam() != 0;
    cvx_test::place_guest_exe(cvx_test::load_guest_exe("rcnt_hblank"), &cpu);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    EXPECT_EQ(psx_read_word(0x80002000u), 2u);
    EXPECT_EQ(psx_read_word(0x80002004u), pal ? 314u : 263u);
}

INSTANTIATE_TEST_SUITE_P(VideoTiming, GuestRootCounters, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "PAL" : "NTSC"; });

}  // namespace
