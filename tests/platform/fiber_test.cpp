#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/fiber.h"

namespace {

struct PingPong {
    PsxFiber* main = nullptr;
    PsxFiber* self = nullptr;
    std::vector<int>* log = nullptr;
    int id = 0;
};

void ping_entry(void* p) {
    auto* s = static_cast<PingPong*>(p);
    for (int round = 0;; ++round) {
        EXPECT_EQ(psx_fiber_current(), s->self);
        s->log->push_back(s->id * 10 + round);
        psx_fiber_switch(s->main);
    }
}

// A thread is converted once for its life: the test runs on a thread of its own, so another test
// that converted the main thread earlier in the process changes nothing here.
void convert_and_interleave() {
    EXPECT_EQ(psx_fiber_current(), nullptr);
    PsxFiber* main = psx_fiber_convert_thread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), main);
    EXPECT_EQ(psx_fiber_current(), main);

    std::vector<int> log;
    PingPong a{main, nullptr, &log, 1}, b{main, nullptr, &log, 2};
    a.self = psx_fiber_create(64 * 1024, ping_entry, &a);
    b.self = psx_fiber_create(64 * 1024, ping_entry, &b);
    ASSERT_NE(a.self, nullptr);
    ASSERT_NE(b.self, nullptr);
    psx_fiber_switch(a.self);
    psx_fiber_switch(b.self);
    psx_fiber_switch(a.self);
    psx_fiber_switch(b.self);
    EXPECT_EQ(log, (std::vector<int>{10, 20, 11, 21}));
    EXPECT_EQ(psx_fiber_current(), main);

    // Destroying the running fiber is refused; the others are freed.
    psx_fiber_destroy(main);
    EXPECT_EQ(psx_fiber_current(), main);
    psx_fiber_destroy(a.self);
    psx_fiber_destroy(b.self);
    psx_fiber_destroy(nullptr);
}

TEST(Fiber, ConvertIsIdempotentAndSwitchesInterleave) { std::thread(convert_and_interleave).join(); }

struct DeepState {
    PsxFiber* main;
    uint32_t sum;
};

// Uses a large part of the stack it was given, so a stack smaller than asked would fault.
void deep_entry(void* p) {
    auto* s = static_cast<DeepState*>(p);
    volatile uint8_t buf[200 * 1024];
    for (size_t i = 0; i < sizeof buf; i += 512) buf[i] = static_cast<uint8_t>(i >> 9);
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof buf; i += 512) sum += buf[i];
    s->sum = sum;
    psx_fiber_switch(s->main);
}

TEST(Fiber, StackHoldsTheRequestedSize) {
    DeepState s{psx_fiber_convert_thread(), 0};
    PsxFiber* f = psx_fiber_create(256 * 1024, deep_entry, &s);
    ASSERT_NE(f, nullptr);
    psx_fiber_switch(f);
    uint32_t expect = 0;
    for (size_t i = 0; i < 200 * 1024; i += 512) expect += static_cast<uint8_t>(i >> 9);
    EXPECT_EQ(s.sum, expect);
    psx_fiber_destroy(f);
}

void overflow_entry(void* p) {
    (void)p;
    volatile uint8_t buf[256 * 1024];
    for (size_t i = sizeof buf; i-- > 0;) buf[i] = 1;  // walks down into the guard page
    psx_fiber_switch(nullptr);
}

TEST(FiberDeathTest, OverflowHitsTheGuardPage) {
    EXPECT_DEATH(
        {
            psx_fiber_convert_thread();
            PsxFiber* f = psx_fiber_create(64 * 1024, overflow_entry, nullptr);
            psx_fiber_switch(f);
        },
        "");
}

TEST(Fiber, CreateRejectsBadArguments) {
    EXPECT_EQ(psx_fiber_create(0, ping_entry, nullptr), nullptr);
    EXPECT_EQ(psx_fiber_create(4096, nullptr, nullptr), nullptr);
}

}  // namespace
