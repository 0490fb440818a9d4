/*
 * Runs two in-place frame filters and a set of pixel operations over small 32-bit images with
 * known results. Both filters are C handles that remember earlier frames, so what a call does
 * depends on the calls before it: the first frame of a size only fills the history and passes
 * unchanged, and later ones are blended or limited against it. Owning pointers release the handles
 * when a test ends, also on an early exit. The last test compares one-, four- and eight-pixel
 * forms with plain per-channel formulas on random pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "osd/tessil_flash_guard.h"
#include "osd/tessil_frame_blend.h"

namespace {

struct BlendDeleter {
    void operator()(TessilFrameBlend* s) const { tessil_frame_blend_destroy(s); }
};
struct GuardDeleter {
    void operator()(TessilFlashGuard* g) const { tessil_flash_guard_destroy(g); }
};

TEST(FrameBlend, FirstFramePassesThenPairsAverageRoundingDown) {
    std::unique_ptr<TessilFrameBlend, BlendDeleter> fb(tessil_frame_blend_create());
    struct Case {
        uint32_t prev, cur, expect;
    };
    // Each byte, alpha included, is averaged by itself and rounded down. In the last row 0xFF and
    // 0x01 give 0x80, and 0x10 and 0x30 give 0x20, with no carry into the next byte.
    const Case cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu},
        {0x01010101u, 0x00000000u, 0x00000000u},
        {0x00000000u, 0x01010101u, 0x00000000u},
        {0x80FF0010u, 0x80010030u, 0x80800020u},
    };
    for (const Case& c : cases) {
        // Without the reset, the first frame of this case would be averaged with the last frame of
        // the previous one.
        tessil_frame_blend_reset(fb.get());
        std::vector<uint32_t> a(6, c.prev), b(6, c.cur);
        EXPECT_EQ(tessil_frame_blend_apply(fb.get(), a.data(), 3, 2, 12), 0);
        EXPECT_EQ(a, std::vector<uint32_t>(6, c.prev));  // the first frame is left as it is
        EXPECT_EQ(tessil_frame_blend_apply(fb.get(), b.data(), 3, 2, 12), 1);
        EXPECT_EQ(b, std::vector<uint32_t>(6, c.expect)) << std::hex << c.prev << " " << c.cur;
    }
    // The history takes the unblended input: a third frame blends with the second's input.
    std::vector<uint32_t> f(6, 0xFF000000u);
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), f.data(), 3, 2, 12), 1);
    // Against the input 0x80010030, the low byte 0x30 halves to 0x18. Against the blended
    // 0x80800020 the result would be 0xBF400010.
    EXPECT_EQ(f[0], 0xBF000018u);  // (0x80010030, 0xFF000000)
}

TEST(FrameBlend, WideStrideBytesBetweenRowsAreUntouched) {
    std::unique_ptr<TessilFrameBlend, BlendDeleter> fb(tessil_frame_blend_create());
    const int w = 3, h = 3, stride_px = 5;
    std::vector<uint32_t> a(stride_px * h, 0xAAAAAAAAu), b(stride_px * h, 0xAAAAAAAAu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            a[y * stride_px + x] = 0xFF000000u;
            b[y * stride_px + x] = 0xFFFFFFFFu;
        }
    // This call only fills the history. Rows are 20 bytes apart but show three pixels, so the
    // filter has to step by the stride and write just 12 bytes in each row.
    tessil_frame_blend_apply(fb.get(), a.data(), w, h, stride_px * 4);
    ASSERT_EQ(tessil_frame_blend_apply(fb.get(), b.data(), w, h, stride_px * 4), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride_px; ++x) EXPECT_EQ(b[y * stride_px + x], x < w ? 0xFF7F7F7Fu : 0xAAAAAAAAu);
}

TEST(FrameBlend, SizeChangesHoldingAndBadArguments) {
    std::unique_ptr<TessilFrameBlend, BlendDeleter> fb(tessil_frame_blend_create());
    std::vector<uint32_t> big(16, 0xFFFFFFFFu), small(4, 0xFF000000u);
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), big.data(), 4, 4, 16), 0);
    // Holding re-blends the same frame with the history without advancing it.
    std::vector<uint32_t> held(16, 0xFF000000u);
    EXPECT_EQ(tessil_frame_blend_apply_holding(fb.get(), held.data(), 4, 4, 16), 1);
    EXPECT_EQ(held[5], 0xFF7F7F7Fu);
    EXPECT_EQ(tessil_frame_blend_apply_holding(fb.get(), held.data(), 4, 4, 16), 1);
    // The input is now the 0x7F left by the first holding call, and (0x7F + 0xFF) / 2 is 0xBF. Had
    // that call stored its black input as history, this would be 0x3F.
    EXPECT_EQ(held[5], 0xFFBFBFBFu);  // still against the white history
    // A size change restarts: holding returns 0, and so does the next apply.
    EXPECT_EQ(tessil_frame_blend_apply_holding(fb.get(), small.data(), 2, 2, 8), 0);
    EXPECT_EQ(small, std::vector<uint32_t>(4, 0xFF000000u));
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), small.data(), 2, 2, 8), 0);
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), small.data(), 2, 2, 8), 1);
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), big.data(), 4, 4, 16), 0);  // grows again
    // Bad arguments change nothing.
    const std::vector<uint32_t> before = big;
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), big.data(), 4, 4, 12), 0);  // stride < width * 4
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), big.data(), 4, 4, 18), 0);  // not whole pixels
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), nullptr, 4, 4, 16), 0);
    EXPECT_EQ(tessil_frame_blend_apply(fb.get(), big.data(), 0, 4, 16), 0);
    EXPECT_EQ(tessil_frame_blend_apply(nullptr, big.data(), 4, 4, 16), 0);
    EXPECT_EQ(big, before);
    tessil_frame_blend_destroy(nullptr);
    tessil_frame_blend_reset(nullptr);
}

class FlashGuard : public ::testing::Test {
protected:
    std::unique_ptr<TessilFlashGuard, GuardDeleter> g{tessil_flash_guard_create()};
    static constexpr int kW = 16, kH = 8;
    std::vector<uint32_t> frame;

    // Applies a frame of one grey level (alpha 0x80 to see it carried); returns the result's
    // byte 0 at a pixel and whether the guard changed it.
    int apply(uint8_t level, int* out = nullptr) {
        // Multiplying by 0x010101 copies the level into the three colour bytes, so 255 gives
        // 0x80FFFFFF.
        const uint32_t v = 0x80000000u | level * 0x010101u;
        // The guard writes its result into this buffer, so it is refilled on each call; otherwise
        // a softened frame would become the next input.
        frame.assign(kW * kH, v);
        const int changed = tessil_flash_guard_apply(g.get(), frame.data(), kW, kH, kW * 4);
        // This is column 5 of row 3, a pixel the guard does not sample for its averages, so the
        // value shows that limiting reaches unsampled pixels too.
        if (out) *out = static_cast<int>(frame[kW * 3 + 5] & 0xFF);
        return changed;
    }
};

TEST_F(FlashGuard, ASingleFlashIsSoftenedForTwoFrames) {
    ASSERT_EQ(tessil_flash_guard_get_limit(g.get()), 12);
    int v = -1;
    EXPECT_EQ(apply(0, &v), 0);
    struct Step {
        int changed, value;
    };
    // With the limit at 12, the step from black to white is held to 11 levels in each of two
    // frames. No reversal follows, so the third white frame passes in full.
    for (const Step& s : {Step{1, 11}, Step{1, 22}, Step{0, 255}, Step{0, 255}}) {
        EXPECT_EQ(apply(255, &v), s.changed);
        EXPECT_EQ(v, s.value);
        EXPECT_EQ(frame[0] >> 24, 0x80u);
        EXPECT_EQ((frame[0] >> 8) & 0xFF, static_cast<uint32_t>(s.value));
        EXPECT_EQ((frame[0] >> 16) & 0xFF, static_cast<uint32_t>(s.value));
    }
    TessilFlashGuardStats st;
    tessil_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.frames, 5u);
    EXPECT_EQ(st.limited_frames, 2u);
    EXPECT_EQ(st.flash_events, 0u);
    EXPECT_EQ(st.max_delta, 255u);
    EXPECT_EQ(st.window_open, 0u);
}

TEST_F(FlashGuard, ReversalsOpenTheFlashingWindow) {
    apply(0);
    apply(255);
    apply(0);  // reversal of a large step: window opens, one event
    TessilFlashGuardStats st;
    tessil_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.flash_events, 1u);
    EXPECT_EQ(st.window_open, 1u);
    EXPECT_EQ(g->window, 44);
    int last = -1, v = -1;
    EXPECT_EQ(apply(255, &last), 1);  // a further reversal renews the window without counting
    EXPECT_EQ(last, 11);
    tessil_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.flash_events, 1u);
    EXPECT_EQ(g->window, 44);
    // While the window is open a run of white frames keeps being limited: about the limit a frame.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(apply(255, &v), 1) << i;
        EXPECT_GT(v, last);
        EXPECT_LE(v - last, 12);
        last = v;
    }
    // Six steps of at most 12 from 11 reach no more than 83, so white is still far off.
    EXPECT_LT(last, 255);
    // The window closes after 44 frames; then the picture catches up.
    for (int i = 0; i < 60; ++i) apply(255, &v);
    EXPECT_EQ(v, 255);
    tessil_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.window_open, 0u);
    // Three frames to open the window, one further reversal, six limited frames and sixty to catch
    // up make 70.
    EXPECT_EQ(st.frames, 70u);
}

TEST_F(FlashGuard, LimitZeroSizeChangeAndBadArguments) {
    // Limits are clamped to 0..255: -5 becomes 0, which switches the guard off, and 999 becomes
    // 255.
    tessil_flash_guard_set_limit(g.get(), -5);
    EXPECT_EQ(tessil_flash_guard_get_limit(g.get()), 0);
    int v = -1;
    apply(0);
    EXPECT_EQ(apply(255, &v), 0);
    EXPECT_EQ(v, 255);
    TessilFlashGuardStats st;
    tessil_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.frames, 0u);  // a disabled guard counts nothing
    tessil_flash_guard_set_limit(g.get(), 999);
    EXPECT_EQ(tessil_flash_guard_get_limit(g.get()), 255);
    tessil_flash_guard_set_limit(g.get(), 12);
    // This leaves a black 16 by 8 frame as history, so the white frame that follows would be a
    // step of 255 if its new size did not restart the guard.
    apply(0);
    // The first frame of a new size is never changed.
    std::vector<uint32_t> other(10 * 10, 0xFFFFFFFFu);
    EXPECT_EQ(tessil_flash_guard_apply(g.get(), other.data(), 10, 10, 40), 0);
    EXPECT_EQ(other[0], 0xFFFFFFFFu);
    // Bad arguments.
    EXPECT_EQ(tessil_flash_guard_apply(g.get(), other.data(), 10, 10, 36), 0);
    EXPECT_EQ(tessil_flash_guard_apply(g.get(), other.data(), 10, 10, 42), 0);
    EXPECT_EQ(tessil_flash_guard_apply(g.get(), nullptr, 10, 10, 40), 0);
    EXPECT_EQ(tessil_flash_guard_apply(nullptr, other.data(), 10, 10, 40), 0);
    tessil_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    tessil_flash_guard_get_stats(g.get(), nullptr);
    EXPECT_EQ(tessil_flash_guard_get_limit(nullptr), 0);
}

TEST_F(FlashGuard, SamplesEverySecondRowAndFourthPixel) {
    // Only unsampled pixels change: the averages do not move, so nothing is limited.
    std::vector<uint32_t> a(kW * kH, 0xFF000000u);
    tessil_flash_guard_apply(g.get(), a.data(), kW, kH, kW * 4);
    std::vector<uint32_t> b = a;
    // Columns 0, 4, 8 and 12 of rows 0, 2, 4 and 6 stay black, which is 16 of the 128 pixels. The
    // other 112 turn white.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (y % 2 == 1 || x % 4 != 0) b[y * kW + x] = 0xFFFFFFFFu;
    EXPECT_EQ(tessil_flash_guard_apply(g.get(), b.data(), kW, kH, kW * 4), 0);
    TessilFlashGuardStats st;
    tessil_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.max_delta, 0u);
}

}  // namespace

#include <random>

#include "osd/tessil_pixel_ops.h"

namespace {

// The word-wide arithmetic against the per-channel formulas, for one, four and eight pixels at once.
TEST(PixelOps, WordArithmeticMatchesThePerChannelFormulas) {
    using namespace cvx::osd::px;
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        uint32_t old[12], in[12];  // four pixels, then eight
        for (int k = 0; k < 12; ++k) {
            old[k] = rng();
            in[k] = rng();
        }
        const uint32_t alpha = rng() % 256, rgb = rng() & 0xFFFFFF, f = 1 + rng() % 255;
        uint32_t blended[12], mixed[12], averaged[12];
        // The colour is passed already multiplied by alpha. Red and blue share one word 16 bits
        // apart, which works because the largest product, 255 * 255 = 65025, fits in 16 bits.
        // Green goes separately, and the last argument is the weight of the old pixel.
        store4(blended, blend_over<V4>(load4(old), alpha * (rgb & 0xFF00FF), alpha * ((rgb >> 8) & 0xFF), 255 - alpha));
        store4(mixed, mix_towards<V4>(load4(old), load4(in), f));
        store4(averaged, average<V4>(load4(old), load4(in)));
        storev(blended + 4, blend_over<V8>(loadv<V8>(old + 4), alpha * (rgb & 0xFF00FF), alpha * ((rgb >> 8) & 0xFF), 255 - alpha));
        storev(mixed + 4, mix_towards<V8>(loadv<V8>(old + 4), loadv<V8>(in + 4), f));
        storev(averaged + 4, average<V8>(loadv<V8>(old + 4), loadv<V8>(in + 4)));
        for (int k = 0; k < 12; ++k) {
            // The starting values carry the alpha rules: blending forces it to 0xFF, mixing keeps
            // that of the incoming pixel, and averaging starts at 0 because it computes alpha like
            // the other bytes.
            uint32_t want_blend = 0xFF000000u, want_mix = in[k] & 0xFF000000u, want_avg = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int o = (old[k] >> shift) & 0xFF, i = (in[k] >> shift) & 0xFF, c = (rgb >> shift) & 0xFF;
                if (shift < 24) {
                    want_blend |= static_cast<uint32_t>((static_cast<int>(alpha) * c + (255 - static_cast<int>(alpha)) * o) / 255) << shift;
                    // The cast of f keeps the product signed, since i - o is negative when a
                    // channel darkens. The shift then rounds downwards: from 200 to 100 with f =
                    // 128 gives -12800 >> 8 = -50, so 150, while a difference of -1 still moves by
                    // a full level even with f = 1, where +1 would not move at all.
                    want_mix |= static_cast<uint32_t>(o + (((i - o) * static_cast<int>(f)) >> 8)) << shift;
                }
                want_avg |= static_cast<uint32_t>((o + i) / 2) << shift;
            }
            ASSERT_EQ(blended[k], want_blend);
            // The single-pixel form is checked on all twelve pixels, so it has to agree with both
            // vector widths.
            ASSERT_EQ(blend_over<uint32_t>(old[k], alpha * (rgb & 0xFF00FF), alpha * ((rgb >> 8) & 0xFF), 255 - alpha), want_blend);
            ASSERT_EQ(mixed[k], want_mix);
            ASSERT_EQ(mix_towards<uint32_t>(old[k], in[k], f), want_mix);
            ASSERT_EQ(averaged[k], want_avg);
        }
    }
}

}  // namespace
