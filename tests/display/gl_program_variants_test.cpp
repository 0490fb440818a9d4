// Batches drawn with the program variants that leave out what they do not take (exact walk,
// filters, HD replacement) write the same surface as the general programs: a scene of untextured
// and textured primitives over 4-, 8- and 15-bit pages, per texture filter and scale, drawn
// both ways in one session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "gl_session.h"

namespace {

using S = GlSession;

uint32_t page(int x, int depth) { return static_cast<uint32_t>(x / 64) | static_cast<uint32_t>(depth << 7); }
uint32_t uv(int u, int v) { return static_cast<uint32_t>(u | (v << 8)); }
constexpr uint32_t kClut = (0u / 16) | (500u << 6);

/* Textures with every texel different from its neighbours: 4-bit at (512, 0), 8-bit at
 * (640, 0), 15-bit at (768, 0), 32 x 32 texels each, and a 256-entry CLUT at (0, 500) whose
 * entry 0 stays transparent. */
void textures() {
    std::vector<uint16_t> w4(8 * 32), w8(16 * 32), w15(32 * 32), clut(256);
    for (size_t i = 0; i < w4.size(); ++i) w4[i] = static_cast<uint16_t>(0x1234u * (i + 1) ^ (i << 5));
    for (size_t i = 0; i < w8.size(); ++i) w8[i] = static_cast<uint16_t>(0x2F1Bu * (i + 3) ^ (i >> 2));
    for (size_t i = 0; i < w15.size(); ++i)
        w15[i] = static_cast<uint16_t>(((i * 7) & 31) | (((i / 32) * 5 & 31) << 5) | (((i * 3) & 31) << 10) |
                                       (i % 11 == 0 ? 0x8000 : 0));
    for (size_t i = 1; i < clut.size(); ++i) clut[i] = static_cast<uint16_t>((i * 0x0421u) ^ (i << 7) | 1u);
    S::upload(512, 0, 8, 32, w4);
    S::upload(640, 0, 16, 32, w8);
    S::upload(768, 0, 32, 32, w15);
    S::upload(0, 500, 256, 1, clut);
}

void scene() {
    S::gp0({0x02202020, S::xy(0, 0), S::xy(320, 240)});
    S::gp0({0x30FF4010, S::xy(0, 0), 0x0010FF40, S::xy(100, 10), 0x004010FF, S::xy(30, 90)});
    S::gp0({0x60806040, S::xy(120, 0), S::xy(40, 30)});
    // Gouraud triangles walked by rows: large, thin along x and y, off the area's left and top
    // edges, and a flat one.
    S::gp0({0x30F08010, S::xy(-40, -30), 0x0010F080, S::xy(330, 40), 0x008010F0, S::xy(60, 250)});
    S::gp0({0x3010F0F0, S::xy(0, 60), 0x00F01010, S::xy(319, 61), 0x0010F010, S::xy(160, 63)});
    S::gp0({0x30FFFFFF, S::xy(300, 0), 0x00000000, S::xy(301, 239), 0x00FF00FF, S::xy(303, 120)});
    S::gp0({0x20207040, S::xy(250, 150), S::xy(318, 230), S::xy(240, 239)});
    // Magnified twice, so the filters have something to blend.
    S::gp0({0x24808080, S::xy(0, 100), (kClut << 16) | uv(0, 0), S::xy(64, 100), (page(512, 0) << 16) | uv(31, 0),
            S::xy(0, 164), uv(0, 31)});
    S::gp0({0x34FF8040, S::xy(70, 100), (kClut << 16) | uv(0, 0), 0x0040FF80, S::xy(140, 110),
            (page(640, 1) << 16) | uv(31, 2), 0x008040FF, S::xy(80, 170), uv(3, 31)});
    S::gp0({0x2C808080, S::xy(150, 100), (kClut << 16) | uv(0, 0), S::xy(214, 100), (page(768, 2) << 16) | uv(31, 0),
            S::xy(150, 164), uv(0, 31), S::xy(214, 164), uv(31, 31)});
    S::gp0({0x65808080, S::xy(220, 0), (kClut << 16) | uv(2, 3), S::xy(24, 20)});
}

/* The drawn area of the scaled surface after drawing the scene with PSX_GL_PROGRAM_VARIANTS
 * as given. */
std::vector<uint8_t> draw(const char* variants) {
    setenv("PSX_GL_PROGRAM_VARIANTS", variants, 1);
    scene();
    const std::vector<uint8_t> all = S::scaled();
    unsetenv("PSX_GL_PROGRAM_VARIANTS");
    const int sc = gl_renderer_internal_scale();
    std::vector<uint8_t> area;
    for (int y = 0; y < 240 * sc; ++y) {
        const uint8_t* row = &all[static_cast<size_t>(y) * 1024 * sc * 4];
        area.insert(area.end(), row, row + 320 * sc * 4);
    }
    return area;
}

void filter(int mode) {
    GL_BACKEND.set_texture_filter(mode);
    gr_set_texture_filter(mode);
}

/* The two drawn areas hold the same colours (the alpha channel aside) at every pixel. */
void expect_same_rgb(const std::vector<uint8_t>& general, const std::vector<uint8_t>& variants, int sc) {
    ASSERT_EQ(general.size(), variants.size());
    size_t differing = 0, first = general.size();
    for (size_t i = 0; i < general.size(); i += 4)
        if (general[i] != variants[i] || general[i + 1] != variants[i + 1] || general[i + 2] != variants[i + 2]) {
            if (first == general.size()) first = i / 4;
            ++differing;
        }
    EXPECT_EQ(differing, 0u) << "first at x " << first % (320 * sc) << " y " << first / (320 * sc);
}

class GlProgramVariants : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(GlProgramVariants, SceneEqualsTheGeneralPrograms) {
    const int sc = std::get<0>(GetParam()), mode = std::get<1>(GetParam());
    S s;
    ASSERT_EQ(s.open(sc), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    textures();
    filter(0);
    const std::vector<uint8_t> plain = draw("0");
    filter(mode);
    const std::vector<uint8_t> general = draw("0");
    const std::vector<uint8_t> variants = draw("1");
    filter(0);
    expect_same_rgb(general, variants, sc);
    // Above 1x bilinear and xBR change the magnified textures, so the comparison covers their
    // code (stable bilinear is kept for sub-pixel vertices, which this scene has none of).
    if ((mode == 1 || mode == 3) && sc > 1) EXPECT_NE(plain, general) << "filter " << mode << " left the picture as nearest";
}

INSTANTIATE_TEST_SUITE_P(ScaleAndFilter, GlProgramVariants,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1, 2, 3)));

/* With the renderer's dithering on (each mode) and the draw mode's dither bit set, the shaded
 * primitives dither and the flat ones do not: the programs a batch picks by whether it holds a
 * dithered vertex draw what the general program draws, and the dither shows. */
class GlProgramVariantsDither : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(GlProgramVariantsDither, DitheredSceneEqualsTheGeneralPrograms) {
    const int sc = std::get<0>(GetParam()), mode = std::get<1>(GetParam());
    S s;
    ASSERT_EQ(s.open(sc), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    textures();
    gl_renderer_set_dithering(0);
    const std::vector<uint8_t> plain = draw("0");
    gl_renderer_set_dithering(mode);
    const std::vector<uint8_t> general = draw("0");
    const std::vector<uint8_t> variants = draw("1");
    gl_renderer_set_dithering(0);
    expect_same_rgb(general, variants, sc);
    EXPECT_NE(plain, general) << "dither mode " << mode << " left the shaded primitives undithered";
}

INSTANTIATE_TEST_SUITE_P(ScaleAndMode, GlProgramVariantsDither,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(1, 2)));

/* Batches of one kind each: the variant named by the parts it takes is built and draws the batch,
 * and what it draws is what the general programs draw. */
struct OneKind {
    const char* name;
    std::vector<uint32_t> words;
    const char* member;  // "geo" or "tex"
    const char* parts;   // the variant's parts as the report names them
    int accurate;
};

class GlProgramVariantsOneKind : public ::testing::TestWithParam<OneKind> {};

TEST_P(GlProgramVariantsOneKind, ItsVariantDrawsWhatTheGeneralProgramDraws) {
    const OneKind& k = GetParam();
    S s;
    ASSERT_EQ(s.open(1), 1);
    gl_renderer_set_accurate_blending(k.accurate);
    S::gp0({0xE1000600, 0xE2000000, 0xE3000000, 0xE407FFFF, 0xE5000000});
    textures();
    auto draw_kind = [&](const char* variants) {
        setenv("PSX_GL_PROGRAM_VARIANTS", variants, 1);
        S::gp0({0x02202020, S::xy(0, 0), S::xy(320, 240)});
        std::vector<uint32_t> w = k.words;
        for (size_t i = 0; i < w.size();) {
            const size_t n = std::min<size_t>(16, w.size() - i);
            for (size_t j = 0; j < n; ++j) gpu_write_gp0(w[i + j]);
            i += n;
        }
        const std::vector<uint8_t> all = S::scaled();
        unsetenv("PSX_GL_PROGRAM_VARIANTS");
        std::vector<uint8_t> area;
        for (int y = 0; y < 240; ++y) area.insert(area.end(), &all[y * 4096], &all[y * 4096] + 320 * 4);
        return area;
    };
    const std::vector<uint8_t> general = draw_kind("0");
    const std::vector<uint8_t> variants = draw_kind("1");
    gl_renderer_set_accurate_blending(1);
    expect_same_rgb(general, variants, 1);
    size_t drawn = 0;  // pixels other than the fill's colour at (0, 0)
    for (size_t i = 0; i < general.size(); i += 4) drawn += std::memcmp(&general[i], &general[0], 3) != 0;
    EXPECT_GT(drawn, 500u) << k.name << " drew next to nothing";
    std::string report(16384, '\0');
    report.resize(static_cast<size_t>(gl_renderer_program_report(&report[0], static_cast<int>(report.size()))));
    const std::string member = report.substr(report.find(std::string("\"") + k.member + "\""));
    const std::string entry = std::string("{\"parts\":\"") + k.parts + "\",\"built\":true,\"draws\":";
    const size_t at = member.find(entry);
    ASSERT_NE(at, std::string::npos) << k.name << ": " << report;
    EXPECT_NE(member[at + entry.size()], '0') << k.name << ": " << report;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GlProgramVariantsOneKind,
    ::testing::Values(
        OneKind{"sprites_4bit", {0xE1000608, 0x64808080, S::xy(10, 10), (kClut << 16) | uv(0, 0), S::xy(32, 32),
                                 0x64604020, S::xy(50, 10), (kClut << 16) | uv(3, 5), S::xy(29, 27)},
                "tex", "depth4 modulated accurate", 1},
        OneKind{"sprites_4bit_inexact_blending", {0xE1000608, 0x64808080, S::xy(10, 10), (kClut << 16) | uv(0, 0),
                                                 S::xy(32, 32)},
                "tex", "depth4 modulated", 0},
        OneKind{"raw_8bit_triangle", {0x25808080, S::xy(10, 10), (kClut << 16) | uv(0, 0), S::xy(90, 20),
                                      (page(640, 1) << 16) | uv(31, 3), S::xy(20, 100), uv(2, 31)},
                "tex", "exact depth8 raw accurate", 1},
        OneKind{"windowed_15bit_quad", {0xE2000021, 0x2C806040, S::xy(10, 10), uv(0, 0), S::xy(100, 14),
                                        (page(768, 2) << 16) | uv(31, 0), S::xy(6, 90), uv(0, 31), S::xy(110, 100),
                                        uv(31, 31), 0xE2000000},
                "tex", "exact depth15 modulated window accurate", 1},
        OneKind{"flat_walked_triangles", {0x20F08010, S::xy(-20, 5), S::xy(200, 40), S::xy(60, 230), 0x20104080,
                                          S::xy(300, 0), S::xy(301, 239), S::xy(250, 120)},
                "geo", "exact", 1}),
    [](const ::testing::TestParamInfo<OneKind>& i) { return std::string(i.param.name); });

}  // namespace
