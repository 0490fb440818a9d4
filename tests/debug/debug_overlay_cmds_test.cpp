// The overlay loader's debug commands through a loopback client: interrupt suppression and its
// rate limit, the block list, the fingerprint file inside the dump folder, and the loader's
// status and dispatch probe read from a real shard the loader loaded and ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "machine/cpu_state.h"
#include "debug_json_client.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_loader.h"
#include "support/machine_fixture.h"
#include "support/shard_fixture.h"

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
                             "overlay_static_entries", "overlay_loader_status", "overlay_cps_probe"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":7}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 7) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
    }
    overlay_loader_reset_for_tests();
}

uint64_t g_fake_ms = 0;

TEST(DebugOverlayCmds, AutocompileStatusReportsAutocaptureAndCompile) {
    overlay_autocapture_reset_for_tests();
    overlay_autocapture_set_clock_for_tests([] { return g_fake_ms; }, [] { return uint64_t{0}; });
    g_fake_ms = 1000;
    const json off = request("{\"cmd\":\"autocompile_status\",\"id\":5}");
    ASSERT_FALSE(off.is_discarded());
    EXPECT_EQ(off["id"], 5);
    EXPECT_EQ(off["autocapture_enabled"], 0);
    EXPECT_EQ(off["backoff_mult"], 1);
    EXPECT_EQ(off["futile_skips"], 0);
    EXPECT_EQ(off["autocapture"]["gate"], "none");
    EXPECT_EQ(off["autocapture"]["wedged"], 0);  // never enabled: not stuck however long
    EXPECT_EQ(off["autocapture"]["write_state"], 0);
    EXPECT_EQ(off["autocapture"]["write_job_pending"], 0);
    EXPECT_TRUE(off["compile"].contains("degraded"));
    EXPECT_TRUE(off["compile"].contains("publish_ready_highwater"));
    EXPECT_FALSE(off.contains("autocompile"));

    // Enabled and never sampled: stuck once more than 30 s have passed since it was switched on.
    overlay_autocapture_set_enabled(1);
    g_fake_ms = 31000;
    const json at = request("{\"cmd\":\"autocompile_status\"}");
    EXPECT_EQ(at["autocapture_enabled"], 1);
    EXPECT_EQ(at["autocapture"]["ms_since_sample"], 30000);
    EXPECT_EQ(at["autocapture"]["wedged"], 0);
    g_fake_ms = 31001;
    EXPECT_EQ(request("{\"cmd\":\"autocompile_status\"}")["autocapture"]["wedged"], 1);
    // A tick with overlay capture off records the gate that held it back, and takes no sample.
    overlay_autocapture_tick();
    const json held = request("{\"cmd\":\"autocompile_status\"}");
    EXPECT_EQ(held["autocapture"]["gate"], "disabled");
    EXPECT_EQ(held["autocapture"]["capture_active"], 0);
    overlay_autocapture_set_enabled(0);
    EXPECT_EQ(request("{\"cmd\":\"autocompile_status\"}")["autocapture"]["wedged"], 0);
    overlay_autocapture_set_clock_for_tests(nullptr, nullptr);
    overlay_autocapture_reset_for_tests();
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

// A loaded shard with two functions: A (v0 = a0 + a1) and B, which stores into its own range.
class OverlayStatus : public ::testing::Test {
protected:
    static constexpr uint32_t kRa = 0x80180000u;
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        overlay_loader_reset_for_tests();
        cvx_test::place_mips(0x80100000u, "addu $v0, $a0, $a1\njr $ra\nnop\n");
        cvx_test::place_mips(0x80100010u, "lui $t0, 0x8010\nsw $zero, 0x1c($t0)\njr $ra\nnop\n");
        for (uint32_t a = kRa; a < kRa + 16; a += 4) psx_write_word(a, 0);
        crc_a = cvx_test::python_crc32({{0x80100000u, 12}});
        // A cache folder whose name holds a quote and a backslash: the reply must stay JSON.
        root = cache.scratch() / "ca\"che\\x";
        cvx_test::ShardSpec s;
        s.functions = {
            cvx_test::ShardFunction{0x80100000u, {{0x80100000u, 12}},
                                    "fetch(c, 0x80100000u); fetch(c, 0x80100004u); fetch(c, 0x80100008u);"
                                    "c->gpr[2] = c->gpr[4] + c->gpr[5]; c->ld_prev_target = PSX_LD_NONE;"
                                    "c->pc = c->gpr[31];"},
            cvx_test::ShardFunction{0x80100010u, {{0x80100010u, 16}}, "write_word(0x8010001Cu, 0); c->pc = c->gpr[31];"}};
        // The compiler runs through a shell: build in the plain folder, then move the cache.
        cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
        fs::rename(cache.root(), root);
        overlay_loader_init(root.c_str(), cvx_test::kGame, cvx_test::kConfigHash);
    }
    void TearDown() override { overlay_loader_reset_for_tests(); }
    int call(uint32_t pc) {
        cpu.gpr[4] = 2;
        cpu.gpr[5] = 3;
        cpu.gpr[31] = kRa;
        cpu.pc = 0;
        return overlay_loader_dispatch(&cpu, pc);
    }
    static std::string hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", v);
        return b;
    }
    CPUState cpu;
    cvx_test::ShardCache cache;
    fs::path root;
    uint32_t crc_a = 0;
};

TEST_F(OverlayStatus, ReportsTheLoaderAsItLoadsRunsAndInvalidates) {
    const json before = request("{\"cmd\":\"overlay_loader_status\",\"id\":3}");
    ASSERT_FALSE(before.is_discarded());
    EXPECT_EQ(before["id"], 3);
    EXPECT_EQ(before["active"], 1);
    EXPECT_EQ(before["cache_dir"], root.string()) << "escaped, not cut at the quote or backslash";
    EXPECT_EQ(before["game_id"], cvx_test::kGame);
    EXPECT_EQ(before["regions"], 1) << "one library indexed";
    EXPECT_EQ(before["loads"], 0) << "nothing loaded before it is needed";
    EXPECT_EQ(before["regions_checked"], 0);
    EXPECT_FALSE(before.contains("checked"));
    EXPECT_EQ(before["file_found"], 0);

    ASSERT_EQ(call(0x80100000u), 1) << overlay_loader_last_msg();
    ASSERT_EQ(cpu.gpr[2], 5u);
    const json ran = request("{\"cmd\":\"overlay_loader_status\"}");
    EXPECT_EQ(ran["loads"], 1);
    EXPECT_EQ(ran["registered"], 2);
    EXPECT_EQ(ran["dispatch_native"], 1);
    EXPECT_EQ(ran["regions_checked"], 1);
    ASSERT_EQ(ran["checked"].size(), 1u);
    EXPECT_EQ(ran["checked"][0], "0x00100000") << "the region of the shard that was found, not the search's floor";
    EXPECT_EQ(ran["file_found"], 1);
    EXPECT_EQ(ran["last_crc"], "0x1A2B3C4D") << "the cache CRC of the library the region load picked";
    EXPECT_NE(ran["last_msg"].get<std::string>().find("-> 2 candidates"), std::string::npos);

    // B stores into its own range while it runs: the self-modifying write is reported.
    ASSERT_EQ(call(0x80100010u), 1);
    const json smc = request("{\"cmd\":\"overlay_loader_status\"}");
    EXPECT_EQ(smc["last_write_addr"], "0x0010001C") << "physical, as the bus hands it to the loader";
    EXPECT_EQ(smc["last_write_size"], 4);
    EXPECT_EQ(smc["registered"], 1);

    // A guest store into A: the next dispatch finds it stale.
    psx_write_word(0x80100000u, 0x00851023u);  // subu v0, a0, a1
    EXPECT_EQ(call(0x80100000u), 0);
    const json stale = request("{\"cmd\":\"overlay_loader_status\"}");
    EXPECT_EQ(stale["invalidations"], 1);
    EXPECT_GE(stale["stale_blocked"].get<int>(), 1);
    EXPECT_GE(stale["dispatch_interp_fallback"].get<int>(), 1);
    EXPECT_EQ(stale["r0_valid"], 0);
    EXPECT_EQ(stale["r0_fn_lo"], "0x80100000");
    EXPECT_EQ(stale["r0_fn_hi"], "0x8010000C");
    EXPECT_EQ(stale["r0_crc_live"], hex(cvx_test::python_crc32({{0x80100000u, 12}})));
    EXPECT_NE(stale["r0_crc_live"], hex(crc_a));
    EXPECT_EQ(stale["last_reval_crc"], hex(crc_a)) << "the CRC the re-check compared against";
    EXPECT_GE(stale["reval_crc_miss"].get<int>(), 1);

    // The original bytes back: valid again, and the record says so.
    psx_write_word(0x80100000u, 0x00851021u);
    EXPECT_EQ(call(0x80100000u), 1);
    const json back = request("{\"cmd\":\"overlay_loader_status\"}");
    EXPECT_EQ(back["revalidations"], 1);
    EXPECT_EQ(back["r0_valid"], 1);
    EXPECT_EQ(back["r0_crc_live"], hex(crc_a));
}

TEST_F(OverlayStatus, CandidatesAtAnAddressAndTheLazyRowsThere) {
    // Before the first dispatch only the lazy index knows A: one row, not loaded, its code intact.
    EXPECT_EQ(request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100000\"}")["candidates"], json::array());
    const json lazy = request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100000\",\"lazy\":1,\"id\":4}");
    ASSERT_FALSE(lazy.is_discarded());
    EXPECT_EQ(lazy["id"], 4);
    const json& rows = lazy["candidates"];
    // RAM from the overlay floor up counts as written, so a region load would start at the floor.
    EXPECT_EQ(rows["recovered_region"], hex(g_overlay_region_floor));
    ASSERT_EQ(rows["entries"].size(), 1u) << rows.dump();
    const json& row = rows["entries"][0];
    EXPECT_EQ(row["entry"], "0x80100000");
    EXPECT_EQ(row["region"], "0x80100000");
    EXPECT_EQ(row["funcs"], 2);
    EXPECT_EQ(row["loaded"], 0);
    EXPECT_EQ(row["crc"], hex(crc_a));
    EXPECT_EQ(row["live"], hex(crc_a));
    EXPECT_EQ(row["match"], 1);
    EXPECT_EQ(row["contains"], 1);
    const std::string file = row["file"];
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.rfind("80100000_", 0), 0u) << file;
    // B's entry has its own row; an address inside A that is no entry has none.
    EXPECT_EQ(request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100010\",\"lazy\":1}")["candidates"]["entries"].size(), 1u);
    EXPECT_EQ(request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100004\",\"lazy\":1}")["candidates"]["entries"].size(), 0u);

    ASSERT_EQ(call(0x80100000u), 1) << overlay_loader_last_msg();
    EXPECT_EQ(request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100000\",\"lazy\":1}")["candidates"]["entries"][0]["loaded"], 1);
    // The loaded candidate at A's entry, through the uncached alias too (the entry is physical).
    for (const char* pc : {"0x80100000", "0xA0100000"}) {
        const json j = request(std::string("{\"cmd\":\"overlay_candidates\",\"pc\":\"") + pc + "\"}");
        ASSERT_EQ(j["candidates"].size(), 1u) << pc << j.dump();
        const json& c = j["candidates"][0];
        EXPECT_GE(c["index"].get<int>(), 0);
        EXPECT_EQ(c["addr"], "0x80100000");
        EXPECT_EQ(c["seg"], "0x80000000");
        EXPECT_EQ(c["state"], 0);
        EXPECT_EQ(c["nranges"], 1);
        EXPECT_EQ(c["crc"], hex(crc_a));
        EXPECT_EQ(c["match"], 1);
        EXPECT_EQ(c["device_touch"], 0);
    }
    EXPECT_EQ(request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100004\"}")["candidates"].size(), 0u);
    // A guest store into A: the candidate there no longer matches its code.
    psx_write_word(0x80100000u, 0x00851023u);
    const json changed = request("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100000\"}");
    EXPECT_EQ(changed["candidates"][0]["match"], 0);
    EXPECT_NE(changed["candidates"][0]["live"], hex(crc_a));
}

TEST_F(OverlayStatus, DispatchProbe) {
    struct Step {
        const char* what;
        std::function<void()> act;
        uint64_t count;
        const char* chosen;
        bool picked;
        int nranges, in_range, crc_matched, outcome;
    };
    const Step steps[] = {
        // Nothing is loaded before the first dispatch: no candidate covers the address yet.
        {"armed, not dispatched", [] {}, 0, "0x00000000", false, 0, 0, 0, -1},
        // B's dispatch loads the library; A's range now covers the probed address.
        {"another address", [&] { call(0x80100010u); }, 0, "0x00000000", false, 0, 1, 0, -1},
        {"runs natively", [&] { call(0x80100000u); }, 1, "0x80100000", true, 1, 1, 1, 1},
        {"again", [&] { call(0x80100000u); }, 2, "0x80100000", true, 1, 1, 1, 1},
        {"code changed: interpreted",
         [&] {
             psx_write_word(0x80100004u, 0);
             call(0x80100000u);
         },
         3, "0x80100000", true, 1, 1, 0, 0},
    };
    const json armed = request("{\"cmd\":\"overlay_cps_probe\",\"addr\":\"0x80100000\"}");
    EXPECT_EQ(armed["probe_pc"], "0x00100000") << "kept physical";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        const json j = request("{\"cmd\":\"overlay_cps_probe\"}");
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["probe_pc"], "0x00100000");
        EXPECT_EQ(j["count"], s.count);
        EXPECT_EQ(j["chosen_addr"], s.chosen);
        EXPECT_EQ(j["ci"].get<int>() >= 0, s.picked);
        EXPECT_EQ(j["chosen_nranges"], s.nranges);
        EXPECT_EQ(j["cands_in_range"], s.in_range);
        EXPECT_EQ(j["crc_matched"], s.crc_matched);
        EXPECT_EQ(j["outcome"], s.outcome);
    }
    // Arming again clears the result.
    const json rearmed = request("{\"cmd\":\"overlay_cps_probe\",\"addr\":\"80100000\"}");
    EXPECT_EQ(rearmed["count"], 0);
    EXPECT_EQ(rearmed["outcome"], -1);
    EXPECT_EQ(rearmed["ci"], -1);
}

}  // namespace
