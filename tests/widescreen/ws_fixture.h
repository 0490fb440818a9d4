// Shared fixture of the widescreen layer's tests: a 320 x 240 15-bit display, the layer at its
// power-on values, and the frame clock under the test's control.
#pragma once

#include <gtest/gtest.h>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "machine/memory.h"
#include "support/machine_fixture.h"
#include "widescreen/widescreen.h"

namespace ws_test {

inline void display_320x240() {
    hres1 = 1;  // 320 nominal with an empty range
    hres2 = 0;
    h_display_x1 = h_display_x2 = 0;
    v_display_y1 = v_display_y2 = 0;  // 240 lines
    vres = 0;
    video_mode = 0;
    display_depth = 0;
    display_disabled = 0;
    display_area_x = display_area_y = 0;
}

class WsTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        s_frame_count = 10000;
        display_320x240();
        gpu_ws_reset_all();
    }
    void TearDown() override {
        gpu_ws_reset_all();
        display_320x240();
    }
    static void next_frame(int n = 1) { s_frame_count += static_cast<uint64_t>(n); }
    // Projection widescreen at 16:9 with every frame counting as gameplay: M = 53.
    static void projection_16_9() {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
    }
};

}  // namespace ws_test
