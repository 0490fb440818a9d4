// The present slots and their thread without GL: every submitted frame is presented once and in
// order, each slot comes back with the result of its own last present, a stop presents what is
// still queued, and the start refuses slot counts outside 2..4. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gl/gl_present_thread.h"

namespace {

struct Fake {
    std::mutex m;
    std::vector<uint64_t> presented;
    std::atomic<int> ctx_on{0}, disposed{0};
    int delay_us = 0;
};
Fake* g_fake = nullptr;

int fake_ctx(void*, int on) {
    g_fake->ctx_on = on;
    return 1;
}
uint64_t fake_present(void*, int, uint64_t payload) {
    if (g_fake->delay_us) std::this_thread::sleep_for(std::chrono::microseconds(g_fake->delay_us));
    std::lock_guard<std::mutex> g(g_fake->m);
    g_fake->presented.push_back(payload);
    return payload + 1000000;  // the slot's "fence"
}
void fake_dispose(void*, uint64_t) { ++g_fake->disposed; }

TEST(PresentSlots, RefusesSlotCountsOutsideTwoToFour) {
    Fake f;
    g_fake = &f;
    for (int n : {0, 1, 5}) {
        const PtConfig cfg{n, fake_ctx, fake_present, fake_dispose, nullptr};
        EXPECT_EQ(pt_start(&cfg), 0) << n;
        EXPECT_EQ(pt_running(), 0);
    }
    const PtConfig no_present{3, fake_ctx, nullptr, nullptr, nullptr};
    EXPECT_EQ(pt_start(&no_present), 0);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1);
    EXPECT_EQ(pt_current(), -1);
}

// Many frames with slot counts 2, 3 and 4: presented once each, in order; every slot returned
// to the producer carries the result of the frame it held before (or nothing the first time).
TEST(PresentSlots, FramesArriveInOrderAndSlotsCarryTheirOwnResults) {
    for (int slots = 2; slots <= 4; ++slots) {
        Fake f;
        f.delay_us = slots == 2 ? 20 : 0;
        g_fake = &f;
        const PtConfig cfg{slots, fake_ctx, fake_present, fake_dispose, nullptr};
        ASSERT_EQ(pt_start(&cfg), 1);
        EXPECT_EQ(pt_current(), 0);
        std::vector<uint64_t> held(4, 0);  // the payload last submitted from each slot
        const uint64_t frames = 20000;
        int bad = 0;
        for (uint64_t i = 1; i <= frames; ++i) {
            const int from = pt_current();
            held[static_cast<size_t>(from)] = i;
            uint64_t result = 0;
            const int next = pt_submit(i, &result, nullptr);
            ASSERT_GE(next, 0);
            ASSERT_LT(next, slots);
            ASSERT_NE(next, from);
            const uint64_t want = held[static_cast<size_t>(next)] ? held[static_cast<size_t>(next)] + 1000000 : 0;
            if (result != want) ++bad;
        }
        pt_stop();
        EXPECT_EQ(bad, 0) << slots;
        EXPECT_EQ(pt_running(), 0);
        EXPECT_EQ(f.ctx_on.load(), 0);
        ASSERT_EQ(f.presented.size(), frames) << slots;
        for (uint64_t i = 0; i < frames; ++i) ASSERT_EQ(f.presented[i], i + 1);
        PtStats st{};
        pt_get_stats(&st);
        EXPECT_EQ(st.submits, frames);
        EXPECT_EQ(st.presents, frames);
        EXPECT_EQ(st.slots, slots);
        // The results still stored in slots at the stop went to the dispose callback.
        EXPECT_GE(f.disposed.load(), 1);
    }
}

// A slow present: submits wait for a free slot, the queue fills, and the stop presents every
// queued frame before the thread ends; no optional room while anything is queued.
TEST(PresentSlots, StopPresentsWhatIsQueued) {
    Fake f;
    f.delay_us = 30000;
    g_fake = &f;
    const PtConfig cfg{3, fake_ctx, fake_present, fake_dispose, nullptr};
    ASSERT_EQ(pt_start(&cfg), 1);
    EXPECT_EQ(pt_optional_room(), 1);
    for (uint64_t i = 1; i <= 4; ++i) pt_submit(i, nullptr, nullptr);
    EXPECT_EQ(pt_optional_room(), 0);
    pt_stop();
    ASSERT_EQ(f.presented.size(), 4u);
    PtStats st{};
    pt_get_stats(&st);
    EXPECT_GE(st.waits, 1u);
    EXPECT_GE(st.queued_high, 2);
    EXPECT_LE(st.queued_high, 3);
}

}  // namespace
