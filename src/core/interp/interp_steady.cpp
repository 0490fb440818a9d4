#include "core/interp/interp_steady.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fntrace.h"
#include "core/text_xlate_hooks.h"
#include "core/interp/interp_fast.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_transfer.h"
#include "machine/published.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/traps_quiet.h"

namespace cvx_interp {

uint64_t g_steady_batched_charges;

namespace {

constexpr uint32_t kCycle = 3;       // psx_cycle_count
constexpr uint32_t kSeq = 16;        // g_disp_tail_seq
constexpr uint32_t kMaintenance = 17;
constexpr uint32_t kDebugPoll = 18;
constexpr uint32_t kEntryPoll = 19;
constexpr uint32_t kAtCalls = 20;    // psx_hr_interrupt_at_calls
constexpr uint32_t kGlobalCounts = 21;
// The counts an entry poll's quiet check moves by one each, besides what every transfer moves:
// the interrupt check's entries and quiet ones, the maintenance count and the checks at a PC.
constexpr uint32_t kPollCounts[] = {11, 12, kMaintenance, kAtCalls};
// kPollCounts as a flag by count.
constexpr std::array<bool, SteadyRecords::kCounts> kIsPollCount = [] {
    std::array<bool, SteadyRecords::kCounts> a{};
    for (uint32_t p : kPollCounts) a[p] = true;
    return a;
}();
static_assert(kGlobalCounts + 4 == SteadyRecords::kCounts, "two slots of two counts each");

// The values count i takes: the 32-bit counters step and land modulo 2^32, as they do themselves
// (the entry count wraps after 2^32 entries, minutes of a loop).
constexpr uint64_t count_mask(uint32_t i) {
    return i == kMaintenance || i == kDebugPoll || i == kEntryPoll ? 0xFFFFFFFFull : ~0ull;
}
// count_mask by count, and all ones for the poll counts (kIsPollCount), none for the others.
constexpr std::array<uint64_t, SteadyRecords::kCounts> kCountMasks = [] {
    std::array<uint64_t, SteadyRecords::kCounts> a{};
    for (uint32_t i = 0; i < SteadyRecords::kCounts; ++i) a[i] = count_mask(i);
    return a;
}();
constexpr std::array<uint64_t, SteadyRecords::kCounts> kPollMasks = [] {
    std::array<uint64_t, SteadyRecords::kCounts> a{};
    for (uint32_t i = 0; i < SteadyRecords::kCounts; ++i) a[i] = kIsPollCount[i] ? ~0ull : 0u;
    return a;
}();

// Count I, the counter v: its width is the one count_mask gives it.
template <uint32_t I, typename T, typename F>
__attribute__((always_inline)) inline void counter_at(F& f, T& v) {
    static_assert(sizeof(T) == (count_mask(I) == ~0ull ? 8u : 4u), "a counter's width and its count's mask");
    f(I, v);
}

// Calls f(i, counter) for each global counter a round steps, i its index in SteadyRecords::count
// (the PC-table slots' counts follow them: see counter_slot). Written out, so each counter is
// read and written at its own width without a table between.
template <typename F>
__attribute__((always_inline)) inline void each_counter(F&& f) {
    counter_at<0>(f, g_dirty_ram_insns_run);
    counter_at<1>(f, g_interp_fast_runs);
    counter_at<2>(f, g_interp_fast_insns);
    counter_at<kCycle>(f, psx_cycle_count);
    counter_at<4>(f, psx_hr_runtime_fast_loads[0]);
    counter_at<5>(f, psx_hr_runtime_fast_loads[1]);
    counter_at<6>(f, psx_hr_runtime_fast_loads[2]);
    counter_at<7>(f, psx_hr_runtime_fast_loads[3]);
    counter_at<8>(f, psx_hr_runtime_fast_loads[4]);
    counter_at<9>(f, psx_hr_runtime_fast_loads[5]);
    counter_at<10>(f, s_last_pump_insns);
    counter_at<11>(f, s_irq_path_entry);
    counter_at<12>(f, s_irq_path_fast_none);
    counter_at<13>(f, g_dirty_ram_blocks_run);
    counter_at<14>(f, g_dirty_window_dispatches);
    counter_at<15>(f, s_skip_none);
    counter_at<kSeq>(f, g_disp_tail_seq);
    counter_at<kMaintenance>(f, s_fast_maintenance);
    counter_at<kDebugPoll>(f, s_debug_poll_steps);
    counter_at<kEntryPoll>(f, s_entry_poll_count);
    counter_at<kAtCalls>(f, psx_hr_interrupt_at_calls);
    static_assert(kAtCalls + 1 == kGlobalCounts, "every global count listed");
}

// The slot counts' places: slot i's entries and instructions.
inline uint64_t* counter_slot(const SteadySlots& slots, uint32_t k) {
    DirtyRamPcEntry* e = slots.slot[k >> 1];
    if (!e || (k >> 1 == 1 && e == slots.slot[0])) return nullptr;
    return (k & 1u) ? &e->insns : &e->entries;
}

constexpr uint32_t kBatch = 0;  // g_psx_cyc_batch
constexpr uint32_t kNext = 4;   // psx_next_service_cycle
constexpr uint32_t kInService = 15;

// The load-delay slot apart from its step counts.
inline void ld_fixed(LdSlot* l) {
    l->seq = 0;
    l->step = 0;
}

inline int64_t signed32(uint32_t v) { return static_cast<int32_t>(v); }

// The rounds a counter may step by d each round before the poll that comes when a value about to
// be stepped reads period - 1 (modulo the period) is due.
inline uint64_t rounds_before_poll(uint64_t v, uint64_t d, uint64_t period) {
    if (d == 0) return ~0ull;
    return (period - 1u - (v & (period - 1u))) / d;
}

// The rounds j = 0.. in which w + j*d keeps its relation to t (equal or not), when w and the
// value a round before differ from t: the count stays short of t.
uint64_t rounds_unequal(uint32_t w, int32_t d, uint32_t t) {
    const uint32_t dist = d > 0 ? t - w : w - t;
    const uint64_t step = d > 0 ? static_cast<uint64_t>(d) : static_cast<uint64_t>(-static_cast<int64_t>(d));
    return (dist - 1u) / step + 1u;
}

// The rounds j = 0.. in which w + j*d keeps its sign (w not zero).
uint64_t rounds_same_sign(int64_t w, int64_t d) {
    constexpr int64_t kMax = 0x7FFFFFFF, kMin = -0x80000000ll;
    if (w > 0) return static_cast<uint64_t>(d > 0 ? (kMax - w) / d : (w - 1) / -d) + 1u;
    return static_cast<uint64_t>(d > 0 ? (-1 - w) / d : (w - kMin) / -d) + 1u;
}

inline int sign_of(int64_t w) { return w < 0 ? -1 : (w > 0 ? 1 : 0); }

// The entry polls made while the entry count stepped by d from v: one at each multiple of 64 it
// reaches (the poll is every 64th entry; an entry poll switched off counts no entry).
inline uint64_t entry_polls(uint64_t v, uint64_t d) { return ((v & 63u) + d) >> 6; }

// Count i's step in a round from `before` to `now`.
inline uint64_t count_step(const SteadyRecords& before, const SteadyRecords& now, uint32_t i) {
    return (now.count[i] - before.count[i]) & count_mask(i);
}

// Count i's step in a round from `before` to `now` without the entry poll made in it (if one
// was): a poll count moves by one at each.
inline uint64_t step_without_polls(const SteadyRecords& before, const SteadyRecords& now, uint32_t i) {
    const uint64_t d = count_step(before, now, i);
    return kIsPollCount[i] ? d - entry_polls(before.count[kEntryPoll], count_step(before, now, kEntryPoll)) : d;
}

// A step's dispatch-tail entries not written yet: the step's sequence at its start and end, the
// round before's entries (the first and last of a round) and a round's guest cycles.
struct PendingTail {
    bool active;
    uint32_t transfers;
    uint64_t seq0, end, cycles;
    FntraceDispTail last[2];
};
PendingTail s_pending;

// The PC's place in SteadyRecords::cpu.
constexpr size_t kPcByte = offsetof(CPUState, pc) - SteadyRecords::kPcAt;

}  // namespace

void steady_take(SteadyRecords* r, const CPUState* c, const SteadySlots& slots, bool check) {
    std::memcpy(r->gpr, c->gpr, sizeof r->gpr);
    const char* const p = reinterpret_cast<const char*>(c);
    std::memcpy(r->cpu, p + SteadyRecords::kPcAt, SteadyRecords::kPcSize);
    std::memcpy(r->cpu + SteadyRecords::kPcSize, p + SteadyRecords::kTimingAt, SteadyRecords::kTimingSize);
    // A round starts at its head's transfer, which leaves the PC empty, or at the head when that
    // transfer's entry poll was made: the step sets it from the entry count (steady_make).
    std::memset(r->cpu + kPcByte, 0, sizeof c->pc);
    std::memset(r->pad, 0, sizeof r->pad);
    r->ld = g_ld;
    each_counter([r](uint32_t i, const auto& v) { r->count[i] = v; });
    for (uint32_t k = 0; k < 4; ++k) {
        const uint64_t* p = counter_slot(slots, k);
        r->count[kGlobalCounts + k] = p ? *p : 0u;
    }
    uint64_t* f = r->fixed;
    f[kBatch] = g_psx_cyc_batch;
    f[1] = g_psx_cyc_batch_limit;
    f[2] = static_cast<uint32_t>(g_psx_cyc_bb_defer);
    f[3] = reinterpret_cast<uintptr_t>(g_psx_cyc_local_acc);
    f[kNext] = psx_next_service_cycle;
    f[5] = check ? 0u : g_psx_icache_gen;
    f[6] = g_psx_code_write_gen;
    f[7] = psx_device_service_calls;
    f[8] = g_dirty_ram_answer_gen;
    f[9] = g_psx_irq_last_check_cycle;
    f[10] = i_stat;
    f[11] = i_mask;
    f[12] = g_psx_irq_rare;
    f[13] = g_fntrace_spdom_prev_sp;
    f[14] = g_dirty_interp_chain_target;
    f[kInService] = static_cast<uint32_t>(psx_in_device_service);
    r->batched = g_steady_batched_charges;
    r->quiet_reads = g_io_quiet_reads;
    r->xlate_calls = text_xlate_calls_counted();
    r->xlate_effects = text_xlate_call_effects();
}

namespace {

// The registers (bit r: register r, register 0 left out) whose values differ between a and b.
uint32_t gprs_moved(const SteadyRecords& a, const SteadyRecords& b) {
    uint32_t same = 0;  // bit r: register r reads the same
#if defined(__SSE2__)
    for (uint32_t r = 0; r < 32; r += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.gpr + r));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.gpr + r));
        same |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)))) << r;
    }
#else
    for (uint32_t r = 0; r < 32; ++r)
        if (a.gpr[r] == b.gpr[r]) same |= 1u << r;
#endif
    return ~same & ~1u;
}

}  // namespace

bool steady_alike(const SteadyRecords& a, const SteadyRecords& b, uint32_t* moved) {
    *moved = gprs_moved(a, b);
    if (std::memcmp(a.cpu, b.cpu, sizeof a.cpu) != 0) return false;
    LdSlot la = a.ld, lb = b.ld;
    ld_fixed(&la);
    ld_fixed(&lb);
    return std::memcmp(&la, &lb, sizeof la) == 0 && std::memcmp(a.fixed, b.fixed, sizeof a.fixed) == 0 &&
           a.xlate_effects == b.xlate_effects;
}

bool steady_read_code(SteadyCode* k, const SteadyOp* ops, uint32_t n, uint32_t moved) {
    k->moved = moved;
    k->ntests = 0;
    uint32_t written = 0, step_at[32];
    for (uint32_t i = 0; i < n; ++i) {
        const SteadyOp& o = ops[i];
        if (o.cls == SteadyOp::kOther) return false;
        if (o.dest != 0) written |= 1u << o.dest;
    }
    // Every register that moves is written once, by its own step.
    for (uint32_t r = 1; r < 32; ++r) {
        k->step[r] = 0;
        if (!((moved >> r) & 1u)) continue;
        uint32_t writers = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (ops[i].dest != r) continue;
            ++writers;
            if (!ops[i].step || ops[i].imm == 0) return false;
            k->step[r] = ops[i].imm;
            step_at[r] = i;
        }
        if (writers != 1) return false;
    }
    // ...and read by nothing but that step and branches, each of which is a test to keep.
    for (uint32_t i = 0; i < n; ++i) {
        const SteadyOp& o = ops[i];
        const bool am = o.a != 0 && ((moved >> o.a) & 1u), bm = o.b != 0 && ((moved >> o.b) & 1u);
        if (!am && !bm) continue;
        if (o.step) continue;  // its own step (a step reads only its destination)
        if (o.cls != SteadyOp::kBranch) return false;
        SteadyCode::Test t{};
        t.cond = o.cond;
        if (o.cond == SteadyOp::kEq || o.cond == SteadyOp::kNe) {
            if (am && bm) {
                if (k->step[o.a] != k->step[o.b]) return false;
                continue;  // their difference stays
            }
            t.r = am ? o.a : o.b;
            t.other = am ? o.b : o.a;
            // The other side must read at the branch what it reads at the round's start.
            if (t.other != 0 && ((written >> t.other) & 1u)) return false;
        } else {
            t.r = o.a;
        }
        t.stepped = step_at[t.r] < i;
        if (k->ntests == SteadyCode::kTests) return false;
        k->tests[k->ntests++] = t;
    }
    return true;
}

uint64_t steady_rounds_by_code(const SteadyCode& k, const SteadyRecords& before, const SteadyRecords& now) {
    // Each moving register moved by its step in the round that ran.
    for (uint32_t m = k.moved; m; m &= m - 1u) {
        const uint32_t r = static_cast<uint32_t>(__builtin_ctz(m));
        if (now.gpr[r] - before.gpr[r] != static_cast<uint32_t>(k.step[r])) return 0;
    }
    uint64_t rounds = ~0ull;
    for (uint32_t i = 0; i < k.ntests; ++i) {
        const SteadyCode::Test& t = k.tests[i];
        const int32_t d = k.step[t.r];
        // The value the branch reads in the round about to start, and in the one that ran.
        const uint32_t w = now.gpr[t.r] + (t.stepped ? static_cast<uint32_t>(d) : 0u);
        const uint32_t was = w - static_cast<uint32_t>(d);
        uint64_t n;
        if (t.cond == SteadyOp::kEq || t.cond == SteadyOp::kNe) {
            const uint32_t other = now.gpr[t.other];
            if (w == other || was == other) return 0;
            n = rounds_unequal(w, d, other);
        } else {
            const int64_t ws = signed32(w), wb = signed32(was);
            if (sign_of(ws) == 0 || sign_of(ws) != sign_of(wb)) return 0;
            n = rounds_same_sign(ws, d);
        }
        if (n < rounds) rounds = n;
    }
    return rounds;
}

uint64_t steady_rounds_to_deadline(const SteadyRecords& before, const SteadyRecords& now, uint32_t cost) {
    if (now.fixed[kInService] != 0) return 0;
    const uint64_t cycles = now.count[kCycle] - before.count[kCycle];
    if (cycles == 0) return 0;
    // Every run's entry test and every batch the round opens see the deadline as far as they
    // did: the last round ends a round's cycles, the runs' costs and the batch cap short of it.
    // A round that charged nothing through the batching charger (its runs summed, their charges
    // made in closed form at their ends) opens no batch: its runs' entry tests are all that read
    // the deadline. Each run of the last round starts no later than that round's start plus the
    // charges of the runs before it (at most their costs), so the last round starts its runs'
    // costs short of the deadline.
    const uint64_t at = now.count[kCycle] + now.fixed[kBatch];
    const bool batches = now.batched != before.batched;
    const uint64_t margin = batches ? cycles + cost + PSX_CYC_BATCH_CAP : cost;
    const uint64_t next = now.fixed[kNext];
    if (at >= next || next - at <= margin) return 0;
    // The rounds j = 0.. whose start at + j * cycles stays short of next - margin (made rounds
    // start there; the last one's entry tests then still pass).
    return batches ? (next - at - margin) / cycles : (next - at - margin - 1u) / cycles + 1u;
}

uint64_t steady_rounds_by_time(const SteadyRecords& before, const SteadyRecords& now, uint32_t cost) {
    uint64_t rounds = steady_rounds_to_deadline(before, now, cost);
    if (rounds == 0) return 0;
    struct Poll {
        uint32_t index;
        uint64_t period;
    };
    // The maintenance comes with a quiet check every 16,384, the entry polls' among them (at most
    // one a round: a round has one or two entries); the debug poll every 4,096th dispatch. The
    // entry polls' quiet checks are made by the step (see steady_ahead).
    const uint64_t polls = now.count[kEntryPoll] != before.count[kEntryPoll] ? 1u : 0u;
    static constexpr Poll kPolls[] = {{kMaintenance, 0x4000u}, {kDebugPoll, 4096u}};
    for (const Poll& p : kPolls) {
        uint64_t d = step_without_polls(before, now, p.index);
        if (p.index == kMaintenance) d += polls;
        const uint64_t k = rounds_before_poll(now.count[p.index], d, p.period);
        if (k < rounds) rounds = k;
    }
    return rounds;
}

uint64_t steady_cycles(const SteadyRecords& before, const SteadyRecords& now) {
    return now.count[kCycle] - before.count[kCycle];
}

uint64_t steady_rounds_by_reads(const SteadyRecords& before, const SteadyRecords& now, uint64_t rounds,
                                uint64_t left) {
    if (now.quiet_reads == before.quiet_reads) return rounds;
    // The rounds are alike, so round j (from 0) after `now` charges its cycles from j rounds'
    // cycles on (the batch's charges counted as passed) and makes its reads before its end, no
    // later than j + 1 rounds on: they fall within `left` while (j + 1) * cycles < left.
    const uint64_t cycles = steady_cycles(before, now);
    if (cycles == 0 || left <= cycles) return 0;
    const uint64_t by_reads = (left - 1u) / cycles;
    return by_reads < rounds ? by_reads : rounds;
}

void steady_ahead(SteadyRecords* __restrict out, const SteadyRecords& before, const SteadyRecords& now,
                  uint64_t rounds) {
    *out = now;
    // Each count moves by its step in the round without polls; the poll counts by one more at
    // each entry poll the rounds reach.
    const uint64_t entries = count_step(before, now, kEntryPoll);
    const uint64_t polls = entry_polls(now.count[kEntryPoll], rounds * entries);
    // step_without_polls and count_mask for every count at once, from tables: the poll made in
    // the round (if one was) is taken off each poll count's step, and that many rounds' polls put
    // back.
    const uint64_t polled = entry_polls(before.count[kEntryPoll], entries);
    for (uint32_t i = 0; i < SteadyRecords::kCounts; ++i) {
        const uint64_t mask = kCountMasks[i], poll = kPollMasks[i];
        const uint64_t d = ((now.count[i] - before.count[i]) & mask) - (polled & poll);
        out->count[i] = (now.count[i] + rounds * d + (polls & poll)) & mask;
    }
    const uint32_t n = static_cast<uint32_t>(rounds);
    for (uint32_t m = gprs_moved(before, now); m; m &= m - 1u) {
        const uint32_t r = static_cast<uint32_t>(__builtin_ctz(m));
        out->gpr[r] += n * (now.gpr[r] - before.gpr[r]);
    }
    out->batched = now.batched + rounds * (now.batched - before.batched);
    out->quiet_reads = now.quiet_reads + rounds * (now.quiet_reads - before.quiet_reads);
    out->xlate_calls = now.xlate_calls + rounds * (now.xlate_calls - before.xlate_calls);
    out->ld.step = static_cast<int32_t>(static_cast<uint32_t>(now.ld.step) +
                                        n * static_cast<uint32_t>(now.ld.step - before.ld.step));
    out->ld.seq = static_cast<int32_t>(static_cast<uint32_t>(now.ld.seq) +
                                       n * static_cast<uint32_t>(now.ld.seq - before.ld.seq));
}

void steady_plan(SteadyStep* s, const SteadyRecords& before, const SteadyRecords& now, uint64_t rounds,
                 uint32_t transfers, uint32_t head) {
    steady_ahead(&s->ahead, before, now, rounds);
    // The last round's last entry is its head's: its poll, when made, left the PC there.
    const bool polled = s->ahead.count[kEntryPoll] != now.count[kEntryPoll] && (s->ahead.count[kEntryPoll] & 63u) == 0;
    s->pc = polled ? head : 0u;
    s->seq0 = now.count[kSeq];
    s->cycles = now.count[kCycle] - before.count[kCycle];
    s->rounds = rounds;
    s->transfers = transfers;
    // The round before's entries were written by its dispatches, after any step still pending.
    if (s_pending.active && s->seq0 - transfers < s_pending.end) steady_tail_settle();
    for (uint32_t q = 0; q < transfers; ++q) s->last[q] = g_disp_tail[(s->seq0 - transfers + q) % FNTRACE_DISP_TAIL];
}

namespace {

// Calls f(entry, last, cycles) for each dispatch-tail entry the step's rounds write that the tail
// still holds after them. The rounds write there `last`, the round before's entry of the same
// place in the round, with its cycle moved on by `cycles`, the rounds' between.
template <typename F>
void for_each_tail_entry(const SteadyStep& s, F&& f) {
    const uint64_t end = s.ahead.count[kSeq];
    const uint64_t first = end - s.seq0 > FNTRACE_DISP_TAIL ? end - FNTRACE_DISP_TAIL : s.seq0;
    uint64_t cycle = ((first - s.seq0) / s.transfers + 1u) * s.cycles;
    // Walked with pointers, each wrapping at its end: the ring's entries, and the round's.
    FntraceDispTail* e = &g_disp_tail[first % FNTRACE_DISP_TAIL];
    FntraceDispTail* const ring_end = g_disp_tail + FNTRACE_DISP_TAIL;
    const FntraceDispTail* l = &s.last[(first - s.seq0) % s.transfers];
    const FntraceDispTail* const round_end = s.last + s.transfers;
    for (uint64_t n = end - first; n != 0; --n) {
        f(*e, *l, cycle);
        if (++e == ring_end) e = g_disp_tail;
        if (++l == round_end) {
            l = s.last;
            cycle += s.cycles;
        }
    }
}

inline void put_tail_entry(FntraceDispTail& e, const FntraceDispTail& last, uint64_t cycle) {
    e.cycle = cycle;
    e.target = last.target;
    e.ra = last.ra;
    e.sp = last.sp;
}

// The dispatch-tail entries the step's rounds write from sequence `first` on (at least the
// step's first, and no more than the tail's length before its end), as for_each_tail_entry
// writes them, for rounds of kTransfers transfers: the ring's stretch cut where it wraps, and
// each round's entries written together.
template <uint32_t kTransfers>
void put_tail_entries(const PendingTail& s, uint64_t first) {
    const uint64_t end = s.end;
    const uint64_t j = first - s.seq0;  // the first entry's place among the rounds' writes
    // Copied out, so that the stores into the ring are not taken to move them.
    const FntraceDispTail l0 = s.last[0], l1 = s.last[1];
    const uint64_t step = s.cycles;
    uint32_t q = static_cast<uint32_t>(j % kTransfers);  // its place in its round
    uint64_t c0 = l0.cycle + (j / kTransfers + 1u) * step;
    uint64_t c1 = l1.cycle + (j / kTransfers + 1u) * step;
    uint32_t pos = static_cast<uint32_t>(first % FNTRACE_DISP_TAIL);
    uint32_t n = static_cast<uint32_t>(end - first);
    while (n != 0) {
        FntraceDispTail* e = g_disp_tail + pos;
        uint32_t left = FNTRACE_DISP_TAIL - pos < n ? FNTRACE_DISP_TAIL - pos : n;
        n -= left;
        pos = 0;
        if (kTransfers == 1) {
            for (; left != 0; --left, ++e, c0 += step) put_tail_entry(*e, l0, c0);
            continue;
        }
        if (q == 1 && left != 0) {  // a round's second entry first
            put_tail_entry(*e++, l1, c1);
            c0 += step;
            c1 += step;
            q = 0;
            --left;
        }
        for (; left >= 2; left -= 2, e += 2, c0 += step, c1 += step) {
            put_tail_entry(e[0], l0, c0);
            put_tail_entry(e[1], l1, c1);
        }
        if (left != 0) {  // a round's first entry last: its second comes after the wrap
            put_tail_entry(*e, l0, c0);
            q = 1;
        }
    }
}

// The entries of the pending step that no write up to sequence `upto` (the tail's sequence
// then) puts anything else in place of, written.
void put_pending(const PendingTail& p, uint64_t upto) {
    const uint64_t keep = upto > FNTRACE_DISP_TAIL ? upto - FNTRACE_DISP_TAIL : 0u;
    const uint64_t first = keep > p.seq0 ? keep : p.seq0;
    if (first >= p.end) return;
    if (p.transfers == 1)
        put_tail_entries<1>(p, first);
    else
        put_tail_entries<2>(p, first);
}

}  // namespace

void steady_tail_settle() {
    PendingTail& p = s_pending;
    if (!p.active) return;
    p.active = false;
    // A tail whose sequence went back (a test's fresh machine) holds nothing of the step.
    if (g_disp_tail_seq >= p.end) put_pending(p, g_disp_tail_seq);
}

void steady_make(CPUState* c, const SteadySlots& slots, const SteadyStep& s) {
    // The step's entries are written when the tail is next read: until then the dispatches after
    // the step write over most of them, or the next step over all of them (a program waiting on
    // its devices makes steps every few hundred cycles, each of a hundred or so entries).
    const uint64_t end = s.ahead.count[kSeq];
    PendingTail& p = s_pending;
    if (p.active && g_disp_tail_seq >= p.end) put_pending(p, end);
    p.active = true;
    p.seq0 = s.seq0;
    p.end = end;
    p.cycles = s.cycles;
    p.transfers = s.transfers;
    p.last[0] = s.last[0];
    p.last[1] = s.last[s.transfers - 1u];
    std::memcpy(c->gpr, s.ahead.gpr, sizeof c->gpr);
    c->pc = s.pc;
    g_ld.step = s.ahead.ld.step;
    g_ld.seq = s.ahead.ld.seq;
    each_counter([&s](uint32_t i, auto& v) {
        published_set(v, static_cast<std::remove_reference_t<decltype(v)>>(s.ahead.count[i]));
    });
    for (uint32_t k = 0; k < 4; ++k)
        if (uint64_t* p = counter_slot(slots, k)) *p = s.ahead.count[kGlobalCounts + k];
    g_steady_batched_charges = s.ahead.batched;
    if (s.ahead.xlate_calls != text_xlate_calls_counted()) text_xlate_calls_count_to(s.ahead.xlate_calls);
    // The rounds' device-register reads make their bus and device records as one by one.
    if (s.ahead.quiet_reads != g_io_quiet_reads) psx_io_quiet_reads_made(s.ahead.quiet_reads - g_io_quiet_reads);
}

bool steady_matches(const CPUState* c, const SteadyRecords& now, const SteadyStep& s) {
    steady_tail_settle();
    if (std::memcmp(&now, &s.ahead, sizeof now) != 0 || c->pc != s.pc) return false;
    bool same = true;
    for_each_tail_entry(s, [&](const FntraceDispTail& e, const FntraceDispTail& last, uint64_t cycles) {
        same = same && e.cycle == last.cycle + cycles && e.target == last.target && e.ra == last.ra && e.sp == last.sp;
    });
    return same;
}

}  // namespace cvx_interp

extern "C" void fntrace_disp_tail_settle(void) { cvx_interp::steady_tail_settle(); }
