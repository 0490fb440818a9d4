// A test host of the launcher window. It fills the game info as this program's host does for the
// PlayStation profile (its disc, BIOS and memory-card checks, Assist Tools on, no netplay table,
// no set-up callbacks, no cover template), opens the window and prints what came back.
//
//   launcher_demo [--config <config.ini>] [--assets <folder>] [--disc <path>] [--credits <text>]
//                 [--serial <expected disc serial>] [--again <LNG_SCRIPT of a second window>]
//                 [--resume 1] [--handover 1] [--texts <file>]
//
// With --again the window opens a second time in the same process (as after returning from the
// game), driven by the given script, and what came back is printed again. --resume opens the
// window as over a running game; --handover makes the disc check answer that another region's
// edition takes the session over. --texts writes the texts the last drawn frame showed, one a
// line, each with the rectangle of the item drawn just before it
// ("text<TAB>x0<TAB>y0<TAB>x1<TAB>y1"), so a test can find a tab or button to click.
// LNG_TEXTS_OUT=<file> writes the same lines after every frame (the file is replaced whole), so a
// test can follow the window while it runs.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher_bridge.h"
#include "launcher/launcher_records.h"
#include "launcher/launcher_services.h"
#include "launcher/launcher_window_entry.h"
#include "launcher_ui/launcher_backend.h"
#include "platform/env.h"

namespace {

int32_t handover_verify(const char* path, TessilLauncherCDiscVerify* out) {
  ae_disc_verify(path, out);
  out->handover = 1;
  return 1;
}

}  // namespace

namespace {

struct TextRecorder {
  int frame = -1;
  std::vector<std::string> lines;
};

void record_text(const char* text, void* ctx) {
  auto* r = static_cast<TextRecorder*>(ctx);
  if (!ImGui::GetCurrentContext()) return;
  const int frame = ImGui::GetFrameCount();
  if (frame != r->frame) {
    r->frame = frame;
    r->lines.clear();
  }
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  char rect[96];
  std::snprintf(rect, sizeof rect, "\t%.0f\t%.0f\t%.0f\t%.0f", a.x, a.y, b.x, b.y);
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\t') c = ' ';
  r->lines.push_back(line + rect);
}

}  // namespace

namespace {

// Writes the recorder's lines of the frame just drawn to `path` (replaced whole).
struct LiveTexts {
  TextRecorder* recorder;
  std::string path;
};

void write_live_texts(int phase, void* ctx) {
  auto* live = static_cast<LiveTexts*>(ctx);
  if (phase != 1) return;
  const std::string tmp = live->path + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    for (const std::string& line : live->recorder->lines) std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
    std::rename(tmp.c_str(), live->path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = "config.ini", assets, disc, credits, serial, again, texts;
  bool resume = false, handover = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--config") config = argv[i + 1];
    else if (a == "--assets") assets = argv[i + 1];
    else if (a == "--disc") disc = argv[i + 1];
    else if (a == "--credits") credits = argv[i + 1];
    else if (a == "--serial") serial = argv[i + 1];
    else if (a == "--again") again = argv[i + 1];
    else if (a == "--resume") resume = std::strcmp(argv[i + 1], "0") != 0;
    else if (a == "--handover") handover = std::strcmp(argv[i + 1], "0") != 0;
    else if (a == "--texts") texts = argv[i + 1];
    else {
      std::fprintf(stderr, "launcher_demo: unknown option %s\n", a.c_str());
      return 64;
    }
  }
  if (!serial.empty()) {
    CorvantixV4::LauncherDiscExpectation expect;
    expect.serial = serial;
    CorvantixV4::launcher_bridge_set_disc_expectation(expect);
  }
  auto info = std::make_unique<TessilLauncherCGameInfo>();
  auto settings = std::make_unique<TessilLauncherCSettings>();
  std::memset(info.get(), 0, sizeof *info);
  std::memset(settings.get(), 0, sizeof *settings);
  info->system_name = "psx";
  launcher_profile_apply(info.get());
  info->title = "Launcher Demo";
  info->key_binds_path = config.c_str();
  // As the host does: keybinds.ini lives beside config.ini.
  const size_t cut = config.find_last_of('/');
  const std::string keybinds = (cut == std::string::npos ? std::string() : config.substr(0, cut + 1)) + "keybinds.ini";
  info->pad_binds_path = keybinds.c_str();
  info->disc_verify = handover ? handover_verify : ae_disc_verify;
  info->resume_mode = resume ? 1 : 0;
  info->bios_verify = ae_bios_verify;
  info->memcard_inspect = ae_memcard_inspect;
  info->assist_offered = 1;
  if (!credits.empty()) info->credits_text = credits.c_str();

  TextRecorder recorder;
  const auto live_path = cvx::platform::env_get("LNG_TEXTS_OUT");
  LiveTexts live{&recorder, live_path ? *live_path : std::string()};
  if (!texts.empty() || !live.path.empty()) launcher_i18n_set_text_hook(record_text, &recorder);
  if (!live.path.empty()) tessil_launcher_set_host_frame_hook(write_live_texts, &live);

  for (int run = 0; run < (again.empty() ? 1 : 2); ++run) {
    if (run == 1) cvx::platform::env_set("LNG_SCRIPT", again.c_str());
    char out[1024] = "(untouched)";
    const int rc = tessil_launcher_run_window("Launcher Demo", settings.get(), info.get(),
                                              assets.empty() ? nullptr : assets.c_str(),
                                              disc.empty() ? nullptr : disc.c_str(), out, sizeof out);
    const auto slot = cvx::platform::env_get("PSX_LOAD_SLOT");
    const auto replay = cvx::platform::env_get("PSX_REPLAY_FILE");
    std::printf("rc=%d\nout=[%s]\nview=%d\nPSX_LOAD_SLOT=%s\nPSX_REPLAY_FILE=%s\n", rc, out,
                launcher_window_last_view(), slot ? slot->c_str() : "(unset)", replay ? replay->c_str() : "(unset)");
    std::fflush(stdout);
  }
  tessil_launcher_set_host_frame_hook(nullptr, nullptr);
  launcher_i18n_set_text_hook(nullptr, nullptr);
  if (!texts.empty()) {
    if (FILE* f = std::fopen(texts.c_str(), "w")) {
      for (const std::string& line : recorder.lines) std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  return 0;
}
