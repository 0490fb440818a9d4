// The host pause stack, the overlay and HUD callbacks across threads, the input sink, the menu
// registry and the video-settings difference bits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/host_pause.h"

namespace {

// The pause stack outlives a single test, so this one drains it before its first check and ends
// with it empty and the probe removed.
TEST(HostPause, StackHoldsEightReasonsAndTheProbeRefusesAll) {
    while (psx_host_pause_depth()) psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    psx_host_pause_pop();  // empty: nothing happens
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    // Together with the null push this fills all eight places. Odd i pushes "overlay" and even i
    // "debug", so i = 7 leaves "overlay" on top with the "debug" of i = 6 right below it.
    for (int i = 1; i < 8; ++i) EXPECT_EQ(psx_host_pause_push(i % 2 ? "overlay" : "debug"), 1);
    EXPECT_EQ(psx_host_pause_push("debug"), 0) << "the ninth push fails";
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    psx_host_pause_pop();  // the newest goes, whoever pushed it
    EXPECT_STREQ(psx_host_pause_reason(), "debug");
    EXPECT_EQ(psx_host_pause_push("debug"), 1);
    while (psx_host_pause_depth()) psx_host_pause_pop();

    // Starts as a non-null text so that a null seen later proves the probe ran. Both variables are
    // static because a lambda passed as a plain function pointer cannot capture locals.
    static const char* seen = "unset";
    static int calls = 0;
    psx_host_pause_set_refuse_probe([](const char* r) {
        seen = r;
        ++calls;
        return 1;
    });
    EXPECT_EQ(psx_host_pause_push(nullptr), 0);
    EXPECT_EQ(seen, nullptr) << "the probe sees a null reason as null";
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // A probe left installed would refuse the pushes of any test that runs later in this process.
    psx_host_pause_set_refuse_probe(nullptr);
}

// A handshake between threads: the draw sets entered, spins until the test sets release, then sets
// finished just before it returns.
struct DrawProbe {
    std::atomic<int> entered{0};
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
};

// A draw that holds until the test releases it.
void blocking_draw(int, int, void* u) {
    auto* p = static_cast<DrawProbe*>(u);
    p->entered = 1;
    while (!p->release) std::this_thread::yield();
    p->finished = 1;
}

TEST(HostOverlay, RemovingWaitsForADrawInFlightButNotFromInside) {
    static DrawProbe probe;
    psx_host_overlay_draw(0, 600);  // no sizes: nothing called
    psx_host_overlay_set_draw_cb(blocking_draw, &probe);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    std::thread drawer([] { psx_host_overlay_draw(800, 600); });
    while (!probe.entered) std::this_thread::yield();
    std::atomic<bool> removed{false};
    // The setter blocks until the draw ends, and the draw ends only once this test sets release,
    // so calling it on the test's own thread would hang. Waiting for entered first matters too: a
    // removal that won the race would leave nothing to draw, and entered would never be set.
    std::thread remover([&] {
        psx_host_overlay_set_draw_cb(nullptr, nullptr);
        removed = true;
    });
    // Gives a setter that does not wait enough time to return and set removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load()) << "the setter waits while the draw runs";
    probe.release = true;
    remover.join();
    drawer.join();
    EXPECT_EQ(probe.finished.load(), 1) << "it returned only after the draw finished";
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);

    // From inside the callback: returns at once (it would otherwise wait on itself).
    static int inner_calls = 0;
    // The callback removes itself during the first draw, so the second finds nothing to call and
    // the count stays at 1.
    psx_host_overlay_set_draw_cb(
        [](int, int, void*) {
            ++inner_calls;
            psx_host_overlay_set_draw_cb(nullptr, nullptr);
        },
        nullptr);
    psx_host_overlay_draw(800, 600);
    psx_host_overlay_draw(800, 600);
    EXPECT_EQ(inner_calls, 1);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

TEST(HostOverlay, HudRemovalWaitsForItsDraw) {
    static DrawProbe probe;
    psx_host_hud_draw(800, -1);
    psx_host_set_hud_draw_cb(blocking_draw, &probe);
    std::thread drawer([] { psx_host_hud_draw(800, 600); });
    while (!probe.entered) std::this_thread::yield();
    std::thread remover([] { psx_host_set_hud_draw_cb(nullptr, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(probe.finished.load(), 0);
    probe.release = true;
    remover.join();
    drawer.join();
    EXPECT_EQ(probe.finished.load(), 1);
}

TEST(HostPause, InputSinkMenuRegistryAndVideoBits) {
    int ev = 0;
    EXPECT_EQ(psx_host_input_sink_dispatch(&ev), 0) << "no sink";
    // Any nonzero answer is reported as 1, hence a sink that returns 5. A null event gives 0 even
    // with this sink installed.
    psx_host_set_input_sink([](const void*, void*) { return 5; }, nullptr);
    EXPECT_EQ(psx_host_input_sink_dispatch(&ev), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    psx_host_set_input_sink(nullptr, nullptr);

    static const PsxMenuProvider v2{2}, v1{1};
    EXPECT_EQ(psx_menu_set_provider(&v2), 1);
    // A refused provider leaves the registered one in place, while null is accepted and clears it.
    EXPECT_EQ(psx_menu_set_provider(&v1), 0);
    EXPECT_EQ(psx_menu_provider(), &v2);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);

    const PsxHostVideoSettings base{0, 0, 1, 1080, 2, 0, 0, 1000, 1};
    // One changed field per row, with the bits each query must return. Row 3 turns 1080 into 720:
    // live bit 0x80 and no restart, but restart bit 0x2 when the backend query's last argument is
    // 0.
    struct Case {
        int field;
        int value;
        unsigned live, restart, backend_not_live;
    } cases[] = {
        {0, 1, 0x1, 0, 0},         {1, 1, 0x40, 0, 0},     {2, 0, 0, 0x1, 0x1},  {3, 720, 0x80, 0, 0x2},
        {4, 3, 0, 0x2, 0x2},       {5, 1, 0, 0x4, 0x4},    {6, 1, 0, 0x4, 0x4},  {7, 2000, 0x80, 0, 0x2},
        {8, 2, 0x100, 0, 0},
    };
    for (const Case& c : cases) {
        PsxHostVideoSettings req = base;
        // Indexes the settings as nine consecutive int32_t values, so adding or reordering members
        // shifts what each row's field number selects.
        reinterpret_cast<int32_t*>(&req)[c.field] = c.value;
        EXPECT_EQ(psx_host_video_live_changes(&base, &req), c.live) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits(&base, &req), c.restart) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &req, 0), c.backend_not_live) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &req, 1), c.restart) << c.field;
    }
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &base), 0u);
}

}  // namespace
