// The player settings as the runtime holds them right now, as the value texts settings.toml
// uses: what the launcher's rows show for a setting the player never stored.
//
// The launcher runs before the game window opens, so the renderer, the presenter and the mixer
// have not been handed the session's values yet: what the session will run with lives in the
// host's video switches (the title's game.toml with the player's precision settings over it)
// and in the pad and audio globals start-up filled. Each setting reads its one holder below.
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>

#include "config/game_config_values.h"
#include "host/launcher_settings_provider.h"
#include "host/pad_hotkeys.h"
#include "host/pad_sampling.h"
#include "host/video_options.h"

namespace CorvantixV4 {
namespace {

std::string flag(bool on) { return on ? "true" : "false"; }

// The shortest text that reads back as the same number (0.3f shows "0.3", not its binary tail).
template <typename T>
std::string number(T v) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

std::string whole(int v) { return std::to_string(v); }

std::string pick(int index, std::initializer_list<const char*> words) {
  int i = 0;
  for (const char* w : words)
    if (i++ == index) return w;
  return *words.begin();  // out of range: the first word
}

// A value kept in hundredths or thousandths, written as the fraction the setting takes.
double in_units(double kept, double per_unit) { return std::round(kept) / per_unit; }

// The floor of automatic resolution as the token the setting accepts: a preset's word when one
// holds this value, else the number of lines; empty when neither would be accepted.
std::string resolution_floor(int value) {
  for (const PsxIrPreset& p : k_psx_ir_presets)
    if (p.code == value && std::string(p.id) != "auto") return p.id;
  return value >= 2 && value <= 8640 ? std::to_string(value) : std::string();
}

const HostVideoSwitches& video() { return host_video(); }

struct RuntimeValue {
  const char* id;
  std::string (*text)();
};

// Every setting whose value the runtime keeps itself, in the order of the settings tables.
const RuntimeValue kRuntimeValues[] = {
    {"video.low_latency_input", [] { return flag(video().low_latency_input); }},
    {"controller.mouse_sensitivity", [] { return number(g_mouse_sensitivity); }},
    {"controller.mouse_capture", [] { return flag(g_mouse_capture_wanted != 0); }},
    {"video.antialiasing_mode", [] { return pick(video().post_aa, {"off", "fxaa", "fxaa_hq"}); }},
    {"video.bloom", [] { return number(video().bloom); }},
    {"video.post_shader", [] { return video().post_shader; }},
    {"video.pgxp_tolerance", [] { return number(video().pgxp_tolerance); }},
    {"video.pgxp_position_fallback", [] { return flag(video().pgxp_position_fallback); }},
    {"video.pgxp_preserve_projection", [] { return flag(video().pgxp_preserve_projection); }},
    {"video.pgxp_depth_buffer", [] { return flag(video().pgxp_depth_buffer); }},
    {"video.fmv_chroma_smoothing", [] { return flag(video().fmv_chroma); }},
    {"video.texture_lod", [] { return std::string(video().texture_lod ? "mipmap" : "off"); }},
    {"video.anisotropic_filtering", [] { return whole(video().aniso < 1 ? 1 : video().aniso > 16 ? 16 : video().aniso); }},
    {"video.accurate_blending", [] { return flag(video().accurate_blending); }},
    {"video.dithering", [] { return pick(video().dithering, {"off", "on", "fine"}); }},
    {"video.pgxp_color_correction", [] { return flag(video().pgxp_color_correction); }},
    {"video.pgxp_seam", [] { return pick(video().pgxp_seam, {"off", "fine", "wide"}); }},
    {"video.pgxp_depth_threshold", [] { return number(video().pgxp_depth_threshold); }},
    {"video.texture_window_batching", [] { return flag(video().texture_window_batching); }},
    {"video.frame_generation_method", [] { return pick(video().frame_generation_method, {"redraw", "reprojection"}); }},
    {"video.crt_filter", [] { return pick(video().screen, {"raw", "crt", "composite", "trinitron"}); }},
    {"video.scanlines", [] { return flag(video().scanlines); }},
    {"video.scanline_strength", [] { return number(in_units(video().scanline_strength * 100.0, 100.0)); }},
    {"video.antialiasing", [] { return flag(video().aa); }},
    {"video.texture_filtering", [] { return pick(video().texfilter, {"nearest", "bilinear", "stable", "xbr"}); }},
    {"video.fmv_filter", [] { return pick(video().fmv_filter, {"nearest", "bilinear", "sharp", "bicubic"}); }},
    {"video.dynamic_resolution", [] { return flag(video().dynres); }},
    {"video.dynamic_resolution_min", [] { return resolution_floor(video().dynres_min); }},
    {"video.match_display_max_lines", [] { return whole(video().match_max_lines); }},
    {"video.supersample", [] { return number(in_units(video().ss_milli, 1000.0)); }},
    {"video.supersample_disable_at_lines", [] { return whole(video().ss_disable_at_lines); }},
    {"video.geometry_correction", [] { return flag(video().geometry_correction); }},
    {"video.perspective_texturing", [] { return flag(video().perspective_texturing); }},
    {"video.pgxp_cpu_mode", [] { return flag(video().pgxp_cpu_mode); }},
    {"controller.anti_deadzone", [] { return whole(controller_anti_deadzone); }},
    {"controller.experimental_jogcon_force_feedback_invert", [] { return flag(g_jogcon_ffb_invert != 0); }},
    {"controller.select_shortcuts", [] { return flag(g_title_select_shortcuts != 0); }},
};

}  // namespace

std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir,
                                                            double fov_scale, bool spu_hq) {
  std::map<std::string, std::string> v;
  v["video.fast_boot"] = flag(fast_boot);
  v["video.bios_hle"] = flag(bios_hle);
  v["runtime.bios_hle_keep_intro"] = flag(keep_intro);
  v["audio.buffer_ms"] = std::to_string(audio_buffer_ms);
  v["audio.spu_hq"] = flag(spu_hq);
  const std::u8string dir = memcard_dir.u8string();
  v["memcard.dir"] = std::string(dir.begin(), dir.end());
  v["video.fov_scale"] = number(fov_scale);
  // Fixed entries: the launcher offers these at their start-up values.
  v["video.internal_resolution"] = "4x";
  v["video.rewind"] = "false";
  v["video.rewind_depth"] = "50";
  v["video.rewind_interval"] = "15";
  v["video.pgxp_culling"] = "false";
  // A value the setting would refuse (a floor no preset or line count names) leaves its row
  // empty rather than offering the player a text the page cannot store.
  for (const RuntimeValue& r : kRuntimeValues) {
    std::string text = r.text();
    const PlayerSettingSpec* spec = player_setting_named(r.id);
    if (spec && player_setting_value_ok(*spec, text)) v[r.id] = std::move(text);
  }
  return v;
}

}  // namespace CorvantixV4
