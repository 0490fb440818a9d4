// The deferred draw queue on a real context: native-wide redraws waiting in it (PSX_GL_WIDE_QUEUE)
// and landing in order with the wide operations, bloom sources classified when queued untextured
// batches are replayed into the high-resolution window's tiles, the native-wide centre taken from
// a tile at the output scale, copies between tiles at the output scale, and the present probes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display/gl_session.h"
#include "gl/gl_hiw.h"
#include "gl/gl_post.h"
#include "gl/gl_wide.h"

namespace {

using G = GlSession;

uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

void whole_area() { G::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000}); }

/* The wide surface as RGBA rows straight from GL, without draining the queue. */
std::vector<uint8_t> raw_wide(int key) {
    const int s = glr::s_out_scale, w = glr::g_wide_w * s, h = 512 * s;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, glr::wide_fbo_for(key));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return px;
}

/* The stencil of a framebuffer at output pixel (x, y). */
int stencil_at(GLuint fbo, int x, int y) {
    uint8_t v = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
}

struct QueueRun {
    uint64_t queued = 0;
    int pending_margin = -1;  // red of the margin pixel before anything drained the queue
    std::vector<uint32_t> out;
};

/* At scale 2 with a wide target: an untextured and a textured batch reaching into the right
 * margin, a margin clear over part of them, then the wide read-out. */
QueueRun wide_stream(const char* queue_env) {
    if (queue_env) setenv("PSX_GL_WIDE_QUEUE", queue_env, 1);
    else unsetenv("PSX_GL_WIDE_QUEUE");
    QueueRun r;
    G s;
    if (!s.open(2)) return r;
    GL_BACKEND.wide_configure(426, 53);
    G::upload(640, 0, 16, 16, std::vector<uint16_t>(256, 0x03E0));  // green texels
    whole_area();
    GL_BACKEND.wide_set_target(0);
    const uint64_t before = glr::s_hq_cmds;
    G::gp0({0x600000FF, G::xy(300, 30), G::xy(40, 10)});                   // red, into the margin
    G::gp0({0xE100010A, 0x65000000, G::xy(310, 50), 0, G::xy(16, 16)});  // raw textured sprite
    glr::flush_all_batches();
    r.queued = glr::s_hq_cmds - before;
    const std::vector<uint8_t> raw = raw_wide(0);
    r.pending_margin = raw[(static_cast<size_t>(35 * 2) * 852 + 360 * 2) * 4];
    // Rows 30..34 of the right margin cleared blue: the clear comes after the red batch.
    GL_BACKEND.wide_clear_margins(0, 30, 5, 0x7C00, 2);
    r.out.assign(static_cast<size_t>(852) * 480, 0);
    if (glb_render_wide_display(r.out.data(), 852 * 4, 0, 0, 240) != 852 * 480) r.out.clear();
    unsetenv("PSX_GL_WIDE_QUEUE");
    return r;
}

TEST(GlWideQueue, WideRedrawsWaitInTheQueueAndLandInOrder) {
    const QueueRun on = wide_stream(nullptr);
    const QueueRun off = wide_stream("0");
    const QueueRun on1 = wide_stream("1");
    ASSERT_FALSE(on.out.empty());
    ASSERT_FALSE(off.out.empty());
    EXPECT_EQ(on.queued, 2u);  // both batches deferred
    EXPECT_EQ(on.pending_margin, 0);
    EXPECT_EQ(on1.queued, 2u);
    EXPECT_EQ(off.queued, 0u);  // "0": redrawn at once
    EXPECT_EQ(off.pending_margin, 248);
    EXPECT_EQ(on.out, off.out);
    auto px = [&](int c, int r) { return on.out[static_cast<size_t>(r * 2) * 852 + c * 2] & 0xFFFFFF; };
    // Read out widened as every read-out is (a full channel is ff).
    EXPECT_EQ(px(380, 32), 0x0000FFu);  // the margin clear over the red batch (BGRA words)
    EXPECT_EQ(px(380, 37), 0xFF0000u);
    EXPECT_EQ(px(360, 32), 0xFF0000u);  // left of the margin: not cleared  // red below the cleared rows
    EXPECT_EQ(px(370, 55), 0x00FF00u);  // the textured sprite, shifted by 53 into the margin
}

// With frame probes on, each native-wide pass (drawn at once, or from the queue's tail) is timed
// by a pair of GPU timestamps that the frame record counts four presents later.
TEST(GlWideQueue, WidePassesAreTimedByTheFrameProbes) {
    for (const char* queue : {"0", "1"}) {
        setenv("PSX_FRAME_TRACE", "1", 1);
        unsetenv("PSX_GL_PERF");
        setenv("PSX_GL_WIDE_QUEUE", queue, 1);
        {
            G s;
            ASSERT_EQ(s.open(2), 1);
            ASSERT_EQ(gl_renderer_perf_probes_on(), 1);
            GL_BACKEND.wide_configure(426, 53);
            whole_area();
            GL_BACKEND.wide_set_target(0);
            for (int i = 0; i < 6; ++i) {
                G::gp0({0x600000FF, G::xy(300, 30 + i), G::xy(40, 10)});  // reaches the right margin
                glr::flush_all_batches();
                gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // lands the queued wide redraw first
            }
            double out[18];
            ASSERT_GE(gl_renderer_perf_aggregate(-1, out), 1) << queue;
            EXPECT_GE(out[12], 1.0) << "wide passes per frame, queue " << queue;
            EXPECT_GE(out[10], 0.0);
        }
        unsetenv("PSX_GL_WIDE_QUEUE");
        unsetenv("PSX_FRAME_TRACE");
    }
}

TEST(GlHiresWindowQueue, ReplayedUntexturedEntriesMarkBloomSourcesInTheTiles) {
    unsetenv("PSX_BLOOM");
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    G s;
    const int ok = s.open(4);
    unsetenv("PSX_GL_MAX_DIM");
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(glr::s_hiw, 1);
    gl_renderer_set_bloom(1.0f);
    ASSERT_EQ(glr::s_bcls_on, 1);
    testing::internal::CaptureStdout();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(glr::s_hiw_n, 1);
    whole_area();
    G::gp0({0xE1000000u | (1u << 5)});                                    // additive
    G::gp0({0x62000000 | rgb(200, 200, 200), G::xy(20, 20), G::xy(30, 30)});
    G::gp0({0x60000000 | rgb(200, 200, 200), G::xy(100, 20), G::xy(30, 30)});  // opaque
    G::gp0({0x62000000 | rgb(200, 200, 200), G::xy(200, 20), G::xy(30, 30)});
    G::gp0({0x60000000 | rgb(50, 50, 50), G::xy(210, 30), G::xy(10, 10)});  // opaque over it
    glr::flush_all_batches();
    glr::hiw_flush_queue();
    const GLuint tile = glr::s_hiw_t[0].fbo;
    struct Probe {
        int x, y, bit;
    } probes[] = {{35, 35, 2}, {115, 35, 0}, {205, 25, 2}, {215, 35, 0}, {10, 10, 0}};
    for (const Probe& p : probes) {
        EXPECT_EQ(stencil_at(tile, p.x * 4 + 1, p.y * 4 + 1) & 2, p.bit) << "tile " << p.x << "," << p.y;
        EXPECT_EQ(stencil_at(glr::s_hr_fbo, p.x, p.y) & 2, p.bit) << "1x " << p.x << "," << p.y;
    }
    gl_renderer_set_bloom(0.0f);
}

TEST(GlHiresWindowQueue, WideCentreComesFromTheTileAtTheOutputScale) {
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    G s;
    const int ok = s.open(4);
    unsetenv("PSX_GL_MAX_DIM");
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(glr::s_hiw, 1);
    testing::internal::CaptureStdout();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    testing::internal::GetCapturedStdout();
    GL_BACKEND.wide_configure(426, 53);
    whole_area();
    GL_BACKEND.wide_set_target(0);
    // A sloped edge inside the 4:3 centre: never mirrored under the fast centre, so the wide
    // surface's centre shows it only through the centre copy.
    G::gp0({0x20000000 | rgb(255, 255, 255), G::xy(10, 10), G::xy(150, 37), G::xy(40, 141)});
    glr::flush_all_batches();
    std::vector<uint32_t> wide(static_cast<size_t>(426 * 4) * 240 * 4);
    ASSERT_EQ(glb_render_wide_display(wide.data(), 426 * 4 * 4, 0, 0, 240), 426 * 4 * 240 * 4);
    std::vector<uint32_t> disp(static_cast<size_t>(320 * 4) * 240 * 4);
    int w = 0, h = 0;
    ASSERT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, disp.data(), static_cast<int>(disp.size()), &w, &h), 0);
    size_t differ = 0, lit = 0;
    for (int r = 0; r < 240 * 4; ++r)
        for (int c = 0; c < 320 * 4; ++c) {
            const uint32_t a = wide[static_cast<size_t>(r) * 1704 + 53 * 4 + c] & 0xFFFFFF;
            // The raw tile read-out holds k * 8; the wide read-out widens it as the window does.
            const uint32_t b = glr::expand_surface_pixel(disp[static_cast<size_t>(r) * 1280 + c]) & 0xFFFFFF;
            differ += a != b;
            lit += a != 0;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 4000u);
}

TEST(GlHiresWindowQueue, CopiesBetweenTilesKeepTheOutputScale) {
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    G s;
    const int ok = s.open(4);
    unsetenv("PSX_GL_MAX_DIM");
    ASSERT_EQ(ok, 1);
    testing::internal::CaptureStdout();
    gl_renderer_present_vram(100, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(400, 0, 320, 240, 0, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(glr::s_hiw_n, 2);  // [64, 448) and [384, 768)
    whole_area();
    G::gp0({0x20000000 | rgb(255, 255, 0), G::xy(100, 0), G::xy(139, 9), G::xy(107, 39)});
    G::gp0({0x80000000, G::xy(100, 0), G::xy(520, 100), G::xy(40, 40)});  // into the second tile only
    G::gp0({0x80000000, G::xy(520, 100), G::xy(400, 300), G::xy(40, 40)});  // back into both tiles
    std::vector<uint32_t> a(160 * 160), b(160 * 160), c(160 * 160), d(160 * 160);
    int w = 0, h = 0;
    ASSERT_GT(gl_renderer_read_display_hires(100, 0, 40, 40, a.data(), 160 * 160, &w, &h), 0);
    ASSERT_GT(gl_renderer_read_display_hires(520, 100, 40, 40, b.data(), 160 * 160, &w, &h), 0);
    ASSERT_GT(gl_renderer_read_display_hires(400, 300, 40, 40, c.data(), 160 * 160, &w, &h), 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hiw_t[1].fbo);
    glReadPixels((400 - 384) * 4, 300 * 4, 160, 160, GL_BGRA, GL_UNSIGNED_BYTE, d.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    size_t lit = 0;
    for (uint32_t& p : a) lit += (p & 0xFFFFFF) != 0;
    for (auto* v : {&a, &b, &c, &d})
        for (uint32_t& p : *v) p &= 0xFFFFFF;
    EXPECT_GT(lit, 1000u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, d);
}

TEST(GlPresentRecord, ProbesReadTheWindowAndTheSurfaceWhenAsked) {
    for (const char* probe : {"1", "2"}) {
        SCOPED_TRACE(probe);
        setenv("PSX_GL_PRESENT_PROBE", probe, 1);
        G s;
        ASSERT_EQ(s.open(1), 1);
        whole_area();
        G::gp0({0x02000000 | rgb(0, 0, 255), 0, G::xy(320, 240)});  // display blue
        const uint64_t n0 = gl_renderer_present_ring_total();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_present_blank();
        unsetenv("PSX_GL_PRESENT_PROBE");
        ASSERT_EQ(gl_renderer_present_ring_total(), n0 + 2);
        GlPresentRecord r{}, k{};
        ASSERT_EQ(gl_renderer_present_ring_get(n0, &r), 1);
        ASSERT_EQ(gl_renderer_present_ring_get(n0 + 1, &k), 1);
        EXPECT_EQ(r.path, 0);
        EXPECT_EQ(k.path, 3);
        EXPECT_EQ(k.dst[2], 64);
        if (probe[0] == '1') {
            EXPECT_GT(r.probe_b, 200);
            EXPECT_LT(r.probe_r, 40);
            EXPECT_EQ(r.probe[0], 0);
            EXPECT_EQ(r.probe[2], 248);
            EXPECT_EQ(r.probe[3], 1);
            EXPECT_EQ(k.probe_b, 0);  // the blank frame is black
            EXPECT_EQ(k.probe[3], 0);  // no surface probe but for VRAM presents
        } else {
            EXPECT_EQ(r.probe_b, 0);
            EXPECT_EQ(r.probe[2], 0);
            EXPECT_EQ(r.probe[3], 0);
        }
        EXPECT_EQ(r.gl_error, 0);
    }
}

}  // namespace
