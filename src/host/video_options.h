/* The session's video switches: the title's defaults (game.toml), the player's settings, the
 * environment overrides, and the renderer choice. The OpenGL renderer takes them when its
 * context comes up; the software rasteriser reads the scale and the texture filter. */
#ifndef CVX_HOST_VIDEO_OPTIONS_H
#define CVX_HOST_VIDEO_OPTIONS_H

#ifdef __cplusplus
#include <string>

namespace CorvantixV4 {

struct HostVideoSwitches {
    int renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan (as asked; the backend is software)
    int scale = 1;     // integer supersampling of the internal-resolution target
    int title_scale = 1;
    int ss_milli = 1000;
    int internal_res = 0;
    // The game's own resolution defaults (game.toml), which the session choice falls back to.
    int title_internal_res = 0;
    bool title_dynres = false;
    int title_dynres_min = 720;
    int title_ss_milli = 1000;
    bool mod_supersample = false;  // a supersample request came with the session's choice
    int internal_res_env = 0;
    bool dynres = false;
    int dynres_env = -1;
    int dynres_min = 720;
    int dynres_min_env = 0;
    int ref_lines = 240;
    int match_max_lines = 0;
    int ss_disable_at_lines = 0;
    int depth24_trailing_margin = 8;
    int win_w = 0;
    bool aa = true;
    int post_aa = 0;
    int post_aa_env = -1;
    float bloom = 0.0f;
    std::string post_shader;
    int texfilter = 0;
    bool texfilter_from_env = false;
    int fmv_filter = 0;
    bool geometry_correction = false, perspective_texturing = false, pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool pgxp_tolerance_set = false;
    bool pgxp_position_fallback = true, pgxp_position_fallback_set = false;
    bool pgxp_preserve_projection = false, pgxp_mod_only = false, pgxp_depth_buffer = false;
    bool pgxp_color_correction = false;
    bool pgxp_culling = false;
    // The player chose geometry correction, perspective texturing, the CPU mode or culling.
    bool geometry_set = false, texture_set = false, cpu_mode_set = false, culling_set = false;
    int pgxp_seam = 0;
    float pgxp_depth_threshold = 4096.0f;
    bool fmv_chroma = false;
    int texture_lod = 0, aniso = 1;
    bool accurate_blending = true;
    int dithering = 1;
    bool scanlines = false;
    float scanline_strength = 0.5f;
    int screen = 0;
    int aspect_num = 4, aspect_den = 3;
    bool low_latency_input = true;
    bool texture_window_batching = false;
    bool render_thread = false, present_thread = false;
    int present_thread_slots = 3, render_thread_frames = 2;
    bool frame_generation = false;
    int frame_generation_method = 0;
    int vsync = 1;
    bool frame_interpolation = false;
    int frame_interpolation_fps = 0;
    bool auto_skip_fmv = false;
    int fullscreen = 0;
    int requested_scale = 1;
    int scale_applies = 1;
};

/* The host's video switches for this process (one session at a time, main thread). */
HostVideoSwitches& host_video();

/* What the renderer choice settled. */
struct RendererChoice {
    int backend = 0;         // the gr_ backend id to start with: 0 (software) until a GL context exists
    std::string log;         // the lines written to standard output, in order
};

/* Renderer choice: a Vulkan request turns into OpenGL (with its line); the backend starts as
 * software and the OpenGL one replaces it when the game window's (or the hidden) context comes
 * up; a headless run without the hidden OpenGL context asks for software in the first place. */
RendererChoice choose_renderer(int renderer, bool headless, bool hidden_gl);
/* Whether that choice draws with the OpenGL renderer (a window's, or the hidden context of
 * --headless-opengl); false: the software renderer draws the session. */
bool renderer_draws_opengl(int renderer, bool headless, bool hidden_gl);

/* The environment overrides of the video switches. Appends the log lines (standard output
 * texts) to *log, and the standard-error lines to *err. Reads the environment; changes only
 * `v`. The scale itself is settled afterwards (apply_internal_resolution, then
 * clamp_internal_scale). */
void apply_video_environment(HostVideoSwitches& v, std::string* log, std::string* err);

/* The scale's ceiling for the renderer that draws it: 32 with OpenGL, 4 otherwise (the software
 * rasteriser); a clamp appends its line to *log. Also records the scale the session asked for. */
void clamp_internal_scale(HostVideoSwitches& v, bool opengl, std::string* log);

}  // namespace CorvantixV4

extern "C" {
#endif

/* A supersample factor in thousandths: an integer part (at most 100), optional "." with
 * decimals of which the first three count, optional trailing "x"/"X"; 0 unless 1000..4000. */
int psx_ss_parse_milli(const char* text);

#ifdef __cplusplus
}
#endif

#endif
