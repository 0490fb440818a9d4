// VRAM dirty rows.
#include <gtest/gtest.h>

#include "gpu/gpu_vram_dirty.h"

namespace {

struct DirtyTest : ::testing::Test {
    // Tracking is module state that outlives a test, so it goes off again here;
    // TrackingOffReportsEverything never sets the mode itself and needs it off.
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(DirtyTest, TrackingOffReportsEverything) {
    gpu_vram_dirty_mark_rows(3, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
}

TEST_F(DirtyTest, AllDirtyUntilFirstClear) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
}

TEST_F(DirtyTest, MarkingWrapsAndZeroSizesMarkNothing) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(100, 0);
    gpu_vram_dirty_mark_rect(0, 100, 0, 5);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    // Rows 510, 511, 0 and 1 get marked: 510 is bit 62 of word 7 (7 * 64 + 62), and the wrapped
    // rows are bits 0 and 1 of word 0.
    gpu_vram_dirty_mark_rect(0, 510, 4, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[7] >> 62, 3u);
    EXPECT_EQ(m[0] & 3u, 3u);
    gpu_vram_dirty_mark_rect(0, 0, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

}  // namespace
