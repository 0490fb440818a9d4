// The GTE and PGXP debug commands through a loopback client: switches that act only on the keys
// given, shadow windows bounded by their space, the store ring's refusal before PGXP was armed,
// and NCLIP statistics that are reported before a reset empties them.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "gpu/gpu.h"
#include "gte/gte_correction.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"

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
