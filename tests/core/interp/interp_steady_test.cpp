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
