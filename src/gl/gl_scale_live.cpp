/* Live internal-scale change: the scaled surface is reallocated at the new scale and reseeded
 * from a 1x snapshot of the old one; the displayed rectangle and the drawing area are carried at
 * high resolution and resampled, so what is on screen keeps its detail; the native-wide surfaces
 * are rebuilt at the new scale. Everything here runs on the thread holding the GL context and
 * uses GPU passes only (no read-back). */
#include "gl/gl_scale_live.h"
#include "gl/gl_rt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_scale.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "gl/present_host_hooks.h"
#include "machine/psx_cycles.h"

namespace glr {

int s_alloc_scale = 0;
std::atomic<int> s_dyn_on{0};
std::atomic<int> s_dyn_pending{0};
std::atomic<uint64_t> s_dyn_ledger[6] = {};

namespace {

int s_dyn_rth_disp[5] = {};
int s_dyn_rth_disp_valid = 0;
int s_dyn_timing = -1;
int s_test_ceiling = 0;

GLuint s_dyn_tl_prog = 0, s_dyn_seed_prog = 0, s_dyn_rs_prog = 0, s_dyn_tl_tex = 0, s_dyn_tl_fbo = 0;
struct {
    GLint tl_hr, tl_s, seed_src, seed_s, rs_src, rs_old, rs_new, rs_off, rs_src_off;
} s_dyn_u{};

DynresStats s_dyn_stats{};
std::atomic<uint8_t> s_dyn_stats_lock{0};

struct StatsLock {
    StatsLock() {
        while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~StatsLock() { s_dyn_stats_lock.store(0, std::memory_order_release); }
};

void count_refused() {
    StatsLock l;
    ++s_dyn_stats.refused;
}

/* Full-viewport triangle (vertices from the vertex index) with these fragment stages. */
const char* kDynVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each 1x pixel takes the first sub-pixel of its block: the same sample the pack-back reads.
const char* kToOneFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_s;
layout(location = 0) out vec4 frag;
void main() {
    frag = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_s, 0);
}
)";

const char* kSeedFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
layout(location = 0) out vec4 frag;
void main() {
    frag = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) / u_s, 0);
}
)";

// Every 1x pixel keeps its own detail: its sub-pixel grid at the new scale is resampled nearest
// from its grid at the old scale, never from a neighbour.
const char* kRescaleFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
layout(location = 0) out vec4 frag;
void main() {
    ivec2 d = ivec2(floor(gl_FragCoord.xy)) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

double ms_between(uint64_t a, uint64_t b) {
    const uint64_t f = psx_telemetry_frequency();
    return (f && b >= a) ? static_cast<double>(b - a) * 1000.0 / static_cast<double>(f) : 0.0;
}

int timing_on() {
    if (s_dyn_timing < 0) {
        const char* e = std::getenv("PSX_DYNRES_TIMING");
        s_dyn_timing = (e && *e && e[0] != '0') ? 1 : 0;
    }
    return s_dyn_timing;
}

int dyn_resources() {
    if (s_dyn_tl_prog && s_dyn_seed_prog && s_dyn_rs_prog && s_dyn_tl_fbo) return 1;
    if (!s_dyn_tl_prog) s_dyn_tl_prog = build_program_ex(kDynVs, kToOneFs, 0);
    if (!s_dyn_seed_prog) s_dyn_seed_prog = build_program_ex(kDynVs, kSeedFs, 0);
    if (!s_dyn_rs_prog) s_dyn_rs_prog = build_program_ex(kDynVs, kRescaleFs, 0);
    if (!s_dyn_tl_prog || !s_dyn_seed_prog || !s_dyn_rs_prog) return 0;
    s_dyn_u.tl_hr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
    s_dyn_u.tl_s = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
    s_dyn_u.seed_src = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
    s_dyn_u.seed_s = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
    s_dyn_u.rs_src = p_glGetUniformLocation(s_dyn_rs_prog, "u_src");
    s_dyn_u.rs_old = p_glGetUniformLocation(s_dyn_rs_prog, "u_old");
    s_dyn_u.rs_new = p_glGetUniformLocation(s_dyn_rs_prog, "u_new");
    s_dyn_u.rs_off = p_glGetUniformLocation(s_dyn_rs_prog, "u_off");
    s_dyn_u.rs_src_off = p_glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
    if (!s_dyn_tl_tex) {
        s_dyn_tl_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!s_dyn_tl_tex) return 0;
    }
    if (!s_dyn_tl_fbo) {
        if (!make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {
            if (s_dyn_tl_fbo) p_glDeleteFramebuffers(1, &s_dyn_tl_fbo);
            s_dyn_tl_fbo = 0;
            return 0;
        }
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

void dyn_pass_begin(GLuint program, GLuint fbo, int x, int y, int w, int h, GLuint tex) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    glDisable(GL_SCISSOR_TEST);
    glcap_blend(0);
    glcap_stencil(0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(program);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    p_glBindVertexArray(s_empty_vao);
}

void dyn_pass_end() {
    p_glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w, int h,
                      int new_scale) {
    dyn_pass_begin(s_dyn_rs_prog, dst_fbo, x * new_scale, y * new_scale, w * new_scale, h * new_scale, src_tex);
    p_glUniform1i(s_dyn_u.rs_src, 0);
    p_glUniform1i(s_dyn_u.rs_old, old_scale);
    p_glUniform1i(s_dyn_u.rs_new, new_scale);
    p_glUniform2i(s_dyn_u.rs_off, x * new_scale, y * new_scale);
    p_glUniform2i(s_dyn_u.rs_src_off, src_x, src_y);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    dyn_pass_end();
}

struct Rect {
    int x, y, w, h;
};

/* Clipped to VRAM; false when nothing is left. */
bool clip_rect(Rect* r) {
    if (r->x < 0) {
        r->w += r->x;
        r->x = 0;
    }
    if (r->y < 0) {
        r->h += r->y;
        r->y = 0;
    }
    if (r->x + r->w > 1024) r->w = 1024 - r->x;
    if (r->y + r->h > 512) r->h = 512 - r->y;
    return r->w > 0 && r->h > 0;
}

bool contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

/* The display rectangle and, when it reaches outside it, the drawing area: at most two, laid
 * side by side in the scratch texture and copied there at the old scale. */
int carry_rects(int old, Rect out[2], int xoff[2]) {
    Rect cand[2];
    int nc = 0;
    int disabled = 1, dx = 0, dy = 0, dw = 0, dh = 0;
    if (s_dyn_rth_disp_valid) {
        disabled = s_dyn_rth_disp[0];
        dx = s_dyn_rth_disp[1];
        dy = s_dyn_rth_disp[2];
        dw = s_dyn_rth_disp[3];
        dh = s_dyn_rth_disp[4];
    } else {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        disabled = info.disabled != 0;
        dx = info.display_x;
        dy = info.display_y;
        dw = info.width;
        dh = info.height;
    }
    const Rect disp{dx, dy, dw, dh};
    const bool have_disp = !disabled && dw > 0 && dh > 0;
    if (have_disp) cand[nc++] = disp;
    const Rect area{s_area_x1, s_area_y1, s_area_x2 - s_area_x1 + 1, s_area_y2 - s_area_y1 + 1};
    if (area.w > 0 && area.h > 0 && !(have_disp && contains(disp, area))) cand[nc++] = area;

    int n = 0, sum_w = 0, max_h = 0;
    for (int i = 0; i < nc; ++i) {
        Rect r = cand[i];
        if (!clip_rect(&r)) continue;
        const int need_w = (sum_w + r.w) * old, need_h = std::max(max_h, r.h) * old;
        if (s_gl_max_dim > 0 && (need_w > s_gl_max_dim || need_h > s_gl_max_dim)) continue;
        xoff[n] = sum_w * old;
        out[n++] = r;
        sum_w += r.w;
        max_h = std::max(max_h, r.h);
    }
    if (n == 0) return 0;
    if (!scratch_grow(sum_w * old, max_h * old)) return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    for (int i = 0; i < n; ++i) {
        const Rect& r = out[i];
        p_glBlitFramebuffer(r.x * old, r.y * old, (r.x + r.w) * old, (r.y + r.h) * old, xoff[i], 0,
                            xoff[i] + r.w * old, r.h * old, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return n;
}

/* The columns of a wide surface to rescale: all of them, or under the fast centre only the
 * margins (the centre is refreshed from the scaled surface at the next present). */
int wide_columns(int cols[2][2]) {
    const int c = g_wide_w - 2 * g_wide_off;
    if (wide_fast_center_valid() && !g_view_enabled && c > 0 && g_wide_off > 0) {
        cols[0][0] = 0;
        cols[0][1] = g_wide_off;
        cols[1][0] = g_wide_off + c;
        cols[1][1] = g_wide_w;
        return 2;
    }
    cols[0][0] = 0;
    cols[0][1] = g_wide_w;
    return 1;
}

void free_wide_objects(GLuint* tex, GLuint* rb, GLuint* fbo) {
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    *tex = *rb = *fbo = 0;
}

void rebuild_wide(int old, int target, uint64_t* reallocs) {
    if (g_wide_w <= 0) return;
    int cols[2][2];
    const int nc = wide_columns(cols);
    for (int i = 0; i < kWideSlots; ++i) {
        if (!s_wide_fbo[i]) continue;
        int y0 = s_dyn_wide_y0[i], y1 = s_dyn_wide_y1[i];
        if (y1 <= y0) {
            y0 = 0;
            y1 = 512;
        }
        GLuint tex = 0, rb = 0, fbo = 0;
        const int from = old;  // wide surfaces are drawn at the output scale
        if (wide_alloc_surface(target, &tex, &rb, &fbo)) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            for (int k = 0; k < nc; ++k)
                dyn_rescale_rect(s_wide_tex[i], cols[k][0] * from, y0 * from, from, fbo, cols[k][0], y0,
                                 cols[k][1] - cols[k][0], y1 - y0, target);
            if (g_wide_cur == s_wide_fbo[i]) g_wide_cur = fbo;
            free_wide_objects(&s_wide_tex[i], &s_wide_rb[i], &s_wide_fbo[i]);
            s_wide_tex[i] = tex;
            s_wide_rb[i] = rb;
            s_wide_fbo[i] = fbo;
            s_wide_as[i] = target;
            ++*reallocs;
        } else if (s_wide_as[i] < target) {
            // Too small for the new scale and no new one: dropped (its next present reports none).
            if (g_wide_cur == s_wide_fbo[i]) g_wide_cur = 0;
            free_wide_objects(&s_wide_tex[i], &s_wide_rb[i], &s_wide_fbo[i]);
            s_wide_base[i] = -1;
            s_wide_as[i] = 0;
            s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
            wst_clear(i);
            continue;
        } else {
            // The old surface holds the new scale: rescaled in place, 64 rows at a time through
            // the scratch, in the order that reads every source row before it is overwritten.
            gl_drain_errors();
            if (scratch_grow(g_wide_w * from, 64 * from)) {
                const int n = (y1 - y0 + 63) / 64;
                for (int k = 1; k <= n; ++k) {
                    const int by = target < from ? y0 + 64 * (k - 1) : y0 + 64 * (n - k);
                    const int bh = std::min(64, y1 - by);
                    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[i]);
                    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
                    glDisable(GL_SCISSOR_TEST);
                    p_glBlitFramebuffer(0, by * from, g_wide_w * from, (by + bh) * from, 0, 0, g_wide_w * from,
                                        bh * from, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                    for (int c = 0; c < nc; ++c)
                        dyn_rescale_rect(s_scratch_tex, cols[c][0] * from, 0, from, s_wide_fbo[i], cols[c][0], by,
                                         cols[c][1] - cols[c][0], bh, target);
                }
            }
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        wst_add(i, 0, 0, g_wide_w, 512);
    }
}

void trim_scratch(int target) {
    const int tw = target <= 2 ? 1024 * target : 2048;
    const int th = target <= 2 ? 512 * target : std::min(512 * target, 2048);
    if (tw < s_scratch_w || th < s_scratch_h) {
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        s_scratch_w = tw;
        s_scratch_h = th;
    }
}

void install_shift(int target) {
    s_shift_hr = s_shift_hi = 0.5f / static_cast<float>(target) - 1.0f / 64.0f;
    p_glUseProgram(s_geo_prog);
    p_glUniform1f(s_geo_u.shift, s_shift_hr);
    p_glUseProgram(s_tex_prog);
    p_glUniform1f(p_glGetUniformLocation(s_tex_prog, "u_shift"), s_shift_hr);
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(s_blit_u.shift, s_shift_hr);
    p_glUseProgram(0);
}

/* What was derived from the surfaces at the old scale: the mask stencils and every present. */
void forget_scaled_state() {
    s_stencil_valid = 0;
    s_stencil_stale = DirtyRect{0, 0, 1023, 511, 1};
    if (s_mask_check && s_raster_ok) rebuild_mask_stencils();
    for (uint64_t& w : s_present_dirty) w = ~0ull;
}

/* Refused unless the depth-stencil of a surface of target scale could be made; on success the
 * new objects are installed. Returns 1 new surface, 2 kept the larger old one, 0 refused. */
int realloc_scaled(int target) {
    gl_drain_errors();
    const int w = 1024 * target, h = 512 * target;
    GLuint tex = 0, rb = 0, fbo = 0;
    bool ok = !alloc_fails_at(target);
    if (ok) {
        tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        p_glGenRenderbuffers(1, &rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
        ok = glGetError() == GL_NO_ERROR && tex;
    }
    if (ok) ok = make_fbo(&fbo, tex, rb) != 0;
    if (ok) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glcap_disable();
        glClearDepth(1.0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = glGetError() == GL_NO_ERROR;
    }
    if (ok) {
        p_glDeleteFramebuffers(1, &s_hr_fbo);
        glDeleteTextures(1, &s_hr_tex);
        p_glDeleteRenderbuffers(1, &s_hr_rb);
        s_hr_fbo = fbo;
        s_hr_tex = tex;
        s_hr_rb = rb;
        s_hr_alloc = target;
        return 1;
    }
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    if (rb) p_glDeleteRenderbuffers(1, &rb);
    if (tex) glDeleteTextures(1, &tex);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_drain_errors();
    if (s_hr_alloc < target) return 0;
    // The old, larger surface takes the new scale in its lower-left part; its depth and stencil
    // start afresh there as a new surface's would.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glcap_disable();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h);
    glClearDepth(1.0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 2;
}

// The high-resolution window has no full scaled surface to step: no dynamic resolution there.
int ceiling_now() { return (s_dyn_on && s_raster_ok && !s_hiw) ? s_alloc_scale : 0; }

/* While the render thread owns the context, a request from the emulation thread travels as a
 * scale command, replayed on the render thread after what was recorded before it, with the
 * display as it was now. True when the request is taken care of that way; false when the caller
 * goes on directly (no render thread, on it, holding it, or after holding it because the
 * command could not be recorded or the display is 24-bit). */
bool render_thread_takes(int scale) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return false;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return false;
    }
    if (scale == s_rthm_scale) return true;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (auto* p = static_cast<int32_t*>(rt_cmd_begin(RT_SCALE_STEP, 0, 24))) {
        p[0] = scale;
        p[1] = info.disabled ? 1 : 0;
        p[2] = info.display_x;
        p[3] = info.display_y;
        p[4] = info.width;
        p[5] = info.height;
        rt_cmd_commit();
        s_rthm_scale = scale;
        return true;
    }
    gl_rth_acquire("dyn_step");
    return false;
}

/* The scale the caller may count on: the one last handed to the render thread while it owns the
 * context (the surface itself is the render thread's), else the surface's. */
int current_scale() {
    if (!s_raster_ok) return 0;
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) return s_rthm_scale;
    return s_hr_scale;
}

/* Everything queued is drawn before the surfaces change under it. */
void drain_for_change() {
    if (flat_batch_pending()) {
        batch_site_note(0, 10508);
        flush_flat_batch();
    }
    batch_site_note(1, 10509);
    flush_tex_batch();
    flush_uploads_if_any();
    hiw_flush_queue();
    if (s_pack_dirty.valid) pack_flush();
}

/* The output scale changes while VRAM stays as it is (into, out of, or within the
 * high-resolution window): the tiles go (the next present makes them again from the 1x surface,
 * as at a start in the window), the native-wide surfaces are rebuilt at the new output scale. */
void set_window_scale(int out_scale) {
    drain_for_change();
    const int old = s_out_scale;
    hiw_reset(1);
    s_out_scale = out_scale;
    s_shift_hi = 0.5f / static_cast<float>(out_scale) - 1.0f / 64.0f;
    uint64_t wide_reallocs = 0;
    if (old != out_scale) rebuild_wide(old, out_scale, &wide_reallocs);
    forget_scaled_state();
    StatsLock l;
    s_dyn_stats.wide_reallocs += wide_reallocs;
}

/* A live change to a scale the full surface cannot take: VRAM goes to 1x (keeping what it shows)
 * and the displayed columns are drawn at `window_scale` in the high-resolution window. */
int enter_window(int window_scale) {
    if (!s_hiw && s_hr_scale != 1) {
        const int previous = s_alloc_scale;
        if (previous == 0 && !dyn_resources()) return 0;
        s_alloc_scale = previous ? previous : s_hr_scale;
        const bool stepped = dyn_apply(1) && s_hr_scale == 1;
        s_alloc_scale = previous ? previous : 1;
        if (!stepped) return 0;
    }
    s_hiw = 1;
    set_window_scale(window_scale);
    return window_scale;
}

/* Back to a full scaled surface: the window's tiles go and VRAM is at 1x again. */
void leave_window() {
    set_window_scale(s_hr_scale);
    s_hiw = 0;
}

}  // namespace

int dyn_fit_scale(int want) {
    int n = std::max(1, std::min(want, 32));
    const int d = s_gl_max_dim;
    const uint64_t b = s_vram_budget;
    while (n > 1 && ((d > 0 && (1024 * n > d || 512 * n > d)) ||
                     (b > 0 && static_cast<uint64_t>(n) * n * 4ull * 1024 * 1024 > b)))
        --n;
    return n;
}

int dyn_apply(int requested) {
    if (s_alloc_scale == 0 || !s_raster_ok || !s_ctx || s_hiw) {
        count_refused();
        return 0;
    }
    const int target = std::max(1, std::min(requested, s_alloc_scale));
    if (target == s_hr_scale) return 1;
    // A render pass re-runs the guest's drawing against the surface as it is: the change waits
    // for the next present. (No pass runs while the render thread replays: it is held then.)
    if (g_psx_render_pass_active && !rt_on_render_thread()) {
        {
            StatsLock l;
            ++s_dyn_stats.deferred;
        }
        s_dyn_pending = target;
        return 0;
    }
    const int timing = timing_on();
    const int old = s_hr_scale;
    const uint64_t t0 = psx_telemetry_counter();

    drain_for_change();
    if (timing) glFinish();
    const uint64_t t1 = psx_telemetry_counter();

    dyn_pass_begin(s_dyn_tl_prog, s_dyn_tl_fbo, 0, 0, 1024, 512, s_hr_tex);
    p_glUniform1i(s_dyn_u.tl_hr, 0);
    p_glUniform1i(s_dyn_u.tl_s, old);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    dyn_pass_end();

    Rect rects[2];
    int xoff[2] = {0, 0};
    const int nrects = carry_rects(old, rects, xoff);
    if (timing) glFinish();
    const uint64_t t2 = psx_telemetry_counter();

    const int got = realloc_scaled(target);
    if (got == 0) {
        count_refused();
        std::printf("corvantix: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old,
                    target);
        std::fflush(stdout);
        return 0;
    }
    uint64_t hr_reallocs = got == 1 ? 1 : 0;

    dyn_pass_begin(s_dyn_seed_prog, s_hr_fbo, 0, 0, 1024 * target, 512 * target, s_dyn_tl_tex);
    p_glUniform1i(s_dyn_u.seed_src, 0);
    p_glUniform1i(s_dyn_u.seed_s, target);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    dyn_pass_end();
    if (timing) glFinish();
    const uint64_t t3 = psx_telemetry_counter();

    for (int i = 0; i < nrects; ++i)
        dyn_rescale_rect(s_scratch_tex, xoff[i], 0, old, s_hr_fbo, rects[i].x, rects[i].y, rects[i].w, rects[i].h,
                         target);
    if (timing) glFinish();
    const uint64_t t4 = psx_telemetry_counter();

    uint64_t wide_reallocs = 0;
    rebuild_wide(old, target, &wide_reallocs);
    trim_scratch(target);
    if (timing) glFinish();
    const uint64_t t5 = psx_telemetry_counter();

    s_hr_scale = s_out_scale = target;
    install_shift(target);

    forget_scaled_state();

    const uint64_t t_end = psx_telemetry_counter();
    {
        StatsLock l;
        ++s_dyn_stats.steps;
        s_dyn_stats.last_from = old;
        s_dyn_stats.last_to = target;
        s_dyn_stats.last_ms = ms_between(t0, t_end);
        s_dyn_stats.last_prep_ms = ms_between(t0, t1);
        s_dyn_stats.last_seed_ms = ms_between(t1, t2) + ms_between(t2, t3);
        s_dyn_stats.last_rects_ms = ms_between(t3, t4);
        s_dyn_stats.last_wide_ms = ms_between(t4, t5);
        s_dyn_stats.rects = nrects;
        s_dyn_stats.hr_reallocs += hr_reallocs;
        s_dyn_stats.wide_reallocs += wide_reallocs;
    }
    if (timing) {
        std::printf("corvantix: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, "
                    "rects back %.2f, wide %.2f)\n",
                    old, target, ms_between(t0, t_end), ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3),
                    ms_between(t3, t4), ms_between(t4, t5));
        std::fflush(stdout);
    }
    return 1;
}

void dyn_after_present() {
    if (!s_dyn_pending) return;
    const int s = s_dyn_pending;
    s_dyn_pending = 0;
    dyn_apply(s);
}

void dyn_exec_scale_command(const int32_t payload[6]) {
    for (int i = 0; i < 5; ++i) s_dyn_rth_disp[i] = payload[1 + i];
    s_dyn_rth_disp_valid = 1;
    dyn_apply(payload[0]);
    s_dyn_rth_disp_valid = 0;
}

void dyn_context_reset() {
    s_dyn_tl_prog = s_dyn_seed_prog = s_dyn_rs_prog = s_dyn_tl_tex = s_dyn_tl_fbo = 0;
    s_alloc_scale = 0;
    s_dyn_pending = 0;
    s_dyn_rth_disp_valid = 0;
}

void dyn_note_swap(uint64_t ticks) {
    if (!s_dyn_on) return;
    // The swap may run on the render or present thread while the host reads the ledger.
    s_dyn_ledger[3].fetch_add(ticks, std::memory_order_relaxed);
    s_dyn_ledger[5].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_dynamic_resolution(int on) {
    s_dyn_on = on != 0;
    if (!s_ctx || !s_raster_ok) return;
    GL_RTH_HOLD("set_dynamic_resolution");  // the surfaces are made on this thread's context
    if (s_dyn_on) {
        if (s_alloc_scale == 0 && !s_hiw && !s_cpu_auth_dual && s_hr_scale >= 2 && dyn_resources())
            s_alloc_scale = s_hr_scale;
    } else if (s_alloc_scale) {
        // The full scale returns after the next present.
        s_dyn_pending = s_alloc_scale == s_hr_scale ? 0 : s_alloc_scale;
    }
}

int gl_renderer_dynamic_resolution_ceiling(void) { return s_test_ceiling > 0 ? s_test_ceiling : ceiling_now(); }

void gl_renderer_test_set_ceiling(int ceiling) { s_test_ceiling = ceiling; }

int gl_renderer_internal_scale_live_capable(void) {
    return (s_ctx && s_raster_ok && !s_cpu_auth_dual) ? 1 : 0;
}

int gl_renderer_request_internal_scale(int scale) {
    if (s_alloc_scale == 0 || !s_raster_ok) return 0;
    scale = std::max(1, std::min(scale, s_alloc_scale));
    if (render_thread_takes(scale)) return 1;
    s_dyn_pending = scale == s_hr_scale ? 0 : scale;
    return 1;
}

int gl_renderer_step_internal_scale_now(int level) {
    if (s_alloc_scale == 0 || !s_raster_ok) return 0;
    level = std::max(1, std::min(level, s_alloc_scale));
    if (render_thread_takes(level)) return 1;
    s_dyn_pending = 0;
    return (dyn_apply(level) && s_hr_scale == level) ? 1 : 0;
}

int gl_renderer_dynres_level(void) { return s_raster_ok ? current_scale() : 1; }

int gl_renderer_set_internal_scale_live(int scale) {
    GL_RTH_HOLD("set_internal_scale_live");  // the change runs on this thread's context
    if (!s_ctx || !s_raster_ok || s_cpu_auth_dual || g_psx_render_pass_active) return 0;
    // The start-up rule: above what the full surface can take, the high-resolution window.
    const GlScaleChoice choice =
        gl_choose_scale(scale, s_gl_max_dim, s_vram_budget, std::getenv("PSX_GL_HIRES_WINDOW"));
    if (choice.use_window) {
        if (s_hiw && s_out_scale == choice.window_scale) return choice.window_scale;
        const int was_window = s_hiw;
        if (!enter_window(choice.window_scale)) return 0;
        if (!was_window) gl_note_window_choice(scale, choice, s_gl_max_dim, s_vram_budget);
        s_dyn_pending = 0;
        s_rthm_scale = s_req_scale = choice.window_scale;
        return choice.window_scale;
    }
    if (s_hiw) leave_window();
    const int n = scale >= 2 ? dyn_fit_scale(scale) : 1;
    int previous = s_alloc_scale;
    if (previous == 0) {
        if (!dyn_resources()) return 0;
        previous = s_hr_scale;
    }
    s_alloc_scale = n;
    if (!dyn_apply(n) || s_hr_scale != n) {
        s_alloc_scale = previous;
        return 0;
    }
    s_dyn_pending = 0;
    s_rthm_scale = s_req_scale = n;
    return n;
}

void gl_renderer_dynres_stats(DynresStats* out) {
    if (!out) return;
    {
        StatsLock l;
        *out = s_dyn_stats;
    }
    out->current_scale = current_scale();
    out->ceiling = ceiling_now();
    out->pending = s_dyn_pending;
}

void gl_renderer_host_ledger(uint64_t* out) {
    if (!out) return;
    for (int i = 0; i < 6; ++i) out[i] = s_dyn_ledger[i].load(std::memory_order_relaxed);
}

}  // extern "C"
