// The UI script driver, screenshots and boot timing.
#include "launcher/launcher_debug.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "mods/launcher_mod_provider.h"
#include "platform/env.h"
#include "platform/sdl_video.h"
#include "platform/sdl_virtual_pad.h"

#define STB_IMAGE_WRITE_STATIC  // private copy: other modules carry their own
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

bool g_active = false;
// The script whole: a command is often a path ("shot:", "resource-path:"), and a script cut to a
// buffer would end in another path, which its command would then write or choose.
std::string g_script;
std::vector<const char*> g_cmds;  // into g_script: however many the script has
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
// A scripted click whose press comes on the frame after its pointer move.
struct PendingClick {
  bool armed = false;
  float x = 0, y = 0;
  int button = 1;
};
PendingClick g_click;

enum class Timing { unknown, off, on };
Timing g_timing = Timing::unknown;
std::chrono::steady_clock::time_point g_timing_start, g_timing_prev;

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Commands that need no model: they still run while a set-up job holds the window.
bool window_level(const char* c) {
  return starts(c, "size:") || starts(c, "click:") || starts(c, "key:") || starts(c, "text:") ||
         starts(c, "wait:") || starts(c, "shot:") || std::strcmp(c, "quit") == 0;
}

int view_for(const char* name) {
  static const char* const kViews[] = {"dashboard", "settings", "controller", "netplay", "mods",
                                       "assist_tools", "credits", "lobby", "netplay_mode"};
  for (int i = 0; i < 9; ++i) {
    if (std::strcmp(name, kViews[i]) == 0) return i;
  }
  return -1;
}

// The feature at the selected mod index (its id and package id), for the commands that act on
// one of its resources; false when there is none.
bool selected_feature(LauncherModel* m, TessilLauncherCModFeature* f) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->feature_get || !p->feature_get(p->user, m->mod_feature_selected, f)) return false;
  f->id[sizeof f->id - 1] = f->package_id[sizeof f->package_id - 1] = '\0';
  return true;
}

// "resource-import:" id ":" path imports the file for the selected feature; "resource-path:" id
// ":" path stores the file or folder for it, as a picker's answer does.
void resource_for_selected_feature(LauncherModel* m, const char* arg, bool import) {
  const char* colon = std::strchr(arg, ':');
  if (!colon || colon - arg > 95) return;
  const std::string id(arg, static_cast<size_t>(colon - arg));
  auto f = std::make_unique<TessilLauncherCModFeature>();
  if (!selected_feature(m, f.get())) return;
  // As the feature files screen does: the package id is the import's third id.
  if (import) launcher_model_import_mod_resource(m, f->id, id.c_str(), f->package_id, colon + 1);
  else launcher_model_set_mod_resource_path(m, f->package_id, f->id, id.c_str(), id.c_str(), colon + 1);
}

// Runs one command; true for "quit".
bool run_command(const char* c, LauncherPlatform* p, LauncherModel* m) {
  SDL_Window* win = p ? p->window : nullptr;
  if (starts(c, "view:")) {
    const int v = view_for(c + 5);
    if (v >= 0 && m) {
      if (v == 3) m->netplay_view_flag = 0;
      launcher_model_set_view(m, v);
    }
  } else if (starts(c, "mod-select:")) {
    if (m) m->mod_feature_selected = std::atoi(c + 11);
  } else if (starts(c, "mod-install:")) {
    // What the Install button does with the archive the player picked.
    if (m) {
      launcher_model_install_mod_package(m, c + 12, "Package installed. Changes apply when you press PLAY.");
      std::fprintf(stderr, "[dbg] mod-install: %s\n", m->mod_status);
    }
  } else if (starts(c, "resource-import:")) {
    if (m) resource_for_selected_feature(m, c + 16, true);
  } else if (starts(c, "resource-path:")) {
    // What a picker's answer does for the feature at the selected mod index.
    if (m) {
      resource_for_selected_feature(m, c + 14, false);
      std::fprintf(stderr, "[dbg] resource-path: %s\n", m->mod_status);
    }
  } else if (std::strcmp(c, "wait-ready") == 0) {
    if (m && m->job_running) --g_cmd_index;  // repeated next frame
  } else if (std::strcmp(c, "wait-capture") == 0) {
    // Until the binding or hotkey capture in progress has taken its key: a key sent from outside
    // the process arrives when the machine gets to it, not within a fixed number of frames.
    if (m && (m->capture_active || m->hotkey_capture_active || m->camera_capture_active)) --g_cmd_index;
  } else if (starts(c, "player:")) {
    if (m) {
      const int n = std::atoi(c + 7);
      m->config_seat = n < 0 ? 0 : (n > 7 ? 7 : n);
    }
  } else if (starts(c, "tab:")) {
    if (m) launcher_model_set_player_tab(m, std::atoi(c + 4));
  } else if (starts(c, "start:")) {
    if (m) launcher_model_select_start(m, std::atoi(c + 6));
  } else if (starts(c, "disc:")) {
    if (m) launcher_model_select_disc(m, std::atoi(c + 5));
  } else if (starts(c, "cardtab:")) {
    if (m) launcher_model_set_card_tab(m, std::atoi(c + 8));
  } else if (starts(c, "capbtn:")) {
    if (m) launcher_model_begin_capture(m, std::atoi(c + 7));
  } else if (starts(c, "cappad:")) {
    if (m) launcher_model_begin_pad_capture(m, std::atoi(c + 7));
  } else if (starts(c, "padbutton:")) {
    const int n = std::atoi(c + 10);
    if (n >= 0 && n <= 31) sdl_video_push_pad_button(LAUNCHER_DEBUG_PAD_INSTANCE, n);
  } else if (starts(c, "padaxis:")) {
    int axis = 0, value = 0;
    if (std::sscanf(c + 8, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 &&
        value <= 32767) {
      sdl_video_push_pad_axis(LAUNCHER_DEBUG_PAD_INSTANCE, axis, value);
    }
  } else if (starts(c, "vpad:") || starts(c, "vaxis:")) {
    // The test gamepad (PSX_TEST_VIRTUAL_GAMEPAD), driven as a player's pad: "vpad:a,1" presses
    // its A button, "vaxis:leftx,-32768" moves its stick; SDL then reports them as a real pad's.
    const bool button = starts(c, "vpad:");
    char name[32] = {0};
    int value = 0;
    if (std::sscanf(c + (button ? 5 : 6), "%31[^,],%d", name, &value) == 2) {
      const int ok = button ? sdl_virtual_pad_set_button(name, value) : sdl_virtual_pad_set_axis(name, value);
      if (!ok) std::fprintf(stderr, "[launcher] script: %s: no test gamepad (PSX_TEST_VIRTUAL_GAMEPAD) or no such control\n", c);
    }
  } else if (starts(c, "caphk:")) {
    if (m) launcher_model_begin_hk_capture(m, std::atoi(c + 6));
  } else if (starts(c, "capassist:")) {
    int a = 0, b = 0;
    if (m && std::sscanf(c + 10, "%d,%d", &a, &b) == 2) launcher_model_begin_assist_capture(m, a, b != 0);
  } else if (starts(c, "size:")) {
    int w = 0, h = 0;
    if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && win) {
      sdl_video_set_window_size(win, w, h);
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts(c, "click:")) {
    float x = 0, y = 0;
    int button = 1;
    const int n = std::sscanf(c + 6, "%f,%f,%d", &x, &y, &button);
    if (n >= 2 && button >= 1 && button <= 5 && win) {
      // The pointer arrives a frame before the press, as a hand's would: widgets that take a
      // click only on what was hovered the frame before (the tab bars) otherwise ignore it.
      sdl_video_warp_mouse(win, static_cast<int>(x), static_cast<int>(y));
      g_click = {true, x, y, button};
    }
  } else if (starts(c, "key:")) {
    if (sdl_video_push_key(win, c + 4) != 0) std::fprintf(stderr, "[dbg] unknown key: %s\n", c + 4);
  } else if (starts(c, "text:")) {
    sdl_video_push_text(win, c + 5);
  } else if (starts(c, "wait:")) {
    g_wait_frames = std::atoi(c + 5);
  } else if (starts(c, "shot:")) {
    if (p) launcher_capture_png(c + 5, p->pixel_width, p->pixel_height);
  } else if (std::strcmp(c, "quit") == 0) {
    return true;
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
  return false;
}

bool step_impl(LauncherPlatform* p, LauncherModel* m, bool pending) {
  if (!g_active || (m && m->exit_request != 0)) return false;
  if (g_click.armed) {
    g_click.armed = false;
    if (p && p->window) sdl_video_push_click(p->window, g_click.x, g_click.y, g_click.button);
    return false;
  }
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return false;
  }
  if (g_cmd_index >= g_cmd_count) return true;
  const char* c = g_cmds[g_cmd_index];
  if (pending && !window_level(c)) return false;
  ++g_cmd_index;
  return run_command(c, p, m);
}

}  // namespace

extern "C" {

void launcher_debug_init(void) {
  g_active = false;
  g_click = PendingClick{};
  g_cmd_count = g_cmd_index = g_wait_frames = 0;
  g_cmds.clear();
  const auto v = cvx::platform::env_get("LNG_SCRIPT");
  if (!v || v->empty()) return;
  g_script = *v;
  char* s = g_script.data();
  while (*s) {
    char* end = std::strchr(s, ';');
    if (end) *end = '\0';
    char* piece = s;
    while (*piece == ' ') ++piece;
    if (*piece) {
      g_cmds.push_back(piece);
      ++g_cmd_count;
    }
    if (!end) break;
    s = end + 1;
  }
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

int launcher_debug_active(void) { return g_active ? 1 : 0; }

int launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
  const bool done = step_impl(platform, model, false);
  if (done && model) model->exit_request = 2;
  return done ? 1 : 0;
}

int launcher_debug_step_pending(LauncherPlatform* platform) { return step_impl(platform, nullptr, true) ? 1 : 0; }

int launcher_debug_command_count(void) { return g_cmd_count; }
const char* launcher_debug_command(int i) { return i >= 0 && i < g_cmd_count ? g_cmds[i] : nullptr; }

int launcher_capture_png(const char* path, int width, int height) {
  if (width < 1 || height < 1) return 0;
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> rgba, rgb;
  try {
    rgba.resize(row * static_cast<size_t>(height));
    rgb.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
  } catch (...) {
    return 0;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgba.data() + row * static_cast<size_t>(height - 1 - y);
    uint8_t* dst = rgb.data() + static_cast<size_t>(width) * 3 * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      dst[x * 3] = src[x * 4];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  if (!path || !stbi_write_png(path, width, height, 3, rgb.data(), width * 3)) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}

void launcher_boot_timing_mark(const char* name) {
  if (g_timing == Timing::unknown) {
    auto v = cvx::platform::env_get("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || v->empty()) v = cvx::platform::env_get("LNG_BOOT_TIMING");
    g_timing = (!v || v->empty() || (*v)[0] == '0') ? Timing::off : Timing::on;
    g_timing_start = g_timing_prev = std::chrono::steady_clock::now();
  }
  if (g_timing != Timing::on) return;
  const auto now = std::chrono::steady_clock::now();
  const double since_prev = std::chrono::duration<double, std::milli>(now - g_timing_prev).count();
  const double total = std::chrono::duration<double, std::milli>(now - g_timing_start).count();
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_prev, total,
               name && *name ? name : "?");
  std::fflush(stderr);
  g_timing_prev = now;
}

void launcher_boot_timing_test_reset(void) { g_timing = Timing::unknown; }
int launcher_boot_timing_enabled(void) { return g_timing == Timing::on ? 1 : 0; }

}  // extern "C"
