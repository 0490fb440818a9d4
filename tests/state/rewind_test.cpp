// Rewind: settings, capturing in a running machine, loading an older entry, a failed load, the
// browser's navigation and its panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/capture.h"
#include "machine/memory.h"
#include "machine/host_polls.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/rewind_overlay.h"
#include "support/booted_machine.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kBios = 0x77u;
constexpr uint32_t kEntry = 0x80010000u;

struct EnvGuard {
    std::vector<std::string> names;
    void set(const char* n, const char* v) {
        setenv(n, v, 1);
        names.push_back(n);
    }
    ~EnvGuard() {
        for (const auto& n : names) unsetenv(n.c_str());
        psx_rewind_reset_settings();
    }
};

TEST(RewindSettings, SettersAndVariablesSnap) {
    psx_rewind_reset_settings();
    const struct {
        unsigned in, depth;
    } depths[] = {{75, 50}, {76, 100}, {125, 100}, {175, 150}, {300, 200}, {0, 50}};
    for (const auto& r : depths) {
        psx_rewind_set_depth(r.in);
        psx_rewind_set_enabled(0);
        psx_rewind_enabled();  // resolves
        EXPECT_EQ(psx_rewind_depth(), r.depth) << r.in;
    }
    const struct {
        unsigned in, interval;
    } intervals[] = {{10, 8}, {11, 12}, {0, 1}, {2, 1}, {6, 4}, {13, 12}, {14, 15}, {99, 15}};
    for (const auto& r : intervals) {
        psx_rewind_set_interval(r.in);
        EXPECT_EQ(psx_rewind_interval(), r.interval) << r.in;
    }
    psx_rewind_reset_settings();

    EnvGuard env;
    env.set("PSX_REWIND", "1");
    env.set("PSX_REWIND_DEPTH", "-5");
    env.set("PSX_REWIND_INTERVAL", "0");
    env.set("PSX_REWIND_FMV_INTERVAL", "40");
    psx_rewind_set_enabled(0);  // the variable wins over the setting
    testing::internal::CaptureStderr();
    psx_rewind_configure(kBios, kEntry);
    {
        // Each value taken as another says so, then the announcement, then what the history costs.
        std::string err = testing::internal::GetCapturedStderr();
        const char* cuts[] = {
            "corvantix: PSX_REWIND_INTERVAL=0 taken as 1 (intervals are 1, 4, 8, 12 or 15 frames)\n",
            "corvantix: PSX_REWIND_FMV_INTERVAL=40 taken as 16 (movie intervals are 1 to 16 frames)\n",
            "corvantix: PSX_REWIND_DEPTH=-5 taken as 200 (depths are 50, 100, 150 or 200 snapshots)\n",
        };
        for (const char* cut : cuts) {
            ASSERT_EQ(err.substr(0, err.find('\n') + 1), cut) << err;
            err.erase(0, err.find('\n') + 1);
        }
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), "corvantix: rewind on (interval=1 fmv=16 depth=200 ~3.3s) — F8 / View / L3\n");
        EXPECT_EQ(err.find("corvantix: rewind history takes ~", err.find('\n') + 1), err.find('\n') + 1) << err;
    }
    EXPECT_EQ(psx_rewind_enabled(), 1);
}

TEST(RewindSettings, DefaultsAnnounceTwelveAndAHalfSeconds) {
    EnvGuard env;
    psx_rewind_reset_settings();
    env.set("PSX_REWIND", "1");
    testing::internal::CaptureStderr();
    psx_rewind_configure(kBios, kEntry);
    {
        // The announcement, then what the history costs.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), "corvantix: rewind on (interval=15 fmv=4 depth=50 ~12.5s) — F8 / View / L3\n");
        EXPECT_EQ(err.find("corvantix: rewind history takes ~", err.find('\n') + 1), err.find('\n') + 1) << err;
    }
    psx_rewind_reset_settings();
    env.set("PSX_REWIND", "0");
    psx_rewind_set_enabled(1);
    psx_rewind_configure(kBios, kEntry);
    EXPECT_EQ(psx_rewind_enabled(), 0) << "PSX_REWIND=0 keeps rewind off";
}

class RewindRun : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("PSX_REWIND", "1");
        env.set("PSX_REWIND_INTERVAL", "1");
        psx_rewind_reset_settings();
        psx_rewind_configure(kBios, kEntry);
    }
    EnvGuard env;
    cvx_test::BootedMachine m;
};

TEST_F(RewindRun, LoadingTheThirdNewestKeepsTheHistoryUpToItAndTheGameContinuesFromThere) {
    // Reference: the same run without a load (captures do not touch the guest).
    std::map<uint64_t, uint32_t> ref;  // rewind frame counter -> RAM CRC at that host frame
    m.run_until(45, [&](uint64_t) {
        psx_rewind_note_frame();
        ref[psx_rewind_frame_counter()] = cvx_test::ram_crc();
    });
    psx_rewind_reset_settings();
    psx_rewind_configure(kBios, kEntry);
    cvx_test::BootedMachine again;
    std::map<uint64_t, uint32_t> after;
    uint32_t loaded_tick = 0, kept = 0;
    bool loaded = false;
    again.run_until(45, [&](uint64_t f) {
        psx_rewind_note_frame();
        if (loaded) after[psx_rewind_frame_counter()] = cvx_test::ram_crc();
        if (f == 25) {
            ASSERT_GE(psx_rewind_snap_count(), 20u);
            ASSERT_EQ(psx_rewind_toggle(), 1);
            psx_rewind_move(-2);
            loaded_tick = psx_rewind_tick_at(psx_rewind_selected());
            kept = psx_rewind_selected() + 1;
            psx_rewind_accept();
            EXPECT_EQ(psx_rewind_is_open(), 0);
            loaded = true;
        }
        if (f == 26) {
            // The load happened at the check after frame 25: the entries up to the loaded one
            // remain, and captures go on from its tick.
            EXPECT_GE(psx_rewind_snap_count(), kept);
            EXPECT_EQ(psx_rewind_tick_at(kept - 1), loaded_tick);
            EXPECT_LE(psx_rewind_frame_counter(), loaded_tick + 1);
        }
    });
    ASSERT_GT(loaded_tick, 0u);
    for (uint32_t i = 0; i + 1 < psx_rewind_snap_count(); ++i)
        EXPECT_LT(psx_rewind_tick_at(i), psx_rewind_tick_at(i + 1)) << "ticks ascend";
    int compared = 0;
    for (const auto& [tick, crc] : after) {
        if (!ref.count(tick)) continue;
        EXPECT_EQ(crc, ref[tick]) << "rewind frame " << tick;
        ++compared;
    }
    EXPECT_GE(compared, 15);
}

TEST_F(RewindRun, AFailedLoadLeavesMachineAndHistoryAsTheyWere) {
    m.run_until(12, [&](uint64_t) { psx_rewind_note_frame(); });
    const uint32_t count = psx_rewind_snap_count();
    ASSERT_GE(count, 5u);
    // Make the third-newest blob lie about its resume PC: it is applied, then rejected.
    size_t size = 0;
    uint8_t* blob = psx_rewind_blob_at(count - 3, &size);
    ASSERT_NE(blob, nullptr);
    const uint32_t bad = 0xBFC00180u;
    std::memcpy(blob + 36 + 16 + 32 * 4, &bad, 4);  // CPU section, pc word
    const uint32_t ram = cvx_test::ram_crc();
    const CPUState before = m.cpu;
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_move(-2);
    psx_rewind_accept();
    psx_rewind_poll(&m.cpu, 0x80010040u);
    EXPECT_EQ(cvx_test::ram_crc(), ram);
    EXPECT_EQ(std::memcmp(&m.cpu, &before, offsetof(CPUState, cop2_data) + 31 * 4), 0);
    EXPECT_EQ(psx_rewind_snap_count(), count);
}

TEST(RewindMemory, EveryDepthStatesItsCostAndFitsTheBudgetOrIsRefused) {
    cvx_test::BootedMachine m;
    // A raw blob of this machine, as the ring holds it, with its thumbnail: 2 MiB RAM, 1 MiB
    // VRAM, 512 KiB SPU RAM and the small sections.
    uint8_t* blob = nullptr;
    size_t len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &blob, &len), 1);
    std::free(blob);
    EXPECT_GE(psx_rewind_entry_bytes(), len + 128u * 96u * 4u);
    EXPECT_LE(psx_rewind_entry_bytes(), len + 128u * 96u * 4u + 192u * 1024u);
    // Depth 200 holds 201 such buffers: about 740 MB.
    EXPECT_NEAR(psx_rewind_depth_bytes(200) / 1e6, 750.0, 30.0);
    for (unsigned depth : {50u, 100u, 150u, 200u}) {
        EnvGuard env;
        env.set("PSX_REWIND", "1");
        env.set("PSX_REWIND_DEPTH", std::to_string(depth).c_str());
        psx_rewind_reset_settings();
        testing::internal::CaptureStderr();
        psx_rewind_configure(kBios, kEntry);
        const std::string err = testing::internal::GetCapturedStderr();
        const uint32_t took = psx_rewind_depth();
        if (psx_rewind_depth_bytes(depth) <= psx_rewind_memory_budget()) {
            EXPECT_EQ(took, depth);
            char want[64];
            std::snprintf(want, sizeof want, "history takes ~%.0f MB (depth %u, ", psx_rewind_depth_bytes(depth) / 1e6,
                          depth);
            EXPECT_NE(err.find(want), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("more than 1/4 of this machine's memory"), std::string::npos) << err;
            EXPECT_LE(psx_rewind_depth_bytes(took), psx_rewind_memory_budget());
        }
        psx_rewind_shutdown();
    }
}

TEST(RewindBrowser, QueuedPressesCountOnceEachWhateverTheirLength) {
    EnvGuard env;
    env.set("PSX_REWIND", "1");
    env.set("PSX_REWIND_INTERVAL", "1");
    psx_rewind_reset_settings();
    psx_rewind_configure(kBios, kEntry);
    cvx_test::BootedMachine m;
    m.run_until(11, [&](uint64_t) { psx_rewind_note_frame(); });
    ASSERT_GE(psx_rewind_snap_count(), 10u);
    const uint32_t newest = psx_rewind_snap_count() - 1;
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Rows: the presses taken from the queue since the last poll, the held state the poll then
    // reads, and how far back the selection stands afterwards.
    const struct {
        std::vector<int> presses;
        int left_held, right_held;
        uint64_t t;
        uint32_t back;
    } rows[] = {
        {{PSX_REWIND_PRESS_LEFT}, 0, 0, 100, 1},                          // a tap already released
        {{PSX_REWIND_PRESS_LEFT}, 1, 0, 110, 2},                          // a press still held: once
        {{}, 1, 0, 200, 2},                                               // held, before the repeat
        {{}, 0, 0, 210, 2},
        {{PSX_REWIND_PRESS_LEFT, PSX_REWIND_PRESS_LEFT}, 0, 0, 220, 4},  // two taps in one iteration
        {{PSX_REWIND_PRESS_RIGHT}, 0, 0, 230, 3},
    };
    for (const auto& r : rows) {
        for (int p : r.presses) psx_rewind_nav_press(p, r.t);
        psx_rewind_nav_held(r.left_held, r.right_held, 0, 0, r.t);
        EXPECT_EQ(psx_rewind_selected(), newest - r.back) << "at " << r.t;
    }
    // A tap of Return loads the selected entry and closes the browser.
    psx_rewind_nav_press(PSX_REWIND_PRESS_ACCEPT, 300);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_nav_held(0, 0, 0, 0, 310);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_nav_press(PSX_REWIND_PRESS_CANCEL, 400);
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST(RewindBrowser, NavigationRepeatsAndThePanelPlacesEntries) {
    EnvGuard env;
    env.set("PSX_REWIND", "1");
    env.set("PSX_REWIND_INTERVAL", "1");
    psx_rewind_reset_settings();
    psx_rewind_configure(kBios, kEntry);
    cvx_test::BootedMachine m;

    // Empty: the browser opens with the empty panel; accept does nothing; cancel closes.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    for (uint64_t t = 1; t < 400; t += 16) psx_rewind_present_tick(t);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    EXPECT_EQ(px[0], 0xE0101218u);
    psx_rewind_nav_held(0, 0, 1, 0, 500);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    psx_rewind_nav_held(0, 0, 0, 1, 510);
    EXPECT_EQ(psx_rewind_is_open(), 0);

    m.run_until(11, [&](uint64_t) { psx_rewind_note_frame(); });
    ASSERT_GE(psx_rewind_snap_count(), 10u);
    const uint32_t newest = psx_rewind_snap_count() - 1;
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_selected(), newest);
    // Held from before the opening: nothing moves until released and pressed again.
    psx_rewind_nav_held(1, 0, 0, 0, 1000);
    EXPECT_EQ(psx_rewind_selected(), newest);
    psx_rewind_nav_held(0, 0, 0, 0, 1010);
    const struct {
        uint64_t t;
        uint32_t back;
    } steps[] = {{2000, 1}, {2279, 1}, {2280, 2}, {2349, 2}, {2350, 3}, {2420, 4}};
    for (const auto& s : steps) {
        psx_rewind_nav_held(1, 0, 0, 0, s.t);
        EXPECT_EQ(psx_rewind_selected(), newest - s.back) << "at " << s.t;
    }
    psx_rewind_nav_held(1, 1, 0, 0, 2421);
    EXPECT_EQ(psx_rewind_selected(), newest - 3) << "a right press counts while left is held";

    // Panel: the selected entry at x 260 (frame from 257), older ones 106 pixels apart.
    psx_rewind_move(100);
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    auto at = [&](int x, int y) { return px[y * 640 + x]; };
    EXPECT_EQ(at(257, 17), 0xFFFFD24Du) << "selected frame";
    EXPECT_EQ(at(256, 17), 0xE0101218u);
    EXPECT_EQ(at(260 - 106 - 1, 27), 0xFF3A3A3Au) << "next older frame";
    EXPECT_EQ(at(260 - 3 * 106 - 1 + 97, 27), 0xFF3A3A3Au) << "fourth-newest at x -58, clipped left";
    const std::filesystem::path out = std::filesystem::path(CVX_BINARY_DIR) / "state-images";
    std::filesystem::create_directories(out);
    EXPECT_EQ(psx_capture_write_argb_png((out / "rewind_panel.png").c_str(), px, w, h), 1);

    // The slide reaches exactly 1.0 at the first tick about 174.3 ms after the opening.
    psx_rewind_cancel();
    for (uint64_t t = 5000; t < 5400; t += 10) psx_rewind_present_tick(t);
    EXPECT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    psx_rewind_toggle();
    psx_rewind_present_tick(10000);
    psx_rewind_present_tick(10174);
    EXPECT_LT(psx_rewind_slide(), 1.0f);
    psx_rewind_present_tick(10175);
    EXPECT_EQ(psx_rewind_slide(), 1.0f);
    psx_rewind_reset_settings();
}

}  // namespace
