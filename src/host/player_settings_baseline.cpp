// The player settings as the runtime holds them right now, as the value texts settings.toml
// uses: what the launcher's rows show for a setting the player never stored.
#include <cstdio>
#include <string>

#include "gl/gl_pgxp.h"
#include "gl/gl_post.h"
#include "gl/gl_renderer.h"
#include "host/host_pause_loops.h"
#include "host/launcher_settings_provider.h"
#include "present/sw_present.h"

namespace CorvantixV4 {
namespace {

const char* flag(bool on) { return on ? "true" : "false"; }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

const char* pick(int index, std::initializer_list<const char*> words) {
  int i = 0;
  for (const char* w : words)
    if (i++ == index) return w;
  return *words.begin();  // out of range: the first word
}

}  // namespace

std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir) {
  std::map<std::string, std::string> v;
  v["video.fast_boot"] = flag(fast_boot);
  v["video.bios_hle"] = flag(bios_hle);
  v["runtime.bios_hle_keep_intro"] = flag(keep_intro);
  v["audio.buffer_ms"] = std::to_string(audio_buffer_ms);
  const std::u8string dir = memcard_dir.u8string();
  v["memcard.dir"] = std::string(dir.begin(), dir.end());
  // Fixed entries: the launcher offers these at their start-up values.
  v["video.internal_resolution"] = "4x";
  v["video.rewind"] = "false";
  v["video.rewind_depth"] = "50";
  v["video.rewind_interval"] = "15";
  v["video.pgxp_culling"] = "false";
  // The renderer's own settings (they are kept without a GL context).
  v["video.antialiasing_mode"] = pick(g_video_post_aa, {"off", "fxaa", "fxaa_hq"});
  v["video.bloom"] = number(gl_renderer_get_bloom());
  v["video.texture_lod"] = gl_renderer_texture_lod() ? "mipmap" : "off";
  v["video.anisotropic_filtering"] = std::to_string(gl_renderer_anisotropy() < 1 ? 1 : gl_renderer_anisotropy());
  v["video.accurate_blending"] = flag(gl_renderer_accurate_blending() != 0);
  v["video.dithering"] = pick(gl_renderer_dithering(), {"off", "on", "fine"});
  v["video.pgxp_seam"] = pick(gl_renderer_get_pgxp_seam(), {"off", "fine", "wide"});
  v["video.pgxp_depth_buffer"] = flag(gl_renderer_get_pgxp_depth() != 0);
  v["video.pgxp_color_correction"] = flag(gl_renderer_get_pgxp_color_perspective() != 0);
  v["video.texture_window_batching"] = flag(gl_renderer_get_texture_window_batching() != 0);
  v["video.fmv_chroma_smoothing"] = flag(gl_renderer_fmv_chroma_smoothing() != 0);
  v["video.antialiasing"] = flag(g_video_aa != 0);
  return v;
}

}  // namespace CorvantixV4
