// The render-pass, stereo and post-shader commands through the in-process debug server. This
// build has no render-pass layer, no stereo pairs and no post chain: the commands reach those
// layers' least forms, so the checks here are the commands' own (key checks in their order, the
// dump-folder rule, escaping, the reply shapes with every member) and what the least forms
// answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "machine/mod_memory.h"

using nlohmann::json;
using cvx_test::InTempDir;
using cvx_test::request;

namespace {

// The rows fix the order of checks. A count of 0 with no path answers "missing path", and only
// with a path present does it answer "count must be 1..100". So the path's presence is tested
// before the count. An absent count means 1. The symlink gives a path with no ".." and no leading
// slash that still leaves the dump folder, so link/eye is refused only if links are resolved.
TEST(PassCommands, DumpSwitchesCheckTheirKeysInOrder) {
    InTempDir tmp;
    std::filesystem::create_directories("debug_dumps");
    std::filesystem::create_symlink("/tmp", "debug_dumps/link");
    struct Case {
        std::string body, error;  // error empty: accepted
        int count;
    } cases[] = {
        {R"({"cmd":"stereo_dump","id":5,"count":0,"path":"pairs/eye"})", "count must be 1..100", 0},
        {R"({"cmd":"stereo_dump","id":5,"count":0})", "missing path", 0},
        {R"({"cmd":"stereo_dump","id":5,"count":101,"path":"a"})", "count must be 1..100", 0},
        {R"({"cmd":"stereo_dump","id":5,"path":""})", "missing path", 0},
        {R"({"cmd":"stereo_dump","id":5,"path":"pairs/eye"})", "", 1},
        {R"({"cmd":"stereo_dump","id":5,"count":100,"path":"eye"})", "", 100},
        {R"({"cmd":"stereo_dump","id":5,"count":1,"path":"../eye"})", "path outside the dump folder", 0},
        {R"({"cmd":"stereo_dump","id":5,"count":1,"path":"/tmp/eye"})", "path outside the dump folder", 0},
        {R"({"cmd":"stereo_dump","id":5,"count":1,"path":"link/eye"})", "path outside the dump folder", 0},
        {R"({"cmd":"render_pass_dump","id":5})", "missing path", 0},
        {R"({"cmd":"render_pass_dump","id":5,"path":"pass"})", "", 1},
        {R"({"cmd":"render_pass_dump","id":5,"count":7,"path":"sub/pass"})", "", 7},
        {R"({"cmd":"render_pass_dump","id":5,"count":7,"path":"a/../../x"})", "path outside the dump folder", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const json j = request(c.body);
        // A discarded value is what nlohmann gives for text that did not parse, so the test stops
        // here rather than index into it.
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["id"], 5);
        if (c.error.empty()) {
            // The whole object is compared, so a member added to or dropped from the reply fails
            // the row. The order of keys does not matter, as nlohmann sorts them.
            EXPECT_EQ(j, (json{{"id", 5}, {"ok", true}, {"count", c.count}}));
        } else {
            EXPECT_EQ(j, (json{{"id", 5}, {"ok", false}, {"error", c.error}}));
        }
    }
    // Arming creates nothing: no pass or pair ever runs to write the images.
    EXPECT_FALSE(std::filesystem::exists("debug_dumps/pairs"));
    // Both folders are named by accepted rows, pairs by the default-count stereo row and sub by
    // the render_pass_dump row with count 7. An early mkdir in either command would show here.
    EXPECT_FALSE(std::filesystem::exists("debug_dumps/sub"));
}

// An absent "on" counts as 1 and other non-zero values fold to 1, so 9 is answered as 1. Status
// stays 1 in each row, whichever way the switch goes.
TEST(PassCommands, RefuseAndStatisticsReadTheLeastLayers) {
    struct Case {
        std::string body;
        int on;
    } cases[] = {{R"({"cmd":"render_pass_refuse","id":2})", 1},
                 {R"({"cmd":"render_pass_refuse","id":2,"on":0})", 0},
                 {R"({"cmd":"render_pass_refuse","id":2,"on":9})", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(request(c.body), (json{{"id", 2}, {"ok", true}, {"on", c.on}, {"status", 1}}));
    }

    // The bus's dropped-write counters are real; everything else is zero with no failure.
    const uint64_t saved[6] = {g_render_pass_dropped_writes[0], g_render_pass_dropped_writes[1],
                               g_render_pass_dropped_writes[2], g_render_pass_dropped_writes[3],
                               g_render_pass_dropped_writes[4], g_render_pass_dropped_writes[5]};
    // Six different values, 10 to 15, tie each counter's index to its name in the reply: index 0
    // must come out as spu and index 5 as other. Equal values would hide two swapped names.
    for (int i = 0; i < 6; ++i) g_render_pass_dropped_writes[i] = 10u + i;
    const json s = request(R"({"cmd":"render_pass_stats","id":3})");
    // The counters are globals shared with other tests, so they go back before the first ASSERT,
    // which could leave the test early.
    for (int i = 0; i < 6; ++i) g_render_pass_dropped_writes[i] = saved[i];
    ASSERT_FALSE(s.is_discarded());
    EXPECT_EQ(s["id"], 3);
    EXPECT_EQ(s["ok"], true);
    EXPECT_EQ(s["dropped"], (json{{"spu", 10}, {"cd", 11}, {"timer", 12}, {"dma", 13}, {"gpu", 14}, {"other", 15}}));
    EXPECT_EQ(s["status"], 1);
    EXPECT_EQ(s["local_status"], 4) << "a local view is for the netplay viewport, and netplay is not active";
    // This reply gives null when there has been no failure, while last_abort_detail here and
    // last_failure in stereo_stats are empty strings. Clients have to tell the two forms apart.
    EXPECT_TRUE(s["last_failure"].is_null());
    EXPECT_EQ(s["last_abort_detail"], "");
    EXPECT_EQ(s["last_device_read"], "0x00000000");
    for (const char* k : {"plans", "planned", "wanted", "refused", "passes", "aborted", "discarded", "watchdog",
                          "vram_leaks", "nesting_repairs", "device_reads", "last_device_read_width",
                          "verify_checks", "verify_mismatch", "guest_cycles_last", "disabled", "promotions",
                          "pass_presents", "blended_presents", "expired", "late_presents", "unmatched_flips",
                          "early_presents", "cost_us", "cost_rewarms", "frame_images", "journaled",
                          "image_textures", "image_bytes", "backups_reused", "pass_attempts", "argument_refused",
                          "status_refused", "begin_refused", "checkpoint_refused", "spans", "span_failures",
                          "local_views", "local_attempts"}) {
        EXPECT_EQ(s[k], 0) << k;
    }
    for (const char* k : {"last_pass_ms", "avg_pass_ms", "avg_begin_ms", "avg_guest_ms", "avg_end_ms",
                          "avg_restore_ms"}) {
        // nlohmann compares numbers by value across integer and float, so this holds the value at
        // zero and not the way it is written.
        EXPECT_EQ(s[k], 0.0) << k;
    }
    // These two objects are held to their size, with one member looked at in each. The pc is
    // checked only for starting with "0x", which rfind with position 0 tests; its digits are left
    // open.
    EXPECT_EQ(s["admission"].size(), 13u);
    EXPECT_EQ(s["admission"]["budget_ms"], 0.0);
    EXPECT_EQ(s["span_fail"].size(), 7u);
    EXPECT_EQ(s["span_fail"]["pc"].get<std::string>().rfind("0x", 0), 0u);
    // The 55 members are the ones checked by name above: 8 single ones, 39 integer zeros, 6
    // millisecond zeros, and the admission and span_fail objects. A new member in the reply needs
    // a check here and a higher count.
    EXPECT_EQ(s.size(), 55u);

    const json t = request(R"({"cmd":"stereo_stats","id":4})");
    ASSERT_FALSE(t.is_discarded());
    EXPECT_EQ(t["ok"], true);
    EXPECT_EQ(t["attempts"], 0);
    EXPECT_EQ(t["pairs"], 0);
    EXPECT_EQ(t["status"], 1);
    EXPECT_EQ(t["last_eye"], -1);
    EXPECT_EQ(t["last_failed_eye"], -1);
    EXPECT_EQ(t["last_failure"], "");
    EXPECT_EQ(t["last_failed_reason"], "");
    // A braced list of two strings becomes a JSON array, whereas the list of name and value pairs
    // used for "published" becomes an object. Each hash is text of sixteen digits.
    EXPECT_EQ(t["eye_hashes"], (json{"0000000000000000", "0000000000000000"}));
    EXPECT_EQ(t["eye_view"], (json{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(t["published"], (json{{"valid", 0}, {"pair_id", 0}, {"guest_cycle", 0}, {"width", 0}, {"height", 0},
                                     {"staged_mask", 0}, {"mode", 0}, {"presents", 0}}));
    EXPECT_EQ(t["captures"], json::array());
    // Only twelve of the 35 members are checked by name, so the size is what catches one added or
    // lost among the rest.
    EXPECT_EQ(t.size(), 35u);
}

// The rows are one sequence, not separate cases: the server keeps the preset between requests, and
// a request without "path" reports the one in force. Moving a row changes what later rows must
// expect.
TEST(PassCommands, PostShaderParsesPresetsFromTheDumpFolder) {
    InTempDir tmp;
    std::filesystem::create_directories("debug_dumps/fx");
    std::ofstream("debug_dumps/fx/two.pfx") << "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n"
                                               "pass b\nshader builtin:fxaa\ninput u_tex previous\n";
    std::ofstream("debug_dumps/fx/bad.pfx") << "pfx 2\n";
    std::ofstream("debug_dumps/fx/b\\s.pfx") << "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n";
    // This is a valid preset that does exist, so the refusal of ../outside.pfx comes from the
    // folder rule and not from a file that cannot be opened.
    std::ofstream("outside.pfx") << "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n";
    struct Case {
        std::string body, path, status_prefix, error;
    } cases[] = {
        {R"({"cmd":"post_shader","id":8})", "", "", ""},
        {R"({"cmd":"post_shader","id":8,"path":"fx/two.pfx"})", "debug_dumps/fx/two.pfx", "parsed: 2 passes", ""},
        {R"({"cmd":"post_shader","id":8})", "debug_dumps/fx/two.pfx", "parsed: 2 passes", ""},
        {R"({"cmd":"post_shader","id":8,"path":"fx/bad.pfx"})", "debug_dumps/fx/bad.pfx",
         "not loaded: line 1: expected 'pfx 1' first", ""},
        {R"({"cmd":"post_shader","id":8,"path":"fx/none.pfx"})", "debug_dumps/fx/none.pfx",
         "not loaded: cannot open", ""},
        // Keys are taken as they stand: the backslash is part of the name, and escaped in the reply.
        {R"({"cmd":"post_shader","id":8,"path":"fx/b\s.pfx"})", "debug_dumps/fx/b\\s.pfx", "parsed: 1 passes", ""},
        // Refused paths leave the preset as it was.
        {R"({"cmd":"post_shader","id":8,"path":"../outside.pfx"})", "", "", "path outside the dump folder"},
        {R"({"cmd":"post_shader","id":8,"path":"/etc/passwd"})", "", "", "path outside the dump folder"},
        {R"({"cmd":"post_shader","id":8})", "debug_dumps/fx/b\\s.pfx", "parsed: 1 passes", ""},
        {R"({"cmd":"post_shader","id":8,"path":""})", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const json j = request(c.body);
        ASSERT_FALSE(j.is_discarded());
        if (!c.error.empty()) {
            EXPECT_EQ(j, (json{{"id", 8}, {"ok", false}, {"error", c.error}}));
            continue;
        }
        EXPECT_EQ(j["ok"], true);
        // A failed load still answers ok and takes over the path: fx/bad.pfx is reported with
        // loaded 0 and its parse error as the status.
        EXPECT_EQ(j["loaded"], c.status_prefix.rfind("parsed", 0) == 0 ? 1 : 0);
        EXPECT_EQ(j["path"], c.path);
        // Only the start of the status is fixed. For rows with an empty prefix this passes
        // whatever the status says.
        EXPECT_EQ(j["status"].get<std::string>().rfind(c.status_prefix, 0), 0u) << j["status"];
        EXPECT_EQ(j["uniforms"], json::object());
    }
    // Control bytes escape to six characters each: a path of 3,000 of them (18,000 escaped) still
    // comes back whole, never cut nor refused for its length.
    const std::string odd(3000, '\x01');
    // The bytes go into the request raw, which strict JSON forbids, but the server takes keys as
    // they stand. The parser turns each six-character escape in the reply back into one byte, so
    // the path can be compared directly.
    const json big = request(R"({"cmd":"post_shader","id":8,"path":")" + odd + R"("})");
    EXPECT_EQ(big["ok"], true) << big.dump().substr(0, 200);
    EXPECT_EQ(big["path"], "debug_dumps/" + odd);
    // The preset outlives the test in this process, so it is cleared for the tests that follow.
    EXPECT_EQ(request(R"({"cmd":"post_shader","id":8,"path":""})")["path"], "");
}

}  // namespace
