// The presentation GPU drawing for real on llvmpipe: triangle lists over a VRAM snapshot against
// a numpy rasterisation, the PNG export at scale 2 (pngcheck, PIL), snapshot handles, batching
// into draw calls, the validation table, asynchronous captures on the render thread, and the
// provider's picture replacing the VRAM present.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_presentation_gpu.h"
#include "gl/gl_presentation_gpu_state.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rt_ring.h"
#include "gl_session.h"
#include "gl/presentation_provider.h"

namespace fs = std::filesystem;

namespace {

using S = GlSession;
using Tri = PresentationGpuTriangle;
using State = PresentationGpuDrawState;

struct Win : GlWindow {
    int open(int W, int H, int scale = 1) { return GlWindow::open("presentation gpu test", W, H, scale); }
    ~Win() { psx_presentation_gpu_set_provider(nullptr, 0); }
};

State flat_state(int blend = -1, uint32_t flags = 0) {
    State s{};
    s.flags = flags;
    s.blend = static_cast<int16_t>(blend);
    s.clip_x1 = 1023;
    s.clip_y1 = 511;
    return s;
}

/* A raw 15-bit textured state on the page at (512, 256). */
State tex_state(uint64_t snapshot, int blend = -1, uint32_t flags = 0) {
    State s = flat_state(blend, flags | PGPU_STATE_TEXTURED | PGPU_STATE_RAW);
    s.snapshot = snapshot;
    s.tpage = static_cast<uint16_t>(8 | (1 << 4) | (2 << 7));
    s.limits[0] = s.limits[1] = 0;
    s.limits[2] = s.limits[3] = 255;
    return s;
}

PresentationGpuVertex vtx(double x, double y, float u, float v, const float* rgb) {
    PresentationGpuVertex o{};
    o.x = x;
    o.y = y;
    o.u = u;
    o.v = v;
    o.r = rgb[0];
    o.g = rgb[1];
    o.b = rgb[2];
    return o;
}

/* The rectangle [x0, x1) x [y0, y1) as two triangles, texels from (u0, v0). */
void rect(std::vector<Tri>* out, uint32_t state, int x0, int y0, int x1, int y1, int u0 = 0, int v0 = 0,
          const int rgb[3] = nullptr) {
    const float c[3] = {rgb ? rgb[0] / 255.0f : 1.0f, rgb ? rgb[1] / 255.0f : 1.0f, rgb ? rgb[2] / 255.0f : 1.0f};
    const float u1 = static_cast<float>(u0 + x1 - x0), v1 = static_cast<float>(v0 + y1 - y0);
    Tri a{}, b{};
    a.state = b.state = state;
    a.flags = b.flags = PGPU_TRI_AFFINE;
    a.v[0] = vtx(x0, y0, u0, v0, c);
    a.v[1] = vtx(x1, y0, u1, v0, c);
    a.v[2] = vtx(x0, y1, u0, v1, c);
    b.v[0] = vtx(x1, y0, u1, v0, c);
    b.v[1] = vtx(x1, y1, u1, v1, c);
    b.v[2] = vtx(x0, y1, u0, v1, c);
    out->push_back(a);
    out->push_back(b);
}

/* 32 x 16 texels at (512, 256): every texel non-zero, a diagonal band with STP set. */
std::vector<uint16_t> texels() {
    std::vector<uint16_t> t(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            t[y * 32 + x] = static_cast<uint16_t>(((x + 1) & 31) | ((y * 2 + 1) << 5) | (((x ^ y) & 31) << 10) |
                                                  ((x + y) % 5 == 0 ? 0x8000 : 0));
    return t;
}

std::string run(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int st = pclose(p);
        if (st != 0) out += "\n(exit " + std::to_string(st) + ")";
        else out = "ok: " + out;
    }
    return out;
}

fs::path scratch(const char* name) {
    fs::path d = fs::temp_directory_path() / (std::string("cvx_pgpu_") + name + "_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

void write_file(const fs::path& p, const void* data, size_t n) {
    std::ofstream f(p, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// Flat, blended, mask-setting, mask-checking and textured rectangles, drawn in order, equal the
// numpy rasterisation of the same list over the snapshot's VRAM; the GL state comes back.
TEST(PresentationGpu, ListsDrawLikeTheNumpyRasteriser) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    S::upload(512, 256, 32, 16, texels());
    const uint64_t snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    std::vector<uint16_t> vram(1024 * 512);
    ASSERT_EQ(psx_presentation_gpu_snapshot_read_vram(snap, vram.data()), 1);
    EXPECT_EQ(vram[256 * 1024 + 512], texels()[0]);

    std::vector<State> st = {flat_state(),
                             flat_state(1),
                             flat_state(2),
                             flat_state(-1, PGPU_STATE_SET_MASK),
                             flat_state(-1, PGPU_STATE_CHECK_MASK),
                             tex_state(snap),
                             tex_state(snap, 1)};
    struct R {
        const char* kind;
        uint32_t state;
        int x0, y0, x1, y1, a, b, c;  // colour bytes, or u0 v0 for textured
    } rects[] = {
        {"flat", 0, 0, 0, 40, 30, 200, 96, 48},   {"flat", 1, 20, 10, 60, 40, 64, 80, 216},
        {"flat", 2, 50, 0, 90, 20, 88, 255, 8},   {"flat", 3, 0, 40, 30, 60, 8, 16, 24},
        {"flat", 4, 10, 35, 50, 64, 240, 232, 224}, {"raw15", 5, 64, 0, 96, 16, 0, 0, 0},
        {"raw15", 6, 70, 8, 102, 24, 0, 0, 0},
    };
    std::vector<Tri> tris;
    std::string cases = "size 128 64\n";
    for (const R& r : rects) {
        const int rgb[3] = {r.a, r.b, r.c};
        const bool tex = std::string(r.kind) == "raw15";
        rect(&tris, r.state, r.x0, r.y0, r.x1, r.y1, tex ? r.a : 0, tex ? r.b : 0, rgb);
        const State& s = st[r.state];
        char line[160];
        if (tex)
            std::snprintf(line, sizeof line, "raw15 %d %d %d %d %u %d %d %d 512 256\n", r.x0, r.y0, r.x1, r.y1, s.flags,
                          s.blend, r.a, r.b);
        else
            std::snprintf(line, sizeof line, "flat %d %d %d %d %u %d %d %d %d\n", r.x0, r.y0, r.x1, r.y1, s.flags,
                          s.blend, r.a, r.b, r.c);
        cases += line;
    }

    // Some renderer state the render must leave as it found it.
    glViewport(1, 2, 33, 44);
    glEnable(GL_SCISSOR_TEST);
    glScissor(3, 4, 55, 66);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, glr::s_hr_fbo);
    glr::PresentationGpuGlState before, after;
    std::memset(&before, 0, sizeof before);
    std::memset(&after, 0, sizeof after);
    glr::pgpu_state_save(&before);
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), static_cast<uint32_t>(tris.size()), st.data(),
                                          static_cast<uint32_t>(st.size())),
              1);
    glr::pgpu_state_save(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the GL state came back changed";
    // So do the copies and read-backs.
    // A new epoch, its drawing already flushed (flushing is the renderer's own work, with its own
    // state): the snapshot then only copies.
    S::gp0({0x02000010, S::xy(900, 500), S::xy(16, 8)});
    glr::flush_all_batches();
    glr::flush_uploads_if_any();
    if (glr::s_pack_dirty.valid) glr::pack_flush();
    glViewport(1, 2, 33, 44);
    glEnable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, glr::s_hr_fbo);
    glr::pgpu_state_save(&before);
    EXPECT_NE(psx_presentation_gpu_snapshot(), 0u);
    std::vector<uint8_t> tmp(16 * 16 * 4);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(tmp.data(), tmp.size(), 0, 0, 16, 16), 1);
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(snap, vram.data()), 1);
    const fs::path png = fs::temp_directory_path() / ("cvx_pgpu_state_" + std::to_string(getpid()) + ".png");
    EXPECT_EQ(psx_presentation_gpu_write_png(png.string().c_str(), 0, 0, 16, 16), 1);
    fs::remove(png);
    glr::pgpu_state_save(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "after snapshot and read-backs";
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    std::vector<uint8_t> out(128 * 64 * 4);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(out.data(), out.size(), 0, 0, 128, 64), 1);
    const fs::path d = scratch("lists");
    write_file(d / "vram.bin", vram.data(), vram.size() * 2);
    write_file(d / "out.bin", out.data(), out.size());
    write_file(d / "cases.txt", cases.data(), cases.size());
    const std::string r = run("/usr/bin/python3 " CVX_SOURCE_DIR "/tests/display/presentation_gpu_oracle.py " + d.string());
    EXPECT_EQ(r.rfind("ok: ", 0), 0u) << r;
    fs::remove_all(d);
}

// At scale 2 a 320 x 240 region is a 640 x 480 RGB PNG that pngcheck accepts and PIL reads as the
// read-back's pixels, each doubled.
TEST(PresentationGpu, PngAtScaleTwo) {
    Win w;
    ASSERT_EQ(w.open(640, 480, 2), 1);
    ASSERT_EQ(gl_renderer_internal_scale(), 2);
    std::vector<State> st = {flat_state()};
    std::vector<Tri> tris;
    const int c0[3] = {248, 8, 64}, c1[3] = {16, 200, 128}, c2[3] = {96, 96, 240};
    rect(&tris, 0, 0, 0, 320, 240, 0, 0, c0);
    rect(&tris, 0, 13, 7, 200, 101, 0, 0, c1);
    rect(&tris, 0, 150, 90, 319, 239, 0, 0, c2);
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), static_cast<uint32_t>(tris.size()), st.data(), 1), 1);
    std::vector<uint8_t> px(320 * 240 * 4);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 0, 0, 320, 240), 1);
    EXPECT_EQ(px[(50 * 320 + 100) * 4 + 1], 200);
    const fs::path d = scratch("png");
    const std::string png = (d / "out.png").string();
    ASSERT_EQ(psx_presentation_gpu_write_png(png.c_str(), 0, 0, 320, 240), 1);
    EXPECT_EQ(std::system(("pngcheck -v " + png + " >/dev/null").c_str()), 0);
    write_file(d / "native.bin", px.data(), px.size());
    std::ofstream(d / "cmp.py") << "import sys\nimport numpy as np\nfrom PIL import Image\n"
                                   "im = Image.open(sys.argv[1])\n"
                                   "assert im.size == (640, 480) and im.mode == 'RGB', (im.size, im.mode)\n"
                                   "a = np.asarray(im)\n"
                                   "n = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(240, 320, 4)[..., :3]\n"
                                   "for dy in (0, 1):\n"
                                   "    for dx in (0, 1):\n"
                                   "        assert (a[dy::2, dx::2] == n).all(), (dy, dx)\n";
    const std::string r = run("/usr/bin/python3 " + (d / "cmp.py").string() + " " + png + " " + (d / "native.bin").string());
    EXPECT_EQ(r.rfind("ok: ", 0), 0u) << r;
    // A region outside VRAM or a missing directory writes nothing.
    EXPECT_EQ(psx_presentation_gpu_write_png(png.c_str(), 900, 0, 200, 10), 0);
    EXPECT_EQ(psx_presentation_gpu_write_png((d / "no" / "x.png").string().c_str(), 0, 0, 8, 8), 0);
    // A full device takes the buffered bytes without complaint until the file is closed: that
    // failure is the result too.
    if (fs::exists("/dev/full")) EXPECT_EQ(psx_presentation_gpu_write_png("/dev/full", 0, 0, 8, 8), 0);
    // At scale 2 the read-back is still native pixels.
    std::vector<uint8_t> small(10 * 10 * 4);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(small.data(), small.size(), 20, 10, 10, 10), 1);
    EXPECT_EQ(small[1], 200);
    fs::remove_all(d);
}

// Unchanged VRAM shares one snapshot; drawing makes a new one; the pools fill; counts saturate.
TEST(PresentationGpu, SnapshotHandles) {
    Win w;
    ASSERT_EQ(w.open(320, 240), 1);
    using glr::s_pgpu_versions;
    const uint64_t a = psx_presentation_gpu_snapshot();
    const uint64_t b = psx_presentation_gpu_snapshot();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(s_pgpu_versions[0].refs, 2u);
    psx_presentation_gpu_release(a);
    EXPECT_EQ(psx_presentation_gpu_retain(a), 1) << "one release leaves it live";
    psx_presentation_gpu_release(a);
    psx_presentation_gpu_release(a);
    EXPECT_EQ(psx_presentation_gpu_retain(a), 0) << "released: unknown";
    // Released but of the same epoch: revived under the same id.
    EXPECT_EQ(psx_presentation_gpu_snapshot(), a);
    // A draw (and its pack-back) is a new epoch.
    S::gp0({0x02FF0000, S::xy(0, 0), S::xy(16, 16)});
    const uint64_t c = psx_presentation_gpu_snapshot();
    EXPECT_NE(c, 0u);
    EXPECT_NE(c, a);
    // 16 referenced slots, none of the current epoch: no snapshot.
    for (int i = 2; i < glr::kPgpuVersions; ++i) {
        S::gp0({0x02000000u | static_cast<uint32_t>(i), S::xy(0, 0), S::xy(16, 16)});
        EXPECT_NE(psx_presentation_gpu_snapshot(), 0u) << i;
    }
    S::gp0({0x02123456, S::xy(0, 0), S::xy(16, 16)});
    EXPECT_EQ(psx_presentation_gpu_snapshot(), 0u);
    // Saturated counts are not raised; 0 and unknown handles change nothing.
    s_pgpu_versions[0].refs = 0xFFFFFFFFu;
    EXPECT_EQ(psx_presentation_gpu_retain(a), 0);
    EXPECT_EQ(s_pgpu_versions[0].refs, 0xFFFFFFFFu);
    psx_presentation_gpu_release(0);
    psx_presentation_gpu_release(0x7777777);
    for (const glr::PresentationGpuSlot& s : s_pgpu_versions) EXPECT_NE(s.refs, 0u);
    // A history snapshot takes its own pool; its handle works like any other.
    const uint64_t h = glr::pgpu_snapshot_pool();
    ASSERT_NE(h, 0u);
    std::vector<uint16_t> words(1024 * 512);
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(h, words.data()), 1);
    EXPECT_EQ(words[0], 10u | (6u << 5) | (2u << 10)) << "the last fill's colour";
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(h, nullptr), 0);
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(0x7777777, words.data()), 0);
    // The renderer outlives this test in its process: free every slot it held (some saturated,
    // which no release lowers), so the tests after it can take snapshots.
    psx_presentation_gpu_release(h);
    for (glr::PresentationGpuSlot& s : s_pgpu_versions) s.refs = 0;
}

// Eight opaque textured triangles of one snapshot, mask flag and clip are one draw call; one
// mask-checking triangle anywhere in the list draws each triangle in two passes.
TEST(PresentationGpu, OpaqueTexturedTrianglesBatch) {
    Win w;
    ASSERT_EQ(w.open(320, 240), 1);
    S::upload(512, 256, 32, 16, texels());
    const uint64_t snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    std::vector<State> st = {tex_state(snap), tex_state(snap, -1, PGPU_STATE_CHECK_MASK)};
    std::vector<Tri> tris;
    for (int i = 0; i < 4; ++i) rect(&tris, 0, i * 20, 0, i * 20 + 16, 16);
    ASSERT_EQ(tris.size(), 8u);
    uint64_t before = glr::s_pgpu_draw_calls;
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 8, st.data(), 2), 1);
    EXPECT_EQ(glr::s_pgpu_draw_calls - before, 1u);
    tris[5].state = 1;
    before = glr::s_pgpu_draw_calls;
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 8, st.data(), 2), 1);
    EXPECT_EQ(glr::s_pgpu_draw_calls - before, 16u);
    // A different clip rectangle breaks the batch.
    st.push_back(tex_state(snap));
    st[2].clip_x1 = 500;
    tris[5].state = 2;
    before = glr::s_pgpu_draw_calls;
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 8, st.data(), 3), 1);
    EXPECT_EQ(glr::s_pgpu_draw_calls - before, 3u);
}

// Each bad list or read-back is refused with the previous output kept.
TEST(PresentationGpu, ValidationTableKeepsThePreviousOutput) {
    Win w;
    ASSERT_EQ(w.open(320, 240), 1);
    EXPECT_EQ(psx_presentation_gpu_output_version(), 0u) << "no output yet";
    std::vector<uint8_t> none(64);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(none.data(), none.size(), 0, 0, 4, 4), 0) << "no output yet";
    S::upload(512, 256, 32, 16, texels());
    const uint64_t snap = psx_presentation_gpu_snapshot();
    S::gp0({0x02001F00, S::xy(0, 0), S::xy(16, 16)});
    const uint64_t gone = psx_presentation_gpu_snapshot();
    ASSERT_NE(gone, snap);
    psx_presentation_gpu_release(gone);
    std::vector<State> st = {flat_state(), tex_state(snap)};
    std::vector<Tri> tris;
    const int c[3] = {128, 64, 32};
    rect(&tris, 0, 0, 0, 16, 16, 0, 0, c);
    rect(&tris, 1, 16, 0, 32, 16);
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 4, st.data(), 2), 1);
    const uint64_t version = psx_presentation_gpu_output_version();
    ASSERT_NE(version, 0u);
    std::vector<uint8_t> good(32 * 16 * 4);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(good.data(), good.size(), 0, 0, 32, 16), 1);
    EXPECT_EQ(good[0], 128);

    struct Case {
        const char* what;
        void (*edit)(std::vector<Tri>&, std::vector<State>&, uint64_t gone);
        uint32_t count, states;  // 0: as the vectors are
    } cases[] = {
        {"262,145 triangles", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t.resize(262145, t[0]); }, 0, 0},
        {"65,537 states", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s.resize(65537, s[0]); }, 0, 0},
        {"65,537 states, no triangle", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s.resize(65537, s[0]); },
         UINT32_MAX, 0},
        {"NaN colour", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t[3].v[1].g = std::nanf(""); }, 0, 0},
        {"NaN reserved", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t[0].v[2].reserved = INFINITY; }, 0, 0},
        {"NaN x", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t[0].v[0].x = std::nan(""); }, 0, 0},
        {"x 10,000,001", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t[1].v[0].x = 10000001.0; }, 0, 0},
        {"negative q", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t[2].v[0].q = -0.5; }, 0, 0},
        {"blend 4", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[0].blend = 4; }, 0, 0},
        {"blend -2", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[0].blend = -2; }, 0, 0},
        {"filter 4", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[1].filter = 4; }, 0, 0},
        {"flags 32", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[0].flags = 32; }, 0, 0},
        {"texture window 0x100000", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[0].texture_window = 0x100000; }, 0, 0},
        {"limit 256", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[1].limits[2] = 256; }, 0, 0},
        {"clip x1 1024", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[0].clip_x1 = 1024; }, 0, 0},
        {"clip y0 -1", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[0].clip_y0 = -1; }, 0, 0},
        {"released snapshot", [](std::vector<Tri>&, std::vector<State>& s, uint64_t g) { s[1].snapshot = g; }, 0, 0},
        {"snapshot 0", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[1].snapshot = 0; }, 0, 0},
        {"colour depth 3", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[1].tpage |= 3 << 7; }, 0, 0},
        {"clut y 512", [](std::vector<Tri>&, std::vector<State>& s, uint64_t) { s[1].clut_y = 512; }, 0, 0},
        {"state index out of range", [](std::vector<Tri>& t, std::vector<State>&, uint64_t) { t[2].state = 2; }, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<Tri> t = tris;
        std::vector<State> s = st;
        k.edit(t, s, gone);
        const uint32_t n = k.count == UINT32_MAX ? 0 : static_cast<uint32_t>(t.size());
        EXPECT_EQ(psx_presentation_gpu_render(t.data(), n, s.data(), static_cast<uint32_t>(s.size())), 0);
        EXPECT_EQ(psx_presentation_gpu_output_version(), version);
    }
    EXPECT_EQ(psx_presentation_gpu_render(nullptr, 4, st.data(), 2), 0);
    EXPECT_EQ(psx_presentation_gpu_render(tris.data(), 4, nullptr, 2), 0);
    // Read-back: one byte short, outside VRAM, empty.
    std::vector<uint8_t> px(32 * 16 * 4);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(px.data(), 4 * 32 * 16 - 1, 0, 0, 32, 16), 0);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 1000, 0, 32, 16), 0);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 0, 500, 32, 16), 0);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 0, 0, 0, 16), 0);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(nullptr, px.size(), 0, 0, 32, 16), 0);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 0, 0, 32, 16), 1);
    EXPECT_EQ(px, good) << "the output is the one of the last good render";

    // Output readiness follows the latest version only.
    glFinish();
    EXPECT_EQ(psx_presentation_gpu_output_ready(version), 1);
    // An inverted clip skips its triangle; an empty list clears to transparent black.
    st[0].clip_x1 = -1;
    ASSERT_EQ(psx_presentation_gpu_render(tris.data(), 4, st.data(), 2), 1);
    EXPECT_EQ(psx_presentation_gpu_output_ready(version), 0) << "an earlier render's version";
    ASSERT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 0, 0, 32, 16), 1);
    EXPECT_EQ(px[0], 0);
    EXPECT_NE(good[16 * 4 + 3], 0) << "a texel with STP set";
    EXPECT_EQ(std::memcmp(&px[16 * 4], &good[16 * 4], 16 * 4), 0) << "the textured half is drawn";
    ASSERT_EQ(psx_presentation_gpu_render(nullptr, 0, nullptr, 65536), 1);
    EXPECT_EQ(psx_presentation_gpu_output_version(), version + 2);
    ASSERT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), 0, 0, 32, 16), 1);
    EXPECT_EQ(px, std::vector<uint8_t>(px.size(), 0));
}

struct Blocker {
    std::mutex m;
    std::condition_variable cv;
    bool open = false, entered = false;
    std::atomic<int> calls{0};
    std::atomic<uint64_t> handles[8]{};
    std::atomic<int> on_render_thread{0};
};

void capture_cb(void* user, uint64_t handle) {
    auto* b = static_cast<Blocker*>(user);
    const int i = b->calls.fetch_add(1);
    if (i < 8) b->handles[i] = handle;
    if (rt_on_render_thread()) b->on_render_thread.fetch_add(1);
    std::unique_lock<std::mutex> l(b->m);
    b->entered = true;
    b->cv.notify_all();
    b->cv.wait(l, [&] { return b->open; });
}

// With the render thread running, captures are commands: at most four of each kind are
// outstanding, a fifth is refused and its callback never runs; the others run there.
TEST(PresentationGpu, AsyncCapturesQueueOnTheRenderThread) {
    Win w;
    ASSERT_EQ(w.open(320, 240), 1);
    EXPECT_EQ(psx_presentation_gpu_snapshot_async(nullptr, nullptr), 0);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    Blocker b;
    ASSERT_EQ(psx_presentation_gpu_snapshot_async(capture_cb, &b), 1);
    {
        // The first capture's callback holds the render thread, so the next ones stay queued.
        std::unique_lock<std::mutex> l(b.m);
        ASSERT_TRUE(b.cv.wait_for(l, std::chrono::seconds(20), [&] { return b.entered; }));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(psx_presentation_gpu_snapshot_async(capture_cb, &b), 1) << i;
    EXPECT_EQ(glr::s_pgpu_pending_captures.load(), 4);
    EXPECT_EQ(psx_presentation_gpu_snapshot_async(capture_cb, &b), 0) << "a fifth";
    // The history kind has its own count.
    EXPECT_EQ(psx_presentation_gpu_history_replace_async(0, capture_cb, &b), 1);
    {
        std::lock_guard<std::mutex> l(b.m);
        b.open = true;
    }
    b.cv.notify_all();
    rt_drain();
    EXPECT_EQ(b.calls.load(), 5);
    EXPECT_EQ(b.on_render_thread.load(), 5);
    EXPECT_EQ(glr::s_pgpu_pending_captures.load(), 0);
    EXPECT_EQ(glr::s_pgpu_pending_history.load(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_NE(b.handles[i].load(), 0u) << i;
    EXPECT_EQ(b.handles[0].load(), b.handles[3].load()) << "unchanged VRAM: one snapshot";
    // Replacing a history handle releases it first (same epoch: the same slot comes back).
    const uint64_t hist = b.handles[4].load();
    ASSERT_EQ(psx_presentation_gpu_history_replace_async(hist, capture_cb, &b), 1);
    rt_drain();
    EXPECT_EQ(b.handles[5].load(), hist);
    gl_renderer_render_thread_stop();
    // Without the render thread the capture runs at once on the caller.
    const int before = b.calls.load();
    EXPECT_EQ(psx_presentation_gpu_snapshot_async(capture_cb, &b), 1);
    EXPECT_EQ(b.calls.load(), before + 1);
}

int g_provider_calls = 0, g_provider_unchanged = -1, g_provider_narrow = 0;

int provider(uint64_t user, int x, int y, int width, int height, int unchanged, int32_t out[4]) {
    EXPECT_EQ(user, 0xABCu);
    ++g_provider_calls;
    g_provider_unchanged = unchanged;
    std::vector<State> st = {flat_state()};
    std::vector<Tri> tris;
    const int c[3] = {0, 248, 0};
    rect(&tris, 0, 100, 50, 100 + width, 50 + height, 0, 0, c);
    if (!psx_presentation_gpu_render(tris.data(), static_cast<uint32_t>(tris.size()), st.data(), 1)) return 0;
    out[0] = 100;
    out[1] = 50;
    out[2] = width - g_provider_narrow;
    out[3] = height;
    return 1;
}

// The provider's output replaces the VRAM picture (path 6) when its rectangle has the display's
// size; one pixel narrower and the present shows VRAM as usual.
TEST(PresentationGpu, ProviderPictureReplacesTheVramPresent) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    S::gp0({0x020000F8, S::xy(0, 0), S::xy(320, 240)});  // red VRAM
    psx_presentation_gpu_set_provider(provider, 0xABC);
    g_provider_calls = 0;
    const uint64_t base = gl_renderer_present_ring_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // the provider's picture is never skipped
    g_provider_narrow = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    g_provider_narrow = 0;
    EXPECT_EQ(g_provider_calls, 3);
    EXPECT_EQ(g_provider_unchanged, 1);
    ASSERT_EQ(gl_renderer_present_ring_total(), base + 3);
    GlPresentRecord r{};
    ASSERT_EQ(gl_renderer_present_ring_get(base, &r), 1);
    EXPECT_EQ(r.path, 6);
    ASSERT_EQ(gl_renderer_present_ring_get(base + 2, &r), 1);
    EXPECT_EQ(r.path, 0);
    // The window of a path-6 present shows the provider's green.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    std::vector<uint8_t> hold(640 * 480 * 4);
    int W = 0, H = 0;
    ASSERT_EQ(gl_renderer_testing_read_hold(hold.data(), hold.size(), &W, &H), 1);
    ASSERT_EQ(W, 640);
    const uint8_t* p = &hold[(static_cast<size_t>(240) * W + 320) * 4];
    EXPECT_EQ(p[0], 0);
    EXPECT_GE(p[1], 248);
    psx_presentation_gpu_set_provider(nullptr, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_testing_read_hold(hold.data(), hold.size(), &W, &H), 1);
    EXPECT_GE(hold[(static_cast<size_t>(240) * W + 320) * 4], 248) << "VRAM's red again";
}

}  // namespace

namespace {

std::atomic<int> g_prepares{0};
std::atomic<double> g_prepare_phase{0.0};

uint64_t prepare_green(uint64_t, double phase, uint64_t, uint64_t) {
    g_prepare_phase = phase;
    g_prepares.fetch_add(1);
    std::vector<State> st = {flat_state()};
    std::vector<Tri> tris;
    const int c[3] = {0, 128, 248};
    rect(&tris, 0, 100, 50, 420, 290, 0, 0, c);
    if (!psx_presentation_gpu_render(tris.data(), static_cast<uint32_t>(tris.size()), st.data(), 1)) return 0;
    return psx_presentation_gpu_output_version();
}

// The whole road of an extra frame: a recorded present of a game frame 2 s long on a 0.8 s
// display (slow enough for llvmpipe) is taken over by the provider on the render thread, which arms slot 1; the tick has the
// preparer render phase 0.7 and swaps it through the present thread; slot 2 would fall on the
// next guest frame. The present thread's report counts both.
TEST(PresentationGpu, DisplayRateFrameThroughTheRenderAndPresentThreads) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    const uint64_t armed0 = s_display_rate_armed.load(), submitted0 = s_display_rate_submitted.load();
    psx_presentation_gpu_set_provider(provider, 0xABC);
    psx_presentation_gpu_set_display_rate(prepare_green);
    g_prepares = 0;
    // Programs built before the clock starts (llvmpipe compiles them slowly).
    ASSERT_EQ(psx_presentation_gpu_render(nullptr, 0, nullptr, 0), 1);
    gl_renderer_render_thread_frame_boundary();  // the setters held the render thread until here
    ASSERT_EQ(rt_held(), 0);
    const uint64_t now = rt_now_ns();
    gl_renderer_set_display_rate_timing(now, now + 2000000000ull, 800000000ull);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    rt_drain();
    EXPECT_EQ(s_display_rate_armed.load(), armed0 + 1);
    for (int i = 0; i < 300 && s_display_rate_submitted.load() == submitted0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s_display_rate_submitted.load(), submitted0 + 1);
    EXPECT_EQ(g_prepares.load(), 1);
    EXPECT_NEAR(g_prepare_phase.load(), 0.7, 1e-12);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(s_display_rate_submitted.load(), submitted0 + 1) << "no second extra frame";
    char json[1024];
    ASSERT_GT(gl_renderer_present_thread_json(json, sizeof json), 0);
    char want[128];
    std::snprintf(want, sizeof want, "\"display_rate_armed\":%llu,\"display_rate_submitted\":%llu}",
                  static_cast<unsigned long long>(armed0 + 1), static_cast<unsigned long long>(submitted0 + 1));
    EXPECT_NE(std::strstr(json, want), nullptr) << json;
    // A present without timing arms nothing.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    rt_drain();
    EXPECT_EQ(s_display_rate_armed.load(), armed0 + 1);
    psx_presentation_gpu_set_display_rate(nullptr);
    psx_presentation_gpu_set_provider(nullptr, 0);
    gl_renderer_render_thread_stop();
    gl_renderer_set_present_thread(0, 3);
}

}  // namespace
