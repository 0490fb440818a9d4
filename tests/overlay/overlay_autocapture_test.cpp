// Autocapture's gates with a fake clock and frame counter and the real code provider driving
// the fake toolchain: sampling interval, too little activity, a capture and its request, and the
// futility back-off doubling for unchanged evidence and resetting after a new capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "dma/overlay_dma_capture.h"
#include "overlay/overlay_loader.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

uint64_t s_ms = 1000000, s_frame = 100000;
uint64_t fake_ms() { return s_ms; }
uint64_t fake_frame() { return s_frame; }

class Autocapture : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        overlay_autocapture_reset_for_tests();
        autocompile_reset_for_tests();
        overlay_capture_reset_for_tests();
        overlay_capture_clear_all_evidence();
        overlay_autocapture_set_clock_for_tests(fake_ms, fake_frame);
        overlay_capture_set_path((dir.path() / "overlay_captures.json").c_str());
        overlay_capture_set_enabled(1);
        CPUState cpu{};
        fntrace_mark_game_started(&cpu);
        uint8_t none[4] = {};
        overlay_capture_on_dma(0x1F0000, 4, none);
        testing::internal::CaptureStdout();
        autocompile_configure("python3 " CVX_SOURCE_DIR "/tests/fixtures/fake_toolchain.py", dir.path().c_str());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        overlay_autocapture_reset_for_tests();
        autocompile_reset_for_tests();
        overlay_capture_reset_for_tests();
        overlay_autocapture_set_clock_for_tests(nullptr, nullptr);
    }
    // Frames pass with interpreted activity; returns the gate of the last tick.
    std::string frames(int n, bool busy_guest = true) {
        for (int i = 0; i < n; ++i) {
            ++s_frame;
            s_ms += 10;  // 120 frames stay under the 2 s sampling interval
            if (busy_guest) g_dirty_ram_blocks_run += 10;
            autocompile_poll_main();
            overlay_autocapture_tick();
        }
        return overlay_autocapture_gate_name();
    }
    // Real time for the writer thread and the compile run, with frames standing still.
    void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            autocompile_poll_main();
            overlay_autocapture_tick();
            if (!autocompile_busy() && std::string(overlay_autocapture_gate_name()) != "write-busy" &&
                overlay_autocapture_replay_has_work() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    uint32_t backoff() {
        uint32_t b = 0, f = 0;
        overlay_autocapture_get_futility(&b, &f);
        return b;
    }
    uint32_t triggers() {
        uint32_t t = 0;
        overlay_autocapture_get_status(nullptr, &t, nullptr);
        return t;
    }
    cvx_test::TempDir dir;
};

TEST_F(Autocapture, GatesAndFutilityBackoff) {
    EXPECT_EQ(frames(1), "disabled");
    overlay_autocapture_set_enabled(1);
    EXPECT_EQ(frames(1, false), "none") << "first sample: too little activity";
    EXPECT_EQ(frames(119, false), "interval");
    EXPECT_EQ(frames(1, false), "none") << "sampled again on the 120th frame, still idle";
    EXPECT_EQ(triggers(), 0u);

    // Enough activity: a whole-RAM capture, then its compile request (no evidence: "[]").
    frames(120);
    settle();
    EXPECT_EQ(triggers(), 1u);
    EXPECT_EQ(backoff(), 1u);
    EXPECT_TRUE(fs::exists(dir.path() / "overlay_captures.json"));
    // The same (empty) evidence again brings no new shard: back-off 2, 4, 8 ... 128 and stays.
    uint32_t expect = 1;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        frames(300 * static_cast<int>(expect) + 121);
        settle();
        expect = std::min(expect * 2, 128u);
        EXPECT_EQ(backoff(), expect);
        EXPECT_EQ(triggers(), 1u);
    }
    // New evidence: a different capture is requested and the back-off returns to 1.
    g_dirty_ram_exec_pc_bitmap[0x20000 >> 7] |= 1u;
    frames(300 * 128 + 121);
    settle();
    EXPECT_EQ(triggers(), 2u);
    EXPECT_EQ(backoff(), 1u);
}

TEST_F(Autocapture, AFailedPeriodicSnapshotGetsTheShutdownRetries) {
    // The history folder cannot be made: the periodic snapshot's commit fails and it waits.
    const fs::path blocker = dir.path() / "overlay_captures.json.d";
    cvx_test::write_text(blocker, "in the way");
    overlay_autocapture_set_enabled(1);
    frames(1, false);
    testing::internal::CaptureStderr();
    frames(120);
    int state = 1, job = 0;
    uint32_t attempts = 0;
    for (int i = 0; i < 2000 && !(state == 0 && job && attempts >= 1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        overlay_autocapture_tick();
        overlay_autocapture_get_gates(nullptr, &state, &job, nullptr, &attempts, nullptr);
    }
    ASSERT_TRUE(job) << "the failed snapshot is kept for a retry";
    overlay_autocapture_shutdown();
    overlay_autocapture_get_gates(nullptr, &state, &job, nullptr, &attempts, nullptr);
    EXPECT_TRUE(job) << "shutdown leaves a failed snapshot to the drain";
    // The store is writable again by the time the program quits: the drain commits it.
    fs::remove(blocker);
    testing::internal::CaptureStdout();
    overlay_capture_wait_pending();
    const std::string summary = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(summary.find("1 outgoing snapshots queued"), std::string::npos) << summary;
    EXPECT_TRUE(fs::is_directory(blocker));
    EXPECT_EQ(std::distance(fs::directory_iterator(blocker), fs::directory_iterator()), 1);
    overlay_autocapture_get_gates(nullptr, &state, &job, nullptr, &attempts, nullptr);
    EXPECT_FALSE(job);
}

}  // namespace
