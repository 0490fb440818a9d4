// The GTE and PGXP debug commands through a loopback client: switches that act only on the keys
// given, shadow windows bounded by their space, the store ring's refusal before PGXP was armed,
// and NCLIP statistics that are reported before a reset empties them.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gte/gte_correction.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "machine/debug_hooks.h"
#include "gte/pgxp_debug.h"
#include "gte/pgxp_native.h"

using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

TEST(DebugGteCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    for (const char* name : {"gte_state", "gte_ring_dump", "gte_intpl_dump", "gte_frame_stats", "gte_latch_dump",
                             "pgxp", "pgxp_shadow", "pgxp_hook_stats", "pgxp_tri_ring", "pgxp_store_ring",
                             "pgxp_miss_ring", "geom_correction", "nclip_stats"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":6}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 6) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
    }
    // The GTE's rings are empty in this system.
    for (const char* name : {"gte_ring_dump", "gte_intpl_dump", "gte_frame_stats", "gte_latch_dump"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\"}");
        EXPECT_EQ(j["emitted"], 0) << name;
    }
    EXPECT_EQ(request("{\"cmd\":\"geom_correction\"}")["pgxp"]["word"].size(), 6u);
    EXPECT_EQ(request("{\"cmd\":\"pgxp_tri_ring\",\"x0\":0}")["count"], 0);
}

TEST(DebugGteCmds, TriangleRingHoldsTheTrianglesDrawnWithPgxp) {
    // A flat triangle packet at 0x80030000 whose first vertex word carries a precise position of
    // (100.25, 40.25) at depth 900; the other two have no shadow.
    constexpr uint32_t kNode = 0x80030000u;
    const uint32_t words[4] = {0x20FF0000u, 0x00280064u, 0x00280096u, 0x00500064u};
    pgxp_set_enabled(1);

    gpu_init();
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u}) gpu_write_gp0(w);  // whole VRAM
    const uint64_t before = request("{\"cmd\":\"pgxp_tri_ring\"}")["total"];
    gte_geometry_correction_set(0);
    gpu_gp0_submit_node(kNode, 4, words);  // without geometry correction: not a PGXP triangle
    EXPECT_EQ(request("{\"cmd\":\"pgxp_tri_ring\"}")["total"], before);

    gte_geometry_correction_set(1);
    PGXPWordRecord r{};
    r.address = (kNode + 8u) & 0x1FFFFFFFu;
    r.value = words[1];
    r.gen = pgxp_test_generation();
    r.state = 1;
    r.x = 100 * 65536 + 16384;
    r.y = 40 * 65536 + 16384;
    r.z = 900;
    r.flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    uint32_t addr = kNode + 8u;
    ASSERT_EQ(pgxp_native_publish_words(&addr, &r, 1), 1);
    s_frame_count = 321;
    gpu_gp0_submit_node(kNode, 4, words);
    const json j = request("{\"cmd\":\"pgxp_tri_ring\",\"frame\":321}");
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
    EXPECT_EQ(j["total"], before + 1);
    ASSERT_EQ(j["tris"].size(), 1u) << j.dump();
    const json& t = j["tris"][0];
    EXPECT_EQ(t["seq"], before);
    EXPECT_EQ(t["f"], 321);
    EXPECT_EQ(t["a"], "0x00030004");  // the DMA node address as the GPU keys it
    EXPECT_EQ(t["op"], "0x20");
    EXPECT_EQ(t["pass"], 0);
    // [vertex, word, native x, native y, precise x, precise y, precise, depth]
    EXPECT_EQ(t["v"][0], json::parse("[0,\"0x00280064\",100,40,6569984,2637824,1,900]"));
    EXPECT_EQ(t["v"][1], json::parse("[1,\"0x00280096\",150,40,9830400,2621440,0,0]"));
    EXPECT_EQ(t["v"][2][6], 0);
    // The box filter finds it by its native vertices, and misses it elsewhere.
    EXPECT_EQ(request("{\"cmd\":\"pgxp_tri_ring\",\"frame\":321,\"x0\":140,\"x1\":160}")["count"], 1);
    EXPECT_EQ(request("{\"cmd\":\"pgxp_tri_ring\",\"frame\":321,\"x0\":200}")["count"], 0);
}

TEST(DebugGteCmds, ShadowWindowsAndRings) {
    const json gpr = request("{\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"index\":32,\"count\":5}");
    ASSERT_EQ(gpr["slots"].size(), 2u) << gpr.dump();
    EXPECT_EQ(gpr["slots"][0]["key"], "0x00000020");
    EXPECT_EQ(gpr["slots"][1]["key"], "0x00000021");
    EXPECT_EQ(request("{\"cmd\":\"pgxp_shadow\",\"space\":\"gte\",\"index\":30,\"count\":9}")["slots"].size(), 2u);
    // Before PGXP was ever armed (in this process) the store ring does not exist.
    uint32_t capacity = 0;
    pgxp_store_ring(nullptr, &capacity);
    const json store = request("{\"cmd\":\"pgxp_store_ring\"}");
    if (capacity == 0)
        EXPECT_EQ(store["error"], "pgxp store ring not allocated (engine never armed)");
    else
        EXPECT_TRUE(store["stores"].is_array());
    EXPECT_EQ(request("{\"cmd\":\"pgxp_miss_ring\",\"count\":-1}")["entries"].size(), 0u);
}

TEST(DebugGteCmds, PgxpSwitchesActOnlyOnTheKeysGiven) {
    struct Case {
        const char* request;
        double tolerance;
    };
    const float tolerance_before = pgxp_tolerance();
    const int texture_before = gpu_texture_correction_enabled();
    const Case cases[] = {
        {"{\"cmd\":\"pgxp\",\"tolerance\":\"0.25\"}", 0.25},
        {"{\"cmd\":\"pgxp\",\"tolerance\":1.5}", 1.5},
        {"{\"cmd\":\"pgxp\",\"tolerance\": 0.25}", 0.25},
        {"{\"cmd\":\"pgxp\",\"tolerance\":\"abc\"}", 0.25},
        {"{\"cmd\":\"pgxp\"}", 0.25},
    };
    for (const Case& c : cases) {
        const json j = request(c.request);
        EXPECT_DOUBLE_EQ(j["tolerance"].get<double>(), c.tolerance) << c.request;
        EXPECT_FLOAT_EQ(pgxp_tolerance(), static_cast<float>(c.tolerance)) << c.request;
    }
    gpu_texture_correction_set(1);
    request("{\"cmd\":\"pgxp\",\"geometry\":1}");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    request("{\"cmd\":\"pgxp\",\"texture\":0}");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 0);
    const json culled = request("{\"cmd\":\"pgxp\",\"culling\":3,\"cpu_mode\":0}");
    EXPECT_EQ(culled["culling"], 1);
    EXPECT_EQ(culled["cpu_mode"], 0);
    const json g = request("{\"cmd\":\"geom_correction\"}");
    EXPECT_EQ(g["geometry_correction"], 1);
    EXPECT_EQ(g["texture_correction"], 0);
    request("{\"cmd\":\"pgxp\",\"geometry\":0,\"culling\":0}");
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    gpu_texture_correction_set(texture_before);
    pgxp_set_tolerance(tolerance_before);
}

TEST(DebugGteCmds, NclipStatsAreReportedBeforeTheReset) {
    gte_nclip_stats_reset();
    for (int i = 0; i < 3; ++i) gte_nclip_exact_sign(5, 0x80012340u);
    const json before = request("{\"cmd\":\"nclip_stats\",\"reset\":1,\"exact\":0}");
    ASSERT_EQ(before["sites"].size(), 1u) << before.dump();
    EXPECT_EQ(before["sites"][0][0], "0x80012340");
    EXPECT_EQ(before["sites"][0][1], 3);
    const int exact_before = before["exact"];
    const json after = request("{\"cmd\":\"nclip_stats\",\"exact\":1}");
    EXPECT_EQ(after["sites"].size(), 0u);
    EXPECT_EQ(after["funcs"].size(), 0u);
    EXPECT_EQ(after["exact"], 0);
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);
    gte_nclip_exact_set_enabled(exact_before);
}

}  // namespace
