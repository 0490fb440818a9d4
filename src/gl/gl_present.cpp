// The GL side of presentation: the present paths (VRAM surface, CPU image, blank, held image),
// the output quad with its settings and bezel, the swap with screenshots, capture read-back and
// the vsync fallback, and the read-outs of the displayed area at internal resolution.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/debug_hooks.h"
#include "machine/gpu_timeline.h"
#include "gl/latency_ring.h"
#include "gl/video_telemetry_feed.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_post.h"
#include "gl/gl_presentation_gpu.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_scale_live.h"
#include "gl/gl_wide.h"
#include "gpu/sw/sw_renderer.h"
#include "hd/gpu_fmv_hd.h"
#include "mods/host_draw_hooks.h"
#include "base/png_stored.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "gl/present_shot.h"
#include "gl/present_host_hooks.h"
#include "widescreen/widescreen.h"
#include "osd/host_osd.h"
#include "state/rewind_overlay.h"
#include "osd/psx_runtime_menu.h"

namespace glr {

int s_last_present_path = -1;
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int s_force_present_remaining = 0;

namespace {

/* The output program's uniforms, by index: the setters stage their values and the draw takes
 * the program variant the staged values call for (gl_shaders' PRESENT_* switches), then hands
 * it the values. */
enum { PU_TEX, PU_UV_RECT, PU_TEX_SIZE, PU_SHARP_SCALE, PU_SHARP, PU_GAMMA, PU_CHROMA, PU_SCANLINE,
       PU_SCAN_STRENGTH, PU_SCAN_LINES, PU_SCAN_SCALE, PU_EXPAND5, PU_CLAMP_RECT, PU_COUNT };
const char* const kPresentUniform[PU_COUNT] = {
    "u_tex",    "u_uv_rect", "u_tex_size",          "u_sharp_scale",    "u_sharp",          "u_gamma",   "u_chroma",
    "u_scanline", "u_scanline_strength", "u_scanline_lines", "u_scanline_scale", "u_expand5", "u_clamp_rect"};
constexpr bool kPresentUniformInt[PU_COUNT] = {true, false, false, false, true,  false, true,
                                               true, false, false, false, true,  false};
struct PresentUniforms {
    int tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scan_strength, scan_lines, scan_scale,
        expand5, clamp_rect;
};
constexpr PresentUniforms s_pu{PU_TEX,      PU_UV_RECT,       PU_TEX_SIZE,   PU_SHARP_SCALE, PU_SHARP,
                               PU_GAMMA,    PU_CHROMA,        PU_SCANLINE,   PU_SCAN_STRENGTH,
                               PU_SCAN_LINES, PU_SCAN_SCALE,  PU_EXPAND5,    PU_CLAMP_RECT};
float s_pv[PU_COUNT][4] = {};

/* One compiled variant: sampling mode (4) x chroma x scanlines x range expansion (3) x gamma x
 * whether the plain sample keeps to the clamp rectangle (the interior of a split quad needs not). */
constexpr int kPresentVariants = 4 * 2 * 2 * 3 * 2 * 2;
struct PresentVariant {
    GLuint prog = 0;
    int tried = 0;
    GLint loc[PU_COUNT];
};
PresentVariant s_pvar[kPresentVariants];
PresentVariant s_pgeneral;  // the context's own output program, with every feature a uniform
uint64_t s_present_draws = 0, s_present_variant_draws[kPresentVariants] = {};
int s_pu_ready = 0;

uint64_t s_probe_skip = 0, s_probe_swap = 0;
int s_quad_expand5 = 0;  // the next output quad samples a VRAM surface (5-bit channels)
int s_quad_unclamped = 0;  // the next draw covers only pixels whose samples lie inside the clamp rectangle
int s_quad_split = 1;      // output quads draw their interior without the clamp (tests compare both ways)

GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0, s_hold_kind = 0;
std::atomic<int> s_hold_wanted{1};  // a hold-last may come: keep the window image
int s_present_w = 0, s_present_h = 0;
GLuint s_fmvhd_tex = 0;

/* The on-screen images (text, volume bar, rewind strip, menu image), each with two textures it
 * alternates between when its picture changes and the picture last sent. An unchanged image is
 * drawn from the texture it is already in; a changed one goes into the texture the window picture
 * before did not use, so a software OpenGL never has to finish drawing to take the new pixels. */
struct OsdSlot {
    GLuint tex[2] = {0, 0};
    int tw[2] = {0, 0}, th[2] = {0, 0};
    int cur = -1;  // the texture holding `last`; -1 before the first upload
    std::vector<uint32_t> last;
};
constexpr int kOsdSlots = 4;
OsdSlot s_osd[kOsdSlots];
int s_fmvhd_w = 0, s_fmvhd_h = 0;
uint64_t s_fmvhd_serial = 0;

int s_aspect_num = 4, s_aspect_den = 3;
int s_scanline_on = 0;
float s_scanline_strength = 0.5f;
float s_present_gamma = 1.0f;
int s_fmv_filter_cfg = 0, s_fmv_chroma = 0, s_present_d24 = 0;
uint64_t s_fmv_chroma_frames = 0;
GLuint s_bezel_tex = 0;

std::atomic<uint64_t> s_swaps_total{0};
std::atomic<uint64_t> s_swaps_deferred{0};  // presents whose swap waited for the next picture
bool s_swap_deferred = false;                // a finished window picture not swapped yet
uint64_t s_swap_gap_ms[64];
uint64_t s_last_swap_tick = 0;
int s_timing_on = -1;
void (*s_swap_hook)(void) = nullptr;

/* Screenshot switches (read at the first swap) and the burst state. */
int s_burst = -1, s_gen_only = -1;
char s_b_path[512];
int s_b_w = 0, s_b_h = 0, s_b_i = 0;
std::vector<std::vector<uint8_t>> s_b_px;
std::vector<char> s_b_kind;
std::vector<unsigned long long> s_b_flip;
std::vector<uint8_t> s_cap_rows, s_cap_flip;

void lookup_locations(PresentVariant& v) {
    for (int i = 0; i < PU_COUNT; ++i) v.loc[i] = v.prog ? p_glGetUniformLocation(v.prog, kPresentUniform[i]) : -1;
}

void uniforms() {
    if (s_pu_ready) return;
    s_pgeneral.prog = s_present_prog;
    lookup_locations(s_pgeneral);
    s_pu_ready = 1;
}
void seti(int u, int v) { s_pv[u][0] = static_cast<float>(v); }
void setf(int u, float v) { s_pv[u][0] = v; }
void set2f(int u, float a, float b) {
    s_pv[u][0] = a;
    s_pv[u][1] = b;
}
void set4f(int u, float a, float b, float c, float d) {
    s_pv[u][0] = a;
    s_pv[u][1] = b;
    s_pv[u][2] = c;
    s_pv[u][3] = d;
}

/* The variant the staged values need; a scanline pass whose gate is shut and a gamma of 1 are
 * left out, as the general program would skip them per pixel. */
int present_variant_key() {
    const int sharp = std::clamp(static_cast<int>(s_pv[PU_SHARP][0]), 0, 3);
    const int chroma = s_pv[PU_CHROMA][0] != 0.0f;
    const int scan = s_pv[PU_SCANLINE][0] != 0.0f && s_pv[PU_SCAN_SCALE][0] > 1.0f;
    const int expand5 = std::clamp(static_cast<int>(s_pv[PU_EXPAND5][0]), 0, 2);
    const float g = s_pv[PU_GAMMA][0];
    const int gamma = g > 0.0f && g != 1.0f;
    const int unclamped = s_quad_unclamped && sharp == 0 && !chroma;
    return ((((sharp * 2 + chroma) * 2 + scan) * 3 + expand5) * 2 + gamma) * 2 + unclamped;
}

const PresentVariant& present_variant(int key) {
    PresentVariant& v = s_pvar[key];
    if (!v.tried) {
        v.tried = 1;
        const int unclamped = key % 2, gamma = key / 2 % 2, expand5 = key / 4 % 3, scan = key / 12 % 2,
                  chroma = key / 24 % 2, sharp = key / 48;
        const ShaderText* texts = nullptr;
        const int n = shader_texts(&texts);
        const char *vs = "", *fs = "";
        for (int i = 0; i < n; ++i) {
            if (!std::strcmp(texts[i].name, "present.vert")) vs = texts[i].text;
            if (!std::strcmp(texts[i].name, "present.frag")) fs = texts[i].text;
        }
        const char* body = std::strchr(fs, '\n');
        if (body) {
            char defs[320];
            std::snprintf(defs, sizeof defs,
                          "#version 330 core\n#define PRESENT_SHARP %d\n#define PRESENT_CHROMA %s\n"
                          "#define PRESENT_SCANLINE %s\n#define PRESENT_EXPAND5 %d\n#define PRESENT_GAMMA %s%s",
                          sharp, chroma ? "true" : "false", scan ? "true" : "false", expand5, gamma ? "true" : "false",
                          unclamped ? "\n#define PRESENT_CLAMP false" : "");
            const std::string text = std::string(defs) + body;
            v.prog = build_program_ex(vs, text.c_str(), 0);
        }
        lookup_locations(v);
    }
    return v.prog ? v : s_pgeneral;
}

void window_size(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

void mark_all_dirty() {
    for (uint64_t& w : s_present_dirty) w = ~0ull;
}

void clear_window_black(int W, int H) {
    finish_deferred_swap();
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void draw_full_triangle() {
    uniforms();
    const int key = present_variant_key();
    const PresentVariant& v = present_variant(key);
    p_glUseProgram(v.prog);
    for (int i = 0; i < PU_COUNT; ++i) {
        const GLint loc = v.loc[i];
        if (loc < 0) continue;
        const float* x = s_pv[i];
        if (kPresentUniformInt[i]) p_glUniform1i(loc, static_cast<int>(x[0]));
        else if (i == PU_UV_RECT || i == PU_CLAMP_RECT) p_glUniform4f(loc, x[0], x[1], x[2], x[3]);
        else if (i == PU_TEX_SIZE || i == PU_SHARP_SCALE) p_glUniform2f(loc, x[0], x[1]);
        else p_glUniform1f(loc, x[0]);
    }
    ++s_present_draws;
    ++s_present_variant_draws[key];
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

/* Output pixels i (0-based in a run of n) whose sample lies inside the clamp rectangle [r, len - r]
 * of a source run of len units, with a sixty-fourth of a unit and one whole pixel to spare for
 * the interpolation's rounding: there the clamp returns the coordinate unchanged. */
void unclamped_run(int n, float len, float r, int* lo, int* hi) {
    const double m = 1.0 / 64.0, k = static_cast<double>(n) / len;
    *lo = static_cast<int>(std::ceil((r + m) * k - 0.5)) + 1;
    *hi = static_cast<int>(std::floor((len - r - m) * k - 0.5)) - 1;
    if (*lo < 0) *lo = 0;
    if (*hi > n - 1) *hi = n - 1;
}

/* The plain sample's clamp costs a software rasteriser as much as the range expansion: the quad's
 * interior, where it changes nothing, draws without it and only the border strips keep it. The
 * pixels are the same ones, sampled at the same coordinates. */
void draw_quad_split(int x, int y, int w, int h, float src_w, float src_h, float r) {
    int i0, i1, j0, j1;
    unclamped_run(w, src_w, r, &i0, &i1);
    unclamped_run(h, src_h, r, &j0, &j1);
    if (w <= 0 || h <= 0 || i0 > i1 || j0 > j1) {
        draw_full_triangle();
        return;
    }
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {0, 0, 0, 0};
    if (scissor) glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    auto part = [&](int px, int py, int pw, int ph) {
        if (pw <= 0 || ph <= 0) return;
        glScissor(x + px, y + py, pw, ph);
        draw_full_triangle();
    };
    s_quad_unclamped = 1;
    part(i0, j0, i1 - i0 + 1, j1 - j0 + 1);
    s_quad_unclamped = 0;
    part(0, 0, i0, h);
    part(i1 + 1, 0, w - i1 - 1, h);
    part(i0, 0, i1 - i0 + 1, j0);
    part(i0, j1 + 1, i1 - i0 + 1, h - j1 - 1);
    if (scissor) glScissor(box[0], box[1], box[2], box[3]);
    else glDisable(GL_SCISSOR_TEST);
}

bool rect_dirty(int x, int y, int w, int h) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    if (x1 < x0 || y1 < y0) return false;
    for (int r = y0 / 16; r <= y1 / 16; ++r)
        for (int c = x0 / 16; c <= x1 / 16; ++c)
            if (s_present_dirty[r] & (1ull << c)) return true;
    return false;
}

void rect_clean(int x, int y, int w, int h) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    if (x1 < x0 || y1 < y0) return;
    for (int r = y0 / 16; r <= y1 / 16; ++r)
        for (int c = x0 / 16; c <= x1 / 16; ++c) s_present_dirty[r] &= ~(1ull << c);
}

/* The texture on unit 0 stretched over the viewport as it is: no filter mode, scanlines,
 * gamma or range expansion (bezel and on-screen images). */
void draw_whole_image() {
    seti(s_pu.tex, 0);
    setf(s_pu.gamma, 1.0f);
    seti(s_pu.sharp, 0);
    seti(s_pu.chroma, 0);
    seti(s_pu.scanline, 0);
    seti(s_pu.expand5, 0);
    set4f(s_pu.uv_rect, 0, 0, 1, 1);
    set4f(s_pu.clamp_rect, 0, 0, 0, 0);
    draw_full_triangle();
}

// The present record ring: one record per present that reached the window, written on the
// presenting thread, read by the debug server between frames.
GlPresentRecord s_pres_rec[GL_PRESENT_RING];
std::atomic<uint64_t> s_pres_rec_total{0};

/* PSX_GL_PRESENT_PROBE begins with "1": each record carries the GL error and one pixel of the
 * window and of the scaled surface (read once). */
int s_probe_on = -1;
int present_probe_on() {
    if (s_probe_on < 0) {
        const char* e = std::getenv("PSX_GL_PRESENT_PROBE");
        s_probe_on = (e && e[0] == '1') ? 1 : 0;
    }
    return s_probe_on;
}

/* One RGB pixel of the framebuffer bound for reading. */
void probe_pixel(GLuint fbo, int x, int y, uint8_t* rgb) {
    uint8_t px[4] = {0, 0, 0, 0};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    rgb[0] = px[0];
    rgb[1] = px[1];
    rgb[2] = px[2];
}

/* Every present that reaches the window, once its picture is in the output rectangle and before
 * the swap: the composition to telemetry, the post effects (VRAM and wide pictures), then one
 * record of the ring. The output rectangle is counted from the window's top left. */
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    int W, H;
    window_size(&W, &H);
    psx_video_telemetry_compose(2, s_out_scale, sw, sh, W, H, dw, dh);
    pfx_run(path, dx, H - dy - dh, dw, dh);
    // Local-pair presentation may redraw the window and move the picture's rectangle.
    if (path != 5) local_pair_present_shared(&dx, &dy, &dw, &dh);
    // The rectangle the swap copies into the VR surface of the flat picture.
    s_native_surface_rect[0] = dx;
    s_native_surface_rect[1] = dy;
    s_native_surface_rect[2] = dw;
    s_native_surface_rect[3] = dh;
    s_native_surface_pending = s_native_surface_enabled && path <= 3 ? 1 : 0;
    const uint64_t n = s_pres_rec_total.load(std::memory_order_relaxed);
    GlPresentRecord& r = s_pres_rec[n % GL_PRESENT_RING];
    r = GlPresentRecord{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.time_ms = static_cast<uint32_t>(SDL_GetTicks64());
    r.path = static_cast<uint8_t>(path);
    if (present_probe_on() && s_ctx) {
        r.gl_error = static_cast<uint16_t>(glGetError());
        if (dw > 0 && dh > 0) {
            uint8_t rgb[3];
            probe_pixel(0, dx + dw / 2, H - dy - dh + dh / 2, rgb);
            r.probe_r = rgb[0];
            r.probe_g = rgb[1];
            r.probe_b = rgb[2];
        }
        if (path == 0 && sw > 0 && sh > 0 && s_hr_fbo) {
            probe_pixel(s_hr_fbo, (sx + sw / 2) * s_hr_scale, (sy + sh / 2) * s_hr_scale, r.probe);
            r.probe[3] = 1;
        }
    }
    const int v[8] = {sx, sy, sw, sh, dx, dy, dw, dh};
    for (int i = 0; i < 8; ++i) {
        const int c = v[i] < -32768 ? -32768 : v[i] > 32767 ? 32767 : v[i];
        (i < 4 ? r.src : r.dst)[i & 3] = static_cast<int16_t>(c);
    }
    s_pres_rec_total.store(n + 1, std::memory_order_release);
}

void after_swap_counts(int path) {
    ++s_probe_swap;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
    s_last_present_path = path;
}

}  // namespace

/* The window fit of a num:den picture into W x H (integer arithmetic, truncating). */
// The same fit the headless capture composes with, so both show the picture in one place.
void window_fit(int W, int H, int num, int den, int* x, int* y, int* w, int* h) {
    present_window_fit(W, H, num, den, x, y, w, h);
}

void present_set_sharp(int mode, int tex_w, int tex_h, int out_w, int out_h) {
    if (tex_w <= 0 || tex_h <= 0 || mode <= 0) {
        seti(s_pu.sharp, 0);
        return;
    }
    seti(s_pu.sharp, mode);
    set2f(s_pu.tex_size, static_cast<float>(tex_w), static_cast<float>(tex_h));
    set2f(s_pu.sharp_scale, static_cast<float>(out_w) / static_cast<float>(tex_w),
          static_cast<float>(out_h) / static_cast<float>(tex_h));
}

void present_set_scanline(float lines, float source_lines, float out_lines) {
    if (!s_scanline_on || lines <= 0 || source_lines <= 0 || out_lines <= 0) {
        seti(s_pu.scanline, 0);
        return;
    }
    seti(s_pu.scanline, 1);
    setf(s_pu.scan_strength, s_scanline_strength);
    setf(s_pu.scan_lines, lines);
    setf(s_pu.scan_scale, out_lines / source_lines);
}

/* Whether a draw of src_w x src_h source units at `scale` into out_w x out_h takes the area
 * resolve, and whether it samples linearly. */
void present_area_choice(int scale, int smooth, int src_w, int src_h, int out_w, int out_h, int* area, int* linear) {
    *area = 0;
    *linear = smooth ? 1 : 0;
    if (scale > 1 && out_w > 0 && out_h > 0 && src_w > 0 && src_h > 0) {
        if (static_cast<double>(scale) * src_w / out_w > 1.25) {
            *area = 1;
            *linear = 1;
        } else {
            *area = static_cast<double>(scale) * src_h / out_h > 1.25;
            *linear = smooth || *area;
        }
    }
}

void present_target_quad(GLuint texture, float extent_w, float extent_h, float src_x, float src_y, float src_w,
                         float src_h, int smooth, int out_x, int out_y, int out_w, int out_h, int top_down,
                         int apply_gamma, int scale) {
    finish_deferred_swap();
    uniforms();
    int area = 0, linear = 0;
    present_area_choice(scale, smooth, static_cast<int>(src_w), static_cast<int>(src_h), out_w, out_h, &area, &linear);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(out_x, out_y, out_w, out_h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    seti(s_pu.tex, 0);
    setf(s_pu.gamma, apply_gamma ? s_present_gamma : 1.0f);
    seti(s_pu.chroma, 0);
    seti(s_pu.expand5, s_quad_expand5 ? (linear ? 1 : 2) : 0);
    if (area) {
        seti(s_pu.sharp, 3);
        set2f(s_pu.tex_size, scale * extent_w, scale * extent_h);
        set2f(s_pu.sharp_scale, out_w / (scale * src_w), out_h / (scale * src_h));
    } else {
        seti(s_pu.sharp, 0);
    }
    if (top_down) present_set_scanline(extent_h, src_h, static_cast<float>(out_h));
    else seti(s_pu.scanline, 0);
    // The rectangle's edges map exactly to the output's edges (an inset mapping would squeeze
    // the picture by a texel and shift every sample); the half-texel inset only bounds where
    // samples may fall, so filtering never reaches texels beyond the rectangle.
    const float r = scale > 1 ? 0.5f / static_cast<float>(scale) : 0.5f;
    const float u0 = src_x / extent_w, u1 = (src_x + src_w) / extent_w;
    const float v0 = src_y / extent_h, v1 = (src_y + src_h) / extent_h;
    if (top_down) set4f(s_pu.uv_rect, u0, v0, u1, v1);
    else set4f(s_pu.uv_rect, u0, v1, u1, v0);
    set4f(s_pu.clamp_rect, (src_x + r) / extent_w, (src_y + r) / extent_h, (src_x + src_w - r) / extent_w,
          (src_y + src_h - r) / extent_h);
    if (area || !s_quad_split) draw_full_triangle();
    else draw_quad_split(out_x, out_y, out_w, out_h, src_w, src_h, r);
}

void present_bezel(int W, int H, int x, int y, int w, int h) {
    finish_deferred_swap();
    if (!s_bezel_tex || W <= 0 || H <= 0) return;
    if (x <= 0 && y <= 0 && w >= W && h >= H) return;
    uniforms();
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glViewport(0, 0, W, H);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    draw_whole_image();
}

namespace {

/* The window image kept for hold-last: a copy of the whole window each present, so only while
 * the host says something may show it again (gl_renderer_set_hold_capture); otherwise nothing
 * is held and a hold-last finds nothing, as before the first present. */
void hold_capture_drawable() {
    int W, H;
    window_size(&W, &H);
    if (!s_ctx || !s_win || W <= 0 || H <= 0) return;
    if (!s_hold_wanted.load(std::memory_order_relaxed)) {
        s_hold_kind = 0;
        return;
    }
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        p_glGenFramebuffers(1, &s_hold_fbo);
    }
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    if (W != s_hold_tw || H != s_hold_th) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        tex_params(GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
        s_hold_tw = W;
        s_hold_th = H;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
}

/* The whole window as RGB rows, top row first, into `out` (scratch holds the bottom-up read). */
bool read_window_rgb(int W, int H, std::vector<uint8_t>* scratch, std::vector<uint8_t>* out) {
    const size_t row = static_cast<size_t>(W) * 3, n = row * static_cast<size_t>(H);
    try {
        scratch->resize(n);
        out->resize(n);
    } catch (...) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, scratch->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < H; ++y)
        std::memcpy(out->data() + static_cast<size_t>(y) * row, scratch->data() + static_cast<size_t>(H - 1 - y) * row,
                    row);
    return true;
}

void read_switches() {
    if (s_burst >= 0) return;
    const char* b = std::getenv("PSX_PRESENT_SHOT_BURST");
    long n = b ? std::strtol(b, nullptr, 10) : 0;
    if (n < 0) n = 0;
    if (n > 240) n = 240;
    s_burst = static_cast<int>(n);
    if (s_burst > 0) {
        try {
            s_b_px.assign(static_cast<size_t>(s_burst), {});
            s_b_kind.assign(static_cast<size_t>(s_burst), 0);
            s_b_flip.assign(static_cast<size_t>(s_burst), 0);
        } catch (...) {
            s_burst = 0;
        }
    }
    const char* g = std::getenv("PSX_PRESENT_SHOT_GENERATED");
    s_gen_only = (g && *g && *g != '0') ? 1 : 0;
}

bool burst_read_frame(int W, int H, int i) {
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> raw;
    const size_t n = static_cast<size_t>(W) * 3 * static_cast<size_t>(H);
    try {
        raw.resize(n);
    } catch (...) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s_b_px[static_cast<size_t>(i)] = std::move(raw);  // bottom-up; flipped when written
    s_b_kind[static_cast<size_t>(i)] = 'r';
    s_b_flip[static_cast<size_t>(i)] = 0;
    return true;
}

void burst_write() {
    int result = 1;
    std::vector<uint8_t> flip;
    for (int i = 0; i < s_burst; ++i) {
        std::vector<uint8_t>& px = s_b_px[static_cast<size_t>(i)];
        if (px.empty()) {
            result = 0;
            continue;
        }
        const size_t row = static_cast<size_t>(s_b_w) * 3;
        flip.resize(px.size());
        for (int y = 0; y < s_b_h; ++y)
            std::memcpy(flip.data() + static_cast<size_t>(y) * row, px.data() + static_cast<size_t>(s_b_h - 1 - y) * row,
                        row);
        char name[512];
        const int len = std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_b_path, i,
                                      s_b_kind[static_cast<size_t>(i)], s_b_flip[static_cast<size_t>(i)]);
        // A name cut short by the bound would land in another file: that frame fails instead.
        if (len < 0 || static_cast<size_t>(len) >= sizeof name ||
            !present_shot_write_png(name, flip.data(), s_b_w, s_b_h))
            result = 0;
        std::vector<uint8_t>().swap(px);
    }
    s_b_i = 0;
    present_shot_done(result);
}

void serve_screenshots(int W, int H) {
    read_switches();
    if (s_burst == 0) {
        if (s_gen_only) return;
        char path[512];
        if (!present_shot_take(path, sizeof path)) return;
        int ok = 0;
        if (W > 0 && H > 0) {
            std::vector<uint8_t> a, b;
            ok = read_window_rgb(W, H, &a, &b) && present_shot_write_png(path, b.data(), W, H);
        }
        present_shot_done(ok);
        return;
    }
    if (s_b_i == 0) {
        char path[512];
        if (!present_shot_take(path, sizeof path)) return;
        if (W <= 0 || H <= 0) {
            present_shot_done(0);
            return;
        }
        std::snprintf(s_b_path, sizeof s_b_path, "%s", path);
        s_b_w = W;
        s_b_h = H;
        if (!burst_read_frame(W, H, 0)) {
            burst_write();
            return;
        }
        s_b_i = 1;
        if (s_b_i >= s_burst) burst_write();
        return;
    }
    if (W == s_b_w && H == s_b_h && burst_read_frame(W, H, s_b_i)) {
        if (++s_b_i >= s_burst) burst_write();
    } else {
        burst_write();
    }
}

void capture_readback(int W, int H) {
    if (!psx_capture_wants_readback() || W <= 0 || H <= 0) return;
    if (!read_window_rgb(W, H, &s_cap_rows, &s_cap_flip)) return;
    psx_capture_store_frame(s_cap_flip.data(), W, H);
}

void gl_window_swap() {
    s_swap_deferred = false;  // whatever the back buffer holds now goes to the screen
    const uint64_t t0 = psx_telemetry_counter();
    SDL_GL_SwapWindow(s_win);
    if (s_swap_hook) s_swap_hook();
    psx_video_telemetry_present(-1);  // SDL2's swap reports no status: a present, status unavailable
    const uint64_t t1 = psx_telemetry_counter();
    const uint64_t freq = psx_telemetry_frequency();
    if (t1 >= t0) dyn_note_swap(t1 - t0);
    if (t1 >= t0 && freq && !psx_present_vsync_disabled() && (t1 - t0) * 1000 / freq > 250 && s_swap_interval != 0) {
        if (psx_present_note_slow() > 2 && s_set_interval(0) == 0) {
            psx_present_disable_vsync();
            s_swap_interval = 0;
            std::fprintf(stderr, "corvantix: OpenGL swap blocked repeatedly; disabled driver vsync\n");
        }
    }
    if (s_timing_on < 0) {
        const char* e = std::getenv("PSX_PRESENT_TIMING");
        s_timing_on = e && e[0] == '1';
    }
    if (s_timing_on && freq) {
        if (s_last_swap_tick && t1 >= s_last_swap_tick) {
            uint64_t gap = (t1 - s_last_swap_tick) * 1000 / freq;
            if (gap > 63) gap = 63;
            ++s_swap_gap_ms[gap];
        }
        s_last_swap_tick = t1;
    }
}

}  // namespace

/* A window picture waiting for its swap goes to the screen now: before anything else is drawn
 * into the window, and after a longer run of skipped frames than the one before it. */
void finish_deferred_swap() {
    if (s_swap_deferred) gl_window_swap();
}

void present_window_swap() { gl_window_swap(); }
void present_quad_vram_source(int on) { s_quad_expand5 = on; }

/* The on-screen images' scale k and margin m for a window H pixels high. */
void osd_layout(int H, int* k, int* m) {
    *k = H < 480 ? 1 : (H >= 4320 ? 8 : H / 480);
    *m = 8 * *k;
}

/* One on-screen image (ARGB words, rows top first) over the window at (out_x, out_y) from the
 * top left, size out_w x out_h, clipped at the right and bottom edges; it replaces the pixels. */
void gl_draw_osd_image(const uint32_t* px, int w, int h, int out_x, int out_y, int out_w, int out_h, int W, int H,
                       int slot) {
    if (!px || w <= 0 || h <= 0 || out_w <= 0 || out_h <= 0 || W <= 0 || H <= 0 || !s_present_prog) return;
    if (out_x + out_w > W) out_w = W - out_x;
    if (out_y + out_h > H) out_h = H - out_y;
    if (out_w <= 0 || out_h <= 0) return;
    uniforms();
    p_glActiveTexture(GL_TEXTURE0);
    OsdSlot& o = s_osd[slot >= 0 && slot < kOsdSlots ? slot : 0];
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const bool same = o.cur >= 0 && o.tw[o.cur] == w && o.th[o.cur] == h && o.last.size() == n &&
                      std::memcmp(o.last.data(), px, n * sizeof(uint32_t)) == 0;
    if (same) {
        glBindTexture(GL_TEXTURE_2D, o.tex[o.cur]);
    } else {
        const int t = o.cur < 0 ? 0 : o.cur ^ 1;
        if (!o.tex[t]) glGenTextures(1, &o.tex[t]);
        glBindTexture(GL_TEXTURE_2D, o.tex[t]);
        tex_params(GL_NEAREST);
        if (w == o.tw[t] && h == o.th[t]) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
            o.tw[t] = w;
            o.th[t] = h;
        }
        o.last.assign(px, px + n);
        o.cur = t;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_stencil(0);
    glDisable(GL_DEPTH_TEST);
    glcap_blend(0);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glViewport(out_x, H - out_y - out_h, out_w, out_h);
    draw_whole_image();
    glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

/* The images over the picture: the on-screen display's text and volume bar, the rewind strip,
 * the menu image, then the HUD and overlay callbacks. A running capture gets only the HUD. */
void draw_osd(int W, int H) {
    if (!s_present_prog || !s_ctx || W <= 0 || H <= 0) return;
    if (psx_capture_active()) {
        psx_host_hud_draw(W, H);
        return;
    }
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    int k = 1, m = 8;
    osd_layout(H, &k, &m);
    // On the render thread the images come with the recorded present: the host's own belong to
    // a later frame of the emulation thread.
    const bool replay = s_rth_ov.active && rt_on_render_thread();
    auto image = [&](int which, int (*get)(const uint32_t**, int*, int*)) {
        if (!replay) return get(&px, &w, &h) && px && w > 0 && h > 0;
        px = s_rth_ov.px[which];
        w = s_rth_ov.w[which];
        h = s_rth_ov.h[which];
        return px != nullptr && w > 0 && h > 0;
    };
    // The getters hand this thread its own copy: the main thread may compose the next one meanwhile.
    if (image(0, host_osd_image)) gl_draw_osd_image(px, w, h, m, m, w * k, h * k, W, H, 0);
    if (image(1, host_osd_volume_image)) {
        const int bw = w * k, bh = h * k;
        gl_draw_osd_image(px, w, h, bw + m < W ? W - bw - m : m, H > bh ? (H - bh) / 2 : m, bw, bh, W, H, 1);
    }
    if (image(2, psx_rewind_overlay_image)) {
        const float slide = replay ? s_rth_ov.slide : psx_rewind_slide();
        int d = H * h / 480;
        if (d < 8) d = h;
        const int y = H - static_cast<int>(d * slide + 0.5f);
        gl_draw_osd_image(px, w, h, 0, y, W, d, W, H, 2);
    }
    // The software-rendered menu image (fallback menu or save-state grid), over the whole output.
    if (image(3, psx_host_menu_overlay_image)) gl_draw_osd_image(px, w, h, 0, 0, W, H, W, H, 3);
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

}  // namespace

/* Unshown guest frames since the last swap, and how many came between the last two swaps: the
 * frame before a shown one is known by that count. */
int s_unshown_run = 0, s_unshown_cycle = -1;

/* Whether this present's swap may wait for the skipped frames after it: while frames are being
 * skipped (fast forward shows one in several), on the emulation thread, without the present
 * thread. A swap waits until the driver has drawn the window picture; a software OpenGL draws it
 * on its own threads once it is handed over. Handed over now and swapped when the next picture is
 * due, it is drawn while the skipped frames are emulated, and the swap only copies it to the
 * screen. Each picture then reaches the screen when the next one is due, a few skipped frames
 * later, which nobody sees at fast-forward speed; at normal speed every frame is shown and
 * every swap happens at its present. */
bool swap_may_wait(bool on_rt) { return !on_rt && s_unshown_cycle > 0 && !s_pt_on; }

void gl_swap_with_osd() {
    if (!rt_on_render_thread()) {
        s_unshown_cycle = s_unshown_run;
        s_unshown_run = 0;
    }
    int W, H;
    window_size(&W, &H);
    gl_present_image_tap(W, H);
    draw_osd(W, H);
    // A recorded present told the overlay at recording time.
    const bool on_rt = rt_on_render_thread();
    if (!on_rt) host_osd_present_done();
    serve_screenshots(W, H);
    capture_readback(W, H);
    s_swaps_total.fetch_add(1);
    const uint64_t t0 = on_rt ? rt_now_ns() : 0;
    if (swap_may_wait(on_rt)) {
        glFlush();
        s_swap_deferred = true;
        s_swaps_deferred.fetch_add(1);
    } else if (!pt_gl_submit_swap()) {
        gl_window_swap();
    }
    // Swaps wait for the display, not for the render thread's work: frame costs leave them out.
    if (on_rt) s_rthf_swap_ns.fetch_add(rt_now_ns() - t0);
}

namespace {

/* Whether the overlay wants this present: as recorded, when the render thread replays one. */
bool osd_wants_present() {
    if (s_rth_ov.active && rt_on_render_thread()) return s_rth_ov.wants_present != 0;
    return host_osd_needs_present() != 0;
}

/* A test load (PSX_DYNRES_TEST_LOAD="us[:presents]"): each VRAM present waits us x scale^2
 * microseconds, a frame cost that grows with the internal scale as drawing does, for the given
 * number of presents (all of them without a count), so the dynamic-resolution controllers can
 * be watched stepping down under it and back once it is gone. Off unless the switch is set. */
std::atomic<int> s_test_load_us{-1};
std::atomic<int64_t> s_test_load_left{-1};

void test_load_wait() {
    if (s_test_load_us.load(std::memory_order_relaxed) < 0) {
        int us = 0;
        long long n = -1;
        if (const char* e = std::getenv("PSX_DYNRES_TEST_LOAD")) {
            char* end = nullptr;
            us = static_cast<int>(std::strtol(e, &end, 10));
            if (end && *end == ':') n = std::strtoll(end + 1, nullptr, 10);
        }
        gl_renderer_set_test_load(us < 0 ? 0 : us > 100000 ? 100000 : us);
        s_test_load_left.store(n);
    }
    const int us = s_test_load_us.load(std::memory_order_relaxed);
    if (us <= 0) return;
    const int64_t left = s_test_load_left.load(std::memory_order_relaxed);
    if (left == 0) return;
    if (left > 0) s_test_load_left.store(left - 1, std::memory_order_relaxed);
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(us) * s * s));
}

void present_vram_impl(int x, int y, int width, int height, int smooth, int force_4_3) {
    if (!s_ctx || !s_raster_ok) return;
    test_load_wait();
    if (flat_batch_pending()) {
        batch_site_note(0, 9983);
        flush_flat_batch();
    }
    batch_site_note(1, 9984);
    flush_tex_batch();
    flush_uploads_if_any();
    // Wide redraws queued this frame land now, even though this picture comes from VRAM: the
    // queue never carries one frame's work into the next.
    hiw_flush_queue();
    // After the frame's last drawing went to the driver: the waiting swap then waits for all of
    // it at once, and the window picture drawn next does not wait again.
    finish_deferred_swap();
    if (stereo_present(width, height)) return;
    // A presentation-GPU provider may show its own picture of this rectangle (path 6).
    int32_t prov[4];
    const int same_rect = (s_last_present_path == 0 || s_last_present_path == 6) && s_last_dx == x &&
                          s_last_dy == y && s_last_dw == width && s_last_dh == height;
    const int path = presentation_provider_offer(x, y, width, height, same_rect, prov) ? 6 : 0;
    if (path == 0 && !s_native_surface_enabled && s_force_present_remaining <= 0 && s_last_present_path == 0 && s_last_dx == x &&
        s_last_dy == y && s_last_dw == width && s_last_dh == height && !rect_dirty(x, y, width, height) &&
        !psx_present_vsync_owns_cadence() && !osd_wants_present()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 2, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
        return;
    }
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    int ox, oy, ow, oh;
    window_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, &ox, &oy, &ow, &oh);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glViewport(0, 0, W, H);
    if (ox > 0 || oy > 0 || ow < W || oh < H) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    present_bezel(W, H, ox, oy, ow, oh);
    // Source: the scaled surface, or under the high-resolution window the tile of these columns.
    GLuint src_tex = s_hr_tex, src_fbo = s_hr_fbo;
    float ew = 1024.0f, eh = 512.0f, src_x = static_cast<float>(x);
    float src_y = static_cast<float>(y);
    int src_scale = s_out_scale;
    if (path == 6) {
        src_tex = s_pgpu_color;
        src_fbo = s_pgpu_fbo;
        src_x = static_cast<float>(prov[0]);
        src_y = static_cast<float>(prov[1]);
        src_scale = s_pgpu_scale;
    } else if (s_hiw) {
        s_hiw_last_x0 = x;
        s_hiw_last_x1 = x + width;
        if (const HiwTile* t = hiw_ensure(x, x + width)) {
            src_tex = t->tex;
            src_fbo = t->fbo;
            ew = static_cast<float>(t->x1 - t->x0);
            src_x = static_cast<float>(x - t->x0);
        } else {
            src_scale = s_hr_scale;
        }
    } else if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        ew = ew * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
        eh = eh * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
    }
    // GL's window origin is the bottom left: the output rectangle's y is counted from there.
    s_quad_expand5 = 1;
    present_target_quad(src_tex, ew, eh, src_x, src_y, static_cast<float>(width),
                        static_cast<float>(height), smooth, ox, H - oy - oh, ow, oh, 1, 1, src_scale);
    s_quad_expand5 = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    postfx_note_source(src_fbo, src_tex, ew, eh, static_cast<int>(src_x), static_cast<int>(src_y), width, height);
    pres_record(path, x, y, width, height, ox, oy, ow, oh);
    gpu_timeline_note(6, path == 6 ? 5 : 2, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    rect_clean(x, y, width, height);
    after_swap_counts(path);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = width;
    s_last_dh = height;
    coh_record(COH_PRESENT, x, y, x + width - 1, y + height - 1);
    if (path == 6) presentation_display_try_arm(prov, smooth, force_4_3, osd_wants_present());
}

/* The centre of a native-wide picture under the fast centre comes from the scaled VRAM surface:
 * the mask and depth maps take that span from it too (the wide surface's own centre was never
 * drawn). Only without the window, whose tiles would hold the finer centre. */
void wide_mask_centre(int key, int y, int height) {
    if (s_hiw || !wide_fast_center_valid() || g_view_enabled || 2 * g_wide_off >= g_wide_w) return;
    if ((!s_bcls_on && !s_pfx_depth_on) || !s_hr_tex || !s_hr_fbo || !s_hr_rb) return;
    float ew = 1024.0f, eh = 512.0f;
    if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        ew = ew * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
        eh = eh * static_cast<float>(s_hr_alloc) / static_cast<float>(s_hr_scale);
    }
    int rect[4], tw = 0, th = 0;
    pfx_rect_px(s_hr_tex, ew, eh, key, y, g_wide_w - 2 * g_wide_off, height, rect, &tw, &th);
    pfx_note_centre(s_hr_fbo, s_hr_rb, rect, tw, th, static_cast<float>(g_wide_off) / static_cast<float>(g_wide_w),
                    static_cast<float>(g_wide_w - g_wide_off) / static_cast<float>(g_wide_w));
}

/* Whether any 16-row band of the rows [y, y + h) was drawn since the last present. */
bool rows_dirty(int y, int h) {
    const int y0 = y < 0 ? 0 : y, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    for (int r = y0 / 16; r <= y1 / 16 && y1 >= y0; ++r)
        if (s_present_dirty[r]) return true;
    return false;
}

/* The native-wide surface whose base column is x: 1 when presented or skipped as unchanged, 0
 * when no surface matches (the host presents another way). */
int present_wide_fbo_impl(int x, int y, int height, int smooth) {
    if (!s_ctx || !s_raster_ok || g_wide_w <= 0) return 0;
    int slot = -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == x) slot = i;
    if (slot < 0) return 0;
    if (s_alloc_scale) {
        // The rows a live scale change carries over for this surface.
        const int a = y < 0 ? 0 : y, b = y + height > 512 ? 512 : y + height;
        if (s_dyn_wide_y1[slot] <= s_dyn_wide_y0[slot]) {
            s_dyn_wide_y0[slot] = a;
            s_dyn_wide_y1[slot] = b;
        } else {
            s_dyn_wide_y0[slot] = std::min(s_dyn_wide_y0[slot], a);
            s_dyn_wide_y1[slot] = std::max(s_dyn_wide_y1[slot], b);
        }
    }
    if (flat_batch_pending()) {
        batch_site_note(0, 10185);
        flush_flat_batch();
    }
    batch_site_note(1, 10186);
    flush_tex_batch();
    flush_uploads_if_any();
    hiw_flush_queue();
    finish_deferred_swap();
    if (s_stereo_mode == 2 && stereo_present(gpu_ws_display_width(), height)) return 1;
    if (s_force_present_remaining <= 0 && s_last_present_path == 1 && s_last_dx == x && s_last_dy == y &&
        s_last_dh == height && s_last_dw == g_wide_w && !rows_dirty(y, height) && !psx_present_vsync_owns_cadence() &&
        !osd_wants_present()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 1, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
        return 1;
    }
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    int ox, oy, ow, oh;
    window_fit(W, H, s_aspect_num, s_aspect_den, &ox, &oy, &ow, &oh);
    wide_blit_center(s_wide_fbo[slot], x);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glViewport(0, 0, W, H);
    if (ox > 0 || oy > 0 || ow < W || oh < H) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    float ew = static_cast<float>(g_wide_w), eh = 512.0f;
    const int as = s_wide_as[slot];
    if (s_out_scale > 0 && s_out_scale < as) {
        ew = ew * static_cast<float>(as) / static_cast<float>(s_out_scale);
        eh = eh * static_cast<float>(as) / static_cast<float>(s_out_scale);
    }
    s_quad_expand5 = 1;
    present_target_quad(s_wide_tex[slot], ew, eh, 0.0f, static_cast<float>(y), static_cast<float>(g_wide_w),
                        static_cast<float>(height), smooth, ox, H - oy - oh, ow, oh, 1, 1, s_out_scale);
    s_quad_expand5 = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    // Post effects read their mask and depth from the wide surface the picture came from.
    postfx_note_source(s_wide_fbo[slot], s_wide_tex[slot], ew, eh, 0, y, g_wide_w, height);
    wide_mask_centre(x, y, height);
    pres_record(1, x, y, g_wide_w, height, ox, oy, ow, oh);
    gpu_timeline_note(6, 1, static_cast<int32_t>((x & 0xFFFF) | (y << 16)));
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(1);
    {
        const int y0 = y < 0 ? 0 : y, y1 = y + height - 1 > 511 ? 511 : y + height - 1;
        for (int r = y0 / 16; r <= y1 / 16 && y1 >= y0; ++r) s_present_dirty[r] = 0;
    }
    after_swap_counts(1);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = g_wide_w;
    s_last_dh = height;
    coh_record(COH_PRESENT, 0, y, g_wide_w - 1, y + height - 1);
    return 1;
}

}  // namespace

void gl_window_swap_now() { gl_window_swap(); }

void present_vram_run(int x, int y, int width, int height, int smooth, int force_4_3) {
    present_vram_impl(x, y, width, height, smooth, force_4_3);
}
int present_wide_run(int x, int y, int height, int smooth) { return present_wide_fbo_impl(x, y, height, smooth); }

void present_finish_drawn(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    pres_record(path, sx, sy, sw, sh, dx, dy, dw, dh);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    rect_clean(sx, sy, sw, sh);
    after_swap_counts(path);
}

/* GL names die with the context: forget them (shutdown and a new context). */
void present_state_reset() {
    s_swap_deferred = false;  // the window's buffers die with the context
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = s_hold_kind = 0;
    s_present_w = s_present_h = 0;
    s_fmvhd_tex = s_bezel_tex = 0;
    for (OsdSlot& o : s_osd) o = OsdSlot{};
    s_fmvhd_w = s_fmvhd_h = 0;
    s_fmvhd_serial = 0;
    s_pu_ready = 0;
    for (PresentVariant& v : s_pvar) v = PresentVariant{};  // programs die with the context
    s_pgeneral = PresentVariant{};
    s_last_present_path = -1;
    s_force_present_remaining = 0;
    s_probe_on = -1;
    // A burst cut short by the context's end is finished with the frames it has (the missing
    // ones fail it), so its requester is answered. The screenshot switches are read again by the
    // next context's first swap: a burst asked for by a later start is not lost to the answer
    // cached by an earlier one.
    if (s_burst > 0 && s_b_i > 0) burst_write();
    s_burst = s_gen_only = -1;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_unshown_frame_end(void) {
    if (rth_record_mode() || !s_ctx || !s_raster_ok) return;
    // A picture waiting for its swap is swapped by the next present, which comes after as many
    // skipped frames as came before this run; a longer run (a disc load at turbo speed, say)
    // swaps it once that count has passed, so the window never holds an old picture for long.
    if (s_unshown_run >= s_unshown_cycle) finish_deferred_swap();
    if (++s_unshown_run == s_unshown_cycle) hand_over_before_shown_frame();
}

void gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int force_4_3) {
    if (rth_record_mode()) {
        const uint32_t a[6] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), static_cast<uint32_t>(smooth),
                               static_cast<uint32_t>(force_4_3)};
        if (rth_record_present(RT_PRESENT_VRAM, 6, a)) return;
        GL_RTH_HOLD("present_oversize");
    }
    gpu_fmv_hd_reset_tracking();
    present_vram_impl(x, y, width, height, smooth, force_4_3);
    dyn_after_present();
}

int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth) {
    if (rth_record_mode()) {
        // Whether a surface will match is the mirror's answer: the slots as the recorded
        // commands leave them.
        bool found = false;
        for (int b : s_rthm_base) found = found || (b == x && s_rthm_wide_w > 0);
        if (!s_raster_ok || !found) return 0;
        const uint32_t a[4] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(height),
                               static_cast<uint32_t>(smooth)};
        if (rth_record_present(RT_PRESENT_WIDE, 4, a)) return 1;
        GL_RTH_HOLD("present_oversize");
    }
    gpu_fmv_hd_reset_tracking();
    const int r = present_wide_fbo_impl(x, y, height, smooth);
    dyn_after_present();
    return r;
}

void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3, int content_width,
                         const FmvHdTimeline* fmv) {
    GL_RTH_HOLD("present");
    if (!s_ctx || !s_raster_ok || !pixels || width <= 0 || height <= 0) return;
    finish_deferred_swap();
    FmvHdFrame frame{};
    int hd = 0;
    if (s_present_d24) {
        FmvHdTimeline none{};
        hd = gpu_fmv_hd_lookup(pixels, width, height, content_width, fmv ? fmv : &none, &frame);
    } else {
        gpu_fmv_hd_reset_tracking();
    }
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    clear_window_black(W, H);
    uniforms();
    int ox, oy, ow, oh;
    if (hd && frame.pixels && frame.width > 0 && frame.height > 0) {
        const int fw = static_cast<int>(frame.width), fh = static_cast<int>(frame.height);
        oh = static_cast<int>(static_cast<int64_t>(fh) * W / fw);
        if (oh <= H) {
            ox = 0;
            ow = W;
            oy = (H - oh) / 2;
        } else {
            ow = static_cast<int>(static_cast<int64_t>(fw) * H / fh);
            oh = H;
            ox = (W - ow) / 2;
            oy = 0;
        }
        p_glActiveTexture(GL_TEXTURE0);
        if (!s_fmvhd_tex) glGenTextures(1, &s_fmvhd_tex);
        glBindTexture(GL_TEXTURE_2D, s_fmvhd_tex);
        tex_params(GL_LINEAR);
        if (fw != s_fmvhd_w || fh != s_fmvhd_h) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fw, fh, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels);
            s_fmvhd_w = fw;
            s_fmvhd_h = fh;
            s_fmvhd_serial = frame.serial;
        } else if (frame.serial != s_fmvhd_serial) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels);
            s_fmvhd_serial = frame.serial;
        }
        glViewport(ox, H - oy - oh, ow, oh);
            seti(s_pu.tex, 0);
        setf(s_pu.gamma, s_present_gamma);
        seti(s_pu.chroma, 0);
        seti(s_pu.expand5, 0);
        present_set_sharp(0, fw, fh, ow, oh);
        present_set_scanline(static_cast<float>(fh), static_cast<float>(fh), static_cast<float>(oh));
        set4f(s_pu.uv_rect, 0.5f / fw, 0.5f / fh, 1.0f - 0.5f / fw, 1.0f - 0.5f / fh);
        set4f(s_pu.clamp_rect, 0, 0, 0, 0);
        draw_full_triangle();
    } else {
        window_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, &ox, &oy, &ow, &oh);
        if (height >= 1 && height <= 191) {
            int nh = height * oh / 240;
            if (nh < 1) nh = 1;
            oy += (oh - nh) / 2;
            oh = nh;
        }
        float right = 1.0f;
        if (content_width > 0 && content_width < width) {
            int nw = content_width * ow / width;
            ow = nw < 1 ? 1 : nw;
            right = static_cast<float>(content_width) / static_cast<float>(width);
        }
        glViewport(ox, H - oy - oh, ow, oh);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_present_tex);
        int mode = 0;
        GLint filter = GL_NEAREST;
        if (smooth) {
            mode = s_fmv_filter_cfg - 1;
            filter = mode >= 0 ? GL_LINEAR : GL_NEAREST;
        }
        tex_params(filter);
        if (width == s_present_w && height == s_present_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = width;
            s_present_h = height;
        }
            seti(s_pu.tex, 0);
        setf(s_pu.gamma, s_present_gamma);
        seti(s_pu.expand5, 0);
        present_set_sharp(mode, width, height, ow, oh);
        present_set_scanline(static_cast<float>(height), static_cast<float>(height), static_cast<float>(oh));
        // Edges map exactly; samples stay half a texel inside (see present_target_quad).
        set4f(s_pu.uv_rect, 0.0f, 0.0f, right, 1.0f);
        set4f(s_pu.clamp_rect, 0.5f / width, 0.5f / height, right - 0.5f / width, 1.0f - 0.5f / height);
        const int chroma = s_fmv_chroma && s_present_d24;
        if (chroma) {
            seti(s_pu.chroma, 1);
            set2f(s_pu.tex_size, static_cast<float>(width), static_cast<float>(height));
            ++s_fmv_chroma_frames;
        } else {
            seti(s_pu.chroma, 0);
        }
        draw_full_triangle();
        if (chroma) seti(s_pu.chroma, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (hd && frame.pixels && frame.width > 0 && frame.height > 0)
        pres_record(2, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height), ox, oy, ow, oh);
    else
        pres_record(2, 0, 0, content_width > 0 && content_width < width ? content_width : width, height, ox, oy, ow, oh);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    after_swap_counts(2);
}

void gl_renderer_present_blank(void) {
    GL_RTH_HOLD("present_blank");
    if (!s_ctx) return;
    gl_perf_present_enter();
    int W, H;
    window_size(&W, &H);
    clear_window_black(W, H);
    pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    gl_perf_present_exit(0);
    after_swap_counts(3);
}

int gl_renderer_present_hold_last(void) {
    GL_RTH_HOLD("present_hold_last");
    int W, H;
    window_size(&W, &H);
    if (!s_ctx || !s_win || !s_hold_kind || !s_hold_tex || W <= 0 || H <= 0) return 0;
    clear_window_black(W, H);
    const int tw = s_hold_tw, th = s_hold_th;
    int x = 0, y = 0, w = W, h = H;
    if (tw > 0 && th > 0 && static_cast<int64_t>(tw) * H != static_cast<int64_t>(W) * th) {
        if (static_cast<int64_t>(tw) * H < static_cast<int64_t>(W) * th) {
            w = static_cast<int>(static_cast<int64_t>(tw) * H / th);
            if (w < 1) w = 1;
            x = (W - w) / 2;
        } else {
            h = static_cast<int>(static_cast<int64_t>(W) * th / tw);
            if (h < 1) h = 1;
            y = (H - h) / 2;
        }
    }
    present_target_quad(s_hold_tex, static_cast<float>(tw), static_cast<float>(th), 0, 0, static_cast<float>(tw),
                        static_cast<float>(th), 0, x, H - y - h, w, h, 0, 0, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    gpu_timeline_note(6, 4, 0);
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

void gl_renderer_set_test_load(int us) { s_test_load_us.store(us < 0 ? 0 : us > 100000 ? 100000 : us); }
int gl_renderer_test_load(void) { return s_test_load_us.load() < 0 ? 0 : s_test_load_us.load(); }

void gl_renderer_set_hold_capture(int on) { s_hold_wanted.store(on ? 1 : 0, std::memory_order_relaxed); }

void gl_renderer_invalidate_present(void) {
    GL_RTH_HOLD("invalidate_present");
    stereo_forget_pairs();
    s_last_present_path = -1;
    s_force_present_remaining = 8;
    s_hold_kind = 0;
    mark_all_dirty();
}

void gl_renderer_present_probe_reset(void) {
    GL_RTH_HOLD("present_probe_reset");
    s_probe_skip = s_probe_swap = 0;
    s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* forced_remaining) {
    GL_RTH_HOLD("present_probe_take");
    if (skips) {
        *skips = s_probe_skip;
        s_probe_skip = 0;
    }
    if (swaps) {
        *swaps = s_probe_swap;
        s_probe_swap = 0;
    }
    if (dirty_marks) {
        *dirty_marks = s_probe_dirty_marks;
        s_probe_dirty_marks = 0;
    }
    if (forced_remaining) *forced_remaining = s_force_present_remaining;
}

void gl_renderer_set_display_aspect(int num, int den) {
    GL_RTH_HOLD("set_display_aspect");
    if (num > 0 && den > 0) {
        s_aspect_num = num;
        s_aspect_den = den;
    } else {
        s_aspect_num = 4;
        s_aspect_den = 3;
    }
}
void gl_renderer_get_display_aspect(int* num, int* den) {
    if (num) *num = s_aspect_num;
    if (den) *den = s_aspect_den;
}

int gl_renderer_set_scanlines(int on, float strength) {
    GL_RTH_HOLD("set_scanlines");
    s_scanline_on = on != 0;
    s_scanline_strength = !(strength >= 0.0f) ? 0.0f : (strength > 1.0f ? 1.0f : strength);
    return s_scanline_on;
}
int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    GL_RTH_HOLD("set_post_gamma");
    float g = gamma;
    if (!std::isfinite(g)) g = 1.0f;
    if (g < 0.5f) g = 0.5f;
    if (g > 3.0f) g = 3.0f;
    if (std::fabs(g - 1.0f) <= 0.005f) g = 1.0f;
    if (g == s_present_gamma) return;
    s_present_gamma = g;
    s_last_present_path = -1;
    s_force_present_remaining = 2;
    s_hold_kind = 0;
    mark_all_dirty();
}
float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

void gl_renderer_set_fmv_filter(int mode) {
    GL_RTH_HOLD("set_fmv_filter");
    if (mode >= 0 && mode <= 3) s_fmv_filter_cfg = mode;
}
int gl_renderer_set_fmv_chroma_smoothing(int on) {
    GL_RTH_HOLD("fmv_chroma");
    return s_fmv_chroma = on != 0;
}
int gl_renderer_fmv_chroma_smoothing(void) { return s_fmv_chroma; }
uint64_t gl_renderer_fmv_chroma_frames(void) {
    GL_RTH_HOLD("fmv_chroma_stats");
    return s_fmv_chroma_frames;
}
int gl_renderer_note_present_depth24(int flag) { return s_present_d24 = flag != 0; }

int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    GL_RTH_HOLD("set_bezel");
    if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!s_ctx || !s_raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    tex_params(GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}
int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

int gl_renderer_get_swap_interval(void) {
    if (!s_ctx) return -2;
    // While the render thread owns the context, the interval it last applied answers.
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) return s_swap_interval.load();
    GL_RTH_HOLD("get_swap_interval");
    int v = SDL_GL_GetSwapInterval();
    return v;
}

int png_write_channels(FILE* file, const uint8_t* rgb, int width, int height) {
    return png_stored_write(file, rgb, width, height);
}

uint64_t gl_renderer_swaps_total(void) { return s_swaps_total.load(); }

uint64_t gl_renderer_present_ring_total(void) { return s_pres_rec_total.load(std::memory_order_acquire); }

int gl_renderer_present_ring_get(uint64_t index, GlPresentRecord* out) {
    const uint64_t total = s_pres_rec_total.load(std::memory_order_acquire);
    if (!out || index >= total || total - index > GL_PRESENT_RING) return 0;
    *out = s_pres_rec[index % GL_PRESENT_RING];
    return 1;
}

int gl_renderer_swap_timing_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    std::string gaps;
    for (int ms = 0; ms < 64; ++ms) {
        if (!s_swap_gap_ms[ms]) continue;
        char b[40];
        std::snprintf(b, sizeof b, "%s\"%d\":%llu", gaps.empty() ? "" : ",", ms,
                      static_cast<unsigned long long>(s_swap_gap_ms[ms]));
        gaps += b;
    }
    return std::snprintf(buffer, size, "\"total\":%llu,\"deferred\":%llu,\"interval\":%d,\"timing_on\":%d,\"gap_ms\":{%s}",
                         static_cast<unsigned long long>(s_swaps_total.load()),
                         static_cast<unsigned long long>(s_swaps_deferred.load()), s_swap_interval.load(),
                         s_timing_on > 0 ? 1 : 0, gaps.c_str());
}

void gl_renderer_testing_set_swap_hook(void (*hook)(void)) { s_swap_hook = hook; }
void gl_renderer_testing_set_interval_fn(int (*fn)(int)) { s_set_interval = fn ? fn : SDL_GL_SetSwapInterval; }

void gl_renderer_testing_set_quad_split(int on) { s_quad_split = on ? 1 : 0; }

int gl_renderer_testing_read_hold(uint8_t* rgba, size_t capacity, int* w, int* h) {
    GL_RTH_HOLD("present_hold_last");
    if (!s_ctx || !s_hold_kind || !s_hold_tex) return 0;
    if (static_cast<size_t>(s_hold_tw) * static_cast<size_t>(s_hold_th) * 4u > capacity) return 0;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    *w = s_hold_tw;
    *h = s_hold_th;
    return 1;
}

/* The displayed area at internal resolution. `capacity_bytes` bounds every write. */
static int read_hires_rows(int x, int y, int width, int height, uint8_t* pixels, size_t capacity_bytes,
                           int stride_px) {
    const int s = s_out_scale;
    const int64_t w = static_cast<int64_t>(s) * width, h = static_cast<int64_t>(s) * height;
    if (w * h > 0x7FFFFFFF || stride_px < w) return 0;
    if (static_cast<uint64_t>((h - 1) * stride_px + w) * 4u > capacity_bytes) return 0;
    flush_all_batches();
    flush_uploads_if_any();
    // Under the high-resolution window the columns come from their tile; none: no read-out at
    // this scale (the caller falls back to the software picture).
    GLuint fbo = s_hr_fbo;
    int col0 = x;
    if (s_hiw) {
        const HiwTile* t = hiw_ensure(x, x + width);
        if (!t) return 0;
        fbo = t->fbo;
        col0 = x - t->x0;
    }
    GLint prev_read = 0, prev_pbo = 0, prev_len = 0, prev_align = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_read);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &prev_pbo);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &prev_len);
    glGetIntegerv(GL_PACK_ALIGNMENT, &prev_align);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, stride_px);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Mesa's threaded llvmpipe (22.3) has been seen to hand back a high-resolution tile without
    // its latest scissored clear when read straight away; the read waits for the GPU in any case,
    // so finishing first costs nothing.
    glFinish();
    glReadPixels(s * col0, s * y, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, prev_len);
    glPixelStorei(GL_PACK_ALIGNMENT, prev_align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(prev_pbo));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prev_read));
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) pixels[(r * stride_px + c) * 4 + 3] = 0xFF;
    return static_cast<int>(w * h);
}

int gl_renderer_read_display_hires(int x, int y, int width, int height, uint32_t* pixels, int capacity, int* width_out,
                                   int* height_out) {
    GL_RTH_HOLD("render_display_hires");
    if (!s_raster_ok || !s_ctx || !pixels || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > 1024 ||
        y + height > 512)
        return 0;
    const int s = s_out_scale;
    if (static_cast<int64_t>(capacity) < static_cast<int64_t>(s) * width * s * height) return 0;
    const int n = read_hires_rows(x, y, width, height, reinterpret_cast<uint8_t*>(pixels),
                                  static_cast<size_t>(capacity) * 4u, s * width);
    if (!n) return 0;
    if (width_out) *width_out = s * width;
    if (height_out) *height_out = s * height;
    return n;
}

/* The capture read-out with the buffer's size: the scale may change between the caller sizing
 * its buffer and this call, so a buffer too short for the rows at the current scale answers 0. */
int gl_renderer_capture_display_hires_sized(uint32_t* pixels, size_t size_bytes, int stride, int x, int y, int width,
                                            int height) {
    GL_RTH_HOLD("capture_display_hires");
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    if (!pixels || width <= 0 || height <= 0 || stride < s * width * 4) return 0;
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(s) * static_cast<uint64_t>(height) > size_bytes) return 0;
    depth24_upload_policy();
    if (s_raster_ok && s_ctx && !s_depth24_skip_up && x >= 0 && y >= 0 && x + width <= 1024 && y + height <= 512 &&
        static_cast<int64_t>(s) * width * s * height <= 0x7FFFFFFF && stride % 4 == 0) {
        const int n = read_hires_rows(x, y, width, height, reinterpret_cast<uint8_t*>(pixels), size_bytes, stride / 4);
        if (n) return n;
    }
    ensure_cpu();
    return sw_render_display_hires(pixels, stride, x, y, width, height);
}

int gl_renderer_capture_display_hires(uint32_t* pixels, int stride, int x, int y, int width, int height) {
    GL_RTH_HOLD("capture_display_hires");
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    if (!pixels || width <= 0 || height <= 0 || stride <= 0) return 0;
    return gl_renderer_capture_display_hires_sized(pixels, static_cast<size_t>(stride) * s * height, stride, x, y,
                                                   width, height);
}

}  // extern "C"
