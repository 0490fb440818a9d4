// The output quad: the output program's uniforms and its compiled variants, the quad that draws
// a texture into the window (split so its interior samples without the clamp), the area
// resolve, filter mode, scanlines and gamma it takes, the bezel around it, and the output
// settings the host sets (aspect, scanlines, gamma, FMV filter and chroma smoothing, bezel).
#include <algorithm>
#include <mutex>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_present_internal.h"
#include "gl/gl_rt.h"
#include "gl/sw_present.h"
#include "gpu/gpu.h"

namespace glr {

using namespace present_detail;

namespace {

const char* const kPresentUniform[PU_COUNT] = {
    "u_tex",    "u_uv_rect", "u_tex_size",          "u_sharp_scale",    "u_sharp",          "u_gamma",   "u_chroma",
    "u_scanline", "u_scanline_strength", "u_scanline_lines", "u_scanline_scale", "u_expand5", "u_clamp_rect",
    "u_screen", "u_screen_table"};
constexpr bool kPresentUniformInt[PU_COUNT] = {true, false, false, false, true,  false, true, true,
                                               false, false, false, true,  false, true, true};

}  // namespace

namespace present_detail {

PresentVariant s_pvar[kPresentVariants];
PresentVariant s_pgeneral;  // the context's own output program, with every feature a uniform
int s_pu_ready = 0;

int s_quad_expand5 = 0;  // the next output quad samples a VRAM surface (5-bit channels)
int s_aspect_num = 4, s_aspect_den = 3;
float s_present_gamma = 1.0f;
int s_fmv_filter_cfg = 0, s_fmv_chroma = 0, s_present_d24 = 0;
uint64_t s_fmv_chroma_frames = 0;
GLuint s_bezel_tex = 0;

}  // namespace present_detail

namespace {

float s_pv[PU_COUNT][4] = {};
uint64_t s_present_draws = 0, s_present_variant_draws[kPresentVariants] = {};

int s_quad_unclamped = 0;  // the next draw covers only pixels whose samples lie inside the clamp rectangle
int s_quad_split = 1;      // output quads draw their interior without the clamp (tests compare both ways)
int s_scanline_on = 0;
float s_scanline_strength = 0.5f;

/* The player's screen model for pictures of VRAM surfaces, as the CPU side maps them
 * (gpu_display's colour table): a 1024 x 32 table whose texel (r + 32 g, b) is the shown colour
 * of the 5-bit colour (r, g, b). The main thread makes it (gl_renderer_screen_model_sync), where
 * the colour table lives; whichever thread presents uploads it to texture unit 1. */
std::mutex s_screen_mu;
std::vector<uint32_t> s_screen_table;    // guarded by s_screen_mu
std::atomic<uint32_t> s_screen_made{0};  // the colour table's serial s_screen_table holds; 0: none
std::atomic<int> s_screen_on{0};
GLuint s_screen_tex = 0;
uint32_t s_screen_uploaded = 0;

bool screen_table_bound() {
    const uint32_t made = s_screen_made.load(std::memory_order_acquire);
    if (!s_screen_on.load(std::memory_order_relaxed) || made == 0) return false;
    p_glActiveTexture(GL_TEXTURE1);
    if (!s_screen_tex) glGenTextures(1, &s_screen_tex);
    glBindTexture(GL_TEXTURE_2D, s_screen_tex);
    if (made != s_screen_uploaded) {
        std::lock_guard<std::mutex> lock(s_screen_mu);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 32, 0, GL_BGRA, GL_UNSIGNED_BYTE, s_screen_table.data());
        // Linear: a texel between two 5-bit colours is looked up between their entries (exact
        // entries are fetched at their centres, or by texelFetch, which no filter touches).
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s_screen_uploaded = s_screen_made.load(std::memory_order_relaxed);
    }
    p_glActiveTexture(GL_TEXTURE0);
    return true;
}

void lookup_locations(PresentVariant& v) {
    for (int i = 0; i < PU_COUNT; ++i) v.loc[i] = v.prog ? p_glGetUniformLocation(v.prog, kPresentUniform[i]) : -1;
}

}  // namespace

namespace present_detail {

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

}  // namespace present_detail

namespace {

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
    const int screen = expand5 != 0 && s_pv[PU_SCREEN][0] != 0.0f;
    return (((((sharp * 2 + chroma) * 2 + scan) * 3 + expand5) * 2 + gamma) * 2 + unclamped) * 2 + screen;
}

const PresentVariant& present_variant(int key) {
    PresentVariant& v = s_pvar[key];
    if (!v.tried) {
        v.tried = 1;
        const int screen = key % 2, k = key / 2;
        const int unclamped = k % 2, gamma = k / 2 % 2, expand5 = k / 4 % 3, scan = k / 12 % 2, chroma = k / 24 % 2,
                  sharp = k / 48;
        const ShaderText* texts = nullptr;
        const int n = shader_texts(&texts);
        const char *vs = "", *fs = "";
        for (int i = 0; i < n; ++i) {
            if (!std::strcmp(texts[i].name, "present.vert")) vs = texts[i].text;
            if (!std::strcmp(texts[i].name, "present.frag")) fs = texts[i].text;
        }
        const char* body = std::strchr(fs, '\n');
        if (body) {
            char defs[384];
            std::snprintf(defs, sizeof defs,
                          "#version 330 core\n#define PRESENT_SHARP %d\n#define PRESENT_CHROMA %s\n"
                          "#define PRESENT_SCANLINE %s\n#define PRESENT_EXPAND5 %d\n#define PRESENT_GAMMA %s\n"
                          "#define PRESENT_SCREEN %s%s",
                          sharp, chroma ? "true" : "false", scan ? "true" : "false", expand5, gamma ? "true" : "false",
                          screen ? "true" : "false", unclamped ? "\n#define PRESENT_CLAMP false" : "");
            const std::string text = std::string(defs) + body;
            v.prog = build_program_ex(vs, text.c_str(), 0);
        }
        lookup_locations(v);
    }
    return v.prog ? v : s_pgeneral;
}

}  // namespace

namespace present_detail {

void present_screen_table_forget() {
    s_screen_tex = 0;
    s_screen_uploaded = 0;
}

void draw_full_triangle() {
    uniforms();
    // A picture of a VRAM surface shows the player's screen model, as captures and the software
    // window do; other images (bezel, overlays, held window images) are shown as they are.
    seti(s_pu.screen, s_pv[PU_EXPAND5][0] != 0.0f && screen_table_bound() ? 1 : 0);
    seti(s_pu.screen_table, 1);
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

}  // namespace present_detail

namespace {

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

}  // namespace

namespace present_detail {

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

}  // namespace present_detail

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

void present_quad_vram_source(int on) { s_quad_expand5 = on; }

}  // namespace glr

using namespace glr;

extern "C" {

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

void gl_renderer_testing_set_quad_split(int on) { s_quad_split = on ? 1 : 0; }

}  // extern "C"

extern "C" void gl_renderer_screen_model_sync(void) {
    const int on = gpu_display_screen_colour_active();
    s_screen_on.store(on, std::memory_order_relaxed);
    if (!on) return;
    const uint32_t serial = gpu_display_screen_serial();
    if (serial == s_screen_made.load(std::memory_order_relaxed)) return;
    std::vector<uint32_t> table(32768);
    for (uint32_t b = 0; b < 32; ++b)
        for (uint32_t g = 0; g < 32; ++g)
            for (uint32_t r = 0; r < 32; ++r)
                table[b * 1024 + g * 32 + r] =
                    0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
    gpu_display_apply_screen_colour(table.data(), table.size());
    std::lock_guard<std::mutex> lock(s_screen_mu);
    s_screen_table.swap(table);
    s_screen_made.store(serial, std::memory_order_release);
}
