// Guest programs under the whole native kernel: the kernel image built by the native boot, the
// BIOS dispatch hook in native kernel mode routing the vectors and stubs to the service table,
// and the scheduler loop running the program's thread.
#include <gtest/gtest.h>

#include <string>

#include "core/bios_dispatch.h"
#include "machine/interp_evidence.h"
#include "disc/disc_boot_image.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/guest_threads.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_services.h"
#include "machine/scheduler.h"
#include "sio/memcard.h"
#include "support/machine_fixture.h"

namespace {

class NativeKernelProgram : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
    }
    void TearDown() override {
        psx_native_card_bind(nullptr);
        psx_bios_hle_configure(0, 0);
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        interrupts_init();
    }
    // Boots the program as the start-up boots a disc's executable and runs it to its end.
    std::string run(const std::string& name) {
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe(name);
        PsxDiscBootHeader h;
        h.initial_pc = exe.pc;
        h.initial_gp = exe.gp;
        h.text_addr = exe.text_addr;
        h.text_size = exe.text_size;
        PsxDiscSystemConfig cnf;
        std::string err;
        EXPECT_TRUE(psx_native_bios_boot_from(cpu, h, cnf, exe.text.data(), static_cast<uint32_t>(exe.text.size()), err))
            << err;
        psx_bios_hle_configure_native();
        psx_native_card_bind(&cpu);
        psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
        dirty_ram_mark_executable_range(exe.text_addr & 0x1FFFFFFFu, exe.text_size);
        ::testing::internal::CaptureStdout();
        psx_scheduler_run(&cpu);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    CPUState cpu;
};

TEST_F(NativeKernelProgram, LibraryThroughTheKernelImage) {
    EXPECT_EQ(run("nk_lib"),
              "malloc 8 78 8\n"
              "realloc 78 78 big 90\n"
              "merged 8\n"
              "str 13 nanativeernel 1\n"
              "longjmp 7 after 1\n"
              "rand 41c6\n"
              "[   ab|ab   |ab|-42|7|4000000000|beef|BEEF|10|Z|00001234|000000ab|+5|-1|-32768|%|   9]\n"
              "<NULL>\n");
}

TEST_F(NativeKernelProgram, MainThreadsEndEndsTheRunAfterChangeThread) {
    // Main switches to a thread that switches back; main's end must not resume the thread.
    EXPECT_EQ(run("nk_threads"), "opened 1\nin thread\nback to main\n");
}

TEST_F(NativeKernelProgram, MemoryCardThroughTheKernelImage) {
    cvx_test::TempDir tmp;
    ASSERT_EQ(memcard_init(tmp.path().c_str()), 0);
    EXPECT_EQ(run("nk_card"),
              "format 1\ncreate 2\nclose 0\nagain -1\nwrite 8192\nseek 0\nread 8192\nsame 1\ntail 576\n"
              "file TESTSAVE 24576 40\nmissing -1\nbad -1\n");
    std::string report;
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/sio/check_memcard.py " +
                                        (tmp / "card1.mcd").string(), &report), 0)
        << report;
}

}  // namespace
