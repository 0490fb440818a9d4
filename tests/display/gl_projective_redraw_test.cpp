// Native wide on the OpenGL renderer: a textured triangle whose vertex the game clamped at the
// coordinate limit is redrawn from its PGXP projection records, so it lands in the right margin
// of the wide surface with its true shape instead of the clamped one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/gl_session.h"
#include "dma/dma.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_wide.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"
#include "gte/pgxp_native.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "dma/gpu_ws_hooks.h"
#include "support/machine_fixture.h"
#include "widescreen/widescreen.h"

namespace {

constexpr uint32_t kNode = 0x1000;
constexpr uint32_t kDpcr = 0x1F8010F0u, kMadr2 = 0x1F8010A0u, kChcr2 = 0x1F8010A8u;
constexpr uint32_t kPage = 0x10A;  // 15-bit texels at x 640

void display_320x240() {
    hres1 = 1;
    hres2 = 0;
    h_display_x1 = h_display_x2 = 0;
    v_display_y1 = v_display_y2 = 0;
    vres = video_mode = display_depth = display_disabled = 0;
    display_area_x = display_area_y = 0;
}

uint32_t vertex(int x, int y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF); }

/* A projection record as the GTE leaves it: screen position times W, W, and half the projection
 * plane distance (a W below it marks a vertex the GTE's division saturated). */
void publish(uint32_t addr, uint32_t word, double x, double y, float w) {
    if (!pgxp_enabled()) return;  // without projection correction PGXP keeps nothing
    PGXPWordRecord r{};
    r.address = addr;
    r.value = word;
    r.gen = pgxp_test_generation();
    r.state = 1;
    r.x = static_cast<int32_t>(x * 65536.0);
    r.y = static_cast<int32_t>(y * 65536.0);
    r.z = static_cast<uint16_t>(w);
    r.flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID | PGXP_PROJECTION;
    r.projection[0] = static_cast<float>(x * w);
    r.projection[1] = static_cast<float>(y * w);
    r.projection[2] = w;
    r.projection[3] = 100.0f;
    ASSERT_EQ(pgxp_native_publish_words(&addr, &r, 1), 1);
}

/* Guest RAM, DMA and a 320 x 240 display for the GPU to run packets from; put back afterwards. */
struct MachineScope {
    MachineScope() {
        cvx_test::boot_memory();
        interrupts_init();
        dma_init();
        dma_write(kDpcr, 0x0FEDCBA9u);
        display_320x240();
        gpu_ws_reset_all();
    }
    ~MachineScope() {
        psx_mod_set_native_wide_projection_correction(0);
        gpu_ws_reset_all();
        dma_init();
        interrupts_init();
    }
};

/* Native wide at 16:9 (offset 53) with a 320 x 240 drawing area, projection correction as given. */
void native_wide(int correction) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    GlSession::gp0({0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u});
    psx_mod_set_native_wide_projection_correction(correction);
}

/* Sends one packet from guest RAM through DMA channel 2, so the GPU knows its source address. */
void send_packet(const uint32_t* words, uint32_t n) {
    psx_write_word(kNode, (n << 24) | 0xFFFFFFu);
    for (uint32_t i = 0; i < n; ++i) psx_write_word(kNode + 4 + 4 * i, words[i]);
}

void kick() {
    dma_write(kMadr2, kNode);
    dma_write(kChcr2, (1u << 24) | (2u << 9) | 1u);
    glr::flush_all_batches();
}

/* Red (0..15) and blue (16..31) texels of one row pattern at (640, 0). */
void upload_texels() {
    std::vector<uint16_t> t(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) t[static_cast<size_t>(y * 32 + x)] = 0x001F;
    GlSession::upload(640, 0, 32, 16, t);
}

struct Lit {
    bool true_shape, clamped_shape;
};

/* Draws the raw textured triangle (300,y0) (360,y0) (300,y0+40), its second vertex sent clamped
 * at x 1023, through DMA from guest RAM, and reports which shape the wide surface shows. */
Lit draw_clamped_triangle(int correction, int near_vertex, int y0) {
    upload_texels();
    native_wide(correction);
    const uint32_t words[7] = {0x25808080u,         vertex(300, y0), 0u << 16, vertex(near_vertex ? 340 : 1023, y0),
                               (kPage << 16) | 15u, vertex(300, y0 + 40), 15u << 8};
    send_packet(words, 7);
    // Vertex 1 at W 500; with near_vertex its W falls below the plane's half and its screen
    // x (340) is the saturated one, not the true 360.
    publish(kNode + 8, words[1], 300, y0, 500);
    publish(kNode + 16, words[3], 360, y0, near_vertex ? 50.0f : 500.0f);
    publish(kNode + 24, words[5], 300, y0 + 40, 500);
    kick();
    auto red = [](int y, int x) {
        std::vector<uint32_t> row(1024, 0);
        EXPECT_GT(gr_render_wide_display(row.data(), 4096, 0, y, 1), 0);
        return (row[static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    };
    // Row y0 + 2 spans x 300..357 in the true shape; row y0 + 30 spans 300..315 in the true
    // shape and 300..480 in the clamped one. Wide columns are x + 53.
    Lit lit{red(y0 + 2, 353 + 53) && !red(y0 + 30, 330 + 53), red(y0 + 30, 330 + 53)};
    psx_mod_set_native_wide_projection_correction(0);
    return lit;
}

TEST(GlProjectiveRedraw, ClampedVertexIsRedrawnFromItsProjectionRecords) {
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    MachineScope machine;
    struct Case {
        int correction, near_vertex, y0;
        bool true_shape, clamped_shape;
    };
    // Correction off: the clamped vertex is drawn where the game left it. A vertex whose W fell
    // below the plane's half is redrawn from the records although its screen x is not clamped.
    // Each case draws on its own rows: the wide surface keeps what earlier cases drew.
    const Case cases[] = {{1, 0, 20, true, false}, {0, 0, 90, false, true}, {1, 1, 160, true, false}};
    for (const Case& c : cases) {
        const Lit lit = draw_clamped_triangle(c.correction, c.near_vertex, c.y0);
        EXPECT_EQ(lit.true_shape, c.true_shape) << c.correction << " " << c.near_vertex;
        EXPECT_EQ(lit.clamped_shape, c.clamped_shape) << c.correction << " " << c.near_vertex;
    }
}

TEST(GlProjectiveRedraw, OversizedTriangleWithConsistentPreciseXIsKeptAndCounted) {
    // A flat triangle 1224 pixels wide: its first vertex the game clamped at x -1024, PGXP knows
    // it at -1100. Under projection correction the renderer keeps it and counts the rescue.
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    MachineScope machine;
    for (int correction : {0, 1}) {
        const int y0 = correction ? 130 : 20;
        native_wide(correction);
        const uint32_t words[4] = {0x200000FFu, vertex(-1024, y0), vertex(200, y0), vertex(200, y0 + 100)};
        send_packet(words, 4);
        publish(kNode + 8, words[1], -1100, y0, 500);
        publish(kNode + 12, words[2], 200, y0, 500);
        publish(kNode + 16, words[3], 200, y0 + 100, 500);
        const uint64_t before = gl_renderer_wide_triangle_recovery_count();
        kick();
        EXPECT_EQ(gl_renderer_wide_triangle_recovery_count() - before, static_cast<uint64_t>(correction));
        std::vector<uint32_t> row(1024, 0);
        ASSERT_GT(gr_render_wide_display(row.data(), 4096, 0, y0 + 10, 1), 0);
        EXPECT_EQ((row[150 + 53] & 0xFFFFFFu) != 0, correction == 1) << correction;
        psx_mod_set_native_wide_projection_correction(0);
    }
}

}  // namespace
