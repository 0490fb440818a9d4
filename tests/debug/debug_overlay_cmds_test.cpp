// The overlay loader's debug commands through a loopback client: interrupt suppression and its
// rate limit, the block list, and the fingerprint file inside the dump folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "overlay/overlay_loader.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

TEST(DebugOverlayCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    InTempDir tmp;
    for (const char* name : {"overlay_rescan", "overlay_native_on", "overlay_native_off", "overlay_native_block",
                             "overlay_diff_on", "overlay_diff_off", "overlay_irq_suppress_on", "overlay_irq_ratelimit",
                             "overlay_irq_suppress_off", "overlay_candidates", "overlay_native_ring",
                             "overlay_shadow_dump", "overlay_shadow_detail", "overlay_fp_dump",
                             "overlay_static_entries"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":7}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 7) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
    }
    overlay_loader_reset_for_tests();
}

TEST(DebugOverlayCmds, SwitchesAndBlockList) {
    for (const char* n : {"0", "-5"}) {
        const json j = request(std::string("{\"cmd\":\"overlay_irq_ratelimit\",\"n\":") + n + "}");
        EXPECT_EQ(j["ratelimit"], 1) << n;
        int on = 0;
        uint32_t rate = 0;
        uint64_t suppressed = 0;
        overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(rate, 1u);
    }
    request("{\"cmd\":\"overlay_irq_suppress_off\"}");
    EXPECT_EQ(request("{\"cmd\":\"overlay_irq_suppress_off\"}")["was_suppressed"], 0);

    request("{\"cmd\":\"overlay_native_block\",\"addr\":\"0x80100000\"}");
    request("{\"cmd\":\"overlay_native_block\",\"addr\":\"80100040\"}");
    const json one = request("{\"cmd\":\"overlay_native_block\",\"clear\":1,\"addr\":\"0x80123450\"}");
    EXPECT_EQ(one["count"], 1);
    ASSERT_EQ(one["blocked"].size(), 1u);
    EXPECT_EQ(one["blocked"][0], "0x00123450");  // the loader keeps physical addresses
    EXPECT_EQ(request("{\"cmd\":\"overlay_static_entries\"}")["error"],
              "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
    overlay_loader_reset_for_tests();
}

TEST(DebugOverlayCmds, FingerprintFileStaysInTheDumpFolder) {
    InTempDir tmp;
    const json j = request("{\"cmd\":\"overlay_fp_dump\"}");
    ASSERT_EQ(j["ok"], true) << j.dump();
    EXPECT_EQ(j["file"], "overlay_fp.json");
    EXPECT_TRUE(fs::exists(tmp.dir / "debug_dumps" / "overlay_fp.json"));
    EXPECT_FALSE(fs::exists(tmp.dir / "overlay_fp.json"));
    const json out = request("{\"cmd\":\"overlay_fp_dump\",\"path\":\"../fp.json\"}");
    EXPECT_EQ(out["ok"], false);
    EXPECT_FALSE(fs::exists(tmp.dir / "fp.json"));
}

}  // namespace
