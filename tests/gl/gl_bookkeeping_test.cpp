// Bookkeeping of the OpenGL renderer that needs no GL context: the scale choice, the upload
// queue before the pipeline is ready, the fill segments and the coherence ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_scale.h"

namespace {

constexpr uint64_t kMiB = 1024ull * 1024ull;

TEST(GlScaleChoice, LimitsBudgetAndWindowTable) {
    struct Row {
        int request, max_dim;
        uint64_t budget;
        const char* hires;
        int full, reason, window, use_window;
    };
    const Row rows[] = {
        {16, 8192, 2048 * kMiB, nullptr, 8, GL_CLAMP_TEXTURE_LIMIT, 16, 1},
        {32, 0, 2048 * kMiB, "0", 22, GL_CLAMP_MEMORY_BUDGET, 32, 0},
        {32, 0, 2048 * kMiB, nullptr, 22, GL_CLAMP_MEMORY_BUDGET, 32, 1},
        {8, 8192, 64 * kMiB, "0", 4, GL_CLAMP_MEMORY_BUDGET, 7, 0},
        {40, 0, 0, "0", 32, GL_CLAMP_CEILING, 32, 0},
        {4, 16384, 2048 * kMiB, "1", 4, 0, 4, 1},  // forced even at the full-VRAM scale
        {1, 16384, 2048 * kMiB, "1", 1, 0, 0, 0},  // a request of 1 never uses the window
        {-3, 0, 0, nullptr, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const GlScaleChoice c = gl_choose_scale(r.request, r.max_dim, r.budget, r.hires);
        SCOPED_TRACE(r.request);
        EXPECT_EQ(c.full_scale, r.full);
        EXPECT_EQ(c.reason, r.reason);
        EXPECT_EQ(c.window_scale, r.window);
        EXPECT_EQ(c.use_window, r.use_window);
    }
    char words[64];
    EXPECT_STREQ(gl_clamp_reason_words(GL_CLAMP_TEXTURE_LIMIT | GL_CLAMP_CEILING, words, sizeof words),
                 "texture limit ceiling ");
}

TEST(GlScaleChoice, BudgetText) {
    EXPECT_EQ(gl_parse_vram_budget(nullptr), 2048 * kMiB);
    EXPECT_EQ(gl_parse_vram_budget(""), 2048 * kMiB);
    EXPECT_EQ(gl_parse_vram_budget("abc"), 2048 * kMiB);
    EXPECT_EQ(gl_parse_vram_budget("12x"), 2048 * kMiB);
    EXPECT_EQ(gl_parse_vram_budget("0"), 0u);
    EXPECT_EQ(gl_parse_vram_budget("64"), 64 * kMiB);
    EXPECT_EQ(gl_parse_vram_budget("999999999999999999999999"), 2048 * kMiB);
}

struct Rect {
    int x0, y0, x1, y1;
    bool operator==(const Rect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::vector<Rect> queue() {
    std::vector<Rect> out;
    for (int i = 0; i < glr::s_up_nrects; ++i)
        out.push_back({glr::s_up_rects[i].x0, glr::s_up_rects[i].y0, glr::s_up_rects[i].x1, glr::s_up_rects[i].y1});
    return out;
}

class UploadQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(glr::s_raster_ok, 0);  // no pipeline in this binary: a full queue collapses
        glr::s_up_nrects = 0;
    }
    void TearDown() override { glr::s_up_nrects = 0; }
};

TEST_F(UploadQueue, TransferWrapsIntoFourRectangles) {
    glr::up_add_transfer(1000, 500, 100, 40);
    EXPECT_EQ(queue(), (std::vector<Rect>{{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 27}, {0, 0, 75, 27}}));
    glr::s_up_nrects = 0;
    // Starts past the edges are taken modulo VRAM, sizes limited to one VRAM; the wrapped part
    // touches the main one on the same row and merges with it.
    glr::up_add_transfer(1024 + 10, -512 + 20, 5000, 1);
    EXPECT_EQ(queue(), (std::vector<Rect>{{0, 20, 1023, 20}}));
}

TEST_F(UploadQueue, MergesInsideTouchingAndKeepsGaps) {
    glr::up_add(0, 0, 99, 9);
    glr::up_add(10, 2, 20, 5);  // inside: nothing
    glr::up_add(100, 0, 150, 9);  // equal rows touching at 99/100: one entry
    EXPECT_EQ(queue(), (std::vector<Rect>{{0, 0, 150, 9}}));
    glr::up_add(152, 0, 160, 9);  // one column gap: a second entry
    glr::up_add(0, 10, 150, 20);  // equal columns below: merges into the first
    EXPECT_EQ(queue(), (std::vector<Rect>{{0, 0, 150, 20}, {152, 0, 160, 9}}));
    glr::up_add(-5, -5, 2000, 2000);  // guest coordinates clamped; contains both
    EXPECT_EQ(queue(), (std::vector<Rect>{{0, 0, 1023, 511}, {152, 0, 160, 9}}));
}

TEST_F(UploadQueue, SeventeenthBeforeThePipelineCollapsesToTheBoundingBox) {
    for (int i = 0; i < 16; ++i) glr::up_add(i * 10, i * 10, i * 10 + 3, i * 10 + 3);
    ASSERT_EQ(glr::s_up_nrects, 16);
    glr::up_add(500, 400, 510, 410);
    EXPECT_EQ(queue(), (std::vector<Rect>{{0, 0, 510, 410}}));
}

TEST(GlFillSegments, WrapOrderTable) {
    struct Row {
        int x, y, w, h, n;
        glr::Segment s[4];
    };
    const Row rows[] = {
        {1000, 500, 100, 20, 4, {{1000, 500, 24, 12}, {0, 500, 76, 12}, {1000, 0, 24, 8}, {0, 0, 76, 8}}},
        {16, 16, 64, 32, 1, {{16, 16, 64, 32}}},
        {100, 500, 16, 20, 2, {{100, 500, 16, 12}, {100, 0, 16, 8}}},
        {1010, 10, 30, 5, 2, {{1010, 10, 14, 5}, {0, 10, 16, 5}}},
        {2048 + 5, -1, 4000, 900, 4, {{5, 511, 1019, 1}, {0, 511, 5, 1}, {5, 0, 1019, 511}, {0, 0, 5, 511}}},
        {0, 0, 0, 5, 0, {}},
    };
    for (const Row& r : rows) {
        glr::Segment got[4];
        SCOPED_TRACE(r.x);
        const int n = glr::fill_segments(r.x, r.y, r.w, r.h, got);
        ASSERT_EQ(n, r.n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(got[i].x, r.s[i].x);
            EXPECT_EQ(got[i].y, r.s[i].y);
            EXPECT_EQ(got[i].w, r.s[i].w);
            EXPECT_EQ(got[i].h, r.s[i].h);
        }
    }
}

TEST(GlCoherenceRing, KeepsTheNewest65536AndMarksTiles) {
    const uint64_t start = gl_renderer_coh_total();
    std::memset(glr::s_present_dirty, 0, sizeof glr::s_present_dirty);
    glr::coh_record(glr::COH_DRAW, 1000, 0, 1100, 3);  // marks up to column 63 only, keeps 1100
    EXPECT_EQ(glr::s_present_dirty[0], 0xC000000000000000ull);
    glr::coh_record(glr::COH_PACK, 0, 16, 15, 31);  // a pack marks nothing
    EXPECT_EQ(glr::s_present_dirty[1], 0u);
    for (int i = 0; i < 65535; ++i) glr::coh_record(glr::COH_PEEK, i & 1023, 0, 0, 0);
    ASSERT_EQ(gl_renderer_coh_total(), start + 65537);
    CohRecord r{};
    EXPECT_EQ(gl_renderer_coh_get(start, &r), 0);
    ASSERT_EQ(gl_renderer_coh_get(start + 1, &r), 1);
    EXPECT_EQ(r.kind, glr::COH_PACK);
    EXPECT_EQ(gl_renderer_coh_get(start + 65537, &r), 0);
    ASSERT_EQ(gl_renderer_coh_get(start + 65536, &r), 1);
    EXPECT_EQ(r.kind, glr::COH_PEEK);
}

TEST(GlProbes, RefuseWithoutAPipelineOrOutsideVram) {
    uint16_t out[32];
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 4, 1, out), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 16, 16), 0);
    int count = -1;
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 0);
}

}  // namespace
