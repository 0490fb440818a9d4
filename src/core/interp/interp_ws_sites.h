// The widescreen layer's cull, width and backdrop sites as the interpreter consults them: at a
// site the layer's value replaces the plain R3000A result (a register, a branch decision, a
// loaded or stored value). Everything here runs only while g_psx_ws_interp_live is set; the
// pre-decoded fast path stands aside then.
#pragma once

#include <cstdint>

#include "machine/cpu_state.h"

extern "C" {
extern int32_t g_psx_ws_interp_live;
}

namespace cvx_interp {

inline bool ws_live() { return __builtin_expect(g_psx_ws_interp_live != 0, 0); }

// ADDI, ADDIU, SLTI, SLTIU, ORI and LUI: `a` is rs's value, `v` the plain result. Sets
// *no_pgxp when a backdrop bound replaced the value (the shadow does not follow it).
uint32_t ws_alu_imm(CPUState* c, uint32_t pc, uint32_t insn, uint32_t a, uint32_t v, bool* no_pgxp);
// ADDU, SUB, SUBU, AND, OR, SLT and SLTU.
uint32_t ws_special(CPUState* c, uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t v, bool* no_pgxp);
// REGIMM, BEQ, BNE, BLEZ and BGTZ: answers the decision to use.
bool ws_branch(uint32_t pc, uint32_t insn, uint32_t a, bool taken);
// LW (aligned), LH and LHU: the loaded value to use.
uint32_t ws_load(uint32_t pc, uint32_t insn, uint32_t v);
// SH: the half-word to store.
uint32_t ws_store_half(uint32_t pc, uint32_t v);

// The RAM word at a physical address (mirrors folded) up to 0x7FFFFF, else all ones.
uint32_t sxy_fold_word(uint32_t phys);

// The backdrop calls the interpreter makes; tests put a recording double in their place.
struct WsBackdropCalls {
    int (*preload)(void);
    int32_t (*value)(int32_t operand, int right, int32_t magnitude);
    void (*ring_note)(uint32_t pc, int kind, int32_t magnitude, int32_t operand, int32_t result, int32_t s7,
                      uint32_t cam_half, uint32_t s0_byte3, uint32_t s4, uint32_t s0);
};
extern WsBackdropCalls g_ws_backdrop_calls;

// The per-PC analysis caches: entries found valid and analyses run (for tests and diagnostics).
struct WsCacheStats {
    uint64_t hits, analyses;
};
WsCacheStats ws_cache_stats();
void ws_cache_clear();

}  // namespace cvx_interp
