// The widescreen debug commands through a loopback client: every reply is one JSON line, the
// setters take exactly the values the commands promise, and the census file lands in the dump
// folder as CSV.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "debug/debug_hooks.h"
#include "debug_json_client.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "support/machine_fixture.h"
#include "widescreen/widescreen.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

using cvx_test::ask;
using cvx_test::test_server_port;

TEST(DebugWsCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    InTempDir tmp;
    for (const char* name : {"ws_dome", "ws_dome_probe", "ws_far_threshold", "ws_aspect", "ws_nw", "ws_margin",
                             "ws_hud_mode", "ws_tag_stats", "ws_aspect_cone_site", "ws_backdrop_margin",
                             "ws_backdrop_ring", "ws_ui_groups", "ws_census", "kvx2_freshfix"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":3}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 3) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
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
    gpu_ws_kvx2_set_freshfix(0);
}

TEST(DebugWsCmds, FarThresholdReadingClearsTheDepthStatistics) {
    const json first = request("{\"cmd\":\"ws_far_threshold\",\"t\":1234}");
    EXPECT_EQ(first["threshold"], 1234);
    const json second = request("{\"cmd\":\"ws_far_threshold\"}");
    EXPECT_EQ(second["threshold"], 1234);
    EXPECT_EQ(second["sz_n"], 0);
    EXPECT_EQ(second["sz_min"], 0);
}

TEST(DebugWsCmds, ProducersGiveWholeObjects) {
    for (const char* cmd : {"ws_ui_groups", "ws_backdrop_ring", "ws_tag_stats"}) {
        const json j = request(std::string("{\"cmd\":\"") + cmd + "\",\"id\":9}");
        ASSERT_FALSE(j.is_discarded()) << cmd;
        EXPECT_EQ(j["ok"], true) << cmd;
        EXPECT_GT(j.size(), 2u) << cmd;
    }
    const json t = request("{\"cmd\":\"ws_tag_stats\"}");
    EXPECT_EQ(t["frame"], s_frame_count);
    EXPECT_TRUE(t["world_roles"].contains("last_hit_frame"));
}

TEST(DebugWsCmds, CensusDumpStaysInTheDumpFolder) {
    InTempDir tmp;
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
    gpu_set_gp0_source(0x00012340u);
    for (uint32_t w : {0x20FFFFFFu, 0x000AFFFBu, 0x000A0064u, 0x00500000u}) gpu_write_gp0(w);
    s_frame_count = 200;  // outside the dumped frames
    for (uint32_t w : {0x20FFFFFFu, 0x000AFFFBu, 0x000A0064u, 0x00500000u}) gpu_write_gp0(w);

    // The key reader keeps the backslashes as sent; the echo must still be valid JSON naming
    // the file written.
    const json dump = request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100,\"out\":\"c\\\\q.csv\"}");
    EXPECT_EQ(dump["rows"], 1);
    ASSERT_TRUE(dump["path"].is_string());
    EXPECT_EQ(dump["seq"], 2);
    const std::string written = dump["path"];
    EXPECT_NE(written.find('\\'), std::string::npos);
    std::ifstream in(tmp.dir / "debug_dumps" / written);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "7,0x00012340,0,0,-5,10,-5,100,0,0x20,0\n");

    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100}")["path"], "psx_census.csv");
    EXPECT_TRUE(fs::exists(tmp.dir / "debug_dumps" / "psx_census.csv"));
    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"start\":0,\"end\":100,\"out\":\"nodir/c.csv\"}")["error"],
              "census dump: cannot open file");
    EXPECT_FALSE(fs::exists(tmp.dir / "debug_dumps" / "nodir"));
    for (const char* bad : {"../c.csv", "/tmp/c.csv", "a/../../c.csv"}) {
        const json j = request(std::string("{\"cmd\":\"ws_census\",\"start\":0,\"end\":1,\"out\":\"") + bad + "\"}");
        EXPECT_EQ(j["ok"], false) << bad;
    }
    EXPECT_FALSE(fs::exists(tmp.dir / "c.csv"));
    EXPECT_EQ(request("{\"cmd\":\"ws_census\",\"action\":\"off\"}")["on"], 0);
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;
}

}  // namespace
