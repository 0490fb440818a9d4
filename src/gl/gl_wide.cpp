/* Native-wide surfaces: one extra colour surface per frame buffer the game draws into, holding
 * the widened picture (4:3 centre plus a margin each side) at the output scale, since VRAM has no
 * room for the margins. The widescreen layer configures them and picks the target; each flush then
 * draws its batch a second time into the current target with an x translation. */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_scale_live.h"
#include "gl/gl_wide.h"
#include "widescreen/widescreen.h"

namespace glr {

// Widths here are in unscaled pixels. g_wide_w is the full surface width and g_wide_off the margin
// on one side, so the 4:3 centre is g_wide_w - 2 * g_wide_off. A width of 0 turns the feature off,
// because wide_fbo_for then hands out no surface.
int g_wide_w = 0, g_wide_off = 0;
// 0 means no wide target, and the second draw is skipped.
GLuint g_wide_cur = 0;
int g_wide_cur_base = 0;
int g_view_enabled = 0, g_view_shift = 0, g_view_pad_left = 0, g_view_pad_right = 0;

GLuint s_wide_tex[kWideSlots], s_wide_rb[kWideSlots], s_wide_fbo[kWideSlots];
// A base of -1 marks a free slot; otherwise it is the key the surface was created for. s_wide_as
// keeps the output scale the surface was allocated at.
int s_wide_base[kWideSlots] = {-1, -1, -1, -1}, s_wide_as[kWideSlots];
int s_dyn_wide_y0[kWideSlots], s_dyn_wide_y1[kWideSlots];

// s_ws_ablate: 0 is normal, 1 skips the wide pass, 2 does all its state changes but no draw, 3
// leaves out the framebuffer switch. s_bd_gate is the gate value handed to wide_bd_scale.
int s_wide_fast = 1, s_ws_ablate = 0, s_bd_gate = 0, s_wide_refused_logged = 0, s_bdg_applied = 0;
int s_wide_creations = 0;
std::atomic<uint64_t> s_wide_triangle_recovery_count{0};
int s_cw_wide_cfgs = 0, s_cw_wide_sets = 0, s_cw_wide_clears = 0;
double s_cw_wide_ms = 0.0;

namespace {
using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
}  // namespace

// Returns 1 with all three names filled in, or 0 with all three zeroed, so a failed slot still
// counts as free. Either way framebuffer 0 is bound on return, and callers must rebind their own.
int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
    ++s_wide_creations;
    const int w = g_wide_w * scale, h = 512 * scale;
    *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    if (!make_fbo(fbo, *tex, *rb)) {
        if (*fbo) p_glDeleteFramebuffers(1, fbo);
        p_glDeleteRenderbuffers(1, rb);
        glDeleteTextures(1, tex);
        *tex = *rb = *fbo = 0;
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    // glClear obeys the scissor box and the stencil mask; a leftover scissor would leave undefined
    // texels in the margins.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

void wide_free_all() {
    // Queued wide redraws name these framebuffers.
    if (s_ctx) hiw_flush_queue();
    for (int i = 0; i < kWideSlots; ++i) {
        // Without a context there is nothing to delete through, so only the bookkeeping is reset.
        if (s_ctx) {
            if (s_wide_fbo[i]) p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
            if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
            if (s_wide_rb[i]) p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
        }
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
        s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
        wst_clear(i);
    }
    // The current target was one of the surfaces just deleted. Wide drawing stays off until
    // glb_wide_set_target runs again.
    g_wide_cur = 0;
}

// Finds the surface for a key or creates one in the first free slot. Nothing is evicted: once
// every slot is taken, a new key gets 0 until wide_free_all or wide_reset empties them.
GLuint wide_fbo_for(int key) {
    if (g_wide_w <= 0) return 0;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == key) return s_wide_fbo[i];
    // The limit is tested at the larger of the two scales, though the surface is allocated at
    // s_out_scale. For example, width 684 at scale 8 needs 5472 pixels and is refused under a
    // limit of 4096.
    const int s = std::max(s_out_scale, s_alloc_scale);
    const int lim = s_gl_max_dim;
    if (lim > 0 && (lim < g_wide_w * s || lim < 512 * s)) {
        if (!s_wide_refused_logged) {
            s_wide_refused_logged = 1;
            std::printf("corvantix: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        g_wide_w * s, 512 * s, s, lim);
            std::fflush(stdout);
        }
        return 0;
    }
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i]) continue;
        if (!wide_alloc_surface(s_out_scale, &s_wide_tex[i], &s_wide_rb[i], &s_wide_fbo[i])) return 0;
        s_wide_as[i] = s_out_scale;
        s_wide_base[i] = key;
        s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
        wst_clear(i);
        return s_wide_fbo[i];
    }
    return 0;
}

// Forgets the surfaces without a single GL call, unlike wide_free_all, so it suits names that are
// no longer valid. Row ranges are not touched here; wide_fbo_for clears them when it next fills a
// slot.
void wide_reset() {
    for (int i = 0; i < kWideSlots; ++i) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
    }
    g_wide_w = g_wide_off = g_wide_cur_base = 0;
    g_wide_cur = 0;
    g_view_enabled = g_view_shift = g_view_pad_left = g_view_pad_right = 0;
    s_wide_refused_logged = 0;
}

// Takes x and w in unscaled pixels and gets the rows from the drawing area, whose bounds are both
// inclusive. Rows -8 to 231 give h = 240, then the negative start is cut off, leaving y0 = 0 and h
// = 232; at scale 4 that is 928 rows.
void wide_band_scissor_x(int x, int w) {
    const int so = s_out_scale;
    int y0 = s_area_y1, y1 = s_area_y2;
    if (s_pass_active) {
        // A render pass draws its own rows only: the restore puts back no others.
        y0 = y0 > s_pass_y ? y0 : s_pass_y;
        y1 = y1 < s_pass_y + s_pass_h - 1 ? y1 : s_pass_y + s_pass_h - 1;
    }
    int h = y1 - y0 + 1;
    if (y0 < 0) {
        h += y0;
        y0 = 0;
    }
    if (y0 + h > 512) h = 512 - y0;
    // An empty intersection becomes a zero-height box that draws nothing; glScissor rejects
    // negative sizes with an error and would keep the old box.
    if (h < 0) h = 0;
    glEnable(GL_SCISSOR_TEST);
    glScissor(x * so, y0 * so, (w < 0 ? 0 : w) * so, h * so);
}

void wide_target_begin(float xoff, GLint loc_xoff, GLint loc_xhalf) {
    const int so = s_out_scale;
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * so, 512 * so);
    wide_band_scissor_x(g_view_pad_left, g_wide_w - g_view_pad_left - g_view_pad_right);
    p_glUniform1f(loc_xoff, xoff);
    // Half the target width in pixels, matching the viewport above; wide_target_end puts back 512,
    // half of the 1024-pixel VRAM width.
    p_glUniform1f(loc_xhalf, static_cast<float>(g_wide_w) / 2.0f);
}

// Undoes wide_target_begin except for the scissor box, which stays as the wide pass set it.
void wide_target_end(GLint loc_xoff, GLint loc_xhalf) {
    p_glUniform1f(loc_xoff, 0.0f);
    p_glUniform1f(loc_xhalf, 512.0f);
    if (s_ws_ablate != 3) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glViewport(0, 0, 1024 * s_hr_scale, 512 * s_hr_scale);
    }
}

void wide_clear_depth_now() {
    if (!g_wide_cur || s_ws_ablate != 0) return;
    wide_keep_order();
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * s_out_scale, 512 * s_out_scale);
    wide_band_scissor_x(g_view_pad_left, g_wide_w - g_view_pad_left - g_view_pad_right);
    // glClear leaves depth alone while the depth mask is off, and an earlier draw may have turned
    // it off.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Yields the horizontal stretch about the picture's centre, or the neutral 1 and 0 when it does
// not apply. With width 428 and offset 54 the centre is 320 wide, so the default scale is 428 /
// 320 = 1.3375; a configured percentage replaces it. The centre is in VRAM x, before the pass's
// translation.
void wide_bd_scale(int gate, float* scale_out, float* centre_out) {
    *scale_out = 1.0f;
    *centre_out = 0.0f;
    const int inner = g_wide_w - 2 * g_wide_off;
    if (gate == 0 || !g_ws_bd_stretch_on || g_wide_w <= 0 || inner <= 0) return;
    float scale = g_ws_bd_stretch_pct > 0 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                          : static_cast<float>(g_wide_w) / static_cast<float>(inner);
    // Gate 2 is told apart by the negative sign, so the value must not be taken as a plain
    // magnitude.
    if (gate == 2) scale = -(g_ws_tex_edge_pct > 0 ? static_cast<float>(g_ws_tex_edge_pct) / 100.0f : scale);
    *scale_out = scale;
    *centre_out = static_cast<float>(g_wide_cur_base) + static_cast<float>(inner) / 2.0f;
    // Counts calls, not draws: a direct wide_pass can get here twice for one batch.
    if (scale != 1.0f) ++s_bdg_applied;
}

void wide_set_bd_scale(GLint loc_scale, GLint loc_centre) {
    float sc = 1.0f, ce = 0.0f;
    wide_bd_scale(s_bd_gate, &sc, &ce);
    p_glUniform1f(loc_scale, sc);
    p_glUniform1f(loc_centre, ce);
}

int wide_fast_center_valid() {
    return s_wide_fast && gpu_ws_netplay_local_viewport_width() <= 0 && !gpu_ws_background_requires_full_composite();
}

// True when inclusive x0..x1 lies wholly in the 4:3 centre, which lets wide_pass skip the batch.
// With base 320 and a centre of 320, 320..639 qualifies and 320..640 does not.
int mirror_x_center_only(int x0, int x1) {
    const int inner = g_wide_w - 2 * g_wide_off;
    return wide_fast_center_valid() && !g_view_enabled && inner > 0 && g_wide_cur_base <= x0 &&
           x1 < g_wide_cur_base + inner;
}

// Empties the queue when the next wide draw would go out directly, so that older queued draws land
// first. The condition mirrors the deferral test in wide_pass; change both together.
void wide_keep_order() {
    if (g_wide_cur && !(s_ws_ablate == 0 && (s_hiw_n > 0 || wide_queue_on()))) hiw_flush_queue();
}

// Returns 0 if the batch was skipped, 1 if drawn now, 2 if the queue took it. v points at the
// first x, and stride counts floats from one vertex to the next.
int wide_pass(const WideLocs& u, const float* v, int count, int stride, void (*draw)(void*), void* ctx,
              int (*defer)(void*, int)) {
    if (!g_wide_cur || s_ws_ablate == 1 || count <= 0) return 0;
    float x_min = v[0], x_max = v[0];
    for (int i = 1; i < count; ++i) {
        const float x = v[static_cast<size_t>(i) * stride];
        x_min = x < x_min ? x : x_min;
        x_max = x > x_max ? x : x_max;
    }
    // Rounding outwards keeps a fractional edge from passing as inside: 639.2 becomes 640.
    if (mirror_x_center_only(static_cast<int>(std::floor(x_min)), static_cast<int>(std::ceil(x_max)))) return 0;
    // Moves VRAM x to surface x: with base 320, offset 54 and no shift, xoff is -266 and x = 320
    // lands on 54, just past the left margin.
    const float xoff = static_cast<float>(g_view_shift + g_wide_off - g_wide_cur_base);
    if (!s_mask_check) {
        float sc = 1.0f, ce = 0.0f;
        wide_bd_scale(s_bd_gate, &sc, &ce);
        wst_note_draw(g_wide_cur, v, count, stride, xoff, sc, ce);
    }
    // Deferred to the queue: with tiles (they take the batch from the same entry), or with the
    // wide queue on; never under an ablation, whose point is to change the pass itself.
    if (defer && s_ws_ablate == 0 && (s_hiw_n > 0 || wide_queue_on()) && defer(ctx, s_bd_gate)) return 2;
    // The 1x exact walk works in VRAM pixel coordinates; the wide surface is rasterised plainly.
    p_glUniform1i(u.exact, 0);
    wide_target_begin(xoff, u.xoff, u.xhalf);
    wide_set_bd_scale(u.xscale, u.xcenter);
    gl_perf_mirror_begin();
    if (s_ws_ablate != 2) draw(ctx);
    gl_perf_mirror_end();
    // Back to neutral, so later draws with this program are not stretched.
    p_glUniform1f(u.xscale, 1.0f);
    p_glUniform1f(u.xcenter, 0.0f);
    wide_target_end(u.xoff, u.xhalf);
    return 1;
}

}  // namespace glr

using namespace glr;

void glb_wide_configure(int width, int offset) {
    if (!s_raster_ok) return;
    const auto t0 = Clock::now();
    ++s_cw_wide_cfgs;
    // Pending batches belong to the old width and offset, and flushing them may add to the queue,
    // so the queue is emptied second.
    flush_all_batches();
    hiw_flush_queue();
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
    } else {
        // A change of offset alone keeps the surfaces; a new width needs new ones.
        if (width != g_wide_w) {
            wide_free_all();
            s_wide_refused_logged = 0;
        }
        g_wide_w = width;
        g_wide_off = offset;
    }
    s_cw_wide_ms += ms_since(t0);
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    // Zeroing first makes repeated disables compare equal below and skip the flush.
    if (!enabled) shift = pad_left = pad_right = 0;
    if (enabled == g_view_enabled && shift == g_view_shift && pad_left == g_view_pad_left &&
        pad_right == g_view_pad_right)
        return;
    if (s_raster_ok) flush_all_batches();
    g_view_enabled = enabled;
    g_view_shift = shift;
    g_view_pad_left = pad_left;
    g_view_pad_right = pad_right;
}

void glb_wide_set_target(int key) {
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return;
    }
    const auto t0 = Clock::now();
    ++s_cw_wide_sets;
    // Batches collected so far must still be mirrored into the previous target.
    flush_all_batches();
    g_wide_cur = wide_fbo_for(key);
    g_wide_cur_base = key;
    s_cw_wide_ms += ms_since(t0);
}

// Only stops the mirroring; the surfaces survive, and setting the same key again finds its own.
void glb_wide_disable_target(void) {
    if (s_raster_ok) flush_all_batches();
    g_wide_cur = 0;
}

int gl_renderer_set_wide_fast(int on) {
    GL_RTH_HOLD("set_wide_fast");
    if (s_raster_ok) flush_all_batches();
    s_wide_fast = on ? 1 : 0;
    return s_wide_fast;
}
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

int gl_renderer_set_ws_ablate(unsigned v) {
    GL_RTH_HOLD("set_ws_ablate");
    // Values outside 0 to 3 fall back to normal operation.
    s_ws_ablate = v < 4 ? static_cast<int>(v) : 0;
    return 0;
}
int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

static int gcd_int(int a, int b) {
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Takes the 4:3 width a and the wanted aspect, and lowers the aspect if its surface would exceed
// the GPU limit. Returns 1 when num and den were rewritten, 0 when they fit or nothing can be
// decided.
int gl_renderer_fit_wide_aspect(int a, int* num, int* den) {
    if (!s_raster_ok || s_gl_max_dim <= 0 || a <= 0 || !num || !den) return 0;
    // A live change may raise the scale up to its ceiling: the surface must fit there too.
    int s = std::max(s_out_scale, s_alloc_scale);
    if (s < 1) s = 1;
    int m = s_gl_max_dim / s;
    // If the 512 rows do not fit, no width helps; m = 1 steers towards the 4:3 answer.
    if (s_gl_max_dim < 512 * s || m == 0) m = 1;
    int g = a;
    const int n = *num, d = *den;
    // Centre plus two margins, each rounded to nearest by the 4 * d term. For a = 320 and 21:9 a
    // margin is 120, so g = 560.
    if (n > 0 && d > 0 && 4 * d < 3 * n) g = a + 2 * ((4 * d + a * (3 * n - 4 * d)) / (8 * d));
    if (m >= g) return 0;
    if (a >= m - 1) {
        *num = 4;
        *den = 3;
    } else {
        // Aims one pixel below the limit because margin rounding can add one. With a = 320 and m =
        // 512 this gives 2044/960 = 511/240, whose margins of 96 make exactly 512.
        const int nn = 4 * (m - 1), dd = 3 * a, k = gcd_int(nn, dd);
        *num = nn / k;
        *den = dd / k;
    }
    return 1;
}

void gl_renderer_note_wide_triangle_recovery(int recovered) {
    // When recording, the note goes into the command stream, so the target test below is made at
    // replay, in order with the target changes.
    if (rth_record_mode()) {
        if (auto* p = static_cast<int32_t*>(rt_cmd_begin(RT_WIDE_RECOVERY, 0, 4))) {
            *p = recovered;
            rt_cmd_commit();
        }
        return;
    }
    if (recovered && s_raster_ok && g_wide_cur) s_wide_triangle_recovery_count.fetch_add(1, std::memory_order_relaxed);
}
uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    // A counter the render thread publishes as it counts: reading it needs no hold.
    return s_wide_triangle_recovery_count.load(std::memory_order_relaxed);
}
