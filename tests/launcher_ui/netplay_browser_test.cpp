// The Netplay view (lobby browser) and the network settings file, drawn headless with and without
// the fake netplay table; python3's configparser reads the file as a second reader.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_udp_port.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_moderation.h"
#include "launcher_ui/netplay_screens.h"
#include "netplay_fake_browser.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
using cvx::test::FakeBrowser;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What python3's configparser reads from the file (it needs a section: one is put in front).
std::string configparser_read(const std::string& path) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read_string('[net]\\n'+open(sys.argv[1]).read())\n"
      "[print(k+'|'+v) for k,v in c['net'].items()]\" '" +
      path + "'";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

class NetplayBrowser : public ::testing::Test {
protected:
  void SetUp() override {
    table = fake.table();
    LauncherModel* m = ui.model.get();
    m->netplay = &table;
    m->netplay_available = 1;
    m->netplay_mode = 1;
    m->view = 3;
    m->np_selected_lobby = -1;
    std::strcpy(m->np_host_port, "7777");
    std::strcpy(m->np_host_ip, "Detecting...");
    std::strcpy(m->settings.netplay_name, "Ana");
    m->players = 2;
    np_network_settings_reread();
    tessil_moderation_load(folder.path().c_str());
  }
  void draw() {
    lines = cvx::test::logged_lines([this] {
      if (ui.model->view == 3) draw_netplay(ui.model.get(), &ui.theme);
      draw_netplay_modals(ui.model.get(), &ui.theme);
    });
  }
  void frame(float width = 0) {
    ui.frame([this] { draw(); }, width);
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

  // Joins probe the fixed guest ports.
  cvx::test::FixedNetplayPortsLock ports_lock;
  cvx::test::ScratchFolder folder;
  cvx::test::UiHarness ui;
  FakeBrowser fake;
  TessilLauncherCNetplayCallbacks table{};
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(NetplayBrowser, WithoutATableNothingIsDrawnAndNoSlotIsCalled) {
  LauncherModel* m = ui.model.get();
  m->netplay_available = 0;  // a table the game does not offer counts as none
  m->np_selected_lobby = 0;
  fake.lobbies.push_back(FakeBrowser::lobby("a", "Room"));
  m->np_host_modal_open = 1;
  m->np_automatch_open = 1;
  m->np_join_password_open = 1;
  frame();
  frame();
  EXPECT_TRUE(lines.empty()) << lines.front();
  np_connect_and_list(m);
  np_join_selected(m);
  np_refresh_host_ip(m);
  np_automatch_queue(m, "q");
  np_footer_refresh(m);
  np_footer_join_direct(m);
  EXPECT_EQ(m->np_direct_open, 0);
  EXPECT_STREQ(np_effective_name(m), "Ana");
  EXPECT_TRUE(fake.log.empty()) << fake.log.front();
  EXPECT_EQ(m->view, 3);
  EXPECT_STREQ(m->np_status, "");
  EXPECT_FALSE(std::filesystem::exists(kNpNetworkSettingsPath));
}

TEST_F(NetplayBrowser, OnlineAndSignedOutGoesToTheSignInPageFirst) {
  ui.model->netplay_mode = 2;
  fake.signin_state_answer = 0;
  fake.lobbies.push_back(FakeBrowser::lobby("a", "Room"));
  frame();
  EXPECT_EQ(ui.model->view, 9);
  EXPECT_EQ(fake.count("lobby_list"), 0);
  EXPECT_EQ(fake.count("lobby_request_list"), 0);
  EXPECT_FALSE(line_has("LOBBIES"));
}

TEST_F(NetplayBrowser, FirstFrameReadsTheSettingsFileOnceAndAsksForTheList) {
  // An empty lobby address in the file leaves the host's own and is not handed over.
  std::filesystem::create_directories("saves/netplay");
  std::ofstream(kNpNetworkSettingsPath) << "lobby_url=\r\npreferred_ip=10.0.0.9\npreferred_port=7100\r\nother=1\n";
  std::strcpy(ui.model->np_lobby_url, "lobby.example:443");
  fake.addresses = {FakeBrowser::address("10.0.0.8", "eth0"), FakeBrowser::address("10.0.0.9", "wlan0")};
  frame();
  EXPECT_STREQ(ui.model->np_lobby_url, "lobby.example:443");
  EXPECT_EQ(fake.count("lobby_set_server_url"), 0);
  EXPECT_STREQ(ui.model->np_host_port, "7100");
  // The address the file prefers is picked among the local ones.
  EXPECT_STREQ(ui.model->np_host_ip, "10.0.0.9");
  EXPECT_EQ(ui.model->np_host_address_count, 2);
  // Start-up calls in their order, then the LAN list.
  auto at = [&](const std::string& s) {
    for (size_t i = 0; i < fake.log.size(); ++i)
      if (fake.log[i] == s) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(at("lobby_startup_flag_b 1"), 0);
  EXPECT_LT(at("lobby_startup_flag_b 1"), at("lobby_startup_flag_a 1"));
  EXPECT_LT(at("lobby_startup_flag_a 1"), at("local_address_get"));
  EXPECT_EQ(fake.count("lobby_request_list"), 1);
  EXPECT_EQ(ui.model->netplay_view_flag, 1);
  EXPECT_TRUE(line_has("No lobbies yet - host one."));

  // Later frames neither read the file nor ask again.
  std::ofstream(kNpNetworkSettingsPath) << "lobby_url=other:1\n";
  frame();
  EXPECT_EQ(fake.count("lobby_startup_flag_b"), 1);
  EXPECT_EQ(fake.count("lobby_request_list"), 1);
  EXPECT_STREQ(ui.model->np_lobby_url, "lobby.example:443");

  // A file that gives an address hands it to the host.
  np_network_settings_reread();
  frame();
  ASSERT_EQ(fake.urls.size(), 1u);
  EXPECT_EQ(fake.urls[0], "other:1");
}

TEST_F(NetplayBrowser, LobbyRowsAndTheirCells) {
  auto rez = FakeBrowser::lobby("b", "Linked", 3, 4, 1, 12);
  rez.kind = 1;
  auto unmeasured = FakeBrowser::lobby("c", "Far", 1, 2, 0, -1);
  unmeasured.latency_estimated = 1;
  auto estimated = FakeBrowser::lobby("d", "Near", 1, 2, 0, 80);
  estimated.latency_estimated = 1;
  estimated.spectators_allowed = 1;
  estimated.max_spectators = 4;
  estimated.spectators = 2;
  fake.lobbies = {FakeBrowser::lobby("a", ""), rez, unmeasured, estimated};
  frame();
  frame();
  EXPECT_TRUE(line_has("Unnamed lobby"));
  EXPECT_TRUE(line_has("Linked  [REZ-Izev] [locked]"));
  EXPECT_TRUE(line_has("3/4"));
  EXPECT_TRUE(line_has("12 ms"));
  EXPECT_TRUE(line_has("—"));  // not measured, estimate or not
  EXPECT_TRUE(line_has("~80 ms"));
  EXPECT_TRUE(line_has("2/4"));
  EXPECT_FALSE(line_has("No lobbies yet"));
}

TEST_F(NetplayBrowser, ConnectionStatusLine) {
  LauncherModel* m = ui.model.get();
  m->netplay_mode = 2;
  fake.signin_state_answer = 2;
  fake.connected = 0;
  fake.connecting = 1;
  frame();
  // A connect under way is not started again; the list is asked for and the line says so.
  EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "lobby_connect"), 0);
  EXPECT_EQ(fake.count("lobby_request_list"), 1);
  EXPECT_EQ(fake.display_names, std::vector<std::string>{"Ana"});
  EXPECT_STREQ(m->np_status, "Connecting to lobby server…");
  frame();
  EXPECT_STREQ(m->np_status, "Connecting to lobby server…");
  // The connect ended without a connection.
  fake.connecting = 0;
  frame();
  EXPECT_STREQ(m->np_status, "Could not reach lobby server.");
  // Refresh connects again; once connected the line goes.
  np_footer_refresh(m);
  EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "lobby_connect"), 1);
  EXPECT_STREQ(m->np_status, "Connecting to lobby server…");
  EXPECT_EQ(m->np_selected_lobby, -1);
  fake.connected = 1;
  frame();
  EXPECT_STREQ(m->np_status, "");
}

TEST_F(NetplayBrowser, PlayersOnlinePanelNeedsTheWidthAndHidesBlockedOthers) {
  ui.model->netplay_mode = 2;
  fake.signin_state_answer = 2;
  fake.online = {FakeBrowser::player("Me", "acc-me", 1), FakeBrowser::player("Troll", "acc-troll"),
                 FakeBrowser::player("Friend", "acc-friend")};
  tessil_moderation_set("acc-troll", "Troll", 2);
  tessil_moderation_set("acc-me", "Me", 2);  // blocking oneself does not hide oneself
  const float pad = 2 * ImGui::GetStyle().WindowPadding.x;
  frame(879 + pad);
  EXPECT_FALSE(line_has("PLAYERS ONLINE"));
  EXPECT_EQ(fake.count("online_get"), 0);
  frame(880 + pad);
  EXPECT_TRUE(line_has("PLAYERS ONLINE"));
  EXPECT_TRUE(line_has("Me"));
  EXPECT_TRUE(line_has("(you)"));
  EXPECT_TRUE(line_has("Friend"));
  EXPECT_FALSE(line_has("Troll"));
  // The host learns the blocked list once per connection.
  EXPECT_EQ(fake.pushed_blocks.size(), 1u);
  EXPECT_EQ(fake.pushed_blocks[0], "acc-troll;acc-me");
}

TEST_F(NetplayBrowser, JoiningTheSelectedLobby) {
  LauncherModel* m = ui.model.get();
  fake.lobbies = {FakeBrowser::lobby("lan:10.0.0.5:7000", "LAN room", 1, 0),
                  FakeBrowser::lobby("srv-2", "Locked", 1, 3, 1)};

  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "Select a lobby from the server list.");
  m->np_selected_lobby = 7;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "Selected lobby is no longer available.");

  // A locked lobby asks for the password first and does not join yet.
  m->np_selected_lobby = 1;
  std::strcpy(m->np_join_password, "stale");
  np_join_selected(m);
  EXPECT_EQ(m->np_join_password_open, 1);
  EXPECT_STREQ(m->np_join_password, "");
  EXPECT_EQ(fake.count("lobby_join"), 0);

  // A LAN room: joined with an empty password and a guest port, its address kept; a room that
  // does not say its size gets the game's LAN size.
  m->np_join_password_open = 0;
  m->np_selected_lobby = 0;
  np_join_selected(m);
  ASSERT_EQ(fake.joins.size(), 1u);
  EXPECT_EQ(fake.joins[0].password, "");
  EXPECT_EQ(fake.joins[0].bind.rfind("0.0.0.0:", 0), 0u);
  EXPECT_EQ(m->np_direct_room, 1);
  EXPECT_STREQ(m->np_room_address, "10.0.0.5:7000");
  EXPECT_EQ(m->np_room_size, 2);
  EXPECT_EQ(m->view, 3);  // the host's lobby_active moves the launcher on, not the join

  fake.join_answer = -3;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  fake.join_answer = -9;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "Could not join lobby.");
}

TEST_F(NetplayBrowser, PasswordPromptJoinsWithTheTypedPassword) {
  LauncherModel* m = ui.model.get();
  m->view = 0;  // the prompt is the frame's, whatever the view
  fake.lobbies = {FakeBrowser::lobby("srv-2", "Locked", 1, 3, 1)};
  m->np_selected_lobby = 0;
  np_join_selected(m);
  frame();
  ASSERT_TRUE(line_has("Password"));
  std::strcpy(m->np_join_password, "hunter2");
  fake.join_answer = -2;
  click("Join");
  EXPECT_STREQ(m->np_join_status, "Incorrect password.");
  EXPECT_EQ(m->np_join_password_open, 1);
  fake.join_answer = 0;
  frame();
  click("Join");
  ASSERT_EQ(fake.joins.size(), 2u);
  EXPECT_EQ(fake.joins[1].password, "hunter2");
  EXPECT_EQ(m->np_join_password_open, 0);
  EXPECT_EQ(m->np_direct_room, 0);
  EXPECT_EQ(m->np_room_size, 3);
  // The password is gone once the prompt closed.
  EXPECT_STREQ(m->np_join_password, "");
}

TEST_F(NetplayBrowser, NoFreeGuestPortStopsTheJoin) {
  LauncherModel* m = ui.model.get();
  fake.lobbies = {FakeBrowser::lobby("srv-1", "Open")};
  m->np_selected_lobby = 0;
  {
    cvx::test::HeldUdpPorts held(7778, 7809);
    ASSERT_TRUE(held.all());
    np_join_selected(m);
  }
  EXPECT_STREQ(m->np_status, "No free UDP port near 7778. Try again.");
  EXPECT_EQ(fake.count("lobby_join"), 0);
}

TEST_F(NetplayBrowser, SettingsFileIsWrittenWholeWithoutLineBreaksInValues) {
  LauncherModel* m = ui.model.get();
  // A host that hands over an address with line breaks must not add keys to the file.
  std::strcpy(m->np_lobby_url, "lobby.example\r\npreferred_port=1\n:443");
  std::strcpy(m->np_host_ip, "192.168.1.4");
  m->np_preferred_ip[0] = '\0';
  std::strcpy(m->np_host_port, "77\r\n78");
  std::strcpy(m->np_lobby_password, "never-on-disk");
  ASSERT_TRUE(np_save_network_settings(m));
  const std::string text = read_file(kNpNetworkSettingsPath);
  EXPECT_EQ(text,
            "lobby_url=lobby.examplepreferred_port=1:443\n"
            "preferred_ip=192.168.1.4\n"
            "preferred_port=7778\n");
  EXPECT_EQ(text.find("never-on-disk"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::string(kNpNetworkSettingsPath) + ".tmp"));
  EXPECT_EQ(configparser_read((folder.path() / kNpNetworkSettingsPath).string()),
            "lobby_url|lobby.examplepreferred_port=1:443\n"
            "preferred_ip|192.168.1.4\n"
            "preferred_port|7778\n");

  // Read back: the same three values.
  auto back = cvx::test::zeroed_model();
  EXPECT_EQ(np_load_network_settings(back.get()), kNpSettingsLobbyUrl | kNpSettingsIp | kNpSettingsPort);
  EXPECT_STREQ(back->np_lobby_url, "lobby.examplepreferred_port=1:443");
  EXPECT_STREQ(back->np_host_ip, "192.168.1.4");
  EXPECT_STREQ(back->np_preferred_ip, "192.168.1.4");
  EXPECT_STREQ(back->np_host_port, "7778");

  // An over-long line's tail is not read as a line of its own.
  std::ofstream(kNpNetworkSettingsPath) << "lobby_url=" << std::string(330, 'a') << "preferred_port=1\n";
  auto longer = cvx::test::zeroed_model();
  EXPECT_EQ(np_load_network_settings(longer.get()), kNpSettingsLobbyUrl);
  EXPECT_EQ(std::strlen(longer->np_lobby_url), 255u);
}

TEST_F(NetplayBrowser, NetworkSettingsDialogSavesAndReconnects) {
  LauncherModel* m = ui.model.get();
  std::strcpy(m->np_lobby_url, "old:1");
  np_footer_network_settings(m);
  frame();
  EXPECT_STREQ(m->np_lobby_url_edit, "old:1");
  std::strcpy(m->np_lobby_url_edit, "new:2");
  click("Save");
  EXPECT_EQ(m->np_network_settings_open, 0);
  EXPECT_STREQ(m->np_lobby_url, "new:2");
  ASSERT_EQ(fake.urls.size(), 1u);
  EXPECT_EQ(fake.urls[0], "new:2");
  EXPECT_NE(read_file(kNpNetworkSettingsPath).find("lobby_url=new:2\n"), std::string::npos);
  EXPECT_GE(fake.count("lobby_request_list"), 1);
}

TEST_F(NetplayBrowser, JoinDirectNeedsAnAddressAndAPortAndJoinsTheLanRoom) {
  LauncherModel* m = ui.model.get();
  np_footer_join_direct(m);
  ASSERT_EQ(m->np_direct_open, 1);
  // The button stays disabled without a host address or with a port outside 1..65535.
  const char* refused[][2] = {{"", "7777"}, {"10.0.0.2", ""}, {"10.0.0.2", "0"}, {"10.0.0.2", "65536"},
                              {"10.0.0.2", "77a"}};
  for (const auto& c : refused) {
    std::strcpy(m->np_direct_host, c[0]);
    std::strcpy(m->np_direct_port, c[1]);
    click("Join Direct");
    EXPECT_TRUE(fake.joins.empty()) << c[0] << " " << c[1];
  }
  std::strcpy(m->np_direct_host, "10.0.0.2");
  std::strcpy(m->np_direct_port, "7790");
  std::strcpy(m->np_direct_password, "pw");
  const struct {
    int answer;
    const char* status;
  } failures[] = {
      {-2, "Incorrect password."},
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-7, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  for (const auto& f : failures) {
    fake.join_answer = f.answer;
    click("Join Direct");
    EXPECT_STREQ(m->np_direct_status, f.status);
    EXPECT_EQ(m->np_direct_open, 1);
  }
  fake.join_answer = 0;
  click("Join Direct");
  ASSERT_EQ(fake.joins.size(), 4u);
  EXPECT_EQ(fake.joins.back().id, "lan:10.0.0.2:7790");
  EXPECT_EQ(fake.joins.back().password, "pw");
  EXPECT_EQ(m->np_direct_open, 0);
  EXPECT_EQ(m->np_direct_room, 1);
  EXPECT_STREQ(m->np_room_address, "10.0.0.2:7790");
  EXPECT_STREQ(m->np_direct_status, "");
  EXPECT_STREQ(m->np_direct_password, "");  // not kept once the dialog closed
}
