// The set-up job's progress modal: title, a fixed-height status block (so the modal does not jump
// between one- and two-line statuses), the progress bar and the job's error. No buttons: the
// player waits for the job.
#include "launcher_ui/setup_progress.h"

#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"

namespace cvx::launcher_ui {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr std::size_t kStatusBuffer = 260;

bool nonempty(const char* s) { return s && *s; }

// UTF-8 continuation bytes have the top bits 10. In "…" (E2 80 A6) the bytes 80 and A6 match, and
// the lead byte E2 does not.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A byte position moved back onto the start of a UTF-8 character.
std::size_t char_boundary(const std::string& s, std::size_t pos) {
  while (pos > 0 && pos < s.size() && continuation(static_cast<unsigned char>(s[pos]))) --pos;
  // In "a…" a cut at 2 lands on the byte 80 and moves back to 1, before the whole character. A
  // position equal to the size comes back unchanged.
  return pos;
}

}  // namespace

SetupStatusLine setup_status_line(const char* status, float max_height,
                                  const std::function<float(const std::string&)>& height_of) {
  SetupStatusLine out;
  std::string s = nonempty(status) ? status : launcher_i18n_text("Working\xE2\x80\xA6");
  // rfind with position 0 tests only the start of the text. The markers are English, so a status
  // in another language is not recognised as a warning by them.
  const bool warning = s.rfind("WARNING", 0) == 0 || s.find("Do not close") != std::string::npos;
  bool emphasised = !warning && s.find("DO NOT") != std::string::npos;
  // The status buffer holds 259 bytes; the cut never splits a character.
  if (s.size() > kStatusBuffer - 1) s.resize(char_boundary(s, kStatusBuffer - 1));
  if (height_of(s) > max_height) {
    // Binary search for a prefix that still fits with the ellipsis: `lo` is the longest length
    // found to fit, `hi` the upper limit. With 40 ASCII bytes of which 25 fit, `mid` runs 20, 30,
    // 25, 27, 26 and `lo` ends at 25. It relies on longer text never being lower.
    std::size_t lo = 0, hi = s.size();
    while (lo < hi) {
      std::size_t mid = char_boundary(s, (lo + hi + 1) / 2);
      // Moving back to a character start can bring `mid` down to `lo`. Going on would repeat the
      // same step forever or, at 0, wrap `hi` around.
      if (mid <= lo) break;
      if (height_of(s.substr(0, mid) + kEllipsis) <= max_height) lo = mid;
      else hi = mid - 1;
    }
    // If not even one character fits, `lo` is still 0 and the ellipsis stands alone.
    s = s.substr(0, lo) + kEllipsis;
    if (warning) emphasised = true;
  }
  out.text = s;
  out.warn = warning || emphasised;
  return out;
}

const char* setup_progress_title(const LauncherModel* m) {
  if (nonempty(m->job_title)) return m->job_title;
  if (nonempty(m->prepare_action_label)) return m->prepare_action_label;
  return launcher_i18n_text("Setup");
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const char* kTitle = "Setup progress";
  // Called every frame; for a popup that is already open ImGui just keeps it open.
  ImGui::OpenPopup(kTitle);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  if (ImGui::BeginPopupModal(kTitle, nullptr,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(to_imvec4(th->accent), "%s", setup_progress_title(m));
    const char* game = nonempty(m->title) ? m->title : "this game";
    ImGui::TextColored(to_imvec4(th->text_muted),
                       launcher_i18n_text("Please wait \xE2\x80\x94 %s is working. Do not close this window."), game);
    ImGui::Dummy(ImVec2(0, 14));

    const float width = ImGui::GetContentRegionAvail().x;
    // Two text lines plus one pixel of slack. With 17-pixel lines that is 35, so two wrapped lines
    // (34) fit and three (51) get shortened.
    const float block = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    // The text is measured at the modal's content width, so the measured wrapping corresponds to
    // what is drawn below.
    const SetupStatusLine line = setup_status_line(m->job_text, block, [width](const std::string& text) {
      return ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y;
    });
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(line.warn ? th->warn : th->accent));
    ImGui::TextUnformatted(line.text.c_str());
    ImGui::PopStyleColor();
    // Moves to the end of the block however many lines were drawn, which keeps the bar at the same
    // height.
    ImGui::SetCursorPos(ImVec2(start.x, start.y + block));

    ImGui::Dummy(ImVec2(0, 8));
    // A negative progress means that the amount is unknown, and the bar then shows job_pulse. The
    // empty overlay text suppresses ImGui's percentage.
    ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_pulse, ImVec2(-1, 14), "");
    if (m->job_error[0]) {
      ImGui::Dummy(ImVec2(0, 8));
      ImGui::TextColored(to_imvec4(th->warn), "%s", m->job_error);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
  }
  if (m->job_running && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
}

}  // namespace cvx::launcher_ui
