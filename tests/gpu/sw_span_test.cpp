// The span routines against the plain per-pixel code they replace: the exact reciprocal they
// use instead of a divide per pixel, and a few thousand seeded random primitives drawn both
// ways over the same random VRAM, compared byte for byte after each one.
#include <algorithm>
#include <cstring>
#include <random>

#include "gpu/sw_fixture.h"

namespace {

TEST(SwSpan, ReciprocalGivesTheQuotientOfTheDivisionItReplaces) {
    // Every numerator of every width a 1x or 4x span can have; then the largest widths the
    // reciprocal serves, and one past them (division as written).
    for (int d = 1; d <= 4096; ++d) {
        const swr::ExactRecip r(d);
        for (int k = 0; k < d; ++k) ASSERT_EQ(r(k), (float)k / (float)d) << k << " / " << d;
    }
    for (int d : {swr::kExactRecipMax - 1, swr::kExactRecipMax, swr::kExactRecipMax + 1, 1 << 20}) {
        const swr::ExactRecip r(d);
        for (int k = 0; k < d; k += 7) ASSERT_EQ(r(k), (float)k / (float)d) << k << " / " << d;
        EXPECT_EQ(r(d - 1), (float)(d - 1) / (float)d);
    }
    // The narrow spans' table of the same quotients.
    for (int d = 1; d < swr::kFracW; ++d)
        for (int k = 0; k < d; ++k) ASSERT_EQ(swr::g_span_frac[d][k], (float)k / (float)d) << k << " / " << d;
}

TEST(SwSpan, GouraudChannelStaysBetweenItsEndsUnclamped) {
    // The Gouraud lanes add trunc(d * f) to the left end without clamping: for ends in 0..31 and
    // every f a span gives, the sum must stay between the ends. Every width up to 64 and some far
    // wider ones, where f comes closest to 1.
    auto check = [](int w, int k) {
        const float f = swr::ExactRecip(w)(k);
        for (int l = 0; l < 32; ++l)
            for (int r = 0; r < 32; ++r) {
                const int c = l + (int)((float)(r - l) * f);
                ASSERT_TRUE(c >= std::min(l, r) && c <= std::max(l, r)) << l << " " << r << " " << k << " / " << w;
            }
    };
    for (int w = 1; w <= 64; ++w)
        for (int k = 0; k < w; ++k) check(w, k);
    for (int w : {1023, 4096, swr::kExactRecipMax, 1 << 20, (1 << 24) + 1, 1 << 28})
        for (int k : {0, 1, w / 2, w - 2, w - 1}) check(w, k);
}

TEST(SwSpan, ShadedChannelTruncatesIntoRangeUnclamped) {
    // The shaded texel lanes truncate l + (r - l) f without clamping: for ends made as the edge
    // walk makes them (a vertex value plus (b - a) t) and every f of a span, the truncation must
    // land in 0..31. Random ends and fractions, the extreme ones among them.
    std::mt19937 rng(20261219u);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto frac = [&](int w) { return swr::ExactRecip(w)(pick(0, 3) == 0 ? w - 1 : pick(0, w - 1)); };
    auto end = [&]() {
        const float a = (float)(pick(0, 3) == 0 ? 31 * pick(0, 1) : pick(0, 31));
        const float b = (float)(pick(0, 3) == 0 ? 31 * pick(0, 1) : pick(0, 31));
        return a + (b - a) * frac(pick(1, pick(0, 1) ? 64 : 1 << 20));
    };
    for (int n = 0; n < 500000; ++n) {
        const float l = end(), r = end(), f = frac(pick(1, pick(0, 1) ? 64 : 1 << 20));
        const int c = (int)(l + (r - l) * f);
        ASSERT_TRUE(c >= 0 && c <= 31) << l << " " << r << " " << f;
    }
}

#if defined(__SSE2__)
TEST(SwSpan, EightPixelBlendGivesThePixelsOfTheSingleOne) {
    // Every destination value (both bit 15 states, every channel) under a spread of source
    // colours, in all four modes and with each mask switch.
    std::vector<uint16_t> dst(65536);
    for (int i = 0; i < 65536; ++i) dst[i] = (uint16_t)i;
    const uint16_t colours[] = {0x0000, 0x7FFF, 0xFFFF, 0x001F, 0x03E0, 0x7C00, 0x4210, 0x2108, 0x8421, 0x56B5};
    auto check = [&]<bool C, bool M, int Mode>() {
        for (uint16_t f : colours)
            for (uint16_t bit15 : {(uint16_t)0, (uint16_t)0x8000}) {
                std::vector<uint16_t> one = dst, eight = dst;
                for (uint16_t& p : one) swr::put_blended<C, M>(&p, f, bit15, Mode);
                for (size_t i = 0; i < eight.size(); i += 8)
                    swr::put_blended8<C, M, Mode>(&eight[i], _mm_set1_epi16((short)f), _mm_set1_epi16((short)bit15));
                ASSERT_EQ(one, eight) << "mode " << Mode << " check " << C << " set " << M << " colour " << f;
            }
    };
    auto modes = [&]<bool C, bool M>() {
        check.template operator()<C, M, 0>();
        check.template operator()<C, M, 1>();
        check.template operator()<C, M, 2>();
        check.template operator()<C, M, 3>();
    };
    modes.template operator()<false, false>();
    modes.template operator()<false, true>();
    modes.template operator()<true, false>();
    modes.template operator()<true, true>();
    // The packed forms carry between channels if they go wrong, so every source colour (bit 15
    // both ways) over destinations that bring each channel to its ends and random ones.
    std::mt19937 rng(77u);
    std::vector<uint16_t> dsts = {0x0000, 0x7FFF, 0xFFFF, 0x4210, 0x3DEF, 0x0421, 0x7BDE, 0x8000};
    for (int i = 0; i < 24; ++i) dsts.push_back((uint16_t)rng());
    auto all_sources = [&]<int Mode>() {
        for (uint16_t b : dsts) {
            alignas(16) uint16_t out[8];
            for (int f0 = 0; f0 < 65536; f0 += 8) {
                alignas(16) uint16_t fs[8];
                for (int k = 0; k < 8; ++k) fs[k] = (uint16_t)(f0 + k);
                _mm_store_si128(reinterpret_cast<__m128i*>(out),
                                swr::blend8<Mode>(_mm_set1_epi16((short)b), _mm_load_si128(reinterpret_cast<const __m128i*>(fs))));
                for (int k = 0; k < 8; ++k)
                    ASSERT_EQ(out[k], swr::blend(b, fs[k] & 0x7FFF, Mode)) << "mode " << Mode << " b " << b << " f " << fs[k];
            }
        }
    };
    all_sources.template operator()<0>();
    all_sources.template operator()<1>();
    all_sources.template operator()<2>();
    all_sources.template operator()<3>();
}
#endif

class SwSpanRandom : public SwTest {
protected:
    std::vector<uint16_t> ref = std::vector<uint16_t>(1024 * 512, 0);
    std::mt19937 rng{20261217u};
    // Places most primitives on or next to the texture page or CLUT they read, where each texel
    // must be read before the pixels before it are written.
    bool own_page = false;
    // Places CLUTs at any column, so that some run past the end of their VRAM row and wrap.
    bool any_clut = false;
    // Gives textured triangles a top edge along which neither y nor v changes, as sprites and
    // quads have: every row of them reads a single texture row.
    bool sprites = false;
    // Draws only this kind of primitive (draw_random's numbering, 6 only this way) when not -1.
    int kind_only = -1;
    // Gives Gouraud triangles vertex colours a few steps apart, as lit and fogged surfaces have:
    // their wide spans are runs of one colour.
    bool gentle = false;

    // Draws `count` random primitives both ways and compares VRAM (and, given two scaled
    // surfaces, which the two ways then draw into apart, those too) after each one.
    void run(int count, uint16_t* hr_ref, uint16_t* hr_fast);

    // `count` random primitives at internal scale `scale`, over random VRAM and scaled surfaces.
    void run_scaled(int scale, int count) {
        sw_renderer_set_scale(scale);
        sw_renderer_init(vram.data());
        for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
        ref = vram;
        const size_t n = (size_t)swr::g_hr_w * swr::g_hr_h;
        std::vector<uint16_t> hr_fast(n), hr_ref(n);
        for (size_t i = 0; i < n; ++i) hr_fast[i] = hr_ref[i] = (uint16_t)pick(0, 0xFFFF);
        uint16_t* const own = swr::g_hr;
        run(count, hr_ref.data(), hr_fast.data());
        swr::g_hr = own;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A random drawing environment: blending and mode, mask bits, window, modulation, area.
    void random_state() {
        sw_set_semi_transparency(pick(0, 2) == 0, pick(0, 3));
        sw_set_mask_bits(pick(0, 3) == 0, pick(0, 3) == 0);
        sw_set_texture_window(pick(0, 4) == 0 ? (uint32_t)pick(0, 0xFFFFF) : 0u);
        const int m = pick(0, 3);
        if (m == 0) sw_set_color_modulation(128, 128, 128, 0);
        else sw_set_color_modulation(pick(0, 255), pick(0, 255), pick(0, 255), m == 1);
        if (pick(0, 3) == 0) sw_set_draw_area(pick(0, 300), pick(0, 200), pick(300, 1023), pick(200, 511));
        else sw_set_draw_area(0, 0, 1023, 511);
    }
    int cx() { return pick(-60, 1090); }
    int cy() { return pick(-40, 550); }
    int near(int base, int spread) { return base + pick(-spread, spread); }
    uint16_t c15() { return (uint16_t)pick(0, 0xFFFF); }
    uint32_t c24() { return (uint32_t)pick(0, 0xFFFFFF); }
    uint16_t page() { return (uint16_t)(pick(0, 31) | pick(0, 3) << 7); }

    // One random primitive; `spread` bounds its size.
    void draw_random(int kind, int spread, const int* xy, const int* uv, const uint32_t* c, uint16_t cl_x, uint16_t cl_y,
                     uint16_t tp) {
        switch (kind) {
            case 0: sw_draw_flat_triangle(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], (uint16_t)c[0]); break;
            case 1:
                sw_draw_gouraud_triangle(xy[0], xy[1], (uint16_t)c[0], xy[2], xy[3], (uint16_t)c[1], xy[4], xy[5],
                                         (uint16_t)c[2]);
                break;
            case 2:
                sw_draw_textured_triangle(xy[0], xy[1], uv[0], uv[1], xy[2], xy[3], uv[2], uv[3], xy[4], xy[5], uv[4],
                                          uv[5], cl_x, cl_y, tp);
                break;
            case 3:
                sw_draw_shaded_textured_triangle(xy[0], xy[1], uv[0], uv[1], c[0], xy[2], xy[3], uv[2], uv[3], c[1],
                                                 xy[4], xy[5], uv[4], uv[5], c[2], cl_x, cl_y, tp, (int)(c[3] & 1));
                break;
            case 4: sw_draw_flat_rect(xy[0], xy[1], spread - xy[2] % spread, xy[3] & 255, (uint16_t)c[0]); break;
            case 6:
                // A rectangle whose texture is stretched, shrunk or mirrored onto it.
                sw_draw_textured_rect_scaled(xy[0], xy[1], 1 + (xy[2] & 511) % spread, 1 + (xy[3] & 255) % spread, uv[0],
                                             uv[1], uv[2], uv[3], cl_x, cl_y, tp);
                break;
            default:
                sw_draw_textured_rect(xy[0], xy[1], (xy[2] & 511) % spread, (xy[3] & 255) % spread, uv[0], uv[1], cl_x,
                                      cl_y, tp);
                break;
        }
    }
};

TEST_F(SwSpanRandom, SpanRoutinesDrawWhatThePlainCodeDraws) {
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(4000, nullptr, nullptr);
}

TEST_F(SwSpanRandom, ScaledPassDrawsWhatThePlainCodeDraws) { run_scaled(2, 1000); }

TEST_F(SwSpanRandom, StretchedRectanglesDrawWhatThePlainCodeDraws) {
    // Rectangles with their texture stretched, shrunk and mirrored, every depth and write mode,
    // some on their own page or CLUT, at 1x and over a 4x surface.
    kind_only = 6;
    own_page = true;
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(3000, nullptr, nullptr);
    run_scaled(4, 300);
}

TEST_F(SwSpanRandom, GentleGouraudGradientsDrawWhatThePlainCodeDraws) {
    // Wide Gouraud spans whose colours change a few steps along them are drawn run by run:
    // gentle gradients among steep ones, rising and falling, under every write mode, at 1x and
    // over a 4x surface.
    kind_only = 1;
    gentle = true;
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(3000, nullptr, nullptr);
    run_scaled(4, 300);
}

TEST_F(SwSpanRandom, ScaledPassesAtEveryScaleDrawWhatThePlainCodeDraws) {
    // The magnified sprite rows are shared between the s rows of one texel row and cut into
    // blocks of s columns: odd and even scales, and sprites whose top edge keeps one texture row.
    struct Case {
        int scale;
        bool sprites;
    };
    for (const Case& c : {Case{3, false}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.sprites ? " sprites" : ""));
        sprites = c.sprites;
        run_scaled(c.scale, 250);
    }
}

TEST_F(SwSpanRandom, PrimitivesOverTheirOwnTexelsDrawWhatThePlainCodeDraws) {
    own_page = true;
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(4000, nullptr, nullptr);
}

TEST_F(SwSpanRandom, ClutsRunningPastTheirRowDrawWhatThePlainCodeDraws) {
    any_clut = true;
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(2000, nullptr, nullptr);
}

TEST_F(SwSpanRandom, SpritesDrawWhatThePlainCodeDraws) {
    sprites = true;
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(2000, nullptr, nullptr);
    own_page = true;
    run(2000, nullptr, nullptr);
}

TEST_F(SwSpanRandom, SpritesOnAndBesideTheirOwnTexelsDrawWhatThePlainCodeDraws) {
    // A 1x sprite reads a group of texels before it writes their pixels only when its rectangle
    // misses its texture page and CLUT: sprites alone, placed on, across and just beside those
    // edges, every write mode and depth, at 1x and over the scaled surfaces.
    kind_only = 5;
    own_page = true;
    for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
    ref = vram;
    run(4000, nullptr, nullptr);
    any_clut = true;
    run(2000, nullptr, nullptr);
    run_scaled(4, 400);
    run_scaled(3, 200);
}

TEST_F(SwSpanRandom, SpriteTableDrawsWhatThePlainCodeDraws) {
    // Sprites placed where the quick ways of drawing them stop applying: the straight texel
    // read ends at u 255 and at a texture window; a 4-bit CLUT is read once only where the
    // sprite misses it; a magnified row's opacity mask holds 64 texels; a row of texels starts
    // and ends inside a texture word. Each in every write mode, raw and modulated, at 1x and over
    // 2x, 3x and 4x surfaces; VRAM, the surface and the dirty rows must come out as the plain
    // code leaves them.
    struct Case {
        const char* what;
        int x, y, w, h, u, v;
        uint16_t clut_x, clut_y;
        int depth;
        int area[4];  // draw area (inclusive)
        uint32_t window = 0;
    };
    const Case cases[] = {
        {"16 x 16 inside", 100, 300, 16, 16, 0, 0, 0, 480, 0, {0, 0, 1023, 511}},
        {"width 13 at an odd texel", 130, 300, 13, 9, 3, 2, 0, 480, 0, {0, 0, 1023, 511}},
        {"width 3", 150, 300, 3, 5, 7, 9, 0, 480, 0, {0, 0, 1023, 511}},
        {"width 7 from a word's third index", 160, 320, 7, 5, 2, 9, 0, 480, 0, {0, 0, 1023, 511}},
        {"width 10 from a word's second index", 180, 320, 10, 4, 5, 30, 0, 480, 0, {0, 0, 1023, 511}},
        {"u ends at 255", 170, 300, 16, 6, 240, 4, 0, 480, 0, {0, 0, 1023, 511}},
        {"u wraps one texel past 255", 190, 300, 16, 6, 241, 4, 0, 480, 0, {0, 0, 1023, 511}},
        {"u wraps", 210, 300, 21, 6, 250, 0, 0, 480, 0, {0, 0, 1023, 511}},
        {"texture window", 240, 300, 40, 20, 5, 3, 0, 480, 0, {0, 0, 1023, 511}, 3 | 1 << 5 | 2 << 10 | 1 << 15},
        {"CLUT wraps at column 1023", 290, 300, 16, 16, 8, 8, 1016, 500, 0, {0, 0, 1023, 511}},
        {"63 texels", 10, 340, 63, 4, 0, 20, 0, 480, 0, {0, 0, 1023, 511}},
        {"64 texels", 10, 350, 64, 4, 64, 20, 0, 480, 0, {0, 0, 1023, 511}},
        {"65 texels", 10, 360, 65, 4, 128, 20, 0, 480, 0, {0, 0, 1023, 511}},
        {"200 texels", 10, 370, 200, 3, 30, 40, 0, 480, 0, {0, 0, 1023, 511}},
        {"two groups of 16 between a head and a tail", 420, 300, 37, 5, 2, 40, 0, 480, 0, {0, 0, 1023, 511}},
        {"a group of 16 ending four texels before 255", 470, 300, 20, 4, 236, 40, 0, 480, 0, {0, 0, 1023, 511}},
        {"clipped left by VRAM", -5, 20, 16, 16, 0, 0, 0, 480, 0, {0, 0, 1023, 511}},
        {"clipped right by VRAM", 1015, 20, 16, 16, 0, 0, 0, 480, 0, {0, 0, 1023, 511}},
        {"clipped top by VRAM", 40, -3, 16, 16, 0, 0, 0, 480, 0, {0, 0, 1023, 511}},
        {"clipped bottom by VRAM", 100, 505, 16, 16, 0, 0, 0, 480, 0, {0, 0, 1023, 511}},
        {"clipped at all four area edges", 395, 395, 30, 30, 1, 1, 0, 480, 0, {400, 400, 419, 419}},
        {"on its own CLUT", 2, 478, 20, 6, 0, 4, 0, 480, 0, {0, 0, 1023, 511}},
        {"on its own page", 630, 100, 30, 10, 0, 96, 0, 480, 0, {0, 0, 1023, 511}},
        {"8-bit", 330, 300, 13, 7, 5, 0, 0, 480, 1, {0, 0, 1023, 511}},
        {"15-bit", 360, 300, 13, 7, 5, 0, 0, 480, 2, {0, 0, 1023, 511}},
    };
    // The page's first rows: four of index 0 only (transparent), four with no index 0 (opaque);
    // below them random words. The CLUT: transparent, black and coloured with and without bit
    // 15, and a colour that modulation takes to 0.
    auto texture = [&](std::vector<uint16_t>& m) {
        for (int y = 0; y < 8; ++y)
            for (int x = 640; x < 640 + 256; ++x)
                m[(size_t)y * 1024 + x] = y < 4 ? 0 : (uint16_t)(0x1111 * (1 + (x + y) % 15));
        const uint16_t clut[16] = {0x0000, 0x8000, 0x7FFF, 0xFFFF, 0x001F, 0x83E0, 0x7C00, 0x0421,
                                   0x8421, 0x5294, 0xD294, 0x0001, 0x3DEF, 0xBDEF, 0x1234, 0x9234};
        for (int k = 0; k < 16; ++k) m[480 * 1024 + k] = m[500 * 1024 + (1016 + k) % 1024] = clut[k];
    };
    gpu_vram_dirty_set_tracking(1);
    for (int scale : {1, 2, 3, 4}) {
        sw_renderer_set_scale(scale);
        sw_renderer_init(vram.data());
        for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
        texture(vram);
        ref = vram;
        const size_t n = scale > 1 ? (size_t)swr::g_hr_w * swr::g_hr_h : 0;
        std::vector<uint16_t> hr_fast(n), hr_ref(n);
        for (size_t i = 0; i < n; ++i) hr_fast[i] = hr_ref[i] = (uint16_t)pick(0, 0xFFFF);
        uint16_t* const own = swr::g_hr;
        int k = 0;
        for (const Case& c : cases)
            for (int state = 0; state < 20; ++state, ++k) {
                // Blending off or in one of its four modes, under each pair of mask bits.
                const int blend = state % 5, mask = state / 5;
                SCOPED_TRACE(testing::Message() << c.what << ", scale " << scale << ", blend " << blend << ", mask "
                                                << mask);
                sw_set_draw_area(c.area[0], c.area[1], c.area[2], c.area[3]);
                sw_set_semi_transparency(blend != 0, blend ? blend - 1 : 0);
                sw_set_mask_bits(mask & 1, mask >> 1);
                sw_set_texture_window(c.window);
                if (k % 3 == 0) sw_set_color_modulation(128, 128, 128, 0);
                else sw_set_color_modulation(40 + 10 * state, 200 - 9 * state, 8 + 12 * state, 0);
                const uint16_t page = (uint16_t)(10 | c.depth << 7);
                uint64_t marks[2][8];
                for (int way = 0; way < 2; ++way) {
                    swr::g_span_reference = way == 0;
                    sw_renderer_rebind_vram(way == 0 ? ref.data() : vram.data());
                    if (scale > 1) swr::g_hr = way == 0 ? hr_ref.data() : hr_fast.data();
                    gpu_vram_dirty_clear();
                    sw_draw_textured_rect(c.x, c.y, c.w, c.h, c.u, c.v, c.clut_x, c.clut_y, page);
                    std::memcpy(marks[way], gpu_vram_dirty_mask(), sizeof marks[way]);
                }
                swr::g_span_reference = 0;
                ASSERT_EQ(std::memcmp(vram.data(), ref.data(), vram.size() * 2), 0);
                ASSERT_EQ(std::memcmp(marks[0], marks[1], sizeof marks[0]), 0);
                ASSERT_EQ(std::memcmp(hr_ref.data(), hr_fast.data(), n * 2), 0);
            }
        swr::g_hr = own;
    }
}

TEST_F(SwSpanRandom, TexturedTrianglesInSequenceDrawWhatThePlainCodeDraws) {
    // Large textured triangles from 4- and 8-bit pages take each texel's pixel from the page's
    // colours worked out once, and keep them for the next triangle with the same CLUT and write
    // state: sequences where that must and must not carry over, both ways over the same VRAM and
    // scaled surface, compared after every step at 1x and 4x.
    enum Op { kDraw, kSetEntry, kColour, kMaskSet, kRaw };
    struct Step {
        Op op;
        int a = 0, b = 0;  // kDraw: depth, CLUT x; kSetEntry: entry, value; kColour: 8-bit r (g, b 0 when a < 0)
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the same page and colour twice", {{kDraw, 1, 0}, {kDraw, 1, 0}, {kDraw, 0, 0}, {kDraw, 0, 0}}},
        {"a CLUT entry changed between", {{kDraw, 1, 0}, {kSetEntry, 7, 0x7C1F}, {kDraw, 1, 0}, {kSetEntry, 7, 0},
                                          {kDraw, 1, 0}, {kSetEntry, 3, 0x1234}, {kDraw, 0, 0}}},
        {"an entry past the first sixteen changed between", {{kDraw, 0, 0}, {kSetEntry, 200, 0}, {kDraw, 1, 0}}},
        {"the colour changed between", {{kDraw, 1, 0}, {kColour, 40}, {kDraw, 1, 0}, {kColour, 200}, {kDraw, 0, 0}}},
        {"the mask bit forced between", {{kDraw, 1, 0}, {kMaskSet, 1}, {kDraw, 1, 0}, {kMaskSet, 0}, {kDraw, 1, 0}}},
        {"raw, then modulated by the same colour", {{kRaw, 1}, {kDraw, 1, 0}, {kRaw, 0}, {kDraw, 1, 0}}},
        {"4-bit, then 8-bit from the same CLUT", {{kDraw, 0, 0}, {kDraw, 1, 0}, {kDraw, 0, 0}}},
        // Red only at full strength: entries without red store 0, red 1 stores 1; transparent
        // texels must still keep what is under them.
        {"drawn entries that store 0 and 1", {{kColour, -255}, {kDraw, 1, 0}, {kDraw, 0, 0}, {kDraw, 1, 0}}},
        {"a CLUT past column 1023", {{kDraw, 1, 1000}, {kDraw, 1, 1000}, {kDraw, 0, 1016}, {kDraw, 1, 0}}},
        {"a triangle over its CLUT between", {{kDraw, 1, 0}, {kDraw, 1, -1}, {kDraw, 1, 0}}},
    };
    const int clut_y = 490;
    for (int scale : {1, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", scale " << scale);
            sw_renderer_set_scale(scale);
            sw_renderer_init(vram.data());
            for (uint16_t& p : vram) p = (uint16_t)pick(0, 0xFFFF);
            // The 8-bit page at column 640 is 128 words wide; every 16th index transparent.
            for (int y = 0; y < 256; ++y)
                for (int x = 640; x < 768; ++x)
                    if ((x + y) % 8 == 0) vram[(size_t)y * 1024 + x] &= 0xFF00;
            // The CLUT row: transparent 0, then entries with red 0 and 1 (no bit 15), the rest random.
            for (int k = 0; k < 1024; k += 16) {
                vram[(size_t)clut_y * 1024 + k] = 0;
                vram[(size_t)clut_y * 1024 + k + 1] = 0x03E0;
                vram[(size_t)clut_y * 1024 + k + 2] = 0x0001;
            }
            ref = vram;
            const size_t n = (size_t)swr::g_hr_w * swr::g_hr_h * (scale > 1);
            std::vector<uint16_t> hr_fast(n), hr_ref(n);
            for (size_t i = 0; i < n; ++i) hr_fast[i] = hr_ref[i] = (uint16_t)pick(0, 0xFFFF);
            uint16_t* const own = swr::g_hr;
            sw_set_draw_area(0, 0, 1023, 511);
            sw_set_semi_transparency(0, 0);
            sw_set_mask_bits(0, 0);
            sw_set_texture_window(0);
            int r = 150, g = 90, b = 60, raw = 0;
            sw_set_color_modulation(r, g, b, raw);
            for (size_t i = 0; i < c.steps.size(); ++i) {
                const Step& st = c.steps[i];
                for (int way = 0; way < 2; ++way) {
                    swr::g_span_reference = way == 0;
                    sw_renderer_rebind_vram(way == 0 ? ref.data() : vram.data());
                    if (scale > 1) swr::g_hr = way == 0 ? hr_ref.data() : hr_fast.data();
                    switch (st.op) {
                        case kDraw: {
                            // A quad turned against the rows, 70 pixels a side; the one over its CLUT sits on row 490.
                            const int x = st.b < 0 ? 20 : 100 + 37 * (int)i, y = st.b < 0 ? clut_y - 30 : 60 + 23 * (int)i;
                            const int cl_x = st.b < 0 ? 0 : st.b;
                            const uint16_t tp = (uint16_t)(10 | st.a << 7);
                            sw_draw_textured_triangle(x, y, 3, 5, x + 66, y + 20, 120, 30, x - 20, y + 66, 10, 200, cl_x,
                                                      clut_y, tp);
                            sw_draw_textured_triangle(x + 66, y + 20, 120, 30, x - 20, y + 66, 10, 200, x + 46, y + 86, 250,
                                                      230, cl_x, clut_y, tp);
                            break;
                        }
                        case kSetEntry: sw_vram_write(st.a, clut_y, (uint16_t)st.b); break;
                        case kColour:
                            if (st.a < 0) r = -st.a, g = b = 0;
                            else r = st.a, g = 255 - st.a, b = st.a / 2;
                            sw_set_color_modulation(r, g, b, raw);
                            break;
                        case kMaskSet: sw_set_mask_bits(st.a, 0); break;
                        case kRaw:
                            raw = st.a;
                            sw_set_color_modulation(r, g, b, raw);
                            break;
                    }
                }
                swr::g_span_reference = 0;
                ASSERT_EQ(std::memcmp(vram.data(), ref.data(), vram.size() * 2), 0) << "step " << i;
                ASSERT_EQ(std::memcmp(hr_ref.data(), hr_fast.data(), n * 2), 0) << "step " << i;
            }
            swr::g_hr = own;
        }
    }
}

void SwSpanRandom::run(int count, uint16_t* hr_ref, uint16_t* hr_fast) {
    for (int n = 0; n < count; ++n) {
        random_state();
        const int kind = kind_only >= 0 ? kind_only : pick(0, 5);
        const int spread = pick(0, 3) == 0 ? 400 : 40;  // mostly game-sized, some long spans
        const int x = cx(), y = cy();
        int xy[6] = {x, y, near(x, spread), near(y, spread), near(x, spread), near(y, spread)};
        int uv[6] = {pick(0, 255), pick(0, 255), pick(0, 255), pick(0, 255), pick(0, 255), pick(0, 255)};
        if (sprites) {
            xy[3] = xy[1];
            uv[3] = uv[1];
        }
        uint32_t c[4] = {kind == 1 ? c15() : c24(), kind == 1 ? c15() : c24(), kind == 1 ? c15() : c24(),
                         (uint32_t)pick(0, 1)};
        if (gentle && kind == 1 && pick(0, 4) != 0) {
            for (int v = 1; v < 3; ++v) {
                c[v] = c[0];
                for (int sh = 0; sh < 15; sh += 5) {
                    const int ch = std::clamp((int)(c[0] >> sh & 31) + pick(-3, 3), 0, 31);
                    c[v] = (c[v] & ~(31u << sh)) | (uint32_t)ch << sh;
                }
            }
        }
        const uint16_t cl_x = (uint16_t)(any_clut ? pick(0, 1023) : pick(0, 63) * 16), cl_y = (uint16_t)pick(0, 511),
                       tp = page();
        if (own_page && pick(0, 3) != 0) {
            int ax, ay;
            if (pick(0, 2) == 0) {
                ax = cl_x + pick(-8, 24);
                ay = cl_y + pick(-2, 2);
            } else {
                ax = (tp & 15) * 64 + pick(-16, 80);
                ay = ((tp & 0x10) ? 256 : 0) + pick(-8, 263);
            }
            const int dx = ax - xy[0], dy = ay - xy[1];
            for (int i = 0; i < 6; i += 2) {
                xy[i] += dx;
                xy[i + 1] += dy;
            }
        }

        swr::g_span_reference = 1;
        sw_renderer_rebind_vram(ref.data());
        if (hr_ref) swr::g_hr = hr_ref;
        draw_random(kind, spread, xy, uv, c, cl_x, cl_y, tp);
        swr::g_span_reference = 0;
        sw_renderer_rebind_vram(vram.data());
        if (hr_fast) swr::g_hr = hr_fast;
        draw_random(kind, spread, xy, uv, c, cl_x, cl_y, tp);
        if (std::memcmp(vram.data(), ref.data(), vram.size() * 2) != 0) {
            size_t i = 0;
            while (vram[i] == ref[i]) ++i;
            FAIL() << "primitive " << n << " kind " << kind << ": pixel (" << i % 1024 << ", " << i / 1024 << ") is "
                   << std::hex << vram[i] << ", the plain code drew " << ref[i];
        }
        if (hr_ref && std::memcmp(hr_ref, hr_fast, (size_t)swr::g_hr_w * swr::g_hr_h * 2) != 0)
            FAIL() << "primitive " << n << " kind " << kind << ": the scaled surfaces differ";
    }
}

}  // namespace
