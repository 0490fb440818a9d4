// GTE-side tracking: register transfers, the SXY FIFO, MVMVA scalars, precise projection, NCLIP.
#include <cstring>

#include "gte/pgxp_fixture.h"
#include "gte/pgxp_native.h"

namespace {

using namespace pgxp_test;

class PgxpGteSideTest : public PgxpTest {
protected:
    double gte_scalar(uint32_t r, uint32_t v) {
        uint64_t bits = 0;
        if (!pgxp_native_gte_scalar(r, v, &bits)) return -12345.0;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

TEST_F(PgxpGteSideTest, MoveToSxypThenFromSxy2KeepsThePreciseShadow) {
    project(10.5, 20.25, 300);
    const uint32_t w = cpu.cop2_data[14];
    psx_pgxp_cop2(&cpu, cop2_move(MFC2, 5, 14), w, 0);
    EXPECT_EQ(gpr(5).x, fix(10.5));
    project(1, 2, 3);  // SXY2 now holds something else
    pgxp_gte_reg_written(15, w);  // the GTE's own write of SXYP pushes the FIFO
    psx_pgxp_cop2(&cpu, cop2_move(MTC2, 5, 15), w, 0);
    psx_pgxp_cop2(&cpu, cop2_move(MFC2, 6, 14), w, 0);
    const Shadow r = gpr(6);
    EXPECT_EQ(r.x, fix(10.5));
    EXPECT_EQ(r.y, fix(20.25));
    EXPECT_EQ(r.z, 300u);
}

TEST_F(PgxpGteSideTest, PushShiftsTheFifoAndMirrorsSxyp) {
    project(1.5, 1.5, 10);
    project(2.5, 2.5, 20);
    project(3.5, 3.5, 30);
    EXPECT_EQ(gte(12).x, fix(1.5));
    EXPECT_EQ(gte(13).x, fix(2.5));
    EXPECT_EQ(gte(14).x, fix(3.5));
    EXPECT_TRUE(gte(15) == gte(14));
    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_get_gte_sxy_checked(1, cpu.cop2_data[13], 1, &x, &y), 1);
    EXPECT_EQ(y, fix(2.5));
    EXPECT_EQ(pgxp_get_gte_sxy_checked(1, cpu.cop2_data[13] + 1, 1, &x, &y), 0);
    // A plain write of SXY2 drops its precision and SXYP follows.
    pgxp_gte_reg_written(14, 0x00050005u);
    EXPECT_EQ(gte(14).flags, 0u);
    EXPECT_TRUE(gte(15) == gte(14));
}

TEST_F(PgxpGteSideTest, MvmvaRowsArePreciseIndependently) {
    pgxp_set_cpu_mode(1);
    // V0 = (10.5, 20.25, 0) from memory; the rotation matrix is the integer identity.
    pgxp_test_seed_gte_sxy(2, sxy_word(10, 20), fix(10.5), fix(20.25), 100, 1);
    psx_pgxp_cop2(&cpu, itype(SWC2, 0, 14, 0), sxy_word(10, 20), 0x80003000u);
    psx_pgxp_cop2(&cpu, itype(LWC2, 0, 0, 0), sxy_word(10, 20), 0x80003000u);
    PGXPMvmva m{};
    m.mx = 0; m.vx = 0; m.cv = 3; m.sf = 12;
    m.matrix[0] = m.matrix[4] = m.matrix[8] = 4096;
    m.vector[0] = 10; m.vector[1] = 20; m.vector[2] = 0;
    m.mac[0] = 10; m.mac[1] = 20; m.mac[2] = 0;
    m.ir[0] = 10; m.ir[1] = 20; m.ir[2] = 0;
    m.flag = 1u << 30;  // MAC1 overflowed
    pgxp_gte_mvmva(&m);
    EXPECT_EQ(gte_scalar(25, 10), -12345.0);
    EXPECT_EQ(gte_scalar(9, 10), -12345.0);
    EXPECT_EQ(gte_scalar(26, 20), 20.25);
    EXPECT_EQ(gte_scalar(10, 20), 20.25);
    EXPECT_EQ(gte(26).value, 20u);
    // AVSZ3 leaves the IR scalars; a perspective transformation clears them; MAC0 always goes.
    pgxp_gte_op_end(45);
    EXPECT_EQ(gte_scalar(10, 20), 20.25);
    pgxp_gte_op_end(1);
    EXPECT_EQ(gte_scalar(10, 20), -12345.0);
    EXPECT_EQ(gte_scalar(26, 20), -12345.0);
}

TEST_F(PgxpGteSideTest, PreciseProjection) {
    int32_t x = 0, y = 0;
    // IR = (100, 50), depth 1000 (mac3 = 1000 << 12), h = 500: screen = IR * h / SZ.
    const int64_t mac1 = 100 * 4096 + 2048, mac2 = 50 * 4096, mac3 = 1000 * 4096;
    EXPECT_EQ(pgxp_project_precise(mac1, mac2, mac3, 12, 100, 50, 1000, 500, 160 << 16, 120 << 16, 1, 1, &x, &y), 1);
    EXPECT_EQ(x, (160 << 16) + (int32_t)(100.5 * 0.5 * 65536.0));
    EXPECT_EQ(y, (120 << 16) + 25 * 65536);
    EXPECT_EQ(pgxp_ppp_accept(x, y, sxy_word(210, 145)), 1);
    EXPECT_EQ(pgxp_ppp_accept(x, y, sxy_word(211, 145)), 0);
    // The hardware divide saturates at h = 2 * SZ3.
    EXPECT_EQ(pgxp_project_precise(mac1, mac2, mac3, 12, 100, 50, 1000, 2000, 0, 0, 1, 1, &x, &y), 0);
    // Saturated IRs need preserve-projection.
    EXPECT_EQ(pgxp_project_precise(40000LL * 4096, mac2, mac3, 12, 0x7FFF, 50, 1000, 500, 0, 0, 1, 1, &x, &y), 0);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_project_precise(40000LL * 4096, mac2, mac3, 12, 0x7FFF, 50, 1000, 50, 0, 0, 1, 1, &x, &y), 2);
    EXPECT_EQ(x, 2000 << 16);
    EXPECT_EQ(pgxp_project_precise(40000LL * 4096, mac2, mac3, 12, 0x7FFF, 50, 1000, 500, 0, 0, 1, 1, &x, &y), 2);
    EXPECT_EQ(x, 0x0FFFFFFF);  // clamped
}

TEST_F(PgxpGteSideTest, PreciseNclip) {
    project(0.5, 0.0, 10);
    project(10.0, 0.0, 10);
    project(0.0, 10.25, 10);
    uint32_t sxy[3] = {cpu.cop2_data[12], cpu.cop2_data[13], cpu.cop2_data[14]};
    int64_t p = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(sxy, &p), 1);
    const int64_t x0 = fix(0.5), x1 = fix(10.0), y2 = fix(10.25);
    EXPECT_EQ(p, (x1 - x0) * y2 - 0 * (0 - x0));
    // One word no longer matches: nothing is written.
    sxy[1] += 1;
    p = 42;
    EXPECT_EQ(pgxp_gte_nclip_precise(sxy, &p), 0);
    EXPECT_EQ(p, 42);
}

TEST_F(PgxpGteSideTest, FlaggedSxyStoreMovesThePositionWithTheWord) {
    project(10.5, 20.25, 300);
    const uint32_t w = cpu.cop2_data[14];
    const uint32_t flagged = w | 0x8000u;  // a flag bit above the coordinate bits
    ASSERT_EQ(pgxp_store_flagged_gte_sxy(0x80005000u, 14, w, flagged), 1);
    const Shadow s = mem(0x80005000u);
    EXPECT_EQ(s.value, flagged);
    EXPECT_EQ(s.x, fix(10.5) + (int32_t)(((int32_t)(int16_t)flagged - 10) * 65536));
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(0x80005000u, 14, w, w + 1), 0);  // coordinate bits differ
}

}  // namespace
