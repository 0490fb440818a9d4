// How many rounds of a loop the steady-loop test answers are sure to run alike, from the loop's
// instructions and the registers at two rounds' starts: exactly the rounds before the one whose
// branch answers otherwise, and none where a moving register reaches anything but its own step
// and branches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/fntrace.h"
#include "core/interp/interp_steady.h"
#include "machine/psx_cycles.h"

namespace {

using cvx_interp::SteadyOp;
using cvx_interp::SteadyRecords;

constexpr uint8_t kV0 = 2, kV1 = 3, kA0 = 4, kT0 = 8, kT1 = 9, kT2 = 10, kGp = 28;

SteadyOp reg(uint8_t dest, uint8_t a, uint8_t b = 0) { return SteadyOp{SteadyOp::kRegister, a, b, dest, 0, false, 0}; }
SteadyOp step(uint8_t r, int32_t imm) { return SteadyOp{SteadyOp::kRegister, r, 0, r, 0, true, imm}; }
SteadyOp load(uint8_t dest, uint8_t base) { return SteadyOp{SteadyOp::kLoad, base, 0, dest, 0, false, 0}; }
SteadyOp branch(uint8_t cond, uint8_t a, uint8_t b = 0) {
    return SteadyOp{SteadyOp::kBranch, a, b, 0, cond, false, 0};
}
SteadyOp nop() { return reg(0, 0); }

struct Regs {
    uint8_t r;
    uint32_t before, now;
};

uint64_t rounds(const std::vector<SteadyOp>& ops, const std::vector<Regs>& regs) {
    SteadyRecords before, now;
    std::memset(&before, 0, sizeof before);
    std::memset(&now, 0, sizeof now);
    uint32_t moved = 0;
    for (const Regs& g : regs) {
        before.gpr[g.r] = g.before;
        now.gpr[g.r] = g.now;
        if (g.before != g.now) moved |= 1u << g.r;
    }
    cvx_interp::SteadyCode code;
    if (!cvx_interp::steady_read_code(&code, ops.data(), static_cast<uint32_t>(ops.size()), moved)) return 0;
    return cvx_interp::steady_rounds_by_code(code, before, now);
}

TEST(SteadyLoop, RoundsUpToTheBranchThatAnswersOtherwise) {
    // A count by threes up to t2, stepped before its branch: rounds see t0 = 6, 9, 12, then 15.
    const std::vector<SteadyOp> by_threes = {load(kT1, kGp), step(kT0, 3), branch(SteadyOp::kNe, kT0, kT2), nop()};
    // The vblank wait: a countdown tested before its step, which sits in the last delay slot.
    const std::vector<SteadyOp> wait = {branch(SteadyOp::kEq, kV0, 0), nop(), load(kV1, kGp), nop(),
                                        branch(SteadyOp::kEq, kA0, kV1), step(kV0, -1)};
    // A count down by threes to its sign's change: rounds see 7, 4, 1, then -2.
    const std::vector<SteadyOp> to_sign = {step(kT0, -3), branch(SteadyOp::kGtz, kT0), nop()};
    struct Case {
        const char* name;
        const std::vector<SteadyOp>* ops;
        std::vector<Regs> regs;
        uint64_t want;
    };
    const Case cases[] = {
        {"a count by threes", &by_threes, {{kT0, 0, 3}, {kT2, 15, 15}}, 3},
        {"a count by threes, one round from its end", &by_threes, {{kT0, 9, 12}, {kT2, 15, 15}}, 0},
        {"a count by threes that wraps round", &by_threes, {{kT0, 0xFFFFFFF0u, 0xFFFFFFF3u}, {kT2, 2, 2}}, 4},
        {"the vblank wait's countdown", &wait, {{kV0, 10, 9}, {kA0, 1, 1}, {kV1, 1, 1}}, 9},
        {"the vblank wait at its last round", &wait, {{kV0, 1, 0}, {kA0, 1, 1}, {kV1, 1, 1}}, 0},
        {"a count down to its sign's change", &to_sign, {{kT0, 13, 10}}, 3},
        {"a count down whose next round changes its sign", &to_sign, {{kT0, 4, 1}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rounds(*c.ops, c.regs), c.want) << c.name;
}

TEST(SteadyLoop, NoRoundsWhereAMovingRegisterReachesMoreThanItsStepAndBranches) {
    struct Case {
        const char* name;
        std::vector<SteadyOp> ops;
        std::vector<Regs> regs;
    };
    const Case cases[] = {
        {"a table walk: the count is a load's address",
         {load(kT1, kT0), step(kT0, 4), branch(SteadyOp::kNe, kT0, kT2), nop()},
         {{kT0, 0x80180000u, 0x80180004u}, {kT2, 0x80184000u, 0x80184000u}}},
        {"an accumulator", {load(kT1, kGp), step(kT0, 1), branch(SteadyOp::kNe, kT0, kT2), reg(kV0, kV0, kT1)},
         {{kT0, 0, 1}, {kT2, 64, 64}, {kV0, 7, 14}, {kT1, 7, 7}}},
        {"a count that a register instruction reads",
         {step(kT0, 1), reg(kT1, kT0), branch(SteadyOp::kNe, kT0, kT2), nop()},
         {{kT0, 0, 1}, {kT2, 64, 64}}},
        {"a step that is not what moved the count",
         {step(kT0, 2), branch(SteadyOp::kNe, kT0, kT2), nop()},
         {{kT0, 0, 1}, {kT2, 64, 64}}},
        {"a compare with a register the round writes",
         {load(kT2, kGp), step(kT0, 1), branch(SteadyOp::kNe, kT0, kT2), nop()},
         {{kT0, 0, 1}, {kT2, 64, 64}}},
        {"the multiply unit",
         {SteadyOp{SteadyOp::kOther, kT0, kT0, 0, 0, false, 0}, step(kT0, 1), branch(SteadyOp::kNe, kT0, kT2), nop()},
         {{kT0, 0, 1}, {kT2, 64, 64}}},
    };
    for (const Case& c : cases) EXPECT_EQ(rounds(c.ops, c.regs), 0u) << c.name;
    // Two counts stepped alike and compared with each other keep their answer for good.
    EXPECT_EQ(rounds({step(kT0, 1), step(kT1, 1), branch(SteadyOp::kNe, kT0, kT1), nop()}, {{kT0, 0, 1}, {kT1, 5, 6}}),
              ~0ull);
}

}  // namespace

// A step's dispatch-tail entries, written as the rounds would have written them: every entry the
// tail still holds after the step is the one of the same place in the round before, its cycle
// moved on by the rounds between, whatever the rounds' count, their transfers (one or two) and
// where in a round the tail wraps. Checked with verify mode's own comparison.
TEST(SteadyLoop, StepsWriteTheDispatchTailAsTheirRoundsWould) {
    using cvx_interp::SteadyStep;
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    const cvx_interp::SteadySlots slots{{nullptr, nullptr}};
    const auto put = [](uint32_t target, uint32_t cycles) {
        psx_cycle_count += cycles;
        FntraceDispTail& e = g_disp_tail[g_disp_tail_seq++ % FNTRACE_DISP_TAIL];
        e.cycle = psx_cycle_count;
        e.target = target;
        e.ra = target + 8u;
        e.sp = 0x801FFF00u - target;
    };
    for (uint32_t transfers : {1u, 2u})
        for (uint32_t shift = 0; shift < 4; ++shift)
            for (uint64_t rounds : {1u, 3u, 63u, 64u, 65u, 127u, 200u}) {
                SCOPED_TRACE(testing::Message() << transfers << " transfers a round, the sequence moved by " << shift
                                                << ", " << rounds << " rounds");
                for (uint32_t i = 0; i < shift; ++i) put(0x80010000u + i, 3);
                for (uint32_t q = 0; q < transfers; ++q) put(0x80020000u + 0x40u * q, 5u + q);
                SteadyRecords before, now;
                cvx_interp::steady_take(&before, &cpu, slots, false);
                for (uint32_t q = 0; q < transfers; ++q) put(0x80020000u + 0x40u * q, 5u + q);
                cvx_interp::steady_take(&now, &cpu, slots, false);
                SteadyStep s;
                cvx_interp::steady_plan(&s, before, now, rounds, transfers, 0x80020000u);
                cvx_interp::steady_make(&cpu, slots, s);
                SteadyRecords after;
                cvx_interp::steady_take(&after, &cpu, slots, false);
                EXPECT_TRUE(cvx_interp::steady_matches(&cpu, after, s));
            }
}

// A step's dispatch-tail entries are written only when the tail is next read; the dispatches
// after it and the next step write over what they would have overwritten. Whatever comes between
// (plain dispatches, more steps, none), the tail read after the whole sequence must hold what
// writing every round's entries at once would have left: here a model ring written round by
// round is compared with the real one, entry by entry.
TEST(SteadyLoop, StepEntriesWrittenLaterLeaveTheTailAsWrittenAtOnce) {
    using cvx_interp::SteadyStep;
    struct Event {
        uint32_t plain;      // plain dispatches first (each its own target)
        uint64_t rounds;     // then a step of this many rounds (0: none)
        uint32_t transfers;  // of one or two transfers a round
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"one step, read at once", {{0, 200, 1}}},
        {"one step, a few dispatches after", {{0, 90, 1}, {5, 0, 1}}},
        {"one step, the tail's length of dispatches after", {{0, 300, 2}, {128, 0, 1}}},
        {"steps back to back, short", {{0, 40, 1}, {0, 30, 1}, {0, 20, 2}}},
        {"steps with dispatches between", {{3, 90, 1}, {7, 90, 1}, {11, 60, 2}, {2, 0, 1}}},
        {"a long step over a short one", {{0, 10, 2}, {1, 500, 1}}},
        {"a short step over a long one", {{0, 500, 2}, {1, 10, 1}, {0, 4, 2}}},
    };
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    const cvx_interp::SteadySlots slots{{nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(g_disp_tail, 0, sizeof g_disp_tail);
        g_disp_tail_seq = 0;
        psx_cycle_count = 0;
        std::vector<FntraceDispTail> model(FNTRACE_DISP_TAIL);
        uint64_t model_seq = 0;
        const auto put = [&](uint32_t target, uint32_t cycles) {
            psx_cycle_count += cycles;
            const FntraceDispTail e{psx_cycle_count, target, target + 8u, 0x801FFF00u - target};
            g_disp_tail[g_disp_tail_seq++ % FNTRACE_DISP_TAIL] = e;
            model[model_seq++ % FNTRACE_DISP_TAIL] = e;
        };
        uint32_t next = 0x80010000u;
        for (const Event& e : c.events) {
            for (uint32_t i = 0; i < e.plain; ++i) put(next += 4u, 3);
            if (e.rounds == 0) continue;
            const uint32_t head = (next += 0x100u);
            SteadyRecords before, now;
            for (uint32_t q = 0; q < e.transfers; ++q) put(head + 0x40u * q, 5u + q);
            cvx_interp::steady_take(&before, &cpu, slots, false);
            for (uint32_t q = 0; q < e.transfers; ++q) put(head + 0x40u * q, 5u + q);
            cvx_interp::steady_take(&now, &cpu, slots, false);
            SteadyStep s;
            cvx_interp::steady_plan(&s, before, now, e.rounds, e.transfers, head);
            // The model: the rounds' entries, one by one.
            uint64_t cycle = psx_cycle_count;
            for (uint64_t r = 0; r < e.rounds; ++r)
                for (uint32_t q = 0; q < e.transfers; ++q) {
                    cycle += 5u + q;
                    model[model_seq++ % FNTRACE_DISP_TAIL] =
                        FntraceDispTail{cycle, head + 0x40u * q, head + 0x40u * q + 8u, 0x801FFF00u - head - 0x40u * q};
                }
            cvx_interp::steady_make(&cpu, slots, s);
            psx_cycle_count = cycle;
        }
        fntrace_disp_tail_settle();
        ASSERT_EQ(g_disp_tail_seq, model_seq);
        for (uint32_t i = 0; i < FNTRACE_DISP_TAIL; ++i) {
            EXPECT_EQ(g_disp_tail[i].cycle, model[i].cycle) << "entry " << i;
            EXPECT_EQ(g_disp_tail[i].target, model[i].target) << "entry " << i;
            EXPECT_EQ(g_disp_tail[i].ra, model[i].ra) << "entry " << i;
            EXPECT_EQ(g_disp_tail[i].sp, model[i].sp) << "entry " << i;
        }
    }
    std::memset(g_disp_tail, 0, sizeof g_disp_tail);
    g_disp_tail_seq = 0;
    psx_cycle_count = 0;
}

// A poll loop's rounds end before the register's reads could answer otherwise: every made round's
// reads come before `left` cycles, and a loop with no such reads keeps its rounds.
TEST(SteadyLoop, PollRoundsStopBeforeTheRegisterCanChange) {
    struct Case {
        uint64_t cycles, left, rounds, want;
        bool reads;
    };
    const Case cases[] = {
        {9, 100000, 500, 500, true},  // far off: the other bounds decide
        {9, 2410, 5000, 267, true},   // round j reads before (j + 1) * 9 < 2410
        {9, 2413, 5000, 268, true},
        {9, 10, 5000, 1, true},
        {9, 9, 5000, 0, true},        // not even one round's reads fit
        {9, 0, 5000, 0, true},
        {9, 0, 5000, 5000, false},    // no device reads: `left` is not asked
    };
    for (const Case& c : cases) {
        SteadyRecords before, now;
        std::memset(&before, 0, sizeof before);
        std::memset(&now, 0, sizeof now);
        before.count[3] = 1000;  // the guest cycle count
        now.count[3] = 1000 + c.cycles;
        ASSERT_EQ(cvx_interp::steady_cycles(before, now), c.cycles);
        before.quiet_reads = 40;
        now.quiet_reads = c.reads ? 41 : 40;
        const uint64_t got = cvx_interp::steady_rounds_by_reads(before, now, c.rounds, c.left);
        EXPECT_EQ(got, c.want) << c.cycles << " " << c.left << " " << c.rounds;
        // The last made round ends, its reads made, before `left`.
        if (c.reads && got) EXPECT_LT(got * c.cycles, c.left);
    }
}
