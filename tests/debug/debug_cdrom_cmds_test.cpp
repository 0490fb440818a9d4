// The CD-ROM, disc and loading debug commands through a loopback client: clamped counts, switch
// keys that act only on 0 or 1, the disc roster listing (escaped paths), the load-transition ring
// window, and empty or cleared trace rings.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diag.h"
#include "disc/cdrom_tray.h"
#include "host/load_transitions.h"
#include "host/speed_control.h"
#include "machine/idle_skip.h"

using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

TEST(DebugCdromCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    for (const char* name :
         {"cdrom_state", "cdrom_timing", "cdrom_bursts", "cd_overwrite", "cdrom_instant_rate", "disc_select",
          "disc_tray_log", "warm_cd_route", "turbo_loads", "turbo_audio_sink", "load_transitions",
          "vsync_query_hle", "idle_skip", "cdrom_trace_dump", "cdrom_command_history", "cdrom_sector_history",
          "dma_cdrom_history", "cdrom_timing_dump", "cd_read_log", "cdrom_sector_dump", "cdrom_trace_clear",
          "cdrom_command_history_clear", "cdrom_sector_history_clear"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":4}");
        // A reply that is not valid JSON comes back as a discarded value, so this has to hold
        // before the fields are looked up.
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 4) << name;
        EXPECT_TRUE(j.contains("ok")) << name;
    }
    // The read position is given as minute, second and frame.
    EXPECT_EQ(request("{\"cmd\":\"cdrom_state\"}")["read_msf"].size(), 3u);
    EXPECT_EQ(request("{\"cmd\":\"cd_overwrite\"}")["overwrites"], 0);
}

TEST(DebugCdromCmds, CountsAreClampedAndSwitchesTakeOnlyZeroOrOne) {
    EXPECT_LE(request("{\"cmd\":\"cdrom_bursts\",\"count\":0}")["bursts"].size(), 1u);
    EXPECT_LE(request("{\"cmd\":\"cdrom_bursts\",\"count\":1000}")["bursts"].size(), 128u);
    // The rate and the switches below are state of the whole process, so each is saved first and
    // put back for the tests that follow.
    const int rate = cdrom_get_instant_rate();
    // The order matters: 5000 is cut to 4096 first, so that the requests with 0 and -3 can show
    // that they change nothing and only report the current rate.
    EXPECT_EQ(request("{\"cmd\":\"cdrom_instant_rate\",\"n\":5000}")["instant_max_per_frame"], 4096);
    EXPECT_EQ(request("{\"cmd\":\"cdrom_instant_rate\",\"n\":0}")["instant_max_per_frame"], 4096);
    EXPECT_EQ(request("{\"cmd\":\"cdrom_instant_rate\",\"n\":-3}")["instant_max_per_frame"], 4096);
    cdrom_set_instant_rate(rate);

    PsxSpeedSettings* s = psx_speed_settings();
    const int turbo = s->turbo_loads_enabled, sink = s->turbo_audio_sink_enabled, idle = g_idle_skip_enabled;
    // Set to 1 directly, so that the ignored value 2 has a known state to leave alone.
    s->turbo_loads_enabled = 1;
    EXPECT_EQ(request("{\"cmd\":\"turbo_loads\",\"n\":2}")["enabled"], 1);
    EXPECT_EQ(request("{\"cmd\":\"turbo_loads\",\"n\":0}")["enabled"], 0);
    EXPECT_EQ(s->turbo_loads_enabled, 0);
    EXPECT_EQ(request("{\"cmd\":\"turbo_audio_sink\",\"n\":1}")["enabled"], 1);
    EXPECT_EQ(s->turbo_audio_sink_enabled, 1);
    psx_idle_skip_set_enabled(1);
    // Without the key the command only reports. -1 is treated the same way, and 0 does switch it
    // off.
    EXPECT_EQ(request("{\"cmd\":\"idle_skip\"}")["enabled"], 1);
    EXPECT_EQ(request("{\"cmd\":\"idle_skip\",\"enable\":-1}")["enabled"], 1);
    EXPECT_EQ(request("{\"cmd\":\"idle_skip\",\"enable\":0}")["enabled"], 0);
    s->turbo_loads_enabled = turbo;
    s->turbo_audio_sink_enabled = sink;
    psx_idle_skip_set_enabled(idle);
}

TEST(DebugCdromCmds, DiscRosterIsListedEscaped) {
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(request("{\"cmd\":\"disc_select\"}")["error"], "no multi-disc roster registered");
    const std::string one = "/discs/a \"b\"\\c.cue";
    CdromDiscRoster r{};
    // The roster holds bare pointers into the strings of this test, which is why it is
    // unregistered before they go out of scope.
    r.paths[0] = one.c_str();
    cdrom_disc_roster_set(&r, 1, 1);
    // With a single disc there is nothing to switch to: the request fails but still lists the
    // path, and the attempt is logged in the tray log as its newest event.
    const json single = request("{\"cmd\":\"disc_select\",\"n\":1}");
    ASSERT_FALSE(single.is_discarded());
    EXPECT_EQ(single["ok"], false);
    EXPECT_EQ(single["discs"], json::array({one}));
    const json log = request("{\"cmd\":\"disc_tray_log\"}");
    ASSERT_FALSE(log["events"].empty());
    EXPECT_EQ(log["events"].back()["result"], "no_roster");
    EXPECT_EQ(log["events"].back()["origin"], "debug_select");

    // However long, and however much longer escaped, a path is listed whole.
    const std::string two = "/discs/" + std::string(1200, '"') + "/" + std::string(900, 'd') + "/second.cue";
    r.paths[1] = two.c_str();
    cdrom_disc_roster_set(&r, 2, 1);
    // Here n is 0, which returns the list with ok true and leaves the selection at 1.
    const json listed = request("{\"cmd\":\"disc_select\",\"n\":0}");
    EXPECT_EQ(listed["ok"], true);
    EXPECT_EQ(listed["count"], 2);
    EXPECT_EQ(listed["selected"], 1);
    EXPECT_EQ(listed["discs"], json::array({one, two}));
    cdrom_disc_roster_set(nullptr, 0, 0);
    psx_disc_tray_reset_session();
}

TEST(DebugCdromCmds, LoadTransitionWindow) {
    // The empty listing can only be checked if no earlier test in this process has noted a
    // transition, as the total is never reset here.
    if (load_transition_total() == 0) {
        const json empty = request("{\"cmd\":\"load_transitions\"}");
        EXPECT_EQ(empty["total"], 0);
        EXPECT_TRUE(empty["edges"].empty());
    }
    const uint64_t base = load_transition_total();
    // The level flips with every note, and adding base carries the alternation on from the number
    // already noted: with base 0 it starts at 0, with base 601 at 1.
    for (int i = 0; i < 600; ++i) load_transition_note(static_cast<uint64_t>(i), (i + static_cast<int>(base)) & 1, 0, 0, 0);
    const uint64_t total = load_transition_total();
    ASSERT_EQ(total, base + 600);
    const json j = request("{\"cmd\":\"load_transitions\",\"count\":512}");
    ASSERT_EQ(j["edges"].size(), 512u);
    // After 600 more notes the 512 entry window starts at total - 512 and ends at total - 1, so
    // the oldest 88 of them are gone. A larger count is cut to 512 and a count of 0 is raised to
    // 1.
    EXPECT_EQ(j["edges"].front()["seq"], total - 512);
    EXPECT_EQ(j["edges"].back()["seq"], total - 1);
    EXPECT_EQ(request("{\"cmd\":\"load_transitions\",\"count\":9999}")["edges"].size(), 512u);
    EXPECT_EQ(request("{\"cmd\":\"load_transitions\",\"count\":0}")["edges"].size(), 1u);
}

TEST(DebugCdromCmds, ClearedRingsAndSectorWindows) {
    for (const char* ring : {"cdrom_trace", "cdrom_command_history", "cdrom_sector_history"}) {
        EXPECT_EQ(request(std::string("{\"cmd\":\"") + ring + "_clear\"}")["ok"], true) << ring;
        // The ring's own name is the command that lists it, except for cdrom_trace, which is
        // listed by cdrom_trace_dump.
        const json j = request(std::string("{\"cmd\":\"") + (std::string(ring) == "cdrom_trace" ? "cdrom_trace_dump" : ring) + "\"}");
        EXPECT_EQ(j["total"], 0) << ring;
        EXPECT_EQ(j["oldest"], 0) << ring;
        EXPECT_EQ(j["emitted"], 0) << ring;
        EXPECT_TRUE(j["entries"].empty()) << ring;
    }
    // An offset past the end of the sector buffer is no error but an empty result.
    const json past = request("{\"cmd\":\"cdrom_sector_dump\",\"offset\":100000}");
    EXPECT_EQ(past["len"], 0);
    EXPECT_EQ(past["hex"], "");
    // A tail of 0 really means no entries here, unlike the count of 0 for load_transitions, which
    // still returns one.
    EXPECT_TRUE(request("{\"cmd\":\"cd_read_log\",\"tail\":0}")["entries"].empty());
}

}  // namespace
