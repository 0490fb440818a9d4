// The mod, resident-pack, options, menu-overlay and netplay status commands through a loopback
// client: a mod command's reply comes back escaped, and the refusals keep their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mods/mod_resident_pack.h"
#include "debug_json_client.h"
#include "mods/mod_counters.h"
#include "core/game_options_ram.h"

using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

int quoting_command(const char* args, char* out, int out_size) {
    std::snprintf(out, static_cast<size_t>(out_size), "line one\nsaid \"%s\"\\\x01", args);
    return 7;
}

TEST(DebugStatusCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    for (const char* name : {"mod_cmd", "mod_counters", "host_launch_timings", "resident_status", "resident_events",
                             "xlate", "game_options", "overlay_status", "overlay_image", "netplay_status"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":2}");
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 2) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
    }
}

TEST(DebugStatusCmds, ModCommandReplyIsEscaped) {
    ASSERT_EQ(psx_mod_register_command("dbg_quote", quoting_command), 1);
    const json j = request("{\"cmd\":\"mod_cmd\",\"name\":\"dbg_quote\",\"args\":\"hi\"}");
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["result"], 7);
    EXPECT_EQ(j["reply"], "line one\nsaid \"hi\"\\");  // the control character is dropped
    // Arguments that name a long path reach the mod whole, and its reply quoting them comes back
    // whole (both passed the buffers the command had).
    const std::string deep = std::string(1500, 'd') + "/" + std::string(1500, 'e') + "/save.bin";
    const json long_one = request("{\"cmd\":\"mod_cmd\",\"name\":\"dbg_quote\",\"args\":\"" + deep + "\"}");
    EXPECT_EQ(long_one["reply"], "line one\nsaid \"" + deep + "\"\\");
    EXPECT_EQ(request("{\"cmd\":\"mod_cmd\",\"name\":\"no_such_thing\"}")["error"], "unknown mod command");
    EXPECT_EQ(request("{\"cmd\":\"mod_cmd\"}")["error"], "name required");
    psx_mod_counter_add("dbg \"quoted\" counter", 3);
    const json counters = request("{\"cmd\":\"mod_counters\"}");
    ASSERT_FALSE(counters.is_discarded());
    bool found = false;
    for (const json& c : counters["counters"]) found = found || c["name"] == "dbg quoted counter";
    EXPECT_TRUE(found) << counters.dump();
}

TEST(DebugStatusCmds, GameOptionsOfALongFolderComeBackWhole) {
    // The options file deep in an install folder and a full table of options: the report is
    // longer than the room the command first gives it, and comes back whole, never cut mid-object.
    cvx_test::TempDir dir;
    std::filesystem::path deep = dir.path();
    while (deep.string().size() < 900) deep /= std::string(150, 'o');
    std::filesystem::create_directories(deep);
    const std::string file = (deep / "game_options.txt").string();
    std::vector<std::string> names;
    std::vector<const char*> name_ptrs;
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    for (int i = 0; i < 32; ++i) names.push_back("option_" + std::to_string(i));
    for (int i = 0; i < 32; ++i) {
        name_ptrs.push_back(names[static_cast<size_t>(i)].c_str());
        addrs.push_back(0x80100000u + 4u * static_cast<uint32_t>(i));
        sizes.push_back(4);
    }
    ASSERT_EQ(game_options_configure(file.c_str(), addrs.data(), sizes.data(), name_ptrs.data(), nullptr, nullptr, 32), 32);
    const json go = request("{\"cmd\":\"game_options\"}");
    ASSERT_FALSE(go.is_discarded());
    EXPECT_EQ(go["go"]["path"], file);
    ASSERT_EQ(go["go"]["fields"].size(), 32u);
    EXPECT_EQ(go["go"]["fields"][31]["name"], names.back());
    game_options_configure(nullptr, addrs.data(), sizes.data(), name_ptrs.data(), nullptr, nullptr, 0);
}

TEST(DebugStatusCmds, RefusalsAndBounds) {
    struct Case {
        const char* request;
        const char* error;
    };
    const Case cases[] = {
        {"{\"cmd\":\"resident_events\",\"count\":0}", "count must be positive"},
        {"{\"cmd\":\"overlay_image\",\"panel\":\"save\",\"path\":\"o.png\"}", "panel must be save_states or rewind"},
        {"{\"cmd\":\"overlay_image\",\"panel\":\"rewind\",\"path\":\"o.png\"}", "overlay is not open"},
        {"{\"cmd\":\"overlay_image\",\"panel\":\"rewind\"}", "panel and path required"},
    };
    for (const Case& c : cases) EXPECT_EQ(request(c.request)["error"], c.error) << c.request;
    EXPECT_LE(request("{\"cmd\":\"host_launch_timings\",\"count\":1000}")["entries"].size(), 256u);
    // A negative upper frame means no upper bound: an event of any frame is listed.
    psx_resident_record("read", 1, 16, 2048, 1);
    const json events = request("{\"cmd\":\"resident_events\",\"frame_hi\":-7}");
    EXPECT_EQ(events["capacity"], 8192);
    ASSERT_FALSE(events["entries"].empty()) << events.dump();
    EXPECT_EQ(events["entries"].back()["lba"], 16);
    const json net = request("{\"cmd\":\"netplay_status\"}");
    EXPECT_EQ(net["architecture"], "off");
    EXPECT_EQ(net["stall"], "off");
    EXPECT_EQ(net["active"], 0);
    EXPECT_TRUE(request("{\"cmd\":\"xlate\"}")["xlate"].is_object());
    EXPECT_EQ(request("{\"cmd\":\"overlay_status\"}")["rewind_open"], false);
}

}  // namespace
