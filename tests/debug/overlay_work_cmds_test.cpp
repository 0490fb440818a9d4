// The overlay-work commands (capture store, code provider, data shards, dump of watched pages
// written by the guest) and the card trace fed by the bus's store hook, through a loopback client.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "debug/card_trace.h"
#include "machine/debug_hooks.h"
#include "debug_json_client.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "overlay/data_shards.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using cvx_test::command_output;
using cvx_test::InTempDir;
using cvx_test::request;

TEST(OverlayWorkCmds, ProviderCaptureAndDataShards) {
    InTempDir tmp;
    const json run = request("{\"cmd\":\"autocompile_run\",\"id\":3}");
    EXPECT_EQ(run["id"], 3);
    EXPECT_EQ(run["started"], 0);  // autocompile is not configured here
    EXPECT_EQ(run["backend"], "gcc");
    EXPECT_EQ(request("{\"cmd\":\"overlay_capture_dump\"}")["capture_entries"], 0);

    ds_reset_for_tests();
    EXPECT_EQ(request("{\"cmd\":\"data_shards\"}")["enabled"], 0);
    for (const char* enable : {"1", "5", "-1"}) {  // 5 and -1 change nothing
        const json j = request(std::string("{\"cmd\":\"data_shards\",\"enable\":") + enable + "}");
        ASSERT_FALSE(j.is_discarded()) << enable;
        EXPECT_EQ(j["enabled"], 1) << enable;
        EXPECT_EQ(j["shards"], 0) << enable;
    }
    EXPECT_EQ(request("{\"cmd\":\"data_shards\",\"enable\":0}")["enabled"], 0);
    ds_reset_for_tests();
}

TEST(OverlayWorkCmds, OverlayDumpWritesRunsOfWrittenWatchedPages) {
    InTempDir tmp;
    overlay_watch_reset_for_boot();
    EXPECT_EQ(request("{\"cmd\":\"overlay_dump\"}")["regions"].size(), 0u);
    EXPECT_FALSE(fs::exists("debug_dumps/overlays"));  // no page: no file

    overlay_watch_set_range(0xA0000, 0x3000);  // pages 0xA0..0xA2 watched
    overlay_watch_set_range(0x90000, 0x1000);  // below the default lo
    for (uint32_t a = 0xA0000; a < 0xA2000; a += 4) psx_write_word(0x80000000u + a, a * 2654435761u);
    psx_write_word(0x80090000u, 1);
    const json j = request("{\"cmd\":\"overlay_dump\",\"dir\":\"ov\"}");
    ASSERT_EQ(j["regions"].size(), 1u) << j.dump();
    const json& r = j["regions"][0];
    EXPECT_EQ(r["addr"], "0x000A0000");
    EXPECT_EQ(r["size"], 8192);
    const std::string file = "debug_dumps/ov/" + r["file"].get<std::string>();
    ASSERT_TRUE(fs::exists(file));
    // An independent reader: python's zlib over the file, and the bytes against guest RAM.
    const std::string crc = command_output("python3 -c \"import zlib,sys;print('0x%08X'%zlib.crc32(open(sys.argv[1],'rb').read()))\" " + file);
    EXPECT_EQ(crc.substr(0, 10), r["crc32"].get<std::string>());
    EXPECT_EQ(r["file"].get<std::string>(), r["crc32"].get<std::string>().substr(2) + ".bin");
    std::string bytes(8192, '\0');
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    EXPECT_EQ(std::memcmp(bytes.data(), g_psx_ram + 0xA0000, 8192), 0);

    const json low = request("{\"cmd\":\"overlay_dump\",\"lo\":\"0x90000\",\"dir\":\"ov\"}");
    ASSERT_EQ(low["regions"].size(), 2u);
    EXPECT_EQ(low["regions"][0]["addr"], "0x00090000");
    EXPECT_EQ(low["regions"][0]["size"], 4096);
    // A folder outside the dump folder is refused as a whole, with dirty pages present (an empty
    // "regions" list would read as a clean scan); nothing is written anywhere.
    fs::create_directories("elsewhere");
    fs::create_symlink(fs::absolute("elsewhere"), "debug_dumps/link");
    for (const char* dir : {"../out", "ov/../../out", "/tmp/cvx_overlay_out", "link", "link/sub"}) {
        const json refused = request(std::string("{\"cmd\":\"overlay_dump\",\"lo\":\"0x90000\",\"dir\":\"") + dir + "\"}");
        EXPECT_EQ(refused["ok"], false) << dir;
        EXPECT_EQ(refused["error"], "path outside the dump folder") << dir;
        EXPECT_FALSE(refused.contains("regions")) << dir;
    }
    EXPECT_FALSE(fs::exists("out"));
    EXPECT_FALSE(fs::exists("/tmp/cvx_overlay_out"));
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    // A folder still missing below the dump folder is made as before.
    EXPECT_EQ(request("{\"cmd\":\"overlay_dump\",\"lo\":\"0x90000\",\"dir\":\"new/deep\"}")["regions"].size(), 2u);
    overlay_watch_clear_range(0, g_psx_ram_size);
    overlay_watch_reset_for_boot();
}

TEST(OverlayWorkCmds, CardTraceRecordsStoresIntoTheCardWorkAreas) {
    card_trace_reset();
    // The server of another test in this process may have armed the traces: left as found.
    const int32_t was_armed = g_debug_write_trace_armed;
    g_debug_write_trace_armed = 1;
    psx_write_word(0x80009F1C, 0x11111111);  // just below an area: not recorded
    psx_write_word(0x80009F20, 0x22222222);
    psx_write_half(0x800072F2, 0x3333);
    psx_write_byte(0x8000E0EB, 0x44);         // the last byte of the last area
    psx_write_word(0x8000E0EC, 0x55555555);  // just past it
    psx_write_byte(0x00000008, 0x66);        // not an area
    g_debug_write_trace_armed = was_armed;
    EXPECT_EQ(card_trace_total(), 3u);

    const json all = request("{\"cmd\":\"card_trace_dump\"}");
    EXPECT_EQ(all["total"], 3);
    EXPECT_EQ(all["filtered"], 0);
    ASSERT_EQ(all["entries"].size(), 3u) << all.dump();
    EXPECT_EQ(all["entries"][0]["phys"], "0x09F20");
    EXPECT_EQ(all["entries"][0]["new"], "0x22222222");
    EXPECT_EQ(all["entries"][0]["w"], 4);
    EXPECT_EQ(all["entries"][1]["phys"], "0x072F2");
    EXPECT_EQ(all["entries"][1]["w"], 2);
    EXPECT_EQ(all["entries"][2]["seq"], 2);

    struct Case {
        const char* keys;
        int filtered;
        size_t n;
        const char* first_phys;
    } cases[] = {
        {"\"addr_lo\":\"0x9F20\"", 1, 2, "0x09F20"},
        {"\"addr_lo\":\"010\",\"addr_hi\":\"0x9F20\"", 1, 1, "0x072F2"},  // octal lo; hi excluded
        {"\"count\":1", 0, 1, "0x0E0EB"},                                // the newest
        {"\"count\":1,\"addr_lo\":\"0\"", 1, 1, "0x09F20"},              // the oldest match
        {"\"count\":0", 0, 0, nullptr},
        {"\"count\":-4", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const json j = request(std::string("{\"cmd\":\"card_trace_dump\",") + c.keys + "}");
        ASSERT_FALSE(j.is_discarded()) << c.keys;
        EXPECT_EQ(j["filtered"], c.filtered) << c.keys;
        ASSERT_EQ(j["entries"].size(), c.n) << c.keys;
        if (c.first_phys) {
            EXPECT_EQ(j["entries"][0]["phys"], c.first_phys) << c.keys;
        }
    }
    card_trace_reset();
}

}  // namespace
