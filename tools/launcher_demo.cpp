// A test host of the launcher window. It fills the game info as this program's host does for the
// PlayStation profile (its disc, BIOS and memory-card checks, Assist Tools on, no netplay table,
// no set-up callbacks, no cover template), opens the window and prints what came back.
//
//   launcher_demo [--config <config.ini>] [--assets <folder>] [--disc <path>] [--credits <text>]
//                 [--serial <expected disc serial>] [--resume 1] [--handover 1]
//
// --resume opens the window as over a running game; --handover makes the disc check answer that
// another region's edition takes the session over.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/launcher_bridge.h"
#include "launcher/launcher_records.h"
#include "launcher/launcher_window_entry.h"

namespace {

int32_t handover_verify(const char* path, TessilLauncherCDiscVerify* out) {
  ae_disc_verify(path, out);
  out->handover = 1;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = "config.ini", assets, disc, credits, serial;
  bool resume = false, handover = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--config") config = argv[i + 1];
    else if (a == "--assets") assets = argv[i + 1];
    else if (a == "--disc") disc = argv[i + 1];
    else if (a == "--credits") credits = argv[i + 1];
    else if (a == "--serial") serial = argv[i + 1];
    else if (a == "--resume") resume = std::strcmp(argv[i + 1], "0") != 0;
    else if (a == "--handover") handover = std::strcmp(argv[i + 1], "0") != 0;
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

  char out[1024] = "(untouched)";
  const int rc = tessil_launcher_run_window("Launcher Demo", settings.get(), info.get(),
                                            assets.empty() ? nullptr : assets.c_str(),
                                            disc.empty() ? nullptr : disc.c_str(), out, sizeof out);
  const char* slot = std::getenv("PSX_LOAD_SLOT");
  const char* replay = std::getenv("PSX_REPLAY_FILE");
  std::printf("rc=%d\nout=[%s]\nview=%d\nPSX_LOAD_SLOT=%s\nPSX_REPLAY_FILE=%s\n", rc, out,
              launcher_window_last_view(), slot ? slot : "(unset)", replay ? replay : "(unset)");
  return 0;
}
