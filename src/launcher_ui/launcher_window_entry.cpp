// tessil_launcher_run_window and its companions: launcher-window.ini, the relaunch path and the
// windowless netplay hand-off.
#include "launcher/launcher_window_entry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include <SDL.h>

#include "bindings/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_services.h"
#include "launcher/launcher_settings_file.h"
#include "osd/launcher_theme.h"
#include "launcher/start_from_scan.h"
#include "launcher_ui/launcher_backend.h"
#include "mods/launcher_mod_provider.h"
#include "platform/config_door.h"
#include "platform/regular_file.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "state/savestate.h"

static_assert(sizeof(TessilLauncherCNetplayLaunch) == sizeof(TessilLauncherCSettings::netplay_launch),
              "the settled match is kept whole in the settings record");

namespace {

char g_last_relaunch_exe[512];
int g_last_view = -1;

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 880;
constexpr long kRecordLimit = 4194304;  // 4 MiB

// The chosen disc's path for the host: whole, or (too long for the host's buffer) nothing and a
// line, since a cut path would start another file.
void copy_out(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  if (text && std::strlen(text) >= size) {
    std::fprintf(stderr, "corvantix: launcher: the chosen disc's path %s is too long (%zu bytes at most); it is not handed on\n",
                 text, size - 1);
    out[0] = '\0';
    return;
  }
  std::snprintf(out, size, "%s", text ? text : "");
}

// Replaces every byte of an invalid UTF-8 sequence by '?', so the status file stays valid JSON
// whatever bytes a record path holds.
std::string valid_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if (c == 0xE0 && c1 < 0xA0) ok = false;  // overlong
      if (c == 0xED && c1 > 0x9F) ok = false;  // surrogate
      if (c == 0xF0 && c1 < 0x90) ok = false;  // overlong
      if (c == 0xF4 && c1 > 0x8F) ok = false;  // above U+10FFFF
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out.append(s, i, len);
    i += len;
  }
  return out;
}

void write_status(const std::string& record_path, const std::string& json) {
  // Best effort: the lobby reads a missing status as a failed handoff.
  (void)cvx::platform::replace_file_contents(record_path + ".status", json, nullptr, false);
}

int handoff_fail(const std::string& record_path, const std::string& why) {
  std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
  write_status(record_path, cvx::launcher::netplay_failure_status(why));
  return 1;
}

}  // namespace

namespace cvx::launcher {

std::string netplay_failure_status(const std::string& why) {
  std::string out = "{\"ok\":false,\"why\":\"";
  for (const char ch : valid_utf8(why)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 32) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  out += "\"}\n";
  return out;
}

int netplay_handoff(const std::string& record_path, TessilLauncherCSettings* settings,
                    const TessilLauncherCGameInfo* info, const char* initial_disc, char* out_path,
                    size_t out_size) {
  const TessilLauncherCNetplayCallbacks* np = info ? info->netplay : nullptr;
  if (!np || !np->accept_record || !np->settle) {
    return handoff_fail(record_path,
                        "this build of the game cannot start a match it did not negotiate itself; update the game");
  }
  const std::string cannot_read = "cannot read the launch record " + record_path;
  std::FILE* f = std::fopen(record_path.c_str(), "rb");
  if (!f) return handoff_fail(record_path, cannot_read);
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length <= 0 || length > kRecordLimit) {
    std::fclose(f);
    return handoff_fail(record_path, "the launch record " + record_path + " is empty or too large");
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  const bool read_ok = text && std::fseek(f, 0, SEEK_SET) == 0 &&
                       std::fread(text.get(), 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
  std::fclose(f);
  if (!read_ok) return handoff_fail(record_path, cannot_read);
  text[static_cast<size_t>(length)] = '\0';

  char error[512] = {};
  if (np->accept_record(np->user, text.get(), error, static_cast<int32_t>(sizeof error)) != 0) {
    error[sizeof error - 1] = '\0';
    return handoff_fail(record_path, error[0] ? error : "the game refused the launch record");
  }
  TessilLauncherCNetplayLaunch launch;
  std::memset(&launch, 0, sizeof launch);
  if (np->settle(np->user, &launch) == 0 || launch.valid == 0) {
    const char* last = np->last_error ? np->last_error(np->user) : nullptr;
    const bool has_last = last && *last;
    return handoff_fail(record_path, std::string("the game could not settle the match") + (has_last ? ": " : "") +
                                         (has_last ? last : ""));
  }
  const TessilLauncherCModProvider* mods = info->mod_provider;
  if (mods && mods->commit_netplay && mods->commit_netplay(mods->user, initial_disc ? initial_disc : "") == 0) {
    return handoff_fail(record_path, "the game's mods could not be cleared for the match");
  }
  if (np->release) np->release(np->user);
  if (settings) std::memcpy(settings->netplay_launch, &launch, sizeof launch);
  copy_out(out_path, out_size, initial_disc);
  std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path.c_str(), launch.session,
               launch.slot);
  write_status(record_path, "{\"ok\":true}\n");
  return 0;
}

std::string window_ini_path(const TessilLauncherCGameInfo* info) {
  const char* config = info ? info->key_binds_path : nullptr;
  if (!config || !*config) return {};
  const std::string c(config);
  const size_t sep = c.find_last_of("/\\");
  if (sep == std::string::npos) return "launcher-window.ini";
  if (sep + 21 > 1024) return {};
  return c.substr(0, sep + 1) + "launcher-window.ini";
}

void window_ini_read(const std::string& path, int* width, int* height) {
  int w = 0, h = 0;
  // Through the configuration door, as every other file the launcher reads: a FIFO there is no
  // regular file and is not waited on, and one another user could have put there is not taken.
  std::string text;
  if (!path.empty() &&
      cvx::platform::read_config_text_said(
          path, cvx::platform::text_file_limit(cvx::platform::TextFileKind::kBindingFile), &text) ==
          cvx::platform::ConfigRead::kOk) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, std::min<size_t>(end - at, 255));
      at = end + 1;
      if (line.rfind("logical_width=", 0) == 0) w = launcher_window_dimension(line.c_str() + 14);
      else if (line.rfind("logical_height=", 0) == 0) h = launcher_window_dimension(line.c_str() + 15);
    }
  }
  if (w == 0 || h == 0) {
    w = kDefaultWidth;
    h = kDefaultHeight;
  }
  *width = w;
  *height = h;
}

bool window_ini_write(const std::string& path, int width, int height) {
  if (path.empty() || width < 200 || width > 16384 || height < 200 || height > 16384) return false;
  char text[160];
  std::snprintf(text, sizeof text,
                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width, height);
  return cvx::platform::atomic_replace_file(path, path + "." + std::to_string(::getpid()) + ".tmp", text,
                                            nullptr);
}

}  // namespace cvx::launcher

extern "C" {

int launcher_window_last_view(void) { return g_last_view; }

int launcher_window_dimension(const char* text) {
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return 0;
  for (; *end; ++end) {
    if (*end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') return 0;
  }
  return v >= 200 && v <= 16384 ? static_cast<int>(v) : 0;
}

void tessil_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
void tessil_launcher_set_window_hidden(int hidden) { launcher_platform_set_hidden_window(hidden != 0); }

namespace {
std::string g_host_notice;
}
void tessil_launcher_set_host_notice(const char* text) { g_host_notice = text ? text : ""; }

int tessil_launcher_relaunch_exe(char* buffer, size_t size) {
  if (!g_last_relaunch_exe[0] || !buffer || size == 0) return 0;
  std::snprintf(buffer, size, "%s", g_last_relaunch_exe);
  return 1;
}

int tessil_launcher_run_window(const char* title, TessilLauncherCSettings* settings,
                               const TessilLauncherCGameInfo* info, const char* assets_base,
                               const char* initial_disc, char* out_path, size_t out_size) {
  g_last_relaunch_exe[0] = '\0';
  if (launcher_file_picker_selftest()) return 2;
  const auto handoff = cvx::platform::env_get("TESSIL_NETPLAY_LAUNCH");
  if (handoff && !handoff->empty()) {
    // Whole: the record is read and its status written beside it, so a cut path would be another file.
    const std::string record = *handoff;
    cvx::platform::env_set("TESSIL_NETPLAY_LAUNCH", "");
    return cvx::launcher::netplay_handoff(record, settings, info, initial_disc, out_path, out_size);
  }

  launcher_boot_timing_mark("tui:run_window:enter");
  const std::string ini = cvx::launcher::window_ini_path(info);
  int width = 0, height = 0;
  cvx::launcher::window_ini_read(ini, &width, &height);
  LauncherPlatform platform;
  std::memset(&platform, 0, sizeof platform);
  if (!launcher_platform_open(&platform, title ? title : "Launcher", width, height)) return 2;

  // The model is large and lives only for this session.
  auto model = std::make_unique<LauncherModel>();
  launcher_platform_set_icon(&platform, info ? info->icon_path : nullptr);
  // A launcher opened over a running game keeps the host's current settings.
  if (!info || !info->resume_mode) launcher_settings_load(settings, info);
  // What the host handed over, before the rows' normalisation: an untouched row goes back as this.
  std::unique_ptr<TessilLauncherCSettings> given;
  if (settings) given = std::make_unique<TessilLauncherCSettings>(*settings);
  launcher_model_init(model.get(), settings, info, initial_disc);
  launcher_model_add_notice(model.get(), g_host_notice.c_str());
  launcher_binds_load(model.get(), info ? info->key_binds_path : nullptr, info ? info->pad_binds_path : nullptr);
  // The game's colours are read before the notice is made, so a theme the door refused is in it.
  if (!launcher_theme_game_overrides_loaded() && assets_base) {
    char dir[4096];
    if (launcher_assets_dir_resolve(assets_base, dir, sizeof dir)) {
      const std::string theme_file = std::string(dir) + "/theme_game.ini";
      launcher_theme_load_game_overrides(theme_file.c_str());
    }
  }
  // The configuration files the start did not take (the host's and the model's own reads, the
  // bindings just loaded), each with why: the player who starts here sees what standard error says.
  if (!info || !info->resume_mode)
    launcher_model_add_notice(model.get(), cvx::platform::config_refusals_take_unshown().c_str());
  const TessilLauncherCSettings before = model->settings;
  if (launcher_model_start_from_available(model.get())) {
    // The list scans the saves folder the session writes its states to (the host settled it
    // before the launcher opened); the code-generator header lies beside the executable.
    char* base = SDL_GetBasePath();
    psx_start_from_load(model.get(), base, savestate_saves_folder());
    SDL_free(base);
  }
  launcher_boot_timing_mark("tui:model+binds_ready");

  LauncherTheme theme;
  launcher_theme_for_game(&theme, info ? info->system_id : nullptr);
  launcher_backend_set_assets_directory(assets_base);
  launcher_backend_set_game_texts(info ? info->credits_text : nullptr, info ? info->assist_note : nullptr);
  const int r = launcher_backend_run(&platform, model.get(), &theme);
  launcher_backend_set_assets_directory(nullptr);
  launcher_backend_set_game_texts(nullptr, nullptr);
  g_last_view = model->view;

  if (!ini.empty()) cvx::launcher::window_ini_write(ini, platform.logical_width, platform.logical_height);
  launcher_platform_close(&platform);
  launcher_boot_timing_mark("tui:platform_closed");
  // Another region's edition takes the session over: nothing of this one is committed or saved.
  if (model->handover_requested) return 4;

  if (settings) {
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(settings, &before, info);
    launcher_settings_keep_unmoved(settings, &before, given.get());
  }
  if (r == 1 || r == 3) {
    if (launcher_model_start_from_available(model.get())) {
      launcher_model_start_sync(model.get());
      // A netplay match starts as negotiated: nothing is handed over, and a relaunch after a
      // rebuild starts afresh.
      uint32_t netplay_valid = 0;
      if (settings) std::memcpy(&netplay_valid, settings->netplay_launch, sizeof netplay_valid);
      psx_start_from_apply(model.get(), r == 3 || netplay_valid != 0);
    }
    const char* eff = launcher_model_effective_rom_path(model.get());
    copy_out(out_path, out_size, eff && *eff ? eff : initial_disc);
    return r == 1 ? 0 : 3;
  }
  if (settings) std::memset(settings->netplay_launch, 0, sizeof settings->netplay_launch);
  if (launcher_model_start_from_available(model.get())) {
    launcher_model_start_sync(model.get());
    psx_start_from_apply(model.get(), 1);
  }
  return 1;
}

}  // extern "C"
