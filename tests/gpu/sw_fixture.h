/* Shared fixture of the software rasteriser tests: a private 1024 x 512 VRAM bound to the
 * rasteriser, and helpers to place texels and read pixels back. */
#ifndef CVX_TESTS_GPU_SW_FIXTURE_H
#define CVX_TESTS_GPU_SW_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_vram_dirty.h"
#include "gpu/sw/sw_internal.h"
#include "gpu/sw/sw_renderer.h"

inline uint16_t rgb15(int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); }

class SwTest : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);

    void SetUp() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_set_faithful_authority(0);
        sw_renderer_init(vram.data());
        saved_probe_ = swr::g_backdrop_probe;
    }
    void TearDown() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_set_faithful_authority(0);
        sw_set_perspective_triangle(0, 0, 0, 0);
        sw_renderer_init(nullptr);
        gpu_vram_dirty_set_tracking(0);
        swr::g_backdrop_probe = saved_probe_;
    }
    int (*saved_probe_)(void) = nullptr;

    uint16_t& px(int x, int y) { return vram[(size_t)(y & 511) * 1024 + (x & 1023)]; }

    /* Rows of a region: '#' where the pixel is non-zero, '.' elsewhere. */
    std::vector<std::string> coverage(int x, int y, int w, int h) {
        std::vector<std::string> rows;
        for (int j = 0; j < h; ++j) {
            std::string r;
            for (int i = 0; i < w; ++i) r += px(x + i, y + j) ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    }
};

#endif
