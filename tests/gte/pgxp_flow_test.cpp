// End to end: a projected screen word travels GTE -> memory -> CPU registers -> command list
// and the GPU finds its sub-pixel position; invalidation and checkpoints around it.
#include "gte/pgxp_fixture.h"

namespace {

using namespace pgxp_test;

class PgxpFlowTest : public PgxpTest {
protected:
    static constexpr uint32_t kVertexStore = 0x80010000u;  // where the game keeps projected vertices
    static constexpr uint32_t kPacket = 0x80020004u;       // vertex word of a drawing packet

    // SWC2 SXY2 to memory, LW with its delay slot, ADDIU rd, r8, imm, SW to the packet word.
    uint32_t build_packet(int16_t imm, uint32_t packet) {
        const uint32_t w = cpu.cop2_data[14];
        psx_pgxp_cop2(&cpu, itype(SWC2, 9, 14, 0), w, kVertexStore);
        EXPECT_EQ(psx_pgxp_load_delay_prepare(8), 1);
        psx_pgxp_load(&cpu, itype(LW, 9, 8, 0), kVertexStore, w);
        psx_pgxp_load_delay_arm(8);
        psx_pgxp_load_delay_begin(8);
        psx_pgxp_load_delay_end(8, 0);
        const uint32_t v = w + (uint32_t)(int32_t)imm;
        psx_pgxp_alu(&cpu, itype(ADDIU, 8, 10, imm), v, w, 0);
        psx_pgxp_store(&cpu, itype(SW, 11, 10, 0), packet, v);
        return v;
    }
};

TEST_F(PgxpFlowTest, ProjectedVertexReachesTheGpuWithItsSubPixelPosition) {
    uint64_t before[PGXP_STAT_COUNT];
    pgxp_get_stats(before);
    project(100.25, -49.75, 1000);
    const uint32_t w = build_packet(0, kPacket);
    int32_t fx = 0, fy = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, w, 100, -50, &fx, &fy, &z), 2);
    EXPECT_EQ(fx, fix(100.25));
    EXPECT_EQ(fy, fix(-49.75));
    EXPECT_EQ(z, 1000);
    // The same word through the uncached alias.
    EXPECT_EQ(pgxp_probe_precise_vertex(kPacket | 0x20000000u, w, 100, -50), 2);

    // A DMA or host store over the packet word: the integer position is all that is left.
    pgxp_invalidate_word(kPacket + 2);
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, w, 100, -50, &fx, &fy, &z), 0);
    EXPECT_EQ(fx, 100 << 16);
    EXPECT_EQ(fy, (int32_t)((uint32_t)-50 << 16));
    EXPECT_EQ(z, 0);
    uint64_t stats[PGXP_STAT_COUNT];
    pgxp_get_stats(stats);
    EXPECT_EQ(stats[1] - before[1], 1u);  // dataflow_hit
    EXPECT_EQ(stats[3] - before[3], 1u);  // native
}

TEST_F(PgxpFlowTest, CpuModeCarriesThePositionThroughAnAddition) {
    pgxp_set_cpu_mode(1);
    project(100.25, -49.75, 1000);
    const uint32_t v = build_packet(3, kPacket);
    int32_t fx = 0, fy = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, v, 103, -50, &fx, &fy, &z), 2);
    EXPECT_EQ(fx, fix(103.25));
    EXPECT_EQ(fy, fix(-49.75));
    EXPECT_EQ(z, 1000);
    // Without CPU mode the addition is not followed.
    pgxp_set_cpu_mode(0);
    build_packet(3, kPacket + 8);
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket + 8, v, 103, -50, &fx, &fy, &z), 0);
}

TEST_F(PgxpFlowTest, RollbackRestoresEveryShadowExactly) {
    pgxp_set_cpu_mode(1);
    project(100.25, -49.75, 1000);
    const uint32_t w = build_packet(0, kPacket);
    const uint32_t slots[] = {kVertexStore, kPacket, kPacket + 4, 0x1F800010u};
    Shadow mem_before[4], reg_before[34], gte_before[32];
    for (int i = 0; i < 4; ++i) mem_before[i] = mem(slots[i]);
    for (uint32_t r = 0; r < 34; ++r) reg_before[r] = gpr(r);
    for (uint32_t r = 0; r < 32; ++r) gte_before[r] = gte(r);
    const uint32_t gen = pgxp_test_generation();

    pgxp_checkpoint_begin();
    project(7.5, 9.5, 300);  // the extra view projects other vertices over the same memory
    build_packet(1, kPacket);
    build_packet(2, kPacket);
    psx_pgxp_store(&cpu, itype(SW, 0, 10, 0), 0x1F800010u, 1234);
    pgxp_invalidate_word(kPacket + 4);
    pgxp_invalidate_all();
    pgxp_checkpoint_rollback();

    EXPECT_EQ(pgxp_test_generation(), gen);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(mem(slots[i]) == mem_before[i]) << std::hex << slots[i];
    for (uint32_t r = 0; r < 34; ++r) EXPECT_TRUE(gpr(r) == reg_before[r]) << "gpr " << r;
    for (uint32_t r = 0; r < 32; ++r) EXPECT_TRUE(gte(r) == gte_before[r]) << "gte " << r;
    int32_t fx = 0, fy = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, w, 100, -50, &fx, &fy, &z), 2);
    EXPECT_EQ(fx, fix(100.25));
}

}  // namespace

#include "gte/gte.h"

namespace {

using namespace pgxp_test;

// The same journey starting from the GTE's own perspective transformation.
TEST_F(PgxpTest, RtpsOutputReachesTheGpu) {
    // Identity rotation, no translation, screen centre (160, 120), projection distance 200.
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 200);
    gte_write_data(&cpu, 0, (uint32_t)(uint16_t)-53 << 16 | 101u);
    gte_write_data(&cpu, 1, 400);
    gte_execute(&cpu, 0x0180001u);  // RTPS
    const uint32_t w = gte_read_data(&cpu, 14);
    const int sx = (int16_t)(w & 0xFFFFu), sy = (int16_t)(w >> 16);
    ASSERT_EQ(sx, 210);  // 160 + 101 * 200 / 400 = 210.5
    ASSERT_EQ(sy, 93);   // 120 - 53 * 200 / 400 = 93.5
    uint32_t value = 0;
    int32_t px = 0, py = 0;
    uint16_t pz = 0;
    int live = 0;
    pgxp_test_get_gte_sxy(2, &value, &px, &py, &pz, &live);
    ASSERT_EQ(live, 1);
    EXPECT_EQ(value, w);
    EXPECT_NEAR(px / 65536.0, 210.5, 1.0 / 64);
    EXPECT_NEAR(py / 65536.0, 93.5, 1.0 / 64);
    EXPECT_EQ(pz, 400);

    psx_pgxp_cop2(&cpu, itype(SWC2, 9, 14, 0), w, 0x80010000u);
    lw(8, 0x80010000u, w);
    sw(8, 0x80020004u, w);
    int32_t fx = 0, fy = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(0x80020004u, w, sx, sy, &fx, &fy, &z), 2);
    EXPECT_EQ(fx, px);
    EXPECT_EQ(fy, py);
    EXPECT_EQ(z, 400);
}

}  // namespace
