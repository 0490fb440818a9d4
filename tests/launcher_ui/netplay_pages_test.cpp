// The netplay mode page and the sign-in page, drawn headless with and without the fake netplay
// table. The pages' timers read ImGui's clock, which the tests move by the frame's delta time.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_ui/launcher_views.h"
#include "launcher_ui/netplay_screens.h"
#include "netplay_fake_table.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
using cvx::test::FakeNetplay;

namespace {

constexpr const char* kNotAvailable = "Online play is not available in this build.";
constexpr const char* kNeedsSignin = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
constexpr const char* kFindPlayers =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char* kChecking = "Checking your saved sign-in…";
constexpr const char* kStill = "Still checking your saved sign-in. Online play requires sign-in.";

class NetplayPages : public ::testing::Test {
protected:
  void SetUp() override {
    table = fake.table();
    // The pages' wait timers are file statics: a frame of each page in state 0 stops them, as
    // it would in the program.
    ui.model->view = 8;
    frame();
    ui.model->view = 9;
    frame();
    ui.model->netplay = &table;
    ui.model->netplay_available = 1;
    ui.model->view = 8;
    fake.log.clear();
  }

  // Draws the page of the current view (nothing for the others), keeping the lines ImGui
  // rendered as text in `lines`.
  void draw() {
    ImGui::LogToBuffer();
    if (ui.model->view == 8) draw_netplay_mode_page(ui.model.get(), &ui.theme);
    if (ui.model->view == 9) draw_netplay_signin_page(ui.model.get(), &ui.theme);
    ImGuiContext* g = ImGui::GetCurrentContext();
    std::istringstream in(g->LogBuffer.c_str());
    ImGui::LogFinish();
    g->LogBuffer.clear();
    lines.clear();
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // One frame after `seconds` of ImGui time.
  void frame(float seconds = 1.0f / 60.0f) {
    ImGui::GetIO().DeltaTime = seconds;
    ui.frame([this] { draw(); });
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  }
  void click(const char* text) {
    ui.click_text(text, [this] { draw(); });
  }
  bool line(const std::string& l) const {
    for (const auto& s : lines)
      if (s == l) return true;
    return false;
  }
  bool line_prefix(const std::string& p) const {
    for (const auto& s : lines)
      if (s.rfind(p, 0) == 0) return true;
    return false;
  }
  // The Online card's description this frame and whether the card was drawn disabled.
  void expect_online(const char* desc, bool enabled) {
    const auto* s = ui.find(desc, 0);  // the card comes before a status line of the same text
    ASSERT_TRUE(s) << desc;
    EXPECT_EQ(s->disabled, !enabled) << desc;
  }
  bool any_status_line() const {
    return line_prefix("Checking") || line_prefix("Still checking") || line_prefix("Signed in as") ||
           line_prefix("Not signed in");
  }

  cvx::test::UiHarness ui;
  FakeNetplay fake;
  TessilLauncherCNetplayCallbacks table{};
  std::vector<std::string> lines;
};

TEST_F(NetplayPages, WithoutATableOnlyTheLanCardWorksAndNoSlotIsCalled) {
  // Present but not offered (netplay off) must count as no table as well.
  ui.model->netplay_available = 0;
  std::strcpy(ui.model->np_status, "old status");
  ui.model->netplay_view_flag = 1;
  frame();
  expect_online(kNotAvailable, false);
  EXPECT_FALSE(any_status_line());
  EXPECT_FALSE(ui.find("LAN / Direct IP")->disabled);

  // The disabled Online card does nothing.
  click("Online Netplay");
  EXPECT_EQ(ui.model->view, 8);

  click("LAN / Direct IP");
  EXPECT_EQ(ui.model->view, 3);
  EXPECT_EQ(ui.model->netplay_mode, 1);
  EXPECT_STREQ(ui.model->np_status, "");
  EXPECT_EQ(ui.model->netplay_view_flag, 0);

  // The sign-in page shows its texts; only Back does something.
  ui.model->view = 9;
  frame();
  EXPECT_TRUE(ui.shown("SIGN IN"));
  click("Sign in with Discord");
  EXPECT_EQ(ui.model->view, 9);
  frame();
  click("Back");
  EXPECT_EQ(ui.model->view, 8);
  EXPECT_TRUE(fake.log.empty()) << fake.log.front();
}

TEST_F(NetplayPages, OnlineCardFollowsTheHostsSlotsAndSignInState) {
  struct Case {
    const char* what;
    bool has_state, has_connect;
    int available, state;
    const char* desc;
    bool enabled;
  };
  const Case cases[] = {
      {"no signin_state, no lobby_connect", false, false, 1, 0, kNotAvailable, false},
      {"no signin_state", false, true, 1, 0, kNeedsSignin, true},
      {"signed out", true, true, 1, 0, kFindPlayers, true},
      {"sign-in unavailable", true, true, 0, 0, kNeedsSignin, true},
      {"signed out, no lobby_connect", true, false, 1, 0, kNotAvailable, false},
      {"failed", true, true, 1, 3, kFindPlayers, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table = fake.table();
    if (!c.has_state) table.signin_state = nullptr;
    if (!c.has_connect) table.lobby_connect = nullptr;
    fake.signin_available_answer = c.available;
    fake.signin_state_answer = c.state;
    fake.log.clear();
    frame();
    expect_online(c.desc, c.enabled);
    EXPECT_EQ(fake.count("lobby_poll"), 1);
    EXPECT_EQ(fake.count("lobby_connect"), 0);  // only its presence counts here
  }
}

TEST_F(NetplayPages, StatusLineUnderTheCards) {
  fake.signin_state_answer = 3;
  frame();
  EXPECT_TRUE(line("Not signed in")) << (lines.empty() ? "" : lines.back());

  fake.signin_error_text = "The browser page was closed.";
  frame();
  EXPECT_TRUE(line("Not signed in — The browser page was closed."));

  // A failure the host cannot offer a sign-in for has no status line.
  fake.signin_available_answer = 0;
  frame();
  EXPECT_FALSE(any_status_line());

  fake.signin_available_answer = 1;
  fake.signin_state_answer = 2;
  fake.signin_name = "Ana";
  frame();
  EXPECT_TRUE(line_prefix("Signed in as"));
  EXPECT_NE(lines.back().find("Ana"), std::string::npos);
  // The status line sits 190 pixels under the cards' top.
  EXPECT_NEAR(ui.find("Signed in as")->pos.y - ui.find("LAN / Direct IP")->pos.y, 190.0f, 0.5f);
}

TEST_F(NetplayPages, QuietCheckOfASavedSignInEnablesTheCardAfterFiveSeconds) {
  fake.signin_state_answer = 1;
  frame();
  expect_online(kChecking, false);
  EXPECT_TRUE(line(kChecking));

  frame(4.8f);
  expect_online(kChecking, false);

  frame(1.2f);  // 6 s into the check
  expect_online(kFindPlayers, true);
  EXPECT_TRUE(line(kStill));
  EXPECT_FALSE(line(kChecking));

  // Still unsure of the account: the card leads to the sign-in page.
  click("Online Netplay");
  EXPECT_EQ(ui.model->view, 9);

  // Leaving state 1 stops the wait; a new quiet check starts from zero.
  ui.model->view = 8;
  fake.signin_state_answer = 0;
  frame();
  fake.signin_state_answer = 1;
  frame();
  expect_online(kChecking, false);

  // Without lobby_connect there is no online play however long the check takes.
  table.lobby_connect = nullptr;
  frame(7.0f);
  expect_online(kNotAvailable, false);
  EXPECT_TRUE(line(kStill));
}

TEST_F(NetplayPages, SignedInOnlineCardGoesStraightToTheBrowser) {
  fake.signin_state_answer = 2;
  ui.model->netplay_view_flag = 1;
  frame();
  click("Online Netplay");
  EXPECT_EQ(ui.model->view, 3);
  EXPECT_EQ(ui.model->netplay_mode, 2);
  EXPECT_EQ(ui.model->netplay_view_flag, 0);
  EXPECT_STREQ(ui.model->np_status, "Connecting to lobby server…");
}

TEST_F(NetplayPages, SignInPageWaitsRetriesAndLeavesOnceSignedIn) {
  ui.model->view = 9;
  frame();
  click("Sign in with Discord");
  EXPECT_EQ(fake.count("signin_start"), 1);

  fake.signin_state_answer = 1;
  frame();
  EXPECT_TRUE(ui.shown("Waiting for Discord…"));
  EXPECT_FALSE(ui.shown("Sign in with Discord"));
  frame(9.8f);
  EXPECT_FALSE(ui.shown("Retry Discord Sign In"));
  frame(0.5f);  // more than 10 s
  EXPECT_TRUE(ui.shown("Retry Discord Sign In"));

  click("Retry Discord Sign In");
  EXPECT_EQ(fake.count("signin_start"), 2);
  frame();
  EXPECT_FALSE(ui.shown("Retry Discord Sign In"));  // a new 10-second wait
  frame(9.0f);
  EXPECT_FALSE(ui.shown("Retry Discord Sign In"));
  frame(1.5f);
  EXPECT_TRUE(ui.shown("Retry Discord Sign In"));

  // A failure shows the host's text under the button.
  fake.signin_state_answer = 3;
  fake.signin_error_text = "Discord said no.";
  frame();
  EXPECT_TRUE(line("Discord said no."));
  EXPECT_TRUE(ui.shown("Sign in with Discord"));

  // The browser sign-in completed: the page moves on by itself on that frame, drawing nothing.
  fake.signin_state_answer = 2;
  ui.model->netplay_view_flag = 1;
  frame();
  EXPECT_EQ(ui.model->view, 3);
  EXPECT_EQ(ui.model->netplay_mode, 2);
  EXPECT_EQ(ui.model->netplay_view_flag, 0);
  EXPECT_STREQ(ui.model->np_status, "Connecting to lobby server…");
  EXPECT_FALSE(ui.shown("SIGN IN"));
}

TEST_F(NetplayPages, SignInTokensNeverReachTheLauncher) {
  // A whole sign-in as the host runs it: the launcher sees states, a name and an error text,
  // never the host's token, so nothing of it can be in the model.
  ui.model->view = 8;
  fake.signin_state_answer = 0;
  frame();
  click("Online Netplay");
  ASSERT_EQ(ui.model->view, 9);
  frame();
  click("Sign in with Discord");
  fake.signin_state_answer = 1;
  frame(11.0f);
  frame();
  fake.signin_name = "Ana";
  fake.signin_state_answer = 2;
  frame();
  ASSERT_EQ(ui.model->view, 3);
  ui.model->view = 8;
  frame();
  const auto* bytes = reinterpret_cast<const char*>(ui.model.get());
  const std::string all(bytes, sizeof *ui.model);
  EXPECT_EQ(all.find(fake.signin_token), std::string::npos);
}

}  // namespace
