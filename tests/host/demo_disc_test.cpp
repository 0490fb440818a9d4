// The demo disc built from demo/: booted natively from its ISO image the way the start-up boots
// a game, run through the scheduler loop and stopped at a given host frame from the vblank
// callback; the displayed picture must show what the program draws and must move. The second
// case records the same run with the headless capture.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "machine/interp_evidence.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"
#include "host/capture.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/guest_threads.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "machine/scheduler.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemoDisc = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

struct Picture {
    int w = 0, h = 0;
    std::vector<std::array<uint8_t, 3>> px;
    std::array<uint8_t, 3> at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// What the display shows now, as the console's video output would.
Picture displayed() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    Picture p;
    p.w = info.width;
    p.h = info.height;
    p.px.resize(static_cast<size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            auto& c = p.px[static_cast<size_t>(y) * p.w + x];
            gpu_display_pixel_rgb(&info, x, y, &c[0], &c[1], &c[2]);
        }
    return p;
}

uint64_t g_frames = 0;
uint64_t g_stop_at = 0;
std::vector<uint64_t> g_shot_at;
std::vector<Picture> g_shots;
bool g_capture = false;

void host_frame() {
    ++g_frames;
    for (uint64_t f : g_shot_at)
        if (f == g_frames) g_shots.push_back(displayed());
    bool over = g_frames >= g_stop_at;
    if (g_capture && psx_capture_host_frame()) over = true;
    if (over) psx_request_return_to_lobby();  // does not return while the loop runs
}

class DemoDisc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kDemoDisc)) << kDemoDisc
                                           << " is missing: the top-level CMakeLists.txt must add_subdirectory(demo)";
        cvx_test::boot_memory();
        gpu_init();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        g_frames = 0;
    }
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        psx_clear_return_to_lobby();
        psx_bios_hle_configure(0, 0);
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        interrupts_init();
    }
    // Boots the disc natively and runs until the host frame callback ends the run.
    uint32_t run_until(uint64_t frame) {
        std::string err;
        EXPECT_TRUE(psx_prepare_native_bios_boot(cpu, kDemoDisc.string(), err)) << err;
        psx_bios_hle_configure_native();
        psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
        g_stop_at = frame;
        gpu_set_vblank_callback(host_frame);
        return psx_scheduler_run(&cpu);
    }
    CPUState cpu;
};

bool bluish(const std::array<uint8_t, 3>& c) { return c[2] > c[0] + 30 && c[2] > c[1] + 30; }

TEST_F(DemoDisc, DrawsAMovingShadedAndTexturedPicture) {
    g_shot_at = {30, 37};
    EXPECT_EQ(run_until(40), 4u) << "ended from the host frame";
    EXPECT_EQ(g_frames, 40u);
    ASSERT_EQ(g_shots.size(), 2u);
    const Picture& a = g_shots[0];
    ASSERT_EQ(a.w, 320);
    ASSERT_EQ(a.h, 240);

    // Gouraud background: dark blue at the top, more violet at the bottom.
    EXPECT_TRUE(bluish(a.at(4, 4)));
    EXPECT_TRUE(bluish(a.at(4, 235)));
    EXPECT_GT(a.at(4, 235)[0], a.at(4, 4)[0] + 20) << "red grows towards the bottom";
    // The spinning triangle's centroid mixes its red, green and blue corners evenly.
    const auto mid = a.at(90, 120);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_GE(mid[ch], 60) << ch;
        EXPECT_LE(mid[ch], 110) << ch;
    }
    // The raw textured square shows the uploaded checkers exactly.
    int orange = 0, white = 0;
    for (const auto& c : a.px) {
        orange += c == std::array<uint8_t, 3>{255, 132, 0};
        white += c == std::array<uint8_t, 3>{255, 255, 255};
    }
    EXPECT_GT(orange, 1500);
    EXPECT_GT(white, 1500);
    // The shaded textured strip: checkers tinted, so neither background nor raw texels.
    const auto strip = a.at(200, 190);
    EXPECT_FALSE(bluish(strip) && strip[0] < 60);
    EXPECT_NE(strip, (std::array<uint8_t, 3>{255, 132, 0}));

    // Seven frames later the triangle has turned and the square has moved.
    const Picture& b = g_shots[1];
    int changed = 0;
    for (size_t i = 0; i < a.px.size(); ++i) changed += a.px[i] != b.px[i];
    EXPECT_GT(changed, 1000);
}

TEST_F(DemoDisc, HeadlessCaptureRecordsTheRun) {
    cvx_test::TempDir tmp;
    const std::string out = tmp.path().string();
    std::vector<std::string> args = {"--capture-out", out, "--capture-to", "30", "--capture-every", "10"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    for (int i = 0; i < static_cast<int>(argv.size());)
        ASSERT_EQ(psx_capture_parse_arg(static_cast<int>(argv.size()), argv.data(), &i), 1);
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    g_capture = true;
    EXPECT_EQ(run_until(1000), 4u);
    g_capture = false;
    psx_capture_finish();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_frames, 32u) << "ends as host frame 31 begins";
    EXPECT_EQ(psx_capture_exit_status(), 0);
    EXPECT_NE(log.find("corvantix capture: done frames_written=4 "), std::string::npos) << log;
    Picture last[2];
    const char* names[2] = {"frame_000020.png", "frame_000030.png"};
    for (int k = 0; k < 2; ++k) {
        int n = 0;
        uint8_t* d = stbi_load((tmp / names[k]).c_str(), &last[k].w, &last[k].h, &n, 3);
        ASSERT_NE(d, nullptr) << names[k];
        last[k].px.resize(static_cast<size_t>(last[k].w) * last[k].h);
        std::memcpy(last[k].px.data(), d, last[k].px.size() * 3);
        stbi_image_free(d);
        EXPECT_EQ(last[k].w, 320);
        EXPECT_EQ(last[k].h, 240);
        EXPECT_TRUE(bluish(last[k].at(4, 4))) << names[k];
    }
    EXPECT_NE(last[0].px, last[1].px) << "the picture moves";
}

}  // namespace
