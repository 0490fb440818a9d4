// The Host Lobby, Player Name, Automatch and Match found dialogs and the footer's Host Lobby
// action, drawn headless with the fake netplay table (and without one for the name dialog).
// Ports the host dialog probes are really bound by the test.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_ui/launcher_views.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_screens.h"
#include "launcher_ui/launcher_widgets.h"
#include "netplay_fake_browser.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
using cvx::test::FakeBrowser;

namespace {

// Ports of their own, away from the netplay defaults that other tests probe.
constexpr int kPort = 47301;

class NetplayDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    table = fake.table();
    LauncherModel* m = ui.model.get();
    m->netplay = &table;
    m->netplay_available = 1;
    m->netplay_mode = 2;
    m->players = 4;
    m->np_rollback = 1;
    m->np_input_delay = 6;
    m->np_input_prediction = 10;
    std::strcpy(m->settings.netplay_name, "Ana");
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "%d", kPort);
    fake.addresses = {FakeBrowser::address("192.168.1.4", "eth0")};
  }
  void draw() {
    lines = cvx::test::logged_lines([this] { draw_netplay_modals(ui.model.get(), &ui.theme); });
  }
  void frame() {
    ui.frame([this] { draw(); });
  }
  // A dialog that has just opened settles its size and place on its second frame: the click goes
  // where the widget is drawn after that.
  void click(const char* text) {
    frame();
    ui.click_text(text, [this] { draw(); });
  }
  bool line_has(const std::string& s) const {
    for (const auto& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
  // Opens Host Lobby the way the footer does.
  void open_host(bool lan) {
    ui.model->netplay_mode = lan ? 1 : 2;
    np_footer_host_lobby(ui.model.get());
    ASSERT_EQ(ui.model->np_host_modal_open, 1);
    frame();
  }
  bool create_enabled() {
    frame();
    const auto* s = ui.find("Create Lobby");
    return s && !s->disabled;
  }
  // Whether anything was drawn in the theme's warn colour this frame.
  bool drawn_in(const LngColor& c) const {
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
    ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
      for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
        if (v.col == want) return true;
    return false;
  }

  cvx::test::ScratchFolder folder;
  cvx::test::UiHarness ui;
  FakeBrowser fake;
  TessilLauncherCNetplayCallbacks table{};
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(NetplayDialogs, HostLobbyActionPreparesTheDialog) {
  LauncherModel* m = ui.model.get();
  // Without an acceptable disc hosting is refused with the reason.
  m->profile = nullptr;
  m->netplay_available = 0;
  np_footer_host_lobby(m);
  EXPECT_STREQ(m->np_status, "Mount the supported .cue dump before hosting.");
  EXPECT_EQ(m->np_host_modal_open, 0);
  m->netplay_available = 1;

  // Without a name the name dialog comes first.
  m->settings.netplay_name[0] = '\0';
  np_footer_host_lobby(m);
  EXPECT_EQ(m->np_name_modal_open, 1);
  EXPECT_EQ(m->np_host_modal_open, 0);
  m->np_name_modal_open = 0;

  std::strcpy(m->settings.netplay_name, "Ana");
  std::strcpy(m->np_lobby_password, "old");
  np_footer_host_lobby(m);
  EXPECT_EQ(m->np_host_modal_open, 1);
  EXPECT_EQ(m->np_host_lan, 0);
  EXPECT_STREQ(m->np_lobby_name, "Ana's Lobby");
  EXPECT_STREQ(m->np_lobby_password, "");
  EXPECT_STREQ(m->np_host_ip, "192.168.1.4");
  EXPECT_GE(fake.count("lobby_request_list"), 1);  // online: connected and listed
}

TEST_F(NetplayDialogs, HostAddressesAreDedupedAndThePreferredOnePicked) {
  LauncherModel* m = ui.model.get();
  fake.addresses = {FakeBrowser::address("10.0.0.2", "eth0"), FakeBrowser::address("", "empty"),
                    FakeBrowser::address("10.0.0.2", "again"), FakeBrowser::address("10.0.0.3", "")};
  std::strcpy(m->np_preferred_ip, "10.0.0.3");
  np_refresh_host_ip(m);
  EXPECT_EQ(m->np_host_address_count, 2);
  EXPECT_STREQ(m->np_host_ip, "10.0.0.3");

  // A preference that is gone falls back to the first.
  std::strcpy(m->np_preferred_ip, "10.9.9.9");
  np_refresh_host_ip(m);
  EXPECT_STREQ(m->np_host_ip, "10.0.0.2");
  EXPECT_STREQ(m->np_preferred_ip, "10.0.0.2");

  fake.addresses.clear();
  fake.single_address = "172.16.0.7";
  np_refresh_host_ip(m);
  ASSERT_EQ(m->np_host_address_count, 1);
  EXPECT_STREQ(m->np_host_addresses[0].label, "Local network");
  EXPECT_STREQ(m->np_host_ip, "172.16.0.7");

  fake.single_address.clear();
  np_refresh_host_ip(m);
  EXPECT_STREQ(m->np_host_ip, "Unavailable");
}

TEST_F(NetplayDialogs, CreateLobbyNeedsAPortAndAnAddress) {
  open_host(false);
  EXPECT_TRUE(create_enabled());
  for (const char* bad : {"0", "65536", "77a", ""}) {
    std::strcpy(ui.model->np_host_port, bad);
    EXPECT_FALSE(create_enabled()) << bad;
  }
  for (const char* good : {"1", "65535"}) {
    std::strcpy(ui.model->np_host_port, good);
    EXPECT_TRUE(create_enabled()) << good;
  }
  for (const char* ip : {"Unavailable", "Detecting...", ""}) {
    std::strcpy(ui.model->np_host_ip, ip);
    EXPECT_FALSE(create_enabled()) << ip;
  }
}

TEST_F(NetplayDialogs, OnlineRoomMovesToTheNextFreePortLanRoomDoesNot) {
  LauncherModel* m = ui.model.get();
  cvx::test::HeldUdpPorts held(kPort, kPort);
  ASSERT_TRUE(held.all());

  // LAN: others reach the room at exactly this port, so a taken one is refused.
  open_host(true);
  click("Create Lobby");
  EXPECT_TRUE(line_has("Port 47301 is already in use. Choose a different port for this LAN lobby."));
  EXPECT_EQ(fake.count("lobby_create"), 0);
  EXPECT_EQ(m->np_host_modal_open, 1);

  // Online: the next free port up the range.
  click("Cancel");
  EXPECT_EQ(m->np_host_modal_open, 0);
  m->np_lobby_name[0] = '\0';  // sent as "Netplay Lobby", and not filtered
  open_host(false);
  m->np_lobby_name[0] = '\0';
  std::strcpy(m->np_lobby_password, "s3cret");
  fake.log.clear();
  click("Create Lobby");
  ASSERT_EQ(fake.creates.size(), 1u);
  EXPECT_EQ(fake.creates[0].name, "Netplay Lobby");
  EXPECT_EQ(fake.creates[0].endpoint, "192.168.1.4:47302");
  EXPECT_EQ(fake.creates[0].password, "s3cret");
  EXPECT_EQ(fake.creates[0].lan, 0);
  EXPECT_EQ(fake.count("name_filter_rejects"), 0);
  EXPECT_STREQ(m->np_host_port, "47302");
  EXPECT_STREQ(m->np_room_address, "192.168.1.4:47302");
  EXPECT_EQ(m->np_host_modal_open, 0);
  EXPECT_EQ(m->np_direct_room, 0);  // connected to the lobby server
  // The match settings went first; the password stays out of the saved file.
  EXPECT_EQ(fake.count("lobby_set_rollback 1"), 1);
  EXPECT_EQ(fake.count("lobby_set_input_delay 6"), 1);
  EXPECT_EQ(fake.count("lobby_set_input_prediction 10"), 1);
  std::ifstream f(kNpNetworkSettingsPath);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "lobby_url=\npreferred_ip=192.168.1.4\npreferred_port=47302\n");
}

TEST_F(NetplayDialogs, CreateFailuresStayInTheDialog) {
  LauncherModel* m = ui.model.get();
  std::snprintf(m->np_host_port, sizeof m->np_host_port, "%d", kPort + 10);
  open_host(false);
  fake.rejected_name = "Ana's Lobby";
  click("Create Lobby");
  EXPECT_STREQ(m->np_host_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_EQ(fake.count("lobby_create"), 0);
  fake.rejected_name.clear();
  fake.create_answer = -4;
  click("Create Lobby");
  EXPECT_TRUE(line_has("No free UDP port near 47311. Try again."));
  fake.create_answer = -1;
  click("Create Lobby");
  EXPECT_TRUE(line_has("Could not create lobby."));
  EXPECT_EQ(m->np_host_modal_open, 1);
  // Closing empties the status line.
  click("Cancel");
  m->np_host_modal_open = 1;
  frame();
  frame();
  EXPECT_FALSE(line_has("Could not create lobby."));
}

TEST_F(NetplayDialogs, SeatsFollowTheGameAndTheLobbyType) {
  LauncherModel* m = ui.model.get();
  // A 2-player game: the combo shows 2 and cannot change.
  m->players = 2;
  open_host(false);
  frame();
  EXPECT_TRUE(line_has("(this game is 2-player)"));
  EXPECT_EQ(m->np_max_players, 2);
  click("Cancel");

  // Linked consoles: picking REZ-Izev sets 4 seats.
  m->players = 4;
  fake.linked = 1;
  open_host(false);
  frame();
  EXPECT_TRUE(line_has("(one console seats 2)"));
  EXPECT_EQ(m->np_max_players, 2);
  fake.room_kind = 1;  // as if picked in the combo
  frame();
  EXPECT_TRUE(line_has("(set by lobby type)"));
  EXPECT_TRUE(line_has("P1/P2 on console A, P3/P4 on console B"));
  EXPECT_EQ(m->np_max_players, 4);
  click("Cancel");

  // A LAN room whose host allows fewer seats than online says so.
  fake.linked = 0;
  fake.room_kind = 0;
  fake.room_max = 0;
  m->players = 4;
  table.room_max_players = [](void*, int32_t lan, int32_t) -> int32_t { return lan ? 2 : 4; };
  open_host(true);
  frame();
  EXPECT_TRUE(line_has("(LAN / Direct IP rooms are 2-player)"));
  EXPECT_TRUE(line_has("Host online for up to 4 players."));
  EXPECT_FALSE(line_has("Allow Spectators"));  // not for LAN rooms
}

TEST_F(NetplayDialogs, PlayerNameWithoutATableEditsTheLocalName) {
  LauncherModel* m = ui.model.get();
  m->netplay_available = 0;
  std::strcpy(m->np_lobby_name, "Ana's Lobby");
  m->np_name_modal_open = 1;
  frame();
  EXPECT_FALSE(line_has("Sign in with Discord"));
  std::strcpy(m->np_name_edit, "Bea");
  click("Save");
  EXPECT_EQ(m->np_name_modal_open, 0);
  EXPECT_STREQ(m->settings.netplay_name, "Bea");
  EXPECT_STREQ(m->np_lobby_name, "Bea's Lobby");
  EXPECT_TRUE(fake.log.empty()) << fake.log.front();

  // A lobby name of the player's own is kept.
  std::strcpy(m->np_lobby_name, "Friday Race");
  m->np_name_modal_open = 1;
  frame();
  std::strcpy(m->np_name_edit, "Cid");
  click("Save");
  EXPECT_STREQ(m->settings.netplay_name, "Cid");
  EXPECT_STREQ(m->np_lobby_name, "Friday Race");
}

TEST_F(NetplayDialogs, PlayerNameRefusalsAndSignedInSaves) {
  LauncherModel* m = ui.model.get();
  m->np_name_modal_open = 1;
  fake.rejected_name = "Bad";
  frame();
  std::strcpy(m->np_name_edit, "Bad");
  click("Save");
  EXPECT_EQ(m->np_name_modal_open, 1);
  EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m->settings.netplay_name, "Ana");

  // Signed in: the account's name changes, the local one does not.
  fake.signin_state_answer = 2;
  fake.signin_name = "Ana#1";
  fake.handle = "ana";
  fake.account_rejected_name = "Taken";
  frame();
  EXPECT_TRUE(line_has("@ana"));
  std::strcpy(m->np_name_edit, "Taken");
  click("Save");
  EXPECT_EQ(m->np_name_modal_open, 1);
  std::strcpy(m->np_name_edit, "Anita");
  click("Save");
  EXPECT_EQ(m->np_name_modal_open, 0);
  EXPECT_STREQ(m->settings.netplay_name, "Ana");
  ASSERT_FALSE(fake.display_names.empty());
  EXPECT_EQ(fake.display_names.back(), "Anita");
}

TEST_F(NetplayDialogs, CancelWithoutAnyNameReturnsToTheDashboard) {
  LauncherModel* m = ui.model.get();
  m->settings.netplay_name[0] = '\0';
  m->view = 3;
  m->np_name_modal_open = 1;
  m->np_name_prompted = 1;
  frame();
  click("Cancel");
  EXPECT_EQ(m->np_name_modal_open, 0);
  EXPECT_EQ(m->np_name_prompted, 0);
  EXPECT_EQ(m->view, 0);
}

TEST_F(NetplayDialogs, AutomatchQueuesAndTheFooterButton) {
  LauncherModel* m = ui.model.get();
  TessilLauncherCNetplayRuleset a{}, b{};
  std::strcpy(a.id, "ranked");
  std::strcpy(a.name, "Ranked");
  std::strcpy(a.release, "1.2");
  std::strcpy(b.id, "casual");
  fake.rulesets = {a, b};
  // Several queues: the footer opens the list.
  np_footer_automatch_press(m);
  EXPECT_EQ(m->np_automatch_open, 1);
  frame();
  EXPECT_TRUE(line_has("Release 1.2"));
  EXPECT_TRUE(line_has("casual"));  // no name: the id
  fake.queue_answer = 1;
  fake.automatch_error_text = "";
  // The queue buttons carry the host's names: the first sits just above its release line.
  frame();
  const auto* release = ui.find("Release %s");
  ASSERT_TRUE(release);
  ui.click(ImVec2(release->pos.x + 6, release->pos.y - ImGui::GetStyle().ItemSpacing.y - 34 + 6), [this] { draw(); });
  EXPECT_EQ(m->np_automatch_open, 0);
  ASSERT_EQ(fake.queues.size(), 1u);
  EXPECT_EQ(fake.queues[0], "ranked");
  EXPECT_STREQ(m->np_status, "Could not join the automatch queue.");

  // Queued: the button leaves the queue and shows the time.
  fake.automatch_state_answer = 1;
  char label[80];
  np_footer_automatch_label(m, label, sizeof label);
  EXPECT_NE(std::string(label).find("Queued 1:15"), std::string::npos);
  EXPECT_EQ(np_footer_automatch_waiting(m), 3);
  EXPECT_STREQ(np_footer_automatch_tooltip(m), "Others are waiting in this queue - click to leave");
  np_footer_automatch_press(m);
  EXPECT_EQ(fake.count("automatch_cancel"), 1);
  fake.automatch_state_answer = 2;
  EXPECT_FALSE(np_footer_automatch_enabled(m));
}

TEST_F(NetplayDialogs, MatchFoundCountdownAndWaiting) {
  LauncherModel* m = ui.model.get();
  std::strcpy(fake.offer.name, "Rival");
  std::strcpy(fake.offer.queue, "Ranked");
  fake.offer.latency_ms = -1;
  fake.offer.seconds_left = 6;
  fake.automatch_state_answer = 2;
  frame();
  frame();
  EXPECT_TRUE(line_has("Auto-declines in 6s"));
  EXPECT_TRUE(line_has("Estimated latency: unknown"));
  EXPECT_FALSE(drawn_in(ui.theme.warn));
  fake.offer.seconds_left = 5;
  frame();
  EXPECT_TRUE(line_has("Auto-declines in 5s"));
  EXPECT_TRUE(drawn_in(ui.theme.warn));
  click("Accept");
  EXPECT_EQ(fake.count("automatch_answer 1"), 1);

  // Accepted, and the offer can no longer be fetched.
  fake.automatch_state_answer = 3;
  fake.offer_answer = 0;
  frame();
  EXPECT_TRUE(line_has("An opponent is ready."));
  EXPECT_TRUE(line_has("Waiting for the other player to accept..."));

  // The offer is over: the dialog closes and opens again for the next one.
  fake.automatch_state_answer = 0;
  frame();
  frame();
  EXPECT_EQ(m->np_match_popup_shown, 0);
  EXPECT_FALSE(line_has("An opponent is ready."));
}
