// Root counters: register behaviour, clocks, target/wrap events and their interrupt queries, and
// the per-frame interrupt counts when the real device service drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/guest_activity.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"

namespace {

constexpr uint32_t kT0 = 0x1F801100u, kT1 = 0x1F801110u, kT2 = 0x1F801120u;
constexpr uint32_t kResetAtTarget = 1u << 3, kIrqTarget = 1u << 4, kIrqWrap = 1u << 5, kRepeat = 1u << 6,
                   kToggle = 1u << 7;

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        timers_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
        for (auto& n : g_timer_irq_fired) n = 0;
    }
    void TearDown() override {
        psx_video_timing_set_pal(0);
        timers_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    static uint64_t fired(int n) { return g_timer_irq_fired[n]; }
};

TEST_F(Timers, ModeWriteResetsCounterAndFlagsClearAfterOneRead) {
    timers_write(kT0 + 8, 5);
    timers_write(kT0 + 4, kIrqTarget);
    timers_advance(7);  // passes the target 5
    EXPECT_EQ(timers_read(kT0), 7u);
    const uint32_t first = timers_read(kT0 + 4);
    EXPECT_TRUE(first & (1u << 11));
    EXPECT_TRUE(first & (1u << 10));
    EXPECT_FALSE(timers_read(kT0 + 4) & (1u << 11));

    // A new mode clears the value, re-arms the one-shot and reads back with bit 10 set.
    timers_write(kT0 + 4, kIrqTarget);
    EXPECT_EQ(timers_read(kT0), 0u);
    EXPECT_EQ(timers_read(kT0 + 4), (kIrqTarget | 0x400u));
    EXPECT_EQ(timers_read(kT0 + 0xC), 0u);
    EXPECT_EQ(timers_read(0x1F801130u), 0u);
}

TEST_F(Timers, DividedClocksCarryTheirRemainder) {
    // The dot clock at 320 wide (8 GPU cycles a dot) on NTSC: 3413 GPU cycles over a line's
    // 2146 guest cycles, so the first dot is counted on the sixth cycle.
    psx_video_timing_set_dot_divider(8);
    timers_write(kT0 + 4, 0x100);
    timers_advance(5);
    EXPECT_EQ(timers_read(kT0), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT0), 1u);
    timers_advance(2146 - 6);
    EXPECT_EQ(timers_read(kT0), 3413u / 8u) << "a line's dots";

    timers_write(kT1 + 4, 0x100);  // hblank clock
    timers_advance(g_psx_hblank_cycles * 3 - 1);
    EXPECT_EQ(timers_read(kT1), 2u);

    timers_write(kT2 + 4, 0x200);  // system clock / 8
    timers_advance(8 * 10 + 7);
    EXPECT_EQ(timers_read(kT2), 10u);
    // A mode write drops the remainder: 7 + 1 cycles are not a tick any more.
    timers_write(kT2 + 4, 0x200);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT2), 0u);
}

TEST_F(Timers, Counter2ResetAtTargetHoldsAtZeroForTwoTicks) {
    timers_write(kT2 + 8, 10);
    timers_write(kT2 + 4, kResetAtTarget | kIrqTarget | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 10u);
    timers_advance(10);
    EXPECT_EQ(fired(2), 1u);
    // The next two ticks read 0, then counting resumes.
    timers_advance(1);
    EXPECT_EQ(timers_read(kT2), 0u);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 11u);  // target + the one hold tick left
    timers_advance(1);
    EXPECT_EQ(timers_read(kT2), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT2), 1u);
    // Every later target event is target + 2 ticks after the previous one.
    timers_advance(9);
    EXPECT_EQ(fired(2), 2u);
    timers_advance(11);
    EXPECT_EQ(fired(2), 2u);
    timers_advance(1);
    EXPECT_EQ(fired(2), 3u);

    // On the divided clock the counter resets straight to 0.
    timers_write(kT2 + 4, 0x200 | kResetAtTarget | kIrqTarget | kRepeat);
    timers_advance(8 * 10);
    EXPECT_EQ(timers_read(kT2), 0u);
    timers_advance(8);
    EXPECT_EQ(timers_read(kT2), 1u);

    // Synchronised in mode 0 or 3 counter 2 stands still and schedules nothing.
    timers_write(kT2 + 4, 1u | kIrqTarget);
    timers_advance(100);
    EXPECT_EQ(timers_read(kT2), 0u);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 0xFFFFFFFFu);
}

TEST_F(Timers, TargetZeroWithResetCountsTheFullRange) {
    timers_write(kT1 + 8, 0);
    timers_write(kT1 + 4, kResetAtTarget | kIrqTarget | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 0x10000u);
    timers_advance(0xFFFF);
    EXPECT_EQ(fired(1), 0u);
    timers_advance(1);
    EXPECT_EQ(fired(1), 1u);
    EXPECT_EQ(timers_read(kT1), 0u);
    timers_advance(0x10000);
    EXPECT_EQ(fired(1), 2u);
}

TEST_F(Timers, OneShotFiresOnceUntilTheModeIsWritten) {
    timers_write(kT0 + 8, 100);
    timers_write(kT0 + 4, kResetAtTarget | kIrqTarget);
    timers_advance(100);
    EXPECT_EQ(fired(0), 1u);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_TIMER0));
    i_stat = 0;
    EXPECT_EQ(timers_cycles_to_irq(0x10), 0xFFFFFFFFu);  // fired one-shot: no further event
    timers_advance(300);
    EXPECT_EQ(fired(0), 1u);
    EXPECT_EQ(i_stat, 0u);
    timers_write(kT0 + 4, kResetAtTarget | kIrqTarget);
    timers_advance(100);
    EXPECT_EQ(fired(0), 2u);
}

TEST_F(Timers, ToggleModeRaisesOnEveryOtherEvent) {
    timers_write(kT0 + 8, 10);
    timers_write(kT0 + 4, kResetAtTarget | kIrqTarget | kRepeat | kToggle);
    timers_advance(10);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_TIMER0));
    EXPECT_FALSE(timers_read(kT0 + 4) & 0x400u);
    i_stat = 0;
    timers_advance(10);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_TRUE(timers_read(kT0 + 4) & 0x400u);
    timers_advance(10);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_TIMER0));
    EXPECT_EQ(fired(0), 3u);
}

TEST_F(Timers, InterruptQueryHonoursMaskAndWrap) {
    timers_write(kT0 + 8, 1000);
    timers_write(kT0 + 4, kIrqTarget | kRepeat);
    timers_write(kT2 + 8, 50);
    timers_write(kT2 + 4, 0x200 | kIrqTarget | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 400u);  // counter 2: 50 ticks of 8
    EXPECT_EQ(timers_cycles_to_irq(0x10), 1000u);        // counter 2 masked out
    timers_advance(3);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 397u);         // the remainder counts
    EXPECT_EQ(timers_cycles_to_irq(0x0F), 0xFFFFFFFFu);

    // Only the wrap IRQ with reset at target below the wrap: the counter never wraps.
    timers_write(kT1 + 8, 100);
    timers_write(kT1 + 4, kResetAtTarget | kIrqWrap | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 0xFFFFFFFFu);
    timers_write(kT1 + 4, kIrqWrap | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 0x10000u);
    timers_advance(0x10000);
    EXPECT_EQ(fired(1), 1u);
    EXPECT_TRUE(timers_read(kT1 + 4) & (1u << 12));
}


// A fresh set of counters on NTSC timing with a dot divider of 8, one counter given its target
// and mode; the counter's register base.
uint32_t start_counter(uint32_t counter, uint32_t mode, uint32_t target) {
    timers_init();
    psx_video_timing_set_pal(0);
    psx_video_timing_set_dot_divider(8);
    const uint32_t base = kT0 + 0x10u * counter;
    timers_write(base + 8, target);
    timers_write(base + 4, mode);
    return base;
}

TEST_F(Timers, CyclesCountedLaterReachTheSameCounters) {
    // The device service's steps short of every event may leave their cycles owed to the
    // counters (timers_advance_quiet) until something looks at them: the counters, their reached
    // flags and their clocks' remainders must then read as if each step had been counted at once,
    // also across a change of the dot clock or of the video standard made in between (which is
    // counted on the clock the cycles passed on).
    struct Case {
        const char* name;
        uint32_t counter, mode, target;
        int change;  // 0 none, 1 the dot divider halfway, 2 PAL halfway
    };
    const Case cases[] = {
        {"system clock, reset at target", 0, kResetAtTarget, 100, 0},
        {"dot clock, divider changed", 0, 0x100u, 0, 1},
        {"hblank clock, reset at target", 1, 0x100u | kResetAtTarget, 3, 0},
        {"hblank clock, PAL", 1, 0x100u, 0, 2},
        {"clock / 8, wrapping", 2, 0x200u, 0, 0},
        {"gated by the hblank", 0, 1u | (1u << 1), 0, 0},
    };
    struct Seen {
        uint16_t v[3], t[3];
        uint32_t m[3], tg[3], f[3];
        uint32_t value, mode;
        bool operator==(const Seen& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool quiet) {
            const uint32_t base = start_counter(c.counter, c.mode, c.target);
            for (int i = 0; i < 400; ++i) {
                if (i == 200 && c.change == 1) psx_video_timing_set_dot_divider(4);
                if (i == 200 && c.change == 2) psx_video_timing_set_pal(1);
                const uint32_t k = 37u + 11u * static_cast<uint32_t>(i % 5);
                if (quiet) timers_advance_quiet(k);
                else timers_advance(k);
            }
            Seen s;
            std::memset(&s, 0, sizeof s);
            timers_get_snapshot(s.v, s.m, s.t, s.tg, s.f);
            s.value = timers_read(base);
            s.mode = timers_read(base + 4);
            return s;
        };
        const Seen now = run(false), later = run(true);
        EXPECT_TRUE(later == now);
        EXPECT_EQ(later.value, now.value);
        EXPECT_EQ(later.mode, now.mode);
    }
}

TEST_F(Timers, InterruptQueryWithCyclesOwedAnswersAsIfCounted) {
    // The device service asks for the counters' next event at every device event, while cycles
    // may still be owed to them: the answer must be the one the counted counters give, on every
    // clock (the dot clock's and the dividers' remainders), through counter 2's hold after its
    // target, and also when the event lies within the owed cycles (then they are counted first).
    struct Case {
        const char* name;
        uint32_t counter, mode, target;
    };
    const Case cases[] = {
        {"system clock, target, reset", 0, kIrqTarget | kResetAtTarget | kRepeat, 700},
        {"dot clock, target", 0, 0x100u | kIrqTarget | kRepeat, 90},
        {"hblank clock, wrap past the target", 1, 0x100u | kIrqWrap | kRepeat, 3},
        {"clock / 8, target or wrap", 2, 0x200u | kIrqTarget | kIrqWrap | kRepeat, 120},
        {"counter 2 held after its target", 2, kIrqTarget | kResetAtTarget | kRepeat, 300},
        {"one shot, fired", 2, kIrqTarget, 50},
        {"wrap only, reset below it", 1, kIrqWrap | kResetAtTarget | kRepeat, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool quiet) {
            start_counter(c.counter, c.mode, c.target);
            std::vector<uint32_t> answers;
            for (int i = 0; i < 300; ++i) {
                const uint32_t k = 29u + 13u * static_cast<uint32_t>(i % 7);
                if (quiet) timers_advance_quiet(k);
                else timers_advance(k);
                if (i % 3 != 2) answers.push_back(timers_cycles_to_irq(0xFFFFFFFFu));
            }
            uint16_t v[3], t[3];
            uint32_t m[3], tg[3], f[3];
            timers_get_snapshot(v, m, t, tg, f);
            answers.push_back(v[c.counter]);
            answers.push_back(m[c.counter]);
            answers.push_back(f[c.counter]);
            return answers;
        };
        EXPECT_EQ(run(true), run(false));
    }
}

TEST_F(Timers, SlowClocksCountWhatTheExactRatioGives) {
    // Each clock's ticks over any run of advances are floor(cycles x rate) with the remainder
    // kept, whether a step falls short of a tick, ends on one, or is long enough that the dot
    // clock's product passes 32 bits; the next wrap is answered at the exact cycle.
    struct Case {
        const char* name;
        uint32_t counter, clock, num, den;  // ticks = cycles * num / den
    };
    const uint32_t line = 2146;
    const Case cases[] = {
        {"dot clock, 320 wide", 0, 0x100u, 3413, 8 * line},
        {"hblank clock", 1, 0x100u, 1, line},
        {"system clock / 8", 2, 0x200u, 1, 8},
    };
    const uint32_t steps[] = {1, 5, 7, 8, 2145, 2146, 2147, 17167, 17168, 1300000, 3, 2000000, 16, 9, 4300000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_counter(c.counter, c.clock | kIrqWrap | kRepeat, 0);
        uint64_t sum = 0;
        for (uint32_t k : steps) {
            SCOPED_TRACE(k);
            const uint64_t ticks = sum * c.num / c.den;
            const uint64_t wrap_at = (ticks / 0x10000u + 1u) * 0x10000u;
            const uint64_t want = (wrap_at * c.den - sum * c.num + c.num - 1u) / c.num;
            EXPECT_EQ(timers_cycles_to_irq(1u << (PSX_IRQ_TIMER0 + c.counter)), want);
            timers_advance(k);
            sum += k;
            uint16_t v[3], t[3];
            uint32_t m[3], tg[3], f[3];
            timers_get_snapshot(v, m, t, tg, f);
            EXPECT_EQ(v[c.counter], (sum * c.num / c.den) & 0xFFFFu);
            EXPECT_EQ(f[c.counter], sum * c.num % c.den);
        }
    }
}

TEST_F(Timers, SnapshotArraysRoundTrip) {
    psx_video_timing_set_dot_divider(8);
    timers_write(kT0 + 4, 0x100);
    timers_advance(3);
    timers_write(kT2 + 8, 10);
    timers_write(kT2 + 4, kResetAtTarget | kIrqTarget);
    timers_advance(10);  // counter 2 fired (one-shot) and holds; counter 0 keeps a remainder
    uint16_t v[3], t[3];
    uint32_t m[3], tg[3], f[3];
    timers_get_snapshot(v, m, t, tg, f);
    EXPECT_EQ(m[2] >> 16, 1u | (2u << 1));  // fired, delay 2
    EXPECT_EQ(f[0], 13u * 3413u % (8u * 2146u)) << "the GPU clock of 13 cycles less two whole dots";
    timers_init();
    timers_set_snapshot(v, m, t, tg, f);
    uint16_t v2[3], t2[3];
    uint32_t m2[3], tg2[3], f2[3];
    timers_get_snapshot(v2, m2, t2, tg2, f2);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(v[n], v2[n]);
        EXPECT_EQ(m[n], m2[n]);
        EXPECT_EQ(t[n], t2[n]);
        EXPECT_EQ(tg[n], tg2[n]);
        EXPECT_EQ(f[n], f2[n]);
    }
}

TEST_F(Timers, VideoTimingSwitchesOnce) {
    const uint32_t gen = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_vblank_cycles, PSX_VBLANK_CYCLES_PAL);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(g_psx_vblank_cycles, PSX_VBLANK_CYCLES_NTSC);
    EXPECT_EQ(g_psx_hblank_cycles, 2146u);
}

// Counter 1 on the hblank clock interrupting every line, driven by guest time through the
// device service: one frame holds 263 lines in NTSC and 314 in PAL, and one vblank.
TEST_F(Timers, HblankInterruptsPerFrameFollowTheVideoStandard) {
    struct Case {
        int pal;
        uint64_t lines;
    };
    for (const Case c : {Case{0, 263}, Case{1, 314}}) {
        SCOPED_TRACE(c.pal);
        psx_video_timing_set_pal(c.pal);
        timers_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
        timers_write(kT1 + 8, 1);
        timers_write(kT1 + 4, 0x100 | kResetAtTarget | kIrqTarget | kRepeat);
        const uint64_t before = fired(1), vb = g_vblank_raise_count;
        uint32_t left = g_psx_vblank_cycles;
        while (left) {
            const uint32_t step = left < 1000 ? left : 1000;
            psx_advance_cycles(step);
            left -= step;
        }
        psx_devices_service_to_now();
        EXPECT_EQ(g_vblank_raise_count - vb, 1u);
        EXPECT_EQ(fired(1) - before, c.lines);
        EXPECT_TRUE(i_stat & (1u << PSX_IRQ_TIMER1));
        EXPECT_TRUE(i_stat & (1u << PSX_IRQ_VBLANK));
    }
}

// A guest's reads of a counter that moved count as its progress; a read that finds the value it
// read last, and a read of another register, do not. Each counter's count and mode keep their own
// last value.
TEST(GuestTimerReads, OnlyAReadThatFindsTheCounterMovedCounts) {
    const struct {
        uint32_t addr, value;
        uint64_t counted;
    } reads[] = {
        {kT1, 10, 0},      {kT1, 10, 0},      {kT1, 11, 1},      {kT1 + 4, 0x400, 1}, {kT1 + 4, 0x400, 1},
        {kT1 + 4, 0xC00, 2}, {kT2, 11, 2},    {kT2, 12, 3},      {kT1, 11, 3},        {kT1 + 8, 99, 3},
        {kT0 + 8, 5, 3},   {0x1F801130u, 7, 3}, {0x1F801070u, 1, 3}, {0x1F801070u, 2, 3}, {kT0 + 2, 1, 3},
    };
    // Whatever was read before, the first reads below find these values again.
    for (const auto& r : {reads[0], reads[3], reads[6]}) guest_activity_note_timer_read(r.addr, r.value);
    const uint64_t base = g_guest_timer_reads;
    for (const auto& r : reads) {
        guest_activity_note_timer_read(r.addr, r.value);
        EXPECT_EQ(g_guest_timer_reads - base, r.counted) << std::hex << r.addr << " " << r.value;
    }
}

}  // namespace
