// The high-resolution window on a real context: with the GPU limit lowered so the full VRAM at 4x
// does not fit, VRAM stays at 1x and the displayed columns are drawn at 4x into tiles; the picture
// read back must equal the full-VRAM 4x render of the same stream. Also the native-wide present.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/gl_session.h"
#include "gl/gl_hiw.h"
#include "gl/gl_wide.h"

namespace {

using G = GlSession;

uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

/* A frame of the usual primitives over the display area [0, 320) x [0, 240), some crossing its
 * right edge; `phase` moves them so a second frame differs from the first. */
void draw_frame(int phase) {
    G::gp0({0xE1000000 | 0x20A, 0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000, 0xE6000000});
    G::gp0({0x02000000 | rgb(0, 0, 40), 0, G::xy(320, 240)});
    std::vector<uint16_t> tex(256);
    for (int i = 0; i < 256; ++i) tex[static_cast<size_t>(i)] = static_cast<uint16_t>((i & 15) * 2 | ((i >> 4) * 2) << 5);
    G::upload(640, 0, 16, 16, tex);
    const int d = phase * 7;
    G::gp0({0x20000000 | rgb(200, 40, 40), G::xy(10 + d, 10), G::xy(150 + d, 30), G::xy(60 + d, 140)});
    G::gp0({0x30000000 | rgb(255, 0, 0), G::xy(160, 20 + d), 0x00FF00, G::xy(330, 60 + d), 0x0000FF,
            G::xy(200, 200)});
    G::gp0({0x65808080, G::xy(100 + d, 150), 0, G::xy(16, 16)});
    G::gp0({0xE1000000 | 0x20A | (1 << 5)});  // additive semi-transparency
    G::gp0({0x62000000 | rgb(60, 60, 0), G::xy(40, 100 + d), G::xy(300, 40)});
    G::gp0({0x40000000 | rgb(255, 255, 255), G::xy(5, 230), G::xy(315 - d, 180)});
    G::gp0({0x80000000, 0, G::xy(250, 180), G::xy(32, 32)});  // copy within the display
    G::gp0({0xE6000001});                                       // mask-set drawing
    G::gp0({0x60000000 | rgb(0, 120, 0), G::xy(20, 200), G::xy(40, 20)});
    G::gp0({0xE6000002});  // mask-checked: leaves the mask-set block alone
    G::gp0({0x60000000 | rgb(120, 0, 120), G::xy(0, 195), G::xy(100, 30)});
    G::gp0({0xE6000000});
    glr::flush_all_batches();
}

/* Two frames at scale 4 with a present between them, then the displayed area read at 4x. */
std::vector<uint32_t> run_stream(const char* max_dim, std::string* log, int* windowed) {
    if (max_dim) setenv("PSX_GL_MAX_DIM", max_dim, 1);
    else unsetenv("PSX_GL_MAX_DIM");
    G s;
    testing::internal::CaptureStdout();
    const int ok = s.open(4);
    *log = testing::internal::GetCapturedStdout();
    unsetenv("PSX_GL_MAX_DIM");
    std::vector<uint32_t> px(static_cast<size_t>(320 * 4) * 240 * 4, 0);
    if (!ok) return {};
    *windowed = glr::s_hiw;
    draw_frame(0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    draw_frame(1);
    int w = 0, h = 0;
    if (gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), static_cast<int>(px.size()), &w, &h) <= 0) return {};
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    return px;
}

TEST(GlHiresWindow, DisplayedAreaAtFourTimesEqualsTheFullVramRender) {
    std::string log_full, log_win;
    int win_full = -1, win_win = -1;
    const std::vector<uint32_t> full = run_stream(nullptr, &log_full, &win_full);
    const std::vector<uint32_t> win = run_stream("2048", &log_win, &win_win);
    ASSERT_FALSE(full.empty());
    ASSERT_FALSE(win.empty());
    EXPECT_EQ(win_full, 0);
    EXPECT_EQ(win_win, 1);
    EXPECT_NE(log_win.find("corvantix: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture "
                           "2048, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x "
                           "(high-resolution window)\n"),
              std::string::npos)
        << log_win;
    EXPECT_NE(log_win.find("internal scale 4x windowed"), std::string::npos) << log_win;
    size_t differ = 0, first = full.size();
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != win[i]) {
            ++differ;
            if (first == full.size()) first = i;
        }
    if (const char* dump = std::getenv("CVX_HIWIN_DUMP")) {
        for (int k = 0; k < 2; ++k) {
            std::FILE* f = std::fopen((std::string(dump) + (k ? "_win.ppm" : "_full.ppm")).c_str(), "wb");
            std::fprintf(f, "P6 1280 960 255\n");
            for (uint32_t p : k ? win : full) {
                const unsigned char c[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                            static_cast<unsigned char>(p)};
                std::fwrite(c, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    EXPECT_EQ(differ, 0u) << "first at x " << (first % 1280) << " y " << (first / 1280);
    // The picture is not trivially empty: the frame's colours are there.
    size_t lit = 0;
    for (uint32_t p : win) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, full.size() / 2);
}

TEST(GlHiresWindow, TilesFollowTheDisplayAndFillsStayInTheirColumns) {
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    G s;
    const int ok = s.open(4);
    unsetenv("PSX_GL_MAX_DIM");
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(glr::s_hiw, 1);
    testing::internal::CaptureStdout();
    gl_renderer_present_vram(100, 0, 320, 240, 0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(glr::s_hiw_n, 1);
    EXPECT_EQ(glr::s_hiw_t[0].x0, 64);
    EXPECT_EQ(glr::s_hiw_t[0].x1, 448);
    EXPECT_EQ(out, "corvantix: GL high-resolution window x=[64,448) at 4x: 1536x2048 (24 MiB; 1 tile)\n");

    // A fill of columns [0, 16) leaves the tile alone; one inside it reaches it at 4x.
    G::gp0({0x02000000 | rgb(255, 255, 255), 0, G::xy(16, 16)});
    G::gp0({0x02000000 | rgb(0, 255, 0), G::xy(112, 0), G::xy(16, 16)});
    std::vector<uint32_t> px(static_cast<size_t>(64 * 4) * 16 * 4);
    int w = 0, h = 0;
    ASSERT_GT(gl_renderer_read_display_hires(64, 0, 64, 16, px.data(), static_cast<int>(px.size()), &w, &h), 0);
    EXPECT_EQ(px[static_cast<size_t>(5 * 256 + 0)] & 0xFFFFFF, 0u);          // column 64: untouched
    EXPECT_EQ(px[static_cast<size_t>(5 * 256 + 48 * 4)] & 0xFFFFFF, 0x00F800u);  // column 112: green

    // The display moves right past the tile. One tile for both would be 2816 pixels wide, past
    // the limit; the request overlaps every tile, so the overlap merge is skipped and a second
    // tile is made beside the first.
    testing::internal::CaptureStdout();
    gl_renderer_present_vram(400, 0, 320, 240, 0, 0);
    out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(glr::s_hiw_n, 2);
    EXPECT_EQ(glr::s_hiw_t[0].x0, 64);
    EXPECT_EQ(glr::s_hiw_t[0].x1, 448);
    EXPECT_EQ(glr::s_hiw_t[1].x0, 384);
    EXPECT_EQ(glr::s_hiw_t[1].x1, 768);
    EXPECT_EQ(out, "corvantix: GL high-resolution window x=[384,768) at 4x: 1536x2048 (24 MiB; 2 tiles)\n");
    // The first tile kept its 4x content.
    ASSERT_GT(gl_renderer_read_display_hires(64, 0, 64, 16, px.data(), static_cast<int>(px.size()), &w, &h), 0);
    EXPECT_EQ(px[static_cast<size_t>(5 * 256 + 48 * 4)] & 0xFFFFFF, 0x00F800u);
    // A fill across both tiles reaches both.
    G::gp0({0x02000000 | rgb(255, 0, 0), G::xy(400, 0), G::xy(32, 16)});
    ASSERT_GT(gl_renderer_read_display_hires(400, 0, 32, 16, px.data(), static_cast<int>(px.size()), &w, &h), 0);
    EXPECT_EQ(px[static_cast<size_t>(5 * 128 + 4)] & 0xFFFFFF, 0xF80000u);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> rgba(static_cast<size_t>(8 * 4) * 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hiw_t[i].fbo);
        glReadPixels((400 - glr::s_hiw_t[i].x0) * 4, 4, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(rgba[0], 248) << "tile " << i;
        EXPECT_EQ(rgba[3], 0) << "tile " << i;  // a fill clears the mask bit
    }
    // The read-out names the tile covering the columns last presented, [400, 720): the second.
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.requested_scale, 4);
    EXPECT_EQ(info.out_scale, 4);
    EXPECT_EQ(info.max_dim, 2048);
    EXPECT_EQ(info.max_scale, 4) << "a full 4x surface is past the limit, a 4x tile is not";
    EXPECT_EQ(info.windowed, 1);
    EXPECT_EQ(info.hires_window_x, 384);
    EXPECT_EQ(info.hires_window_w, 384);
    EXPECT_EQ(info.hires_fbo_w, 384 * 4);
    EXPECT_EQ(info.hires_fbo_h, 512 * 4);
    EXPECT_EQ(info.hires_window_tiles, 2);
    EXPECT_EQ(info.hires_window_grows, 2);
    EXPECT_EQ(info.hires_window_mib, 48);
    EXPECT_EQ(info.ceiling, 0) << "no dynamic resolution beside the window";
    // Back on the first tile's columns, the first tile covers.
    gl_renderer_present_vram(100, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.hires_window_x, 64);
    EXPECT_EQ(info.hires_window_w, 384);
    EXPECT_EQ(info.hires_window_tiles, 2);
}

TEST(GlNativeWidePresent, MarginsFromTheWideSurfaceCentreFromVram) {
    G s;
    ASSERT_EQ(s.open(1), 1);
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_clear(0, 0, 240, 0x001F);  // the whole wide surface red
    G::gp0({0x02000000 | rgb(0, 0, 255), 0, G::xy(320, 240)});  // VRAM display blue
    const uint64_t rec0 = gl_renderer_present_ring_total();
    EXPECT_EQ(gl_renderer_present_wide_fbo(999, 0, 240, 0), 0);  // no surface for that column
    EXPECT_EQ(gl_renderer_present_ring_total(), rec0);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    GlPresentRecord r{};
    ASSERT_EQ(gl_renderer_present_ring_get(rec0, &r), 1);
    EXPECT_EQ(r.path, 1);
    EXPECT_EQ(r.src[2], 426);
    EXPECT_EQ(r.src[3], 240);
    std::vector<uint8_t> hold(64 * 64 * 4);
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_testing_read_hold(hold.data(), hold.size(), &w, &h), 1);
    ASSERT_EQ(w, 64);
    auto at = [&](int x, int y) { return &hold[(static_cast<size_t>(y) * 64 + x) * 4]; };
    EXPECT_GT(at(2, 32)[0], 200);   // left margin: red from the wide surface
    EXPECT_LT(at(2, 32)[2], 40);
    EXPECT_GT(at(32, 32)[2], 200);  // centre: blue from VRAM
    EXPECT_LT(at(32, 32)[0], 40);
    EXPECT_GT(at(61, 32)[0], 200);  // right margin
    // Nothing changed: the second present of the same surface is skipped, yet answers 1.
    uint64_t skips = 0, swaps = 0;
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(swaps, 0u);
}

}  // namespace
