// Steady loops: a loop of one or two pure runs whose rounds, from one round's start to the next,
// leave every part of the machine as it was apart from counters that each round steps by the
// same amount and registers that each round steps by an addiu of their own (a timeout count).
// Such rounds are all alike until a deadline, a poll or the count's exit comes, so the fast path
// makes a number of them in one step: every counter moved by that many rounds' steps, the dispatch
// tail written as those rounds would write it, the counting registers stepped. The records end
// with the values the rounds one by one would leave.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu_state.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_ld_internal.h"

namespace cvx_interp {

// An instruction of a round, as the round's test reads it.
struct SteadyOp {
    enum Cls : uint8_t { kRegister, kLoad, kBranch, kOther };
    enum Cond : uint8_t { kEq, kNe, kLez, kGtz, kLtz, kGez, kAlways };
    uint8_t cls;
    uint8_t a, b;   // the registers it reads (0: none; register 0 reads as zero)
    uint8_t dest;   // the register it writes (0: none)
    uint8_t cond;   // a branch's condition
    bool step;      // addiu dest, dest, imm
    int32_t imm;
};

// The most instructions of a round: two runs, each its body, branch and delay slot.
constexpr uint32_t kSteadyOps = 2u * 50u;

// What a round's start holds: the processor's state a pure run can move, the load-delay slot and
// the records a round moves or reads. Its counters are the ones each round steps; everything
// else must read the same at every round's start. (A pure run reaches no coprocessor register
// and no bus handler: those parts of the processor are left out.)
struct SteadyRecords {
    static constexpr uint32_t kCounts = 25;
    static constexpr uint32_t kFixed = 16;
    // The processor from its PC to its lo register, and from its multiply unit's ready cycle to
    // its end (the load overlaps).
    static constexpr size_t kPcAt = offsetof(CPUState, pc), kPcSize = offsetof(CPUState, cop0) - kPcAt;
    static constexpr size_t kTimingAt = offsetof(CPUState, muldiv_ready), kTimingSize = sizeof(CPUState) - kTimingAt;
    uint32_t gpr[32];
    uint8_t cpu[kPcSize + kTimingSize];
    uint8_t pad[(8u - (kPcSize + kTimingSize) % 8u) % 8u];
    LdSlot ld;
    uint64_t count[kCounts];
    uint64_t fixed[kFixed];
    uint64_t batched;  // g_steady_batched_charges: a round that moves it opened a cycle batch
    uint64_t quiet_reads;  // g_io_quiet_reads: a poll loop's reads of a device register
    uint64_t xlate_calls;    // text translation's dispatch calls, which each round steps
    uint64_t xlate_effects;  // its calls that did more than count: a round alike made none
};

// The fast path's charges through the batching charger (each reads the batch's limit, which
// follows the deadline's distance): counted so a round that makes none is known to read only
// its runs' entry tests of the deadline.
extern uint64_t g_steady_batched_charges;

// The PC-table slots of a round's targets, whose counts a round steps (null: none).
struct SteadySlots {
    DirtyRamPcEntry* slot[2];
};

// The records at a round's start. `check`: verify mode, whose replays through the plain path
// refill the instruction cache's lines and so move its generation every round: left out there.
void steady_take(SteadyRecords* r, const CPUState* c, const SteadySlots& slots, bool check);

// Whether round `b`'s start reads as `a`'s apart from counters and the registers in `moved`
// (bit n: register n), which it answers: the registers whose values differ.
bool steady_alike(const SteadyRecords& a, const SteadyRecords& b, uint32_t* moved);

// What a round's instructions say of its moving registers (bit n of `moved`: register n): each
// one's step, and the branches that read them, whose answers must stay as they were.
struct SteadyCode {
    static constexpr uint32_t kTests = 8;
    struct Test {
        uint8_t cond;   // the branch's condition
        uint8_t r;      // the moving register it reads
        uint8_t other;  // for kEq and kNe: the register it compares with (fixed, or 0)
        bool stepped;   // r's step comes before the branch in the round
    };
    uint32_t moved;
    int32_t step[32];
    Test tests[kTests];
    uint32_t ntests;
};

// Reads a round's instructions for the registers in `moved`: false when one of them is not
// stepped by its own addiu alone, or reaches more than that step and branches.
bool steady_read_code(SteadyCode* k, const SteadyOp* ops, uint32_t n, uint32_t moved);

// The rounds after `now` (a round from `before` to `now` just ran) whose branches answer as in
// that round, by what the code test read; 0 when a register did not move by its step.
uint64_t steady_rounds_by_code(const SteadyCode& k, const SteadyRecords& before, const SteadyRecords& now);

// The rounds after `now` that meet no deadline, no cycle batch's limit and no poll: `cost`, the
// most cycles the round's runs charge from their entries.
uint64_t steady_rounds_by_time(const SteadyRecords& before, const SteadyRecords& now, uint32_t cost);
// steady_rounds_by_time without the polls: the rounds the deadline leaves, and the batch's limit
// when the round charged through the batching charger.
uint64_t steady_rounds_to_deadline(const SteadyRecords& before, const SteadyRecords& now, uint32_t cost);

// The guest cycles of the round from `before` to `now`.
uint64_t steady_cycles(const SteadyRecords& before, const SteadyRecords& now);

// steady_rounds_by_time's rounds further bounded, for a round that read a device register
// (quiet_reads moved), so that every read of the rounds after `now` falls within `left`, the
// cycles from now during which the register answers as it does now.
uint64_t steady_rounds_by_reads(const SteadyRecords& before, const SteadyRecords& now, uint64_t rounds,
                                uint64_t left);

// `now` moved on by `rounds` rounds of the steps from `before` to `now`.
void steady_ahead(SteadyRecords* out, const SteadyRecords& before, const SteadyRecords& now, uint64_t rounds);

// A number of rounds made in one step: the records after them, and what the dispatch tail's
// entries they write are made from.
struct SteadyStep {
    SteadyRecords ahead;        // the records after the rounds
    FntraceDispTail last[2];    // the tail's entries of the round before, in the order written
    uint64_t seq0;              // the tail's sequence at the rounds' start
    uint64_t cycles;            // guest cycles a round
    uint64_t rounds;            // the rounds it makes
    uint32_t transfers;         // transfers a round (1 or 2)
    uint32_t pc;                // the PC after them (the head when the last entry's poll was made)
};

// The step of `rounds` rounds alike to the one from `before` to `now` (the round that just ran,
// whose dispatch-tail entries are the last ones written), whose first target is `head`.
void steady_plan(SteadyStep* s, const SteadyRecords& before, const SteadyRecords& now, uint64_t rounds,
                 uint32_t transfers, uint32_t head);

// Makes the step's records: the processor's registers and PC, the counters, the load-delay slot's
// step counts and the dispatch tail (its entries owed until the tail is read: steady_tail_settle).
void steady_make(CPUState* c, const SteadySlots& slots, const SteadyStep& s);

// Writes the dispatch-tail entries of the last step still owed to the tail (steady_make leaves
// them for the tail's next reader): first thing wherever the tail's entries are read.
void steady_tail_settle();

// Verify mode: whether the records `now` (taken once its rounds ran one by one) and the dispatch
// tail are those the step foretold.
bool steady_matches(const CPUState* c, const SteadyRecords& now, const SteadyStep& s);

}  // namespace cvx_interp
