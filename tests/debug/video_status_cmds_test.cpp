// The GPU state, display timing, video configuration and dispatcher ring commands through the
// in-process debug server, against a GPU the test drives with GP0/GP1 words (software
// rasteriser), the host's pacing and fast-forward settings and the dispatcher's own recorder.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "machine/cpu_state.h"
#include "core/fntrace.h"
#include "machine/debug_hooks.h"
#include "debug_json_client.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "host/pad_hotkeys.h"
#include "machine/memory.h"
#include "machine/timers.h"
#include "gl/present_cadence.h"
#include "support/machine_fixture.h"

using nlohmann::json;
using cvx_test::request;

namespace {

// The debug server's registers and addresses are compared as exact strings, so the padding to
// eight digits and the upper-case digits matter. Ten characters and the terminator fit in the 16
// bytes.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Starts each test from a reinitialised GPU with the same display window, which is where the fixed
// expectations of 16, 8, 240 lines and the two ranges come from. A test adds the mode word it
// needs.
struct GpuStatus : ::testing::Test {
    void SetUp() override {
        gr_set_backend(0);
        gpu_init();
        // Display at (16, 8), range 0x260..0xC60 (2,560 cycles), lines 16..256.
        gpu_write_gp1(0x03000000u);
        // The range start sits in the low 12 bits and the end in the 12 above, both in video clock
        // cycles rather than pixels: 0xC60 - 0x260 = 0xA00 = 2,560.
        gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
        // The end line is exclusive, so 256 - 16 gives the 240 lines that the tests expect as the
        // height.
        gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
        gpu_write_gp1(0x05000000u | (8u << 10) | 16u);
    }
};

// The horizontal range stays at 2,560 cycles while the dot clock divider changes: 2,560 / 10 =
// 256, / 8 = 320 and / 4 = 640 pixels. Bit 4 of the mode word selects 24-bit depth and leaves the
// width alone, hence 320 again for 0x11.
TEST_F(GpuStatus, DisplayModesAndRegisters) {
    // The GP1 08h word picks the dot clock (and so the width over the same range) and the depth.
    struct Case {
        uint32_t mode;
        int width, depth;
    } cases[] = {{0x08000000u, 256, 15}, {0x08000001u, 320, 15}, {0x08000003u, 640, 15}, {0x08000011u, 320, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.mode));
        gpu_write_gp1(c.mode);
        const json j = request("{\"cmd\":\"gpu_state\",\"id\":4}");
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["id"], 4);
        EXPECT_EQ(j["display_x"], 16);
        EXPECT_EQ(j["display_y"], 8);
        EXPECT_EQ(j["width"], c.width);
        EXPECT_EQ(j["height"], 240);
        EXPECT_EQ(j["depth"], c.depth);
        EXPECT_EQ(j["depth24"], c.depth == 24 ? 1 : 0);
        EXPECT_EQ(j["disabled"], 0);
        EXPECT_EQ(j["h_display"], json::array({0x260, 0xC60}));
        EXPECT_EQ(j["v_display"], json::array({16, 256}));
        // The expected value comes from the peek, because gpu_read_gpustat counts as a guest poll.
        EXPECT_EQ(j["gpustat"], hex(gpu_peek_gpustat()));
        ASSERT_TRUE(j["ws"].is_object());
        ASSERT_TRUE(j["ws"]["backdrop"].is_object());
    }
    // Bit 0 of GP1 03h set turns the display off; SetUp wrote the same command with the bit clear.
    // This request also carries no id, which the command accepts.
    gpu_write_gp1(0x03000001u);
    EXPECT_EQ(request("{\"cmd\":\"gpu_state\"}")["disabled"], 1);
}

TEST_F(GpuStatus, CountersAndDrawingAreaFollowGp0) {
    // The counters are compared as differences from this snapshot, so the test does not depend on
    // what earlier GP0 traffic left in them.
    const json before = request("{\"cmd\":\"gpu_state\"}");
    gpu_write_gp0(0xE3000000u | (20u << 10) | 10u);   // area top-left (10, 20)
    gpu_write_gp0(0xE4000000u | (200u << 10) | 300u);  // bottom-right (300, 200)
    // Each offset is an 11-bit signed field, so -5 is masked to 0x7FB before the shift. Getting -5
    // back shows that the field was sign-extended.
    gpu_write_gp0(0xE5000000u | ((0x7FFu & uint32_t(-5)) << 11) | 7u);  // offset (7, -5)
    // A fill takes three words: command with colour, top-left corner, and size (16 by 16 here).
    // The zero in the middle is a parameter and must not count as a nop. The total is 3
    // environment words + 3 * 3 fill words + 1 nop = 13.
    for (int i = 0; i < 3; ++i) {
        gpu_write_gp0(0x02000000u);
        gpu_write_gp0(0);
        gpu_write_gp0(0x00100010u);
    }
    gpu_write_gp0(0);  // nop
    const json j = request("{\"cmd\":\"gpu_state\"}");
    EXPECT_EQ(j["draw_area"], json::array({10, 20, 300, 200}));
    EXPECT_EQ(j["draw_offset"], json::array({7, -5}));
    EXPECT_EQ(j["gp0_fill"].get<uint64_t>() - before["gp0_fill"].get<uint64_t>(), 3u);
    EXPECT_EQ(j["gp0_env"].get<uint64_t>() - before["gp0_env"].get<uint64_t>(), 3u);
    EXPECT_EQ(j["gp0_nop"].get<uint64_t>() - before["gp0_nop"].get<uint64_t>(), 1u);
    EXPECT_EQ(j["gp0_writes"].get<uint64_t>() - before["gp0_writes"].get<uint64_t>(), 13u);
}

TEST_F(GpuStatus, ReadingTheStatusIsNotAGuestPoll) {
    // The guest's status polls drive the poll counter (and the vblank poll hack); a tool's
    // reads must not.
    const uint32_t polls = gpustat_poll_count;
    for (int i = 0; i < 5; ++i) request("{\"cmd\":\"gpu_state\"}");
    EXPECT_EQ(gpustat_poll_count, polls);
    // A real guest read does move the counter by one, so the equality above cannot come from a
    // counter that stands still.
    gpu_read_gpustat();
    EXPECT_EQ(gpustat_poll_count, polls + 1);
}

TEST(VideoStatus, DisplayTimingReadsTheHostPacing) {
    // These settings are globals of the process, so they are saved here and put back after the
    // loop for the tests that run later.
    const double saved_period = g_frame_period_ms, saved_ff = g_fast_forward_preference;
    const int saved_toggle = g_fast_forward_toggle_mode, saved_vsync = g_video_vsync;
    struct Case {
        int pal;
        double period_ms, ff;
        int toggle, vsync;
        double guest_hz, pacer_hz;
    } cases[] = {
        {0, PSX_NTSC_FRAME_PERIOD_MS, 4.0, 0, 1, 59.94, 1000.0 / PSX_NTSC_FRAME_PERIOD_MS},
        {1, 20.0, 2.5, 1, 0, 50.0, 50.0},
        {0, 0.0, 3.0, 0, -1, 59.94, 0.0},  // uncapped pacing
    };
    // The guest rate follows the PAL flag alone, while the pacer rate follows the host period. The
    // third case separates them: 59.94 Hz for the guest with no pacing at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pal);
        psx_video_timing_set_pal(c.pal);
        g_frame_period_ms = c.period_ms;
        g_fast_forward_preference = c.ff;
        g_fast_forward_toggle_mode = c.toggle;
        g_video_vsync = c.vsync;
        const json j = request("{\"cmd\":\"display_timing\",\"id\":9}");
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["id"], 9);
        EXPECT_EQ(j["ok"], true);
        EXPECT_EQ(j["pal"], c.pal);
        EXPECT_NEAR(j["guest_hz"].get<double>(), c.guest_hz, 1e-6);
        // The pacer rate is 1000 / period, so 20 ms gives 50 Hz. A period of 0 is reported as a
        // rate of 0 instead of being divided by.
        EXPECT_NEAR(j["pacer_hz"].get<double>(), c.pacer_hz, 1e-5);
        EXPECT_NEAR(j["fast_forward_target"].get<double>(), c.ff, 1e-9);
        EXPECT_EQ(j["fast_forward_toggle_mode"], c.toggle);
        EXPECT_EQ(j["vsync_requested"], c.vsync);
        // The effective interval and the clock ownership are derived from the settings just
        // assigned, so the expected values are computed through the same functions rather than
        // written into the table.
        EXPECT_EQ(j["swap_requested"], present_effective_swap_interval());
        EXPECT_EQ(j["vsync_owns_clock"], psx_present_vsync_owns_cadence());
        ASSERT_TRUE(j["swaps"].is_object());
        EXPECT_EQ(j["swaps"]["total"], gl_renderer_swaps_total());
    }
    psx_video_timing_set_pal(0);
    g_frame_period_ms = saved_period;
    g_fast_forward_preference = saved_ff;
    g_fast_forward_toggle_mode = saved_toggle;
    g_video_vsync = saved_vsync;
}

TEST_F(GpuStatus, VideoInfoOfTheSoftwareRenderer) {
    gpu_write_gp1(0x08000001u);  // 320 x 240
    const json j = request("{\"cmd\":\"video_info\"}");
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["backend"], "software");
    EXPECT_EQ(j["gl"], 0) << "no OpenGL pipeline in this process";
    // The scale and size of the GL framebuffer read 0 without a GL pipeline, whereas the effective
    // scale and the texture filter still come from the active renderer.
    EXPECT_EQ(j["alloc_scale"], 0);
    EXPECT_EQ(j["fbo_w"], 0);
    EXPECT_EQ(j["effective_scale"], gr_scale());
    EXPECT_EQ(j["texture_filter"], gr_texture_filter());
    EXPECT_EQ(j["display_x"], 16);
    EXPECT_EQ(j["display_y"], 8);
    EXPECT_EQ(j["display_w"], 320);
    EXPECT_EQ(j["display_h"], 240);
    // A scale below 1 counts as 1, so the result is at least the 240 displayed lines; a scale of 2
    // would give 480.
    EXPECT_EQ(j["internal_lines"], (gr_scale() < 1 ? 1 : gr_scale()) * 240);
    EXPECT_EQ(j["dynamic"], 0);
    EXPECT_EQ(j["floor"], 0);
    // The values of these fields are not fixed by the test, so it checks only that each is present
    // and an integer.
    for (const char* k : {"preset", "reference_lines", "requested_scale", "window_w", "drawable_h", "gl_swap_interval",
                          "hires_window_mib", "level"})
        EXPECT_TRUE(j[k].is_number_integer()) << k;
}

// The dispatcher records every dispatch in the tail ring and every move to another 64 KiB of
// stack in the stack-domain ring; the commands list the newest, oldest first.
struct DispatchRings : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // The kernel's process block at 0x1000, its current thread control block 0x80012345.
        psx_write_word(0x108u, 0x80001000u);
        // The lookup takes two steps: the word at 0x108 points to 0x80001000, whose first word is
        // the thread block address. The write uses 0x1000, the physical address of that same
        // location.
        psx_write_word(0x1000u, 0x80012345u);
    }
    // Registers 29 and 31 are the MIPS stack pointer and return address. They must be set before
    // the record call, which takes them from the CPU state.
    void dispatch(uint32_t pc, uint32_t sp, uint32_t ra) {
        cpu.gpr[29] = sp;
        cpu.gpr[31] = ra;
        fntrace_record(&cpu, pc);
    }
};

TEST_F(DispatchRings, DispatchTail) {
    // Sequence numbers are counted from here, since the recorder may already hold dispatches from
    // earlier tests.
    const uint64_t base = g_disp_tail_seq;
    for (uint32_t i = 0; i < 200; ++i) dispatch(0x80010000u + 4 * i, 0x801FFF00u, 0x80020000u + i);
    struct Case {
        // Kept as text so that the empty string can stand for a request without a count, which
        // lists 64 entries. 500 is cut to the 128 that can be listed, and 0 and -3 are raised to
        // 1.
        const char* count;
        uint64_t listed;
    } cases[] = {{"500", 128}, {"0", 1}, {"-3", 1}, {"3", 3}, {"", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string body = std::string("{\"cmd\":\"disp_ring\"") + (*c.count ? ",\"count\":" : "") + c.count + "}";
        const json j = request(body);
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["total"], base + 200);
        ASSERT_EQ(j["entries"].size(), c.listed);
        for (size_t k = 0; k < c.listed; ++k) {
            const json& e = j["entries"][k];
            // The list ends at the newest dispatch. With a count of 3 it covers base + 197 to base
            // + 199, so its first target is 0x80010000 + 4 * 197 = 0x80010314.
            const uint64_t seq = base + 200 - c.listed + k;
            const uint32_t i = static_cast<uint32_t>(seq - base);
            EXPECT_EQ(e["seq"], seq);
            EXPECT_EQ(e["target"], hex(0x80010000u + 4 * i));
            EXPECT_EQ(e["ra"], hex(0x80020000u + i));
            EXPECT_EQ(e["sp"], "0x801FFF00");
        }
        if (c.listed > 1) EXPECT_LE(j["entries"][0]["cycle"].get<uint64_t>(), j["entries"][1]["cycle"].get<uint64_t>());
    }
}

TEST_F(DispatchRings, StackDomainChanges) {
    dispatch(0x80030000u, 0x801FFF00u, 0);  // the reference stack
    const uint64_t base = g_spdom_seq;
    // 0x801FFE00 and 0x801FFF00 share the upper half 0x801F, so this move stays within one domain.
    // The base is taken after the first dispatch because that one may itself be recorded,
    // depending on the stack used before it.
    dispatch(0x80030004u, 0x801FFE00u, 0);  // same 64 KiB: nothing recorded
    EXPECT_EQ(g_spdom_seq, base);
    // 600 switches between two stacks: each one recorded.
    for (uint32_t i = 0; i < 600; ++i) dispatch(0x80040000u + 4 * i, (i & 1) ? 0x801FFF00u : 0x800EFF00u, 0x80050000u);
    const json all = request("{\"cmd\":\"sp_ring\",\"count\":1000}");
    ASSERT_FALSE(all.is_discarded());
    EXPECT_EQ(all["total"], base + 600);
    // The request for 1,000 is limited to 512 entries, so of the 600 changes the first 88 are not
    // listed and the oldest entry is base + 88.
    ASSERT_EQ(all["entries"].size(), 512u);
    const json& first = all["entries"][0];
    EXPECT_EQ(first["seq"], base + 600 - 512);
    const json last = request("{\"cmd\":\"sp_ring\",\"count\":2}");
    ASSERT_EQ(last["entries"].size(), 2u);
    // The newest entry is i = 599. Odd steps go to 0x801FFF00, so the previous stack is the
    // 0x800EFF00 of step 598, and the target is 0x80040000 + 2396 = 0x8004095C.
    const json& e = last["entries"][1];
    EXPECT_EQ(e["seq"], base + 599);
    EXPECT_EQ(e["target"], hex(0x80040000u + 4 * 599));
    EXPECT_EQ(e["prev_sp"], "0x800EFF00");
    EXPECT_EQ(e["new_sp"], "0x801FFF00");
    EXPECT_EQ(e["ra"], "0x80050000");
    EXPECT_EQ(e["tcb"], "0x80012345");
    EXPECT_EQ(e["frame"], static_cast<uint32_t>(s_frame_count));
    EXPECT_EQ(last["entries"][0]["new_sp"], "0x800EFF00");
}

}  // namespace
