// The launcher frame in a headless Dear ImGui context (no back end: the font atlas is built in
// memory and frames are only laid out), the panel registry and the loop's event routing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/launcher_frame.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;

namespace {

// Fixture for tests that draw whole launcher frames. SetUp opens the shared headless harness and
// hands it texts_, so each frame() leaves behind the strings it drew and shown() can look them up.
// A test changes model_ first and then calls frame(), since the model is read while drawing.
class Headless : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_);
    // These frames run with no current theme, as before the back end has started.
    g_th = nullptr;
    model_ = cvx::test::zeroed_model();
    model_->title = "Demo";
    cvx::test::record_texts(&texts_);
  }
  void TearDown() override {
    // Both are globals that outlive the fixture. Tests point s_launch_commit at an object on their
    // own stack, so the pointer has to be gone before another test draws a frame.
    set_frame_game_info(nullptr);
    s_launch_commit = nullptr;
    cvx::test::headless_ui_close();
  }
  void frame() {
    // Clearing first makes shown() answer for the latest frame only; otherwise a text from an
    // earlier frame could satisfy a later check.
    texts_.clear();
    ImGui::NewFrame();
    draw_ui(model_.get(), &theme_, 1100);
    ImGui::Render();
  }
  // Compares the whole string, so a label with a prefix such as "< Back" must be given in full.
  bool shown(const std::string& t) const {
    for (const auto& s : texts_) {
      if (s == t) return true;
    }
    return false;
  }
  LauncherTheme theme_{};
  std::unique_ptr<LauncherModel> model_;
  std::vector<std::string> texts_;
};

}  // namespace

TEST_F(Headless, ViewButtonRowOfTheDashboard) {
  TessilLauncherCModProvider provider{};
  model_->mod_provider = &provider;
  const char* labels[4];
  float start = 0;
  ASSERT_EQ(view_button_row(model_.get(), labels, &start), 2);
  EXPECT_STREQ(labels[0], "Settings");
  EXPECT_STREQ(labels[1], "Mods");
  // Two buttons of 110 with one gap of 6: 2 * 110 + 6 = 226.
  EXPECT_EQ(start, 226.0f);
  frame();
  EXPECT_TRUE(shown("Settings"));
  EXPECT_TRUE(shown("Mods"));
  EXPECT_FALSE(shown("Credits"));

  // Game info text and the assist tools offer each have a button that depends on them, which takes
  // the row from two to four and the width to 440 + 18 = 458.
  set_frame_game_info("Made by people.");
  model_->assist_tools_offered = 1;
  EXPECT_EQ(view_button_row(model_.get(), labels, &start), 4);
  EXPECT_EQ(start, 4 * 110.0f + 3 * 6.0f);
  model_->view = 6;
  frame();
  EXPECT_TRUE(shown("< Back"));
  EXPECT_TRUE(shown("CREDITS"));
}

TEST_F(Headless, UnknownViewDrawsHeaderAndEmptyBody) {
  model_->view = 10;
  frame();
  EXPECT_TRUE(shown("< Back"));
  EXPECT_FALSE(shown("CREDITS"));
  EXPECT_FALSE(shown("ASSIST TOOLS / CHEATS"));
}

TEST_F(Headless, NoDialogWhileALaunchCommitRuns) {
  // The request stays set throughout: the running job only holds the dialog back, and it appears
  // once the job has ended without being asked for again.
  model_->skip_confirm_open = 1;
  LauncherModPreparation commit;
  commit.job.running = true;
  s_launch_commit = &commit;
  frame();
  EXPECT_FALSE(shown("Skip on Boot"));
  commit.job.running = false;
  // Two frames are drawn before the check, which leaves the dialog one frame to open and settle.
  frame();
  frame();
  EXPECT_TRUE(shown("Skip on Boot"));
}

// The game panel's request to reveal its disc note scrolls the body just enough, once.
TEST_F(Headless, DiscNoteRevealScrollsTheBodyOnce) {
  float scroll = -1;
  auto body = [&](bool reveal, float note_offset) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("w");
    ImGui::BeginChild("body", ImVec2(0, 200));
    const float top = ImGui::GetWindowPos().y;
    ImGui::Dummy(ImVec2(10, 1000));
    if (reveal) {
      g_disc_note_reveal = true;
      // note_offset counts from the top of the content. Subtracting the current scroll turns it
      // into a screen position, so the same offset names the same place however far the body has
      // scrolled.
      g_disc_note_top = top + note_offset - ImGui::GetScrollY();
      g_disc_note_bottom = g_disc_note_top + 20;
    }
    scroll_disc_note_into_view();
    scroll = ImGui::GetScrollY();
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  };
  body(true, 500);  // the note lies 300 px below the body's bottom edge
  // The request is used up by the call that serves it, so later frames leave the scroll position
  // alone.
  EXPECT_FALSE(g_disc_note_reveal);
  // Dear ImGui applies a new scroll target when the window next begins, so a second frame without
  // a request is needed to read the result.
  body(false, 0);
  // The note ends at 520; with a margin of 10 below it and a body 200 high, the scroll becomes
  // 330. The view then covers 330 to 530, which already holds the next note at 400 to 420.
  EXPECT_FLOAT_EQ(scroll, 500 + 20 + 10 - 200);
  body(true, 400);  // already in view: no scroll
  body(false, 0);
  EXPECT_FLOAT_EQ(scroll, 330);
}

TEST(LauncherPanels, Registry) {
  // Ids are matched with case: "Game" finds nothing, while "game" below does.
  EXPECT_EQ(launcher_panel_find("Game"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  const LauncherPanel* p = launcher_panel_find("controller_config");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->view, 2u);
  EXPECT_EQ(p->column, 2u);
  int n = 0;
  // The table ends at an entry with a null id. The expected count has to change whenever a panel
  // is added or removed.
  for (const LauncherPanel* q = launcher_panels_all(); q->id; ++q) ++n;
  EXPECT_EQ(n, 12);
  EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);
}

TEST(LauncherFrame, JoinDirectPortRule) {
  // The whole string must be a number from 1 to 65535, so trailing letters and an empty port are
  // refused. An empty address is refused even with a valid port.
  for (const char* port : {"0", "65536", "77a", ""}) EXPECT_FALSE(join_direct_enabled("10.0.0.2", port)) << port;
  for (const char* port : {"1", "65535"}) EXPECT_TRUE(join_direct_enabled("10.0.0.2", port)) << port;
  EXPECT_FALSE(join_direct_enabled("", "7777"));
}

TEST(LauncherEvents, PointerRatioScalesPointerEvents) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.x = 200;
  e.button.y = 100;
  // Coordinates are divided by the ratio: 200 becomes 100 at ratio 2, and a ratio of 1 changes
  // nothing.
  scale_pointer_event(&e, 2.0f);
  EXPECT_EQ(e.button.x, 100);
  EXPECT_EQ(e.button.y, 50);
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 300;
  e.motion.xrel = 10;
  scale_pointer_event(&e, 1.0f);
  EXPECT_EQ(e.motion.x, 300);
}

TEST(LauncherEvents, ModBindingCapture) {
  // The capture state is global, so it is reset here before the first offer.
  s_mod_binding_capture = ModBindingCapture{};
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_A;
  EXPECT_FALSE(mod_binding_capture_offer(&e));  // not capturing
  s_mod_binding_capture.mode = 1;
  s_mod_binding_capture.allow_wheel = true;
  EXPECT_TRUE(mod_binding_capture_offer(&e));
  // The number is the SDL scancode, and SDL_SCANCODE_A is 4.
  EXPECT_STREQ(s_mod_binding_capture.text, "key:4");
  e.key.repeat = 1;
  e.key.keysym.scancode = SDL_SCANCODE_B;
  // A key repeat is not taken, and the binding captured before it stays.
  EXPECT_FALSE(mod_binding_capture_offer(&e));
  EXPECT_STREQ(s_mod_binding_capture.text, "key:4");
  e.key.repeat = 0;
  // 512 is SDL_NUM_SCANCODES, one past the last valid scancode. The event is still consumed, but
  // the text keeps its earlier value.
  e.key.keysym.scancode = static_cast<SDL_Scancode>(512);
  EXPECT_TRUE(mod_binding_capture_offer(&e));
  EXPECT_STREQ(s_mod_binding_capture.text, "key:4");

  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = 1;
  EXPECT_TRUE(mod_binding_capture_offer(&b));
  EXPECT_STREQ(s_mod_binding_capture.text, "mouse:1");

  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.y = 1;
  w.wheel.preciseY = 1.0f;
  // A flipped direction reverses the sign, so a y of 1 counts as -1 and gives "wheel:down".
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  EXPECT_TRUE(mod_binding_capture_offer(&w));
  EXPECT_STREQ(s_mod_binding_capture.text, "wheel:down");

  SDL_Event esc{};
  esc.type = SDL_KEYDOWN;
  esc.key.keysym.sym = SDLK_ESCAPE;
  esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  // Escape is consumed as a cancel instead of being captured as a key: it ends the capture and
  // empties the text.
  EXPECT_TRUE(mod_binding_capture_offer(&esc));
  EXPECT_EQ(s_mod_binding_capture.mode, 0);
  EXPECT_STREQ(s_mod_binding_capture.text, "");
}

// A long path in the notice is broken between folders, never inside a name: every line fits the
// room, every break falls after a space or a '/', and the lines put back together are the text.
TEST_F(Headless, NoticeLinesBreakAtPathSeparators) {
  // CalcTextSize needs a current font, which is set once a frame has begun.
  ImGui::NewFrame();
  const std::string folder = "/home/player/games/a-rather-long-install-folder/with-several/levels-below/bin/mods";
  struct Case {
    std::string text;
    float room;
  };
  const Case cases[] = {
      {"Not used from " + folder + ", as another user could have put them there: state.toml (the file is writable)",
       260.0f},
      {"Not used from " + folder + ", as another user could have put them there", 250.0f},
      {"short line", 400.0f},
      {"two\nlines of " + folder, 240.0f},
  };
  for (const Case& c : cases) {
    const std::string wrapped = wrap_at_separators(c.text.c_str(), c.room);
    std::string joined;
    size_t start = 0;
    std::vector<std::string> lines;
    // With <= a trailing newline still yields a last, empty line, and an empty result yields one
    // empty line.
    while (start <= wrapped.size()) {
      const size_t eol = wrapped.find('\n', start);
      lines.push_back(wrapped.substr(start, eol == std::string::npos ? std::string::npos : eol - start));
      if (eol == std::string::npos) break;
      start = eol + 1;
    }
    // Put back: a break after '/' joins directly, one after a space (or a line of its own) with it.
    size_t at = 0;
    // Walks the original text with at. For "two\nlines of ...", the first line moves at to 3, the
    // newline there is skipped, and the next line must match from 4.
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      EXPECT_LE(ImGui::CalcTextSize(l.c_str()).x, c.room) << l;
      ASSERT_EQ(c.text.compare(at, l.size(), l), 0) << "line " << i << ": " << l << "\nin " << wrapped;
      at += l.size();
      if (i + 1 == lines.size()) break;
      // More lines follow, so some text must be left; this also keeps the read of c.text[at]
      // within the text.
      ASSERT_LT(at, c.text.size());
      const char next = c.text[at];
      const char last = l.empty() ? '\0' : l.back();
      EXPECT_TRUE(last == '/' || next == ' ' || next == '\n') << "broken inside a word: " << l << " | "
                                                               << c.text.substr(at, 12);
      while (at < c.text.size() && (c.text[at] == ' ' || c.text[at] == '\n')) ++at;
    }
    // The comparisons above would also pass for a result cut short, so the end of the text must
    // have been reached.
    EXPECT_EQ(at, c.text.size()) << wrapped;
  }
  ImGui::EndFrame();
}
