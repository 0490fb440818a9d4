// A headless Dear ImGui harness for the controller and settings screens: one context with the
// built-in font, one full-size window per frame, the texts that passed the translation hook and
// the rectangles of the items a test asks for.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"

namespace cvx::test {

// What every headless screen test starts from: a context with the built-in font built in memory
// (no back end, frames are only laid out), no ini file, 60 frames a second, the default style and
// the psx theme as the current one. A test that wants another display size passes it; paddings and
// other style are the test's own, set after this.
inline void headless_ui_open(LauncherTheme* theme, ImVec2 display = ImVec2(1100, 880)) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  launcher_theme_for_game(theme, "psx");
  cvx::launcher_ui::g_th = theme;
}
// Undoes headless_ui_open and drops whatever text hook the test set.
inline void headless_ui_close() {
  launcher_i18n_set_text_hook(nullptr, nullptr);
  cvx::launcher_ui::g_th = nullptr;
  ImGui::DestroyContext();
}
// A model with every field zero, as a host that has told the launcher nothing yet.
inline std::unique_ptr<LauncherModel> zeroed_model() {
  auto model = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(model.get()), 0, sizeof *model);
  return model;
}
// Every text that passes the translation hook is appended to `texts`.
inline void record_texts(std::vector<std::string>* texts) {
  launcher_i18n_set_text_hook(
      [](const char* t, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); }, texts);
}

class UiHarness {
public:
  UiHarness() {
    headless_ui_open(&theme);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(24, 24);
    style.FramePadding = ImVec2(16, 8);
    style.ItemSpacing = ImVec2(16, 8);
    model = zeroed_model();
    launcher_i18n_set_text_hook(
        [](const char* t, void* ctx) {
          auto* h = static_cast<UiHarness*>(ctx);
          h->texts.push_back(t);
          // Where the text's widget goes: the cursor when the text is looked up, and whether the
          // widget is drawn disabled.
          ImGuiContext* g = ImGui::GetCurrentContext();
          Seen seen{t, ImVec2(0, 0), false};
          if (g && g->CurrentWindow) {
            seen.pos = g->CurrentWindow->DC.CursorPos;
            seen.disabled = (g->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
          }
          h->seen.push_back(seen);
        },
        this);
  }
  ~UiHarness() { headless_ui_close(); }
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // One frame: a window of `width` (the display's when 0) holding whatever `draw` draws.
  void frame(const std::function<void()>& draw, float width = 0) {
    texts.clear();
    seen.clear();
    ImGui::NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width > 0 ? width : io.DisplaySize.x, io.DisplaySize.y));
    ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    ImGui::Render();
    time += io.DeltaTime;
  }
  // A left click on a point, over three frames (move, press, release).
  void click(const ImVec2& at, const std::function<void()>& draw, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    frame(draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
  }
  bool shown(const std::string& t) const {
    for (const auto& s : texts)
      if (s == t) return true;
    return false;
  }
  bool shown_prefix(const std::string& t) const {
    for (const auto& s : texts)
      if (s.rfind(t, 0) == 0) return true;
    return false;
  }

  // The n-th (0-based) sighting of a text in the last frame, or null; by default the last one
  // (a widget's own text comes after the look-ups that only measure it).
  struct Seen {
    std::string text;
    ImVec2 pos;
    bool disabled;
  };
  const Seen* find(const std::string& t, int nth = -1) const {
    const Seen* last = nullptr;
    for (const Seen& s : seen) {
      if (s.text != t) continue;
      if (nth-- == 0) return &s;
      last = &s;
    }
    return nth < -1 ? last : nullptr;
  }
  int count(const std::string& t) const {
    int n = 0;
    for (const auto& s : texts) n += s == t;
    return n;
  }
  // Clicks the widget whose text was seen (a few pixels into it).
  void click_text(const std::string& t, const std::function<void()>& draw, int nth = -1, int button = 0) {
    const Seen* s = find(t, nth);
    ASSERT_TRUE(s) << t;
    click(ImVec2(s->pos.x + 6, s->pos.y + 6), draw, button);
  }

  LauncherTheme theme{};
  std::vector<Seen> seen;
  std::unique_ptr<LauncherModel> model;
  std::vector<std::string> texts;
  double time = 0;
};

}  // namespace cvx::test
