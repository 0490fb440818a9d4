// Instruction fields, the register-role tables of the timing step and the encodings the
// interpreter refuses. Internal to the interpreter.
#pragma once

#include <cstdint>

namespace cvx_interp {

inline uint32_t op_of(uint32_t i) { return i >> 26; }
inline uint32_t rs_of(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t rt_of(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t rd_of(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t sa_of(uint32_t i) { return (i >> 6) & 31u; }
inline uint32_t fn_of(uint32_t i) { return i & 63u; }
inline uint32_t simm_of(uint32_t i) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(i))); }
inline uint32_t uimm_of(uint32_t i) { return i & 0xFFFFu; }

// Role bits: which registers an instruction names, for the timing step.
enum : uint8_t { ROLE_RS = 1, ROLE_RT = 2, ROLE_RD = 4, ROLE_R31 = 8 };
extern const uint8_t special_roles[64];
extern const uint8_t op_roles[64];

// The refusal text for an encoding the interpreter cannot run, or null.
const char* refusal_reason(uint32_t insn);

// Control transfers (not allowed in a delay slot).
inline bool is_control_transfer(uint32_t insn) {
    const uint32_t op = op_of(insn);
    if (op >= 1 && op <= 7) return true;
    return op == 0 && (fn_of(insn) == 8 || fn_of(insn) == 9);
}

// Calls: JAL and JALR (whatever register JALR links).
inline bool is_jal_or_jalr(uint32_t insn) { return op_of(insn) == 3 || (op_of(insn) == 0 && fn_of(insn) == 9); }

// Whether the instruction writes register r (the load-delay slot's "own value wins" test).
bool insn_writes_reg(uint32_t insn, uint32_t r);

}  // namespace cvx_interp
