// Pre-decoded runs of register instructions for the dispatch loop (see interp_fast.h). Every
// duty below mirrors a step of exec_one_fetched for the case the run's entry conditions
// guarantee (no slot armed, no replay, no hooks, no scale, no deadline inside the run), so the
// result is the plain path's, field for field; verify mode checks exactly that.
#include "core/interp/interp_fast.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/contract.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_decode.h"
#include "core/interp/interp_diag.h"
#include "core/interp/interp_divide.h"
#include "core/interp/interp_fast_internal.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_ld_internal.h"
#include "core/interp/interp_steady.h"
#include "core/interp/interp_transfer.h"
#include "core/interp/interp_ws_sites.h"
#include "core/interp_evidence.h"
#include "core/kept_word.h"
#include "core/lockstep.h"
#include "core/slow_features.h"
#include "debug/debug_hooks.h"
#include "dma/dma.h"
#include "gte/gte.h"
#include "gte/gte_correction.h"
#include "gte/pgxp.h"
#include "machine/cyc_step.h"
#include "machine/cycle_scale.h"
#include "machine/idle_skip.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/muldiv_timing.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_patch_sites.h"
#include "overlay/overlay_hooks.h"
#include "overlay/overlay_loader.h"
#include "platform/env.h"
#include "core/published.h"

extern "C" {
int32_t g_psx_interp_fast = -1;
int32_t g_psx_interp_fast_verify = -1;
uint64_t g_interp_fast_runs;
uint64_t g_interp_fast_insns;
uint64_t g_interp_fast_summaries;
uint64_t g_interp_steady_steps;
uint64_t g_interp_fast_returns;
uint64_t g_interp_steady_rounds;
uint64_t g_interp_fast_verified;

int psx_interp_slow_features_armed(void) { return cvx_interp::slow_features_armed(); }

void psx_interp_fast_env_reload(void) {
    g_psx_interp_fast = -1;
    g_psx_interp_fast_verify = -1;
}

// The icache model starts unresolved (g_psx_icache_active is -1 until the first fetch or reset).
uint32_t g_psx_interp_slow_armed = PSX_SLOW_ICACHE_UNRESOLVED;

uint32_t psx_slow_features_from_switches(void) {
    uint32_t w = 0;
    w |= g_pgxp_active ? uint32_t{PSX_SLOW_PGXP} : 0u;
    w |= g_psx_mod_instruction_hooks ? uint32_t{PSX_SLOW_MOD_INSN_HOOKS} : 0u;
    w |= g_psx_mod_immediate_live ? uint32_t{PSX_SLOW_MOD_IMMEDIATE} : 0u;
    w |= g_psx_draw_distance_clamp_live ? uint32_t{PSX_SLOW_DRAW_DISTANCE} : 0u;
    w |= g_ls_mode ? uint32_t{PSX_SLOW_LOCKSTEP} : 0u;
    w |= g_ls_replay_active ? uint32_t{PSX_SLOW_REPLAY} : 0u;
    w |= g_ds_recording ? uint32_t{PSX_SLOW_RECORDING} : 0u;
    w |= g_precise_mode ? uint32_t{PSX_SLOW_PRECISE} : 0u;
    w |= g_event_step_conservative ? uint32_t{PSX_SLOW_CONSERVATIVE} : 0u;
    w |= g_psx_guest_time_frozen ? uint32_t{PSX_SLOW_FROZEN_TIME} : 0u;
    w |= g_psx_render_pass_active ? uint32_t{PSX_SLOW_RENDER_PASS} : 0u;
    w |= g_psx_gcs_recip_q16 != 0x10000u ? uint32_t{PSX_SLOW_CYCLE_SCALE} : 0u;
    w |= g_callret_lo < g_callret_hi ? uint32_t{PSX_SLOW_CALLRET} : 0u;
    w |= g_psx_icache_active < 0 ? uint32_t{PSX_SLOW_ICACHE_UNRESOLVED} : 0u;
    w |= g_psx_ws_interp_live ? uint32_t{PSX_SLOW_WIDESCREEN} : 0u;
    w |= (g_psx_debug_block_interest & 1) ? uint32_t{PSX_SLOW_DEBUG_TRAPS} : 0u;
    return w;
}

void psx_slow_features_refresh(void) {
    __atomic_store_n(&g_psx_interp_slow_armed, psx_slow_features_from_switches(), __ATOMIC_RELAXED);
}

const char* psx_slow_feature_name(uint32_t bit) {
    static const char* const kNames[PSX_SLOW_FEATURE_COUNT] = {
        "pgxp", "mod instruction hooks", "mod immediate patches", "draw-distance clamp", "lockstep", "replay",
        "recording", "precise mode", "conservative stepping", "frozen time", "render pass", "cycle scale",
        "call/return ring", "unresolved instruction cache", "widescreen sites", "debug block hook"};
    for (uint32_t i = 0; i < PSX_SLOW_FEATURE_COUNT; ++i)
        if (bit == (1u << i)) return kNames[i];
    return "?";
}
}  // extern "C"

namespace cvx_interp {
namespace {
// Read at every run: one word kept by the features' setters.
__attribute__((always_inline)) inline bool slow_features_armed_now() { return g_psx_interp_slow_armed != 0; }

// Verify mode's safety net: a setter that changed its switch without its bit shows here, at the
// next run, naming the feature.
__attribute__((noinline)) void check_slow_word() {
    psx_kept_word_check(g_psx_interp_slow_armed, psx_slow_features_from_switches(),
                        "fast interpreter differs from the plain path: slow features word, field ",
                        psx_slow_feature_name);
}
}  // namespace

bool slow_features_armed() { return slow_features_armed_now(); }
}  // namespace cvx_interp

namespace cvx_interp {
namespace {

enum Kind : uint8_t {
    K_NONE,
    // register instructions, run here
    K_SLL, K_SRL, K_SRA, K_SLLV, K_SRLV, K_SRAV, K_ADDU, K_SUBU, K_AND, K_OR, K_XOR, K_NOR, K_SLT, K_SLTU,
    K_ADDIU, K_SLTI, K_SLTIU, K_ANDI, K_ORI, K_XORI, K_LUI,
    // a register instruction whose destination is register 0: nothing but its timing step
    K_NOP,
    // word, halfword and byte loads from main RAM, run here with their load-delay slot (any
    // other address goes through the plain path)
    K_LW, K_LH, K_LHU, K_LB, K_LBU,
    // multiplies, divides and the hi/lo moves, run here with the multiply unit's busy period and
    // stall
    K_MULT, K_MULTU, K_DIV, K_DIVU, K_MFHI, K_MFLO, K_MTHI, K_MTLO,
    // byte, halfword and word stores into main RAM through the bus's store path; a store into
    // the run's own words ends it after the store
    K_SB, K_SH, K_SW,
    // branches run here with their delay slot (a register instruction or a store into main RAM)
    B_BEQ, B_BNE, B_BLEZ, B_BGTZ, B_BLTZ, B_BGEZ, B_J, B_JR,
    // through the plain path inside a run: other memory, GTE commands and register moves, COP0
    // reads
    K_PLAIN,
    // through the plain path, and the run ends with it: linking branches other than JAL and JALR
    // into ra, system calls, COP0 writes, RFE, branches whose delay slot is not a register
    // instruction or a store (calls with such a slot among them; see Run::close)
    K_LAST,
    // GTE data-register loads from main RAM or the scratchpad and stores into main RAM (LWC2,
    // SWC2), GTE commands and moves into the GTE's data and control registers (MTC2, CTC2), run
    // here after the GTE's stall while that stall leaves the next device service beyond the rest
    // of the run (else through the plain path); last, so that every kind before them keeps the
    // value the loops' tests were written for
    K_LWC2, K_SWC2, K_GTE, K_MTC2, K_CTC2,
};

constexpr uint8_t kLastSimple = K_NOP;
constexpr uint8_t kLastLoad = K_LBU;
constexpr uint8_t kLastMuldiv = K_MTLO;
constexpr uint8_t kLastFast = K_SW;
// Whether a run's instruction runs in a segment (fast_segment): everything but branches and
// the plain path's.
constexpr bool runs_in_segment(uint8_t kind) { return (kind >= K_SLL && kind <= kLastFast) || kind >= K_LWC2; }
constexpr bool is_load(uint8_t kind) { return kind > kLastSimple && kind <= kLastLoad; }
// Whether a run's instruction reads the committed count (so every charge before it is made
// first): a store (the bus's watchers may read it) and the multiply unit's timed steps.
constexpr bool reads_count(uint8_t kind) {
    return (kind >= K_MULT && kind <= K_MFLO) || (kind >= K_SB && kind <= K_SW);
}
// The most cycles one instruction of a run can charge: a timed load's slot and its cost; a read
// of hi or lo, its step and the longest stall (a divide's busy period).
constexpr uint16_t kLoadMaxCycles = 8;
constexpr uint16_t kMfMaxCycles = 1 + PSX_DIV_LATENCY;
// A timed load's cost left pending for the instructions after it to overlap.
constexpr uint8_t kTimedLoadStall = 5;

struct Op {
    uint32_t insn;
    uint32_t imm;     // sign- or zero-extended as the instruction uses it
    uint8_t kind;
    uint8_t rs, rt, rd;
    uint8_t clr[4];   // the overlap entries the timing step clears (0: none)
    uint8_t has_roles;
    uint8_t align;      // a load's or store's alignment mask (3 word, 1 halfword, 0 byte)
    uint32_t clr_mask;  // the same entries as a register mask, register 0 left out
};

constexpr uint32_t kMaxOps = 48;  // instructions per run before its closing control transfer
constexpr uint32_t kSlots = 4096;

// A run's timing steps (the load-delay overlap model and its charges), worked out once for the
// timing state it is entered in when that state is the common one: no load pending, and no
// overlap entry of a register other than the one in force. Inside a run that runs here whole,
// only its stores and the multiply unit's timed steps read the cycle count, and nothing reads
// the overlap entries but the steps themselves and a stalled read of hi or lo (which runs the
// overlap in force down; see read_in_overlap): so its charges are made, in their order and
// through the same chargers, right before each of those instructions and at its end, and the
// timing state it leaves is written at once. While a loop comes round in the same state, its
// rounds step no overlap entry.
constexpr uint32_t kTimingEvents = 24;
struct TimingSummary {
    // The entry state: its register entries (all zero but the one in force), and its eight bytes
    // from ld_delay[32] to ld_stall with the previous target left out (every run writes that
    // before it reads it; key 0: no summary). Compared whole, in the widths the state is written
    // with at a summed run's end, so that the comparison's reads take what those writes left
    // without waiting for them to land.
    alignas(8) uint8_t entry[32];
    uint64_t key;
    uint8_t events;  // charge events, in order: cycles committed, then cycles batched
    uint8_t at[kTimingEvents];  // the instruction each is made at (past the last: at the end)
    // Bit i: instruction i reads hi or lo with an overlap in force after its step, which a
    // stall of the multiply unit runs down by the cycles stalled (so the summary holds only
    // while it does not stall there).
    uint64_t read_in_overlap;
    uint8_t commit[kTimingEvents];
    uint8_t batch[kTimingEvents];
    alignas(8) uint8_t exit[40];  // the timing state the run leaves, ld_delay to ld_stall
    // The events made at the run's end (from tail_from on: those after its last instruction that
    // reads the count), nothing reading the count between them. tail_closed: from no batch open
    // they end with a commit (the instruction after a load always charges its own cycle, so a
    // whole run's last event commits) and every batch they open stays under the batching
    // charger's cap, so all they do is move the count by tail_sum and, when they open a batch
    // (tail_zero_limit), leave its cap at zero as the commit after it does.
    uint8_t tail_from;
    uint8_t tail_closed;
    uint8_t tail_zero_limit;
    uint16_t tail_sum;
    // The run leaves the state it is entered in as it was, the previous target aside (most do):
    // then nothing is written at its end while that byte is the exit's too.
    uint8_t exit_same;
};
// The timing state's bytes in CPUState, and the key's place among them.
constexpr uint32_t kPrevTargetByte = 34;  // ld_prev_target's, in the key's word
constexpr size_t kTimingBytes = offsetof(CPUState, ld_stall) + sizeof(uint32_t) - offsetof(CPUState, ld_delay);
static_assert(kTimingBytes == 40 && offsetof(CPUState, ld_index) == offsetof(CPUState, ld_delay) + 33 &&
                  offsetof(CPUState, ld_prev_target) == offsetof(CPUState, ld_delay) + kPrevTargetByte &&
                  offsetof(CPUState, ld_target) == offsetof(CPUState, ld_delay) + 35 &&
                  offsetof(CPUState, ld_stall) == offsetof(CPUState, ld_delay) + 36,
              "the timing state's layout");
constexpr uint64_t kTimingKeyMask = ~(uint64_t{0xFF} << (8u * (kPrevTargetByte - 32u)));  // ld_prev_target's byte

struct Run {
    uint32_t pc;       // guest address of the first word (0: empty slot)
    uint8_t nbody;     // instructions before the closing one
    // 0 none, 1 a branch run here (its delay slot follows), 2 one through the plain path, 3 a JAL
    // (kind B_J) or a JALR into ra (kind B_JR) whose delay slot follows: run here up to its slot
    // when it can be (call_here), its call then routed as the plain path routes it
    uint8_t close;
    uint8_t nwords;    // words checked against RAM on entry
    uint8_t count;     // instructions the loop counts for the whole run: the body and its close
    // 1: a run that can leave no mark outside the processor's own state when it runs here to its
    // end: its body register instructions, loads and the multiply unit, its close a branch run
    // here other than JR (a call is not), its delay slot a register instruction (see Known)
    uint8_t pure;
    Op ops[kMaxOps + 2];
    // cost[i]: the most cycles instructions i.. of the run charge (the deadline test before
    // fast instructions run)
    uint16_t cost[kMaxOps + 3];
    // the words the run was decoded from, side by side for the comparisons with RAM
    uint32_t words[kMaxOps + 2];
    // each word's own address, the instruction-cache tag it needs, side by side the same way
    uint32_t tags[kMaxOps + 2];
    // fast_end[i]: the first body instruction from i on that is not run here (nbody: none);
    // simple_end[i]: the first from i on that is not a register instruction
    uint8_t fast_end[kMaxOps + 1];
    uint8_t simple_end[kMaxOps + 1];
    // stretch_clr[i]: the overlap entries the register instructions [i, simple_end[i]) clear
    // (register 0 left out), which settles the stretch's timing at once when it does not name
    // the register whose overlap is in force
    uint32_t stretch_clr[kMaxOps + 1];
    uint32_t branch_clr;  // the same for the closing branch run here and its delay slot
    // The decoded-code generation at which the run's words were last found in RAM and marked
    // decoded (0: not known to be current; compared again at entry).
    uint64_t gen;
    // The instruction-cache generation at which all the run's tags were found present (0: not
    // known): while it stays, no entry changed, so the run's lines are still there.
    uint64_t icache_gen;
    // The code-write generation at which every word of the run was found marked executed (0: not
    // known). Every clearing of those marks moves that generation, so while it stays, noting the
    // run's words again would change nothing.
    uint64_t noted_gen;
    // The code-write generation at which the steady-loop test found the loop with its head here
    // not a steady one (0: not known), so that later chains leave it unwatched.
    uint64_t unsteady_gen;
    // Rounds of the loop with its head here that read otherwise than the round before, since its
    // rounds last made a step (its refusal comes after a few, chain after chain).
    uint8_t steady_misses;
    // 1: a run closed by a branch run here, its body run here whole (register
    // instructions, loads, the multiply unit, stores), its timing summarised when it is entered
    // in the common timing state (see TimingSummary)
    uint8_t summable;
    // 1: a summable run of register instructions and loads, its delay slot a register instruction
    uint8_t lean;
    // The summaries for the two states it was last entered in (a run entered from two places
    // mostly comes in two), and which one the next replaces.
    uint8_t timing_next;
    TimingSummary timing[2];
};

Run s_runs[kSlots];

// Verify mode replays a segment from its saved state, so the RAM its stores overwrote is put
// back first: the words each store changed, in store order (a segment holds at most a run).
struct Undo {
    uint32_t phys;
    uint32_t word;
    uint64_t insns;  // the instruction count the store's bus write saw
};
Undo s_undo[kMaxOps + 1];  // the body's stores and a delay slot's
uint32_t s_undo_count;

// The register instructions run here, by primary opcode and, for SPECIAL, by function field:
// looked up at every run's entry test, so tables rather than a switch.
constexpr uint8_t kSpecialKind[64] = {
    K_SLL,  K_NONE, K_SRL,  K_SRA,  K_SLLV, K_NONE, K_SRLV, K_SRAV,  // 0-7
    K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE,  // 8-15
    K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE,  // 16-23
    K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE, K_NONE,  // 24-31
    K_ADDU, K_ADDU, K_SUBU, K_SUBU, K_AND,  K_OR,   K_XOR,  K_NOR,   // 32-39
    K_NONE, K_NONE, K_SLT,  K_SLTU, K_NONE, K_NONE, K_NONE, K_NONE,  // 40-47
};
// Primary opcodes 8-15; the rest (zero) are none.
constexpr uint8_t kOpKind[64] = {
    K_NONE,  K_NONE,  K_NONE, K_NONE,  K_NONE, K_NONE, K_NONE, K_NONE,
    K_ADDIU, K_ADDIU, K_SLTI, K_SLTIU, K_ANDI, K_ORI,  K_XORI, K_LUI,
};

// The entry test's inline masks name exactly the instructions these tables give a kind.
constexpr bool masks_match_kinds() {
    for (uint32_t n = 0; n < 64; ++n) {
        if (((kFastSpecialFns >> n) & 1u) != (kSpecialKind[n] != K_NONE ? 1u : 0u)) return false;
        if (((kFastRegOps >> n) & 1u) != (n != 0 && kOpKind[n] != K_NONE ? 1u : 0u)) return false;
    }
    return true;
}
static_assert(masks_match_kinds(), "the entry test and the register kinds disagree");

inline Kind simple_kind(uint32_t insn) {
    const uint32_t op = op_of(insn);
    return static_cast<Kind>(op == 0 ? kSpecialKind[fn_of(insn)] : kOpKind[op]);
}

// Loads and stores run here when their address allows it.
Kind load_kind(uint32_t insn) {
    switch (op_of(insn)) {
    case 35: return K_LW;
    case 33: return K_LH;
    case 37: return K_LHU;
    case 32: return K_LB;
    case 36: return K_LBU;
    case 40: return K_SB;
    case 41: return K_SH;
    case 43: return K_SW;
    default: return K_NONE;
    }
}

// The GTE's instructions run here. A move out of the GTE (MFC2, CFC2) arms a load-delay slot
// of its own and stays with the plain path.
Kind gte_kind(uint32_t insn) {
    switch (op_of(insn)) {
    case 50: return K_LWC2;
    case 58: return K_SWC2;
    case 18:
        if (insn & (1u << 25)) return K_GTE;
        return rs_of(insn) == 4 ? K_MTC2 : (rs_of(insn) == 6 ? K_CTC2 : K_NONE);
    default: return K_NONE;
    }
}

Kind muldiv_kind(uint32_t insn) {
    if (op_of(insn) != 0) return K_NONE;
    switch (fn_of(insn)) {
    case 16: return K_MFHI;
    case 17: return K_MTHI;
    case 18: return K_MFLO;
    case 19: return K_MTLO;
    case 24: return K_MULT;
    case 25: return K_MULTU;
    case 26: return K_DIV;
    case 27: return K_DIVU;
    default: return K_NONE;
    }
}

Kind branch_kind(uint32_t insn) {
    switch (op_of(insn)) {
    case 0: return fn_of(insn) == 8 || (fn_of(insn) == 9 && rd_of(insn) == 31) ? B_JR : K_NONE;
    case 1: {
        const uint32_t rt = rt_of(insn);
        return rt == 0 ? B_BLTZ : (rt == 1 ? B_BGEZ : K_NONE);
    }
    case 2:
    case 3: return B_J;  // a JAL's run closes as a call (Run::close 3), and so does a JALR's into ra
    case 4: return B_BEQ;
    case 5: return B_BNE;
    case 6: return B_BLEZ;
    case 7: return B_BGTZ;
    default: return K_NONE;
    }
}

// Instructions that neither transfer control nor are refused, and that leave the run going.
bool plain_in_run(uint32_t insn) {
    const uint32_t op = op_of(insn);
    if (op == 0) {
        const uint32_t fn = fn_of(insn);
        return (fn >= 16 && fn <= 19) || (fn >= 24 && fn <= 27);
    }
    if (op == 16) return rs_of(insn) == 0 || rs_of(insn) == 2;
    return op == 18 || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 || op == 50 || op == 58;
}

// A load's or store's access size as a power of two (a word, the GTE's among them, 2; halfword 1;
// byte and the rest 0); its alignment mask is one less than the size.
constexpr uint32_t access_width(Kind kind) {
    return (kind == K_LW || kind == K_SW || kind == K_LWC2 || kind == K_SWC2)
               ? 2u
               : ((kind == K_LH || kind == K_LHU || kind == K_SH) ? 1u : 0u);
}

Op decode_op(uint32_t insn, Kind kind) {
    Op o{};
    o.insn = insn;
    o.kind = kind;
    o.rs = static_cast<uint8_t>(rs_of(insn));
    o.rt = static_cast<uint8_t>(rt_of(insn));
    o.rd = static_cast<uint8_t>(rd_of(insn));
    const uint32_t op = op_of(insn);
    o.imm = (op >= 12 && op <= 14) ? uimm_of(insn) : simm_of(insn);
    // The same role sets the plain path reads (REGIMM here never links).
    const uint32_t roles = op == 0 ? special_roles[fn_of(insn)] : (op == 1 ? uint32_t{ROLE_RS} : uint32_t{op_roles[op]});
    o.has_roles = roles != 0;
    o.clr[0] = static_cast<uint8_t>((roles & ROLE_RS) ? o.rs : 0u);
    o.clr[1] = static_cast<uint8_t>((roles & ROLE_RT) ? o.rt : 0u);
    o.clr[2] = static_cast<uint8_t>((roles & ROLE_RD) ? o.rd : 0u);
    o.clr[3] = static_cast<uint8_t>((roles & ROLE_R31) ? 31u : 0u);
    for (const uint8_t r : o.clr) o.clr_mask |= 1u << r;
    o.clr_mask &= ~1u;
    // Settled here rather than at every access: a load's or store's alignment.
    o.align = static_cast<uint8_t>((1u << access_width(kind)) - 1u);
    // A register instruction writing register 0 changes no register (its roles above still time
    // it), so none run here ever writes register 0 and none needs to zero it again.
    if (kind >= K_SLL && kind <= K_LUI && (kind <= K_SLTU ? o.rd : o.rt) == 0) {
        o.kind = K_NOP;
        o.rd = 0;
        o.rt = 0;
    }
    return o;
}

inline uint32_t fold(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    return p;
}

inline uint32_t ram_word(uint32_t phys) {
    uint32_t w;
    std::memcpy(&w, interp_ram() + phys, 4);
    return w;
}

// Decodes the run's words at pc (main RAM only, never across a 4 KiB page).
void decode_words(Run& run, uint32_t pc) {
    run.pc = pc;
    run.close = 0;
    const uint32_t p0 = fold(pc);
    const uint32_t page_end = (p0 | 0xFFFu) + 1u;
    uint32_t p = p0;
    uint32_t i = 0;
    for (; i < kMaxOps && p + 4u <= page_end; ++i, p += 4u) {
        const uint32_t w = ram_word(p);
        const Kind k = simple_kind(w);
        if (k != K_NONE)
            run.ops[i] = decode_op(w, k);
        else if (const Kind lk = load_kind(w); lk != K_NONE)
            run.ops[i] = decode_op(w, lk);
        else if (const Kind mk = muldiv_kind(w); mk != K_NONE)
            run.ops[i] = decode_op(w, mk);
        else if (const Kind gk = gte_kind(w); gk != K_NONE)
            run.ops[i] = decode_op(w, gk);
        else if (plain_in_run(w))
            run.ops[i] = decode_op(w, K_PLAIN);
        else
            break;
    }
    run.nbody = static_cast<uint8_t>(i);
    run.nwords = static_cast<uint8_t>(i);
    if (i == kMaxOps || p + 4u > page_end) return;
    const uint32_t w = ram_word(p);
    if (!is_control_transfer(w) && (refusal_reason(w) != nullptr || op_of(w) == 0 || op_of(w) == 18))
        return;  // refused words and the plain no-ops stay outside runs; the plain path meets them
    const Kind bk = branch_kind(w);
    if (bk != K_NONE && p + 8u <= page_end) {
        const uint32_t slot = ram_word(p + 4u);
        Kind sk = simple_kind(slot);
        if (sk == K_NONE && load_kind(slot) >= K_SB) sk = load_kind(slot);
        if (sk != K_NONE) {
            run.ops[i] = decode_op(w, bk);
            run.ops[i + 1] = decode_op(slot, sk);
            run.close = is_jal_or_jalr(w) ? 3 : 1;  // (branch_kind took only a JALR into ra)
            run.nwords = static_cast<uint8_t>(i + 2);
            return;
        }
    }
    if (refusal_reason(w) != nullptr) return;
    run.ops[i] = decode_op(w, K_LAST);
    run.close = 2;
    run.nwords = static_cast<uint8_t>(i + 1);
}

// Decodes the run at pc with its cycle bounds.
void decode_run(Run& run, uint32_t pc) {
    decode_words(run, pc);
    run.unsteady_gen = 0;
    run.steady_misses = 0;
    for (uint32_t i = 0; i < run.nwords; ++i) {
        run.words[i] = run.ops[i].insn;
        run.tags[i] = pc + 4u * i;
    }
    run.fast_end[run.nbody] = run.nbody;
    run.simple_end[run.nbody] = run.nbody;
    for (uint32_t i = run.nbody; i-- > 0;) {
        const uint8_t k = run.ops[i].kind;
        run.fast_end[i] = runs_in_segment(k) ? run.fast_end[i + 1] : static_cast<uint8_t>(i);
        run.simple_end[i] = (k >= K_SLL && k <= kLastSimple) ? run.simple_end[i + 1] : static_cast<uint8_t>(i);
    }
    run.stretch_clr[run.nbody] = 0;
    for (uint32_t i = run.nbody; i-- > 0;)
        run.stretch_clr[i] = run.simple_end[i] > i ? run.ops[i].clr_mask | run.stretch_clr[i + 1] : 0u;
    run.count = static_cast<uint8_t>(run.nbody + (run.close != 0 ? 1u : 0u));
    run.pure = run.close == 1 && run.ops[run.nbody].kind != B_JR && run.ops[run.nbody + 1u].kind <= kLastSimple;
    for (uint32_t i = 0; i < run.nbody && run.pure; ++i)
        run.pure = run.ops[i].kind >= K_SLL && run.ops[i].kind <= kLastMuldiv;
    run.branch_clr = run.close == 1 ? run.ops[run.nbody].clr_mask | run.ops[run.nbody + 1u].clr_mask : 0u;
    // A run whose charge events do not fit a summary (a long one with many loads and stores) is
    // found so when it is first summarised, and is stepped from then on.
    run.summable = run.close == 1;
    for (uint32_t i = 0; i < run.nbody && run.summable; ++i) {
        const uint8_t k = run.ops[i].kind;
        run.summable = k >= K_SLL && k <= kLastFast;
    }
    run.lean = run.summable && run.ops[run.nbody + 1u].kind <= kLastSimple;
    for (uint32_t i = 0; i < run.nbody && run.lean; ++i) run.lean = run.ops[i].kind <= kLastLoad;
    run.timing[0].key = run.timing[1].key = 0;
    run.timing_next = 0;
    uint16_t sum = 0;
    run.cost[run.nwords] = 0;
    for (uint32_t i = run.nwords; i-- > 0;) {
        const uint8_t k = run.ops[i].kind;
        sum = static_cast<uint16_t>(sum + ((k > kLastSimple && k <= kLastLoad) || k == K_LWC2 ? kLoadMaxCycles
                                           : (k == K_MFHI || k == K_MFLO)    ? kMfMaxCycles
                                                                             : 1u));
        run.cost[i] = sum;
    }
}

// Whether compiled shards are loaded: they reach RAM through the host view on their own, so
// while they may run every run compares its words (shards are never unloaded while the game
// runs, so none can have written since a generation was kept before the first one loaded).
inline bool shards_loaded() { return g_overlay_loader_active != 0 && overlay_loader_candidate_count() != 0; }

// The generation a run found current now may keep (none while shards are loaded), its words
// marked decoded so that a bus store into them moves it.
inline uint64_t gen_to_keep(const Run& run, uint32_t phys) {
    if (shards_loaded()) return 0;
    psx_decoded_words_mark(phys, run.nwords);
    return g_psx_decoded_code_gen;
}

// run_renewed's decoding, in a frame of its own: the comparison, which most renewals end at,
// then saves none of the registers the decoder uses.
__attribute__((noinline)) Run& run_decoded(Run& run, uint32_t pc, uint32_t phys) {
    decode_run(run, pc);
    run.gen = gen_to_keep(run, phys);
    run.icache_gen = 0;
    run.noted_gen = 0;
    return run;
}

// run_at's path for a run not taken as it is: kept out of line, so the common path carries
// neither the comparison nor the decoder.
__attribute__((noinline)) Run& run_renewed(Run& run, uint32_t pc, uint32_t phys) {
    if (run.pc == pc && std::memcmp(interp_ram() + phys, run.words, 4u * run.nwords) == 0) {
        run.gen = gen_to_keep(run, phys);
        return run;
    }
    return run_decoded(run, pc, phys);
}

// The run at pc, decoded now or earlier. A run found current at the decoded-code generation
// still in force is taken as it is; otherwise its words are compared with RAM, so a run whose
// code was written since (stores, DMA, host writes, state loads) is decoded again. A store beside
// the code, on the same page, clears the page's executed-code marks but leaves the run current
// (the segments mark its words again). phys is pc folded, as the caller found it.
__attribute__((always_inline)) inline Run& run_at(uint32_t pc, uint32_t phys) {
    Run& run = s_runs[(pc >> 2) & (kSlots - 1u)];
    if (__builtin_expect(run.pc == pc && run.gen == g_psx_decoded_code_gen && !shards_loaded(), 1))
        return run;
    return run_renewed(run, pc, phys);
}

// Whether the executed-code marks of all the run's words are set (note_executed's address: the
// run's own, unmasked). A run past the end of main RAM, which has none, is left to the notes: a
// larger RAM size would give it some.
bool words_noted(const Run& run) {
    const uint32_t phys = run.pc & 0x1FFFFFFFu;
    if (phys + 4u * run.nwords > g_psx_ram_size) return false;
    uint32_t b = phys >> 2;
    const uint32_t end = b + run.nwords;
    while (b < end) {
        const uint32_t lo = b & 31u;
        const uint32_t cnt = (32u - lo) < (end - b) ? (32u - lo) : (end - b);
        const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << cnt) - 1u) << lo);
        if ((g_dirty_ram_exec_pc_bitmap[b >> 5] & mask) != mask) return false;
        b += cnt;
    }
    return true;
}

// Keeps run.noted_gen: asked before a run executes, so its segments skip notes that would change
// nothing.
inline void refresh_noted(Run& run) {
    if (run.noted_gen != g_psx_code_write_gen && words_noted(run)) run.noted_gen = g_psx_code_write_gen;
}

// Whether the run's words are all marked executed now (see Run::noted_gen).
inline bool run_noted(const Run& run) { return run.noted_gen == g_psx_code_write_gen; }

// The timing step's end of the overlaps of the registers the instruction names (register 0
// keeps its entry).
__attribute__((always_inline)) inline void clear_named(uint8_t* d, const Op& o) {
    if (o.has_roles) {
        const uint8_t d0 = d[0];
        d[o.clr[0]] = 0;
        d[o.clr[1]] = 0;
        d[o.clr[2]] = 0;
        d[o.clr[3]] = 0;
        d[0] = d0;
    }
}

// The plain path's per-instruction duties for an instruction that arms nothing, outside a
// delay slot's own bookkeeping: load-delay step, r0, executed-code bitmaps, the timing step.
// Charges are counted in *charges and committed by the caller.
__attribute__((always_inline)) inline void duties_tail(CPUState* c, const Op& o, uint32_t pc, uint32_t* charges,
                                                     bool noted) {
    if (!noted) note_executed(pc);
    uint8_t* d = c->ld_delay;
    uint8_t& slot = d[c->ld_index];
    if (slot)
        --slot;
    else
        ++*charges;
    clear_named(d, o);
    psx_cyc_step_start(c);
}

// duties_tail for the instruction right after a timed load into rt: the load's step left the
// overlap in force at entry 0 and its own cost pending for rt, which becomes the overlap the
// instructions after this one use up (the timing step's general reads are settled).
__attribute__((always_inline)) inline void duties_after_timed_load(CPUState* c, const Op& o, uint32_t pc,
                                                                   uint32_t* charges, bool noted, uint32_t rt) {
    if (!noted) note_executed(pc);
    uint8_t* d = c->ld_delay;
    if (d[0])
        --d[0];
    else
        ++*charges;
    clear_named(d, o);
    d[rt] = kTimedLoadStall;
    c->ld_index = static_cast<uint8_t>(rt);
    c->ld_prev_target = static_cast<uint8_t>(rt);
    c->ld_target = PSX_LD_NONE;
}

__attribute__((always_inline)) inline void duties(CPUState* c, const Op& o, uint32_t pc, uint32_t* charges, bool noted) {
    ++g_ld.step;
    g_ld.inherit_rt = 32;
    c->gpr[0] = 0;
    duties_tail(c, o, pc, charges, noted);
}

// note_executed for the n consecutive words from pc (never across a 4 KiB page): a bitmap word
// whose bits are all set already is left as it is, exactly as n single notes leave it.
inline void note_executed_range(uint32_t pc, uint32_t n) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= g_psx_ram_size) return;
    uint32_t b = phys >> 2;
    if (__builtin_expect((b & 31u) + n <= 32u, 1)) {
        // The common case: the words share one bitmap word.
        const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << n) - 1u) << (b & 31u));
        uint32_t& word = g_dirty_ram_exec_pc_bitmap[b >> 5];
        if (__builtin_expect((word & mask) != mask, 0)) {
            word |= mask;
            g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31u);
        }
        return;
    }
    const uint32_t end = b + n;
    while (b < end) {
        const uint32_t lo = b & 31u;
        const uint32_t cnt = (32u - lo) < (end - b) ? (32u - lo) : (end - b);
        const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << cnt) - 1u) << lo);
        uint32_t& word = g_dirty_ram_exec_pc_bitmap[b >> 5];
        if (__builtin_expect((word & mask) != mask, 0)) {
            word |= mask;
            g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31u);
        }
        b += cnt;
    }
}

// The register instructions, each once: its kind, its handler's label in run_simple, the field
// naming its destination, and its result from `op` and its sources CVX_A (rs) and CVX_B (rt).
// K_NOP (its destination register 0) writes nothing and is left out.
#define CVX_SIMPLE_OPS(X)                                                                               \
    X(K_SLL, sll, rd, CVX_B << ((op.insn >> 6) & 31u))                                                  \
    X(K_SRL, srl, rd, CVX_B >> ((op.insn >> 6) & 31u))                                                  \
    X(K_SRA, sra, rd, static_cast<uint32_t>(static_cast<int32_t>(CVX_B) >> ((op.insn >> 6) & 31u)))     \
    X(K_SLLV, sllv, rd, CVX_B << (CVX_A & 31u))                                                         \
    X(K_SRLV, srlv, rd, CVX_B >> (CVX_A & 31u))                                                         \
    X(K_SRAV, srav, rd, static_cast<uint32_t>(static_cast<int32_t>(CVX_B) >> (CVX_A & 31u)))            \
    X(K_ADDU, addu, rd, CVX_A + CVX_B)                                                                  \
    X(K_SUBU, subu, rd, CVX_A - CVX_B)                                                                  \
    X(K_AND, and_, rd, CVX_A & CVX_B)                                                                   \
    X(K_OR, or_, rd, CVX_A | CVX_B)                                                                     \
    X(K_XOR, xor_, rd, CVX_A ^ CVX_B)                                                                   \
    X(K_NOR, nor, rd, ~(CVX_A | CVX_B))                                                                 \
    X(K_SLT, slt, rd, static_cast<int32_t>(CVX_A) < static_cast<int32_t>(CVX_B) ? 1u : 0u)              \
    X(K_SLTU, sltu, rd, CVX_A < CVX_B ? 1u : 0u)                                                        \
    X(K_ADDIU, addiu, rt, CVX_A + op.imm)                                                               \
    X(K_SLTI, slti, rt, static_cast<int32_t>(CVX_A) < static_cast<int32_t>(op.imm) ? 1u : 0u)           \
    X(K_SLTIU, sltiu, rt, CVX_A < op.imm ? 1u : 0u)                                                     \
    X(K_ANDI, andi, rt, CVX_A & op.imm)                                                                 \
    X(K_ORI, ori, rt, CVX_A | op.imm)                                                                   \
    X(K_XORI, xori, rt, CVX_A ^ op.imm)                                                                 \
    X(K_LUI, lui, rt, op.insn << 16)
#define CVX_A r[op.rs]
#define CVX_B r[op.rt]

__attribute__((always_inline)) inline void exec_simple(CPUState* c, const Op& op) {
    uint32_t* const r = c->gpr;
    switch (op.kind) {
#define CVX_CASE(kind, label, dest, result) \
    case kind: r[op.dest] = result; break;
    CVX_SIMPLE_OPS(CVX_CASE)
#undef CVX_CASE
    case K_NOP: break;
    // Every caller hands a register instruction: no range test before the jump.
    default: __builtin_unreachable();
    }
}

// A stretch of register instructions [o, end), never empty. Each one's handler jumps to the
// next one's on its own, so every kind's jump learns what follows it in the game's loops (one
// shared jump for them all mostly guesses wrong in a stretch of mixed kinds).
__attribute__((noinline)) void run_simple(CPUState* c, const Op* o, const Op* end) {
    static const void* const handler[] = {
#define CVX_LABEL(kind, label, dest, result) &&label,
        &&none, CVX_SIMPLE_OPS(CVX_LABEL) &&nop,
#undef CVX_LABEL
    };
    static_assert(sizeof handler / sizeof handler[0] == kLastSimple + 1u, "one handler a register kind");
#define CVX_KIND(kind, label, dest, result) kind,
    static constexpr uint8_t kinds[] = {CVX_SIMPLE_OPS(CVX_KIND)};
#undef CVX_KIND
    static_assert(
        [] {
            for (uint32_t i = 0; i < sizeof kinds; ++i)
                if (kinds[i] != i + 1u) return false;
            return true;
        }(),
        "the handlers in the kinds' order");
    uint32_t* const r = c->gpr;
#define CVX_NEXT()                     \
    do {                               \
        if (++o == end) return;        \
        goto* handler[o->kind];        \
    } while (0)
    goto* handler[o->kind];
#define CVX_HANDLER(kind, label, dest, result) \
    label : {                                  \
        const Op& op = *o;                     \
        r[op.dest] = result;                   \
    }                                          \
    CVX_NEXT();
    CVX_SIMPLE_OPS(CVX_HANDLER)
#undef CVX_HANDLER
nop:
    CVX_NEXT();
none:
    __builtin_unreachable();
#undef CVX_NEXT
}
#undef CVX_A
#undef CVX_B
#undef CVX_SIMPLE_OPS

constexpr bool branch_kinds_differ_in_low_bits() {
    uint32_t seen = 0;
    for (uint32_t k = B_BEQ; k <= B_JR; ++k) seen |= 1u << (k & 7u);
    return seen == 0xFFu && B_JR - B_BEQ == 7;
}
static_assert(branch_kinds_differ_in_low_bits(), "branch_outcome's table");

// The branch's condition and destination, read before its delay slot runs.
__attribute__((always_inline)) inline bool branch_outcome(const CPUState* c, const Op& o, uint32_t pc,
                                                          uint32_t* target) {
    const uint32_t a = c->gpr[o.rs], b = c->gpr[o.rt];
    *target = pc + 4u + (o.imm << 2);
    // The eight branch kinds differ in their low three bits: a full table, no range test.
    switch (o.kind & 7u) {
    case B_BEQ & 7u: return a == b;
    case B_BNE & 7u: return a != b;
    case B_BLEZ & 7u: return static_cast<int32_t>(a) <= 0;
    case B_BGTZ & 7u: return static_cast<int32_t>(a) > 0;
    case B_BLTZ & 7u: return static_cast<int32_t>(a) < 0;
    case B_BGEZ & 7u: return static_cast<int32_t>(a) >= 0;
    case B_J & 7u: *target = ((pc + 4u) & 0xF0000000u) | ((o.insn & 0x3FFFFFFu) << 2); return true;
    default: *target = a; return true;  // JR
    }
}

// Commits a segment's cycles as the per-instruction charges would have: the first charge folds
// an open batch, none reaches the deadline (checked before the segment).
__attribute__((always_inline)) inline void commit_charges(uint32_t charges) {
    if (!charges) return;
    const uint32_t b = g_psx_cyc_batch;
    if (b) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    published_add(psx_cycle_count, static_cast<uint64_t>(b) + charges);
}

// Whether a load of this kind at `ad` takes the plain path's direct RAM read: aligned, in main
// RAM's segments, and nobody observing reads (the address error, scratchpad and device reads go
// through the plain path).
// A byte load takes the bus's timed byte read, whose direct path also steps aside for DMA in
// progress and read watches, and which adds the poll-proof cycles when they are set (known
// once the plain path has read the setting).
// Lockstep and recording, which watch every read, are slow features: no run starts while either
// is on, and nothing a run executes turns one on.
inline bool fast_load_ok(uint8_t kind, uint32_t align, uint32_t ad) {
    return (ad & align) == 0 && ad <= 0xBFFFFFFFu && (ad & 0x1F800000u) == 0 &&
           (kind < K_LB || (g_dma_exec_depth == 0 && g_ram_read_watch_active == 0 && g_psx_poll_proof == 0));
}

// Whether a store of this kind to `ad` is a plain store into main RAM: aligned, in main RAM's
// segments, the cache not isolated (isolated stores change instruction-cache tags instead).
inline bool fast_store_ok(const CPUState* c, uint32_t align, uint32_t ad) {
    return (ad & align) == 0 && ad <= 0xBFFFFFFFu && (ad & 0x1F800000u) == 0 && !(c->cop0[PSX_COP0_SR] & 0x10000u);
}

// psx_charge_batched without the call where its common case applies: inside a run no slow
// feature is armed (no scale, replay or conservative stepping).
__attribute__((always_inline)) inline void charge_batched_in_run(uint32_t n) {
    if (psx_in_device_service || g_psx_cyc_local_acc || !psx_charge_batched_common(n)) psx_charge_batched(n);
}

// A load from main RAM, as the plain path runs it outside a branch delay slot: the instruction
// step, the timed-load rules (its slot charged through the same charger, then the load's cost
// batched), the read, and the slot armed when the value changed. Charges counted so far are
// committed first, so the batch sees what it sees there.
// kInSlot: the load is the delay slot of the load before it (armed): it begins on the pending
// register's old value (the caller worked out `ad` from it), and the pending value lands after
// it unless it loaded the same register.
// kAfterStretch: a word or halfword load right after a register stretch, timed loads on: the
// stretch's close (Stretch::settle_with_load) has already made the load's slot, ended its address
// register's overlap and the one in force, and marked it executed; what the stretch left (no
// delay slot, no inherited register, r0 zero, no load pending before it) is known.
// kTimed false: the run's timing summary makes the timing steps (charges unused).
template <bool kInSlot, bool kAfterStretch = false, bool kTimed = true>
__attribute__((always_inline)) inline void fast_load(CPUState* c, const Op& o, uint32_t pc, uint32_t ad,
                                                     uint32_t* charges, bool noted) {
    const int32_t began_in_slot = kAfterStretch ? 0 : g_ld.in_delay_slot;
    if (!kAfterStretch) g_ld.in_delay_slot = 0;
    ++g_ld.step;
    if (kInSlot) {
        g_ld.inherit_rt = g_ld.rt;
        g_ld.inherit_old = g_ld.old;
        c->gpr[g_ld.rt] = g_ld.old;
        g_ld.age = 1;
    } else if (!kAfterStretch) {
        g_ld.inherit_rt = 32;
    }
    if (!kAfterStretch) c->gpr[0] = 0;
    const int32_t step = g_ld.step;
    if (!kAfterStretch && !noted) note_executed(pc);
    const uint32_t p = ad & g_psx_ram_mask & 0x1FFFFFFFu;
    if (!kTimed) {
    } else if (kAfterStretch) {
        // The stretch's close left no load pending (the previous target none): the full cost.
        commit_charges(*charges);
        *charges = 0;
        charge_batched_in_run(7u);
        c->ld_stall = kTimedLoadStall;
        c->ld_target = o.rt;
    } else if (load_timing_on()) {
        if (o.kind >= K_LB) {
            // The byte read's slot is charged through the batching charger, after the charges
            // counted so far.
            commit_charges(*charges);
            *charges = 0;
            if (psx_cyc_step_slot(c)) charge_batched_in_run(1);
        } else if (psx_cyc_step_slot(c)) {
            ++*charges;
        }
        uint8_t* d = c->ld_delay;
        const uint8_t d0 = d[0];
        d[o.rs] = 0;
        d[0] = d0;
        psx_cyc_step_cancel(c, o.rt);
        commit_charges(*charges);
        *charges = 0;
        charge_batched_in_run(c->ld_prev_target == PSX_LD_NONE ? 7u : 5u);
        c->ld_stall = kTimedLoadStall;
        c->ld_target = o.rt;
    }
    // Each width's load counter is counted where the width is known, at a fixed address.
    uint32_t v;
    if (o.kind == K_LW) {
        ++psx_hr_runtime_fast_loads[2];
        std::memcpy(&v, interp_ram() + p, 4);
    } else if (o.kind >= K_LB) {
        ++psx_hr_runtime_fast_loads[0];
        const uint8_t b = interp_ram()[p];
        v = o.kind == K_LB ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b))) : b;
    } else {
        ++psx_hr_runtime_fast_loads[1];
        uint16_t h;
        std::memcpy(&h, interp_ram() + p, 2);
        v = o.kind == K_LH ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h))) : h;
    }
    const uint32_t rt = o.rt, old = c->gpr[rt];
    c->gpr[rt] = v;
    c->gpr[0] = 0;
    if (kInSlot) {
        if (rt != g_ld.rt) c->gpr[g_ld.rt] = g_ld.val;
        g_ld.armed = 0;
        g_ld.age = 0;
        c->gpr[0] = 0;
    }
    if (rt == 0 || v == old) return;
    g_ld.armed = 1;
    g_ld.rt = rt;
    g_ld.val = v;
    g_ld.old = old;
    g_ld.next = (pc + 4u) & 0x1FFFFFFFu;
    g_ld.seq = step;
    g_ld.age = began_in_slot ? 2 : 0;
}

// The register instruction after an armed load: it runs on the register's old value, and the
// loaded value lands after it unless it wrote the register itself. kTimed false: without its
// timing step (the run's timing summary makes it).
template <bool kTimed = true>
__attribute__((always_inline)) inline void fast_after_load(CPUState* c, const Op& o, uint32_t pc, uint32_t* charges,
                                                           bool noted) {
    // Entered right after the load, which left the delay-slot flag and the slot's age at zero
    // and armed a register other than 0: the plain path's passing values of those (age 1, r0
    // rewritten) are read by nothing in between, so only their ends are written.
    ++g_ld.step;
    const uint32_t rt = g_ld.rt;
    g_ld.inherit_rt = rt;
    g_ld.inherit_old = g_ld.old;
    c->gpr[rt] = g_ld.old;
    if (kTimed)
        duties_tail(c, o, pc, charges, noted);
    else if (!noted)
        note_executed(pc);
    exec_simple(c, o);
    const uint32_t dest = o.kind <= K_SLTU ? o.rd : o.rt;
    if (dest != rt) c->gpr[rt] = g_ld.val;
    g_ld.armed = 0;
}

// The bus's RAM store of v (the kind's width) at `ad` while the handlers are the bus's, else the
// handler the plain path calls.
__attribute__((always_inline)) inline void store_value(CPUState* c, uint8_t kind, uint32_t ad, uint32_t v) {
    if (kind == K_SW) {
        if (__builtin_expect(c->write_word == psx_write_word, 1))
            psx_write_ram_word(ad, v);
        else
            c->write_word(ad, v);
    } else if (kind == K_SH) {
        if (__builtin_expect(c->write_half == psx_write_half, 1))
            psx_write_ram_half(ad, static_cast<uint16_t>(v));
        else
            c->write_half(ad, static_cast<uint16_t>(v));
    } else {
        if (__builtin_expect(c->write_byte == psx_write_byte, 1))
            psx_write_ram_byte(ad, static_cast<uint8_t>(v));
        else
            c->write_byte(ad, static_cast<uint8_t>(v));
    }
}

// Verify mode's record of the word a store into main RAM at `ad` is about to change.
__attribute__((always_inline)) inline void note_undo(uint32_t ad) {
    if (__builtin_expect(g_psx_interp_fast_verify > 0, 0)) {
        const uint32_t w = fold(ad) & ~3u;
        s_undo[s_undo_count++] = Undo{w, ram_word(w), g_dirty_ram_insns_run};
    }
}

// A store fast_store_ok let through, after its instruction step: the last-store record, then the
// bus's own RAM store while the handlers are the bus's, else the handler the plain path calls.
__attribute__((always_inline)) inline void store_to_ram(CPUState* c, const Op& o, uint32_t pc, uint32_t ad) {
    published_set(g_debug_last_store_pc, pc);
    note_undo(ad);
    store_value(c, o.kind, ad, c->gpr[o.rt]);
    c->gpr[0] = 0;
}

// The address of a store right after an armed load (in its delay slot), which reads the loaded
// register's old value.
__attribute__((always_inline)) inline uint32_t slot_store_address(const CPUState* c, const Op& o) {
    return (o.rs == g_ld.rt ? g_ld.old : c->gpr[o.rs]) + o.imm;
}

// A store in the delay slot of the armed load before it, as the plain path runs it: on the
// loaded register's old value, which the value stored may be, and the loaded value landing after
// it (a store writes no register). `step` makes its timing step and the charges before the bytes
// land, as a store's own.
template <class Step>
__attribute__((always_inline)) inline void store_in_load_slot(CPUState* c, const Op& o, uint32_t pc, uint32_t ad,
                                                              Step&& step) {
    const uint32_t rt = g_ld.rt;
    ++g_ld.step;
    g_ld.inherit_rt = rt;
    g_ld.inherit_old = g_ld.old;
    c->gpr[rt] = g_ld.old;
    step();
    store_to_ram(c, o, pc, ad);
    c->gpr[rt] = g_ld.val;
    g_ld.armed = 0;
}

// An SWC2 gte_transfer_ok let through, after its instruction step, as the plain path stores it:
// the GTE's stall (gte_stall_fits found it ends before the next device service), the last-store
// record, the register's word through the bus, then its precision note.
__attribute__((always_inline)) inline void gte_store_to_ram(CPUState* c, const Op& o, uint32_t pc, uint32_t ad) {
    psx_gte_stall(c);
    published_set(g_debug_last_store_pc, pc);
    note_undo(ad);
    store_value(c, K_SW, ad, gte_read_data(c, o.rt));
    gte_precision_store_word(ad, o.rt);
}

// A GTE instruction other than SWC2 that gte_transfer_ok let through, after its instruction step,
// as the plain path makes it: an LWC2 (from `ad`) or a move into the GTE's registers waits for the
// command before it and then writes, a command waits for the one before it once it has run
// (gte_stall_fits found the wait ends before the next device service).
__attribute__((always_inline)) inline void gte_step(CPUState* c, const Op& o, uint32_t ad) {
    if (o.kind == K_LWC2) {
        psx_gte_stall(c);
        gte_write_data(c, o.rt, psx_cyc_lwc2_read(c, ad));
        return;
    }
    if (o.kind == K_GTE) {
        gte_execute(c, o.insn & 0x1FFFFFFu);
        return;
    }
    psx_gte_stall(c);
    if (o.kind == K_MTC2)
        gte_write_data(c, o.rd, c->gpr[o.rt]);
    else
        gte_write_ctrl(c, o.rd, c->gpr[o.rt]);
}

// Whether the GTE's stall before a GTE instruction at run instruction i, made once the charges so
// far are committed, leaves the rest of the run (its instruction's own charges among it) before
// the next device service: then neither the stall nor the rest can reach a service, as the run's
// entry test found for the run without the stall (a commit services at the deadline).
inline bool gte_stall_fits(const CPUState* c, const Run& run, uint32_t i, uint32_t charges) {
    if (psx_in_device_service) return true;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch + charges;
    const uint64_t at = c->gte_ready > now ? c->gte_ready : now;
    return at + run.cost[i] < psx_next_service_cycle;
}

// Whether an LWC2 from `ad` (`align`: its alignment mask) reads nothing but memory: an aligned
// word of main RAM or of the scratchpad through a cached segment (psx_cyc_lwc2_read times and
// reads either as the plain path does), with no poll proof to charge.
inline bool gte_load_ok(uint32_t ad, uint32_t align) {
    if ((ad & align) != 0 || g_psx_poll_proof != 0) return false;
    return fast_load_ok(K_LW, align, ad) || (ad < 0xA0000000u && psx_in_scratchpad(ad));
}

// Whether the GTE instruction at run instruction i runs here: an LWC2 or SWC2 (its address `ad`)
// reads or writes memory the fast path reaches, and its stall fits before the next device service.
inline bool gte_transfer_ok(const CPUState* c, const Run& run, uint32_t i, uint32_t ad, uint32_t charges) {
    const Op& o = run.ops[i];
    const bool ok =
        o.kind == K_LWC2 ? gte_load_ok(ad, o.align) : (o.kind != K_SWC2 || fast_store_ok(c, o.align, ad));
    return ok && gte_stall_fits(c, run, i, charges);
}

// Whether the closing branch's delay slot can run here: a register instruction always, a store
// when it is a plain store into main RAM. Asked before the branch runs: a branch run here writes
// no register, so the address is the one the slot will use.
inline bool slot_runs_here(const CPUState* c, const Op& sl) {
    return sl.kind <= kLastSimple || fast_store_ok(c, sl.align, c->gpr[sl.rs] + sl.imm);
}

// The closing branch's delay slot, its timing step made and the overlap settled: a register
// instruction, or a store with the charges counted so far committed before the bytes land (as
// the plain path charges its step). The executed-code marks are set before, as the plain path
// sets them before the store can clear them.
__attribute__((always_inline)) inline void run_slot(CPUState* c, const Op& sl, uint32_t slot_pc, uint32_t* charges) {
    if (sl.kind <= kLastSimple) {
        exec_simple(c, sl);
        return;
    }
    commit_charges(*charges);
    *charges = 0;
    store_to_ram(c, sl, slot_pc, c->gpr[sl.rs] + sl.imm);
}

// Sixteen bytes, so a segment hands it back in registers.
struct Outcome {
    uint32_t count : 31;  // instructions executed (a delay slot run here is not counted)
    uint32_t end : 1;     // the run ends here: a store wrote into its words, or a service ran
    uint32_t r;           // the last one's result
    uint32_t next;        // the last one's next PC
    uint32_t insn;        // the last one's word
    Outcome() = default;
    Outcome(uint32_t n, uint32_t result, uint32_t next_pc, uint32_t word, bool ends)
        : count(n), end(ends ? 1u : 0u), r(result), next(next_pc), insn(word) {}
};
static_assert(sizeof(Outcome) == 16, "returned in two registers");

// run_still_ok's look at the instruction-cache tags from instruction `from` on, out of line (the
// run's generation mostly answers it).
__attribute__((noinline)) bool tags_present(const Run& run, uint32_t from, uint32_t words) {
    uint32_t a = run.pc + 4u * from;
    const uint32_t at = (a >> 2) & 1023u;
    bool present = true;
    if (at + (words - from) <= 1024u) {
        present = std::memcmp(g_psx_icache_tv + at, run.tags + from, 4u * (words - from)) == 0;
    } else {
        for (uint32_t i = from; i < words && present; ++i, a += 4u) present = g_psx_icache_tv[(a >> 2) & 1023u] == a;
    }
    if (present && from == 0 && words == run.nwords) s_runs[(run.pc >> 2) & (kSlots - 1u)].icache_gen = g_psx_icache_gen;
    return present;
}

// What a run still needs from instruction `from` on (`words` words in all), the slow features
// being off (the caller asked just before): its words unchanged in RAM, their instruction-cache
// lines present, and no device service before it ends (a service could write the code being
// run; the plain path services at the exact cycle instead). Asked at every run's entry.
__attribute__((always_inline)) inline bool run_still_ok(const Run& run, uint32_t from, uint32_t words,
                                                        bool words_checked) {
    if (!psx_in_device_service && psx_cycle_count + g_psx_cyc_batch + run.cost[from] >= psx_next_service_cycle)
        return false;
    if (!words_checked && std::memcmp(interp_ram() + fold(run.pc) + 4u * from, run.words + from, 4u * (words - from)) != 0)
        return false;
    // Tags found present for the whole run stay present until an entry changes.
    if (g_psx_icache_active > 0 && run.icache_gen != g_psx_icache_gen) return tags_present(run, from, words);
    return true;
}

// After an instruction of the run went through the plain path: the rest of the run stays valid
// unless a device service ran (it may have done anything a service does: DMA into the code, a
// frame's host work), the next deadline falls inside the rest, or the instruction was a store
// that wrote into the rest or, with the cache isolated, into its instruction-cache lines.
// Nothing else an instruction of a run does reaches code, tags or the slow-feature switches.
bool still_ok_after(const CPUState* c, const Run& run, uint32_t from, uint32_t words, uint32_t insn,
                    uint64_t services) {
    if (psx_device_service_calls != services) return false;
    if (!psx_in_device_service && psx_cycle_count + g_psx_cyc_batch + run.cost[from] >= psx_next_service_cycle)
        return false;
    const uint32_t op = op_of(insn);
    if (op < 40 || op > 58 || (op > 46 && op != 58)) return true;
    if (std::memcmp(interp_ram() + fold(run.pc) + 4u * from, run.words + from, 4u * (words - from)) != 0) return false;
    if ((c->cop0[PSX_COP0_SR] & 0x10000u) && g_psx_icache_active > 0) {
        uint32_t a = run.pc + 4u * from;
        for (uint32_t i = from; i < words; ++i, a += 4u)
            if (g_psx_icache_tv[(a >> 2) & 1023u] != a) return false;
    }
    return true;
}

// The register overlap entries that are zero, as a bit mask (bit r for entry r) read in
// registers: a byte stored into a copy and read back as words would stall on the store's
// forwarding.
__attribute__((always_inline)) inline uint32_t zero_entries(const CPUState* c) {
    static_assert(PSX_LD_NONE == 32u, "the register entries, entry 32 aside");
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->ld_delay));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->ld_delay + 16));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, zero))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, zero))) << 16;
#else
    uint32_t zeros = 0;
    for (uint32_t r = 0; r < 32; ++r) zeros |= (c->ld_delay[r] == 0 ? 1u : 0u) << r;
    return zeros;
#endif
}

// Ends a stretch's timing steps: the overlap entries its instructions named cleared, the entry
// in force (idx) left at `left`.
__attribute__((always_inline)) inline void settle_stretch(CPUState* c, uint32_t idx, uint32_t left, uint32_t mask) {
    // Overlap entries other than the one in force are mostly all zero already: one look at the
    // 32 register entries saves clearing them one by one (the entry in force is the stretch's
    // own count, zero when one of its instructions named that register). Only those of the named
    // entries that are not zero need clearing (the one in force is written below).
    if (mask) {
        mask &= ~zero_entries(c) & ~(1u << idx);
        while (mask) {
            c->ld_delay[__builtin_ctz(mask)] = 0;
            mask &= mask - 1u;
        }
    }
    c->ld_delay[idx] = static_cast<uint8_t>(left);
    c->ld_delay[PSX_LD_NONE] = static_cast<uint8_t>(c->ld_stall);
    c->ld_prev_target = PSX_LD_NONE;
    c->ld_target = PSX_LD_NONE;
}

// The timing steps of consecutive register instructions while no load is pending (ld_index
// below 32): each uses up one count of the overlap in force (entry ld_index, until an
// instruction reads that register) or charges its cycle, and ends the overlap of the registers
// it names. Settled once at the end, with the same result as step by step.
struct Stretch {
    uint32_t idx, left, mask;
    uint32_t& charges;
    Stretch(const CPUState* c, uint32_t& ch) : idx(c->ld_index), left(c->ld_delay[c->ld_index]), mask(0), charges(ch) {}
    __attribute__((always_inline)) void step(const Op& o) {
        if (left)
            --left;
        else
            ++charges;
        if ((o.clr_mask >> idx) & 1u) left = 0;
        mask |= o.clr_mask;
    }
    // n steps at once, of instructions that clear the entries `clr` but not the one in force.
    __attribute__((always_inline)) void steps(uint32_t n, uint32_t clr) {
        const uint32_t used = left < n ? left : n;
        left -= used;
        charges += n - used;
        mask |= clr;
    }
    // n steps at once whose m-th ends the overlap in force (it names that register).
    __attribute__((always_inline)) void steps_ending(uint32_t n, uint32_t m, uint32_t clr) {
        const uint32_t used = left < m ? left : m;
        left = 0;
        charges += n - used;
        mask |= clr;
    }
    // The closing branch and its delay slot (clr: the entries both name); the first of them
    // naming the register in force ends its overlap.
    __attribute__((always_inline)) void branch_steps(const Op& br, const Op&, uint32_t clr) {
        if ((clr >> idx) & 1u)
            steps_ending(2u, ((br.clr_mask >> idx) & 1u) ? 1u : 2u, clr);
        else
            steps(2u, clr);
    }
    __attribute__((always_inline)) void settle(CPUState* c) { settle_stretch(c, idx, left, mask); }
    // The stretch's close with the timed load right after it: the load's own slot uses up one
    // count of the overlap in force or charges its cycle, its address register's overlap ends,
    // and a new load ends the overlap in force (its entry and the index left at zero). With no
    // load pending at the stretch's end, that is all the load's step does before its charge.
    __attribute__((always_inline)) void settle_with_load(CPUState* c, const Op& ld) {
        if (left == 0) ++charges;
        left = 0;
        mask |= (1u << ld.rs) & ~1u;
        settle_stretch(c, idx, 0, mask);
        c->ld_index = 0;
    }
};

// (psx_cyc_pending_target answers none for a target at or past PSX_LD_NONE.)
inline bool no_load_pending(const CPUState* c) { return c->ld_target >= PSX_LD_NONE && c->ld_index < 32u; }

// A closing branch at pc run here with its delay slot ends as the branch path ends: the slot
// counted as the delay-slot executor counts it, the branch left to the loop, the charges
// committed.
// `uncounted`: the instructions not yet added to the count, the delay slot among them.
__attribute__((always_inline)) inline Outcome branch_done(CPUState* c, uint32_t pc, bool taken, uint32_t target,
                                                          uint32_t charges, uint32_t count, uint32_t insn,
                                                          uint32_t uncounted) {
    s_branch_target = target;
    s_slot_exception = 0;
    g_ld.in_delay_slot = 0;
    published_add(g_dirty_ram_insns_run, uncounted);
    c->pc = taken ? target : pc + 8u;
    c->gpr[0] = 0;
    commit_charges(charges);
    return Outcome{count, 1, pc + 4u, insn, false};
}

// fast_segment's closing branch when it is the delay slot of the load before it: out of line,
// so the common branch path keeps its registers.
__attribute__((noinline)) Outcome branch_in_load_slot(CPUState* c, const Run& run, uint32_t to, uint32_t pc,
                                                      uint32_t charges, bool noted, Outcome out) {
    const Op& br = run.ops[to];
    const Op& sl = run.ops[to + 1u];
    // The branch is the delay slot of the load before it: it decides on the register's old
    // value, and the loaded value lands before its own delay slot runs (a branch run here
    // writes no register). A jump to a misaligned address, or a slot that cannot run here,
    // leaves the branch to the plain path with the load still pending.
    const uint32_t rt = g_ld.rt, old = g_ld.old;
    if ((br.kind == B_JR && (((br.rs == rt ? old : c->gpr[br.rs])) & 3u)) || !slot_runs_here(c, sl)) {
        commit_charges(charges);
        out.count = to;
        return out;
    }
    g_ld.in_delay_slot = 0;
    uint32_t target;
    duties(c, br, pc, &charges, noted);
    g_ld.inherit_rt = rt;
    g_ld.inherit_old = old;
    c->gpr[rt] = old;
    const bool taken = branch_outcome(c, br, pc, &target);
    c->gpr[rt] = g_ld.val;
    g_ld.armed = 0;
    g_ld.age = 0;
    duties(c, sl, pc + 4u, &charges, noted);
    run_slot(c, sl, pc + 4u, &charges);
    return branch_done(c, pc, taken, target, charges, to + 1u, br.insn, 1u);
}

// The outcome of a segment that ran instructions [from, n) of the run in sequence (none of them
// a transfer): the next PC and the last word follow from n, so the loop keeps neither.
__attribute__((always_inline)) inline Outcome sequential_outcome(const Run& run, uint32_t from, uint32_t n, bool end) {
    return Outcome{n, 0, run.pc + 4u * n, n > from ? run.ops[n - 1u].insn : 0u, end};
}


// A multiply-unit instruction after its instruction step: `charge` first makes the charges
// before it where it reads the committed count (the multiplies, divides and reads of hi or lo),
// then the unit's timing and its result.
template <class Charge>
__attribute__((always_inline)) inline void run_muldiv(CPUState* c, const Op& o, Charge&& charge) {
    uint32_t* r = c->gpr;
    const uint32_t a = r[o.rs], b = r[o.rt];
    switch (o.kind) {
    case K_MULT: {
        charge();
        const int64_t prod = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
        c->hi = static_cast<uint32_t>(static_cast<uint64_t>(prod) >> 32);
        c->lo = static_cast<uint32_t>(prod);
        psx_muldiv_set_inline(c, psx_mult_latency_s_inline(static_cast<int32_t>(a)));
        break;
    }
    case K_MULTU: {
        charge();
        const uint64_t prod = static_cast<uint64_t>(a) * b;
        c->hi = static_cast<uint32_t>(prod >> 32);
        c->lo = static_cast<uint32_t>(prod);
        psx_muldiv_set_inline(c, psx_mult_latency_u_inline(a));
        break;
    }
    case K_DIV:
    case K_DIVU:
        charge();
        divide_into_hilo(c, o.kind == K_DIV, a, b);
        psx_muldiv_set_inline(c, PSX_DIV_LATENCY);
        break;
    case K_MFHI:
    case K_MFLO:
        charge();
        psx_muldiv_stall_inline(c);
        r[o.rd] = o.kind == K_MFHI ? c->hi : c->lo;
        break;
    case K_MTHI: c->hi = a; break;
    default: c->lo = a; break;  // MTLO
    }
    r[0] = 0;
}

// After a store to `ad` inside a run: the rest of the run is decoded from words the store may
// have written, and a device service (`services` moved) may have done anything, so the run ends
// with the store (the loop counts it as the run's last instruction) and the loop looks again
// from the next one.
inline bool store_ends_run(const Run& run, uint32_t ad, uint64_t services) {
    const uint32_t p = fold(ad), p0 = fold(run.pc);
    return psx_device_service_calls != services || (p + 4u > p0 && p < p0 + 4u * run.nwords);
}

// execute_run's calls: a run that did not run here as one segment (part of it may have gone
// through the plain path) moves it.
uint64_t s_execute_runs;

// fast_segment's loads in the delay slot of the load at i before them, each on the pending
// register's old value, while the one before left its slot armed: answers the last one run.
template <bool kTimed = true>
__attribute__((noinline)) uint32_t load_chain(CPUState* c, const Run& run, uint32_t i, uint32_t to,
                                              uint32_t* charges, bool noted) {
    uint32_t pc = run.pc + 4u * i;
    while (g_ld.armed && i + 1u < to && is_load(run.ops[i + 1u].kind)) {
        const Op& n = run.ops[i + 1u];
        const uint32_t nad = (n.rs == g_ld.rt ? g_ld.old : c->gpr[n.rs]) + n.imm;
        if (!fast_load_ok(n.kind, n.align, nad)) break;
        ++i;
        pc += 4u;
        fast_load<true, false, kTimed>(c, n, pc, nad, charges, noted);
    }
    return i;
}

// Register instructions and loads [from, to) of the run, then (with `branch`) the closing branch
// and its delay slot, run here. Every instruction but the run's last is counted as the loop
// counts it: the count is added where something can read it (before a store reaches the bus and
// its watchers, before an instruction through the plain path, at every exit), not one by one,
// since nothing else the segment runs reads it. Answers the outcome of the segment's last
// instruction; the segment stops early (out.count tells where) at a load the plain path must
// run, or after a load whose slot is armed when the next instruction is neither a register
// instruction nor a store run here.
// Inlined into each caller: a wait loop's segments are two to four instructions, and a call's
// prologue, argument spills and epilogue cost them more than the copies' size costs.
// From instruction `at` on, the instructions before `from` counted. kNoted: the run's words are
// all marked executed (run_noted), so this copy marks none and keeps no test for it; a store
// that clears the marks hands the rest of the run to the copy that asks.
template <bool kNoted = false>
__attribute__((always_inline)) inline Outcome fast_segment(CPUState* c, const Run& run, uint32_t at, uint32_t from,
                                                           uint32_t to, bool branch, uint32_t count);
__attribute__((noinline)) Outcome segment_marking(CPUState* c, const Run& run, uint32_t at, uint32_t from, uint32_t to,
                                                  bool branch, uint32_t count);

template <bool kNoted>
__attribute__((always_inline)) inline Outcome fast_segment(CPUState* c, const Run& run, uint32_t at, uint32_t from,
                                                           uint32_t to, bool branch, uint32_t count) {
    uint32_t charges = 0;
    uint32_t pc = run.pc + 4u * at;
    uint32_t i = at;
    bool end = false;
    // Only a store can clear executed-code marks here (through the bus's evidence path, which
    // moves the generation), so the answer is asked again after each one.
    bool noted = kNoted || run_noted(run);
    c->gpr[0] = 0;  // as the plain path zeroes it before each instruction; nothing here writes it
    // The instructions before `from` are in the count (from here on `from` moves with the count
    // and still tells whether the segment ran anything); `to` never passes the run's last, which
    // the loop counts, so up to `to` every one is counted.
    const auto count_to = [&](uint32_t k) {
        published_add(g_dirty_ram_insns_run, k - from);
        from = k;
    };
    // The kinds in the order of their frequency: register instructions, loads, multiplies and
    // hi/lo moves, stores.
    for (; i < to; ++i, pc += 4u) {
        const Op& o = run.ops[i];
        if (o.kind <= kLastSimple) {
            if (__builtin_expect(!no_load_pending(c), 0)) {
                g_ld.in_delay_slot = 0;
                duties(c, o, pc, &charges, noted);
                exec_simple(c, o);
                continue;
            }
            // A stretch of register instructions with no load pending, its timing settled once.
            const uint32_t e = run.simple_end[i] < to ? run.simple_end[i] : to;
            const uint32_t n = e - i;
            g_ld.in_delay_slot = 0;
            g_ld.step += static_cast<int32_t>(n);
            g_ld.inherit_rt = 32;
            // A stretch that does not name the register whose overlap is in force (none in
            // force: entry 0, named by nobody) has its timing known from its decoding: it uses
            // up the overlap's counts, charges a cycle for each instruction past them, and
            // clears the overlap entries it names. One that names it is known as soon as its
            // first instruction naming it is found: that one ends the overlap, so the
            // instructions up to it use up its counts and the rest charge a cycle each.
            Stretch st(c, charges);
            if (e == run.simple_end[i]) {
                const uint32_t clr = run.stretch_clr[i];
                if (!((clr >> st.idx) & 1u) || st.left == 0) {
                    st.steps(n, clr);
                } else {
                    uint32_t k = i;  // the stretch names the register, so one of its instructions does
                    while (!((run.ops[k].clr_mask >> st.idx) & 1u)) ++k;
                    st.steps_ending(n, k + 1u - i, clr);
                }
                run_simple(c, &run.ops[i], &run.ops[e]);
            } else {
                for (uint32_t k = i; k < e; ++k) {
                    st.step(run.ops[k]);
                    exec_simple(c, run.ops[k]);
                }
            }
            // A stretch that reaches the closing branch takes the branch and its delay slot
            // along (both are register steps too). A jump to a misaligned register address is
            // left to the branch path below.
            const Op& br = run.ops[to];
            const Op& sl = run.ops[to + 1u];
            if (e == to && branch && (br.kind != B_JR || (c->gpr[br.rs] & 3u) == 0) && slot_runs_here(c, sl)) {
                const uint32_t bpc = pc + 4u * n;
                uint32_t target;
                st.branch_steps(br, sl, run.branch_clr);
                const bool taken = branch_outcome(c, br, bpc, &target);
                g_ld.step += 2;
                if (!noted) note_executed_range(pc, n + 2u);  // the bitmaps are read by none of the steps
                st.settle(c);
                // The body is counted before a store in the slot, as the plain path has
                // counted it by then (the bus's watchers may read the count).
                if (sl.kind > kLastSimple) count_to(to);
                run_slot(c, sl, bpc + 4u, &charges);
                // As the branch path ends: the delay slot counted as the delay-slot executor
                // counts it, the branch left to the loop.
                s_branch_target = target;
                s_slot_exception = 0;
                published_add(g_dirty_ram_insns_run, to + 1u - from);
                c->pc = taken ? target : bpc + 8u;
                c->gpr[0] = 0;
                commit_charges(charges);
                return Outcome{to + 1u, 1, bpc + 4u, br.insn, false};
            }
            // A word or halfword load right after the stretch, run here: its step is made with
            // the stretch's close (the stretch's timing state is still in registers).
            if (e < to) {
                const Op& ld = run.ops[e];
                if (ld.kind >= K_LW && ld.kind <= K_LHU && load_timing_on()) {
                    const uint32_t ad = c->gpr[ld.rs] + ld.imm;
                    if (fast_load_ok(ld.kind, ld.align, ad)) {
                        if (!noted) note_executed_range(pc, n + 1u);
                        st.settle_with_load(c, ld);
                        i = e;
                        pc += 4u * n;
                        fast_load<false, true>(c, ld, pc, ad, &charges, noted);
                        goto loaded;
                    }
                }
            }
            if (!noted) note_executed_range(pc, n);
            st.settle(c);
            i = e - 1u;
            pc += 4u * (n - 1u);
            continue;
        }
        if (o.kind <= kLastLoad) {
            {
                const uint32_t ad = c->gpr[o.rs] + o.imm;
                if (!fast_load_ok(o.kind, o.align, ad)) {
                    branch = false;
                    break;
                }
                fast_load<false>(c, o, pc, ad, &charges, noted);
            }
        loaded:
            if (!g_ld.armed) {
                // A timed load that left nothing armed (its value was the register's), then a
                // register instruction: that one's step is made on what the load's step left.
                if (i + 1u < to && run.ops[i + 1u].kind <= kLastSimple && load_timing_on()) {
                    const uint32_t rt = run.ops[i].rt;
                    ++i;
                    pc += 4u;
                    const Op& n = run.ops[i];
                    ++g_ld.step;
                    g_ld.inherit_rt = 32;
                    duties_after_timed_load(c, n, pc, &charges, noted, rt);
                    exec_simple(c, n);
                }
                continue;
            }
            // Loads in the delay slot of the load before them (out of line: rare).
            if (__builtin_expect(i + 1u < to && is_load(run.ops[i + 1u].kind), 0)) {
                i = load_chain(c, run, i, to, &charges, noted);
                pc = run.pc + 4u * i;
                if (!g_ld.armed) continue;
            }
            // A load right before the closing branch: the branch is its delay slot (below).
            if (i + 1u == to && branch) {
                ++i;
                pc += 4u;
                break;
            }
            const Op* const n = i + 1u < to && g_ld.age == 0 ? &run.ops[i + 1u] : nullptr;
            if (n && n->kind <= kLastSimple) {
                ++i;
                pc += 4u;
                fast_after_load(c, *n, pc, &charges, noted);
                continue;
            }
            // A store in the load's delay slot.
            const uint32_t sad = n ? slot_store_address(c, *n) : 0u;
            if (!n || n->kind < K_SB || n->kind > K_SW || !fast_store_ok(c, n->align, sad)) {
                ++i;
                branch = false;
                break;
            }
            ++i;
            pc += 4u;
            uint64_t services = 0;
            store_in_load_slot(c, *n, pc, sad, [&] {
                duties_tail(c, *n, pc, &charges, noted);
                commit_charges(charges);
                charges = 0;
                count_to(i);
                services = psx_device_service_calls;
            });
            if (store_ends_run(run, sad, services)) {
                ++i;
                end = true;
                branch = false;
                break;
            }
            if (!kNoted)
                noted = noted && run_noted(run);
            else if (!run_noted(run))
                return segment_marking(c, run, i + 1u, from, to, branch, count);
            continue;
        }
        if (o.kind <= kLastMuldiv) {
            // A multiply or hi/lo move: its instruction step, then (for the multiplies and the
            // reads) the multiply unit's timing, which reads the committed count.
            g_ld.in_delay_slot = 0;
            duties(c, o, pc, &charges, noted);
            run_muldiv(c, o, [&] {
                commit_charges(charges);
                charges = 0;
            });
            continue;
        }
        // A store, or a GTE instruction (the kinds the segment holds past the multiply unit's):
        // the instruction step (its slot committed before the bytes land, as the plain path
        // charges it; the GTE's stall compares the committed count), then the bus's RAM store,
        // or what the plain path makes of the GTE's instruction.
        const uint32_t ad = c->gpr[o.rs] + o.imm;
        const bool gte = o.kind >= K_LWC2;
        if (__builtin_expect(gte, 0) ? !gte_transfer_ok(c, run, i, ad, charges) : !fast_store_ok(c, o.align, ad)) {
            branch = false;
            break;
        }
        g_ld.in_delay_slot = 0;
        duties(c, o, pc, &charges, noted);
        commit_charges(charges);
        charges = 0;
        count_to(i);
        if (__builtin_expect(gte, 0) && o.kind != K_SWC2) {
            gte_step(c, o, ad);
            continue;
        }
        const uint64_t services = psx_device_service_calls;
        if (__builtin_expect(gte, 0))
            gte_store_to_ram(c, o, pc, ad);
        else
            store_to_ram(c, o, pc, ad);
        if (store_ends_run(run, ad, services)) {
            ++i;
            end = true;
            branch = false;
            break;
        }
        if (!kNoted)
            noted = noted && run_noted(run);
        else if (!run_noted(run))
            return segment_marking(c, run, i + 1u, from, to, branch, count);
    }
    if (!branch) {
        commit_charges(charges);
        // A store that ended the run is its last instruction (counted by the loop), and so is
        // the run's last when the segment reached it.
        const Outcome out = sequential_outcome(run, from, i, end);
        if (!end) count_to(i < count ? i : count - 1u);
        return out;
    }
    const Op& br = run.ops[to];
    const Op& sl = run.ops[to + 1u];
    // The body is counted before anything below can read the count: the plain path, a store
    // in the slot; else with the slot at the end.
    if (__builtin_expect(g_ld.armed, 0)) {
        const Outcome out = sequential_outcome(run, from, to, false);
        count_to(to);
        return branch_in_load_slot(c, run, to, pc, charges, noted, out);
    }
    if (br.kind == B_JR && (c->gpr[br.rs] & 3u)) {
        // An address error, taken by the plain path (no delay slot runs).
        commit_charges(charges);
        count_to(to);
        uint32_t np = pc + 4u;
        const uint32_t r = exec_one_fetched(c, pc, br.insn, &np);
        return Outcome{to + 1u, r, np, br.insn, false};
    }
    if (!slot_runs_here(c, sl)) {
        // A delay slot storing elsewhere than main RAM: the branch goes through the plain path
        // after the segment, which ends before it (a store replayed by verify mode must be one
        // into RAM, whose words it puts back).
        commit_charges(charges);
        const Outcome out = sequential_outcome(run, from, to, false);
        count_to(to);
        return out;
    }
    g_ld.in_delay_slot = 0;
    if (sl.kind > kLastSimple) count_to(to);
    uint32_t target;
    bool taken;
    if (no_load_pending(c)) {
        // The branch and its delay slot as a stretch of two register steps.
        g_ld.step += 2;
        g_ld.inherit_rt = 32;
        c->gpr[0] = 0;
        if (!noted) note_executed_range(pc, 2u);
        Stretch st(c, charges);
        st.branch_steps(br, sl, run.branch_clr);
        taken = branch_outcome(c, br, pc, &target);
        st.settle(c);
        run_slot(c, sl, pc + 4u, &charges);
    } else {
        duties(c, br, pc, &charges, noted);
        taken = branch_outcome(c, br, pc, &target);
        // The delay slot: its own instruction step, counted as the delay-slot executor counts it.
        duties(c, sl, pc + 4u, &charges, noted);
        run_slot(c, sl, pc + 4u, &charges);
    }
    return branch_done(c, pc, taken, target, charges, to + 1u, br.insn, to + 1u - from);
}

// The rest of a run from `at` on after a store cleared its executed-code marks.
__attribute__((noinline)) Outcome segment_marking(CPUState* c, const Run& run, uint32_t at, uint32_t from, uint32_t to,
                                                  bool branch, uint32_t count) {
    return fast_segment<false>(c, run, at, from, to, branch, count);
}

// ---- timing summaries (see TimingSummary) ----

// Whether the register entries other than `idx` are all zero.
__attribute__((always_inline)) inline bool others_clear(const CPUState* c, uint32_t idx) {
    return (zero_entries(c) | (1u << idx)) == 0xFFFFFFFFu;
}

// The timing state's bytes as five 8-byte words (ld_delay is 8-byte aligned in CPUState): a
// summed run writes them so, and the next one reads them so, each read taking what one write left
// (a wider read over narrower writes, or one across a cache line, would wait for them to land).
static_assert(offsetof(CPUState, ld_delay) % 8u == 0 && alignof(CPUState) >= 8, "the timing state's words");
inline uint64_t word_at(const uint8_t* bytes, uint32_t w) {
    uint64_t v;
    std::memcpy(&v, bytes + 8u * w, sizeof v);
    return v;
}

// The entry state's key (see TimingSummary::key): the fifth word.
inline uint64_t timing_key(const CPUState* c) { return word_at(c->ld_delay, 4) & kTimingKeyMask; }

// Whether the state with key `key` is the one the summary was worked out for.
__attribute__((always_inline)) inline bool entered_as(const CPUState* c, const TimingSummary& t, uint64_t key) {
    if (key != t.key) return false;
    const uint8_t* d = c->ld_delay;
    return ((word_at(d, 0) ^ word_at(t.entry, 0)) | (word_at(d, 1) ^ word_at(t.entry, 1)) |
            (word_at(d, 2) ^ word_at(t.entry, 2)) | (word_at(d, 3) ^ word_at(t.entry, 3))) == 0;
}

// Writes the timing state a summary leaves, word by word (see word_at). The bytes run on past
// ld_delay into the fields after it, so they are addressed from the record's start.
__attribute__((always_inline)) inline void leave_timing(CPUState* c, const uint8_t* image) {
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(c) + offsetof(CPUState, ld_delay);
    for (uint32_t w = 0; w < kTimingBytes / 8u; ++w) {
        const uint64_t v = word_at(image, w);
        std::memcpy(bytes + 8u * w, &v, sizeof v);
    }
}

// The charge events of the run's first n instructions (its closing branch and delay slot counted
// as two), as the fast path makes them one by one from the timing state in *s, which they step:
// each event is made at the instruction it is found at, and an instruction that reads the count
// has the charges before it committed there. Answers false when they do not fit.
bool summarise_steps(CPUState* s, const Run& run, uint32_t n, TimingSummary* t) {
    t->events = 0;
    t->read_in_overlap = 0;
    bool fits = true;
    const auto sink = [&](uint32_t at, uint32_t committed, uint32_t batched) {
        if (committed == 0 && batched == 0) return;
        // A commit of nothing changes nothing: its batch joins the event before when that one,
        // made at the same instruction, batches nothing.
        const uint32_t e = t->events;
        if (committed == 0 && e > 0 && t->batch[e - 1u] == 0 && t->at[e - 1u] == at) {
            t->batch[e - 1u] = static_cast<uint8_t>(batched);
            return;
        }
        if (e == kTimingEvents) {
            fits = false;
            return;
        }
        t->at[e] = static_cast<uint8_t>(at);
        t->commit[e] = static_cast<uint8_t>(committed);
        t->batch[e] = static_cast<uint8_t>(batched);
        t->events = static_cast<uint8_t>(e + 1u);
    };
    uint32_t charges = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const Op& o = run.ops[k];
        if (!is_load(o.kind)) {
            if (psx_cyc_step_slot(s)) ++charges;
            psx_cyc_step_clear(s, o.clr_mask);
            psx_cyc_step_start(s);
            if (reads_count(o.kind)) {
                sink(k, charges, 0u);
                charges = 0;
            }
            if ((o.kind == K_MFHI || o.kind == K_MFLO) && s->ld_delay[s->ld_index])
                t->read_in_overlap |= uint64_t{1} << k;
            continue;
        }
        if (o.kind >= K_LB) {
            // The byte read's slot is charged through the batching charger after the charges so far.
            sink(k, charges, 0u);
            charges = 0;
            if (psx_cyc_step_slot(s)) sink(k, 0u, 1u);
        } else if (psx_cyc_step_slot(s)) {
            ++charges;
        }
        psx_cyc_step_clear(s, 1u << o.rs);
        psx_cyc_step_cancel(s, o.rt);
        sink(k, charges, s->ld_prev_target == PSX_LD_NONE ? 7u : 5u);
        charges = 0;
        s->ld_stall = kTimedLoadStall;
        s->ld_target = o.rt;
    }
    sink(n, charges, 0u);  // at the end: never joined to an event made before
    return fits;
}

// Works out the closed form of the events made at the run's end (see TimingSummary::tail_from).
void close_tail(const Run& run, TimingSummary* t) {
    uint32_t last_read = 0;  // one past the last instruction that reads the count
    for (uint32_t k = 0; k < run.nbody + 2u; ++k)
        if (reads_count(run.ops[k].kind)) last_read = k + 1u;
    uint32_t from = 0;
    while (from < t->events && t->at[from] < last_read) ++from;
    t->tail_from = static_cast<uint8_t>(from);
    // From no batch open, every commit folds what was batched before it: the count moves by all
    // the events charge, a batch opened on the way is committed (its cap then zero), and when
    // the last event commits, none is left open.
    uint32_t sum = 0, open = 0;
    bool closed = from < t->events && t->commit[t->events - 1u] != 0 && t->batch[t->events - 1u] == 0;
    bool zero_limit = false;
    for (uint32_t e = from; e < t->events; ++e) {
        const uint32_t c = t->commit[e], b = t->batch[e];
        if (c) open = 0;
        open += b;
        closed = closed && open < PSX_CYC_BATCH_CAP;
        sum += c + b;
        zero_limit = zero_limit || b != 0;
    }
    t->tail_closed = closed && sum <= 0xFFFFu ? 1u : 0u;
    t->tail_zero_limit = zero_limit ? 1u : 0u;
    t->tail_sum = static_cast<uint16_t>(sum);
}

// The scratch state the summaries are worked out on (only its timing state is used).
CPUState s_timing_scratch;

// Works out the summary of a summable run for the state it is entered in now, in place of the
// older of its two: null (nothing kept) when that is not the common timing state.
__attribute__((noinline)) const TimingSummary* summarise_timing(const CPUState* c, Run& run) {
    const uint32_t idx = c->ld_index;
    if (c->ld_target != PSX_LD_NONE || idx >= 32u || !others_clear(c, idx)) return nullptr;
    std::memcpy(s_timing_scratch.ld_delay, c->ld_delay, kTimingBytes);
    TimingSummary& t = run.timing[run.timing_next];
    if (!summarise_steps(&s_timing_scratch, run, run.nbody + 2u, &t)) {
        run.timing[0].key = run.timing[1].key = 0;
        run.summable = 0;
        return nullptr;
    }
    std::memcpy(t.exit, s_timing_scratch.ld_delay, kTimingBytes);
    close_tail(run, &t);
    std::memcpy(t.entry, c->ld_delay, sizeof t.entry);
    t.key = timing_key(c);
    t.exit_same = std::memcmp(t.exit, t.entry, sizeof t.entry) == 0 && (word_at(t.exit, 4) & kTimingKeyMask) == t.key;
    run.timing_next ^= 1u;
    ++g_interp_fast_summaries;
    return &t;
}

// The run's timing summary for the state it is entered in (worked out now when that state is a
// common one neither of its summaries is for), or null.
__attribute__((always_inline)) inline const TimingSummary* timing_summary(const CPUState* c, Run& run) {
    if (!run.summable || !load_timing_on()) return nullptr;
    const uint64_t key = timing_key(c);
    if (__builtin_expect(entered_as(c, run.timing[0], key), 1)) return &run.timing[0];
    if (entered_as(c, run.timing[1], key)) return &run.timing[1];
    return summarise_timing(c, run);
}

// A charge event, through the chargers the fast path makes it with.
__attribute__((always_inline)) inline void charge_event(const TimingSummary& t, uint32_t e) {
    commit_charges(t.commit[e]);
    if (t.batch[e]) charge_batched_in_run(t.batch[e]);
}

// The events made at the run's end, from `made` on: in closed form where the batching charger's
// common case holds for them all (no batch open before them, the run's deadline test keeping the
// count and what they charge short of the deadline), else one by one.
__attribute__((always_inline)) inline void charge_tail(const TimingSummary& t, uint32_t made) {
    if (__builtin_expect(made == t.tail_from && t.tail_closed && g_psx_cyc_batch == 0 && !psx_in_device_service &&
                             !g_psx_cyc_local_acc && g_psx_cyc_bb_defer < 1,
                         1)) {
        published_add(psx_cycle_count, uint64_t{t.tail_sum});
        if (t.tail_zero_limit) g_psx_cyc_batch_limit = 0;
        return;
    }
    for (uint32_t e = made; e < t.events; ++e) charge_event(t, e);
}

// Makes the charge events found at instructions up to k (from event *e on).
__attribute__((always_inline)) inline void charge_events_to(const TimingSummary& t, uint32_t k, uint32_t* e) {
    while (*e < t.events && t.at[*e] <= k) charge_event(t, (*e)++);
}

// The timing steps of a summed run's first n instructions, the summary's first `made` events made:
// the rest of their charges, worked out again from the state the run was entered in (nothing the
// run ran has stepped it), and the timing state they leave.
__attribute__((always_inline)) inline void summed_steps_made(CPUState* c, const Run& run, uint32_t n, uint32_t made) {
    TimingSummary t;
    std::memcpy(s_timing_scratch.ld_delay, c->ld_delay, kTimingBytes);
    // A prefix makes the events the whole run makes up to it, and one more at its end at most.
    summarise_steps(&s_timing_scratch, run, n, &t);
    for (uint32_t e = made; e < t.events; ++e) charge_event(t, e);
    leave_timing(c, s_timing_scratch.ld_delay);
}

// summed_segment's early stop after its first n instructions: their timing steps, then the count
// as fast_segment ends a segment there, the first `from` counted already (`end`: a store that
// ends the run, which the loop counts).
__attribute__((noinline)) Outcome summed_stop(CPUState* c, const Run& run, uint32_t n, uint32_t made, uint32_t from,
                                              bool end) {
    summed_steps_made(c, run, n, made);
    const Outcome out = sequential_outcome(run, from, n, end);
    if (!end) published_add(g_dirty_ram_insns_run, n - from);
    return out;
}

// summed_segment's closing JR to a misaligned address: the timing steps up to it made one by one,
// then the address error the plain path raises (no delay slot runs), as fast_segment takes it.
__attribute__((noinline)) Outcome summed_jump_misaligned(CPUState* c, const Run& run, uint32_t made, uint32_t from) {
    const uint32_t to = run.nbody, pc = run.pc + 4u * to, insn = run.ops[to].insn;
    summed_steps_made(c, run, to, made);
    published_add(g_dirty_ram_insns_run, to - from);
    uint32_t np = pc + 4u;
    const uint32_t r = exec_one_fetched(c, pc, insn, &np);
    return Outcome{to + 1u, r, np, insn, false};
}

// summed_segment's read of hi or lo at instruction i, which stalls with an overlap in force that
// the stall runs down: the timing steps up to it made one by one (its own and its charges made
// already), its stall and its result, and the run stops after it, as summed_stop stops it.
__attribute__((noinline)) Outcome summed_read_stalled(CPUState* c, const Run& run, uint32_t i, uint32_t made,
                                                      uint32_t from) {
    summed_steps_made(c, run, i + 1u, made);
    const Op& o = run.ops[i];
    psx_muldiv_stall_inline(c);
    c->gpr[o.rd] = o.kind == K_MFHI ? c->hi : c->lo;
    c->gpr[0] = 0;
    const Outcome out = sequential_outcome(run, from, i + 1u, false);
    published_add(g_dirty_ram_insns_run, i + 1u - from);
    return out;
}

// Whether the multiply unit's stall at a read of hi or lo now runs down the overlap in force
// (psx_muldiv_stall: a wait of more than the read's own cycle, counted once pending charges land).
inline bool read_stalls(const CPUState* c) { return psx_get_cycle_count_inline() + 1u < c->muldiv_ready; }

// fast_segment for a whole summable run whose summary holds for the state it is entered in
// (t, from timing_summary), with nothing armed: the same instructions and records without the timing
// steps, whose charges the summary makes where something reads the count and at the end. It
// stops early where fast_segment would (a load or store the plain path must run, an armed load
// before something other than a register instruction or a store, a store into the run's own
// words).
// kLean: a run of register instructions and loads only, its delay slot a register instruction
// (Run::lean), for which the rest is left out.
// kNoted: the run's words are all marked executed (run_noted), so no instruction marks itself
// and the loop tests nothing for it; a store that clears the marks hands the rest of the run to
// the copy that marks them (summed_marking). A lean run not noted marks the words it ran at each
// of its exits, in one range: it stores nothing and makes its charges only at its exits, so
// nothing can read or clear the marks while it runs, and they are the plain path's by then.
// From i0 on, with `made` events made and `from` instructions counted (a copy taking over).
template <bool kLean, bool kNoted>
__attribute__((always_inline)) inline Outcome summed_segment(CPUState* c, const Run& run, const TimingSummary& t,
                                                             uint32_t i0, uint32_t made, uint32_t from);
__attribute__((noinline)) Outcome summed_marking(CPUState* c, const Run& run, const TimingSummary& t, uint32_t i0,
                                                 uint32_t made, uint32_t from);

template <bool kLean, bool kNoted>
__attribute__((always_inline)) inline Outcome summed_segment(CPUState* c, const Run& run, const TimingSummary& t,
                                                             uint32_t i0, uint32_t made, uint32_t from) {
    const uint32_t to = run.nbody;
    constexpr bool noted = kNoted || kLean;
    // The lean run's marks of instructions i0 to n (n not included), before an exit makes charges.
    const auto mark_to = [&](uint32_t n) {
        if (kLean && !kNoted && n > i0) note_executed_range(run.pc + 4u * i0, n - i0);
    };
    c->gpr[0] = 0;
    // An instruction's address is worked out where it is needed: one register fewer in the loop.
    for (uint32_t i = i0; i < to; ++i) {
        const Op& o = run.ops[i];
        if (o.kind <= kLastSimple) {
            const uint32_t e = run.simple_end[i];
            const uint32_t n = e - i;
            g_ld.in_delay_slot = 0;
            g_ld.step += static_cast<int32_t>(n);
            g_ld.inherit_rt = 32;
            run_simple(c, &run.ops[i], &run.ops[e]);
            if (!noted) note_executed_range(run.pc + 4u * i, n);
            i = e - 1u;
            continue;
        }
        if (o.kind <= kLastLoad) {
            const uint32_t ad = c->gpr[o.rs] + o.imm;
            if (!fast_load_ok(o.kind, o.align, ad)) {
                mark_to(i);
                return summed_stop(c, run, i, made, from, false);
            }
            fast_load<false, false, false>(c, o, run.pc + 4u * i, ad, nullptr, noted);
            if (!g_ld.armed) continue;
            if (__builtin_expect(i + 1u < to && is_load(run.ops[i + 1u].kind), 0)) {
                i = load_chain<false>(c, run, i, to, nullptr, noted);
                if (!g_ld.armed) continue;
            }
            if (i + 1u == to) break;  // the closing branch is the load's delay slot
            const Op& n = run.ops[i + 1u];
            if (g_ld.age != 0) {
                mark_to(i + 1u);
                return summed_stop(c, run, i + 1u, made, from, false);
            }
            if (n.kind <= kLastSimple) {
                ++i;
                fast_after_load<false>(c, n, run.pc + 4u * i, nullptr, noted);
                continue;
            }
            // A store in the load's delay slot.
            if (kLean || n.kind <= kLastMuldiv) {
                mark_to(i + 1u);
                return summed_stop(c, run, i + 1u, made, from, false);
            }
            const uint32_t sad = slot_store_address(c, n);
            if (!fast_store_ok(c, n.align, sad)) return summed_stop(c, run, i + 1u, made, from, false);
            ++i;
            const uint32_t pc = run.pc + 4u * i;
            uint64_t services = 0;
            store_in_load_slot(c, n, pc, sad, [&] {
                if (!noted) note_executed(pc);
                charge_events_to(t, i, &made);
                published_add(g_dirty_ram_insns_run, i - from);
                from = i;
                services = psx_device_service_calls;
            });
            if (store_ends_run(run, sad, services)) return summed_stop(c, run, i + 1u, made, from, true);
            if (noted && !run_noted(run)) return summed_marking(c, run, t, i + 1u, made, from);
            continue;
        }
        if (kLean) __builtin_unreachable();
        if (o.kind <= kLastMuldiv) {
            // As fast_segment runs it, its step's charges made first where it reads the count.
            g_ld.in_delay_slot = 0;
            ++g_ld.step;
            g_ld.inherit_rt = 32;
            c->gpr[0] = 0;
            if (!noted) note_executed(run.pc + 4u * i);
            if (__builtin_expect((t.read_in_overlap >> i) & 1u, 0)) {
                charge_events_to(t, i, &made);
                if (read_stalls(c)) return summed_read_stalled(c, run, i, made, from);
            }
            run_muldiv(c, o, [&] { charge_events_to(t, i, &made); });
            continue;
        }
        // A store, as fast_segment runs it: its step's charges made before the bytes land.
        const uint32_t ad = c->gpr[o.rs] + o.imm;
        if (!fast_store_ok(c, o.align, ad)) return summed_stop(c, run, i, made, from, false);
        const uint32_t pc = run.pc + 4u * i;
        g_ld.in_delay_slot = 0;
        ++g_ld.step;
        g_ld.inherit_rt = 32;
        c->gpr[0] = 0;
        if (!noted) note_executed(pc);
        charge_events_to(t, i, &made);
        published_add(g_dirty_ram_insns_run, i - from);
        from = i;
        const uint64_t services = psx_device_service_calls;
        store_to_ram(c, o, pc, ad);
        if (store_ends_run(run, ad, services)) return summed_stop(c, run, i + 1u, made, from, true);
        if (noted && !run_noted(run)) return summed_marking(c, run, t, i + 1u, made, from);
    }
    // The closing branch and its delay slot, a register instruction or a store. A jump to a
    // misaligned address is left to the plain path, with the load still pending when the jump is
    // its delay slot.
    const uint32_t pc = run.pc + 4u * to;
    const Op& br = run.ops[to];
    const Op& sl = run.ops[to + 1u];
    if (br.kind == B_JR && __builtin_expect(((g_ld.armed && br.rs == g_ld.rt) ? g_ld.old : c->gpr[br.rs]) & 3u, 0)) {
        mark_to(to);
        return g_ld.armed ? summed_stop(c, run, to, made, from, false) : summed_jump_misaligned(c, run, made, from);
    }
    if (!kLean && sl.kind > kLastSimple && !fast_store_ok(c, sl.align, c->gpr[sl.rs] + sl.imm)) {
        // As fast_segment leaves it: the branch and its slot to the plain path.
        return summed_stop(c, run, to, made, from, false);
    }
    uint32_t target;
    bool taken;
    g_ld.in_delay_slot = 0;
    if (__builtin_expect(g_ld.armed, 0)) {
        // The branch decides on the register's old value; the loaded value lands before its slot.
        published_add(g_dirty_ram_insns_run, to - from);
        from = to;
        const uint32_t rt = g_ld.rt, old = g_ld.old;
        ++g_ld.step;
        c->gpr[0] = 0;
        if (!noted) note_executed(pc);
        g_ld.inherit_rt = rt;
        g_ld.inherit_old = old;
        c->gpr[rt] = old;
        taken = branch_outcome(c, br, pc, &target);
        c->gpr[rt] = g_ld.val;
        g_ld.armed = 0;
        g_ld.age = 0;
        ++g_ld.step;
        g_ld.inherit_rt = 32;
        c->gpr[0] = 0;
        if (!noted) note_executed(pc + 4u);
    } else {
        g_ld.step += 2;
        g_ld.inherit_rt = 32;
        c->gpr[0] = 0;
        if (!noted) note_executed_range(pc, 2u);
        taken = branch_outcome(c, br, pc, &target);
    }
    if (kLean || sl.kind <= kLastSimple) {
        exec_simple(c, sl);
    } else {
        // The body is counted before the store, as the plain path has counted it by then.
        published_add(g_dirty_ram_insns_run, to - from);
        from = to;
        charge_events_to(t, to + 1u, &made);
        store_to_ram(c, sl, pc + 4u, c->gpr[sl.rs] + sl.imm);
    }
    s_branch_target = target;
    s_slot_exception = 0;
    published_add(g_dirty_ram_insns_run, to + 1u - from);
    c->pc = taken ? target : pc + 8u;
    c->gpr[0] = 0;
    mark_to(to + 2u);
    charge_tail(t, made);
    // Nothing in the run stepped the state it was entered in (the summary's).
    if (!t.exit_same || c->ld_prev_target != t.exit[kPrevTargetByte]) leave_timing(c, t.exit);
    return Outcome{to + 1u, 1, pc + 4u, br.insn, false};
}

// Whether the last run planned (run_planned) was one with stores that ran whole as one segment
// and moved none of what a chain's known transfers take as settled (see Known): the targets'
// answer generation, the switches the common transfer reads as one word, the overlay loader. (A
// store that wrote code moved the code-write generation; plans_current asks that.)
bool s_stores_kept;

// s_stores_kept's answer after a run's segment (out), the answer generation taken before it.
inline bool stores_kept(const Run& run, const Outcome& out, uint64_t answer_gen) {
    return out.count == run.count && answer_gen == g_dirty_ram_answer_gen && g_overlay_loader_active == 0 &&
           ((g_psx_bail_flattened ^ g_fntrace_last_flat) | g_psx_interp_slow_armed | g_psx_dispatch_switches |
            g_rfe_escape_pending) == 0;
}

// A whole run's segment for a run not summed (its timing stepped), out of line: the chain's loop
// keeps its registers for the summed ones.
__attribute__((noinline)) Outcome stepped_run(CPUState* c, const Run& run, uint32_t nbody, bool branch, uint32_t count) {
    const uint64_t answer_gen = g_dirty_ram_answer_gen;
    const Outcome out = run_noted(run) ? fast_segment<true>(c, run, 0, 0, nbody, branch, count)
                                       : fast_segment<false>(c, run, 0, 0, nbody, branch, count);
    s_stores_kept = stores_kept(run, out, answer_gen);
    return out;
}

// A run with stores whose words are not all marked executed, or the rest of one after a store
// cleared the marks, from i0 on.
__attribute__((noinline)) Outcome summed_marking(CPUState* c, const Run& run, const TimingSummary& t, uint32_t i0,
                                                 uint32_t made, uint32_t from) {
    return summed_segment<false, false>(c, run, t, i0, made, from);
}

// A lean run whose words are not all marked executed.
__attribute__((noinline)) Outcome summed_lean_marking(CPUState* c, const Run& run, const TimingSummary& t) {
    return summed_segment<true, false>(c, run, t, 0, 0, 0);
}

// The summed run with stores or the multiply unit, out of line: the chain's loop keeps its
// registers for the lean ones.
__attribute__((noinline)) Outcome summed_full(CPUState* c, const Run& run, const TimingSummary& t) {
    const uint64_t answer_gen = g_dirty_ram_answer_gen;
    const Outcome out =
        run_noted(run) ? summed_segment<false, true>(c, run, t, 0, 0, 0) : summed_marking(c, run, t, 0, 0, 0);
    s_stores_kept = stores_kept(run, out, answer_gen);
    return out;
}

// A summed run (t, from timing_summary): the lean ones inline, the rest out of line.
__attribute__((always_inline)) inline Outcome summed_run(CPUState* c, const Run& run, const TimingSummary& t) {
    if (!run.lean) return summed_full(c, run, t);
    return run_noted(run) ? summed_segment<true, true>(c, run, t, 0, 0, 0) : summed_lean_marking(c, run, t);
}

// ---- verify mode ----

struct Snapshot {
    CPUState cpu;
    LdSlot ld;
    uint64_t cycles;
    uint32_t batch, batch_limit;
    uint32_t tags[1024];
    uint32_t pc_bits[3];
    uint32_t page_bits;
    uint64_t insns_run;
    uint64_t stores;
    uint32_t branch_target;
    int32_t slot_exception;
    uint32_t unsupported_seen;
};

void take(Snapshot* s, const CPUState* c, uint32_t phys0) {
    std::memcpy(&s->cpu, c, sizeof(CPUState));
    s->ld = g_ld;
    s->cycles = psx_cycle_count;
    s->batch = g_psx_cyc_batch;
    s->batch_limit = g_psx_cyc_batch_limit;
    std::memcpy(s->tags, g_psx_icache_tv, sizeof s->tags);
    for (uint32_t i = 0; i < 3; ++i) s->pc_bits[i] = (phys0 >> 7) + i < 2048u * 32u ? g_dirty_ram_exec_pc_bitmap[(phys0 >> 7) + i] : 0;
    s->page_bits = phys0 < 0x800000u ? g_dirty_ram_exec_page_bitmap[phys0 >> 17] : 0;
    s->insns_run = g_dirty_ram_insns_run;
    s->stores = g_guest_store_count;
    s->branch_target = s_branch_target;
    s->slot_exception = s_slot_exception;
    s->unsupported_seen = g_unsupported_seen;
}

void put(const Snapshot& s, CPUState* c, uint32_t phys0) {
    std::memcpy(c, &s.cpu, sizeof(CPUState));
    g_ld = s.ld;
    published_set(psx_cycle_count, s.cycles);
    g_psx_cyc_batch = s.batch;
    g_psx_cyc_batch_limit = s.batch_limit;
    std::memcpy(g_psx_icache_tv, s.tags, sizeof s.tags);
    psx_icache_gen_move();
    if (phys0 < 0x800000u) {
        for (uint32_t i = 0; i < 3; ++i)
            if ((phys0 >> 7) + i < 2048u * 32u) g_dirty_ram_exec_pc_bitmap[(phys0 >> 7) + i] = s.pc_bits[i];
        g_dirty_ram_exec_page_bitmap[phys0 >> 17] = s.page_bits;
    }
    published_set(g_dirty_ram_insns_run, s.insns_run);
    g_guest_store_count = s.stores;
    s_branch_target = s.branch_target;
    s_slot_exception = s.slot_exception;
    g_unsupported_seen = s.unsupported_seen;
}

const char* cpu_field(size_t off) {
    static char buf[48];
    if (off < offsetof(CPUState, pc)) {
        std::snprintf(buf, sizeof buf, "gpr[%zu]", off / 4);
        return buf;
    }
    struct F {
        size_t at;
        const char* name;
    } fields[] = {
        {offsetof(CPUState, pc), "pc"},
        {offsetof(CPUState, hi), "hi"},
        {offsetof(CPUState, lo), "lo"},
        {offsetof(CPUState, cop0), "cop0"},
        {offsetof(CPUState, cop2_data), "cop2_data"},
        {offsetof(CPUState, cop2_ctrl), "cop2_ctrl"},
        {offsetof(CPUState, read_word), "handlers"},
        {offsetof(CPUState, muldiv_ready), "muldiv_ready"},
        {offsetof(CPUState, gte_ready), "gte_ready"},
        {offsetof(CPUState, ld_delay), "ld_delay"},
        {offsetof(CPUState, ld_index), "ld_index"},
        {offsetof(CPUState, ld_prev_target), "ld_prev_target"},
        {offsetof(CPUState, ld_target), "ld_target"},
        {offsetof(CPUState, ld_stall), "ld_stall"},
    };
    const char* name = "CPUState";
    for (const F& f : fields)
        if (off >= f.at) name = f.name;
    std::snprintf(buf, sizeof buf, "%s (byte %zu)", name, off);
    return buf;
}

// The first field in which the two outcomes differ, or null.
const char* first_difference(const Snapshot& a, const Snapshot& b, const Outcome& oa, const Outcome& ob) {
    const auto* pa = reinterpret_cast<const unsigned char*>(&a.cpu);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b.cpu);
    for (size_t i = 0; i < sizeof(CPUState); ++i)
        if (pa[i] != pb[i]) return cpu_field(i);
    if (std::memcmp(&a.ld, &b.ld, sizeof a.ld) != 0) return "load-delay slot";
    if (a.cycles != b.cycles) return "cycle count";
    if (a.batch != b.batch || a.batch_limit != b.batch_limit) return "cycle batch";
    if (std::memcmp(a.tags, b.tags, sizeof a.tags) != 0) return "instruction-cache tags";
    if (std::memcmp(a.pc_bits, b.pc_bits, sizeof a.pc_bits) != 0 || a.page_bits != b.page_bits)
        return "executed-code bitmaps";
    if (a.insns_run != b.insns_run) return "instruction count";
    if (a.stores != b.stores) return "store count";
    if (a.branch_target != b.branch_target || a.slot_exception != b.slot_exception) return "branch state";
    if (a.unsupported_seen != b.unsupported_seen) return "refusal flag";
    if (oa.r != ob.r) return "result";
    if (oa.r == 0 && oa.next != ob.next) return "next PC";
    // The last word is what the instruction guard records when it cuts the run there.
    if (oa.insn != ob.insn) return "last instruction";
    return nullptr;
}

// Whether instruction i of the run stores, itself or as the delay slot of the branch it is.
bool stores_at(const Run& run, uint32_t i) {
    const auto is_store = [](uint8_t k) { return (k >= K_SB && k <= K_SW) || k == K_SWC2; };
    const uint8_t k = run.ops[i].kind;
    return is_store(k) || (k >= B_BEQ && k <= B_JR && i + 1u < run.nwords && is_store(run.ops[i + 1u].kind));
}

void differs(const Run& run, uint32_t from, const char* field) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter differs from the plain path: block 0x%08X, field %s",
                  run.pc + 4u * from, field);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

// Runs the segment's instructions through the plain path from the saved state and compares.
// The instruction count each store saw is compared as the plain path reaches the store (a
// delay slot's store sees the count its branch starts with, which nothing moves in between).
void verify_segment(CPUState* c, const Run& run, uint32_t from, const Outcome& fast, uint32_t count,
                    const Snapshot& before) {
    const uint32_t phys0 = run.pc & 0x1FFFFFFFu;
    Snapshot after_fast;
    take(&after_fast, c, phys0);
    put(before, c, phys0);
    const uint32_t stores = s_undo_count;
    if (s_undo_count > 0) psx_code_write_gen_move();  // the words put back bypass the bus
    while (s_undo_count > 0) {
        const Undo& u = s_undo[--s_undo_count];
        std::memcpy(interp_ram() + u.phys, &u.word, 4);
    }
    Outcome plain{fast.count, 0, 0, 0, false};
    uint32_t pc = run.pc + 4u * from;
    uint32_t store = 0;
    // The traces already hold the fast road's stores, and the GTE's records (the projections the
    // widescreen scene counts, its probes) the fast road's commands: the replay's copies would
    // double them. A call's routing is held where call_here holds it (after the delay slot), to
    // be made once.
    ++g_psx_store_diag_replay;
    const bool gte_window = gte_replay_side_effects_begin() != 0;
    ++s_calls_held;
    for (uint32_t i = from; i < fast.count; ++i) {
        if (store < stores && stores_at(run, i) && s_undo[store++].insns != g_dirty_ram_insns_run)
            differs(run, from, "instruction count at a store");
        uint32_t next = 0;
        const uint32_t insn = fetch_insn(pc);
        plain.r = exec_one_fetched(c, pc, insn, &next);
        plain.next = next;
        plain.insn = insn;
        if (i + 1u < count && !(fast.end && i + 1u == fast.count)) published_inc(g_dirty_ram_insns_run);
        pc = next;
    }
    --s_calls_held;
    if (gte_window) gte_replay_side_effects_end();
    --g_psx_store_diag_replay;
    Snapshot after_plain;
    take(&after_plain, c, phys0);
    ++g_interp_fast_verified;
    if (const char* field = first_difference(after_fast, after_plain, fast, plain)) differs(run, from, field);
}

// A run taken at the decoded-code generation in force (its words not compared) must be what RAM
// holds, its words still marked decoded: a writer that left the generation where it was would
// run stale code.
bool words_decoded(const Run& run, uint32_t phys) {
    for (uint32_t i = 0; i < run.nwords; ++i)
        if (!psx_decoded_word_at(phys + 4u * i)) return false;
    return true;
}

void check_run_current(const Run& run) {
    if (run.gen != g_psx_decoded_code_gen) return;
    const uint32_t phys = fold(run.pc);
    if (words_decoded(run, phys) && std::memcmp(interp_ram() + phys, run.words, 4u * run.nwords) == 0) return;
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter took a run whose code changed: block 0x%08X", run.pc);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

bool verify_on() {
    if (g_psx_interp_fast_verify < 0)
        g_psx_interp_fast_verify = cvx::platform::env_flag_on_if_one("PSX_INTERP_FAST_VERIFY") ? 1 : 0;
    return g_psx_interp_fast_verify != 0;
}

// One of execute_run's segments in verify mode, replayed on the plain path: out of line, so that
// execute_run's frame, which every guest call nests on the host's stack, carries no snapshot.
__attribute__((noinline)) Outcome segment_checked(CPUState* c, const Run& run, uint32_t i, uint32_t j,
                                                  bool with_branch, uint32_t count) {
    Snapshot before;
    take(&before, c, run.pc & 0x1FFFFFFFu);
    s_undo_count = 0;
    const Outcome out = segment_marking(c, run, i, i, j, with_branch, count);
    // A segment that stopped at its first instruction (a load or store the plain path must run)
    // executed nothing to compare.
    if (out.count > i) verify_segment(c, run, i, out, count, before);
    return out;
}

// The run's closing call at instruction i (its last: a JAL, or a JALR into ra to an aligned
// address, with no load pending and a delay slot that runs here), every instruction before it run
// and counted: the call's and its slot's steps as the plain path makes them, ra written before the
// slot, the slot counted as the delay-slot executor counts it; then (verify mode: once the plain
// path's replay of those steps, with the call held, agrees) the call routed and its instruction
// ended as the plain path ends it.
// The call's own steps before it is routed: what call_here makes of the call at i and its slot.
struct CallSteps {
    Outcome slot_done;
    uint32_t target;
    int32_t step;  // the load-delay step count after the call's own step
};
__attribute__((always_inline)) inline CallSteps call_steps(CPUState* c, const Run& run, uint32_t i) {
    const Op& br = run.ops[i];
    const Op& sl = run.ops[i + 1u];
    const uint32_t pc = run.pc + 4u * i;
    s_undo_count = 0;
    uint32_t charges = 0;
    const bool noted = run_noted(run);  // a store before may have cleared the marks
    g_ld.in_delay_slot = 0;
    duties(c, br, pc, &charges, noted);
    CallSteps cs;
    cs.step = g_ld.step;
    branch_outcome(c, br, pc, &cs.target);  // a JALR's register is read before ra is written
    c->gpr[31] = pc + 8u;
    duties(c, sl, pc + 4u, &charges, noted);
    run_slot(c, sl, pc + 4u, &charges);
    cs.slot_done = branch_done(c, pc, true, cs.target, charges, i + 1u, br.insn, 1u);
    return cs;
}

// call_steps in verify mode, replayed on the plain path: out of line, so that call_here's frame,
// which every guest call nests on the host's stack, carries no snapshot.
__attribute__((noinline)) CallSteps call_steps_checked(CPUState* c, const Run& run, uint32_t i, uint32_t count) {
    Snapshot before;
    take(&before, c, run.pc & 0x1FFFFFFFu);
    const CallSteps cs = call_steps(c, run, i);
    verify_segment(c, run, i, cs.slot_done, count, before);
    return cs;
}

__attribute__((noinline)) Outcome call_here(CPUState* c, const Run& run, uint32_t i, uint32_t count, bool check) {
    const Op& br = run.ops[i];
    const uint32_t pc = run.pc + 4u * i;
    const CallSteps cs = __builtin_expect(check, 0) ? call_steps_checked(c, run, i, count) : call_steps(c, run, i);
    const uint32_t target = cs.target;
    const int32_t step = cs.step;
    uint32_t next = pc + 4u;
    const uint32_t r = route_call(c, pc, target, br.kind == B_J, &next);
    c->gpr[0] = 0;
    if (g_ld.armed && g_ld.age == 2) ld_settle_branch(c, pc, s_branch_target, step, r);
    return Outcome{i + 1u, r, next, br.insn, false};
}

// Runs instructions `from` to `count` of the run (those before `from` ran already; with
// `branch`, the last is the closing branch run here with its delay slot): register instructions
// here in segments, the rest through the plain path. After a plain instruction the run goes on
// only while it is still valid (a store into the rest of the run, a DMA or an instruction-cache
// change ends it after that instruction).
Outcome execute_run(CPUState* c, const Run& run, uint32_t from, uint32_t count, bool branch, uint32_t words,
                    bool check) {
    ++s_execute_runs;
    const uint32_t nbody = branch ? count - 1u : count;
    uint32_t i = from;
    for (;;) {
        if (!g_ld.armed) {
            const uint32_t j = i < nbody && run.fast_end[i] < nbody ? run.fast_end[i] : (i < nbody ? nbody : i);
            const bool with_branch = branch && j == nbody;
            if (j > i || with_branch) {
                Outcome out;
                if (__builtin_expect(check, 0)) {
                    out = segment_checked(c, run, i, j, with_branch, count);
                } else {
                    s_undo_count = 0;
                    out = fast_segment(c, run, i, i, j, with_branch, count);
                }
                if (out.count == count || out.end) return out;
                i = out.count;
            }
        }
        if (run.close == 3 && i == run.nbody && i + 1u == count && !g_ld.armed &&
            (run.ops[i].kind != B_JR || (c->gpr[run.ops[i].rs] & 3u) == 0) && slot_runs_here(c, run.ops[i + 1u]))
            return call_here(c, run, i, count, check);
        const uint32_t pc = run.pc + 4u * i;
        const uint32_t insn = run.ops[i].insn;
        const uint64_t services = psx_device_service_calls;
        uint32_t np = pc + 4u;
        const uint32_t r = exec_one_fetched(c, pc, insn, &np);
        ++i;
        if (i == count || r != 0 || g_unsupported_seen || np != pc + 4u || !still_ok_after(c, run, i, words, insn, services))
            return Outcome{i, r, np, insn, false};
        published_inc(g_dirty_ram_insns_run);
    }
}

// fast_run's common run in verify mode, each segment replayed on the plain path: kept out of
// line, so that the run without it carries no snapshot in its frame.
__attribute__((noinline)) Outcome run_checked(CPUState* c, Run& run, uint32_t nbody, bool branch,
                                              uint32_t count, uint32_t words) {
    check_run_current(run);
    if (g_ld.armed || run.fast_end[0] < nbody) return execute_run(c, run, 0, count, branch, words, true);
    Snapshot before;
    take(&before, c, run.pc & 0x1FFFFFFFu);
    s_undo_count = 0;
    Outcome out;
    const TimingSummary* t = branch ? timing_summary(c, run) : nullptr;
    if (!t)
        out = stepped_run(c, run, nbody, branch, count);
    else
        out = summed_run(c, run, *t);
    if (out.count > 0) verify_segment(c, run, 0, out, count, before);
    if (out.count != count && !out.end) out = execute_run(c, run, out.count, count, branch, words, true);
    return out;
}

}  // namespace

bool fast_entry_load_touches_nothing(const CPUState* c, uint32_t insn) {
    const Kind k = load_kind(insn);
    if (k != K_LW && k != K_LH && k != K_LHU) return false;
    // A load from main RAM reads nothing but RAM; with a load pending or a slow feature armed
    // (a hook may move the address) its address is not known here.
    if (g_ld.armed || slow_features_armed_now()) return false;
    return fast_load_ok(k, (1u << access_width(k)) - 1u, c->gpr[rs_of(insn)] + simm_of(insn));
}

bool fast_path_on() {
    if (__builtin_expect(g_psx_interp_fast < 0, 0))
        g_psx_interp_fast = cvx::platform::env_flag_on_unless_zero("PSX_INTERP_FAST") ? 1 : 0;
    return g_psx_interp_fast != 0;
}

namespace {

// What run_from settles about the run at a PC before it runs it, all of which stays as it is
// while the chain runs only pure runs (see Known): the run, and how much of it runs.
struct Plan {
    Run* run;
    uint32_t count;  // instructions run, the close among them
    uint32_t words;  // words the run still needs (the delay slot among them)
    uint32_t nbody;  // instructions before the closing branch run here (count without branch)
    bool branch;     // the run closes with its branch run here
    bool pure;       // a pure run, run whole (its branch not cut away)
};

// run_from's lookup and cuts: pc is aligned, in main RAM's segments, and phys is pc folded (inside
// main RAM). Answers false when no run is taken.
__attribute__((always_inline)) inline bool plan_run(Plan* p, uint32_t pc, uint32_t phys, uint32_t stop,
                                                    uint64_t room, bool branch_only) {
    Run& run = run_at(pc, phys);
    if (branch_only && (run.nbody != 0 || run.close != 1)) return false;
    uint32_t count = run.count;
    if (count == 0) return false;
    bool branch = run.close == 1;
    // A sequential instruction whose next PC is the stop address ends the run there, and so does
    // the instruction guard: the caller's tail handles both after the run's last instruction.
    if (stop != 0 && __builtin_expect(stop - (pc + 4u) < 4u * run.nbody, 0) && (stop & 3u) == 0) {
        count = (stop - pc) / 4u;
        branch = false;
    }
    if (count > room) {
        count = static_cast<uint32_t>(room);
        branch = false;
    }
    if (count == 0) return false;  // a cut run never grows past its body and closing instruction
    p->run = &run;
    p->count = count;
    p->branch = branch;
    // A call's delay slot runs from its decoded word when the call runs here (call_here).
    p->words = branch || (run.close == 3 && count == run.count) ? count + 1u : count;
    p->nbody = branch ? count - 1u : count;
    p->pure = run.pure && branch;
    return true;
}

// Runs the planned run, whose run_still_ok the caller asked (its words compared by the lookup just
// now, or unchanged since).
__attribute__((always_inline)) inline FastRan run_planned(CPUState* c, const Plan& p, bool check) {
    Run& run = *p.run;
    refresh_noted(run);
    s_stores_kept = false;
    // The common run, all of whose instructions run here with no load pending at its entry, is
    // one segment: it is run as such, without the segment loop, which takes over only where the
    // segment stopped early (at a load or store for the plain path, or after an armed load).
    Outcome out;
    if (__builtin_expect(check, 0)) {
        out = run_checked(c, run, p.nbody, p.branch, p.count, p.words);
    } else if (!g_ld.armed && run.fast_end[0] >= p.nbody) {
        // Without verify mode no store keeps undo words, so the undo list is left alone.
        const TimingSummary* t = p.branch ? timing_summary(c, run) : nullptr;
        if (!t)
            out = stepped_run(c, run, p.nbody, p.branch, p.count);
        else
            out = summed_run(c, run, *t);
        if (out.count != p.count && !out.end) out = execute_run(c, run, out.count, p.count, p.branch, p.words, false);
    } else {
        out = execute_run(c, run, 0, p.count, p.branch, p.words, false);
    }
    ++g_interp_fast_runs;
    g_interp_fast_insns += out.count;
    return FastRan{out.count, out.r, out.next, out.insn};
}

// fast_run from its run lookup on: pc is aligned, in main RAM's segments, and phys is pc folded
// (inside main RAM); `check`: verify mode. *plan: what it settled, when a run ran.
__attribute__((always_inline)) inline FastRan run_from(CPUState* c, uint32_t pc, uint32_t phys, uint32_t stop,
                                                       uint64_t room, bool branch_only, bool check, Plan* plan) {
    if (!plan_run(plan, pc, phys, stop, room, branch_only)) return FastRan{};
    if (!run_still_ok(*plan->run, 0, plan->words, true)) return FastRan{};  // run_at compared the words just now
    return run_planned(c, *plan, check);
}

// fast_run's first answers: verify mode's check of the slow-feature word, then that word. A slow
// feature refuses every run: answered before the run is looked up, so an armed feature
// (widescreen sites, PGXP, hooks) costs the plain path no decoding. Answers whether runs may be
// taken; *check: verify mode.
__attribute__((always_inline)) inline bool runs_allowed(bool* check) {
    *check = __builtin_expect(g_psx_interp_fast_verify != 0, 0) && verify_on();
    if (*check) check_slow_word();
    return !slow_features_armed_now();
}

}  // namespace

FastRan fast_run(CPUState* c, uint32_t pc, uint32_t stop, uint64_t room, bool branch_only) {
    bool check;
    if (!runs_allowed(&check)) return FastRan{};
    if ((pc & 3u) || (pc & 0x1F800000u) != 0) return FastRan{};
    const uint32_t phys = pc & 0x1FFFFFFFu & g_psx_ram_mask;  // fold(pc) in main RAM's segments
    if (phys > g_psx_ram_mask - 3u) return FastRan{};
    Plan plan;
    return run_from(c, pc, phys, stop, room, branch_only, check, &plan);
}

namespace {
// Verify mode: the interrupt check at a linked transfer, asked ahead, must be the quiet one.
__attribute__((noinline, cold)) void linked_check_differs(uint32_t to) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter's linked transfer to 0x%08X had no quiet interrupt check", to);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

// Verify mode: what a known transfer or run took as settled differs from what the full tests
// answer now.
__attribute__((noinline, cold)) void known_differs(uint32_t pc, const char* what) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter's known transfer to 0x%08X: %s differs from the full test", pc,
                  what);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

// A transfer of the chain whose target's answers and run were found by the full tests while every
// run since was pure (or stored into RAM and moved nothing those tests read: s_stores_kept) and
// every transfer the common one. Nothing such a chain does moves what those tests read apart from
// the stack pointer and the counters (no plain instruction, no device service, no interrupt, no
// setter; its stores moved no generation and no switch), so a known transfer asks again only
// what can move: the cycle deadline and the run's instruction-cache generation, the interrupt
// check, the stack pointer, the debug poll's and the entry poll's counts. A loop's transfers and
// runs are known from its third round on.
struct Known {
    uint32_t to;      // the target (0: an empty entry)
    TargetAnswer* a;  // its answers, taken while they still hold `to` (the entries are shared)
    Plan plan;        // the run at `to`, a pure one, once it ran there (run null: not yet)
};

// The chain's known transfers, one entry a target by its address (a target takes the place of
// the one before it at its entry): the loops of a sort or a checksum run a handful of runs.
class KnownTable {
public:
    static constexpr uint32_t kEntries = 16;

    KnownTable() { forget(); }

    // Every answer is taken again from here on.
    void forget() {
        for (Known& e : entries_) {
            e.to = 0;
            e.plan.run = nullptr;
        }
        gen_ = g_psx_decoded_code_gen;
        kept_ = true;
    }

    Known& entry(uint32_t to) { return entries_[(to >> 2) & (kEntries - 1u)]; }

    // The entry known for `to`, or null.
    Known* find(uint32_t to) {
        Known& e = entry(to);
        return e.to == to && e.a->pc == to ? &e : nullptr;
    }

    // The run planned at e's target is kept with it.
    void keep_plan(Known& e, const Plan& p) {
        e.plan = p;
        kept_ = kept_ && p.run->gen == gen_;
    }

    // Whether the known runs and the one just run (p) are kept at the decoded-code generation in
    // force: a store moves it when it writes such a run's words (they are marked decoded), so
    // after a store run that moved it not they are still what RAM holds. A run not kept at it
    // (shards loaded) could have been written unseen: the chain takes every answer again. Every
    // run kept since the table was last forgotten was kept at the generation in force then, and
    // while it stays no run's generation moves but to it.
    bool plans_current(const Plan& p) const {
        const uint64_t gen = g_psx_decoded_code_gen;
        return p.run->gen == gen && gen == gen_ && kept_;
    }

private:
    Known entries_[kEntries];
    uint64_t gen_;  // the decoded-code generation when the table was last forgotten
    bool kept_;     // every run kept since was kept at it
};

// The checks of common_transfer that a known transfer makes again: what a pure chain moves.
__attribute__((always_inline)) inline bool known_transfer_ok(const CPUState* c) {
    return __builtin_expect(stack_region_moved(c) == 0, 1) && __builtin_expect(!debug_poll_next(), 1);
}

// A pure run's instruction as the steady-loop test reads it (SteadyOp).
SteadyOp steady_op(const Op& o) {
    const uint32_t w = o.insn, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, rd = (w >> 11) & 31u;
    SteadyOp s{};
    s.cls = SteadyOp::kRegister;
    switch (o.kind) {
    case K_SLL: case K_SRL: case K_SRA: s.a = rt; s.dest = rd; break;
    case K_SLLV: case K_SRLV: case K_SRAV: case K_ADDU: case K_SUBU: case K_AND: case K_OR: case K_XOR:
    case K_NOR: case K_SLT: case K_SLTU: s.a = rs; s.b = rt; s.dest = rd; break;
    case K_ADDIU:
        s.a = rs;
        s.dest = rt;
        s.imm = static_cast<int16_t>(w & 0xFFFFu);
        s.step = op_of(w) == 9u && rs == rt && rt != 0;  // addiu only (addi is left to the rounds one by one)
        break;
    case K_SLTI: case K_SLTIU: case K_ANDI: case K_ORI: case K_XORI: s.a = rs; s.dest = rt; break;
    case K_LUI: s.dest = rt; break;
    case K_NOP: break;  // its destination is register 0: it moves nothing
    case K_LW: case K_LH: case K_LHU: case K_LB: case K_LBU: s.cls = SteadyOp::kLoad; s.a = rs; s.dest = rt; break;
    case B_BEQ: case B_BNE:
        s.cls = SteadyOp::kBranch;
        s.cond = o.kind == B_BEQ ? SteadyOp::kEq : SteadyOp::kNe;
        s.a = rs;
        s.b = rt;
        break;
    case B_BLEZ: case B_BGTZ: case B_BLTZ: case B_BGEZ:
        s.cls = SteadyOp::kBranch;
        s.cond = o.kind == B_BLEZ ? SteadyOp::kLez
                 : o.kind == B_BGTZ ? SteadyOp::kGtz
                 : o.kind == B_BLTZ ? SteadyOp::kLtz
                                    : SteadyOp::kGez;
        s.a = rs;
        break;
    case B_J: s.cls = SteadyOp::kBranch; s.cond = SteadyOp::kAlways; break;
    default: s.cls = SteadyOp::kOther; break;  // the multiply unit keeps time of its own
    }
    return s;
}

// The watch for a steady loop along a chain (see interp_steady.h): a round is the runs from a
// transfer to its head to the next transfer there, one or two runs, all known. Every round along
// a chain is a whole one of those runs, with no check inside it but quiet ones (a due debug poll
// or maintenance, or a check that is not quiet, ends the chain at its transfer; an entry poll's
// quiet check only counts, and the step counts the ones its rounds reach), so a round whose start
// reads as the one before it (counters and moving registers aside) tells what every round after
// it does: the same again, until a branch on a moving register, a deadline or a poll decides
// otherwise. Made only where every transfer of the chain is known (nothing but records made
// between them).
struct SteadyWatch {
    uint32_t head;      // the round's first target (0: none)
    uint32_t second;    // the round's other target (0: a round of one run)
    uint32_t inside;    // transfers to the other target in the round so far
    uint32_t taken;     // round starts whose records are in rec (the newest at `newest`)
    uint32_t newest;
    uint32_t starts;    // rounds begun; the watch gives up after a few along a chain
    bool off;           // given up for the rest of the chain
    bool code_read;     // `code` holds what the round's instructions say of `code.moved`
    uint64_t verifying; // verify mode: rounds until the foretold records are compared
    Run* runs[2];
    SteadySlots slots;
    SteadyRecords rec[2];
    SteadyCode code;
    SteadyStep step;
};
constexpr uint32_t kSteadyMisses = 4;
constexpr uint32_t kSteadyStarts = 4;
// Fewer rounds than this are left to run one by one.
constexpr uint64_t kSteadyLeast = 4;

// Forgets the round (the chain ran something other than its known runs).
inline void steady_forget(SteadyWatch& w, bool check) {
    // Verify mode: the rounds a step foretold did not all run as the step said they would.
    if (check && w.verifying) known_differs(w.head, "the steady loop's rounds");
    w.verifying = 0;
    w.head = 0;
}

// Starts watching rounds at a transfer to `to`, whose run is known: its records are the first
// round's start. `other`: the PC-table slot of the chain's other known target, the round's other
// run's if it has one (its counts are taken from the start on).
void steady_start(SteadyWatch& w, const CPUState* c, uint32_t to, Run* run, DirtyRamPcEntry* slot,
                  DirtyRamPcEntry* other, bool check) {
    steady_forget(w, check);
    if (run->unsteady_gen == g_psx_code_write_gen) return;  // found not steady before
    if (++w.starts > kSteadyStarts) {
        w.off = true;  // the chain's known runs make no loop that keeps its shape
        return;
    }
    w.head = to;
    w.second = 0;
    w.inside = 0;
    w.runs[0] = run;
    w.runs[1] = nullptr;
    w.slots = SteadySlots{{slot, other != slot ? other : nullptr}};
    w.code_read = false;
    w.newest = 0;
    w.taken = 1;
    steady_take(&w.rec[0], c, w.slots, check);
}

// The loop at the watch's head is not a steady one: later chains leave it unwatched, and so
// does this one.
inline void steady_refuse(SteadyWatch& w) {
    w.runs[0]->unsteady_gen = g_psx_code_write_gen;
    w.off = true;
}

// The last loop whose instructions were read, by its runs' addresses, the registers that moved
// and the code-write generation it was read at: a wait comes back to the same loop chain after
// chain (each deadline ends one).
struct SteadyCodeSeen {
    uint32_t pc[2];
    uint32_t moved;
    uint64_t gen;
    SteadyCode code;
};
SteadyCodeSeen s_code_seen;

// Reads the round's instructions for the registers that moved (once a watch, while they stay
// the same registers). False: the loop is not a steady one.
bool steady_code(SteadyWatch& w, uint32_t moved) {
    if (w.code_read && w.code.moved == moved) return true;
    const uint32_t pc0 = w.runs[0]->pc, pc1 = w.runs[1] ? w.runs[1]->pc : 0u;
    SteadyCodeSeen& seen = s_code_seen;
    if (seen.gen == g_psx_code_write_gen && seen.moved == moved && seen.pc[0] == pc0 && seen.pc[1] == pc1) {
        w.code = seen.code;
        w.code_read = true;
        return true;
    }
    SteadyOp ops[kSteadyOps];
    uint32_t n = 0;
    for (const Run* r : w.runs) {
        if (!r) continue;
        for (uint32_t i = 0; i < r->nbody + 2u; ++i) ops[n++] = steady_op(r->ops[i]);
    }
    w.code_read = steady_read_code(&w.code, ops, n, moved);
    if (w.code_read) seen = SteadyCodeSeen{{pc0, pc1}, moved, g_psx_code_write_gen, w.code};
    return w.code_read;
}

// The cycles one round charges: its runs' costs.
inline uint32_t steady_round_cycles(const SteadyWatch& w) {
    return w.runs[0]->cost[0] + (w.runs[1] ? w.runs[1]->cost[0] : 0u);
}

// A round ended at its head: its records taken, and when its start read as the round's before
// and more alike rounds are sure to come, that many rounds made in one step (verify mode:
// foretold, and compared once they ran one by one).
__attribute__((noinline)) void steady_round(SteadyWatch& w, CPUState* c, bool check) {
    const uint32_t at = w.newest ^ 1u;
    steady_take(&w.rec[at], c, w.slots, check);
    w.newest = at;
    if (check && w.verifying) {
        if (--w.verifying == 0) {
            if (!steady_matches(c, w.rec[at], w.step)) known_differs(w.head, "the steady loop's records");
            w.runs[0]->steady_misses = 0;
            ++g_interp_steady_steps;
            g_interp_steady_rounds += w.step.rounds;
            psx_idle_skip_note_steady(w.head, w.step.rounds, steady_round_cycles(w));
            w.taken = 1;
        }
        return;
    }
    if (++w.taken < 2) return;
    const SteadyRecords& before = w.rec[at ^ 1u];
    const SteadyRecords& now = w.rec[at];
    uint32_t moved = 0;
    if (!steady_alike(before, now, &moved)) {
        if (++w.runs[0]->steady_misses >= kSteadyMisses) steady_refuse(w);
        return;
    }
    uint64_t rounds = steady_code(w, moved) ? steady_rounds_by_code(w.code, before, now) : 0u;
    if (rounds == 0) {
        if (!w.code_read) steady_refuse(w);  // its code decides otherwise
        return;
    }
    const uint32_t cost = steady_round_cycles(w);
    const uint64_t by_time = steady_rounds_by_time(before, now, cost);
    if (by_time < kSteadyLeast) {
        // A deadline, the maintenance or the debug poll is due within a few rounds, and the chain
        // ends there: nothing more to make along it.
        w.off = true;
        return;
    }
    if (by_time < rounds) rounds = by_time;
    if (rounds < kSteadyLeast) return;
    steady_plan(&w.step, before, now, rounds, w.second ? 2u : 1u, w.head);
    if (check) {
        w.verifying = rounds;
        return;
    }
    steady_make(c, w.slots, w.step);
    w.runs[0]->steady_misses = 0;
    ++g_interp_steady_steps;
    g_interp_steady_rounds += rounds;
    psx_idle_skip_note_steady(w.head, rounds, cost);
    // The watch goes on from the step's end.
    w.rec[at] = w.step.ahead;
    w.taken = 1;
}

// At a transfer to `to` whose run is known (slot: its PC-table slot, the transfer's records made).
// Out of line: the chain's own loop stays as it was for the loops that are not steady.
__attribute__((noinline)) void steady_transfer(SteadyWatch& w, CPUState* c, uint32_t to, Run* run,
                                               DirtyRamPcEntry* slot, DirtyRamPcEntry* other, bool check) {
    if (w.head == 0) {
        steady_start(w, c, to, run, slot, other, check);
    } else if (to != w.head) {
        // The round's other run: always the same one, once in a round.
        if (w.inside != 0 || (w.second != 0 && w.second != to) || (w.second == 0 && w.taken > 1)) {
            steady_start(w, c, to, run, slot, other, check);
            return;
        }
        w.second = to;
        w.runs[1] = run;
        w.inside = 1;
        if (w.slots.slot[1] != slot) {
            // The start's records hold another slot's counts: the first round starts here.
            w.slots.slot[1] = slot;
            w.taken = 0;
        }
    } else if (w.second != 0 && w.inside == 0) {
        steady_start(w, c, to, run, slot, other, check);  // a round without its other run
    } else {
        w.inside = 0;
        steady_round(w, c, check);
    }
}

// Whether the run loop, after a run that ended sequentially (f: its answer, the run's last
// instruction routing nothing to the run loop; mostly a call whose callee came back to the
// return address), would only count that instruction and take the next run at f.next, with room
// for the rest of the instruction guard (done: the dispatch's instructions before the run). So
// only where each of the run loop's steps between answers as it does in the usual case: nothing
// refused, no bail or escape, no dispatch table rows (no native hand-over is offered), the next
// PC not the stop address, aligned and on the page of the dispatch's entry (entry_phys: the page
// the run loop found runnable, so no page test), the guard not reached, and runs still allowed (a
// callee may have armed a slow feature).
inline bool goes_on_after(const FastRan& f, uint32_t stop, uint32_t entry_phys, uint64_t done) {
    const uint32_t next = f.next;
    if (next == stop || (next & 3u) != 0 || (next & 0x1F800000u) != 0) return false;
    const uint32_t phys = next & 0x1FFFFFFFu & g_psx_ram_mask;
    return (phys >> 12) == (entry_phys >> 12) && phys <= g_psx_ram_mask - 3u &&
           done + f.count < DIRTY_RAM_INSN_GUARD && g_psx_game_dispatch_rows == 0 &&
           (g_unsupported_seen | g_psx_call_bail | g_rfe_escape_pending) == 0 && !slow_features_armed_now();
}

// The runs of a dispatch after its first one (f, which goes_on_after let go on), as the run loop
// runs them: each sequential end counted and the next run taken, while goes_on_after lets them.
// Answers the last run with the count of the dispatch's instructions up to its end, for the
// chain's transfer or the run loop's tail; or, when no run was taken at a PC reached (the plain
// path runs it), nothing, with that PC and the instructions before it in `road`. Out of line:
// the chain's own loop keeps its registers for its transfers.
__attribute__((noinline)) FastRan runs_after(CPUState* c, FastRan f, uint32_t stop, uint32_t entry_phys, bool check,
                                             LinkedRoad& road) {
    uint64_t done = 0;
    do {
        published_inc(g_dirty_ram_insns_run);  // the run's last instruction, as the run loop counts it
        done += f.count;
        const uint32_t pc = f.next;
        if (check) check_slow_word();
        Plan p;
        f = run_from(c, pc, pc & 0x1FFFFFFFu & g_psx_ram_mask, stop, DIRTY_RAM_INSN_GUARD - done, false, check, &p);
        if (f.count == 0) {
            road.pc = pc;
            road.before = done;
            return f;
        }
        ++g_interp_fast_returns;
    } while (f.r == 0 && goes_on_after(f, stop, entry_phys, done));
    f.count += static_cast<uint32_t>(done);
    return f;
}

// fast_run_linked with its runs allowed; kCheck: verify mode, in which every known transfer and
// run takes the full tests too and stops the program where they answer otherwise.
template <bool kCheck>
__attribute__((always_inline)) inline FastRan run_linked(CPUState* c, uint32_t stop, LinkedRoad& road) {
    constexpr bool check = kCheck;
    // Kept in registers while the chain goes on, and given back when it ends.
    Continuation* const k = road.k;
    DirtyRamPcEntry* slot = road.slot;
    uint32_t pc = road.entry, phys = road.phys;
    KnownTable known;
    Known* cur = nullptr;  // pc's entry, while the chain has been pure since it was made
    SteadyWatch steady;    // its records are taken as rounds come
    steady.head = 0;
    steady.starts = 0;
    steady.off = false;
    steady.verifying = 0;
    FastRan f;
    for (;;) {
        const uint64_t plain_before = s_execute_runs;
        // The run is a pure one, run whole (its branch not cut away), or one with stores that
        // moved none of what the known transfers take as settled (s_stores_kept).
        bool planned;
        bool bare;  // the run is a pure one (no stores), run whole
        if (cur && cur->plan.run && cur->plan.run->pc == pc) {
            const Plan& p = cur->plan;
            if (check) {
                // The lookup would take the run as it is, and cut it the same way.
                if (p.run->gen != g_psx_decoded_code_gen || shards_loaded()) known_differs(pc, "the run's generation");
                Plan now;
                if (!plan_run(&now, pc, phys, stop, DIRTY_RAM_INSN_GUARD, false) || now.run != p.run ||
                    now.count != p.count || now.branch != p.branch)
                    known_differs(pc, "the run's plan");
            }
            // Its words were compared when it was planned, and nothing has written code since.
            f = run_still_ok(*p.run, 0, p.words, true) ? run_planned(c, p, check) : FastRan{};
            planned = p.pure || (s_stores_kept && known.plans_current(p));
            bare = p.pure;
        } else {
            Plan p;
            p.pure = false;  // plan_run sets it only where it takes a run
            f = run_from(c, pc, phys, stop, DIRTY_RAM_INSN_GUARD, false, check, &p);
            planned = f.count != 0 && (p.pure || (s_stores_kept && known.plans_current(p)));
            bare = p.pure;
            if (planned && cur) known.keep_plan(*cur, p);
        }
        // Pure: a pure run that ran here whole (none of it through execute_run), outside a device
        // service (which may run guest code, and inside which runs meet no deadline test; no run
        // moves its flag).
        bool pure = planned && s_execute_runs == plain_before && !psx_in_device_service;
        if (!pure && cur) {
            // Anything may have moved: every answer is taken again.
            known.forget();
            cur = nullptr;
            steady_forget(steady, check);
        }
        // Everything but a run closed by a taken transfer that the run loop would find common
        // goes back to the run loop's tail, asked here without a record made: an empty run, a
        // refusal, a bail, an escape, an empty PC, an interrupt check that is not the quiet one, a
        // loader candidate, an uncommon transfer; and a sequential end (mostly a call's return)
        // unless the run loop would simply go on with the next run, which the chain then does in
        // the same dispatch (runs_after; the dispatch began at pc, each run of the chain so far
        // being a dispatch's first).
        // A pure run with no stores that ran whole ended in its branch, and none of its
        // instructions can refuse, bail or escape: the test is left to the others.
        const bool whole = pure && bare && f.count != 0;
        if ((!whole || check) &&
            (f.count == 0 || f.r == 0 || g_unsupported_seen || g_psx_call_bail || g_rfe_escape_pending)) {
            if (whole) known_differs(pc, "the pure run's end");
            if (f.count == 0 || f.r != 0 || !goes_on_after(f, stop, phys, 0)) break;
            f = runs_after(c, f, stop, phys, check, road);
            if (pure) {
                // runs_after's runs are not watched for purity. A run that ends sequentially is
                // never a pure one, whole, so its answers were dropped above already; this keeps
                // the chain right should that ever change.
                known.forget();
                cur = nullptr;
                steady_forget(steady, check);
                pure = false;
            }
            if (f.count == 0 || f.r == 0 || g_unsupported_seen || g_psx_call_bail || g_rfe_escape_pending) break;
        }
        const uint32_t to = c->pc;
        if (to == 0 || !pump_boundary_quiet_ahead(c, to)) break;
        Known* kn = pure ? known.find(to) : nullptr;
        TargetAnswer* ap;
        if (kn && !check) {
            if (!known_transfer_ok(c)) break;
            ap = kn->a;
        } else {
            if (check && kn && (kn->a->gen != g_dirty_ram_answer_gen || kn->a->ram_mask != g_psx_ram_mask))
                known_differs(to, "the target's answers");
            TargetAnswer& a = target_answer(to);
            const bool common = g_overlay_loader_active == 0 && common_transfer(k, c, to, a, stop);
            if (check && kn && known_transfer_ok(c) && (!common || &a != kn->a)) known_differs(to, "the transfer");
            if (!common) break;
            ap = &a;
            if (pure && !kn) {
                // Known from here on; its run is planned when it runs.
                kn = &known.entry(to);
                *kn = Known{to, ap, Plan{}};
            }
        }
        TargetAnswer& a = *ap;
        // The run loop's tail for the common transfer, in its order: the instruction counted,
        // the quiet check, then the dispatch's records.
        published_inc(g_dirty_ram_insns_run);
        if (check) {
            bool quiet = false;
            if (pump_boundary_inline(c, to, 1, &quiet) != 0 || !quiet) linked_check_differs(to);
            check_common_transfer(k, to, a, stop, true);
        } else {
            pump_boundary_quiet_made(c, to);
        }
        // The dispatch in progress ran this one run: the run loop's count for it.
        const Step step = common_transfer_step(c, k, to, a, &slot, f.count);
        pc = to;
        phys = a.phys;
        Known* const ran = cur;
        cur = kn;
        if (__builtin_expect(step != Step::go_on_still, 0)) {
            road.step = step;
            f = FastRan{};
            break;
        }
        if (kn && kn->plan.run) {
            Run* const r = kn->plan.run;
            if (!steady.off) {
                if (steady.head == 0 && r->unsteady_gen == g_psx_code_write_gen) {
                    steady.off = true;  // a loop found not steady before: the chain goes on unwatched
                } else {
                    // The round's other run is the one that came before it.
                    DirtyRamPcEntry* const other =
                        ran && ran->to != 0 && ran->a->pc == ran->to ? ran->a->slot : nullptr;
                    steady_transfer(steady, c, to, r, slot, other, check);
                }
            }
        } else if (__builtin_expect(steady.head != 0, 0)) {
            steady_forget(steady, check);
        }
        // The common transfer found no slow feature armed, and its records arm none: runs stay
        // allowed (verify mode still checks the word before every run).
        if (check) check_slow_word();
    }
    steady_forget(steady, check);
    road.slot = slot;
    road.entry = pc;
    road.phys = phys;
    if (road.before == 0) road.pc = pc;  // else runs_after stopped before a run at road.pc
    return f;
}
}  // namespace

FastRan fast_run_linked(CPUState* c, uint32_t stop, LinkedRoad& road) {
    road.pc = road.entry;
    road.before = 0;
    bool check;
    if (!runs_allowed(&check)) return FastRan{};
    return __builtin_expect(check, 0) ? run_linked<true>(c, stop, road) : run_linked<false>(c, stop, road);
}

}  // namespace cvx_interp

extern "C" void psx_interp_fast_flush(void) {
    for (cvx_interp::Run& r : cvx_interp::s_runs) {
        r.pc = 0;
        r.gen = 0;
    }
}
