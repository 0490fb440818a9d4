// One R3000A instruction at a time over the shared CPU record: integer set, COP0 moves and RFE,
// GTE moves and commands, branch and load delay slots, address errors, per-instruction timing.
#include <cstring>

#include "machine/native_contract.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_decode.h"
#include "core/interp/interp_diag.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_ld_internal.h"
#include "machine/load_delay_slot.h"
#include "core/interp/interp_ws_sites.h"
#include "machine/interp_evidence.h"
#include "machine/lockstep.h"
#include "core/native_inline.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "machine/cyc_step.h"
#include "machine/exceptions_native.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/muldiv_timing.h"
#include "core/interp/interp_divide.h"
#include "machine/psx_icache.h"
#include "machine/traps.h"
#include "machine/mod_dispatch_hooks.h"
#include "core/mod_patch_switches.h"
#include "machine/overlay_hooks.h"
#include "machine/published.h"
#include "machine/slow_features.h"

extern "C" {
int32_t g_psx_data_break_armed;
uint32_t g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char* g_unsupported_reason;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_insns_run;
}

namespace cvx_interp {

int32_t s_slot_exception;         // the delay-slot instruction entered an exception
uint32_t s_branch_target;         // taken destination of the branch being executed

namespace {

int32_t s_in_delay_slot;          // a branch delay slot is executing
// A branch that is itself the delay slot of another one: its own delay slot is the other one's
// destination, not the word after it (0: none pending). Taken by the branch as it begins.
uint32_t s_slot_at;
uint32_t s_branch_dest;           // where the branch being executed goes after its slot
uint32_t s_slot_owner = 0xFFFFFFFFu;  // the branch whose delay slot is executing (its EPC)
int32_t s_slot_chain;             // branches nested in delay slots now executing
// Branches in delay slots follow each other on the host stack; a longer chain than this (a
// loop of jumps each in the next one's slot) is refused instead of exhausting it.
constexpr int32_t kSlotChainMax = 256;
// Set by loads, MFC2 and CFC2 for the arming that follows the slot's end.
uint32_t s_arm_rt = 0;
uint32_t s_arm_old, s_arm_new;
int32_t s_arm_pgxp;  // PGXP snapshotted rt's shadow before the write

// PGXP's shadow hooks do work only while it is active; one predictable test keeps a run with
// PGXP off from paying for the calls.
inline bool pgxp_on() { return __builtin_expect(g_pgxp_active != 0, 0); }
// Before a load, MFC2 or CFC2 writes rt: PGXP snapshots the shadow the delay slot may need.
inline void pgxp_prepare(uint32_t rt) {
    if (pgxp_on()) s_arm_pgxp = psx_pgxp_load_delay_prepare(rt);
}

// Per primary opcode: 1 always runnable, 2 depends on further fields, 0 refused.
constexpr uint8_t kOpClass[64] = {
    1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0-15
    2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 16-31
    1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0,  // 32-47
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  // 48-63
};

inline uint8_t* ram() { return interp_ram(); }

// Exception codes the interpreter raises itself.
constexpr uint32_t kExcBp = 9, kExcRI = 10, kExcCpU = 11;
// COP0 debug registers: the data breakpoint's address and mask, and its control.
constexpr uint32_t kCop0Bda = 5, kCop0Dcic = 7, kCop0Bdam = 9;
// DCIC bits a data-write break needs: both super-master enables (23, 31), the master enable of
// bits 24-27 (30), the data breakpoint (25) on writes (27).
constexpr uint32_t kDcicWriteBreak = 0x80000000u | 0x40000000u | 0x08000000u | 0x02000000u | 0x00800000u;
// What a data-write hit sets in DCIC: any break (0), data break (2), data-write break (4).
constexpr uint32_t kDcicWriteHit = 0x15u;

// The instruction's slot (charged, or an overlap count used up) and the end of the overlap of
// every register it names. Branch-free: a register the instruction does not name clears entry
// 0 instead, which is put back afterwards (register 0 keeps its entry anyway).
// Always inlined, as are the two steps below: they run for nearly every instruction, and a call
// frame would cost more than their bodies.
__attribute__((always_inline)) inline void timing_slot(CPUState* c, uint32_t roles, uint32_t insn) {
    if (psx_cyc_step_slot(c)) psx_cpu_charge(1);
    if (roles) {
        uint8_t* d = c->ld_delay;
        const uint8_t d0 = d[0];
        d[(roles & ROLE_RS) ? rs_of(insn) : 0u] = 0;
        d[(roles & ROLE_RT) ? rt_of(insn) : 0u] = 0;
        d[(roles & ROLE_RD) ? rd_of(insn) : 0u] = 0;
        d[(roles & ROLE_R31) ? 31u : 0u] = 0;
        d[0] = d0;
    }
}

// Every instruction but a timed load: the pending load's cost starts its overlap.
__attribute__((always_inline)) inline void timing_step(CPUState* c, uint32_t roles, uint32_t insn) {
    timing_slot(c, roles, insn);
    psx_cyc_step_start(c);
}

// Timed-load rules for the RAM region on the direct path (no poll-proof cycles): a new load
// cancels the pending one's overlap instead of starting it.
inline void ram_load_timing(CPUState* c, uint32_t insn) {
    const uint32_t rt = rt_of(insn);
    timing_slot(c, ROLE_RS, insn);
    psx_cyc_step_cancel(c, rt);
    psx_charge_batched(c->ld_prev_target == PSX_LD_NONE ? 7u : 5u);
    c->ld_stall = 5;
    c->ld_target = static_cast<uint8_t>(rt);
}

inline bool slow_load(uint32_t a, uint32_t extra_bits) {
    return a > 0xBFFFFFFFu || (a & (0x1F800000u | extra_bits)) != 0 || (g_ls_mode | g_ds_recording | g_psx_dcache_fill) != 0;
}

inline uint32_t load_word(CPUState* c, uint32_t a, uint32_t insn) {
    a &= ~3u;
    if (slow_load(a, 0)) return psx_cyc_load_word_slow(c, a, rt_of(insn), 1u << rs_of(insn));
    ++psx_hr_runtime_fast_loads[2];
    if (load_timing_on()) ram_load_timing(c, insn);
    uint32_t v;
    std::memcpy(&v, ram() + (a & g_psx_ram_mask & 0x1FFFFFFFu), 4);
    return v;
}

inline uint32_t load_half(CPUState* c, uint32_t a, uint32_t insn) {
    if (slow_load(a, 1u)) return psx_cyc_load_half_slow(c, a, rt_of(insn), 1u << rs_of(insn));
    ++psx_hr_runtime_fast_loads[1];
    if (load_timing_on()) ram_load_timing(c, insn);
    uint16_t v;
    std::memcpy(&v, ram() + (a & g_psx_ram_mask & 0x1FFFFFFFu), 2);
    return v;
}

// Exception taken by the interpreter itself: address error (with BadVaddr), reserved
// instruction, coprocessor unusable (with the coprocessor number in Cause.CE). Raised by the
// instruction in a branch delay slot, it names the branch (EPC) and sets Cause.BD, and the
// branch leaves the vector alone.
uint32_t enter_exception(CPUState* c, uint32_t pc, uint32_t code, uint32_t cause_set = 0, bool debug = false) {
    ld_land(c);  // the handler sees final registers
    uint32_t cause = c->cop0[PSX_COP0_CAUSE] & ~(0x80000000u | 0x7Cu | (code == kExcCpU ? 0x30000000u : 0u));
    cause |= (code << 2) | cause_set;
    uint32_t epc = pc;
    if (s_in_delay_slot) {
        cause |= 0x80000000u;
        epc = s_slot_owner != 0xFFFFFFFFu ? s_slot_owner : pc - 4u;
        s_slot_exception = 1;
    }
    c->cop0[PSX_COP0_CAUSE] = cause;
    c->cop0[PSX_COP0_EPC] = epc;
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    c->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    // The debug exception has its own vector, 0x40 below the general one.
    c->pc = ((sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u) - (debug ? 0x40u : 0u);
    return 1;
}

// A store at `ad` with the data-write breakpoint armed: when the address matches BDA under
// BDAM, DCIC records the hit and the debug exception is taken before the store is made.
__attribute__((noinline)) bool data_write_break(CPUState* c, uint32_t pc, uint32_t ad) {
    // The armed flag only sends stores here: a CPU state replaced without an MTC0 (a reset)
    // must not break on a stale flag.
    if ((c->cop0[kCop0Dcic] & kDcicWriteBreak) != kDcicWriteBreak) return false;
    const uint32_t mask = c->cop0[kCop0Bdam];
    if (((ad ^ c->cop0[kCop0Bda]) & mask) != 0) return false;
    c->cop0[kCop0Dcic] |= kDcicWriteHit;
    enter_exception(c, pc, kExcBp, 0, true);
    return true;
}

inline bool store_breaks(CPUState* c, uint32_t pc, uint32_t ad) {
    return __builtin_expect(g_psx_data_break_armed != 0, 0) && data_write_break(c, pc, ad);
}

uint32_t address_error(CPUState* c, uint32_t pc, uint32_t addr, uint32_t code) {
    c->cop0[PSX_COP0_BADVADDR] = addr;
    return enter_exception(c, pc, code);
}

// An encoding the R3000A does not define: the console raises Reserved Instruction, which the
// game's handler sees like any other exception.
__attribute__((noinline)) uint32_t reserved_instruction(CPUState* c, uint32_t pc) {
    return enter_exception(c, pc, kExcRI);
}

// Coprocessor z's instructions need its usable bit in SR (COP0 only in user mode). Answers 0
// when the instruction may run, else enters Coprocessor Unusable. GTE instructions are not
// checked: translated code runs them whatever SR holds, and the interpreter must agree with it.
inline uint32_t cop_unusable(CPUState* c, uint32_t pc, uint32_t z) {
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    if (sr & (0x10000000u << z)) return 0;
    if (z == 0 && !(sr & 2u)) return 0;  // kernel mode may always use COP0
    return enter_exception(c, pc, kExcCpU, z << 28);
}

// COP1, COP3 and their loads and stores: no such coprocessor is fitted. Unusable (the usable
// bit clear, as the console leaves it) raises the exception; what the console does with the
// bit set is not known here, so that case is refused.
__attribute__((noinline)) uint32_t absent_cop(CPUState* c, uint32_t pc, uint32_t insn) {
    if (cop_unusable(c, pc, op_of(insn) & 3u)) return 1;
    return refuse(pc, insn, "primary opcode");
}

// The address of the branch at pc's delay slot: the word after it, or, for a branch that is
// itself another branch's delay slot, that branch's destination.
inline uint32_t slot_of(uint32_t pc) {
    if (__builtin_expect(s_slot_at == 0, 1)) return pc + 4u;
    const uint32_t at = s_slot_at;
    s_slot_at = 0;
    return at;
}

// Runs the delay slot at `slot` of the branch at pc, which goes to `dest` after it. Answers
// true when the slot decided the PC itself (it entered an exception, or it was a branch).
inline bool run_slot(CPUState* c, uint32_t pc, uint32_t slot, uint32_t insn, uint32_t dest) {
    s_branch_dest = dest;
    s_slot_exception = 0;
    const uint32_t owner = s_slot_owner;
    s_slot_owner = slot == pc + 4u ? 0xFFFFFFFFu : pc;
    exec_delay_slot(c, slot, insn);
    s_slot_owner = owner;
    if (s_slot_exception) {
        s_slot_exception = 0;
        return true;
    }
    return false;
}

// The delay slot, then the branch's destination (unless the slot entered an exception).
inline uint32_t finish_branch(CPUState* c, uint32_t pc, uint32_t insn, bool taken, uint32_t target) {
    const uint32_t slot = slot_of(pc);
    s_branch_target = target;
    if (run_slot(c, pc, slot, insn, taken ? target : slot + 4u)) return 1;
    c->pc = taken ? target : slot + 4u;
    return 1;
}

inline void set_arm(uint32_t rt, uint32_t old, uint32_t v) {
    s_arm_rt = rt;
    s_arm_old = old;
    s_arm_new = v;
}

// A load's value reaches rt; PGXP moves the memory shadow along; the slot is armed after the
// instruction. `ad` is the effective address (unaligned for LWL and LWR).
inline uint32_t loaded(CPUState* c, uint32_t insn, uint32_t rt, uint32_t ad, uint32_t old, uint32_t v) {
    pgxp_prepare(rt);
    c->gpr[rt] = v;
    if (pgxp_on()) psx_pgxp_load(c, insn, ad, v);
    set_arm(rt, old, v);
    return 0;
}

uint32_t exec_special(CPUState* c, uint32_t pc, uint32_t insn, uint32_t* next_pc) {
    uint32_t* r = c->gpr;
    const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    const uint32_t a = r[rs], b = r[rt];
    uint32_t v;
    switch (fn_of(insn)) {
    case 0: case 2: case 3: case 4: case 6: case 7: {
        const uint32_t fn = fn_of(insn);
        const uint32_t n = fn & 4u ? a & 31u : sa_of(insn);
        if (fn == 0 || fn == 4) v = b << n;
        else if (fn == 2 || fn == 6) v = b >> n;
        else v = static_cast<uint32_t>(static_cast<int32_t>(b) >> n);
        r[rd] = v;
        if (pgxp_on()) psx_pgxp_alu(c, insn, v, b, n);
        break;
    }
    case 8: {  // JR
        if (a & 3u) return address_error(c, pc, a, 4);
        return finish_branch(c, pc, insn, true, a);
    }
    case 9: {  // JALR
        if (rd) r[rd] = pc + 8u;
        if (a & 3u) return address_error(c, pc, a, 4);
        void* ring = (g_callret_lo < g_callret_hi && pc - g_callret_lo < g_callret_hi - g_callret_lo)
                         ? callret_begin(c, pc, a)
                         : nullptr;
        if (rd != 31) {
            const uint32_t res = finish_branch(c, pc, insn, true, a);
            if (ring) callret_end(ring, c, 14);
            return res;
        }
        s_branch_target = a;
        if (run_slot(c, pc, slot_of(pc), insn, a)) return 1;
        const uint32_t res = route_call(c, pc, a, false, next_pc);
        if (ring) callret_end(ring, c, g_route_end);
        return res;
    }
    case 12: {  // SYSCALL
        c->pc = pc;
        psx_syscall(c, insn >> 6);
        return c->pc != 0 ? 1u : 0u;
    }
    case 13: {  // BREAK
        if (!s_in_delay_slot) {
            ld_land(c);
            if (psx_break_enter_guest_vector(c, pc)) return 1;
        }
        psx_break(c, (insn >> 6) & 0xFFFFFu, pc);
    }
    case 16: case 18:
        psx_muldiv_stall_inline(c);
        v = fn_of(insn) == 16 ? c->hi : c->lo;
        r[rd] = v;
        if (pgxp_on()) psx_pgxp_alu(c, insn, v, v, 0);
        break;
    case 17: case 19:
        if (fn_of(insn) == 17) c->hi = a;
        else c->lo = a;
        if (pgxp_on()) psx_pgxp_alu(c, insn, a, a, 0);
        break;
    case 24: {
        const int64_t p = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
        c->hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
        c->lo = static_cast<uint32_t>(p);
        if (pgxp_on()) psx_pgxp_muldiv(c, insn, c->hi, c->lo, a, b);
        psx_muldiv_set_inline(c, psx_mult_latency_s_inline(static_cast<int32_t>(a)));
        break;
    }
    case 25: {
        const uint64_t p = static_cast<uint64_t>(a) * b;
        c->hi = static_cast<uint32_t>(p >> 32);
        c->lo = static_cast<uint32_t>(p);
        if (pgxp_on()) psx_pgxp_muldiv(c, insn, c->hi, c->lo, a, b);
        psx_muldiv_set_inline(c, psx_mult_latency_u_inline(a));
        break;
    }
    case 26: case 27:
        divide_into_hilo(c, fn_of(insn) == 26, a, b);
        if (pgxp_on()) psx_pgxp_muldiv(c, insn, c->hi, c->lo, a, b);
        psx_muldiv_set_inline(c, PSX_DIV_LATENCY);
        break;
    case 32: case 33: v = a + b; goto alu;  // ADD raises no overflow exception
    case 34: case 35: v = a - b; goto alu;
    case 36: v = a & b; goto alu;
    case 37: v = a | b; goto alu;
    case 38: v = a ^ b; goto alu;
    case 39: v = ~(a | b); goto alu;
    case 42: v = static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u; goto alu;
    case 43: v = a < b ? 1u : 0u; goto alu;
    default: break;  // unassigned functions execute as no-ops
    }
    return 0;
alu:
    bool ws_no_pgxp = false;
    if (ws_live()) v = ws_special(c, pc, insn, a, b, v, &ws_no_pgxp);
    r[rd] = v;
    if (pgxp_on() && !ws_no_pgxp) psx_pgxp_alu(c, insn, v, a, b);
    return 0;
}

// Out of line, as are the other rarer paths: the per-instruction path keeps fewer registers.
__attribute__((noinline)) uint32_t exec_cop0(CPUState* c, uint32_t pc, uint32_t insn) {
    if (cop_unusable(c, pc, 0)) return 1;
    const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    if (rs == 0 || rs == 2) {
        const uint32_t v = c->cop0[rd];
        c->gpr[rt] = v;
        c->ld_target = static_cast<uint8_t>(rt);
        c->ld_stall = 0;
        if (pgxp_on()) psx_pgxp_alu(c, insn, v, 0, 0);
        return 0;
    }
    if (rs == 4 || rs == 6) {
        const uint32_t v = c->gpr[rt];
        if (rd == PSX_COP0_CAUSE)
            c->cop0[rd] = (c->cop0[rd] & ~0x300u) | (v & 0x300u);
        else
            c->cop0[rd] = v;
        if (rd == kCop0Dcic) psx_data_break_rearm(c);
        if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return 0;
        const uint32_t sr = c->cop0[PSX_COP0_SR];
        if (!(sr & 1u) || !(sr & c->cop0[PSX_COP0_CAUSE] & 0x300u)) return 0;
        // In a delay slot the run loop takes the interrupt after the branch, at its destination.
        if (s_in_delay_slot) return 0;
        ld_land(c);
        c->pc = pc + 4u;
        check_with_safe_pc(c, pc + 4u, -1);
        return c->pc != pc + 4u ? 1u : 0u;
    }
    if (rs != 16 || fn_of(insn) != 16) return reserved_instruction(c, pc);  // only RFE is assigned
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    c->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    return 0;
}

__attribute__((noinline)) uint32_t exec_cop2(CPUState* c, uint32_t insn) {
    if (insn & (1u << 25)) {
        gte_execute(c, insn & 0x1FFFFFFu);
        return 0;
    }
    const uint32_t rt = rt_of(insn), rd = rd_of(insn);
    switch (rs_of(insn)) {
    case 0:
    case 2: {
        psx_gte_read(c, rt);
        const uint32_t old = c->gpr[rt], v = rs_of(insn) == 0 ? gte_read_data(c, rd) : gte_read_ctrl(c, rd);
        pgxp_prepare(rt);
        c->gpr[rt] = v;
        if (pgxp_on()) psx_pgxp_cop2(c, insn, v, 0);
        set_arm(rt, old, v);
        break;
    }
    default: {
        psx_gte_stall(c);
        const uint32_t v = c->gpr[rt];
        if (rs_of(insn) == 4) gte_write_data(c, rd, v);
        else gte_write_ctrl(c, rd, v);
        if (pgxp_on()) psx_pgxp_cop2(c, insn, v, 0);
        break;
    }
    }
    return 0;
}

// A load or store's effective address, as an armed memory-address hook may redirect it.
inline uint32_t mod_ea(CPUState* c, uint32_t pc, uint32_t insn, uint32_t ea) {
    if (__builtin_expect((g_psx_mod_interp_hooks & PSX_MOD_INTERP_INSTRUCTION) != 0, 0))
        return psx_mod_memory_address(c, pc, insn, ea);
    return ea;
}

uint32_t execute(CPUState* c, uint32_t pc, uint32_t insn, uint32_t* next_pc) {
    uint32_t* r = c->gpr;
    const uint32_t op = op_of(insn);
    const uint32_t rs = rs_of(insn), rt = rt_of(insn);
    const uint32_t a = r[rs];
    const uint32_t imm = simm_of(insn);
    uint32_t v;
    switch (op) {
    case 0: return exec_special(c, pc, insn, next_pc);
    case 1: {
        const bool lt = static_cast<int32_t>(a) < 0;
        const uint32_t which = rt;
        if (which & 16u) r[31] = pc + 8u;
        bool taken = (which & 1u) ? !lt : lt;
        if (ws_live()) taken = ws_branch(pc, insn, a, taken);
        return finish_branch(c, pc, insn, taken, pc + 4u + (imm << 2));
    }
    case 2:
    case 3: {
        const uint32_t target = ((pc + 4u) & 0xF0000000u) | ((insn & 0x3FFFFFFu) << 2);
        if (op == 2) return finish_branch(c, pc, insn, true, target);
        r[31] = pc + 8u;
        s_branch_target = target;
        if (run_slot(c, pc, slot_of(pc), insn, target)) return 1;
        return route_call(c, pc, target, true, next_pc);
    }
    case 4: case 5: case 6: case 7: {
        bool taken = op == 4 ? a == r[rt] : op == 5 ? a != r[rt] : op == 6 ? static_cast<int32_t>(a) <= 0
                                                                            : static_cast<int32_t>(a) > 0;
        if (ws_live()) taken = ws_branch(pc, insn, a, taken);
        return finish_branch(c, pc, insn, taken, pc + 4u + (imm << 2));
    }
    case 8: case 9: v = a + imm; goto alu_imm;  // ADDI raises no overflow exception
    case 10: v = static_cast<int32_t>(a) < static_cast<int32_t>(imm) ? 1u : 0u; goto alu_imm;
    case 11: v = a < imm ? 1u : 0u; goto alu_imm;
    case 12: v = a & uimm_of(insn); goto alu_imm;
    case 13: v = a | uimm_of(insn); goto alu_imm;
    case 14: v = a ^ uimm_of(insn); goto alu_imm;
    case 15: v = insn << 16; goto alu_imm;
    case 16: return exec_cop0(c, pc, insn);
    case 18: return exec_cop2(c, insn);
    case 17: case 19: case 49: case 51: case 57: case 59: return absent_cop(c, pc, insn);
    case 32: case 36: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        const uint32_t w = psx_cyc_load_byte(c, ad, rt, 1u << rs);
        const uint32_t old = r[rt];
        v = op == 32 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(w))) : (w & 0xFFu);
        return loaded(c, insn, rt, ad, old, v);
    }
    case 33: case 37: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        if (ad & 1u) return address_error(c, pc, ad, 4);
        const uint32_t h = load_half(c, ad, insn);
        const uint32_t old = r[rt];
        v = op == 33 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h))) : (h & 0xFFFFu);
        if (ws_live()) v = ws_load(pc, insn, v);
        return loaded(c, insn, rt, ad, old, v);
    }
    case 35: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        if (ad & 3u) return address_error(c, pc, ad, 4);
        v = load_word(c, ad, insn);
        if (ws_live()) v = ws_load(pc, insn, v);
        return loaded(c, insn, rt, ad, r[rt], v);
    }
    case 34: case 38: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        const uint32_t w = load_word(c, ad, insn);
        const uint32_t old = r[rt], sh = (ad & 3u) * 8u;
        v = op == 34 ? (old & (0x00FFFFFFu >> sh)) | (w << (24u - sh)) : (old & ~(0xFFFFFFFFu >> sh)) | (w >> sh);
        return loaded(c, insn, rt, ad, old, v);
    }
    case 40: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        if (store_breaks(c, pc, ad)) return 1;
        published_set(g_debug_last_store_pc, pc);
        c->write_byte(ad, static_cast<uint8_t>(r[rt]));
        if (pgxp_on()) psx_pgxp_store(c, insn, ad, r[rt]);
        break;
    }
    case 41: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        if (ad & 1u) return address_error(c, pc, ad, 5);
        if (store_breaks(c, pc, ad)) return 1;
        published_set(g_debug_last_store_pc, pc);
        const uint32_t hv = ws_live() ? ws_store_half(pc, r[rt]) : r[rt];
        c->write_half(ad, static_cast<uint16_t>(hv));
        if (pgxp_on()) psx_pgxp_store(c, insn, ad, hv);
        break;
    }
    case 43: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        if (ad & 3u) return address_error(c, pc, ad, 5);
        if (store_breaks(c, pc, ad)) return 1;
        published_set(g_debug_last_store_pc, pc);
        c->write_word(ad, r[rt]);
        if (pgxp_on()) psx_pgxp_store(c, insn, ad, r[rt]);
        break;
    }
    case 42: case 46: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm), al = ad & ~3u, sh = (ad & 3u) * 8u, x = r[rt];
        if (store_breaks(c, pc, ad)) return 1;
        published_set(g_debug_last_store_pc, pc);
        const uint32_t m = c->read_word(al);
        const uint32_t out = op == 42 ? (m & ~(0xFFFFFFFFu >> (24u - sh))) | (x >> (24u - sh))
                                      : (m & ~(0xFFFFFFFFu << sh)) | (x << sh);
        c->write_word(al, out);
        if (pgxp_on()) psx_pgxp_store(c, insn, ad, x);
        break;
    }
    case 50: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        psx_gte_stall(c);
        v = psx_cyc_lwc2_read(c, ad);
        gte_write_data(c, rt, v);
        if (pgxp_on()) psx_pgxp_cop2(c, insn, v, ad);
        break;
    }
    case 58: {
        const uint32_t ad = mod_ea(c, pc, insn, a + imm);
        if (store_breaks(c, pc, ad)) return 1;
        psx_gte_stall(c);
        published_set(g_debug_last_store_pc, pc);
        v = gte_read_data(c, rt);
        c->write_word(ad, v);
        gte_precision_store_word(ad, rt);
        if (pgxp_on()) psx_pgxp_cop2(c, insn, v, ad);
        break;
    }
    case 48: case 56:  // LWC0, SWC0
        if (cop_unusable(c, pc, 0)) return 1;
        return refuse(pc, insn, "primary opcode");
    default: return reserved_instruction(c, pc);
    }
    return 0;
alu_imm:
    bool ws_no_pgxp = false;
    if (ws_live()) v = ws_alu_imm(c, pc, insn, a, v, &ws_no_pgxp);
    r[rt] = v;
    if (pgxp_on() && !ws_no_pgxp) psx_pgxp_alu(c, insn, v, a, 0);
    return 0;
}

}  // namespace

uint8_t* g_interp_ram;

// A load whose delay slot is the branch: the branch's own register writes are done, so the
// slot resolves now rather than inside the branch's delay slot.
static inline __attribute__((always_inline)) void settle_load_before_slot(CPUState* c, uint32_t branch_insn) {
    if (g_ld.armed && g_ld.age == 1) {
        if (insn_writes_reg(branch_insn, g_ld.rt)) {
            if (pgxp_on()) psx_pgxp_load_delay_end(g_ld.rt, 1);
            g_ld.armed = 0;
            g_ld.age = 0;
        } else {
            ld_land(c);
        }
    }
}

// A branch or jump in a branch's delay slot, as the R3000A runs it: it decides and links as it
// would anywhere, its own delay slot is the instruction at the first branch's destination, and
// control then goes to its own destination (or on after that slot when it is not taken). A
// call made there returns to its own address + 8. It settles the PC itself, as a slot that
// entered an exception does.
static __attribute__((noinline)) uint32_t slot_transfer(CPUState* c, uint32_t pc, uint32_t w, uint32_t branch_insn) {
    if (s_slot_chain >= kSlotChainMax) return refuse(pc, w, "control-transfer chain in delay slots");
    settle_load_before_slot(c, branch_insn);
    const uint32_t dest = s_branch_dest;
    const int32_t saved = s_in_delay_slot;
    s_in_delay_slot = 1;
    g_ld.in_delay_slot = 1;
    ++s_slot_chain;
    s_slot_at = dest;
    uint32_t np = pc + 4u;
    const uint32_t seen = g_unsupported_seen;
    g_unsupported_seen = 0;
    const uint32_t r = exec_one_fetched(c, pc, w, &np);
    s_slot_at = 0;  // a branch refused or faulting before it took its slot
    const uint32_t refused = g_unsupported_seen;
    g_unsupported_seen |= seen;
    --s_slot_chain;
    published_inc(g_dirty_ram_insns_run);
    s_in_delay_slot = saved;
    // A call that returned answers "continue at np"; everything else left the PC in the record.
    if (!r) c->pc = np;
    s_slot_exception = 1;
    return refused;
}

uint32_t refuse(uint32_t pc, uint32_t insn, const char* reason) {
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    return 1;
}

}  // namespace cvx_interp

using namespace cvx_interp;

extern "C" {

uint32_t fetch_word(uint32_t phys) { return fetch_insn(phys); }

void psx_data_break_rearm(const CPUState* cpu) {
    g_psx_data_break_armed = (cpu->cop0[kCop0Dcic] & kDcicWriteBreak) == kDcicWriteBreak ? 1 : 0;
    psx_slow_feature_set(PSX_SLOW_DATA_BREAK, g_psx_data_break_armed);
}

uint32_t exec_one_fetched(CPUState* c, uint32_t pc, uint32_t insn, uint32_t* next_pc) {
    *next_pc = pc + 4u;
    const uint32_t op = op_of(insn);
    if (__builtin_expect(kOpClass[op] != 1, 0)) {
        const char* why = refusal_reason(insn);
        if (why) return refuse(pc, insn, why);
    }

    const int32_t began_in_slot = g_ld.in_delay_slot;
    g_ld.in_delay_slot = 0;
    const uint64_t token = ld_begin(c, pc, insn);
    const int32_t step = g_ld.step;

    // While a mod armed them, before decode: the instruction hooks of pc, the draw-distance clamp
    // and the immediate patch (the word executed from here on may differ from the fetched one).
    // One predictable test while nothing is armed; a refused instruction was refused above, so a
    // refusal still changes nothing else.
    if (__builtin_expect(g_psx_mod_interp_hooks != 0, 0)) insn = psx_mod_interp_step(c, pc, insn);

    note_executed(pc);

    if (!g_ls_replay_active) {
        const int32_t ic = g_psx_icache_active;
        if (__builtin_expect(ic > 0, 1)) {
            if (g_psx_icache_tv[(pc >> 2) & 1023u] != pc) psx_icache_fetch_miss(c, pc);
        } else if (ic < 0) {
            psx_icache_fetch(c, pc);
        }
        if (op < 32 || op > 38) {
            const uint32_t roles = op == 0 ? special_roles[fn_of(insn)]
                                           : (op == 1 ? (ROLE_RS | ((insn & (16u << 16)) ? ROLE_R31 : 0)) : op_roles[op]);
            timing_step(c, roles, insn);
        }
    } else {
        g_ls_access_pc = pc;  // a replay mismatch names the instruction that made the access
    }

    // s_arm_rt is 0 here: whoever sets it is consumed below before the instruction ends.
    const uint32_t result = execute(c, pc, insn, next_pc);
    c->gpr[0] = 0;

    if (token) dirty_ram_ld_delay_end(c, token, insn);
    if (s_arm_rt) {
        ld_arm(c, s_arm_rt, s_arm_old, s_arm_new, pc, step, began_in_slot, s_arm_pgxp);
        s_arm_rt = 0;
        s_arm_pgxp = 0;
    } else if (g_ld.armed && g_ld.age == 2) {
        ld_settle_branch(c, pc, s_branch_target, step, result);
    }
    return result;
}

uint32_t exec_delay_slot(CPUState* c, uint32_t pc, uint32_t branch_insn) {
    const uint32_t w = fetch_insn(pc & 0x1FFFFFFFu);
    if (__builtin_expect(is_control_transfer(w), 0)) return slot_transfer(c, pc, w, branch_insn);
    settle_load_before_slot(c, branch_insn);
    const int32_t saved = s_in_delay_slot;
    s_in_delay_slot = 1;
    g_ld.in_delay_slot = 1;
    uint32_t np;
    const uint32_t seen = g_unsupported_seen;
    g_unsupported_seen = 0;
    exec_one_fetched(c, pc, w, &np);
    const uint32_t refused = g_unsupported_seen;
    g_unsupported_seen |= seen;
    published_inc(g_dirty_ram_insns_run);
    s_in_delay_slot = saved;
    return refused;
}

}  // extern "C"
