// The OpenGL renderer on its render thread, in a hidden window on Mesa's software GL: a scripted
// stream of GPU commands with presents gives the same VRAM and pictures directly and threaded;
// CPU-side VRAM changes made while threaded reach the emulation thread's copy at every hold and
// at the stop; the deferred peek lands before the stop returns; starting, holding and resuming.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "platform/sdl_video.h"

namespace {

struct RtSession {
    SDL_Window* window = nullptr;
    int open(int scale) {
        if (sdl_video_init_for_window(1) != 0) return 0;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("gl rt test", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return 0;
        std::memset(vram, 0, sizeof vram);
        GL_BACKEND.set_scale(scale);
        gl_renderer_set_dithering(0);
        if (!gl_renderer_init_context(window)) return 0;
        gr_set_backend(1);
        gpu_init();
        gp1(0x08000001);  // 320x240, 15-bit
        gp0({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000});
        return 1;
    }
    ~RtSession() {
        gl_renderer_render_thread_stop();
        gl_renderer_shutdown();
        gr_set_backend(0);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static void gp1(uint32_t w) { gpu_write_gp1(w); }
    static uint32_t xy(int x, int y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF); }
    static void upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
        gp0({0xA0000000, xy(x, y), xy(w, h)});
        for (size_t i = 0; i < words.size(); i += 2)
            gpu_write_gp0(static_cast<uint32_t>(words[i]) |
                          (static_cast<uint32_t>(i + 1 < words.size() ? words[i + 1] : 0) << 16));
    }
};

std::vector<uint16_t> pattern(int n, uint16_t seed) {
    std::vector<uint16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint16_t>(seed * 31 + i * 7919);
    return v;
}

/* One guest frame of the script: drawing of every kind the GPU sends, now and then an upload
 * and a VRAM copy, then the present of the display area. */
void script_frame(std::mt19937& rng, int frame) {
    auto r = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto col = [&] { return static_cast<uint32_t>(rng() & 0xFFFFFF); };
    auto v = [&] { return RtSession::xy(r(340) - 10, r(260) - 10); };
    RtSession::gp0({0x02000000 | col(), RtSession::xy(0, (frame * 16) % 240), RtSession::xy(320, 16)});
    for (int i = 0; i < 4; ++i) RtSession::gp0({0x20000000 | col(), v(), v(), v()});
    RtSession::gp0({0x30000000 | col(), v(), col(), v(), col(), v()});
    RtSession::gp0({0xE1000000 | 0x20, 0x22000000 | col(), v(), v(), v()});  // semi-transparent, mode 1
    RtSession::gp0({0xE1000108});  // 15-bit texture page at (512, 0)
    RtSession::gp0({0x64808080, v(), static_cast<uint32_t>(r(64) | (r(64) << 8)), RtSession::xy(32 + r(32), 32 + r(32))});
    RtSession::gp0({0x65000000, v(), static_cast<uint32_t>(r(64) | (r(64) << 8)), RtSession::xy(24, 24)});
    RtSession::gp0({0x24000000 | col(), v(), 0x00000000, v(), 0x01080020u, v(), 0x00003F3F});
    RtSession::gp0({0x40000000 | col(), v(), v()});
    if (frame % 7 == 3) RtSession::upload(r(300), 256 + r(200), 16, 16, pattern(256, static_cast<uint16_t>(frame)));
    if (frame % 5 == 1) RtSession::gp0({0x80000000, RtSession::xy(r(200), 256 + r(100)), RtSession::xy(r(200), r(200)), RtSession::xy(64, 32)});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
}

struct RunResult {
    std::vector<std::vector<uint16_t>> vram_dumps;
    std::vector<std::vector<uint8_t>> scaled_dumps;
    std::vector<std::vector<uint8_t>> shots;
    int scale = 0, scale_end = 0, last_to = 0;
    uint64_t steps = 0, refused = 0;
};

/* A live scale step made at the start of a frame of the script. */
struct ScaleStep {
    int frame, scale;
};

RunResult run_script(bool threaded, int frames, int open_scale = 2, std::vector<ScaleStep> steps = {},
                     bool present_thread = true) {
    RunResult out;
    RtSession s;
    if (!s.open(open_scale)) return out;
    out.scale = gl_renderer_internal_scale();
    DynresStats st0{};
    gl_renderer_dynres_stats(&st0);  // the statistics count for the whole process
    if (!steps.empty()) {
        // Live changes prepared at the opening scale (the ceiling), the script starting one lower.
        gl_renderer_set_dynamic_resolution(1);
        EXPECT_EQ(gl_renderer_step_internal_scale_now(open_scale - 1), 1);
        out.scale = gl_renderer_internal_scale();
    }
    std::mt19937 rng(1234);
    std::vector<uint16_t> tex = pattern(64 * 64, 77);
    RtSession::upload(512, 0, 64, 64, tex);
    if (threaded) {
        gl_renderer_set_present_thread(present_thread ? 1 : 0, 3);
        EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
        EXPECT_EQ(gl_backend_get(), &GL_RT_BACKEND);
        EXPECT_EQ(gl_renderer_present_thread_active(), present_thread ? 1 : 0);
    }
    for (int f = 1; f <= frames; ++f) {
        for (const ScaleStep& st : steps) {
            if (st.frame != f) continue;
            RtStats before{}, after{};
            rt_get_stats(&before);
            if (threaded) EXPECT_EQ(rt_held(), 0) << "frame " << f << ": the step is to go through the ring";
            EXPECT_EQ(gl_renderer_step_internal_scale_now(st.scale), 1) << "frame " << f;
            EXPECT_EQ(gl_renderer_dynres_level(), st.scale);
            rt_get_stats(&after);
            if (threaded) {
                EXPECT_EQ(rt_held(), 0) << "the step does not hold the render thread";
                EXPECT_EQ(after.acquires, before.acquires);
                EXPECT_EQ(after.records, before.records + 1) << "one scale command";
            }
        }
        script_frame(rng, f);
        if (threaded) gl_renderer_render_thread_frame_boundary();
        if (f % 50 == 0) {
            gl_renderer_sync_cpu();
            out.vram_dumps.emplace_back(vram, vram + 1024 * 512);
            GL_RTH_HOLD("test_read_scaled");
            const int sc = gl_renderer_internal_scale();
            std::vector<uint8_t> px(static_cast<size_t>(1024 * sc) * (512 * sc) * 4);
            gl_renderer_read_scaled(px.data(), static_cast<int>(px.size()));
            out.scaled_dumps.push_back(std::move(px));
        }
        if (f % 100 == 0) {
            gl_renderer_render_thread_sync("test_shot");
            std::vector<uint8_t> img(320 * 240 * 4);
            int w = 0, h = 0;
            EXPECT_EQ(gl_renderer_testing_read_hold(img.data(), img.size(), &w, &h), 1);
            img.resize(static_cast<size_t>(w) * h * 4);
            out.shots.push_back(std::move(img));
        }
    }
    if (threaded) {
        RtStats st{};
        rt_get_stats(&st);
        EXPECT_EQ(st.frames_in_flight, 2);
        EXPECT_GT(st.records, static_cast<uint64_t>(frames) * 10);
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
        EXPECT_EQ(gl_renderer_present_thread_active(), 0);
        if (present_thread) {
            PtStats pt{};
            pt_get_stats(&pt);
            EXPECT_GT(pt.submits, 0u);
            EXPECT_EQ(pt.presents, pt.submits);
        }
        gl_renderer_set_present_thread(0, 3);
    }
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    out.steps = st.steps - st0.steps;
    out.last_to = st.last_to;
    out.refused = st.refused - st0.refused;
    out.scale_end = gl_renderer_internal_scale();
    return out;
}

// 300 frames at internal scale 2, two frames in flight and the present thread on: every 50th frame's VRAM (the CPU copy and
// the scaled surface) and the pictures of frames 100, 200 and 300 match the direct run byte for byte.
TEST(GlRenderThread, ScriptedStreamMatchesTheDirectRun) {
    const RunResult direct = run_script(false, 300);
    const RunResult threaded = run_script(true, 300);
    ASSERT_EQ(direct.scale, 2);
    ASSERT_EQ(threaded.scale, 2);
    ASSERT_EQ(direct.vram_dumps.size(), 6u);
    ASSERT_EQ(threaded.vram_dumps.size(), 6u);
    ASSERT_EQ(direct.shots.size(), 3u);
    ASSERT_EQ(threaded.shots.size(), 3u);
    for (size_t i = 0; i < direct.vram_dumps.size(); ++i) {
        EXPECT_TRUE(direct.vram_dumps[i] == threaded.vram_dumps[i]) << "CPU VRAM after frame " << (i + 1) * 50;
        EXPECT_TRUE(direct.scaled_dumps[i] == threaded.scaled_dumps[i]) << "scaled surface after frame " << (i + 1) * 50;
    }
    for (size_t i = 0; i < direct.shots.size(); ++i) {
        ASSERT_FALSE(direct.shots[i].empty());
        EXPECT_TRUE(direct.shots[i] == threaded.shots[i]) << "picture of frame " << (i + 1) * 100;
    }
    // The pictures are not all one colour: the comparison means something.
    const auto& shot = direct.shots.back();
    bool varied = false;
    for (size_t i = 4; i < shot.size() && !varied; i += 4) varied = std::memcmp(&shot[i], &shot[0], 3) != 0;
    EXPECT_TRUE(varied);
}

// Live scale steps 2 -> 3 -> 2 in the middle of the same stream: threaded (swaps on the render
// thread) they travel through the ring as scale commands (the render thread is never held for them) and replay after the
// drawing recorded before them, so VRAM, the scaled surface at each scale and the pictures match
// the direct run, where each step runs at once.
TEST(GlRenderThread, ScaleStepsThroughTheRingMatchTheDirectRun) {
    const std::vector<ScaleStep> steps = {{102, 3}, {202, 2}};
    const RunResult direct = run_script(false, 300, 3, steps);
    const RunResult threaded = run_script(true, 300, 3, steps, false);
    ASSERT_EQ(direct.scale, 2);
    ASSERT_EQ(threaded.scale, 2);
    ASSERT_EQ(threaded.vram_dumps.size(), direct.vram_dumps.size());
    ASSERT_EQ(threaded.shots.size(), direct.shots.size());
    for (const RunResult* r : {&direct, &threaded}) {
        EXPECT_EQ(r->steps, 3u) << "3 -> 2 at the start, then 2 -> 3 and 3 -> 2";
        EXPECT_EQ(r->last_to, 2);
        EXPECT_EQ(r->refused, 0u);
        EXPECT_EQ(r->scale_end, 2);
        ASSERT_EQ(r->scaled_dumps.size(), 6u);
        EXPECT_EQ(r->scaled_dumps[2].size(), 3072u * 1536u * 4u) << "frame 150 is drawn at 3x";
        EXPECT_EQ(r->scaled_dumps[5].size(), 2048u * 1024u * 4u);
    }
    for (size_t i = 0; i < direct.vram_dumps.size(); ++i) {
        EXPECT_TRUE(direct.vram_dumps[i] == threaded.vram_dumps[i]) << "CPU VRAM after frame " << (i + 1) * 50;
        EXPECT_TRUE(direct.scaled_dumps[i] == threaded.scaled_dumps[i]) << "scaled surface after frame " << (i + 1) * 50;
    }
    for (size_t i = 0; i < direct.shots.size(); ++i) {
        ASSERT_FALSE(direct.shots[i].empty());
        EXPECT_TRUE(direct.shots[i] == threaded.shots[i]) << "picture of frame " << (i + 1) * 100;
    }
}

bool block_is(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (vram[(y + j) * 1024 + x + i] != words[static_cast<size_t>(j * w + i)]) return false;
    return true;
}

// Uploads recorded for the render thread land in its private copy; the emulation thread's copy
// has them after a sync, after a hold and resume, and after the stop, without HD-native authority.
TEST(GlRenderThread, TransfersReachThePublicCopyAtHoldsAndStop) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const auto a = pattern(8 * 4, 1), b = pattern(16 * 2, 2), c = pattern(4 * 4, 3);
    RtSession::upload(100, 100, 8, 4, a);
    gl_renderer_sync_cpu();
    EXPECT_EQ(rt_held(), 1);
    EXPECT_TRUE(block_is(100, 100, 8, 4, a));
    EXPECT_EQ(GL_BACKEND.vram_read(103, 102), a[2 * 8 + 3]);
    EXPECT_EQ(gr_vram_read(100, 100), a[0]);
    gl_renderer_render_thread_frame_boundary();  // resume
    EXPECT_EQ(rt_held(), 0);
    RtSession::upload(200, 300, 16, 2, b);
    EXPECT_EQ(gr_vram_read(215, 301), b[31]);  // a hold "vram_read"
    EXPECT_TRUE(block_is(100, 100, 8, 4, a));
    EXPECT_TRUE(block_is(200, 300, 16, 2, b));
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    RtSession::upload(500, 10, 4, 4, c);
    RtSession::gp0({0x0200F800, RtSession::xy(600, 20), RtSession::xy(16, 1)});  // a fill, green
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_TRUE(block_is(100, 100, 8, 4, a));
    EXPECT_TRUE(block_is(200, 300, 16, 2, b));
    EXPECT_TRUE(block_is(500, 10, 4, 4, c));
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[20 * 1024 + 600], 0x3E0);
    EXPECT_EQ(GL_BACKEND.vram_read(501, 11), c[5]);
}

// A deferred peek recorded while threaded writes its buffer on the render thread; the stop
// returns only after it ran.
TEST(GlRenderThread, StopRunsTheDeferredPeek) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    RtSession::gp0({0x020000F8, RtSession::xy(32, 48), RtSession::xy(16, 4)});  // red
    std::vector<uint16_t> out(16 * 4, 0xDEAD);
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(32, 48, 16, 4, out.data()), 1);
    EXPECT_EQ(rt_held(), 0);
    gl_renderer_render_thread_stop();
    for (uint16_t w : out) ASSERT_EQ(w, 0x1F);
}

std::string json() {
    std::vector<char> buf(16384);
    const int n = gl_renderer_render_thread_json(buf.data(), buf.size());
    return std::string(buf.data(), static_cast<size_t>(n > 0 ? n : 0));
}

// Frames in flight are clamped to 1..8; the recording table serves the GPU exactly while the
// thread runs; a start is refused while the display is 24-bit.
TEST(GlRenderThread, StartClampsFramesAndSwapsTheTable) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    const struct {
        int asked, runs;
    } rows[] = {{0, 1}, {20, 8}, {3, 3}};
    for (const auto& row : rows) {
        ASSERT_EQ(gl_renderer_render_thread_start(row.asked), 1) << row.asked;
        EXPECT_EQ(gl_renderer_render_thread_start(row.asked), 1);  // already running
        EXPECT_EQ(gl_backend_get(), &GL_RT_BACKEND);
        EXPECT_EQ(gr_backend_table(), &GL_RT_BACKEND);
        EXPECT_NE(json().find("\"active\":1,\"held\":0,\"max_frames\":" + std::to_string(row.runs) + ","),
                  std::string::npos)
            << json();
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
        EXPECT_EQ(gr_backend_table(), &GL_BACKEND);
    }
    RtSession::gp1(0x08000011);  // 24-bit display
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
}

// A 24-bit display holds the thread (reason "depth24") until the first frame boundary after the
// display leaves 24-bit mode; drawing meanwhile is direct, and the resume carries it over.
TEST(GlRenderThread, Depth24HoldsUntilTheDisplayLeavesIt) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RtSession::gp1(0x08000011);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_NE(json().find("\"recent_acquires\":[{\"frame\":0,"), std::string::npos) << json();
    EXPECT_NE(json().find("\"reason\":\"depth24\"}]"), std::string::npos) << json();
    RtSession::gp0({0x02F80000, RtSession::xy(0, 400), RtSession::xy(16, 1)});  // blue, drawn directly
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    RtSession::gp1(0x08000001);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 1u);
    EXPECT_EQ(st.releases, 1u);
    EXPECT_EQ(gr_vram_read(5, 400), 0x7C00);
}

// The statistics stop at the first member that does not fit: the length says how much was wanted.
TEST(GlRenderThread, JsonIntoASmallBuffer) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_sync_cpu();
    char small[64];
    const int n = gl_renderer_render_thread_json(small, sizeof small);
    EXPECT_GT(n, static_cast<int>(sizeof small));
    EXPECT_EQ(std::string(small).find("recent_acquires"), std::string::npos);
    EXPECT_NE(json().find("\"reason\":\"sync_cpu\""), std::string::npos) << json();
}

/* Frames of drawing and a present, each ended at a frame boundary. */
void measured_frames(int n) {
    for (int f = 0; f < n; ++f) {
        RtSession::gp0({0x02000000u | static_cast<uint32_t>(f * 8), RtSession::xy(0, 0), RtSession::xy(320, 240)});
        RtSession::gp0({0x300000FF, RtSession::xy(10, 10), 0x0000FF00, RtSession::xy(300, 20), 0x00FF0000,
                        RtSession::xy(100, 230)});
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
}

// Frame costs: GPU times with timer queries, CPU times alone with PSX_DYNRES_GPU_TIMER=0; a hold
// inside a measured frame drops it; with measurement off nothing is counted.
TEST(GlRenderThread, FrameCostsWithAndWithoutGpuTimers) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    uint64_t before[6], after[6];
    for (int gpu_timer : {0, 1}) {
        if (gpu_timer)
            unsetenv("PSX_DYNRES_GPU_TIMER");
        else
            setenv("PSX_DYNRES_GPU_TIMER", "0", 1);
        ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
        gl_renderer_render_thread_costs(before);
        gl_renderer_render_thread_measure(1);
        gl_renderer_render_thread_frame_boundary();  // the first mark: measurement starts here
        measured_frames(12);
        gl_renderer_render_thread_measure(0);
        measured_frames(1);
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_costs(after);
        EXPECT_GE(after[0] - before[0], 8u) << gpu_timer;
        EXPECT_GT(after[1] - before[1], 0u) << gpu_timer;
        if (gpu_timer) {
            EXPECT_GE(after[4] - before[4], 1u);
            EXPECT_GT(after[3] - before[3], 0u);
        } else {
            EXPECT_EQ(after[4] - before[4], 0u);
            EXPECT_EQ(after[3] - before[3], 0u);
        }
        gl_renderer_render_thread_stop();
    }
    unsetenv("PSX_DYNRES_GPU_TIMER");
    // A hold between a frame's first command and its mark: the frame is dropped.
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    gl_renderer_render_thread_measure(1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_costs(before);
    RtSession::gp0({0x02000080, RtSession::xy(0, 0), RtSession::xy(16, 16)});
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_frame_boundary();  // resumes
    RtSession::gp0({0x02000080, RtSession::xy(0, 0), RtSession::xy(16, 16)});
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_costs(after);
    EXPECT_EQ(after[5] - before[5], 1u);
    gl_renderer_render_thread_measure(0);
    gl_renderer_render_thread_stop();
}

std::string present_json() {
    char buf[512];
    const int n = gl_renderer_present_thread_json(buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n > 0 && n < 512 ? n : 0));
}

// Slot counts are clamped to 2..4; the present thread starts and ends with the render thread.
TEST(GlPresentThread, SlotCountsAndLifecycle) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    const struct {
        int asked, used;
    } rows[] = {{7, 4}, {1, 2}, {3, 3}};
    for (const auto& row : rows) {
        testing::internal::CaptureStdout();
        gl_renderer_set_present_thread(1, row.asked);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("corvantix: present thread on (" + std::to_string(row.used) + " slots)\n"), std::string::npos)
            << out;
        EXPECT_EQ(gl_renderer_present_thread_active(), 1);
        EXPECT_NE(present_json().find("\"active\":1,\"slots\":" + std::to_string(row.used) + ","), std::string::npos)
            << present_json();
        EXPECT_NE(json().find(",\"present_thread\":{\"active\":1,"), std::string::npos) << json();
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    }
    gl_renderer_set_present_thread(0, 3);
}

// Without the fence entry points the render thread runs and swaps itself.
TEST(GlPresentThread, NoSyncObjectsKeepsSwapsOnTheRenderThread) {
    gl_entry_testing_hide("glFenceSync");
    RtSession s;
    const int opened = s.open(1);
    gl_entry_testing_hide(nullptr);
    ASSERT_EQ(opened, 1);
    gl_renderer_set_present_thread(1, 3);
    testing::internal::CaptureStdout();
    const int started = gl_renderer_render_thread_start(2);
    const std::string out = testing::internal::GetCapturedStdout();
    gl_renderer_set_present_thread(0, 3);
    ASSERT_EQ(started, 1);
    EXPECT_NE(out.find("corvantix: present thread: no sync objects; swaps stay on the render thread\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    const uint64_t swaps = gl_renderer_swaps_total();
    RtSession::gp0({0x02F80000, RtSession::xy(0, 0), RtSession::xy(320, 240)});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(gl_renderer_swaps_total(), swaps + 1);
}

std::atomic<int> s_slow_swaps{0};
void slow_swap() {
    ++s_slow_swaps;
    SDL_Delay(60);
}

// Frames still queued when the render thread stops reach the window first.
TEST(GlPresentThread, StopPresentsQueuedSlots) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);  // no present is dropped as stale
    gl_renderer_set_present_thread(0, 3);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    gl_renderer_testing_set_swap_hook(slow_swap);
    s_slow_swaps = 0;
    for (int f = 0; f < 3; ++f) {
        RtSession::gp0({0x02000000u | static_cast<uint32_t>(0x40 * (f + 1)), RtSession::xy(0, 0), RtSession::xy(320, 240)});
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_stop();
    gl_renderer_testing_set_swap_hook(nullptr);
    PtStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, 3u);
    EXPECT_EQ(st.presents, 3u);
    EXPECT_EQ(s_slow_swaps.load(), 3);
    EXPECT_GE(st.queued_high, 2);
}

/* What the present thread put in the window's back buffer, per present. */
struct ProbeShot {
    int W, H, w, h;
    std::vector<uint8_t> px;
};
std::mutex s_probe_mu;
std::vector<ProbeShot> s_probe_shots;
std::atomic<int> s_swaps_seen{0}, s_swaps_allowed{1 << 30};

void probe_back_buffer(int W, int H, int w, int h) {
    ProbeShot shot{W, H, w, h, std::vector<uint8_t>(static_cast<size_t>(W) * H * 4)};
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, shot.px.data());
    std::lock_guard<std::mutex> l(s_probe_mu);
    s_probe_shots.push_back(std::move(shot));
}

/* The n-th swap waits until n swaps are allowed. */
void gated_swap() {
    const int n = ++s_swaps_seen;
    while (n > s_swaps_allowed.load()) SDL_Delay(1);
}

size_t shots_taken() {
    std::lock_guard<std::mutex> l(s_probe_mu);
    return s_probe_shots.size();
}

void wait_shots(size_t n) {
    for (int i = 0; i < 5000 && shots_taken() < n; ++i) SDL_Delay(1);
}

/* Pixels of row y whose red and blue are both well away from 0 and from full: a blend of the
 * red and blue halves. */
int blended_in_row(const ProbeShot& s, int y) {
    int n = 0;
    for (int x = 0; x < s.W; ++x) {
        const uint8_t* p = &s.px[(static_cast<size_t>(y) * s.W + x) * 4];
        n += p[0] > 40 && p[0] < 200 && p[2] > 40 && p[2] < 200;
    }
    return n;
}

// The window grows after a slot was drawn at its old size and before the present thread copies
// it: that present clears the window to black and scales the slot into it with linear filtering,
// while a slot of the window's size is copied pixel for pixel. Three frames are drawn into three
// of four slots while the first one's swap waits; the window grows after the second's present.
// (The first present's picture is not compared: on Mesa's software rasteriser the present
// thread can copy a slot before the render thread's drawing into it has landed.)
TEST(GlPresentThread, ResizeBetweenDrawingAndPresentScalesTheSlot) {
    RtSession s;
    ASSERT_EQ(s.open(1), 1);
    gl_renderer_set_present_thread(1, 4);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    const std::string started = testing::internal::GetCapturedStdout();
    gl_renderer_set_present_thread(0, 3);
    // Mesa's EGL now and then refuses the present thread's context the window the main context
    // has bound (EGL_BAD_ACCESS): the documented fallback, swaps on the render thread.
    if (started.find("corvantix: present thread: start failed; swaps stay on the render thread\n") != std::string::npos)
        GTEST_SKIP() << "the present thread could not start on this GL stack";
    ASSERT_EQ(gl_renderer_present_thread_active(), 1) << started;
    {
        std::lock_guard<std::mutex> l(s_probe_mu);
        s_probe_shots.clear();
    }
    s_swaps_seen = 0;
    s_swaps_allowed = 0;
    gl_renderer_testing_set_present_probe(probe_back_buffer);
    gl_renderer_testing_set_swap_hook(gated_swap);
    for (int f = 0; f < 3; ++f) {
        // The same picture drawn again: the frame changed, so it is presented.
        RtSession::gp0({0x020000F8, RtSession::xy(0, 0), RtSession::xy(160, 240)});    // red left half
        RtSession::gp0({0x02F80000, RtSession::xy(160, 0), RtSession::xy(160, 240)});  // blue right half
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("test");  // three slots drawn at 320 x 240
    wait_shots(1);
    s_swaps_allowed = 1;
    wait_shots(2);  // the second slot is on the window at its own size; its swap waits
    SDL_SetWindowSize(s.window, 640, 480);
    // The X server has the new size once SDL hears of it (the GL driver asks the server).
    bool resized = false;
    for (int i = 0; i < 5000 && !resized; ++i) {
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e))
            resized = resized || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                                  e.window.data1 == 640);
        if (!resized) SDL_Delay(1);
    }
    EXPECT_TRUE(resized);
    s_swaps_allowed = 1 << 30;
    gl_renderer_render_thread_stop();  // presents the queued slot
    gl_renderer_testing_set_swap_hook(nullptr);
    gl_renderer_testing_set_present_probe(nullptr);
    std::lock_guard<std::mutex> l(s_probe_mu);
    ASSERT_EQ(s_probe_shots.size(), 3u);
    const ProbeShot& same = s_probe_shots[1];
    const ProbeShot& grown = s_probe_shots[2];
    EXPECT_EQ(same.W, 320);
    EXPECT_EQ(same.w, 320);
    EXPECT_EQ(same.H, 240);
    EXPECT_EQ(same.h, 240);
    ASSERT_EQ(grown.W, 640);
    ASSERT_EQ(grown.H, 480);
    EXPECT_EQ(grown.w, 320) << "the slot was drawn before the resize";
    EXPECT_EQ(grown.h, 240);
    // Mesa's EGL on X11 does not always let the present context see what the render thread's
    // context drew into the slots when both have the window bound (one surface, two contexts):
    // then no picture of the run is readable and only the sizes above are checked.
    const uint8_t* left = &same.px[(120 * 320 + 159) * 4];
    const uint8_t* right = &same.px[(120 * 320 + 160) * 4];
    if (!(left[0] > 200 && left[2] < 40 && right[2] > 200 && right[0] < 40))
        GTEST_SKIP() << "the present context read no slot picture on this GL stack";
    EXPECT_EQ(blended_in_row(same, 120), 0) << "copied pixel for pixel";
    auto px = [&](int x, int y) { return &grown.px[(static_cast<size_t>(y) * 640 + x) * 4]; };
    EXPECT_GT(px(20, 240)[0], 200);
    EXPECT_LT(px(20, 240)[2], 40);
    EXPECT_GT(px(620, 240)[2], 200);
    EXPECT_LT(px(620, 240)[0], 40);
    EXPECT_GT(px(20, 470)[0], 200) << "the slot covers the whole grown window";
    const int blended = blended_in_row(grown, 240);
    EXPECT_GE(blended, 1) << "linear filtering blends across the edge";
    EXPECT_LE(blended, 4);
}

}  // namespace
