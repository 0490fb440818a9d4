// The present step's decisions and the cadence, without a window: a GPU display double stands
// in for the GPU's display description.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "machine/timers.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"

namespace {

GpuDisplayInfo g_display{};
int display_double(GpuDisplayInfo* out) {
    *out = g_display;
    return 1;
}

TEST(PresentStep, DisabledDisplayShowsOneBlankPerSpellAndOneMoreAfterALoad) {
    present_session_reset();
    present_set_display_source(display_double);
    g_display = GpuDisplayInfo{};
    g_display.disabled = 1;
    const uint64_t ring0 = present_ring_total();
    for (int i = 0; i < 100; ++i) psx_present_frame();
    EXPECT_EQ(present_counts().blanks, 1u);
    EXPECT_EQ(present_ring_total() - ring0, 100u) << "every frame is recorded";
    PresentRingEntry e{};
    ASSERT_EQ(present_ring_read(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 0);
    present_force_after_load();
    for (int i = 0; i < 10; ++i) psx_present_frame();
    EXPECT_EQ(present_counts().blanks, 2u);
    // Enabled again (no window: nothing can be shown), then disabled: a new spell, a new blank.
    g_display.disabled = 0;
    g_display.width = 320;
    g_display.height = 240;
    psx_present_frame();
    ASSERT_EQ(present_ring_read(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.display_w, 320);
    EXPECT_EQ(e.display_h, 240);
    g_display.disabled = 1;
    psx_present_frame();
    EXPECT_EQ(present_counts().blanks, 3u);
    present_set_display_source(nullptr);
}

TEST(PresentStep, DestinationRectangles) {
    struct Case {
        int native, h, limit, logical_w;
        SdlRect want;
    } cases[] = {
        {1, 240, 2, 1280, {0, 0, 1280, 960}},   // 240 lines at scale 2
        {1, 224, 2, 1280, {0, 32, 1280, 896}},  // 224 lines: centred vertically
        {1, 480, 1, 640, {0, 0, 640, 480}},
        {1, 240, 1, 853, {106, 0, 640, 480}},   // 16:9 logical width: centred
        {1, 0, 1, 640, {0, 239, 640, 1}},       // at least one line
        {0, 224, 2, 1706, {0, 0, 1706, 960}},   // not native: the whole logical area
    };
    for (const Case& c : cases) {
        const SdlRect r = present_sw_dest_rect(c.native, c.h, c.limit, c.logical_w);
        EXPECT_EQ(r.x, c.want.x) << c.h << " lines scale " << c.limit;
        EXPECT_EQ(r.y, c.want.y) << c.h << " lines scale " << c.limit;
        EXPECT_EQ(r.w, c.want.w) << c.h << " lines scale " << c.limit;
        EXPECT_EQ(r.h, c.want.h) << c.h << " lines scale " << c.limit;
    }
}

TEST(PresentStep, MovieStartAfterAPauseInDecodingBlanksTwoFrames) {
    struct Step {
        int is24, recent3, recent30, blank_after;
    } steps[] = {
        {0, 0, 0, 0},  // 15-bit: gap seen
        {1, 1, 1, 2},  // a movie starts after the gap: two frames blanked
        {1, 1, 1, 2},  // still decoding: no new start (the staging counts the blanks down)
        {1, 0, 1, 2},  // a short stall inside 30 frames is no new start
        {1, 1, 1, 2},
        {1, 0, 0, 2},  // more than 30 frames quiet: a gap
        {1, 1, 0, 2},  // decoding again: a new start
        {0, 0, 0, 0},  // back to 15-bit: nothing pending
    };
    PresentD24State st{0, 0, 0};
    int starts = 0;
    for (const Step& s : steps) {
        st.cutover_blank = 0;  // the staging consumed the earlier blanks
        present_d24_track(&st, s.is24, s.recent3, s.recent30);
        if (st.cutover_blank == 2) ++starts;
        if (!s.is24) {
            EXPECT_EQ(st.cutover_blank, 0);
        }
    }
    EXPECT_EQ(starts, 2) << "the first movie and the one after the quiet spell";
}

TEST(PresentRing, ReaderOnAnotherThreadNeverSeesATornEntry) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> good{0}, torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const uint64_t total = present_ring_total();
            if (!total) continue;
            for (uint64_t i = total > 64 ? total - 64 : 0; i < total; ++i) {
                PresentRingEntry e{};
                if (!present_ring_read(i, &e)) continue;
                if (e.display_w == e.display_h && e.display_h == e.present_w) ++good;
                else ++torn;
            }
        }
    });
    // The writer keeps going until the reader has read plenty while it wrote.
    for (int i = 0; i < 50000000 && good.load() < 20000; ++i) present_ring_commit(1, i & 0xFFFF, i & 0xFFFF, i & 0xFFFF);
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(good.load(), 0u);
    PresentRingEntry e{};
    EXPECT_EQ(present_ring_read(present_ring_total() - PRESENT_RING_SIZE - 1, &e), 0) << "overwritten";
    EXPECT_EQ(present_ring_read(present_ring_total(), &e), 0) << "not written yet";
}

std::string cadence_lines(const char* hz, int vsync, int* interval) {
    present_cadence_reset();
    g_video_vsync = vsync;
    if (hz) setenv("PSX_HOST_REFRESH_HZ", hz, 1);
    else unsetenv("PSX_HOST_REFRESH_HZ");
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    log_present_cadence();
    const std::string out = testing::internal::GetCapturedStdout();
    if (interval) *interval = present_effective_swap_interval();
    unsetenv("PSX_HOST_REFRESH_HZ");
    return out;
}

bool has(const std::string& t, const std::string& w) { return t.find(w) != std::string::npos; }

TEST(PresentCadence, PanelRefreshDecidesPacingAndSwapInterval) {
    int interval = -9;
    std::string out = cadence_lines("60", 1, &interval);
    EXPECT_TRUE(has(out, "corvantix: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n")) << out;
    EXPECT_TRUE(has(out, "corvantix: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)"))
        << out;
    EXPECT_EQ(interval, 1);

    out = cadence_lines("75", 1, &interval);
    EXPECT_TRUE(has(out, "corvantix: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n")) << out;
    EXPECT_NEAR(g_frame_period_ms, 16.6834, 1e-4);

    out = cadence_lines("144", 1, &interval);
    EXPECT_EQ(interval, 1) << "144 >= 0.98 x 59.94";
    EXPECT_TRUE(has(out, "synchronized swaps on 144 Hz panel")) << out;
    out = cadence_lines("50", 1, &interval);
    EXPECT_EQ(interval, 0) << "a 50 Hz panel cannot carry an NTSC guest";
    EXPECT_TRUE(has(out, "driver vsync off on 50 Hz panel")) << out;

    cadence_lines("0", 1, &interval);
    EXPECT_EQ(interval, 0);
    out = cadence_lines("-5", 1, &interval);
    EXPECT_TRUE(has(out, "corvantix: host refresh unknown; keeping 59.94 Hz pacing")) << out;
    out = cadence_lines("59.94", 1, &interval);
    EXPECT_TRUE(has(out, "sync-to-host-refresh: pacing to 59.9 Hz panel")) << out;

    // Vsync immediate or variable refresh never asks for a swap interval.
    cadence_lines("144", 0, &interval);
    EXPECT_EQ(interval, 0);
    out = cadence_lines("144", 2, &interval);
    EXPECT_EQ(interval, 0);
    EXPECT_TRUE(has(out, "corvantix: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 144 Hz"))
        << out;
    EXPECT_EQ(present_should_wall_pace(), 1);
    present_cadence_reset();
}

TEST(PresentCadence, GuestVideoStandardChangeRepacesOnce) {
    present_cadence_reset();
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    testing::internal::CaptureStdout();
    psx_video_timing_set_pal(1);
    sync_guest_cadence_to_video_standard();
    sync_guest_cadence_to_video_standard();  // same generation: nothing
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "corvantix: guest video standard PAL: pacing 50.00 Hz\n");
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);
    g_mod_native_vblank_rate = 1;  // a mod fixed the rate: standard changes are ignored
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);
    present_cadence_reset();
}

}  // namespace
