// Debug queries and the PGXP switches.
#include "gpu/gpu_fixture.h"
#include "gte/pgxp_gpu.h"

namespace {

TEST_F(GpuTest, CommandRingAnswersEmpty) {
    EXPECT_EQ(gpu_gp0_ring_dump_frame(0, nullptr, 10), 0u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    uint64_t first = 5, last = 5;
    gpu_gp0_ring_frame_span(&first, &last);
    EXPECT_EQ(first + last, 0u);
}

TEST_F(GpuTest, DrawingEnvironmentWord) {
    gp0({0xE1000000u | 0x3FFu, 0xE6000003u});
    int out[8];
    uint32_t page = gpu_get_drawing_environment(out);
    EXPECT_EQ(page, 0x3FFu | 1u << 11 | 1u << 12);  // bit 10 is never part of it
    EXPECT_EQ(out[6], (int)page);
}

TEST_F(GpuTest, TextureCorrectionSwitchDrivesPgxp) {
    gpu_texture_correction_set(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    gpu_texture_correction_set(0);
    EXPECT_EQ(pgxp_enabled(), 0);  // no geometry correction in this build
}

TEST_F(GpuTest, ProjectiveScopeOpensOnce) {
    psx_mod_set_render_projective(1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    gpu_render_projective_end();
    psx_mod_set_render_projective(0);
    EXPECT_EQ(pgxp_enabled(), 0);
}

TEST_F(GpuTest, TexturedTriangleCorrectionCounters) {
    gpu_texture_correction_set(1);
    // The counters are the process's: an earlier test's triangles count too.
    uint64_t prepared0 = 0, no_source0 = 0;
    gpu_texture_correction_stats(&prepared0, nullptr, nullptr, &no_source0, nullptr);
    gp0({0x24808080u, 0, 0, 0x00000010u, 0, 0x00100000u, 0});
    uint64_t prepared = 0, no_source = 0;
    gpu_texture_correction_stats(&prepared, nullptr, nullptr, &no_source, nullptr);
    EXPECT_EQ(prepared - prepared0, 1u);
    EXPECT_EQ(no_source - no_source0, 1u);  // delivered by the CPU: no source address
    gpu_texture_correction_set(0);
}

}  // namespace
