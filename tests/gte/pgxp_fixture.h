// Shared helpers of the PGXP tests: MIPS instruction encodings and a fixture that leaves the
// PGXP switches as a fresh process has them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/cpu_state.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"
#include "gte/pgxp_gpu.h"

namespace pgxp_test {

// Encodes MIPS instructions, reports them to the PGXP hooks and reads the resulting shadows back
// as comparable values. A test derived from PgxpTest starts with PGXP on, places a position with
// project, moves it with lw and sw or direct hook calls, and inspects it with mem, gpr or gte. The
// switches are global to the process, so TearDown has to reset what a test may have changed.
// Register fields are not masked and must stay below 32.
inline uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | ((uint32_t)imm & 0xFFFFu);
}
// The primary opcode of these instructions is 0, so it needs no term.
inline uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
inline uint32_t cop2_move(uint32_t sub, uint32_t rt, uint32_t rd) { return 0x12u << 26 | sub << 21 | rt << 16 | rd << 11; }

// The groups belong to different fields and share numbers: LH and F_ADDU are both 0x21. Plain
// names go to itype, F_ names to rtype, and the last row is the sub field of cop2_move.
enum : uint32_t {
    LB = 0x20, LH = 0x21, LWL = 0x22, LW = 0x23, LBU = 0x24, LHU = 0x25, LWR = 0x26,
    SB = 0x28, SH = 0x29, SWL = 0x2A, SW = 0x2B, SWR = 0x2E, LWC2 = 0x32, SWC2 = 0x3A,
    ADDI = 0x08, ADDIU = 0x09, ANDI = 0x0C, ORI = 0x0D, LUI = 0x0F,
    F_SLL = 0x00, F_SRL = 0x02, F_SRA = 0x03, F_MFHI = 0x10, F_MTHI = 0x11, F_MFLO = 0x12, F_MULT = 0x18,
    F_DIV = 0x1A, F_ADDU = 0x21, F_SUBU = 0x23, F_AND = 0x24, F_OR = 0x25,
    MFC2 = 0, CFC2 = 2, MTC2 = 4, CTC2 = 6
};

// Converts to 16.16 and cuts towards zero beyond 1/65536; 20.25 becomes 1327104. The magnitude
// must stay below 32768.
inline int32_t fix(double v) { return (int32_t)(v * 65536.0); }
inline uint32_t sxy_word(int16_t x, int16_t y) { return (uint32_t)(uint16_t)y << 16 | (uint16_t)x; }

// The defaults equal a wiped slot, so comparing with Shadow{} tests for a cleared one.
struct Shadow {
    int live = 0;
    uint32_t value = 0, flags = 0, z = 0;
    int32_t x = 0, y = 0;
    bool operator==(const Shadow& o) const {
        return live == o.live && value == o.value && flags == o.flags && z == o.z && x == o.x && y == o.y;
    }
};
inline Shadow shadow(int space, uint32_t key) {
    Shadow s;
    pgxp_debug_shadow(space, key, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
inline Shadow mem(uint32_t addr) { return shadow(0, addr); }
inline Shadow gpr(uint32_t r) { return shadow(1, r); }
inline Shadow gte(uint32_t r) { return shadow(2, r); }

class PgxpTest : public ::testing::Test {
protected:
    void SetUp() override { pgxp_set_enabled(1); }
    void TearDown() override {
        // Drops a load still waiting for its delay slot, so it cannot reach the next test.
        psx_pgxp_load_delay_discard();
        pgxp_set_cpu_mode(0);
        pgxp_set_preserve_projection(0);
        pgxp_set_tolerance(0.5f);
        pgxp_set_position_fallback(1);
        pgxp_set_projection_tracking(0);
        pgxp_set_source_tracking(0);
        pgxp_set_enabled(0);
    }
    // Runs a word load of `value` from `addr` into rt as the interpreter reports it.
    void lw(uint32_t rt, uint32_t addr, uint32_t value) { psx_pgxp_load(&cpu, itype(LW, 0, rt, 0), addr, value); }
    void sw(uint32_t rt, uint32_t addr, uint32_t value) { psx_pgxp_store(&cpu, itype(SW, 0, rt, 0), addr, value); }
    // Puts a precise screen word into SXY2 the way a perspective transformation does.
    void project(double x, double y, uint16_t z) {
        // The shift on the fixed-point value rounds down, not towards zero: -49.75 gives -50.
        const uint32_t w = sxy_word((int16_t)(fix(x) >> 16), (int16_t)(fix(y) >> 16));
        pgxp_gte_push_sxy(fix(x), fix(y), z, w);
        // The integer FIFO moves in step with the PGXP one, oldest entry first so none is
        // overwritten before it is copied. Register 15 mirrors 14.
        cpu.cop2_data[12] = cpu.cop2_data[13];
        cpu.cop2_data[13] = cpu.cop2_data[14];
        cpu.cop2_data[14] = cpu.cop2_data[15] = w;
    }
    CPUState cpu{};
};

}  // namespace pgxp_test
