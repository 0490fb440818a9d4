// End to end through the CD-ROM drive: the native kernel boots a cross-compiled program from a
// genisoimage disc; the program finds DATA.BIN in the disc's root directory, streams its
// sectors through the drive's registers (Setloc, ReadN, INT1 per sector, Pause) once through
// the data register and once by DMA channel 3, and prints the CRC-32 of the file's bytes each
// time. Both must equal python's zlib.crc32 of the file the disc was made from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "machine/interp_evidence.h"
#include "disc/cdrom.h"
#include "disc/disc_fixture.h"
#include "gpu/gpu_vblank.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "dma/dma.h"
#include "machine/guest_threads.h"
#include "machine/interrupts.h"
#include "kernel/native_bios_boot.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "support/machine_fixture.h"

namespace {

// Guest frames after which the run is abandoned (the program itself gives up on a silent drive
// after two seconds per wait, so this only catches a program that never gets that far).
constexpr int kFrameLimit = 1200;
int g_frames = 0;

void count_frame() {
    if (++g_frames == kFrameLimit) psx_request_return_to_lobby();
}

// A file of `n` bytes from a fixed xorshift sequence: no structure a sector mix-up could hide in.
std::vector<uint8_t> pseudo_random(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = 0x9E3779B9u;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

std::string host_crc32(const std::filesystem::path& p) {
    std::string out;
    const int rc = cvx_test::run_command(
        "python3 -c 'import sys, zlib; print(\"%08x\" % zlib.crc32(open(sys.argv[1], \"rb\").read()))' '" + p.string() +
            "'",
        &out);
    EXPECT_EQ(rc, 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class CdChecksumProgram : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        timers_init();
        dma_init();
        interrupts_init();
        g_frames = 0;
        gpu_set_vblank_callback(count_frame);
    }
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        psx_clear_return_to_lobby();
        psx_bios_hle_configure(0, 0);
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        cdrom_init(nullptr);
        dma_init();
        interrupts_init();
    }
    // Boots the disc's executable under the native kernel with the drive holding the same
    // image, and runs it until it ends or the frame limit passes; returns what it printed.
    std::string boot_and_run(const std::string& image) {
        cdrom_init(image.c_str());
        EXPECT_EQ(cdrom_has_disc(), 1);
        std::string err;
        EXPECT_TRUE(psx_prepare_native_bios_boot(cpu, image, err)) << err;
        psx_bios_hle_configure_native();
        psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe("cd_checksum");
        dirty_ram_mark_executable_range(exe.text_addr & 0x1FFFFFFFu, exe.text_size);
        ::testing::internal::CaptureStdout();
        const uint32_t end = psx_scheduler_run(&cpu);
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(end, 0u) << "stopped after " << g_frames << " frames; printed:\n" << out;
        return out;
    }
    CPUState cpu;
};

// The same disc seen through a cue sheet (raw 2352-byte sectors) and as the bare ISO (2048-byte
// sectors only): the drive hands the program the same user data either way.
TEST_P(CdChecksumProgram, PrintsTheFilesCrcThroughRegisterAndDma) {
    cvx_test::TempDir tmp;
    const auto data = tmp / "data.bin";
    // Ten sectors and a partial eleventh, so the last sector's tail must be left out.
    disc_test::write_bytes(data, pseudo_random(20000));
    const std::string exe = std::string(CVX_GUEST_DIR) + "/cd_checksum.exe";
    const auto dir = tmp / "disc";
    ASSERT_GT(disc_test::make_disc(dir, "--exe CDSUM.EXE --cnf 'BOOT = cdrom:\\CDSUM.EXE;1\\nTCB = 4\\nEVENT = 10\\n"
                                        "STACK = 801FFF00\\n' --file-from CDSUM.EXE='" + exe + "' --file-from DATA.BIN='" +
                                        data.string() + "'"),
              0u);
    const std::string want = host_crc32(data);
    ASSERT_EQ(want.size(), 8u);

    const std::string out = boot_and_run((dir / GetParam()).string());
    EXPECT_NE(out.find("file "), std::string::npos) << out;
    EXPECT_NE(out.find(" 20000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ncrc32=" + want + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ndma crc32=" + want + "\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Images, CdChecksumProgram, ::testing::Values("disc.cue", "disc.iso"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == "disc.cue" ? "RawCue" : "CookedIso";
                         });

}  // namespace
