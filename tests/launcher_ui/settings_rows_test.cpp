// Settings row functions: control widths in both layouts, the audio-buffer slider's notches and
// the texts of pad binding codes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher_ui/settings_rows.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;

namespace {

// Fixture for the tests that draw rows. The tests lay the rows out inside `ui.frame` and check the
// numbers the callbacks captured once the frame is over.
struct RowsTest : ::testing::Test {
  cvx::test::UiHarness ui;
  // The compact flag is a global that outlives the fixture. It is cleared here so that a test that
  // sets it, even one that fails, leaves the wide layout for the next.
  void TearDown() override { g_psx_compact_settings = false; }
};

TEST_F(RowsTest, WideLabelPushesControlDownTo150NotBelow) {
  struct Case {
    std::string label;
    float content;
    float window;
    float want;  // < 0: only "at least 150"
  } cases[] = {
      {"Volume", 10, 900, 150},                       // small content: the 150 floor
      {"Volume", 300, 900, 332},                      // content plus twice the 16 px frame padding
      {std::string(80, 'W'), 300, 420, 150},  // no room left: 150, the row overflows
  };
  for (const Case& c : cases) {
    float got = 0;
    const std::string& label = c.label;
    ui.frame([&] { got = settings_fit_w(label.c_str(), ui.theme, c.content, false); }, c.window);
    EXPECT_FLOAT_EQ(got, c.want) << label.size() << " " << c.content;
  }
  // With the combo arrow the frame height is added; the room still caps it.
  float arrow = 0, plain = 0;
  // Both widths come from one frame, so font, style and room are the same and the arrow is the
  // only difference.
  ui.frame([&] {
    arrow = settings_fit_w("Renderer", ui.theme, 200, true);
    plain = settings_fit_w("Renderer", ui.theme, 200, false);
  });
  EXPECT_FLOAT_EQ(arrow - plain, ImGui::GetFrameHeight());
}

TEST_F(RowsTest, RowLabelPutsTheControlAgainstTheRightEdge) {
  float control_x = 0, right = 0;
  ui.frame([&] {
    // The edge is read before the label is drawn, because `row_label_right` moves the cursor to
    // where the control goes.
    right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    row_label_right("Volume", ui.theme, 200);
    control_x = ImGui::GetCursorScreenPos().x;
    ImGui::Button("##c", ImVec2(200, 0));
  });
  EXPECT_NEAR(control_x + 200, right, 0.5f);
  EXPECT_TRUE(ui.shown("Volume"));
}

TEST_F(RowsTest, CompactLayoutGivesEveryControlOneWidthPerCardWidth) {
  g_psx_compact_settings = true;
  for (float card : {260.0f, 380.0f, 520.0f, 900.0f}) {
    float widths[4] = {};
    float control_x[2] = {};
    ui.frame([&] {
      ImGui::BeginChild("card", ImVec2(card, 400), false);
      // These four calls differ in label, content, arrow and captions, which the wide layout would
      // turn into different widths. The cycle row even passes no step or caption function.
      widths[0] = settings_fit_w("Volume", ui.theme, 10, false);
      widths[1] = settings_fit_w("A much longer label than the column can hold", ui.theme, 600, true);
      widths[2] = settings_cycle_w(ui.model.get(), "Antialiasing", ui.theme, nullptr, nullptr);
      widths[3] = settings_fit_w("", ui.theme, 0, false);
      row_label_right("Volume", ui.theme, widths[0]);
      control_x[0] = ImGui::GetCursorPosX();
      ImGui::Button("##a", ImVec2(widths[0], 0));
      row_label_right("A much longer label than the column can hold, wrapped inside it", ui.theme, widths[1]);
      control_x[1] = ImGui::GetCursorPosX();
      ImGui::Button("##b", ImVec2(widths[1], 0));
      ImGui::EndChild();
    });
    // Widths are compared within one card only; another card width may give another control width.
    for (float w : widths) EXPECT_FLOAT_EQ(w, widths[0]) << card;
    EXPECT_LE(widths[0], 230.0f);
    EXPECT_FLOAT_EQ(control_x[0], control_x[1]) << "labels keep one column";
  }
}

TEST_F(RowsTest, CycleWidthMeasuresTheWidestCaption) {
  LauncherModel& m = *ui.model;
  float w = 0, widest = 0;
  ui.frame([&] {
    // The step function runs through 0, 1, 2 and back to 0, so the measuring code can reach every
    // caption, including the wide one in the middle.
    w = settings_cycle_w(&m, "X", ui.theme, [](LauncherModel* mm) { mm->last_value = (mm->last_value + 1) % 3; },
                         [](const LauncherModel* mm) -> const char* {
                           static const char* const k[] = {"a", "a much wider caption than the others", "b"};
                           return k[mm->last_value];
                         });
    settings_measure_label("a much wider caption than the others", &widest);
  });
  // 32 is the 16 px frame padding on both sides. The sum holds only while the widest caption
  // exceeds 118 px; below that the 150 floor would decide.
  EXPECT_FLOAT_EQ(w, widest + 32);
  EXPECT_EQ(m.last_value, 0) << "measuring never steps the real settings";
}

// The slider's frame as the harness lays it out: the window's item width at the cursor.
struct SliderFrame {
  ImVec2 min;
  float width = 0;
};

TEST_F(RowsTest, AudioBufferSliderMovesInFiveMillisecondNotches) {
  int ms = 70;
  SliderFrame f;
  auto draw = [&] {
    // Position and width are taken before the slider is submitted, since drawing it moves the
    // cursor. The click position below depends on them, so one frame must run first.
    f.min = ImGui::GetCursorScreenPos();
    f.width = ImGui::CalcItemWidth();
    draw_audio_buffer_slider("buf", &ms);
  };
  ui.frame(draw);
  EXPECT_TRUE(ui.shown("Recommended"));
  // The middle of notch 11 (75 ms): 33 notches share the frame less 2 px of grab padding each side.
  const float usable = f.width - 4;
  // 75 ms at notch 11 with 5 ms steps puts notch 0 at 20 ms and notch 32 at 180 ms. The grab never
  // gets narrower than the style's minimum.
  const float grab = std::max(usable / 33.0f, ImGui::GetStyle().GrabMinSize);
  // The grab's centre travels `usable - grab` over 32 gaps. With a 664 px frame and a 20 px grab,
  // notch 11 lies at 2 + 10 + 640 * 11 / 32 = 232 px from the left.
  const float x = f.min.x + 2 + grab / 2 + (usable - grab) * 11.0f / 32.0f;
  ui.click(ImVec2(x, f.min.y + ImGui::GetFrameHeight() / 2), draw);
  EXPECT_EQ(ms, 75);
  ui.frame(draw);
  EXPECT_TRUE(ui.shown("More reserve"));
}

TEST_F(RowsTest, StoredValueAboveTheRangeShowsAtTheRightEnd) {
  // A colour of its own lets the grab's vertices be picked out of the draw data below.
  ImGui::GetStyle().Colors[ImGuiCol_SliderGrab] = ImVec4(1, 0, 1, 1);
  const ImU32 grab_colour = ImGui::GetColorU32(ImGuiCol_SliderGrab);
  int ms = 200;
  SliderFrame f;
  ui.frame([&] {
    f.min = ImGui::GetCursorScreenPos();
    f.width = ImGui::CalcItemWidth();
    EXPECT_FALSE(draw_audio_buffer_slider("buf", &ms));
  });
  EXPECT_EQ(ms, 200) << "drawing alone never rewrites the stored value";
  // Stays -1 if no vertex has the grab colour, so a grab that was not drawn fails the check too.
  float grab_right = -1;
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      if (v.col == grab_colour) grab_right = std::max(grab_right, v.pos.x);
  EXPECT_NEAR(grab_right, f.min.x + f.width - 2, 1.5f);
}

TEST_F(RowsTest, ResetButtonSetsSeventy) {
  int ms = 150;
  ImVec2 button;
  auto draw = [&] {
    draw_audio_buffer_slider("buf", &ms);
    // Reads the last submitted item, so the reset button has to remain the last thing the slider
    // function draws.
    button = ImGui::GetItemRectMin();
  };
  ui.frame(draw);
  ui.click(ImVec2(button.x + 4, button.y + 4), draw);
  EXPECT_EQ(ms, 70);
}

TEST(PadLabels, CodesReadAsButtonsAxesAndChords) {
  const std::string a0 = SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_LEFTX);
  const std::string b0 = SDL_GameControllerGetStringForButton(SDL_CONTROLLER_BUTTON_A);
  const std::string b2 = SDL_GameControllerGetStringForButton(SDL_CONTROLLER_BUTTON_X);
  struct Case {
    // 1 + n is button n; from 100 on, even codes are an axis's minus side and odd ones its plus
    // side; above 1000 the rest is a bit mask of buttons. 2040 leaves 1040 = 1024 + 16, bits 10
    // and 4: r1 and select.
    int code;
    std::string text;
  } cases[] = {
      {0, "(unbound)"},
      {-5, "(unbound)"},
      {1000, "(unbound)"},
      {1000 + 0b101, b0 + " + " + b2},
      {2040, "select + r1"},
      {101, a0 + "+"},
      {100, a0 + "-"},
      {1 + SDL_CONTROLLER_BUTTON_BACK, "select"},
      {1 + SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
      {1 + SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},
      {1 + SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
      {1 + SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},
      {1 + SDL_CONTROLLER_BUTTON_START, "start"},
      {99, "button"},     // no such SDL button
      {998, "axis-"},     // no such SDL axis
  };
  for (const Case& c : cases) {
    char out[96];
    settings_pad_label(c.code, out, sizeof out);
    EXPECT_EQ(out, c.text) << c.code;
  }
  // Every button of a chord: the text stays within the caller's buffer.
  char small[8];
  // The mask sets the low 21 bits. The joined names do not fit in 8 bytes, so 7 characters and the
  // terminator remain.
  settings_pad_label(1000 + 0x1FFFFF, small, sizeof small);
  EXPECT_EQ(std::strlen(small), 7u);
  char full[96];
  settings_pad_label(1000 + 0x1FFFFF, full, sizeof full);
  EXPECT_LE(std::strlen(full), 95u);
}

TEST(SettingsGroups, BuiltInPackagesAndPs2Host) {
  EXPECT_STREQ(launcher_settings_group("psx.enhancement.pgxp"), "Display");
  EXPECT_STREQ(launcher_settings_group("psx.enhancement.crt-filter"), "Display");
  EXPECT_STREQ(launcher_settings_group("psx.feature.rewind"), "General");
  EXPECT_STREQ(launcher_settings_group("psx.runtime.settings"), "Runtime");
  // An id that merely begins with a known one has no group: the whole name must match.
  EXPECT_EQ(launcher_settings_group("psx.feature.rewinder"), nullptr);
  EXPECT_EQ(launcher_settings_group(nullptr), nullptr);
  EXPECT_FALSE(is_ps2_host(nullptr));
  LauncherModel m{};
  // The value-initialised model has a null profile, which counts as not PS2.
  EXPECT_FALSE(is_ps2_host(&m));
  m.profile = &kSystemProfilePs2;
  EXPECT_TRUE(is_ps2_host(&m));
  m.profile = &kSystemProfilePsx;
  EXPECT_FALSE(is_ps2_host(&m));
}

}  // namespace
