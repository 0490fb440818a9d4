// The GL cache of HD replacement textures against image doubles: budget, least-recently-used
// eviction, unusable images.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "gl_session.h"
#include "hd/gpu_hd_textures.h"

namespace {

GpuHdTextureImage image(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, uint64_t key) {
    GpuHdTextureImage img{};
    img.pixels = px.data();
    img.width = w;
    img.height = h;
    img.stride = w * 4;
    img.key = key;
    img.generation = 7;
    img.source_width = 16;
    img.source_height = 16;
    img.kind = 1;
    return img;
}

// PSX_HD_GL_CACHE_MIB=10 gives the 64 MiB floor, said in a line; an image of exactly the budget is cached after
// evicting everything else, one row more never is; a stride other than width x 4 is refused.
TEST(GlHdCache, BudgetEvictionAndUnusableImages) {
    setenv("PSX_HD_GL_CACHE_MIB", "10", 1);
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    gl_renderer_clear_hd_texture_cache();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(glr::hd_gl_budget(), 64ull << 20);
    // The bound not taken as written is said, with the one taken instead.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvantix: PSX_HD_GL_CACHE_MIB=10 is not a size from 64 to 16384 MiB; the HD texture cache keeps 64 "
              "MiB\n");
    const std::vector<uint8_t> small(16 * 16 * 4, 0x80);
    GpuHdTextureImage a = image(small, 16, 16, 1);
    GpuHdTextureImage a2 = image(small, 16, 16, 2);
    ASSERT_NE(glr::hd_gl_texture_for(&a), 0u);
    ASSERT_NE(glr::hd_gl_texture_for(&a2), 0u);
    EXPECT_EQ(glr::hd_gl_cache_bytes(), 2u * 16 * 16 * 4);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 7, &w, &h), 1);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 8, &w, &h), 0);  // another pack session
    GpuHdTextureImage bad = a;
    bad.key = 3;
    bad.stride = 16 * 4 + 4;
    EXPECT_EQ(glr::hd_gl_texture_for(&bad), 0u);
    {
        const std::vector<uint8_t> big(static_cast<size_t>(4097) * 4096 * 4, 0x40);
        GpuHdTextureImage over = image(big, 4096, 4097, 9);  // one row more than the budget
        EXPECT_EQ(glr::hd_gl_texture_for(&over), 0u);
        EXPECT_EQ(gl_renderer_hd_texture_cached(1, 7, nullptr, nullptr), 1);  // nothing was evicted for it
        GpuHdTextureImage exact = image(big, 4096, 4096, 10);
        EXPECT_NE(glr::hd_gl_texture_for(&exact), 0u);
    }
    EXPECT_EQ(glr::hd_gl_cache_bytes(), 64ull << 20);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 7, nullptr, nullptr), 0);
    EXPECT_EQ(gl_renderer_hd_texture_cached(2, 7, nullptr, nullptr), 0);
    EXPECT_EQ(gl_renderer_hd_texture_cached(10, 7, &w, &h), 1);
    EXPECT_EQ(h, 4096u);
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(glr::hd_gl_cache_bytes(), 0u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(10, 7, nullptr, nullptr), 0);
    unsetenv("PSX_HD_GL_CACHE_MIB");
}

// HD texture mode moves the 1x authority to the CPU copy: switching on brings it up to date.
TEST(GlHdCache, ModeSwitchBringsTheCpuCopyCurrent) {
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    GlSession::gp0({0x200000FF, GlSession::xy(10, 10), GlSession::xy(40, 10), GlSession::xy(10, 40)});
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(vram[12 * 1024 + 12], 31);
    gl_renderer_set_hd_texture_mode(0);
}

}  // namespace
