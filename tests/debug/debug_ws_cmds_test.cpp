// The widescreen debug commands through a loopback client: every reply is one JSON line, the
// setters take exactly the values the commands promise, the census file lands in the dump
// folder as CSV, and the backdrop stretch switches steer the software rasteriser's native-wide
// pass, whose last frame the commands report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/debug_hooks.h"
#include "debug_json_client.h"
#include "gl/gl_wide.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/sw/sw_internal.h"
#include "gpu/sw/sw_renderer.h"
#include "support/machine_fixture.h"
#include "widescreen/widescreen.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

using cvx_test::ask;
using cvx_test::test_server_port;

// Drives the widescreen commands over the test server's connection and checks replies against
// literals and, where it matters, against the globals behind them. Those globals outlive a test,
// so the tests here put back much of what they change. The later tests use a fixture that draws
// into a small software-rendered target. What it draws is counted per frame and shows up in a
// reply only after psx_ws_dbg_gate_frame_snapshot publishes it, hence the repeated sequence of
// snapshot, draw, snapshot, request.
TEST(DebugWsCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    InTempDir tmp;
    for (const char* name : {"ws_dome", "ws_dome_probe", "ws_far_threshold", "ws_aspect", "ws_nw", "ws_margin",
                             "ws_hud_mode", "ws_tag_stats", "ws_aspect_cone_site", "ws_backdrop_margin",
                             "ws_backdrop_ring", "ws_ui_groups", "ws_census", "kvx2_freshfix",
                             "ws_backdrop_stretch", "ws_dbg_stretch"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":3}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 3) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
        // With no arguments some commands rightly refuse, for want of a value for instance. A
        // refusal must then carry an error text, and not the one that marks an unimplemented
        // command.
        if (j["ok"] == false) {
            EXPECT_TRUE(j["error"].is_string()) << name;
            EXPECT_NE(j["error"], "not built yet") << name;
        }
    }
}

TEST(DebugWsCmds, RepliesAndRefusals) {
    struct Case {
        const char* request;
        const char* member;  // null: the request is refused with `expect`
        json expect;
    };
    // The rows are applied in order to state that persists, so some depend on the row before: the
    // ws_backdrop_margin request without m expects the 24 that the previous row stored. Inputs
    // outside the 0/1 range are folded where a switch is meant: tag_rects 7 reads back as 1, and
    // on 5 as freshfix 1.
    const Case cases[] = {
        {"{\"cmd\":\"ws_dome\",\"num\":4,\"den\":3}", "num", 4},
        {"{\"cmd\":\"ws_dome\",\"num\":4,\"den\":3}", "den", 3},
        {"{\"cmd\":\"ws_dome\",\"on\":0}", "on", 0},
        {"{\"cmd\":\"ws_aspect\",\"num\":0,\"den\":9}", nullptr, "need num>0 den>0 (4 3 = squash off)"},
        {"{\"cmd\":\"ws_aspect\"}", nullptr, "need num>0 den>0 (4 3 = squash off)"},
        {"{\"cmd\":\"ws_aspect\",\"num\":32,\"den\":9}", "num", 32},
        {"{\"cmd\":\"ws_margin\",\"value\":-2}", nullptr, "missing value (>=0 to force, -1 to clear)"},
        {"{\"cmd\":\"ws_margin\"}", nullptr, "missing value (>=0 to force, -1 to clear)"},
        {"{\"cmd\":\"ws_margin\",\"value\":12}", "override", 12},
        {"{\"cmd\":\"ws_margin\",\"value\":-1}", "override", -1},
        {"{\"cmd\":\"ws_hud_mode\",\"tag_rects\":7}", "tag_rects", 1},
        {"{\"cmd\":\"ws_hud_mode\",\"tag_rects\":0}", "tag_rects", 0},
        {"{\"cmd\":\"ws_hud_mode\"}", nullptr, "missing tag_rects (0|1)"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"m\":-2}", "mode", "adaptive"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"m\":-5}", "mode", "whole-row"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"m\":0}", "mode", "off"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"m\":24}", "mode", "widen-cols"},
        {"{\"cmd\":\"ws_backdrop_margin\"}", "margin", 24},  // absent: keeps the value
        {"{\"cmd\":\"ws_aspect_cone_site\",\"address\":\"0x80012345\"}", nullptr, "aspect-cone site not configured"},
        {"{\"cmd\":\"ws_aspect_cone_site\"}", nullptr, "missing address"},
        {"{\"cmd\":\"kvx2_freshfix\"}", "validate_bad", -1},
        {"{\"cmd\":\"kvx2_freshfix\",\"on\":5}", "freshfix", 1},
        {"{\"cmd\":\"kvx2_freshfix\",\"on\":0}", "freshfix", 0},
        {"{\"cmd\":\"ws_census\",\"action\":\"ON\"}", nullptr, "missing start/end (or action on|off)"},
        {"{\"cmd\":\"ws_census\",\"start\":0}", nullptr, "missing start/end (or action on|off)"},
    };
    for (const Case& c : cases) {
        const json j = request(c.request);
        ASSERT_FALSE(j.is_discarded()) << c.request;
        // A row without a member is a refusal, and its expect value is then compared with the
        // error text.
        if (c.member) {
            EXPECT_EQ(j["ok"], true) << c.request;
            EXPECT_EQ(j[c.member], c.expect) << c.request;
        } else {
            EXPECT_EQ(j["ok"], false) << c.request;
            EXPECT_EQ(j["error"], c.expect) << c.request;
        }
    }
    // The values reached the widescreen layer.
    request("{\"cmd\":\"ws_margin\",\"value\":12}");
    EXPECT_EQ(ws_margin_override, 12);
    request("{\"cmd\":\"ws_margin\",\"value\":-1}");
    EXPECT_EQ(ws_margin_override, -1);
    request("{\"cmd\":\"ws_backdrop_margin\",\"m\":-2}");
    EXPECT_EQ(g_ws_bd_margin, -2);
    request("{\"cmd\":\"kvx2_freshfix\",\"on\":1}");
    EXPECT_EQ(gpu_ws_kvx2_freshfix_get(), 1);
    // Leaves the switch off for the tests that follow, since it is a process-wide setting.
    gpu_ws_kvx2_set_freshfix(0);
}

// The second request carries no t, so it must report the threshold kept from the first. Nothing is
// drawn between the two, so the depth sample count it finds must be zero.
TEST(DebugWsCmds, FarThresholdReadingClearsTheDepthStatistics) {
    const json first = request("{\"cmd\":\"ws_far_threshold\",\"t\":1234}");
    EXPECT_EQ(first["threshold"], 1234);
    const json second = request("{\"cmd\":\"ws_far_threshold\"}");
    EXPECT_EQ(second["threshold"], 1234);
    EXPECT_EQ(second["sz_n"], 0);
    EXPECT_EQ(second["sz_min"], 0);
}

TEST(DebugWsCmds, NativeWideReportsTheRenderersKeptOversizeTriangles) {
    // The count belongs to the GL renderer, which keeps a triangle only while a wide target is
    // current; set it directly so the reply is checked without a GL context.
    const uint64_t saved = glr::s_wide_triangle_recovery_count;
    // Cut to 32 bits this value would come back as 7, so the comparison catches a narrowing
    // anywhere between the counter and the parsed reply.
    glr::s_wide_triangle_recovery_count = 0x1'0000'0007ull;  // past 32 bits: no narrowing on the way
    const json j = request("{\"cmd\":\"ws_nw\",\"id\":4}");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["oversize_triangles"].get<uint64_t>(), 0x1'0000'0007ull);
    // Restored before the next request, which then doubles as a check that the reply follows the
    // live counter rather than a copy.
    glr::s_wide_triangle_recovery_count = saved;
    EXPECT_EQ(request("{\"cmd\":\"ws_nw\"}")["oversize_triangles"].get<uint64_t>(), saved);
}

TEST(DebugWsCmds, ProducersGiveWholeObjects) {
    for (const char* cmd : {"ws_ui_groups", "ws_backdrop_ring", "ws_tag_stats"}) {
        const json j = request(std::string("{\"cmd\":\"") + cmd + "\",\"id\":9}");
        ASSERT_FALSE(j.is_discarded()) << cmd;
        EXPECT_EQ(j["ok"], true) << cmd;
        // The id and ok members alone make two, so a third proves that the producer added content
        // of its own.
        EXPECT_GT(j.size(), 2u) << cmd;
    }
    const json t = request("{\"cmd\":\"ws_tag_stats\"}");
    EXPECT_EQ(t["frame"], s_frame_count);
    EXPECT_TRUE(t["world_roles"].contains("last_hit_frame"));
}

TEST(DebugWsCmds, CensusDumpStaysInTheDumpFolder) {
    InTempDir tmp;
    // Puts the census back to its never-enabled state: no buffer and a zero sequence number.
    // Without this an earlier test that switched it on would break the zero-row check below.
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;
    // Never switched on: nothing to write.
    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100}")["rows"], 0);
    EXPECT_FALSE(fs::exists(tmp.dir / "debug_dumps" / "psx_census.csv"));

    const json on = request("{\"cmd\":\"ws_census\",\"action\":\"on\"}");
    EXPECT_EQ(on["on"], 1);
    gpu_init();
    s_frame_count = 7;
    // Sets the guest address that the census should record as the origin of the commands that
    // follow; it returns as src_addr in the CSV.
    gpu_set_gp0_source(0x00012340u);
    // A flat triangle: opcode 0x20 with its colour, then three vertices with y in the high half
    // and signed x in the low half. 0x000AFFFB is x -5, y 10; the others are (100, 10) and (0,
    // 80). That gives xmin -5 and xmax 100.
    for (uint32_t w : {0x20FFFFFFu, 0x000AFFFBu, 0x000A0064u, 0x00500000u}) gpu_write_gp0(w);
    s_frame_count = 200;  // outside the dumped frames
    for (uint32_t w : {0x20FFFFFFu, 0x000AFFFBu, 0x000A0064u, 0x00500000u}) gpu_write_gp0(w);

    // The key reader keeps the backslashes as sent; the echo must still be valid JSON naming
    // the file written.
    const json dump = request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100,\"out\":\"c\\\\q.csv\"}");
    // Of the two triangles only the one from frame 7 falls within 0 to 100; the one from frame 200
    // is filtered out.
    EXPECT_EQ(dump["rows"], 1);
    ASSERT_TRUE(dump["path"].is_string());
    // The sequence number counts what was recorded, not what was dumped, so it includes the
    // triangle outside the range.
    EXPECT_EQ(dump["seq"], 2);
    const std::string written = dump["path"];
    EXPECT_NE(written.find('\\'), std::string::npos);
    // Opens the file by the name in the reply, which proves that the echoed path, backslashes
    // included, is the real one.
    std::ifstream in(tmp.dir / "debug_dumps" / written);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "7,0x00012340,0,0,-5,10,-5,100,0,0x20,0\n");

    // Without an out key the default name is used. That file was shown to be absent earlier in
    // this test, so its presence now comes from this request.
    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100}")["path"], "psx_census.csv");
    EXPECT_TRUE(fs::exists(tmp.dir / "debug_dumps" / "psx_census.csv"));
    // Unlike the WAV capture, this command does not create a missing subfolder: it reports the
    // failed open and leaves no folder behind.
    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100,\"out\":\"nodir/c.csv\"}")["error"],
              "census dump: cannot open file");
    EXPECT_FALSE(fs::exists(tmp.dir / "debug_dumps" / "nodir"));
    // Three ways out of the dump folder: a leading parent step, an absolute path, and parent steps
    // hidden behind an ordinary first component.
    for (const char* bad : {"../c.csv", "/tmp/c.csv", "a/../../c.csv"}) {
        const json j = request(std::string("{\"cmd\":\"ws_census\",\"start\":0,\"end\":1,\"out\":\"") + bad + "\"}");
        EXPECT_EQ(j["ok"], false) << bad;
    }
    // Seen from debug_dumps, both relative paths would resolve to this file.
    EXPECT_FALSE(fs::exists(tmp.dir / "c.csv"));
    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"action\":\"off\"}")["on"], 0);
    // The buffer came from switching the census on, and switching it off does not hand it back
    // here, so the test frees it and clears the pointer to avoid a dangling one.
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;
}

// A private VRAM bound to the software rasteriser with a native-wide target of 424 columns
// (52 on each side of the 320-column canonical band at base 0); the widescreen layer's answers
// are the test's, or the real layer's with ws_mode 2 for the debug gate.
class BackdropPass : public ::testing::Test {
protected:
    // The width is the 320-column band plus a margin on both sides: 320 + 2*52 = 424.
    static constexpr int kW = 424, kOff = 52;
    // The rasteriser is given a bare pointer into this vector, so it must not be resized while
    // bound and must be unbound before the fixture dies.
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
    // Static because the probes are plain function pointers: only lambdas without captures convert
    // to those, and such lambdas cannot reach instance members. The values therefore survive from
    // one test to the next, and SetUp does not reset them.
    static int s_in_backdrop, s_tagged;
    int (*saved_probe)(void) = nullptr;
    int (*saved_tagged)(void) = nullptr;
    int saved_mode = 0;
    // Binds the private VRAM first, then sizes and selects the wide target, and swaps in the
    // test's probes after saving the real ones for TearDown.
    void SetUp() override {
        sw_renderer_set_scale(1);
        sw_renderer_init(vram.data());
        sw_wide_configure(kW, kOff);
        sw_wide_set_target(0);
        saved_probe = swr::g_backdrop_probe;
        saved_tagged = swr::g_tagged_probe;
        swr::g_backdrop_probe = [] { return s_in_backdrop; };
        swr::g_tagged_probe = [] { return s_tagged; };
        saved_mode = ws_mode;
        psx_ws_dbg_gate_frame_snapshot();  // start from an empty frame
    }
    // Undoes the setup and also resets the switches the commands change. The literals 1, 0, 24 and
    // 1 match the power-on values that the first row of the step table expects, so the tests can
    // run in any order.
    void TearDown() override {
        swr::g_backdrop_probe = saved_probe;
        swr::g_tagged_probe = saved_tagged;
        ws_mode = saved_mode;
        g_dbg_mode = 0;
        g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_stretch_pct = 0;
        g_ws_bd_phase_mode = 1;
        g_ws_bd_phase_thresh = 24;
        sw_wide_configure(0, 0);
        // Unbinds the VRAM, whose vector is destroyed with the fixture right after this.
        sw_renderer_init(nullptr);
        psx_ws_dbg_gate_frame_snapshot();
    }
    // Reads one pixel of the wide target, whose rows are kW pixels apart. There is no bounds
    // check, so x must stay below 424.
    uint16_t wp(int x, int y) const { return swr::g_wide_cur[static_cast<size_t>(y) * kW + x]; }
};
int BackdropPass::s_in_backdrop = 0;
int BackdropPass::s_tagged = 0;

TEST_F(BackdropPass, SwitchesKeepTheirRangesAndReportTheLastFrame) {
    struct Step {
        const char* keys;
        int on, pct, thresh, mode;
    } steps[] = {
        {"", 1, 0, 24, 1},                                       // the power-on values, only reported
        {",\"on\":0,\"mode\":0", 0, 0, 24, 0},
        {",\"on\":5,\"mode\":2", 0, 0, 24, 0},                   // switches act only on 0 and 1
        {",\"pct\":150,\"thresh\":10", 0, 150, 10, 0},
        {",\"pct\":-1,\"thresh\":-1,\"on\":-1,\"mode\":-1", 0, 150, 10, 0},  // -1 keeps each
        {",\"pct\":-7,\"thresh\":-3", 0, 150, 10, 0},            // nor does another negative value
        {",\"on\":1,\"mode\":1,\"pct\":0,\"thresh\":24", 1, 0, 24, 1},
    };
    // Each row's numbers are the state after its request, and unmentioned settings carry over: pct
    // 150 is set in the fourth row and still expected in the fifth and sixth. The last row brings
    // back the defaults that the drawing below relies on.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        const json j = request(std::string("{\"cmd\":\"ws_backdrop_stretch\"") + s.keys + "}");
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["on"], s.on);
        EXPECT_EQ(j["pct"], s.pct);
        EXPECT_EQ(j["thresh"], s.thresh);
        EXPECT_EQ(j["mode"], s.mode);
        // The reply and the variable behind it are both compared, so a reply that merely echoes
        // the request cannot pass.
        EXPECT_EQ(g_ws_bd_stretch_on, s.on);
        EXPECT_EQ(g_ws_bd_stretch_pct, s.pct);
        EXPECT_EQ(g_ws_bd_phase_thresh, s.thresh);
        EXPECT_EQ(g_ws_bd_phase_mode, s.mode);
    }
    // A frame of three backdrop questions, two of them stretched; the report is the frame's once
    // the host frame has published it.
    s_in_backdrop = 1;
    sw_draw_flat_rect(160, 0, 160, 1, 1);
    sw_draw_flat_rect(160, 1, 160, 1, 1);
    s_in_backdrop = 0;
    sw_draw_flat_rect(160, 2, 160, 1, 1);
    // The rectangle covers columns 160 to 319. Moved by the 52-column offset it ends at 371 and
    // leaves column 423 empty; stretched from 320 to 424 columns it reaches that last column.
    EXPECT_EQ(wp(423, 0), 1) << "stretched across the wide band";
    EXPECT_EQ(wp(423, 2), 0) << "only moved";
    psx_ws_dbg_gate_frame_snapshot();
    const json j = request("{\"cmd\":\"ws_backdrop_stretch\"}");
    const json& d = j["dbg"];
    EXPECT_EQ(d["applied"], 2);
    EXPECT_EQ(d["prims"], 3);
    EXPECT_EQ(d["wide_cur"], 1);
    EXPECT_EQ(d["base"], 0);
    EXPECT_EQ(d["wide_w"], kW);
    EXPECT_EQ(d["off"], kOff);
    for (const char* k : {"bd_lo", "bd_hi", "src_lo", "src_hi"}) EXPECT_EQ(d[k].get<std::string>().size(), 8u) << k;
    // Publishing again with nothing drawn must replace the counts with zeros, not keep the old
    // frame's.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(request("{\"cmd\":\"ws_backdrop_stretch\"}")["dbg"]["prims"], 0) << "an empty frame";
}

TEST_F(BackdropPass, WithoutPhaseModeTheThresholdAroundTheBandDecides) {
    // Band 0..320 at base 0. Whether a primitive is stretched, by its extent, the threshold and
    // the layer's tag; the phase answer is "no" throughout and must not matter.
    struct Case {
        int thresh, x, w, tagged;
        bool stretched;
    } cases[] = {
        {24, 160, 160, 0, true},  {24, 330, 10, 0, true},   {5, 330, 10, 0, false}, {24, -20, 100, 0, true},
        {10, -20, 100, 0, false}, {24, 160, 160, 1, false}, {0, 0, 320, 0, true},   {0, 0, 321, 0, false},
    };
    s_in_backdrop = 0;
    request("{\"cmd\":\"ws_backdrop_stretch\",\"mode\":0}");
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.thresh) + " " + std::to_string(c.x) + "+" + std::to_string(c.w) +
                     (c.tagged ? " tagged" : ""));
        request("{\"cmd\":\"ws_backdrop_stretch\",\"thresh\":" + std::to_string(c.thresh) + "}");
        s_tagged = c.tagged;
        // Publishes and so discards whatever was counted before, leaving exactly one primitive in
        // the frame that the next snapshot closes.
        psx_ws_dbg_gate_frame_snapshot();
        sw_draw_flat_rect(c.x, row++, c.w, 1, 7);
        psx_ws_dbg_gate_frame_snapshot();
        const json d = request("{\"cmd\":\"ws_backdrop_stretch\"}")["dbg"];
        EXPECT_EQ(d["prims"], 1);
        EXPECT_EQ(d["applied"], c.stretched ? 1 : 0);
    }
    // Switched back on, the phase answer decides again.
    request("{\"cmd\":\"ws_backdrop_stretch\",\"mode\":1}");
    s_tagged = 0;
    // This rectangle fits the band and is untagged, so the threshold rule would stretch it. Zero
    // applied shows that the phase probe, still answering no, has taken over.
    sw_draw_flat_rect(160, 40, 160, 1, 1);
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(request("{\"cmd\":\"ws_backdrop_stretch\"}")["dbg"]["applied"], 0);
}

TEST_F(BackdropPass, DebugGateMatchesThroughTheWidescreenLayer) {
    // The real layer answers (native-wide mode); the gate's debug test replaces its phase answer.
    swr::g_backdrop_probe = saved_probe;
    ws_mode = 2;
    gp0_cmd_source_addr = 0xFFFFFFFFu;  // not from guest memory
    // Both switches start off, so the first debug mode below has to turn them on itself.
    request("{\"cmd\":\"ws_backdrop_stretch\",\"on\":0,\"mode\":0}");
    // The opcode sits in the top byte of the command word. Modes 7 and 8 match a fill (0x02),
    // while 5 and 6 match a textured rectangle (0x64); mode 6 is tried with both opcodes to show
    // that it tells them apart.
    struct Case {
        int mode;
        uint32_t opcode;  // the command being drawn
        int matched;
    } cases[] = {{7, 0x02000000u, 3}, {8, 0x02000000u, 3}, {6, 0x02000000u, 0}, {6, 0x64000000u, 3}, {5, 0x64000000u, 3},
                 {4, 0x64000000u, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const json set = request("{\"cmd\":\"ws_dbg_stretch\",\"mode\":" + std::to_string(c.mode) + "}");
        EXPECT_EQ(set["mode"], c.mode);
        EXPECT_EQ(set["on"], 1) << "a debug mode switches the stretch on";
        EXPECT_EQ(g_ws_bd_phase_mode, 1) << "and the phase mode, so the debug test decides";
        // The rectangles are drawn by calling the rasteriser directly, so no command word passes
        // through the GPU port; it is planted here for the debug test to look at.
        gp0_cmd_buf[0] = c.opcode;
        psx_ws_dbg_gate_frame_snapshot();
        for (int i = 0; i < 3; ++i) sw_draw_flat_rect(160, 50 + i, 160, 1, 1);
        psx_ws_dbg_gate_frame_snapshot();
        const json j = request("{\"cmd\":\"ws_dbg_stretch\"}");
        EXPECT_EQ(j["matched"], c.matched);
        EXPECT_EQ(j["matched_tagged"], 0);
        EXPECT_EQ(j["applied"], c.matched) << "every match is stretched";
    }
    // Addresses are read as hex with or without the prefix and reduced to physical ones, so
    // 0x80100000 becomes 00100000. The clut keeps its low 16 bits: 0x12345 becomes 2345.
    const json keys = request("{\"cmd\":\"ws_dbg_stretch\",\"pct\":120,\"lo\":\"0x80100000\",\"hi\":\"801FFFFF\",\"clut\":\"0x12345\"}");
    EXPECT_EQ(keys["pct"], 120);
    EXPECT_EQ(keys["lo"], "00100000");
    EXPECT_EQ(keys["hi"], "001fffff");
    EXPECT_EQ(keys["clut"], "2345");
    EXPECT_EQ(keys["mode"], 4) << "no mode key: unchanged";
}

}  // namespace
