// The small network settings file that keeps the lobby server's address and the hosting address
// and port between runs: three "key=value" lines. The lobby address comes from the host and the
// others from what the player typed or picked, so no value may carry a line break into the file,
// and the file is replaced whole so a crash never leaves it half written.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_screens.h"
#include "platform/atomic_file.h"
#include "platform/writable_folder.h"
#include "platform/config_door.h"

namespace cvx::launcher_ui {

const char kNpNetworkSettingsPath[] = "saves/netplay/network settings";

namespace {

// One value as it may stand on a line: CR and LF would split it into a second line that the
// reader takes as another key.
std::string line_value(const char* value) {
  std::string out;
  for (const char* p = value ? value : ""; *p; ++p)
    if (*p != '\r' && *p != '\n') out += *p;
  return out;
}

}  // namespace

bool np_save_network_settings(const LauncherModel* m) {
  if (!m) return false;
  cvx::platform::make_player_folders("saves/netplay");
  const char* ip = m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_host_ip;
  std::string text;
  text += "lobby_url=" + line_value(m->np_lobby_url) + "\n";
  text += "preferred_ip=" + line_value(ip) + "\n";
  text += "preferred_port=" + line_value(m->np_host_port) + "\n";
  const std::string path = kNpNetworkSettingsPath;
  return cvx::platform::atomic_replace_file(path, path + ".tmp", text, nullptr);
}

int np_load_network_settings(LauncherModel* m) {
  if (!m) return -1;
  // Through the configuration door: a FIFO there does not hold the launcher, and another
  // user's lobby or address is not taken.
  std::string text;
  if (cvx::platform::read_config_text_said(kNpNetworkSettingsPath, 65536, &text) != cvx::platform::ConfigRead::kOk)
    return -1;
  if (text.empty()) return 0;
  std::FILE* f = ::fmemopen(text.data(), text.size(), "r");
  if (!f) return -1;
  int taken = 0;
  char line[320];
  while (std::fgets(line, sizeof line, f)) {
    const bool whole = std::strchr(line, '\n') != nullptr;
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!whole) {
      // An over-long line: its tail is dropped rather than read as a line of its own.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const char* key = line;
    const char* value = eq + 1;
    if (!*value) continue;
    if (std::strcmp(key, "lobby_url") == 0) {
      np_set_text(m->np_lobby_url, value);
      taken |= kNpSettingsLobbyUrl;
    } else if (std::strcmp(key, "preferred_ip") == 0) {
      np_set_text(m->np_host_ip, value);
      np_set_text(m->np_preferred_ip, value);
      taken |= kNpSettingsIp;
    } else if (std::strcmp(key, "preferred_port") == 0) {
      np_set_text(m->np_host_port, value);
      taken |= kNpSettingsPort;
    }
  }
  std::fclose(f);
  return taken;
}

}  // namespace cvx::launcher_ui
