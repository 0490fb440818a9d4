// The GL side of render passes in a hidden window: backups and restore leave every VRAM surface
// as it was, writes outside the pass rectangle are journaled or refused, the begin's refusals,
// eye capture into stereo stages, their side-by-side and local-pair presentation, and pair dumps.
// The "guest drawing" is GPU primitives sent through GP0 while the pass is open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_hiw.h"
#include "gl/gl_pass.h"
#include "gl/gl_wide.h"
#include "gl_session.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"

namespace fs = std::filesystem;

namespace {

using S = GlSession;

struct Win : GlWindow {
    int open(int W, int H, int scale) {
        if (!GlWindow::open("pass test", W, H, scale)) return 0;
        gl_renderer_stereo_reset();
        return 1;
    }
    ~Win() { gl_renderer_stereo_reset(); }
};

/* GP0 fill of (x, y, w, h) (x, w multiples of 16) with 0xBBGGRR. */
void fill(int x, int y, int w, int h, uint32_t bgr) { S::gp0({0x02000000 | bgr, S::xy(x, y), S::xy(w, h)}); }
/* A flat triangle. */
void tri(uint32_t bgr, int x0, int y0, int x1, int y1, int x2, int y2) {
    S::gp0({0x20000000 | bgr, S::xy(x0, y0), S::xy(x1, y1), S::xy(x2, y2)});
}

/* Everything a pass may touch: the scaled surface's colour and stencil, the 1x surface, the CPU
 * copy. */
struct Surfaces {
    std::vector<uint8_t> hr, stencil;
    std::vector<uint16_t> raw, cpu;
};

Surfaces read_surfaces() {
    Surfaces s;
    const int k = glr::s_hr_scale;
    const int W = 1024 * k, H = 512 * k;
    s.hr.resize(static_cast<size_t>(W) * H * 4);
    s.stencil.resize(static_cast<size_t>(W) * H);
    s.raw.resize(1024 * 512);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, s.hr.data());
    glReadPixels(0, 0, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.stencil.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_raw_fbo);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s.raw.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s.cpu.assign(glr::s_vram, glr::s_vram + 1024 * 512);
    return s;
}

void expect_same(const Surfaces& a, const Surfaces& b) {
    EXPECT_TRUE(a.hr == b.hr) << "scaled colour changed";
    EXPECT_TRUE(a.stencil == b.stencil) << "scaled stencil changed";
    EXPECT_TRUE(a.raw == b.raw) << "1x surface changed";
    EXPECT_TRUE(a.cpu == b.cpu) << "CPU copy changed";
}

/* Some VRAM content, settled: drawn, packed back and in the CPU copy. */
void scene() {
    fill(0, 0, 1024, 512, 0x203040);
    fill(64, 32, 128, 64, 0x00C0FF);
    tri(0x40FF40, 10, 10, 300, 40, 100, 230);
    tri(0xFF4080, 500, 300, 900, 310, 700, 500);
    gl_renderer_sync_cpu();
}

/* The scaled surface's RGBA at VRAM pixel (x, y). */
std::vector<uint8_t> hr_pixel(int x, int y) {
    const int k = glr::s_hr_scale;
    std::vector<uint8_t> px(4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
    glReadPixels(x * k, y * k, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

/* One stereo eye pass over (x, y, w, h) drawing a fill of the colour inside it. */
int eye_pass(int eye, int x, int y, int w, int h, uint32_t bgr, int same_state = 0) {
    if (!gl_renderer_stereo_begin(x, y, w, h, same_state)) return -1;
    fill(x, y, w, h, bgr);
    return gl_renderer_stereo_end(eye, 1);
}

const int32_t kViews[2][3] = {{-32, 0, 0}, {32, 0, 0}};

/* The held window image (top row first, RGBA). */
std::vector<uint8_t> held(int* w, int* h) {
    std::vector<uint8_t> px(2048u * 2048u * 4u);
    if (!gl_renderer_testing_read_hold(px.data(), px.size(), w, h)) return {};
    std::vector<uint8_t> top(static_cast<size_t>(*w) * *h * 4);
    for (int y = 0; y < *h; ++y)
        std::memcpy(&top[static_cast<size_t>(y) * *w * 4], &px[static_cast<size_t>(*h - 1 - y) * *w * 4],
                    static_cast<size_t>(*w) * 4);
    return top;
}

/* Which channel dominates the pixel: 0 red, 1 green, 2 blue, -1 black. */
int dominant(const std::vector<uint8_t>& img, int W, int x, int y) {
    const uint8_t* p = &img[(static_cast<size_t>(y) * W + x) * 4];
    if (p[0] < 40 && p[1] < 40 && p[2] < 40) return -1;
    if (p[0] >= p[1] && p[0] >= p[2]) return 0;
    return p[1] >= p[2] ? 1 : 2;
}

GlPresentRecord last_record() {
    GlPresentRecord r{};
    gl_renderer_present_ring_get(gl_renderer_present_ring_total() - 1, &r);
    return r;
}

}  // namespace

// A stereo eye drawing inside its rectangle and filling outside it (journaled) leaves every
// surface byte-identical; its picture is in the eye's texture; the second eye of the same state
// reuses the backups without making any surface.
TEST(GlPass, EyePassesRestoreEverySurfaceAndKeepThePictureInTheStage) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 2), 1);
    scene();
    const Surfaces before = read_surfaces();
    const uint64_t journaled = gl_renderer_pass_journaled(), reused = gl_renderer_pass_backups_reused();
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 256, 128, 0), 1);
    int x, y, pw, ph;
    EXPECT_EQ(gl_renderer_pass_active(&x, &y, &pw, &ph), 1);
    EXPECT_EQ(pw, 256);
    fill(0, 0, 256, 128, 0x0000FF);           // red over the rectangle
    tri(0xFFFFFF, 0, 0, 250, 0, 0, 120);      // white, inside
    tri(0x00FF00, 200, 100, 700, 100, 200, 400);  // crosses the edge: clipped to the rectangle
    fill(512, 256, 64, 32, 0xFF00FF);         // outside: journaled, then rolled back
    S::upload(1022, 300, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});  // outside and wrapping: two pieces
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 3);
    expect_same(before, read_surfaces());

    const uint64_t allocs = gl_renderer_pass_allocs();
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 256, 128, 1), 1);
    EXPECT_EQ(gl_renderer_pass_allocs(), allocs) << "a reused backup makes no surface";
    fill(0, 0, 256, 128, 0xFF0000);  // blue
    ASSERT_EQ(gl_renderer_stereo_end(1, 1), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1);
    expect_same(before, read_surfaces());

    // The stage holds both eyes: the read-back shows the left eye's white triangle over red and
    // the right eye's blue.
    std::vector<uint8_t> pair(256u * 256u * 4u);
    ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(256, 128, pair.data()), 1);
    auto at = [&](int px, int py) { return &pair[(static_cast<size_t>(py) * 256 + px) * 4]; };
    EXPECT_GT(at(5, 5)[0], 200);
    EXPECT_GT(at(5, 5)[2], 200);  // white
    EXPECT_GT(at(10, 125)[0], 200);
    EXPECT_LT(at(10, 125)[2], 60);  // red
    EXPECT_GT(at(250, 110)[1], 200);
    EXPECT_LT(at(250, 110)[0], 60);  // the green triangle, clipped at the rectangle's edge
    EXPECT_GT(at(100, 128 + 64)[2], 200);
    EXPECT_LT(at(100, 128 + 64)[0], 60);  // right eye: blue
    ASSERT_EQ(gl_renderer_stereo_publish(7, psx_cycle_count, kViews), 1);
    StereoDiag d;
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.pair_id, 7u);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.width, 512u);
    EXPECT_EQ(d.height, 256u);
}

// Writes outside the rectangle: 63 regions are journaled as they are, the 64th entry covers the
// whole VRAM (so a later write anywhere needs no entry), and the restore puts all of it back.
TEST(GlPass, SixtyFourthJournalEntryCoversVramAndEverythingRollsBack) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 2), 1);
    scene();
    const Surfaces before = read_surfaces();
    const uint64_t journaled = gl_renderer_pass_journaled(), leaks = gl_renderer_pass_leaks();
    ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 64, 64, 0), 1);
    for (int i = 0; i < 64; ++i) fill(128 + (i % 48) * 16, 256 + (i / 48) * 16, 16, 16, 0x0000FF);
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 64);
    fill(0, 448, 1024, 64, 0x00FF00);  // inside the whole-VRAM entry
    S::upload(900, 100, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 64);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks);
    ASSERT_EQ(gl_renderer_stereo_end(0, 0), 1);
    expect_same(before, read_surfaces());
}

// A write that cannot be journaled is dropped (nothing of it lands anywhere), counted as a leak,
// and reported while the process has written fewer than eight such lines.
TEST(GlPass, UnjournaledWritesAreDroppedCountedAndReportedEightTimesPerProcess) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    scene();
    const Surfaces before = read_surfaces();
    const uint64_t leaks = gl_renderer_pass_leaks();
    gl_renderer_testing_pass_fail_journal(1);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 64, 64, 0), 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) fill(512, 256 + i * 16, 32, 16, 0x0000FF);
    S::upload(900, 100, 2, 1, {1, 2});
    const std::string err = testing::internal::GetCapturedStderr();
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks + 11);
    EXPECT_EQ(glr::s_vram[256 * 1024 + 512], before.cpu[256 * 1024 + 512]) << "a refused fill reached the CPU copy";
    EXPECT_EQ(glr::s_vram[100 * 1024 + 900], before.cpu[100 * 1024 + 900]) << "a refused upload reached the CPU copy";
    EXPECT_EQ(hr_pixel(520, 260), std::vector<uint8_t>(before.hr.begin() + (260 * 1024 + 520) * 4,
                                                       before.hr.begin() + (260 * 1024 + 520) * 4 + 4));
    size_t lines = 0;
    for (size_t p = err.find("corvantix: render pass refused "); p != std::string::npos;
         p = err.find("corvantix: render pass refused ", p + 1))
        ++lines;
    const size_t expect_lines = leaks >= 8 ? 0 : std::min<size_t>(11, 8 - leaks);
    EXPECT_EQ(lines, expect_lines) << err;
    if (leaks == 0) {
        EXPECT_NE(err.find("corvantix: render pass refused fill 512,256 32x16 outside 0,0 64x64\n"), std::string::npos)
            << err;
    }
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    gl_renderer_testing_pass_fail_journal(0);
    expect_same(before, read_surfaces());
}

// The begin's refusals: rectangles outside VRAM, a second open pass, and the kinds the
// renderer's state refuses.
TEST(GlPass, BeginRefusesBadRectanglesOpenPassesAndRefusedKinds) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    struct Case {
        int x, y, w, h;
        const char* reason;
    };
    const Case cases[] = {{1000, 0, 32, 8, "rect_range"}, {-1, 0, 8, 8, "rect_range"}, {0, -1, 8, 8, "rect_range"},
                          {0, 0, 0, 8, "rect_range"},     {0, 0, 8, 0, "rect_range"},  {0, 505, 8, 8, "rect_range"},
                          {1016, 504, 8, 8, nullptr},      {0, 0, 1024, 512, nullptr}};
    for (const Case& c : cases) {
        const int opened = gl_renderer_stereo_begin(c.x, c.y, c.w, c.h, 0);
        RenderPassBeginDiag d;
        gl_renderer_pass_begin_diag(&d);
        if (c.reason) {
            EXPECT_EQ(opened, 0) << c.x << "," << c.y << " " << c.w << "x" << c.h;
            ASSERT_NE(d.reason, nullptr);
            EXPECT_STREQ(d.reason, c.reason);
            EXPECT_EQ(d.status, 0u);
        } else {
            EXPECT_EQ(opened, 1) << c.x << "," << c.y << " " << c.w << "x" << c.h;
            EXPECT_EQ(d.requested_w, c.w);
            EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 8, 8), 0);
            gl_renderer_pass_begin_diag(&d);
            EXPECT_STREQ(d.reason, "gl_status");  // a local view needs dual raster
            EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 8, 8, 0), 0);
            gl_renderer_pass_begin_diag(&d);
            EXPECT_STREQ(d.reason, "gl_active");
            EXPECT_EQ(d.active, 1);
            EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
        }
    }
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 0) << "no pass open";
    EXPECT_EQ(gl_renderer_local_view_end(1), 0) << "no local view open";
    // Availability: stereo 0, local pair 0, local view 2 (no dual raster); dual raster turns it
    // around; the forced refusal answers 2 for every kind.
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 0);
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), 0);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 2);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 0);
    EXPECT_EQ(gl_renderer_pass_force_refuse(1), 1);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), 2);
    EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 8, 8), 0);
    RenderPassBeginDiag d;
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_status");
    EXPECT_EQ(d.status, 2u);
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
    gl_renderer_set_cpu_auth_dual(0);
}

/* Runs `test` of this binary again in a child process with the environment `env` (switches
 * read once per process); its standard error. */
std::string run_child(const std::string& env, const char* test, int* ok) {
    const fs::path err = fs::temp_directory_path() / ("cvx_pass_child_" + std::to_string(getpid()) + ".txt");
    const std::string cmd = "CVX_GL_PASS_CHILD=1 " + env + " /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_filter=" + test + " >/dev/null 2>" + err.string();
    const int rc = std::system(cmd.c_str());
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(err);
    *ok = WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    return text;
}

// PSX_RENDER_PASS_REFUSE=1 (read once per process, so checked in a child run of this test):
// every kind answers 2 and the message is written once.
TEST(GlPass, RefuseSwitchRefusesEveryKindAndSaysSoOnce) {
    if (std::getenv("CVX_GL_PASS_CHILD")) {
        Win w;
        ASSERT_EQ(w.open(320, 240, 1), 1);
        EXPECT_EQ(gl_renderer_stereo_unavailable(), 2);
        EXPECT_EQ(gl_renderer_local_pair_unavailable(), 2);
        gl_renderer_set_cpu_auth_dual(1);
        EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
        gl_renderer_set_cpu_auth_dual(0);
        EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 8, 8, 0), 0);
        return;
    }
    int ok = 0;
    const std::string text =
        run_child("PSX_RENDER_PASS_REFUSE=1", "GlPass.RefuseSwitchRefusesEveryKindAndSaysSoOnce", &ok);
    ASSERT_TRUE(ok) << text;
    const std::string msg = "corvantix: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n";
    const size_t first = text.find(msg);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(msg, first + 1), std::string::npos) << "written more than once";
}

// PSX_RENDER_PASS_VERIFY=1: the restore of a failed pass compares both surfaces' rectangle and
// the CPU copy with the begin's, and finds them equal.
TEST(GlPass, VerificationConfirmsTheRestore) {
    if (std::getenv("CVX_GL_PASS_CHILD")) {
        Win w;
        ASSERT_EQ(w.open(320, 240, 2), 1);
        scene();
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 256, 128, 0), 1);
        fill(0, 0, 256, 128, 0x0000FF);
        fill(512, 256, 64, 32, 0xFF00FF);
        ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
        EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
        return;
    }
    int ok = 0;
    const std::string text = run_child("PSX_RENDER_PASS_VERIFY=1", "GlPass.VerificationConfirmsTheRestore", &ok);
    EXPECT_TRUE(ok) << text;
}

// A successful local view keeps its drawing in the scaled surface and marks its present tiles;
// a failed one puts the colour back too.
TEST(GlPass, LocalViewKeepsItsDrawingOnlyWhenItSucceeds) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    scene();
    gl_renderer_set_cpu_auth_dual(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // cleans the tiles
    const Surfaces before = read_surfaces();
    const uint64_t commits = gl_renderer_pass_local_commits();
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    fill(0, 0, 64, 64, 0x0000FF);
    ASSERT_EQ(gl_renderer_local_view_end(0), 1);
    expect_same(before, read_surfaces());
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 64, 64), 0);
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    fill(0, 0, 64, 64, 0x0000FF);
    ASSERT_EQ(gl_renderer_local_view_end(1), 1);
    EXPECT_EQ(gl_renderer_pass_local_commits(), commits + 1);
    const std::vector<uint8_t> px = hr_pixel(10, 10);
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[2], 60);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 64, 64), 1);
    gl_renderer_set_cpu_auth_dual(0);
}

// Stereo presentation in a 1440 x 1080 window at 4:3: the box is 1440 x 540 at y 270, the left
// eye in its left 720 columns and the right eye in the rest. Eyes of different widths are never
// published, and a changed presentation mode forgets the pair.
TEST(GlPass, StereoPresentsTheSideBySideBoxAndRefusesMismatchedEyes) {
    Win w;
    ASSERT_EQ(w.open(1440, 1080, 1), 1);
    scene();
    gl_renderer_set_display_aspect(4, 3);
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(2), 0);

    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye_pass(0, 0, 0, 320, 240, 0x0000FF), 1);
    EXPECT_EQ(eye_pass(1, 0, 0, 256, 240, 0xFF0000), 0) << "the right eye's capture width differs";
    EXPECT_EQ(gl_renderer_stereo_publish(1, psx_cycle_count, kViews), 0);
    EXPECT_EQ(eye_pass(2, 0, 0, 320, 240, 0xFF0000), 0) << "no third eye";

    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye_pass(0, 0, 0, 320, 240, 0x0000FF), 1);
    ASSERT_EQ(eye_pass(1, 0, 0, 320, 240, 0xFF0000, 1), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(2, psx_cycle_count, kViews), 1);
    const Surfaces vram = read_surfaces();

    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const GlPresentRecord r = last_record();
    EXPECT_EQ(r.path, 5);
    EXPECT_EQ(r.dst[0], 0);
    EXPECT_EQ(r.dst[1], 270);
    EXPECT_EQ(r.dst[2], 1440);
    EXPECT_EQ(r.dst[3], 540);
    int W = 0, H = 0;
    const std::vector<uint8_t> img = held(&W, &H);
    ASSERT_EQ(W, 1440);
    ASSERT_EQ(H, 1080);
    EXPECT_EQ(dominant(img, W, 700, 100), -1);
    EXPECT_EQ(dominant(img, W, 700, 269), -1);
    EXPECT_EQ(dominant(img, W, 5, 270), 0);
    EXPECT_EQ(dominant(img, W, 719, 540), 0);
    EXPECT_EQ(dominant(img, W, 720, 540), 2);
    EXPECT_EQ(dominant(img, W, 1439, 809), 2);
    EXPECT_EQ(dominant(img, W, 700, 810), -1);
    StereoDiag d;
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 1u);
    expect_same(vram, read_surfaces());

    // A pair older than 24 frames of guest time is not shown.
    const uint64_t now = psx_cycle_count;
    psx_cycle_count = now + 24ull * g_psx_vblank_cycles + 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(last_record().path, 0);
    psx_cycle_count = now;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(last_record().path, 5);

    // A picture of another size is presented the ordinary way; so is everything once the pair is
    // forgotten by a change to local-pair presentation.
    gl_renderer_present_vram(0, 0, 256, 240, 0, 0);
    EXPECT_EQ(last_record().path, 0);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    EXPECT_EQ(gl_renderer_local_pair_presentation_active(), 1);
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 0u);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(last_record().path, 0);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(0), 1);
}

// Local-pair presentation without a pair: the ordinary picture twice in an 8:3 box, the record
// carrying the box.
TEST(GlPass, LocalPairPresentationShowsThePictureTwice) {
    Win w;
    ASSERT_EQ(w.open(1440, 1080, 1), 1);
    fill(0, 0, 160, 240, 0x0000FF);
    fill(160, 0, 160, 240, 0x00FF00);
    gl_renderer_set_display_aspect(4, 3);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const GlPresentRecord r = last_record();
    EXPECT_EQ(r.path, 0);
    EXPECT_EQ(r.dst[1], 270);
    EXPECT_EQ(r.dst[2], 1440);
    EXPECT_EQ(r.dst[3], 540);
    int W = 0, H = 0;
    const std::vector<uint8_t> img = held(&W, &H);
    ASSERT_EQ(W, 1440);
    EXPECT_EQ(dominant(img, W, 180, 540), 0);
    EXPECT_EQ(dominant(img, W, 540, 540), 1);
    EXPECT_EQ(dominant(img, W, 900, 540), 0);
    EXPECT_EQ(dominant(img, W, 1260, 540), 1);
    EXPECT_EQ(dominant(img, W, 180, 200), -1);
    EXPECT_EQ(dominant(img, W, 180, 900), -1);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(0), 1);
}

// A parked pair is published only under its lease; cancelling drops it.
TEST(GlPass, ParkedPairsNeedTheirLease) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    gl_renderer_stereo_stage_reset();
    EXPECT_EQ(gl_renderer_stereo_stage_park(), 0u) << "nothing staged";
    ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 64, 32, 0), 1);
    fill(0, 0, 64, 32, 0x0000FF);
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 64, 32, 1), 1);
    ASSERT_EQ(gl_renderer_stereo_end(1, 1), 1);
    const uint64_t lease = gl_renderer_stereo_stage_park();
    ASSERT_NE(lease, 0u);
    EXPECT_EQ(gl_renderer_stereo_parked_publish(lease + 1, 5, 0, kViews), 0);
    EXPECT_EQ(gl_renderer_stereo_parked_publish(lease, 5, 0, kViews), 1);
    StereoDiag d;
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.pair_id, 5u);
    EXPECT_EQ(gl_renderer_stereo_parked_publish(lease, 6, 0, kViews), 0) << "the lease is used up";
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(0, 32, nullptr), 0);
}

// Dumps: count 150 arms 100; each published pair writes left, right and side-by-side PNGs that
// pngcheck accepts, the side-by-side image being the eyes joined row by row; the 101st pair
// writes nothing; a planted link is never followed.
TEST(GlPass, StereoDumpsWriteCheckedPngsForAtMostAHundredPairs) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    char tmpl[] = "/tmp/cvx_stereo_dump_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    {
        std::ofstream(dir / "target") << "keep";
    }
    fs::create_symlink(dir / "target", dir / "p000001_left.png");
    gl_renderer_stereo_dump_arm(dir.c_str(), 150);
    for (int i = 1; i <= 101; ++i) {
        gl_renderer_stereo_stage_reset();
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 32, 16, 0), 1);
        fill(0, 0, 32, 16, 0x0000FF);
        tri(0x00FF00, 0, 0, 20, 0, 0, 12);
        ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 32, 16, 1), 1);
        fill(0, 0, 32, 16, 0xFF0000);
        ASSERT_EQ(gl_renderer_stereo_end(1, 1), 1);
        ASSERT_EQ(gl_renderer_stereo_publish(static_cast<uint64_t>(i), 1000u + i, kViews), 1);
    }
    std::vector<StereoCaptureRecord> recs(200);
    ASSERT_EQ(gl_renderer_stereo_capture_records(recs.data(), 200), 100);
    EXPECT_EQ(recs[0].pair_id, 1u);
    EXPECT_EQ(recs[99].pair_id, 100u);
    EXPECT_EQ(recs[99].guest_cycle, 1100u);
    EXPECT_EQ(recs[0].width, 32u);
    EXPECT_EQ(recs[0].view_offset[1][0], 32);
    EXPECT_TRUE(fs::exists(dir / "p000100_sbs.png"));
    EXPECT_FALSE(fs::exists(dir / "p000101_left.png"));
    EXPECT_FALSE(fs::exists(dir / "p000101_sbs.png"));
    {
        std::ifstream in(dir / "target");
        std::string text;
        in >> text;
        EXPECT_EQ(text, "keep") << "the dump followed a link";
    }
    for (const char* kind : {"left", "right", "sbs"}) {
        const std::string f = (dir / (std::string("p000002_") + kind + ".png")).string();
        EXPECT_EQ(std::system(("pngcheck -q " + f + " >/dev/null").c_str()), 0) << f;
    }
    const std::string py =
        "import sys\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "l = Image.open(d + '/p000002_left.png'); r = Image.open(d + '/p000002_right.png')\n"
        "s = Image.open(d + '/p000002_sbs.png')\n"
        "assert l.mode == 'RGB' and l.size == (32, 16) and r.size == (32, 16) and s.size == (64, 16), (l.size, s.size)\n"
        "for y in range(16):\n"
        "    for x in range(64):\n"
        "        want = l.getpixel((x, y)) if x < 32 else r.getpixel((x - 32, y))\n"
        "        assert s.getpixel((x, y)) == want, (x, y)\n"
        "assert l.getpixel((1, 1))[1] > 200 and l.getpixel((30, 14))[0] > 200, (l.getpixel((1, 1)), l.getpixel((30, 14)))\n"
        "assert r.getpixel((5, 5))[2] > 200\n";
    const fs::path script = dir / "check.py";
    std::ofstream(script) << py;
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + dir.string()).c_str()), 0);
    fs::remove_all(dir);
}

// A dump folder deeper than any buffer it once passed through: the pair's three pictures land in
// it, named whole.
TEST(GlPass, StereoDumpsIntoALongFolderAreNamedWhole) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    char tmpl[] = "/tmp/cvx_stereo_long_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    while (dir.string().size() < 1100) dir /= std::string(200, 's');
    fs::create_directories(dir);
    gl_renderer_stereo_dump_arm(dir.c_str(), 1);
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 32, 16, 0), 1);
    fill(0, 0, 32, 16, 0x0000FF);
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 32, 16, 1), 1);
    fill(0, 0, 32, 16, 0xFF0000);
    ASSERT_EQ(gl_renderer_stereo_end(1, 1), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(1, 1001, kViews), 1);
    for (const char* kind : {"left", "right", "sbs"})
        EXPECT_TRUE(fs::is_regular_file(dir / (std::string("p000001_") + kind + ".png"))) << kind;
    fs::remove_all(tmpl);
}

// A local pair over a native-wide surface whose base column is the pass x: the eyes are captured
// from the wide surface at its full width, drawing into it is held to the pass rows, and its rows
// go back as they were.
TEST(GlPass, LocalPairEyesComeFromTheWideSurfaceAndItsRowsGoBack) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 1), 1);
    scene();
    GL_BACKEND.wide_configure(426, 53);
    auto wide_rect = [](int x, int y, int rw, int rh, uint32_t bgr) {
        S::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000});
        GL_BACKEND.wide_set_target(0);
        S::gp0({0x60000000 | bgr, S::xy(x, y), S::xy(rw, rh)});
        glr::flush_all_batches();
    };
    auto read_wide = [] {
        glr::hiw_flush_queue();
        const int s = glr::s_out_scale, ww = glr::g_wide_w * s, hh = 512 * s;
        std::vector<uint8_t> px(static_cast<size_t>(ww) * hh * 4);
        p_glBindFramebuffer(GL_FRAMEBUFFER, glr::wide_fbo_for(0));
        glReadPixels(0, 0, ww, hh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    };
    wide_rect(-40, 0, 400, 300, 0x00FF00);
    ASSERT_NE(glr::wide_fbo_for(0), 0u);
    gl_renderer_sync_cpu();
    const std::vector<uint8_t> wide_before = read_wide();
    const Surfaces before = read_surfaces();
    gl_renderer_stereo_stage_reset();
    for (int eye = 0; eye < 2; ++eye) {
        ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 320, 100, eye), 1);
        wide_rect(-40, 0, 400, 200, eye ? 0xFF0000 : 0x0000FF);
        ASSERT_EQ(gl_renderer_stereo_end(eye, 1), 1);
        const std::vector<uint8_t> wide_after = read_wide();
        int diff = 0, fx = -1, fy = -1, lx = -1, ly = -1;
        for (size_t i = 0; i < wide_after.size(); i += 4)
            if (std::memcmp(&wide_after[i], &wide_before[i], 4)) {
                const int px = static_cast<int>(i / 4) % (glr::g_wide_w * glr::s_out_scale);
                const int py = static_cast<int>(i / 4) / (glr::g_wide_w * glr::s_out_scale);
                if (!diff++) fx = px, fy = py;
                lx = px, ly = py;
            }
        EXPECT_EQ(diff, 0) << "eye " << eye << ": the wide surface changed from " << fx << "," << fy << " to " << lx
                           << "," << ly;
        expect_same(before, read_surfaces());
    }
    ASSERT_EQ(gl_renderer_stereo_publish(3, psx_cycle_count, kViews), 1);
    StereoDiag d;
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.width, 426u);
    EXPECT_EQ(d.height, 100u);
    GL_BACKEND.wide_configure(0, 0);
}
