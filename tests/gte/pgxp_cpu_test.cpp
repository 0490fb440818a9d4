// CPU-side hooks in the order the interpreter calls them.
#include <cmath>
#include <cstring>

#include "gte/pgxp_fixture.h"
#include "gte/pgxp_native.h"

namespace {

using namespace pgxp_test;

// Feeds the CPU hooks instruction by instruction and checks which parts of a shadow survive each
// one. precise_word puts a sub-pixel position in memory, lw brings it into a register, and the
// ALU, store and load-delay hooks then act on it. scalar_reg and scalar_of do the same for single
// fractional values, which follow arithmetic in CPU mode. Each hook is given the integer results
// the interpreter would have computed, so a test must pass consistent values.
class PgxpCpuTest : public PgxpTest {
protected:
    // A memory word holding a precise screen position (stored from SXY2 by SWC2).
    uint32_t precise_word(uint32_t addr, double x, double y, uint16_t z = 500) {
        // The integer word holds the rounded-down coordinates: (10.5, 20.25) gives 0x0014000A, x
        // in the low half.
        project(x, y, z);
        const uint32_t w = cpu.cop2_data[14];
        psx_pgxp_cop2(&cpu, itype(SWC2, 0, 14, 0), w, addr);
        return w;
    }
    // Gives register r the value v with the scalar s (CPU mode).
    void scalar_reg(uint32_t r, uint32_t v, double s) {
        uint32_t regs[35] = {};
        regs[r] = v;
        // ASSERT_EQ returns from this helper only; the calling test records the failure and runs
        // on.
        ASSERT_EQ(pgxp_native_scalar_gpr(regs, r, s, 1), 1);
    }
    double scalar_of(uint32_t r, uint32_t v) {
        uint64_t bits = 0;
        // -12345.0 stands for "no scalar" and is not a value any of the tests produces.
        if (!pgxp_native_gpr_scalar(r, v, &bits)) return -12345.0;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    static constexpr uint32_t A = 0x80004000u;
};

TEST_F(PgxpCpuTest, WordLoadOfAChangedWordKeepsTheUnchangedHalf) {
    const uint32_t w = precise_word(A, 10.5, 20.25);
    const uint32_t changed = (w & 0xFFFF0000u) | 11u;  // the game rewrote the low half
    // The loaded word is 0x0014000B against a shadow made for 0x0014000A. The high half still
    // matches, so y is kept, while x and the depth are dropped.
    lw(8, A, changed);
    const Shadow r = gpr(8);
    EXPECT_EQ(r.value, changed);
    EXPECT_EQ(r.flags, (uint32_t)PGXP_Y_VALID);  // x and z gone
    EXPECT_EQ(r.y, fix(20.25));
}

TEST_F(PgxpCpuTest, HalfLoadFromTheHighHalfGivesThePreciseY) {
    const uint32_t w = precise_word(A, 10.5, -20.25);
    // The high half is -21 as an integer, and LH sign-extends it. The precise -20.25 moves into
    // the x part, and the upper half becomes the whole number -1, which is 0xFFFF0000 in 16.16.
    psx_pgxp_load(&cpu, itype(LH, 0, 8, 2), A + 2, (uint32_t)(int32_t)(int16_t)(w >> 16));
    const Shadow r = gpr(8);
    EXPECT_EQ(r.flags, (uint32_t)(PGXP_X_VALID | PGXP_Y_VALID));
    EXPECT_EQ(r.x, fix(-20.25));
    EXPECT_EQ((uint32_t)r.y, 0xFFFF0000u);  // exact sign extension
}

TEST_F(PgxpCpuTest, ByteStoreDropsOnlyTheHalfItTouches) {
    precise_word(A, 10.5, 20.25);
    // Byte 3 lies in the high half, so y loses its precision and x keeps it.
    psx_pgxp_store(&cpu, itype(SB, 0, 8, 0), A + 3, 0x7F);
    const Shadow s = mem(A);
    EXPECT_EQ(s.flags, (uint32_t)PGXP_X_VALID);
    EXPECT_EQ(s.x, fix(10.5));
    EXPECT_EQ(s.value >> 24, 0x7Fu);
}

TEST_F(PgxpCpuTest, AddImmediate) {
    const uint32_t w = precise_word(A, 10.5, 20.25);
    lw(8, A, w);
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 9, 0), w, w, 0);
    EXPECT_EQ(gpr(9).x, fix(10.5));  // a move, even without CPU mode
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 10, 4), w + 4, w, 0);
    EXPECT_EQ(gpr(10).flags, 0u);    // arithmetic needs CPU mode
    pgxp_set_cpu_mode(1);
    // The low half goes from 10 to 14 without a carry, so x moves by a whole 4 to 14.5 and y and
    // depth stay.
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 10, 4), w + 4, w, 0);
    EXPECT_EQ(gpr(10).x, fix(14.5));
    EXPECT_EQ(gpr(10).y, fix(20.25));
    EXPECT_EQ(gpr(10).flags & PGXP_Z_VALID, (uint32_t)PGXP_Z_VALID);
}

TEST_F(PgxpCpuTest, AdditionCarryingIntoTheHighHalfIsPlain) {
    pgxp_set_cpu_mode(1);
    const uint32_t w = precise_word(A, 10.5, 20.25);
    lw(8, A, w);
    const uint32_t other = 0xFFFFu;
    // 0x000A + 0xFFFF overflows the low half and raises the high half by one, so the halves cannot
    // be followed separately. The result is a live shadow with no precise parts.
    psx_pgxp_alu(&cpu, rtype(F_ADDU, 8, 9, 10), w + other, w, other);
    EXPECT_EQ(gpr(10).flags, 0u);
    EXPECT_EQ(gpr(10).live, 1);
    // Adding 2 stays inside the low half, and precision is kept again.
    psx_pgxp_alu(&cpu, rtype(F_ADDU, 8, 9, 10), w + 2, w, 2);
    EXPECT_EQ(gpr(10).x, fix(12.5));
}

TEST_F(PgxpCpuTest, MaskingKeepsThePositionOnlyWhileTheCoordinateBitsSurvive) {
    const uint32_t w = precise_word(A, -100.5, 3.0);
    lw(8, A, w);
    const uint32_t lo = w & 0xFFFFu;  // -101 as a 16-bit half
    psx_pgxp_alu(&cpu, itype(ANDI, 8, 9, 0x7FF), lo & 0x7FFu, w, 0);
    const Shadow keep = gpr(9);
    EXPECT_EQ(keep.flags & PGXP_X_VALID, (uint32_t)PGXP_X_VALID);
    // -101 is 0xFF9B, and masking with 0x7FF leaves 0x79B = 1947, which is 2048 more. The precise
    // x shifts by the same amount, from -100.5 to 1947.5.
    EXPECT_EQ(keep.x, fix(-100.5) + (int32_t)(((lo & 0x7FFu) - (uint32_t)(int16_t)lo) << 16));
    // This mask leaves 923 and cuts into the coordinate bits, so x is no longer valid.
    psx_pgxp_alu(&cpu, itype(ANDI, 8, 9, 0x3FF), lo & 0x3FFu, w, 0);
    EXPECT_EQ(gpr(9).flags & PGXP_X_VALID, 0u);
}

TEST_F(PgxpCpuTest, ScalarsFollowShiftsMultiplyAndDivide) {
    pgxp_set_cpu_mode(1);
    scalar_reg(8, 5, 5.0);
    // The integer result drops the half, 5 >> 1 = 2, but the scalar keeps 2.5. Shifting left by 2
    // then gives 10.0 beside the integer 8.
    psx_pgxp_alu(&cpu, rtype(F_SRA, 0, 8, 9, 1), 2, 5, 1);
    EXPECT_EQ(scalar_of(9, 2), 2.5);
    psx_pgxp_alu(&cpu, rtype(F_SLL, 0, 9, 10, 2), 8, 2, 2);
    EXPECT_EQ(scalar_of(10, 8), 10.0);
    scalar_reg(11, 3, 2.75);
    // The results are passed as HI, then LO: 8 * 3 leaves 0 and 24. The scalar product is 10.0 *
    // 2.75 = 27.5, and MFLO carries it into r12.
    psx_pgxp_muldiv(&cpu, rtype(F_MULT, 10, 11, 0), 0, 24, 8, 3);
    psx_pgxp_alu(&cpu, rtype(F_MFLO, 0, 0, 12), 24, 24, 0);
    EXPECT_EQ(scalar_of(12, 24), 27.5);
    psx_pgxp_muldiv(&cpu, rtype(F_DIV, 10, 11, 0), 2, 2, 8, 3);
    psx_pgxp_alu(&cpu, rtype(F_MFLO, 0, 0, 12), 2, 2, 0);
    EXPECT_NEAR(scalar_of(12, 2), 10.0 / 2.75, 1e-12);
    // Dividing by a zero register gives no scalar.
    psx_pgxp_muldiv(&cpu, rtype(F_DIV, 10, 0, 0), 8, 0xFFFFFFFFu, 8, 0);
    psx_pgxp_alu(&cpu, rtype(F_MFLO, 0, 0, 12), 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    EXPECT_EQ(scalar_of(12, 0xFFFFFFFFu), -12345.0);
}

TEST_F(PgxpCpuTest, WordStoreOfAScalarWritesAPreciseFraction) {
    pgxp_set_cpu_mode(1);
    scalar_reg(8, 100, 99.7);
    sw(8, A, 100);
    const Shadow s = mem(A);
    EXPECT_EQ(s.flags, (uint32_t)(PGXP_X_VALID | PGXP_Y_VALID | PGXP_X_FRACTION));
    // The fraction is taken from the scalar, not from the integer word: 99.7 * 65536 rounds down
    // to 6533939, although the register holds 100.
    EXPECT_EQ(s.x, (int32_t)std::floor(99.7 * 65536.0));
    // The store ring saw it, with the register's shadow as it was.
    const PGXPStoreRingEntry* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t n = pgxp_store_ring(&ring, &cap);
    ASSERT_GE(n, 1u);
    // The returned count is a running total, so the newest entry sits at (n - 1) % cap. 43 is the
    // SW opcode.
    EXPECT_EQ(ring[(n - 1) % cap].op, 43);
    EXPECT_EQ(ring[(n - 1) % cap].address, A);
    // A store of register 0 records no live source.
    sw(0, A + 4, 0);
    const uint64_t m = pgxp_store_ring(&ring, &cap);
    EXPECT_EQ(m, n + 1);
    EXPECT_EQ(ring[(m - 1) % cap].src_live, 0);
    EXPECT_EQ(ring[(m - 1) % cap].src_flags, 0);
}

TEST_F(PgxpCpuTest, LoadDelaySlotSeesTheOldShadow) {
    const uint32_t w = precise_word(A, 10.5, 20.25);
    sw(0, A + 8, 0);
    lw(8, A + 8, 0);  // r8 holds a plain 0 before the load
    // The order matters: prepare saves the old shadow before the load overwrites it, arm follows
    // the load, begin brings the old one back for the slot, and end installs the loaded one.
    ASSERT_EQ(psx_pgxp_load_delay_prepare(8), 1);
    lw(8, A, w);
    EXPECT_EQ(psx_pgxp_load_delay_arm(8), 8u);
    psx_pgxp_load_delay_begin(8);
    EXPECT_EQ(gpr(8).value, 0u);  // the delay-slot instruction reads the old register
    psx_pgxp_load_delay_end(8, 0);
    EXPECT_EQ(gpr(8).value, w);
    EXPECT_EQ(gpr(8).x, fix(10.5));
}

TEST_F(PgxpCpuTest, DelaySlotThatOverwritesTheTargetWins) {
    const uint32_t w = precise_word(A, 10.5, 20.25);
    ASSERT_EQ(psx_pgxp_load_delay_prepare(8), 1);
    lw(8, A, w);
    psx_pgxp_load_delay_arm(8);
    psx_pgxp_load_delay_begin(8);
    psx_pgxp_alu(&cpu, itype(LUI, 0, 8, 0x1234), 0x12340000u, 0, 0);  // lui r8 in the slot
    // The 1 reports that the slot instruction wrote r8 itself, so the pending shadow of the load
    // must not replace it.
    psx_pgxp_load_delay_end(8, 1);
    EXPECT_EQ(gpr(8).value, 0x12340000u);
    EXPECT_EQ(gpr(8).y, 0x12340000);
    // A register that was never prepared is not armed.
    EXPECT_EQ(psx_pgxp_load_delay_prepare(0), 0);
    psx_pgxp_load_delay_arm(9);
    psx_pgxp_load_delay_begin(9);
    psx_pgxp_load_delay_end(9, 0);
}

TEST_F(PgxpCpuTest, ShiftBySixteenMovesAHalf) {
    pgxp_set_cpu_mode(1);
    const uint32_t w = precise_word(A, 10.5, 20.25);
    lw(8, A, w);
    // The high half moves down, so y = 20.25 becomes x. The new y is 0 because the sign extension
    // of a positive 20 is zero.
    psx_pgxp_alu(&cpu, rtype(F_SRA, 0, 8, 9, 16), (uint32_t)((int32_t)w >> 16), w, 16);
    EXPECT_EQ(gpr(9).x, fix(20.25));
    EXPECT_EQ(gpr(9).y, 0);
    // The other direction: x = 10.5 moves up into y, and the emptied low half is an exact 0.
    psx_pgxp_alu(&cpu, rtype(F_SLL, 0, 8, 10, 16), w << 16, w, 16);
    EXPECT_EQ(gpr(10).y, fix(10.5));
    EXPECT_EQ(gpr(10).x, 0);
}

}  // namespace
