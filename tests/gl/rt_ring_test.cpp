// The render thread's command ring, driven by a real producer and the real render thread.
#include "gl/gl_rt_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Stands in for the GL context: exactly one thread may own it at a time, and the executor must
// only ever run on its owner.
struct FakeContext {
    std::atomic<std::thread::id> owner{};
    std::atomic<int> misuse{0};
};

struct Consumer {
    FakeContext gl;
    std::atomic<uint64_t> executed{0};
    std::atomic<int> errors{0};
    uint32_t expect_seq = 0;  // render thread only
    std::vector<uint64_t> offsets;  // render thread only: payload address of every command
    const void* gate_op_waits = nullptr;
    std::atomic<bool> gate_open{true};
    std::atomic<int> ticks{0};
    int rearm_ticks = 0;  // render thread only
    bool verify_payload = true;
};

void on_context(void* p, int on) {
    auto* c = static_cast<Consumer*>(p);
    const std::thread::id self = std::this_thread::get_id();
    if (on) {
        std::thread::id none{};
        if (!c->gl.owner.compare_exchange_strong(none, self)) c->gl.misuse++;
    } else if (c->gl.owner.load() != self) {
        c->gl.misuse++;
    } else {
        c->gl.owner.store(std::thread::id{});
    }
}

uint8_t pattern(uint32_t seq, uint32_t i) { return static_cast<uint8_t>(seq * 131u + i * 7u + 3u); }

void execute(void* p, const RtRecord* rec, const void* payload) {
    auto* c = static_cast<Consumer*>(p);
    if (c->gl.owner.load() != std::this_thread::get_id() || !rt_on_render_thread()) c->errors++;
    // Frame markers take sequence numbers too; the consumer only sees commands, so it follows
    // the sequence through the gaps by checking that it only grows.
    if (rec->seq < c->expect_seq || payload != rec + 1 || rec->size % 16 || rec->size < 16 + rec->payload_bytes)
        c->errors++;
    c->expect_seq = rec->seq + 1;
    c->offsets.push_back(reinterpret_cast<uintptr_t>(payload));
    if (c->verify_payload) {
        const auto* b = static_cast<const uint8_t*>(payload);
        uint32_t len = 0;
        if (rec->payload_bytes >= 4) std::memcpy(&len, b, 4);
        if (rec->payload_bytes >= 4 && len != rec->payload_bytes) c->errors++;
        for (uint32_t i = 4; i < rec->payload_bytes; ++i)
            if (b[i] != pattern(rec->seq, i)) {
                c->errors++;
                break;
            }
    }
    if (rec->op == 7) {
        while (!c->gate_open.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (rec->op == 9) rt_tick_at(rt_now_ns() + 1000000);
    c->executed++;
}

uint64_t on_tick(void* p, uint64_t now) {
    auto* c = static_cast<Consumer*>(p);
    c->ticks++;
    if (c->rearm_ticks > 0) {
        --c->rearm_ticks;
        rt_tick_at(now + 1000000);
    }
    return 0;
}

RtConfig config(Consumer* c, uint64_t ring, int fif) {
    return RtConfig{ring, fif, execute, on_context, c, on_tick};
}

// Records one command whose payload carries its own length and a pattern derived from the
// sequence number it was given.
bool record(uint16_t op, uint32_t bytes) {
    auto* p = static_cast<uint8_t*>(rt_cmd_begin(op, 0, bytes));
    if (!p) return false;
    const RtRecord* h = reinterpret_cast<const RtRecord*>(p) - 1;
    if (bytes >= 4) std::memcpy(p, &bytes, 4);
    for (uint32_t i = 4; i < bytes; ++i) p[i] = pattern(h->seq, i);
    rt_cmd_commit();
    return true;
}

bool owned_by_me(const Consumer& c) { return c.gl.owner.load() == std::this_thread::get_id(); }

struct StressCase {
    int frames_in_flight;
    const char* publish;  // PSX_RENDER_THREAD_PUBLISH, null = unset
};

class RtRingStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(RtRingStress, MillionRecordsArriveInOrderAndIntact) {
    const StressCase sc = GetParam();
    if (sc.publish)
        setenv("PSX_RENDER_THREAD_PUBLISH", sc.publish, 1);
    else
        unsetenv("PSX_RENDER_THREAD_PUBLISH");
    Consumer c;
    on_context(&c, 1);  // the caller owns the context before the start
    RtConfig cfg = config(&c, RT_RING_MIN_BYTES, sc.frames_in_flight);
    ASSERT_EQ(rt_start(&cfg), 1);
    EXPECT_FALSE(owned_by_me(c));
    std::mt19937 rng(1234u + static_cast<unsigned>(sc.frames_in_flight));
    std::uniform_int_distribution<uint32_t> small(0, 300), large(0, 40000);
    constexpr uint64_t kRecords = 1000000;
    uint64_t frames = 0, holds = 0;
    for (uint64_t i = 0; i < kRecords; ++i) {
        const uint32_t n = (i % 97 == 0) ? large(rng) : small(rng);
        ASSERT_TRUE(record(static_cast<uint16_t>(1 + i % 5), n));
        if (i % 211 == 0) {
            rt_frame_end();
            ++frames;
            EXPECT_LE(rt_frames_ahead(), sc.frames_in_flight);
        }
        if (i % 49999 == 0) {
            rt_acquire("stress");
            ++holds;
            EXPECT_TRUE(owned_by_me(c));
            EXPECT_FALSE(rt_has_pending_records());
            EXPECT_EQ(c.executed.load(), i + 1);  // everything before the hold has run
            rt_release();
            EXPECT_FALSE(owned_by_me(c));
        }
    }
    rt_drain();
    EXPECT_EQ(c.executed.load(), kRecords);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records, kRecords);
    EXPECT_EQ(st.frames_produced, frames);
    EXPECT_EQ(st.frames_consumed, frames);
    EXPECT_EQ(st.acquires, holds);
    EXPECT_EQ(st.releases, holds);
    EXPECT_EQ(st.frames_in_flight, sc.frames_in_flight);
    EXPECT_LE(st.ring_high_water, RT_RING_MIN_BYTES);
    EXPECT_EQ(st.frame_waits + st.ring_waits >= rt_backpressure_events(), true);
    rt_stop();
    EXPECT_TRUE(owned_by_me(c));
    EXPECT_EQ(c.errors.load(), 0);
    EXPECT_EQ(c.gl.misuse.load(), 0);
    unsetenv("PSX_RENDER_THREAD_PUBLISH");
}

INSTANTIATE_TEST_SUITE_P(FramesInFlight, RtRingStress,
                         ::testing::Values(StressCase{1, nullptr}, StressCase{2, nullptr}, StressCase{8, nullptr},
                                           StressCase{2, "1"}));

class RtRing : public ::testing::Test {
protected:
    void start(uint64_t ring = RT_RING_MIN_BYTES, int fif = 2) {
        on_context(&c, 1);
        RtConfig cfg = config(&c, ring, fif);
        ASSERT_EQ(rt_start(&cfg), 1);
    }
    void TearDown() override {
        c.gate_open = true;
        rt_stop();
        EXPECT_EQ(c.errors.load(), 0);
        EXPECT_EQ(c.gl.misuse.load(), 0);
    }
    Consumer c;
};

TEST_F(RtRing, StartRefusesBadConfigurationsWithoutSideEffects) {
    struct Row {
        uint64_t ring;
        bool exec, ctx;
    } rows[] = {{0, true, true},           {RT_RING_MIN_BYTES / 2, true, true}, {RT_RING_MIN_BYTES + 16, true, true},
                {3 * RT_RING_MIN_BYTES, true, true}, {RT_RING_MIN_BYTES, false, true}, {RT_RING_MIN_BYTES, true, false}};
    on_context(&c, 1);
    for (const Row& r : rows) {
        RtConfig cfg = config(&c, r.ring, 2);
        if (!r.exec) cfg.execute = nullptr;
        if (!r.ctx) cfg.context = nullptr;
        EXPECT_EQ(rt_start(&cfg), 0) << r.ring << r.exec << r.ctx;
        EXPECT_EQ(rt_running(), 0);
        EXPECT_TRUE(owned_by_me(c));
    }
    EXPECT_EQ(rt_start(nullptr), 0);
    on_context(&c, 0);
    start();
    RtConfig again = config(&c, RT_RING_MIN_BYTES, 2);
    EXPECT_EQ(rt_start(&again), 0);  // already running
    EXPECT_EQ(rt_running(), 1);
    // Frames in flight of 0 or less means one.
    rt_stop();
    on_context(&c, 0);
    start(RT_RING_MIN_BYTES, -3);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_in_flight, 1);
    EXPECT_EQ(st.records, 0u);
}

TEST_F(RtRing, HalfTheRingIsTheLargestRecord) {
    c.verify_payload = false;
    start(RT_RING_GL_BYTES);
    ASSERT_NE(rt_cmd_begin(1, 0, 16777200), nullptr);  // record of exactly 16 MiB
    rt_cmd_commit();
    EXPECT_EQ(rt_cmd_begin(1, 0, 16777201), nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, 0xFFFFFFFFu), nullptr);
    rt_drain();
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 1u);
    EXPECT_EQ(st.bytes, 16777216u);
    EXPECT_EQ(st.oversize, 2u);
    EXPECT_EQ(c.executed.load(), 1u);
}

TEST_F(RtRing, RecordsWrapAtTheRingsEnd) {
    // Table: the size of a filler after a first half-ring-minus-16 record, and whether the next
    // half-ring record then ends exactly on the ring's end or needs a skip record to offset 0.
    struct Row {
        uint32_t filler_payload;  // record of 16 or 32 bytes
        bool wraps;
    } rows[] = {{0, false}, {16, true}};
    const uint64_t ring = RT_RING_MIN_BYTES, half = ring / 2;
    for (const Row& r : rows) {
        Consumer local;
        on_context(&local, 1);
        RtConfig cfg = config(&local, ring, 2);
        ASSERT_EQ(rt_start(&cfg), 1);
        ASSERT_TRUE(record(1, static_cast<uint32_t>(half - 16 - 16)));  // at offset 0, half - 16 long
        ASSERT_TRUE(record(2, r.filler_payload));
        rt_drain();  // make room for a half-ring record either way
        ASSERT_TRUE(record(3, static_cast<uint32_t>(half - 16)));
        rt_drain();
        ASSERT_EQ(local.offsets.size(), 3u);
        const uint64_t base = local.offsets[0] - 16;
        const uint64_t filler_end = half - 16 + 16 + r.filler_payload;
        if (!r.wraps) {
            EXPECT_EQ(local.offsets[2] - 16 - base, half);  // ends exactly at the ring's end
        } else {
            EXPECT_EQ(local.offsets[2] - 16 - base, 0u);
            RtRecord skip{};
            std::memcpy(&skip, reinterpret_cast<const void*>(base + filler_end), sizeof skip);
            EXPECT_EQ(skip.size, ring - filler_end);
            EXPECT_EQ(skip.op, 0);
            EXPECT_EQ(skip.flags, 0);
            EXPECT_EQ(skip.seq, 0u);
            // The skip record takes no sequence number.
            RtRecord third{};
            std::memcpy(&third, reinterpret_cast<const void*>(base), sizeof third);
            EXPECT_EQ(third.seq, 2u);
        }
        rt_stop();
        EXPECT_EQ(local.errors.load(), 0);
        EXPECT_EQ(local.gl.misuse.load(), 0);
        on_context(&local, 0);
    }
}

TEST_F(RtRing, NestedBeginIsRefusedAndTheOpenRecordSurvives) {
    start();
    EXPECT_EQ(rt_cmd_begin(0, 0, 8), nullptr);  // op 0 is never a command
    auto* p = static_cast<uint8_t*>(rt_cmd_begin(1, 0, 8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rt_cmd_begin(2, 0, 8), nullptr);
    const uint32_t len = 8;
    std::memcpy(p, &len, 4);
    for (uint32_t i = 4; i < 8; ++i) p[i] = pattern(0, i);
    rt_cmd_commit();
    rt_cmd_commit();  // nothing open: no effect
    rt_drain();
    EXPECT_EQ(c.executed.load(), 1u);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 1u);
    EXPECT_EQ(st.oversize, 0u);
}

TEST_F(RtRing, HoldOwnsTheContextAndFramesOnlyCount) {
    start();
    ASSERT_TRUE(record(1, 64));
    rt_frame_end();
    rt_acquire("first");
    EXPECT_TRUE(owned_by_me(c));
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(c.executed.load(), 1u);
    const int ahead = rt_frames_ahead();
    RtStats before{};
    rt_get_stats(&before);
    rt_frame_end();
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), ahead);
    EXPECT_EQ(rt_cmd_begin(1, 0, 0) != nullptr, true);  // recorders test rt_held themselves
    rt_cmd_commit();
    rt_acquire("second");  // already held: no drain, no event
    RtAcquireEvent ev[4]{};
    ASSERT_EQ(rt_acquire_events(ev, 4), 1);
    EXPECT_STREQ(ev[0].reason, "first");
    EXPECT_EQ(ev[0].frames_produced, 1u);
    rt_release();
    EXPECT_FALSE(owned_by_me(c));
    rt_release();  // not held: nothing
    rt_acquire(nullptr);
    ASSERT_EQ(rt_acquire_events(ev, 4), 2);
    EXPECT_STREQ(ev[0].reason, "?");  // newest first
    EXPECT_STREQ(ev[1].reason, "first");
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 2u);
    EXPECT_EQ(st.releases, 1u);
    EXPECT_EQ(st.frames_produced, 3u);
    EXPECT_EQ(st.frames_consumed, 3u);
    // Stop while held: the render thread ends without taking the context again.
    rt_stop();
    EXPECT_TRUE(owned_by_me(c));
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
    on_context(&c, 0);
}

TEST_F(RtRing, ProducerRunsAtMostFramesInFlightAhead) {
    c.gate_open = false;
    start(RT_RING_MIN_BYTES, 2);
    std::atomic<int> ended{0};
    std::atomic<int> ahead_when_blocked{-1};
    // Everything on the producer side runs on one thread: start was ours, and the frames are too.
    std::thread producer([&] {
        ASSERT_TRUE(record(7, 16));  // blocks the render thread in frame 1
        rt_frame_end();
        ended = 1;
        rt_frame_end();
        ended = 2;
        rt_frame_end();  // frame 3 waits until frame 1's marker has run
        ended = 3;
    });
    while (ended.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended.load(), 2);
    ahead_when_blocked = rt_frames_ahead();
    c.gate_open = true;
    producer.join();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(ahead_when_blocked.load(), 2);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.frame_waits, 1u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
    EXPECT_GT(st.frame_wait_ns, 0u);
}

TEST_F(RtRing, FramesAheadIsZeroOneBehindAndCaughtUp) {
    c.gate_open = false;
    start(RT_RING_MIN_BYTES, 4);
    ASSERT_TRUE(record(7, 16));
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), 0);  // one behind
    c.gate_open = true;
    rt_drain();
    EXPECT_EQ(rt_frames_ahead(), 0);  // caught up
    rt_frame_end();
    rt_frame_end();
    rt_drain();
    EXPECT_EQ(rt_frames_ahead(), 0);
}

TEST_F(RtRing, TicksRunOnlyWhenAsked) {
    start();
    ASSERT_TRUE(record(9, 8));  // asks for a tick 1 ms later; the tick returns 0
    rt_kick();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(c.ticks.load(), 1);
    rt_acquire("tick");
    c.rearm_ticks = 3;  // each tick asks again from inside the tick, three times
    rt_release();
    ASSERT_TRUE(record(9, 8));
    rt_kick();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c.ticks.load(), 5);
    rt_tick_at(rt_now_ns());  // not on the render thread: ignored
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.ticks.load(), 5);
}

TEST(RtRingConfig, PublishThresholdFromTheEnvironment) {
    struct Row {
        const char* value;
        uint64_t want;
    } rows[] = {{nullptr, 32}, {"", 32}, {"0", 32}, {"1", 1}, {"4096", 4096}, {"4097", 32},
                {"abc", 32},   {"12x", 32}, {"-5", 32}, {"99999999999999999999", 32}, {"64", 64}};
    for (const Row& r : rows) EXPECT_EQ(rt_publish_threshold_from(r.value), r.want) << (r.value ? r.value : "(unset)");
}

}  // namespace
