// Role tables, refusals and the decodability test.
#include "core/interp/interp.h"
#include "core/interp/interp_decode.h"

namespace cvx_interp {

namespace {
constexpr uint8_t S = ROLE_RS, T = ROLE_RT, D = ROLE_RD, R31 = ROLE_R31;
}

// Indexed by the function field under opcode 0. An entry ORs the register fields the instruction
// names, read or written alike, so ADD gives S | T | D. SYSCALL and BREAK hold 0, as unassigned
// codes do, so 0 does not mark an invalid encoding.
const uint8_t special_roles[64] = {
    T | D, 0, T | D, T | D, S | T | D, 0, S | T | D, S | T | D,  // SLL .. SRAV
    S | D, S | D, 0, 0, 0, 0, 0, 0,                              // JR, JALR
    D, S, D, S, 0, 0, 0, 0,                                      // MFHI, MTHI, MFLO, MTLO
    S | T, S | T, S | T, S | T, 0, 0, 0, 0,                      // MULT .. DIVU
    S | T | D, S | T | D, S | T | D, S | T | D, S | T | D, S | T | D, S | T | D, S | T | D,  // ADD .. NOR
    0, 0, S | T | D, S | T | D, 0, 0, 0, 0,                      // SLT, SLTU
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};

// Indexed by the primary opcode. Loads mark only their base register, and a 0 is no proof that no
// register is touched: MFC0, under opcode 16, writes rt. insn_writes_reg answers for both.
const uint8_t op_roles[64] = {
    0, S, 0, R31, S | T, S | T, S, S,                  // SPECIAL(unused), REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ
    S | T, S | T, S | T, S | T, S | T, S | T, S | T, T,  // ADDI .. LUI
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    S, S, S, S, S, S, S, 0,                            // LB .. LWR
    S | T, S | T, S | T, S | T, 0, 0, S | T, 0,        // SB, SH, SWL, SW, SWR
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};

// Answers null when the interpreter takes the word, else a fixed string naming the refused field.
const char* refusal_reason(uint32_t insn) {
    const uint32_t op = op_of(insn);
    switch (op) {
    case 1: {
        const uint32_t rt = rt_of(insn);
        return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? nullptr : "REGIMM rt";
    }
    case 18: {
        // Bit 25 marks a coprocessor command, which has no register-move selector to test.
        if (insn & (1u << 25)) return nullptr;
        const uint32_t rs = rs_of(insn);
        return (rs == 0 || rs == 2 || rs == 4 || rs == 6) ? nullptr : "COP2 op";
    }
    default:
        break;
    }
    // Everything else reaches the executor: unassigned encodings raise Reserved Instruction,
    // coprocessor instructions may raise Coprocessor Unusable.
    return nullptr;
}

// Register 0 is not special here: the all-zero word (SLL with rd 0) answers true for r = 0.
bool insn_writes_reg(uint32_t insn, uint32_t r) {
    const uint32_t op = op_of(insn);
    switch (op) {
    case 0: {
        if (rd_of(insn) != r) return false;
        const uint32_t f = fn_of(insn);
        return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 9 || f == 16 || f == 18 ||
               (f >= 32 && f <= 39) || f == 42 || f == 43;
    }
    case 1:
        // The linking branches write r31 whether or not they are taken, so the condition plays no
        // part.
        return r == 31 && (rt_of(insn) == 16 || rt_of(insn) == 17);
    case 3:
        return r == 31;
    case 16:
        return rs_of(insn) == 0 && rt_of(insn) == r;
    case 18:
        return (rs_of(insn) == 0 || rs_of(insn) == 2) && rt_of(insn) == r;
    default:
        break;
    }
    // Immediate arithmetic and loads: 0x8C820000 has opcode 35 and rt 2, so it answers true for r
    // = 2 alone.
    if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) return rt_of(insn) == r;
    return false;
}

}  // namespace cvx_interp

// A plausibility test on the opcode, plus the function or rt field for opcodes 0 and 1. A zero
// word passes as SLL; 0xFFFFFFFF, opcode 63, fails.
extern "C" int dirty_ram_word_looks_decodable(uint32_t insn) {
    using namespace cvx_interp;
    const uint32_t op = op_of(insn);
    if (op == 0) {
        const uint32_t f = fn_of(insn);
        return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 8 || f == 9 || f == 12 || f == 13 ||
               (f >= 16 && f <= 19) || (f >= 24 && f <= 27) || (f >= 32 && f <= 39) || f == 42 || f == 43;
    }
    if (op == 1) {
        const uint32_t rt = rt_of(insn);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    // Stricter than refusal_reason on opcodes such as 17, looser on 18, whose rs is not checked.
    return (op >= 2 && op <= 16) || op == 18 || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 ||
           op == 48 || op == 50 || op == 56 || op == 58;
}
