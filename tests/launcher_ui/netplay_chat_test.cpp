// The player menu, the "Report Message" modal and the chat panel, drawn headless against the
// fake netplay table and a moderation list in a temporary folder.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher/launcher_emoji.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_moderation.h"
#include "launcher_ui/netplay_screens.h"
#include "netplay_fake_table.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
using cvx::test::FakeNetplay;

namespace {

// Fixture that draws one piece of UI per frame and records it twice: seen holds the texts that
// reach the text hook with their positions, drawn holds what ImGui rendered. Both are refilled by
// frame(), so a test must draw a text before it can check it or click on it.
class NetplayUi : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme, ImVec2(1200, 800));
    model = cvx::test::zeroed_model();
    table = fake.table();
    model->netplay = &table;
    model->netplay_available = 1;
    model->netplay_mode = 2;
    // The hook gets the fixture through its context pointer, because a lambda that captures cannot
    // be passed as a plain function pointer.
    launcher_i18n_set_text_hook(
        [](const char* t, void* ctx) {
          auto* self = static_cast<NetplayUi*>(ctx);
          // A text can be looked up outside a frame, where ImGui has no current window to ask for
          // a cursor; such a text is recorded at 0,0.
          const bool in_frame = ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope;
          self->seen.push_back({t, in_frame ? ImGui::GetCursorScreenPos() : ImVec2()});
        },
        this);
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/cvx_np_chat_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    tessil_moderation_load(dir.c_str());
  }
  void TearDown() override {
    cvx::test::headless_ui_close();
    // If mkdtemp failed, dir is still empty and the command removes nothing.
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // One frame; `drawn` receives every text ImGui rendered in it.
  void frame(const std::function<void()>& draw) {
    // Positions from an earlier frame would send at() to places where widgets no longer are.
    seen.clear();
    ImGui::NewFrame();
    // The window is pinned to the origin and fills the display, so the fixed points used by some
    // tests stay inside it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("np", nullptr, ImGuiWindowFlags_NoDecoration);
    // LogToBuffer appends to the context's buffer; clearing it first keeps this frame's text apart
    // from anything logged before.
    GImGui->LogBuffer.clear();
    ImGui::LogToBuffer();
    draw();
    // Copied before LogFinish, which ends the capture and empties the buffer.
    drawn = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
  }
  // A click takes three frames: hover, press, release. ImGui buttons react by default to a release
  // over the item that was pressed, so setting and clearing the button within one frame would do
  // nothing. The pointer stays at the point afterwards.
  void click(ImVec2 at, const std::function<void()>& draw, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
  }
  // Matches a whole hooked text. Player-written text is checked with drew() instead, which finds
  // any part of the rendered output.
  bool shown(const std::string& t) const {
    for (const auto& s : seen)
      if (s.text == t) return true;
    return false;
  }
  bool drew(const std::string& t) const { return drawn.find(t) != std::string::npos; }
  // Searches from the end, so a text drawn more than once yields its latest place, such as the one
  // in a popup over the window. The 4 pixels move the point from the item's corner to its inside.
  // A missing text fails the test and returns a point off the screen, so the click that follows
  // hits nothing.
  ImVec2 at(const std::string& t) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->text == t) return ImVec2(it->at.x + 4, it->at.y + 4);
    ADD_FAILURE() << "not drawn: " << t;
    return ImVec2(-100, -100);
  }

  // The position is the cursor at the moment of the lookup, before the widget that uses the text
  // is submitted. It fits widgets that are drawn right at the cursor.
  struct Seen {
    std::string text;
    ImVec2 at;
  };
  std::vector<Seen> seen;
  std::string drawn;
  LauncherTheme theme{};
  FakeNetplay fake;
  // The model points at this member, so clearing a slot here in the middle of a test takes it away
  // from the drawing code at once.
  TessilLauncherCNetplayCallbacks table{};
  std::unique_ptr<LauncherModel> model;
  std::string dir;
};

}  // namespace

TEST_F(NetplayUi, PlayerMenuModerationEntries) {
  // draw captures account and message by reference; assigning to them changes the player that the
  // next frame's menu is for.
  const char* account = "acc-bob";
  const char* message = nullptr;
  auto draw = [&] {
    ImGui::TextUnformatted(T("Bob"));
    // The menu belongs to the item drawn just before it, which is why the right click goes to
    // "Bob".
    np_player_menu(model.get(), theme, account, "Bob", message);
    draw_netplay_report_modal(model.get(), theme);
  };
  auto open_menu = [&] {
    // The first frame records where "Bob" is; the one after the click draws the opened menu, so
    // that its entries can be found.
    frame(draw);
    click(at("Bob"), draw, 1);
    frame(draw);
  };

  // Direct (non-online) mode: no menu at all.
  model->netplay_mode = 1;
  open_menu();
  EXPECT_FALSE(shown("Ignore Player"));
  model->netplay_mode = 2;

  // A signed-out player: only the explanation.
  account = "";
  open_menu();
  EXPECT_TRUE(shown("Signed-out players cannot be ignored:"));
  EXPECT_FALSE(shown("Ignore Player"));
  EXPECT_FALSE(shown("Moderation list..."));
  ImGui::GetIO().MousePos = ImVec2(1100, 700);
  click(ImVec2(1100, 700), draw);  // closes the menu

  // Seat rows pass no message id: no report entry. Ignore stores the name as the label.
  account = "acc-bob";
  open_menu();
  ASSERT_TRUE(shown("Ignore Player"));
  EXPECT_TRUE(shown("Block Player"));
  EXPECT_FALSE(shown("Report Message..."));
  click(at("Ignore Player"), draw);
  // Level 1 is ignored, 2 is blocked and 0 is neither.
  EXPECT_EQ(tessil_moderation_level(account), 1);
  char label[64];
  // The list was loaded from a new, empty folder, so the player just ignored is entry 0. The null
  // arguments skip the values this test does not need.
  ASSERT_EQ(tessil_moderation_get(0, nullptr, 0, label, sizeof label, nullptr), 1);
  EXPECT_STREQ(label, "Bob");

  // Blocked: "Ignore Player" is disabled (a click changes nothing); "Block Player" unblocks.
  tessil_moderation_set(account, "Bob", 2);
  open_menu();
  click(at("Ignore Player"), draw);
  EXPECT_EQ(tessil_moderation_level(account), 2);
  open_menu();
  click(at("Block Player"), draw);
  EXPECT_EQ(tessil_moderation_level(account), 0);

  open_menu();
  click(at("Moderation list..."), draw);
  EXPECT_TRUE(model->np_moderation_open);

  // A chat line of another player offers the report, which fills the report state.
  message = "msg-42";
  // Leftovers of an earlier report: the empty note and reason 0 checked below then prove that the
  // menu entry resets both.
  std::snprintf(model->np_report_note, sizeof model->np_report_note, "old note");
  model->np_report_reason = 5;
  open_menu();
  ASSERT_TRUE(shown("Report Message..."));
  click(at("Report Message..."), draw);
  EXPECT_TRUE(model->np_report_open);
  EXPECT_STREQ(model->np_report_message_id, "msg-42");
  EXPECT_STREQ(model->np_report_name, "Bob");
  EXPECT_STREQ(model->np_report_note, "");
  EXPECT_EQ(model->np_report_reason, 0);

  // Without the report slot the entry is not offered.
  model->np_report_open = 0;
  // A frame with the flag down lets the modal close. While it is open it blocks the window behind
  // it, and the right click on "Bob" would not arrive.
  frame(draw);
  table.report_message = nullptr;
  open_menu();
  EXPECT_TRUE(shown("Ignore Player"));
  EXPECT_FALSE(shown("Report Message..."));
}

TEST_F(NetplayUi, ReportModalSendsAndKeepsAFailedReport) {
  auto draw = [&] { draw_netplay_report_modal(model.get(), theme); };
  frame(draw);
  EXPECT_FALSE(shown("Reason"));  // closed

  model->np_report_open = 1;
  std::snprintf(model->np_report_message_id, sizeof model->np_report_message_id, "m-1");
  std::snprintf(model->np_report_name, sizeof model->np_report_name, "Bob");
  model->np_report_reason = 99;  // out of range: back to the first reason
  frame(draw);
  // A modal that has just opened settles its size and place on its second frame, so positions are
  // taken from that one.
  frame(draw);
  EXPECT_TRUE(shown("Reporting a message from"));
  EXPECT_EQ(model->np_report_reason, 0);

  // Choose "Spam" in the combo.
  click(at("Harassment"), draw);
  // The click opened the combo through its preview text, the current reason; this frame records
  // the entries of the open list.
  frame(draw);
  click(at("Spam"), draw);
  EXPECT_EQ(model->np_report_reason, 4);

  std::snprintf(model->np_report_note, sizeof model->np_report_note, "flooding");
  // A nonzero answer is a failed send. The modal must then stay open with reason and note
  // untouched, so the player can try again.
  fake.report_answer = 1;
  frame(draw);
  click(at("Send Report"), draw);
  ASSERT_EQ(fake.reports.size(), 1u);
  EXPECT_EQ(fake.reports[0].ids, std::vector<std::string>{"m-1"});
  // The host receives the reason as a lower-case key, neither the caption "Spam" nor the index 4.
  EXPECT_EQ(fake.reports[0].reason, "spam");
  EXPECT_EQ(fake.reports[0].note, "flooding");
  EXPECT_TRUE(model->np_report_open);
  EXPECT_STREQ(model->np_report_error, "Could not send the report. Are you still connected?");
  EXPECT_EQ(model->np_report_reason, 4);
  EXPECT_STREQ(model->np_report_note, "flooding");

  // Sent again, it goes through and the modal closes.
  fake.report_answer = 0;
  // The failure was handled during the click, so the button is located again in a frame drawn with
  // the state it left.
  frame(draw);
  click(at("Send Report"), draw);
  ASSERT_EQ(fake.reports.size(), 2u);
  EXPECT_FALSE(model->np_report_open);
  EXPECT_STREQ(model->np_status, "Report sent to the moderation queue.");
  frame(draw);
  frame(draw);
  EXPECT_FALSE(shown("Reporting a message from"));

  // Cancel closes without a call.
  model->np_report_open = 1;
  frame(draw);
  click(at("Cancel"), draw);
  EXPECT_FALSE(model->np_report_open);
  EXPECT_EQ(fake.reports.size(), 2u);

  // Without a table "Send Report" stays disabled.
  model->netplay = nullptr;
  model->netplay_available = 0;
  model->np_report_open = 1;
  frame(draw);
  frame(draw);
  ASSERT_TRUE(shown("Send Report"));
  click(at("Send Report"), draw);
  EXPECT_TRUE(model->np_report_open);
  EXPECT_EQ(fake.reports.size(), 2u);
}

TEST_F(NetplayUi, ChatPanelLogAndSending) {
  char input[256] = "";
  // input, last and refocus belong to the caller and must outlive the frames. The panel stores the
  // id of the newest message in last and can tell from it when something new has arrived.
  unsigned last = 0;
  bool refocus = false;
  auto draw = [&] {
    // The chat access is built from the model in each frame, so later changes to the table or the
    // message list take effect on the next draw.
    draw_chat_panel(model.get(), theme, np_lobby_chat_io(model.get()), "lobby_chat", "CHAT",
                    "Say hello — everyone in the room sees this.", "Message the lobby…",
                    "Chat is not available in this room.", input, &last, &refocus);
  };
  frame(draw);
  EXPECT_TRUE(shown("CHAT"));
  EXPECT_TRUE(shown("Say hello — everyone in the room sees this."));

  // Messages only from ignored players: nothing shown, and no empty text either.
  tessil_moderation_set("acc-troll", "Troll", 1);
  fake.lobby_chat = {FakeNetplay::message(1, "Troll", "spam spam", "acc-troll", "m1")};
  frame(draw);
  EXPECT_FALSE(shown("Say hello — everyone in the room sees this."));
  EXPECT_FALSE(drew("spam spam"));
  // A hidden message still counts as handled: id 1 is stored although its line was not drawn.
  EXPECT_EQ(last, 1u);

  // An empty sender shows "?", system notices have no sender, own lines are shown.
  fake.lobby_chat.push_back(FakeNetplay::message(2, "", "hello from nobody", "acc-x", "m2"));
  // The last two arguments are the own-line flag and the system-notice flag: 0, 1 makes a notice,
  // and a single 1 on the next line marks the player's own message.
  fake.lobby_chat.push_back(FakeNetplay::message(3, "", "Ann joined", "", "", 0, 1));
  fake.lobby_chat.push_back(FakeNetplay::message(4, "Me", "my line", "acc-me", "m4", 1));
  frame(draw);
  EXPECT_TRUE(drew("?"));
  EXPECT_TRUE(drew("hello from nobody"));
  EXPECT_TRUE(drew("Ann joined"));
  EXPECT_TRUE(drew("my line"));
  EXPECT_FALSE(drew("spam spam"));
  EXPECT_EQ(last, 4u);

  // Sending trims blanks at both ends; a blank message stays in the field unsent.
  std::snprintf(input, sizeof input, "   ");
  frame(draw);
  click(at("Send"), draw);
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_STREQ(input, "   ");
  std::snprintf(input, sizeof input, "  gg wp  ");
  // No extra frame is needed after changing input: the first frame of the click already reads the
  // new text, and the button has not moved.
  click(at("Send"), draw);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0], "gg wp");
  EXPECT_STREQ(input, "");

  // A failed send keeps the text and says so on the status line.
  fake.chat_send_answer = 1;
  std::snprintf(input, sizeof input, "again");
  click(at("Send"), draw);
  // The fake records the refused attempt as well, so two sends are listed though one went through.
  EXPECT_EQ(fake.sent.size(), 2u);
  EXPECT_STREQ(input, "again");
  EXPECT_STREQ(model->np_status, "Chat is not available in this room.");

  // Without a send slot nothing is lost either.
  table.lobby_chat_send = nullptr;
  click(at("Send"), draw);
  EXPECT_STREQ(input, "again");
}

TEST_F(NetplayUi, ChatPanelPlayerMenuAndScrolling) {
  char input[256] = "";
  unsigned last = 0;
  bool refocus = false;
  auto draw = [&] {
    draw_chat_panel(model.get(), theme, np_lobby_chat_io(model.get()), "lobby_chat", "CHAT", "empty", "hint",
                    "failed", input, &last, &refocus);
  };
  fake.lobby_chat = {FakeNetplay::message(1, "Me", "mine", "acc-me", "m1", 1),
                     FakeNetplay::message(2, "Bob", "theirs", "acc-bob", "m2")};
  frame(draw);
  frame(draw);
  ImGuiWindow* log = nullptr;
  // ImGui builds a child window's full name from its parent's name and an id, so the log is found
  // by the part the panel chose.
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::strstr(w->Name, "##chat_log")) log = w;
  ASSERT_NE(log, nullptr);
  // Chat lines are located by layout instead of at(). One row is a font height plus the item
  // spacing: with 16 and 4, for example, the second message would start 20 pixels below the first.
  // This holds as long as each message fits on one line.
  const float line = ImGui::GetFontSize() + GImGui->Style.ItemSpacing.y;
  const ImVec2 first(log->DC.CursorStartPos.x + 4, log->DC.CursorStartPos.y + 4);
  // Own line: no menu.
  click(first, draw, 1);
  frame(draw);
  EXPECT_FALSE(shown("Ignore Player"));
  click(ImVec2(1100, 10), draw);
  // Another player's line: the menu with the report entry for that message.
  click(ImVec2(first.x, first.y + line), draw, 1);
  frame(draw);
  ASSERT_TRUE(shown("Report Message..."));
  click(at("Report Message..."), draw);
  EXPECT_STREQ(model->np_report_message_id, "m2");
  EXPECT_STREQ(model->np_report_name, "Bob");

  // A long log follows new messages, and otherwise keeps the player's scroll position.
  fake.lobby_chat.clear();
  for (int i = 1; i <= 80; ++i) fake.lobby_chat.push_back(FakeNetplay::message(i, "Bob", "line", "acc-bob", "m"));
  // ImGui derives the scroll range from the content measured a frame earlier and applies a
  // requested scroll in a later one, so following the log's end needs a few frames to settle.
  frame(draw);
  frame(draw);
  frame(draw);
  EXPECT_GT(log->Scroll.y, 0.0f);
  EXPECT_FLOAT_EQ(log->Scroll.y, log->ScrollMax.y);
  log->Scroll.y = 0;
  // FLT_MAX means that no scroll is requested. A request still pending from following the log
  // would otherwise undo the jump to the top.
  log->ScrollTarget.y = FLT_MAX;
  frame(draw);
  frame(draw);
  EXPECT_FLOAT_EQ(log->Scroll.y, 0.0f);
  // Id 81 is above the stored 80, which makes it new; it pulls the log to its end even from the
  // very top.
  fake.lobby_chat.push_back(FakeNetplay::message(81, "Bob", "new", "acc-bob", "m"));
  frame(draw);
  frame(draw);
  EXPECT_FLOAT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_EQ(last, 81u);
}

TEST_F(NetplayUi, WithoutTableNothingIsCalled) {
  // The table is there but netplay is not offered: no slot is called by the panel or the modals.
  model->netplay_available = 0;
  char input[256] = "hi";
  unsigned last = 0;
  bool refocus = false;
  auto draw = [&] {
    ImGui::TextUnformatted(T("Bob"));
    np_player_menu(model.get(), theme, "acc", "Bob", "m1");
    draw_chat_panel(model.get(), theme, np_lobby_chat_io(model.get()), "lobby_chat", "CHAT", "empty", "hint",
                    "failed", input, &last, &refocus);
    draw_netplay_modals(model.get(), &theme);
  };
  frame(draw);
  click(at("Send"), draw);
  click(at("Bob"), draw, 1);
  frame(draw);
  EXPECT_FALSE(shown("Report Message..."));
  // The fake logs the calls made to its slots, so an empty log shows that the offered flag is
  // respected although the table pointer is set.
  EXPECT_TRUE(fake.log.empty());
  EXPECT_STREQ(input, "hi");
}

TEST_F(NetplayUi, IgnoredAndBlockedModalListsAndRemoves) {
  auto draw = [&] { draw_netplay_modals(model.get(), &theme); };
  frame(draw);
  EXPECT_FALSE(shown("Nobody is ignored or blocked."));  // closed
  model->np_moderation_open = 1;
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Nobody is ignored or blocked."));

  tessil_moderation_set("acc-a", "Ann", 1);
  // An entry stored without a name is listed as "(unknown)", so it can still be recognised as a
  // row and removed.
  tessil_moderation_set("acc-b", "", 2);
  frame(draw);
  EXPECT_TRUE(shown("(unknown)"));
  EXPECT_TRUE(shown("Ignored"));
  EXPECT_TRUE(shown("Blocked"));
  // The first "Remove" belongs to Ann.
  ImVec2 first_remove(-1, -1);
  // Searched from the front, unlike at(): with two rows, at("Remove") would give the last button
  // and remove acc-b.
  for (const auto& s : seen)
    if (s.text == "Remove") {
      first_remove = ImVec2(s.at.x + 4, s.at.y + 4);
      break;
    }
  click(first_remove, draw);
  EXPECT_EQ(tessil_moderation_level("acc-a"), 0);
  EXPECT_EQ(tessil_moderation_level("acc-b"), 2);
  EXPECT_TRUE(model->np_moderation_open);
  // With Ann's row gone the layout can shift, so "Close" is located in a fresh frame.
  frame(draw);
  click(at("Close"), draw);
  EXPECT_FALSE(model->np_moderation_open);
  frame(draw);
  EXPECT_FALSE(shown("Ignored"));
  // Listing and removing entries in this dialog works on the local list and calls no netplay slot.
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(NetplayUi, ChatShowsEmojiAsSpritesAndSendsThemAsEmoji) {
  if (!std::ifstream("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf").good())
    GTEST_SKIP() << "no colour emoji font installed";
  tessil_emoji_set_font_path(nullptr);
  // Sprite codes are handed out from U+E000 on; resetting makes the emoji below the first one,
  // whatever ran before in the same process.
  emoji_reset_for_tests();
  g_emoji_px = 16;
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  char sprite[16];
  emoji_display(grin.c_str(), sprite, sizeof sprite);
  // U+E000 takes three bytes in UTF-8, EE 80 80, while the emoji itself takes four.
  ASSERT_STREQ(sprite, "\xEE\x80\x80") << "the first sprite is U+E000";

  char input[256] = "";
  unsigned last = 0;
  bool refocus = false;
  auto draw = [&] {
    draw_chat_panel(model.get(), theme, np_lobby_chat_io(model.get()), "lobby_chat", "CHAT", "empty", "hint",
                    "failed", input, &last, &refocus);
  };
  fake.lobby_chat = {FakeNetplay::message(1, ("Bob " + grin).c_str(), ("gg " + grin).c_str(), "acc-bob", "m1")};
  frame(draw);
  EXPECT_TRUE(drew(std::string("Bob ") + sprite));
  EXPECT_TRUE(drew(std::string("gg ") + sprite));
  // The emoji's own bytes must not reach ImGui's text; its sprite character stands in their place
  // in both name and message.
  EXPECT_FALSE(drew(grin));

  // The input field holds the sprite form, as it is displayed; sending has to turn it back into
  // the real emoji, since the sprite code means nothing to other players.
  std::snprintf(input, sizeof input, "nice %s", sprite);
  click(at("Send"), draw);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0], "nice " + grin);
  // The sprite assignments are global state and would otherwise carry over into the next test.
  emoji_reset_for_tests();
}
