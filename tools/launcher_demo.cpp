// A test host of the launcher window. It fills the game info with the program's own fill (its
// disc, BIOS and memory-card checks, patterns and fast-forward range; no mod runtime, Assist Tools
// on, no netplay table, no set-up callbacks, no cover template), opens the window and prints what
// came back.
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
// LNG_TEXTS_OUT=<file> (the launcher's own) writes the same lines after every frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher_bridge.h"
#include "host/launcher_game_info.h"
#include "osd/launcher_records.h"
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
  std::memset(settings.get(), 0, sizeof *settings);
  // The record as the program's start-up fills it, with the bind files beside --config.
  CorvantixV4::LauncherGameInfoInputs in;
  in.argv0 = argv[0];
  in.title = "Launcher Demo";
  in.players = 2;
  const size_t cut = config.find_last_of('/');
  in.binds_folder = cut == std::string::npos ? std::string(".") : config.substr(0, cut + 1);
  CorvantixV4::LauncherGameInfoStore store;
  CorvantixV4::launcher_game_info_fill(info.get(), in, store);
  // The demo's own choices on top: no mod runtime, Assist Tools on, a resume window or a hand-over.
  info->mod_provider = nullptr;
  if (handover) info->disc_verify = handover_verify;
  info->resume_mode = resume ? 1 : 0;
  info->assist_offered = 1;
  if (!credits.empty()) info->credits_text = credits.c_str();

  // The launcher writes the texts of every frame; the file then holds the last one's.
  if (!texts.empty()) cvx::platform::env_set("LNG_TEXTS_OUT", texts.c_str());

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
  return 0;
}
