// The settings copy: its normalisation on load and the editors of the settings screens.
#include "launcher/launcher_model_settings.h"

#include <cstring>

#include "launcher/launcher_model_internal.h"
#include "mods/launcher_mod_provider.h"

namespace {

// Keeps the launcher's settings copy, m->settings, within the values the host offers, and supplies
// the steps and texts a settings screen needs. Two normalising passes repair loaded values; the
// early one terminates the strings that the display one compares. Cycle, set and toggle functions
// then edit fields in place, many of them behind an *_offered flag, and label functions turn the
// stored value into text. Lists supplied by the host or its profile take precedence over the
// built-in tables below. Formatted labels live in one static buffer per function, so a caller must
// copy text it wants to keep past the next call.
const int kInterpFpsTable[7] = {0, 90, 120, 144, 165, 240, 360};
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kFullscreenNames[3] = {"Off", "Borderless", "Exclusive"};
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};
// Indexed by hotkey number, so the order is part of the contract. The array size is fixed by
// LAUNCHER_HOTKEY_COUNT: an extra string fails to compile, but a missing one leaves a null pointer
// that launcher_hotkey_name would return.
const char* const kHotkeyNames[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen", "Reset", "Pause", "Pause (dimmed)", "Fast-forward", "Window bigger", "Window smaller",
    "Volume up", "Volume down", "FPS readout", "Toggle renderer", "Solar level up", "Solar level down",
    "Resume live solar", "Rewind", "Save states menu", "Open launcher", "Fast-forward toggle",
    "Quick save", "Quick load", "Screenshot", "Analog mode", "Capture mark", "Mouse capture",
    "Swap controller ports", "Scanlines"};
// Indexed by the view number; launcher_model_open_config relies on 2 being the controller view.
const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
// The rewind interval cycle leaves out 30: the load normalisation turns 30 into 15, so offering
// it would silently change the player's choice at the next start.
const int kRewindIntervals[5] = {1, 4, 8, 12, 15};
// Shared by the load check, the restore and the cycle, so a depth added here can be chosen and
// also survives the next load.
const int kRewindDepths[4] = {50, 100, 150, 200};

// Expects lo <= hi. Callers that pass `count - 1` as hi therefore need a list with at least one
// entry.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int b01(int v) { return v != 0; }

template <size_t N>
bool in_list(const int (&list)[N], int v) {
  for (int x : list)
    if (x == v) return true;
  return false;
}

// Steps to the entry after v and wraps from the last to the first. A value that is not in the list
// goes straight to `fallback`, which each caller picks as its sensible starting point.
template <size_t N>
int next_in(const int (&list)[N], int v, int fallback) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == v) return list[(i + 1) % N];
  return fallback;
}

// Cycle over a list of `count` entries the model holds.
int list_cycle(int value, int count) {
  // With no entries there is nothing to step to, and the modulo below would divide by zero.
  if (count < 1) return value;
  // A negative value counts as entry 0, so the step lands on entry 1, or stays on 0 when the list
  // has a single entry.
  if (value < 0) return 1 % count;
  // A value past the end is pulled back to the last entry before stepping, so it wraps to 0. With
  // count 3, value 1 gives 2, while 2 and 9 both give 0. Limiting first also keeps the addition
  // from overflowing.
  return ((value < count - 1 ? value : count - 1) + 1) % count;
}

int vsync_max(const LauncherModel* m) { return m->adaptive_vsync_offered ? 4 : 3; }

// Decides which of the renderer schemes applies: with ids, the id text is the lasting identity and
// the index follows it; without them only the index counts.
bool has_renderer_ids(const LauncherModel* m) { return m->renderer_ids && m->renderer_count > 0; }

// Brings renderer_id back in line with the renderer index. Code that changes the index while ids
// exist has to call this, because launcher_model_apply_renderer_settings trusts the id and ignores
// the index.
void rewrite_renderer_id(LauncherModel* m) {
  const char* id = nullptr;
  if (has_renderer_ids(m) && m->settings.renderer >= 0 && m->settings.renderer < m->renderer_count)
    id = m->renderer_ids[m->settings.renderer];
  safe_copy(m->settings.renderer_id, id);
}

}  // namespace

// Runs before the display pass, which uses strcmp on renderer_id and so needs the terminators
// written here. The offer flags, the fast-forward limits and the resume mode must already be set
// in the model, since they decide what is kept.
void lm_normalise_settings_early(LauncherModel* m) {
  TessilLauncherCSettings& s = m->settings;
  // A mode count of 0 makes every stored mode out of range, so the result is 0 in that case too.
  if (s.netplay_mode < 0 || s.netplay_mode >= m->netplay_mode_count) s.netplay_mode = 0;
  if (!in_list(kRewindDepths, s.rewind_depth)) s.rewind_depth = 50;
  if (!in_list(kRewindIntervals, s.rewind_interval)) s.rewind_interval = 15;
  if (!m->rom_patch_offered) {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
  } else {
    s.rom_patch_path[sizeof s.rom_patch_path - 1] = '\0';
    // Patching stays on only if there is a path to patch from; the path is terminated first so
    // that testing its first character is meaningful.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0];
  }
  // These three fields describe a patch result, so nothing is carried over from the loaded
  // settings.
  s.rom_patch_output[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = '\0';
  s.fast_forward_toggle = b01(s.fast_forward_toggle);
  // Zero or less means no speed was chosen and takes the minimum; other speeds are limited to the
  // host's range. With limits 2 and 8, 0 gives 2, 5 stays 5 and 20 gives 8.
  s.fast_forward_speed = s.fast_forward_speed <= 0 ? m->fast_forward_min
                                                   : clampi(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
  if (m->scaling_filter_offered) {
    s.linear_filter = b01(s.linear_filter);
    // Linear and sharp fractional exclude each other. If both were stored, linear wins, so
    // linear_filter has to be reduced to 0 or 1 first.
    s.sharp_fractional = s.linear_filter ? 0 : b01(s.sharp_fractional);
  }
  if (m->frame_blend_offered) s.frame_blend = b01(s.frame_blend);
  if (m->run_ahead_offered) s.run_ahead = clampi(s.run_ahead, 0, 4);
  // A stored request to record is dropped when recording is not possible for this start, so it
  // can't linger behind a hidden option.
  s.record_replay = (launcher_model_record_replay_available(m) && s.record_replay > 0) ? 1 : 0;
  // Launch data belongs to a single start and is wiped as a whole rather than checked.
  std::memset(s.netplay_launch, 0, sizeof s.netplay_launch);
  s.netplay_name[sizeof s.netplay_name - 1] = '\0';
  for (int& e : s.memcard_enabled) e = e >= 0 ? 1 : 0;
  s.adaptive_view = m->adaptive_view_offered ? b01(s.adaptive_view) : 0;
  // Every text the host handed over ends inside its field, whatever it held.
  s.bios_path[sizeof s.bios_path - 1] = '\0';
  for (auto& p : s.memcard_path) p[sizeof p - 1] = '\0';
  for (auto& p : s.tpak_rom_path) p[sizeof p - 1] = '\0';
  for (auto& p : s.tpak_save_path) p[sizeof p - 1] = '\0';
  for (auto& p : s.pad_key) p[sizeof p - 1] = '\0';
  s.msu1_dir[sizeof s.msu1_dir - 1] = '\0';
  s.audio_device[sizeof s.audio_device - 1] = '\0';
  s.hdpack_dir[sizeof s.hdpack_dir - 1] = '\0';
  s.player_name[sizeof s.player_name - 1] = '\0';
  s.shader_path[sizeof s.shader_path - 1] = '\0';
  s.renderer_id[sizeof s.renderer_id - 1] = '\0';
  s.solar_zip[sizeof s.solar_zip - 1] = '\0';
  s.solar_country[sizeof s.solar_country - 1] = '\0';
}

// Fields whose option is not offered are mostly left as loaded, so a value survives a run in which
// the host hides that option. The text fields must already be terminated when this runs.
void lm_normalise_settings_display(LauncherModel* m) {
  TessilLauncherCSettings& s = m->settings;
  if (m->aspect_labels) {
    // With host labels the aspect is a plain index into that list and the mask is ignored.
    s.aspect = clampi(s.aspect, 0, m->aspect_label_count - 1);
  } else if (m->aspect_mask) {
    if (s.aspect <= 0) {
      s.aspect = 0;
    } else {
      // Anything above 2 is read as the widest format, which then falls back step by step: 21:9 if
      // offered, else 16:9 if offered, else 4:3. With only 16:9 offered, a stored 2 or 5 becomes
      // 1.
      const int a = s.aspect > 2 ? 2 : s.aspect;
      if (launcher_model_aspect_offered(m, a)) s.aspect = a;
      else if (a == 2 && launcher_model_aspect_offered(m, 1)) s.aspect = 1;
      else s.aspect = 0;
    }
  }
  s.display_layout = m->display_layout_labels ? clampi(s.display_layout, 0, m->display_layout_count - 1) : 0;
  if (m->window_size_offered && s.window_width != 960 && s.window_width != 1280 && s.window_width != 1600 &&
      s.window_width != 1920)
    s.window_width = 960;
  // The negative and zero cases both end at 1x, and values above 4 end at 4x.
  if (m->internal_resolution_offered) s.supersampling = s.supersampling == 0 ? 1 : clampi(s.supersampling, 1, 4);
  // Both this call and the renderer one below check for themselves whether their option is
  // offered, so they need no condition here.
  launcher_model_apply_internal_resolution_settings(m);
  if (m->screen_kind_offered) s.screen_kind = clampi(s.screen_kind, 0, launcher_model_screen_kind_count(m) - 1);
  if (m->texture_filter_offered) s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  launcher_model_apply_renderer_settings(m);
  if (m->frame_interpolation_offered) {
    const int k = m->interpolation_rate_limit;
    bool ok = false;
    // Only the first k entries of the table are permitted. With a limit of 4 these are 0, 90, 120
    // and 144, so a stored 165 falls back to 0, which the label shows as the display refresh.
    for (int i = 0; i < k && i < 7; ++i) ok = ok || kInterpFpsTable[i] == s.interpolation_fps;
    if (k <= 0 || !ok) s.interpolation_fps = 0;
  }
  if (m->vsync_offered && (s.vsync < 1 || s.vsync > vsync_max(m))) s.vsync = 1;
  if (m->language_labels) s.language = clampi(s.language, 0, m->language_count - 1);
  if (m->deadzone_steps) {
    // Integer division rounds down to a multiple of 5 before limiting: 37 becomes 35 and 63
    // becomes 50. Seat 0 is the source, and its value overwrites that of seat 1.
    int v = clampi(s.player_deadzone[0] / 5 * 5, 0, 50);
    s.player_deadzone[0] = s.player_deadzone[1] = v;
  }
  if (m->mouse_offered) {
    // Written as a negated comparison so that NaN lands here as well as zero and negative values.
    // Such a sensitivity means the mouse was never set up, so the whole group of mouse defaults is
    // written, not just the sensitivity.
    if (!(s.mouse_sensitivity > 0.0f)) {
      s.player_source[0] = 1;
      s.keyboard_mouse = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else if (s.mouse_sensitivity < 0.01f) {
      // A positive but extreme sensitivity is only limited to 0.01 to 0.5; the player's bindings
      // and inversion stay as they are.
      s.mouse_sensitivity = 0.01f;
    } else if (s.mouse_sensitivity > 0.5f) {
      s.mouse_sensitivity = 0.5f;
    }
  }
  if (m->gyro_offered) {
    float& g = s.gyro_sensitivity;
    // The negated test also sends NaN to 1.0. Positive values are limited to 0.25 to 4.0, so 0.1
    // becomes 0.25 rather than 1.0.
    g = !(g > 0.0f) ? 1.0f : (g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g));
  }
  // Zero stands for unset and becomes 8, whereas a negative number is limited to 1.
  if (m->profile && m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

extern "C" {

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->settings_defaults_present; }
// Only opens the confirmation; the settings change in launcher_model_restore_defaults, and both
// that and the cancel call close it again.
void launcher_model_request_restore_defaults(LauncherModel* m) {
  if (m && m->settings_defaults_present) m->restore_confirm_open = 1;
}
void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->settings_defaults_present) return;
  // The whole structure is overwritten below, so the choice to record a replay is saved first; it
  // applies to the coming start and is not part of the defaults.
  const int keep = m->settings.record_replay;
  m->settings = m->settings_defaults;
  m->settings.record_replay = keep;
  // The defaults are copied as the host gave them, so the rewind and run-ahead limits from loading
  // are applied again to keep unlisted values out.
  if (!in_list(kRewindDepths, m->settings.rewind_depth)) m->settings.rewind_depth = 50;
  if (!in_list(kRewindIntervals, m->settings.rewind_interval)) m->settings.rewind_interval = 15;
  m->settings.run_ahead = clampi(m->settings.run_ahead, 0, 4);
  m->restore_confirm_open = 0;
}
void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->restore_confirm_open = 0;
}
void launcher_model_open_config(LauncherModel* m, int seat) {
  if (!m) return;
  launcher_model_set_view(m, 2);
  m->config_seat = clampi(seat, 0, 7);
}

void launcher_model_cycle_scale(LauncherModel* m) {
  // Scale only matters for a window, so it is frozen in both fullscreen modes.
  if (!m || m->settings.fullscreen != 0) return;
  const int v = m->settings.window_scale;
  // Runs from 1 to 6 and wraps: 5 gives 6, then 6 gives 1. Zero and negative values also arrive at
  // 1.
  m->settings.window_scale = (v < 0 || v > 5) ? 1 : v + 1;
}
void launcher_model_set_scale(LauncherModel* m, int scale) {
  if (m && m->settings.fullscreen == 0) m->settings.window_scale = clampi(scale, 1, 6);
}
const char* launcher_model_scale_label(const LauncherModel* m) {
  // The returned pointer refers to this buffer, and the next call overwrites it. The other
  // formatted labels below work the same way, each with its own buffer.
  static char t_label[64];
  const int v = m ? m->settings.window_scale : 0;
  std::snprintf(t_label, sizeof t_label, "%dx", v <= 0 ? 1 : v);
  return t_label;
}
int launcher_model_cycle_fullscreen(LauncherModel* m) {
  if (!m) return 0;
  const int v = m->settings.fullscreen;
  m->settings.fullscreen = v < 0 ? 1 : ((v + 1 > 3 ? 3 : v + 1) % 3);
  return m->settings.fullscreen;
}
void launcher_model_set_fullscreen(LauncherModel* m, int value) {
  if (m) m->settings.fullscreen = clampi(value, 0, 2);
}
// Unlike the three-step cycle, this switches between windowed and borderless. From exclusive it
// goes to windowed, and a second call then gives borderless, not exclusive.
int launcher_model_toggle_fullscreen(LauncherModel* m) {
  if (!m) return 0;
  m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
  return m->settings.fullscreen;
}
const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  const int v = m ? m->settings.fullscreen : 0;
  return (v >= 0 && v <= 2) ? kFullscreenNames[v] : kFullscreenNames[0];
}
int launcher_model_cycle_window_size(LauncherModel* m) {
  if (!m) return 0;
  const int sizes[4] = {960, 1280, 1600, 1920};
  // A width that is not in the list is treated as the 960 default, so the step from it goes to
  // 1280.
  m->settings.window_width = next_in(sizes, m->settings.window_width, 1280);
  return m->settings.window_width;
}
const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char t_label[64];
  if (!m) return "";
  const int w = m->settings.window_width <= 0 ? 960 : m->settings.window_width;
  const int a = m->settings.aspect;
  // The height is derived from the width with integer division: 1280 gives 960 at 4:3, 720 at 16:9
  // and 548 at 21:9.
  const int h = a <= 0 ? w * 3 / 4 : (a == 1 ? w * 9 / 16 : w * 9 / 21);
  // The escaped bytes are the UTF-8 multiplication sign, kept as escapes so that the source
  // encoding does not matter.
  std::snprintf(t_label, sizeof t_label, "%d \xC3\x97 %d", w, h);
  return t_label;
}
void launcher_model_toggle_filter(LauncherModel* m) {
  if (!m) return;
  m->settings.linear_filter = !m->settings.linear_filter;
  // Turning linear on must switch sharp fractional off where both can be chosen; otherwise the
  // label would still report sharp fractional, which it tests first.
  if (m->settings.linear_filter && m->scaling_filter_offered) m->settings.sharp_fractional = 0;
}
// Steps Nearest, Linear, Sharp fractional and back to Nearest. The three states are spread over
// two flags, and no branch leaves both set. Sharp fractional is tested first, as in the label, so
// the step starts from what the player sees.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !m->scaling_filter_offered) return;
  TessilLauncherCSettings& s = m->settings;
  if (s.sharp_fractional) {
    s.sharp_fractional = 0;
    s.linear_filter = 0;
  } else if (s.linear_filter) {
    s.linear_filter = 0;
    s.sharp_fractional = 1;
  } else {
    s.linear_filter = 1;
  }
}
const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  if (!m) return "Nearest";
  return m->settings.sharp_fractional ? "Sharp fractional" : (m->settings.linear_filter ? "Linear" : "Nearest");
}
void launcher_model_toggle_affine_filter(LauncherModel* m) {
  if (m && m->affine_smoothing_offered) m->settings.affine_smoothing = !m->settings.affine_smoothing;
}
void launcher_model_toggle_frame_blend(LauncherModel* m) {
  if (m && m->frame_blend_offered) m->settings.frame_blend = !m->settings.frame_blend;
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
  if (m && m->widescreen_offered) m->settings.widescreen = !m->settings.widescreen;
}
void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  if (m && m->adaptive_view_offered) m->settings.adaptive_view = !m->settings.adaptive_view;
}
// Aspect 0 is available even without a model. For the others, bit `which` of the mask decides: a
// mask of 4 offers 21:9 but not 16:9, and 6 offers both.
int launcher_model_aspect_offered(const LauncherModel* m, int which) {
  if (which == 0) return 1;
  if (!m) return 0;
  if (which == 1) return (m->aspect_mask & 2) != 0;
  if (which == 2) return (m->aspect_mask & 4) != 0;
  return 0;
}
// Puts the fixed aspects and the adaptive view into a single cycle, with adaptive as the last stop
// before returning to the start. Three sources are possible, in this order: host labels, the
// aspect mask, or the plain widescreen flag.
void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  TessilLauncherCSettings& s = m->settings;
  const bool adaptive_on = s.adaptive_view && m->adaptive_view_offered;
  if (m->aspect_labels) {
    if (adaptive_on) {
      s.adaptive_view = 0;
      s.aspect = 0;
    } else if (s.aspect + 1 >= 0 && s.aspect + 1 < m->aspect_label_count) {
      // With three labels and adaptive offered, the steps are 0, 1, 2, adaptive, 0. Without
      // adaptive, 2 goes straight back to 0.
      s.aspect += 1;
    } else if (m->adaptive_view_offered) {
      s.adaptive_view = 1;
    } else {
      s.aspect = 0;
    }
  } else if (m->aspect_mask) {
    if (adaptive_on) {
      s.adaptive_view = 0;
      s.aspect = 0;
      return;
    }
    int next = -1;
    // Looks for the next wider format that is offered and skips gaps: with a mask of 4, aspect 0
    // goes directly to 2. If none is left, `next` stays -1 and the cycle moves to adaptive or back
    // to 0.
    for (int a = (s.aspect < 0 ? 0 : s.aspect) + 1; a <= 2; ++a)
      if (launcher_model_aspect_offered(m, a)) {
        next = a;
        break;
      }
    if (next >= 0) s.aspect = next;
    else if (m->adaptive_view_offered) s.adaptive_view = 1;
    else s.aspect = 0;
  } else if (s.adaptive_view && m->adaptive_view_offered) {
    // The flag-based cycle runs native, 16:9, adaptive, native. Both flags are cleared here so
    // that the next step starts from native.
    s.adaptive_view = 0;
    s.widescreen = 0;
  } else if (s.adaptive_view) {
    // The adaptive flag is set although the option is not offered. The label ignores it in that
    // case, so the step only switches widescreen and leaves the flag alone.
    s.widescreen = m->widescreen_offered ? !s.widescreen : 0;
  } else if (!s.widescreen && m->widescreen_offered) {
    s.widescreen = 1;
  } else if (m->adaptive_view_offered) {
    s.adaptive_view = 1;
    s.widescreen = 0;
  } else {
    s.widescreen = 0;
  }
}
const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // Adaptive is tested before the aspects because it overrides them on screen; the stored aspect
  // may still hold the last fixed choice.
  if (m->adaptive_view_offered && m->settings.adaptive_view) return "Adaptive";
  if (m->aspect_labels) return lm_text(m->aspect_labels[clampi(m->settings.aspect, 0, m->aspect_label_count - 1)]);
  if (m->aspect_mask) return kAspectLabels[clampi(m->settings.aspect, 0, 2)];
  return m->settings.widescreen ? "16:9 fixed" : "Native";
}
void launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  TessilLauncherCSettings& s = m->settings;
  // In fullscreen the adaptive view determines the shape, so the fixed aspect is not changed while
  // it is active.
  if (s.adaptive_view && m->adaptive_view_offered && s.fullscreen != 0) return;
  if (m->aspect_labels) {
    s.aspect = list_cycle(s.aspect, m->aspect_label_count);
    return;
  }
  const int next = (clampi(s.aspect, 0, 2) + 1) % 3;
  // Goes from 4:3 to 16:9 to 21:9 and passes over what is not offered. With a mask of 4, aspect 0
  // has 1 as its candidate, which fails, so the last line selects 2; with a mask of 2, aspect 1
  // returns to 0.
  if (next == 0) s.aspect = 0;
  else if (next == 1 && launcher_model_aspect_offered(m, 1)) s.aspect = 1;
  else s.aspect = launcher_model_aspect_offered(m, 2) ? 2 : 0;
}
const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (!m) return kAspectLabels[0];
  if (m->aspect_labels) return lm_text(m->aspect_labels[clampi(m->settings.aspect, 0, m->aspect_label_count - 1)]);
  return kAspectLabels[clampi(m->settings.aspect, 0, 2)];
}
void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (m && m->display_layout_labels) m->settings.display_layout = list_cycle(m->settings.display_layout, m->display_layout_count);
}
const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m || !m->display_layout_labels) return "Default";
  return lm_text(m->display_layout_labels[clampi(m->settings.display_layout, 0, m->display_layout_count - 1)]);
}
int launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
  if (!m || !m->profile || !m->profile->ws_cells_offered) return 0;
  const int cur = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  // The delta is limited before it is added, so a huge one can't overflow the sum. From the unset
  // value 0, read as 8, a delta of 3 gives 11 and -16 gives 1. The result is at least 1, which
  // keeps it distinct from unset; a return of 0 means the option is not offered.
  m->settings.ws_cells = clampi(cur + clampi(delta, -16, 16), 1, 16);
  return m->settings.ws_cells;
}
const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char t_label[64];
  std::snprintf(t_label, sizeof t_label, "%d cells", m ? (m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells) : 8);
  return t_label;
}

int launcher_model_cycle_freq(LauncherModel* m) {
  if (!m) return 0;
  const int rates[4] = {32000, 44100, 48000, 32040};
  // The order is that of the list, not ascending: 48000 is followed by 32040 and then 32000. An
  // unlisted rate goes to 32000.
  m->settings.audio_rate = next_in(rates, m->settings.audio_rate, 32000);
  return m->settings.audio_rate;
}
const char* launcher_model_freq_label(const LauncherModel* m) {
  static char t_label[64];
  std::snprintf(t_label, sizeof t_label, "%d Hz", m ? m->settings.audio_rate : 0);
  return t_label;
}
void launcher_model_volume_delta(LauncherModel* m, int delta) {
  // Limiting both operands first keeps the sum between -200 and 300. It also makes a step count
  // from the valid range: a stored 130 with a delta of -10 gives 90, not 100.
  if (m) m->settings.volume = clampi(clampi(m->settings.volume, 0, 100) + clampi(delta, -200, 200), 0, 100);
}
void launcher_model_toggle_spu_hq(LauncherModel* m) {
  if (m) m->settings.spu_hq = !m->settings.spu_hq;
}
void launcher_model_toggle_skip_fmv(LauncherModel* m) {
  if (m) m->settings.skip_fmv = !m->settings.skip_fmv;
}
int launcher_model_toggle_turbo_loads(LauncherModel* m) {
  if (!m) return 0;
  m->settings.turbo_loads = !m->settings.turbo_loads;
  return m->settings.turbo_loads;
}
void launcher_model_toggle_frame_interp(LauncherModel* m) {
  if (m) m->settings.frame_interpolation = !m->settings.frame_interpolation;
}
void launcher_model_cycle_interp_fps(LauncherModel* m) {
  if (!m || !m->frame_interpolation_offered) return;
  // The host's limit is the number of table entries that may be used, held to the table's length.
  // Below 2 there is no other rate to step to.
  const int k = m->interpolation_rate_limit > 7 ? 7 : m->interpolation_rate_limit;
  if (k < 2) return;
  // An unlisted rate is treated as entry 0, so the next step gives 90. With a limit of 4, 144
  // wraps back to 0.
  int p = 0;
  for (int i = 0; i < k; ++i)
    if (kInterpFpsTable[i] == m->settings.interpolation_fps) p = i;
  m->settings.interpolation_fps = kInterpFpsTable[(p + 1) % k];
}
const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char t_label[64];
  const int v = m ? m->settings.interpolation_fps : 0;
  // Zero is not a rate but the choice to follow the display.
  if (v == 0) return "Display refresh";
  std::snprintf(t_label, sizeof t_label, "%d fps", v);
  return t_label;
}
void launcher_model_set_run_ahead(LauncherModel* m, int frames) {
  if (m && m->run_ahead_offered) m->settings.run_ahead = clampi(frames, 0, 4);
}
void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  if (m && m->rewind_offered) m->settings.rewind_enabled = !m->settings.rewind_enabled;
}
void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  if (m && m->rewind_offered) m->settings.rewind_depth = next_in(kRewindDepths, m->settings.rewind_depth, 50);
}
void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  if (m && m->rewind_offered)
    m->settings.rewind_interval = next_in(kRewindIntervals, m->settings.rewind_interval, 15);
}
const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char t_label[64];
  std::snprintf(t_label, sizeof t_label, "%d", m ? m->settings.rewind_depth : 50);
  return t_label;
}
const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char t_label[64];
  std::snprintf(t_label, sizeof t_label, "%d", m ? m->settings.rewind_interval : 15);
  return t_label;
}
void launcher_model_cycle_language(LauncherModel* m) {
  if (m && m->language_labels) m->settings.language = list_cycle(m->settings.language, m->language_count);
}
const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || !m->language_labels) return "";
  return lm_text(m->language_labels[clampi(m->settings.language, 0, m->language_count - 1)]);
}
void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return;
  // Rounds down to a multiple of 5 and then adds 5, so an uneven 12 goes to 15. 50 gives 55, which
  // wraps to 0. Both seats receive the same value, and seat 0 is the one read.
  int v = clampi(m->settings.player_deadzone[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  m->settings.player_deadzone[0] = m->settings.player_deadzone[1] = v;
}
const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char t_label[64];
  std::snprintf(t_label, sizeof t_label, "%d%%", m ? clampi(m->settings.player_deadzone[0], 0, 50) : 0);
  return t_label;
}
const char* launcher_model_user_dir(const LauncherModel* m) { return m ? m->base_dir : ""; }

int launcher_model_renderer_count(const LauncherModel* m) {
  if (!m) return 0;
  if (has_renderer_ids(m)) return m->renderer_count;
  // Without ids or labels from the host there are the two built-in renderers, index 0 and 1.
  return m->renderer_labels ? m->renderer_count : 2;
}
int launcher_model_renderer_offered(const LauncherModel* m) {
  // A host that passes an id list with no entries has nothing to choose from, so the option is
  // hidden. A null id list is fine, since labels or the built-in pair then apply.
  return m && m->renderer_offered && (!m->renderer_ids || m->renderer_count > 0);
}
const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_id : ""; }
const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }
// Tries the sources from most to least specific: the host's label, the id where that label is
// empty, the label-only list, the profile's pair and finally the built-in names. The last two have
// no range check and treat every index except 0 as the second renderer.
const char* launcher_model_renderer_label_at(const LauncherModel* m, int index) {
  if (!m) return "";
  if (has_renderer_ids(m)) {
    if (index < 0 || index >= m->renderer_count) return "";
    if (m->renderer_labels && !lm_empty(m->renderer_labels[index])) return m->renderer_labels[index];
    return lm_text(m->renderer_ids[index]);
  }
  if (m->renderer_labels) return (index >= 0 && index < m->renderer_count) ? lm_text(m->renderer_labels[index]) : "";
  if (m->profile && m->profile->renderer_labels) return lm_text(m->profile->renderer_labels[index == 0 ? 0 : 1]);
  return index == 0 ? "Software" : "OpenGL";
}
const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return "";
  int i = m->settings.renderer;
  // Only the label-only list needs limiting here. With ids, an index out of range produces an
  // empty text instead.
  if (!has_renderer_ids(m) && m->renderer_labels) i = clampi(i, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, i);
}
void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  if (has_renderer_ids(m)) {
    // An index out of range is limited before the step, so with three renderers both 2 and 7 go to
    // 0. The id has to be rewritten afterwards, or the next normalisation would return to the old
    // renderer.
    m->settings.renderer = (clampi(m->settings.renderer, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    rewrite_renderer_id(m);
  } else if (m->renderer_labels) {
    m->settings.renderer = (clampi(m->settings.renderer, 0, m->renderer_count - 1) + 1) % m->renderer_count;
  } else {
    m->settings.renderer = m->settings.renderer == 0 ? 1 : 0;
  }
}
void launcher_model_set_renderer(LauncherModel* m, int index) {
  if (!m || !m->renderer_offered) return;
  if (has_renderer_ids(m)) {
    m->settings.renderer = clampi(index, 0, m->renderer_count - 1);
    rewrite_renderer_id(m);
    return;
  }
  m->settings.renderer = clampi(index, 0, m->renderer_labels ? m->renderer_count - 1 : 1);
  // Without an id list a leftover id would name a renderer this host does not know, so it is
  // cleared.
  m->settings.renderer_id[0] = '\0';
}
// An unknown id changes nothing, in contrast to launcher_model_apply_renderer_settings, which
// falls back to the first renderer.
void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
  if (!m || !m->renderer_offered || !has_renderer_ids(m) || !id) return;
  for (int i = 0; i < m->renderer_count; ++i)
    if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
      m->settings.renderer = i;
      rewrite_renderer_id(m);
      return;
    }
}
void launcher_model_apply_renderer_settings(LauncherModel* m) {
  if (!m || !m->renderer_offered) return;
  TessilLauncherCSettings& s = m->settings;
  if (has_renderer_ids(m)) {
    // The id decides and the stored index is ignored, so a choice survives a reordered list: if
    // the saved id now sits at position 2, renderer becomes 2. An empty or unknown id selects
    // entry 0, and the id is then rewritten to match.
    int found = 0;
    if (s.renderer_id[0])
      for (int i = 0; i < m->renderer_count; ++i)
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
          found = i;
          break;
        }
    s.renderer = found;
    rewrite_renderer_id(m);
  } else if (m->renderer_labels) {
    // Without ids a valid index is taken as it is. Only one out of range triggers the search,
    // which prefers the first label containing "OpenGL" and otherwise stays at 0.
    if (s.renderer < 0 || s.renderer >= m->renderer_count) {
      s.renderer = 0;
      for (int i = 0; i < m->renderer_count; ++i)
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
          s.renderer = i;
          break;
        }
    }
  } else {
    s.renderer = b01(s.renderer);
  }
}
int launcher_model_render_pipeline_offered(const LauncherModel* m) {
  return m && m->render_pipeline_offered && m->settings.renderer == 1;
}
// The dependent options need both the pipeline option itself, which requires renderer 1, and the
// render thread switched on.
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
  return launcher_model_render_pipeline_offered(m) && m->settings.render_thread;
}
// Returns the name of the first enabled mod feature that demands vsync off, or null if none does.
// It only reports this; the stored vsync setting is not changed.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
  static char name[128];
  if (!m || !m->mod_provider) return nullptr;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p->feature_count || !p->feature_get) return nullptr;
  const int n = p->feature_count(p->user);
  for (int i = 0; i < n; ++i) {
    TessilLauncherCModFeature f;
    // Cleared for each feature so that a field the provider leaves out reads as zero and not as
    // data from the stack.
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user, i, &f)) continue;
    if (!f.enabled || !f.vsync_off) continue;
    f.name[sizeof f.name - 1] = '\0';
    f.id[sizeof f.id - 1] = '\0';
    // The name is copied because `f` ends with this iteration, while the caller keeps the pointer.
    // The id takes over when a feature has no name.
    safe_copy(name, f.name[0] ? f.name : f.id);
    return name;
  }
  return nullptr;
}
void launcher_model_set_vsync(LauncherModel* m, int code) {
  // A code out of range is ignored, not limited, so the current choice remains.
  if (m && m->vsync_offered && code >= 1 && code <= vsync_max(m)) m->settings.vsync = code;
}
void launcher_model_cycle_vsync(LauncherModel* m) {
  if (!m || !m->vsync_offered) return;
  const int v = m->settings.vsync;
  // An invalid code counts as 1, which the label shows as On, so the step from it goes to 2, Off.
  m->settings.vsync = (v < 1 || v > vsync_max(m)) ? 2 : (v == vsync_max(m) ? 1 : v + 1);
}
void launcher_model_toggle_vsync(LauncherModel* m) {
  // Every code except 2 switches to Off, and the way back leads to On. An earlier Adaptive or VRR
  // choice is therefore not restored.
  if (m && m->vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}
const char* launcher_model_vsync_label(const LauncherModel* m) {
  switch (m ? m->settings.vsync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
  }
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  const int v = m->settings.supersampling;
  // Zero and negative values are shown as 1x, so the step from them goes to 2x. From 4x it returns
  // to 1x.
  m->settings.supersampling = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
}
const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char t_label[64];
  const int v = m ? m->settings.supersampling : 1;
  if (v <= 1) return "1x";
  std::snprintf(t_label, sizeof t_label, "%dx", v > 4 ? 4 : v);
  return t_label;
}
void launcher_model_toggle_automatic_quality(LauncherModel* m) {
  if (m && m->automatic_quality_offered) m->settings.automatic_quality = !m->settings.automatic_quality;
}
int launcher_model_internal_resolution_offered(const LauncherModel* m) {
  return launcher_model_internal_resolution_count(m) > 0;
}
// Combines the tests for the model, the offer and the list. The other internal resolution
// functions go through this count, so a 0 here keeps them from touching a null model or list.
int launcher_model_internal_resolution_count(const LauncherModel* m) {
  return (m && m->internal_resolution_offered && m->internal_resolution_values) ? m->internal_resolution_count : 0;
}
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int index) {
  if (index < 0 || index >= launcher_model_internal_resolution_count(m)) return "";
  return lm_text(m->internal_resolution_labels[index]);
}
// The setting holds the resolution value, not a position, so the position is searched for. -1
// means the value is not in the list; the label function turns that into an empty text.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
  const int n = launcher_model_internal_resolution_count(m);
  for (int i = 0; i < n; ++i)
    if (m->internal_resolution_values[i] == m->settings.internal_resolution) return i;
  return -1;
}
const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}
void launcher_model_set_internal_resolution(LauncherModel* m, int index) {
  if (index >= 0 && index < launcher_model_internal_resolution_count(m))
    m->settings.internal_resolution = m->internal_resolution_values[index];
}
const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
  return m ? m->internal_resolution_note : nullptr;
}
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
  // A stored value that the host no longer lists is replaced by the first entry. The count test
  // comes first, as it guarantees that entry 0 exists.
  if (launcher_model_internal_resolution_count(m) > 0 && launcher_model_internal_resolution_index(m) < 0)
    m->settings.internal_resolution = m->internal_resolution_values[0];
}
void launcher_model_cycle_aa(LauncherModel* m) {
  if (!m) return;
  const int steps[4] = {0, 2, 4, 8};
  // Steps through 0, 2, 4, 8 and back to 0; an unlisted value returns to 0. The label shows such a
  // value as "On", since it is not a known sample count.
  m->settings.antialiasing = next_in(steps, m->settings.antialiasing, 0);
}
const char* launcher_model_aa_label(const LauncherModel* m) {
  switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}
// Without a host list the filter is a plain switch, so any value other than 0 becomes 1. With a
// list, an unknown value gives its first entry, so a supplied list must not be empty.
int launcher_model_normalize_texture_filter(const LauncherModel* m, int value) {
  if (!m || !m->texture_filter_values) return value != 0;
  for (int i = 0; i < m->texture_filter_count; ++i)
    if (m->texture_filter_values[i] == value) return value;
  return m->texture_filter_values[0];
}
int launcher_model_toggle_texture_filter(LauncherModel* m) {
  if (!m) return 0;
  int& v = m->settings.texture_filter;
  if (!m->texture_filter_values) {
    v = v ? 0 : 1;
    return v;
  }
  for (int i = 0; i < m->texture_filter_count; ++i)
    if (m->texture_filter_values[i] == v) {
      // The stored value is one of the host's own numbers, so the step goes through the position:
      // with the list 0, 3, 5, value 3 gives 5 and value 5 gives 0.
      v = m->texture_filter_values[(i + 1) % m->texture_filter_count];
      return v;
    }
  v = m->texture_filter_values[0];
  return v;
}
const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  if (!m || !m->texture_filter_values) return (m && m->settings.texture_filter) ? "Bilinear" : "Nearest";
  // An unknown value shows the label of entry 0, the same entry that normalising would select.
  int at = 0;
  for (int i = 0; i < m->texture_filter_count; ++i)
    if (m->texture_filter_values[i] == m->settings.texture_filter) {
      at = i;
      break;
    }
  return lm_text(m->texture_filter_labels[at]);
}
void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  if (!m || !m->fmv_filter_offered) return;
  const int v = m->settings.fmv_filter;
  // Both 4 and any invalid value go to 1, so the cycle stays within 1 to 4.
  m->settings.fmv_filter = (v < 1 || v >= 4) ? 1 : v + 1;
}
const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->settings.fmv_filter : 4) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}
void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !m->shader_offered) return;
  // Checked before anything is written, so a path that is refused leaves the previous shader and
  // renderer untouched.
  if (!lm_path_fits(path, sizeof m->settings.shader_path, "shader")) return;
  safe_copy(m->settings.shader_path, path);
  // An empty path amounts to removing the shader, so it must not switch the backend and renderer.
  if (!m->settings.shader_path[0]) return;
  // Choosing a shader also moves the player to the backend and renderer used with it. The id is
  // set along with the index, because the next load follows the id. Clearing the shader later does
  // not bring back the earlier renderer.
  m->settings.video_backend = 2;
  m->settings.renderer = 1;
  safe_copy(m->settings.renderer_id, (has_renderer_ids(m) && m->renderer_count >= 2) ? m->renderer_ids[1] : "");
}
void launcher_model_clear_shader_path(LauncherModel* m) {
  if (m && m->shader_offered) m->settings.shader_path[0] = '\0';
}
// Uses the profile's names if there are some, otherwise the four built-in ones.
// launcher_model_screen_kind_name repeats the same condition, and the two must stay alike so that
// the count always fits the table being indexed.
int launcher_model_screen_kind_count(const LauncherModel* m) {
  if (m && m->profile && m->profile->screen_kind_names && m->profile->screen_kind_count > 0)
    return m->profile->screen_kind_count;
  return 4;
}
const char* launcher_model_screen_kind_name(const LauncherModel* m, int index) {
  const int n = launcher_model_screen_kind_count(m);
  index = clampi(index, 0, n - 1);
  if (m && m->profile && m->profile->screen_kind_names && m->profile->screen_kind_count > 0)
    return lm_text(m->profile->screen_kind_names[index]);
  return kScreenKindNames[index];
}
void launcher_model_set_screen_kind(LauncherModel* m, int index) {
  if (m && m->screen_kind_offered) m->settings.screen_kind = clampi(index, 0, launcher_model_screen_kind_count(m) - 1);
}
int launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (!m || !m->screen_kind_offered) return 0;
  const int n = launcher_model_screen_kind_count(m);
  m->settings.screen_kind = list_cycle(m->settings.screen_kind, n);
  // Returns 1 when the step arrived at entry 0, not the new index; a 0 can also mean that the
  // option is not offered.
  return m->settings.screen_kind == 0;
}
const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}
void launcher_model_toggle_scanlines(LauncherModel* m) {
  if (!m || !m->scanlines_offered) return;
  m->settings.scanlines = !m->settings.scanlines;
  // Scanlines with strength 0 would be invisible, so switching them on sets 50. A strength chosen
  // earlier is kept.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int pct) {
  // The lower limit is 1, because 0 is read as unset and would show up as 50.
  if (m && m->scanlines_offered) m->settings.scanline_strength = clampi(pct, 1, 100);
}
int launcher_model_scanline_strength_pct(const LauncherModel* m) {
  if (!m) return 50;
  const int v = m->settings.scanline_strength;
  return (v >= 1 && v <= 100) ? v : 50;
}

// Lists the choices of a setting by running its own cycle function on a copy of the model until a
// label repeats. The list starts at the current choice: antialiasing at 2 yields "2x", "4x", "8x",
// "Off" and returns 4. A cycle that does nothing yields one label.
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherVisitFn visit, void* user) {
  // The probe is large; one static instance serves the UI thread (see the header's note).
  static LauncherModel probe;
  // Holds the texts passed to `visit`, which are overwritten by the next call. As the probe is
  // shared too, `visit` must not call this function again.
  static char slots[64][64];
  if (!m || !cycle || !label || !visit) return 0;
  // A flat copy: the pointers in the probe still lead to the real model's lists. `cycle` may
  // therefore change fields of the model it is given, but nothing behind those pointers.
  std::memcpy(static_cast<void*>(&probe), m, sizeof probe);
  int count = 0;
  while (count < 64) {
    const char* text = label(&probe);
    char cut[64];
    // Copied at once, because label functions commonly return a static buffer that the next label
    // call overwrites. Comparing pointers would then find every label equal.
    safe_copy(cut, text ? text : "");
    bool seen = false;
    // Compared with all earlier labels and not just the first, so the loop also ends when a cycle
    // never returns to an unlisted starting value.
    for (int i = 0; i < count && !seen; ++i) seen = std::strcmp(slots[i], cut) == 0;
    if (seen) break;
    std::memcpy(slots[count], cut, sizeof cut);
    visit(slots[count], user);
    ++count;
    cycle(&probe);
  }
  return count;
}

int launcher_model_record_replay_available(const LauncherModel* m) {
  // No netplay library runs in this program, so the game is never started in a netplay match.
  return m && m->replay_offered && !m->resume_mode;
}
const char* launcher_model_record_replay_tooltip(const LauncherModel* m) {
  return (m && !lm_empty(m->replay_tooltip)) ? m->replay_tooltip : nullptr;
}
// The availability check also covers a null model, so the setting can't be changed when a
// recording could not start.
void launcher_model_toggle_record_replay(LauncherModel* m) {
  if (launcher_model_record_replay_available(m)) m->settings.record_replay = !m->settings.record_replay;
}

const char* launcher_button_name(int i) { return (i >= 0 && i < 12) ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return (i >= 0 && i < LAUNCHER_HOTKEY_COUNT) ? kHotkeyNames[i] : "?"; }
const char* launcher_view_name(int i) { return (i >= 0 && i < 8) ? kViewNames[i] : "?"; }

}  // extern "C"
