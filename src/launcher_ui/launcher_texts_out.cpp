/*
 * Collects each text the i18n hook reports during an ImGui frame and writes the collection to a
 * file. The first text of a new frame clears the previous frame's lines, so the write belongs
 * after drawing and before the next frame begins. Hook and writer share one recorder, which is
 * reset at both start and end.
 */
#include "launcher_ui/launcher_texts_out.h"

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_services.h"
#include "platform/atomic_file.h"
#include "platform/env.h"

namespace cvx::launcher_ui {
namespace {

struct Recorder {
  bool on = false;
  int frame = -1;
  std::string path;
  std::vector<std::string> lines;
};
Recorder g_rec;

void record(const char* text, void*) {
  if (!ImGui::GetCurrentContext()) return;
  const int frame = ImGui::GetFrameCount();
  if (frame != g_rec.frame) {
    g_rec.frame = frame;
    g_rec.lines.clear();
  }
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  char rect[96];
  std::snprintf(rect, sizeof rect, "\t%.0f\t%.0f\t%.0f\t%.0f", a.x, a.y, b.x, b.y);
  std::string line = text;
  // Tabs separate the fields and newlines end the records, so either one inside a text becomes a
  // space.
  for (char& c : line)
    if (c == '\n' || c == '\t') c = ' ';
  g_rec.lines.push_back(line + rect);
}

}  // namespace

void texts_out_begin() {
  const auto path = cvx::platform::env_get("LNG_TEXTS_OUT");
  g_rec = Recorder{};
  if (!path || path->empty()) return;
  g_rec.on = true;
  g_rec.path = *path;
  launcher_i18n_set_text_hook(record, nullptr);
}

void texts_out_frame() {
  if (!g_rec.on) return;
  std::string text;
  for (const std::string& line : g_rec.lines) text += line + "\n";
  // Rewritten every frame: whole or not at all, and not worth a sync each time.
  cvx::platform::replace_file_contents(g_rec.path, text, nullptr, false);
}

void texts_out_end() {
  if (g_rec.on) launcher_i18n_set_text_hook(nullptr, nullptr);
  g_rec = Recorder{};
}

}  // namespace cvx::launcher_ui
