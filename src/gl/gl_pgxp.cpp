/* PGXP on the OpenGL renderer. Precise vertices give a triangle float positions, a perspective
 * weight and the GTE depth: used for a depth buffer resolving overlapping opaque 3D triangles,
 * seam widening so neighbouring 3D triangles leave no cracks, a diagnostic triangle log, and the
 * projected triangles of native-wide rendering (clipped and fanned into textured triangles). */
#include "gl/gl_pgxp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_wide.h"
#include "gpu/ext/gl_renderer_hooks.h"

namespace glr {

// Takes triangles whose precise values lie in shared globals (s_pc_x, s_pz, s_pq and their valid
// flags) and adds depth testing, widened edges and clipping. For depth, pgxp_tri_depth_mode picks
// the mode, depth_before_tri makes any clear that is due, and depth_apply_ex and depth_restore_ex
// stand on either side of the colour draw. seam_expand moves the corners and returns the weights
// with which seam_attr and seam_sz carry the other vertex values along.
// gl_renderer_draw_projected_triangle clips, divides and passes a fan of triangles to
// gpu_textured_triangle.
int s_pgxp_depth = 0, s_pgxp_seam = 0, s_pgxp_render_wanted = 0;
float s_pgxp_depth_threshold = 4096.0f;
uint64_t s_depth_clear_reason[5] = {0, 0, 0, 0, 0}, s_depth_tris = 0, s_depth_clears = 0, s_seam_tris = 0;

namespace {

// The first depth triangle finds a clear pending. s_depth_used stays 0 until then, and requests
// other than DCR_SETTING are dropped while it is 0.
int s_depth_need_clear = 1, s_depth_need_reason = DCR_SETTING, s_depth_used = 0;
float s_depth_last_avg = 0.0f;

// Text that is not a number gives 0, not dflt.
float env_float(const char* name, float dflt) {
    const char* v = std::getenv(name);
    if (!v || !*v) return dflt;
    return std::strtof(v, nullptr);
}
/* Homebrew and small-scene discs project with a short focal length: their 3D triangles sit at sz
 * 200-700, a few a handful of units from the eye. Only triangles at the eye itself, whose GTE
 * depth is too coarse to order, are left to the PS1's own drawing order. */
constexpr float kDepthNearDefault = 16.0f;

float depth_near() {
    // Read from the environment once, at the first call; later changes have no effect.
    static const float v = env_float("PSX_PGXP_DEPTH_NEAR", kDepthNearDefault);
    return v;
}
float depth_tol() {
    static const float v = [] {
        const float t = env_float("PSX_PGXP_DEPTH_TOL", 0.02f);
        return t < 0.0f ? 0.0f : (t > 0.5f ? 0.5f : t);
    }();
    return v;
}
float seam_px() {
    static const float v = [] {
        const float t = env_float("PSX_PGXP_SEAM_PX", 1.0f);
        return t < 0.0f ? 0.0f : t;
    }();
    return v;
}

void update_wanted() { s_pgxp_render_wanted = (s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam || s_bcls_on) ? 1 : 0; }

/* The depth in the draw area set to the far plane; stencil and colour are left alone. Only the
 * draw area: a double-buffered game draws the next frame beside the buffer on screen, whose depth
 * the present and the post effects that read depth still need. */
void clear_depth_area() {
    // Triangles still waiting in the batches belong to the old depth, so they are drawn before it
    // is cleared.
    flush_all_batches();
    const int s = s_hr_scale;
    hr_begin(0);
    // The area's right and bottom edges are inclusive, hence the + 1: columns 0 to 319 at scale 4
    // become 0 to 1280.
    int x0 = s_area_x1 * s, x1 = (s_area_x2 + 1) * s;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 > 1024 * s ? 1024 * s : x1;
    const int y0 = s_area_y1 * s, h = (s_area_y2 + 1 - s_area_y1) * s;
    glScissor(x0, y0 < 0 ? 0 : y0, x1 - x0, h < 0 ? 0 : h);
    // glClear obeys the depth mask, which depth_apply_ex turns off, so it has to be on here.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    hr_end();
    hiw_enqueue_depth_clear(s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

}  // namespace

// Returns 1 for an opaque triangle (semi below 0) with precise positions and depths whose nearest
// vertex reaches the near limit. With the default of 16, depths 300, 40 and 12 give 0.
int pgxp_tri_depth_mode(int semi) {
    if (!s_pgxp_depth || semi >= 0 || !s_pc_valid || !s_pz_valid) return 0;
    const float m = std::fmin(s_pz[0], std::fmin(s_pz[1], s_pz[2]));
    return m >= depth_near() ? 1 : 0;
}

void depth_request_clear(int reason) {
    if (reason != DCR_SETTING && !s_depth_used) return;
    s_depth_need_clear = 1;
    s_depth_need_reason = reason;
}

void depth_before_tri() {
    const float avg = (s_pz[0] + s_pz[1] + s_pz[2]) * 0.33333334f;
    int reason = -1;
    // The jump is measured from the previous depth triangle and only away from the eye: an average
    // going from 500 to 4700 rises by 4200 and passes the default 4096. It wins over a pending
    // request, which the same clear also settles. A threshold of 0 or less turns it off.
    if (s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold)
        reason = DCR_JUMP;
    else if (s_depth_need_clear)
        reason = s_depth_need_reason;
    s_depth_last_avg = avg;
    if (reason >= 0) {
        s_depth_need_clear = 0;
        if (s_raster_ok) clear_depth_area();
        ++s_depth_clears;
        ++s_depth_clear_reason[reason];
        if (FILE* f = pgxp_tri_log()) std::fputs("C\n", f);
    }
    ++s_depth_tris;
    s_depth_used = 1;
}

// Sets up the first of two draws: the caller's colour draw tests depth with the tolerance but
// stores none. depth_restore_ex has to follow with the same mode.
void depth_apply_ex(int mode, GLint loc_zbias) {
    if (mode != 1) return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    p_glUniform1f(loc_zbias, depth_tol());
}

// Draws the same vertices again with the tolerance at 0 and colour writes off, so that only plain
// depth is stored. The program and vertex data of the colour draw must still be bound. Stencil and
// blend come back only if they were on.
void depth_restore_ex(int mode, GLint loc_zbias, GLint loc_semipass, int count) {
    if (mode != 1) return;
    p_glUniform1f(loc_zbias, 0.0f);
    const int stencil = glcap_stencil_enabled(), blend = glcap_blend_enabled();
    glcap_stencil(0);
    glcap_blend(0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    if (loc_semipass >= 0) p_glUniform1i(loc_semipass, 0);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glcap_stencil(1);
    if (blend) glcap_blend(1);
    glDisable(GL_DEPTH_TEST);
}

// Width in unscaled pixels. Mode 1 divides by the scale, so the default 1 pixel at scale 4 is
// 0.25; mode 2 is a fixed half pixel. At scale 1 nothing is widened.
float pgxp_seam_width() {
    const int s = s_out_scale;
    if (s_pgxp_seam == 1) return s > 1 ? seam_px() / static_cast<float>(s) : 0.0f;
    if (s_pgxp_seam == 2) return s > 1 ? 0.5f : 0.0f;
    return 0.0f;
}

// Pushes the three edges outward by w and moves each corner along with them. Row i of bary holds
// the weights of new corner i over the old corners. A w that is not above 0, a flat triangle or a
// very short edge returns 0 and leaves the arrays untouched.
int seam_expand(float xs[3], float ys[3], float w, float bary[9]) {
    if (!(w > 0.0f)) return 0;
    const double x0 = xs[0], y0 = ys[0], x1 = xs[1], y1 = ys[1], x2 = xs[2], y2 = ys[2];
    // Twice the signed area; its sign gives the winding, from which sgn turns the edge normals
    // outward either way round.
    const double d = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(d) < 0.0001) return 0;
    const double sgn = d > 0 ? -1.0 : 1.0;
    const double ex[3] = {x1 - x0, x2 - x1, x0 - x2}, ey[3] = {y1 - y0, y2 - y1, y0 - y2};
    double nx[3], ny[3];
    for (int e = 0; e < 3; ++e) {
        const double l = std::sqrt(ex[e] * ex[e] + ey[e] * ey[e]);
        if (l < 0.00001) return 0;
        nx[e] = sgn * -ey[e] / l;
        ny[e] = sgn * ex[e] / l;
    }
    // Vertex i sits between edge (i + 2) % 3 (ending at it) and edge i (starting at it).
    double px[3], py[3];
    const double ox[3] = {x0, x1, x2}, oy[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 2) % 3, b = i;
        const double sx = nx[a] + nx[b], sy = ny[a] + ny[b];
        // k is 1 plus the cosine of the angle between the two normals; their sum over k is the
        // corner's shift per unit of w. For (0,0), (10,0), (0,10) and w 0.25, corner 0 has normals
        // (-1,0) and (0,-1), so k is 1 and it moves to (-0.25,-0.25).
        const double k = 1.0 + nx[a] * nx[b] + ny[a] * ny[b];
        double dx, dy;
        // Sharp corners would shoot far out: at k 0.25 the shift is already about 2.8 w. Below
        // that it is held at 2 w.
        if (k < 0.25) {
            const double len = std::sqrt(sx * sx + sy * sy);
            if (len > 0.000001) {
                dx = sx / len * 2.0;
                dy = sy / len * 2.0;
            } else {
                dx = sx;
                dy = sy;
            }
        } else {
            dx = sx / k;
            dy = sy / k;
        }
        px[i] = ox[i] + dx * w;
        py[i] = oy[i] + dy * w;
    }
    for (int i = 0; i < 3; ++i) {
        // Signed sub-areas of the new point against the unwidened triangle, in the same form as d.
        auto area = [](double ax, double ay, double bx, double by, double cx, double cy) {
            return (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
        };
        // In the example of (0,0), (10,0), (0,10), corner 0 gets weights 1.05, -0.025 and -0.025.
        // They sum to 1; a negative one means the point lies outside the old triangle.
        bary[3 * i + 0] = static_cast<float>(area(px[i], py[i], x1, y1, x2, y2) / d);
        bary[3 * i + 1] = static_cast<float>(area(x0, y0, px[i], py[i], x2, y2) / d);
        bary[3 * i + 2] = static_cast<float>(area(x0, y0, x1, y1, px[i], py[i]) / d);
    }
    for (int i = 0; i < 3; ++i) {
        xs[i] = static_cast<float>(px[i]);
        ys[i] = static_cast<float>(py[i]);
    }
    ++s_seam_tris;
    return 1;
}

// Rewrites up to 8 values per vertex in place, extending them past the old corners: 0, 100, 0 with
// a row of 1.05, -0.025, -0.025 gives -2.5. Non-null weights make the blend perspective-correct.
void seam_attr(const float bary[9], float* attr, int stride, int count, const float* weights) {
    float orig[3][8];
    const int n = count > 8 ? 8 : count;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < n; ++c) orig[k][c] = attr[k * stride + c];
    for (int i = 0; i < 3; ++i) {
        const float* b = bary + 3 * i;
        for (int c = 0; c < n; ++c) {
            const double aff = b[0] * orig[0][c] + b[1] * orig[1][c] + b[2] * orig[2][c];
            double v = aff;
            if (weights) {
                const double d = b[0] * weights[0] + b[1] * weights[1] + b[2] * weights[2];
                // A weight sum near 0 or below is no usable divisor, so the plain linear blend
                // stays.
                if (d > 1e-12)
                    v = (b[0] * weights[0] * orig[0][c] + b[1] * weights[1] * orig[1][c] +
                         b[2] * weights[2] * orig[2][c]) / d;
            }
            attr[i * stride + c] = static_cast<float>(v);
        }
    }
}

// It is the reciprocal of depth that is linear on screen, so 1 / sz is blended and turned back:
// 400, 400, 800 with weights 1.05, -0.025, -0.025 gives about 395. The inputs must not be 0.
void seam_sz(const float bary[9], float sz[3]) {
    const float orig[3] = {sz[0], sz[1], sz[2]};
    const double mx = std::fmax(orig[0], std::fmax(orig[1], orig[2]));
    const double cap = mx <= 65535.0 ? 65535.0 : 2147483648.0;
    for (int i = 0; i < 3; ++i) {
        const double s = bary[3 * i] / orig[0] + bary[3 * i + 1] / orig[1] + bary[3 * i + 2] / orig[2];
        double v = s > 1e-9 ? 1.0 / s : orig[i];
        v = v < 1.0 ? 1.0 : (v > cap ? cap : v);
        sz[i] = static_cast<float>(v);
    }
}

// A file named like the log plus .on switches the log: it is looked for at each call, and its
// removal closes the log. The stream belongs to this function, so callers neither close it nor
// keep it.
FILE* pgxp_tri_log() {
    static int read = 0;
    static std::string path;
    static FILE* log = nullptr;
    if (!read) {
        read = 1;
        const char* v = std::getenv("PSX_PGXP_TRI_LOG");
        if (v && *v && std::strlen(v) <= 399) path = v;
    }
    if (path.empty()) return nullptr;
    FILE* on = std::fopen((path + ".on").c_str(), "rb");
    if (!on) {
        if (log) std::fclose(log);
        log = nullptr;
        return nullptr;
    }
    std::fclose(on);
    if (!log) log = std::fopen(path.c_str(), "ab");
    return log;
}

void pgxp_tri_log_line(char letter, int depth_mode, int semi, const float* pos, int stride) {
    FILE* f = pgxp_tri_log();
    if (!f) return;
    std::fprintf(f, "%c %d %d %d", letter, depth_mode, semi, s_pz_valid);
    for (int i = 0; i < 3; ++i)
        std::fprintf(f, " %.3f %.3f %.1f", pos[i * stride], pos[i * stride + 1], s_pz_valid ? s_pz[i] : 0.0f);
    std::fprintf(f, " area %d %d %d %d\n", s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

// Clips before any division, one plane after another: first v[2] at least 1, so that the caller
// can divide by it, then the four sides with 1 pixel of margin. v[0] and v[1] are x and y times
// v[2]. Each plane adds at most one vertex, so 3 + 5 = 8 fits the arrays. Returns the vertex
// count, or 0 with out untouched.
int clip_projected(const double in[3][8], double left, double right, double top, double bottom, double out[8][8]) {
    double a[8][8], b[8][8];
    int n = 3;
    std::memcpy(a, in, sizeof(double) * 24);
    auto plane = [&](int p, const double* v) {
        switch (p) {
            case 0: return v[2] - 1.0;
            case 1: return v[0] - (left - 1.0) * v[2];
            case 2: return (right + 1.0) * v[2] - v[0];
            case 3: return v[1] - (top - 1.0) * v[2];
            default: return (bottom + 1.0) * v[2] - v[1];
        }
    };
    for (int p = 0; p < 5 && n > 0; ++p) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const double* prev = a[(i + n - 1) % n];
            const double* cur = a[i];
            const double fp = plane(p, prev), fc = plane(p, cur);
            if ((fp >= 0) != (fc >= 0) && m < 8) {
                // Distances 10 and -30 put the cut a quarter of the way from prev to cur.
                const double t = fp / (fp - fc);
                for (int c = 0; c < 8; ++c) b[m][c] = prev[c] + (cur[c] - prev[c]) * t;
                ++m;
            }
            if (fc >= 0 && m < 8) {
                std::memcpy(b[m], cur, sizeof(double) * 8);
                ++m;
            }
        }
        n = m;
        std::memcpy(a, b, sizeof(double) * 8 * static_cast<size_t>(m));
    }
    if (n < 3) return 0;
    std::memcpy(out, a, sizeof(double) * 8 * static_cast<size_t>(n));
    return n;
}

}  // namespace glr

using namespace glr;

void gl_renderer_set_pgxp_depth(int on) {
    GL_RTH_HOLD("set_pgxp_depth");
    // DCR_SETTING is accepted even before any depth triangle, so the next one starts on cleared
    // depth.
    depth_request_clear(DCR_SETTING);
    s_pgxp_depth = on ? 1 : 0;
    s_pz_valid = 0;
    update_wanted();
}
int gl_renderer_get_pgxp_depth(void) { return s_pgxp_depth; }
void gl_renderer_set_pgxp_color_perspective(int on) {
    GL_RTH_HOLD("set_pgxp_color_perspective");
    s_pgxp_cpersp = on ? 1 : 0;
    update_wanted();
}
int gl_renderer_get_pgxp_color_perspective(void) { return s_pgxp_cpersp; }
void gl_renderer_set_pgxp_seam(int mode) {
    GL_RTH_HOLD("set_pgxp_seam");
    s_pgxp_seam = mode < 0 ? 0 : (mode > 2 ? 2 : mode);
    update_wanted();
}
int gl_renderer_get_pgxp_seam(void) { return s_pgxp_seam; }
void gl_renderer_set_pgxp_depth_threshold(float t) {
    GL_RTH_HOLD("set_pgxp_depth_threshold");
    s_pgxp_depth_threshold = t;
}
int gl_renderer_pgxp_render_wanted(void) { return s_pgxp_render_wanted; }
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
    GL_RTH_HOLD("pgxp_depth_clear_reasons");
    if (out) std::memcpy(out, s_depth_clear_reason, sizeof s_depth_clear_reason);
}
void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams) {
    GL_RTH_HOLD("pgxp_render_stats");
    if (tris) *tris = s_depth_tris;
    if (clears) *clears = s_depth_clears;
    if (seams) *seams = s_seam_tris;
}

int gl_renderer_projective_supported(void) {
    if (s_pass_active) return s_raster_ok;
    // While recording, the wide target is the mirror's: the one the recorded commands leave current.
    const int cur = (s_rth_on && !rt_on_render_thread() && !rt_held()) ? s_rthm_cur : (g_wide_cur != 0);
    return s_raster_ok && cur && !s_hd_native_authority && !s_cpu_auth_dual && !s_depth24_skip_up;
}

void gl_renderer_draw_projected_triangle(const double v[3][8], uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int perspective) {
    if (rth_record_mode()) {
        // The record is 192 bytes of vertices (3 * 8 doubles) and 24 of six 32-bit values. If no
        // room is given, the triangle is drawn directly below.
        auto* p = static_cast<uint8_t*>(rt_cmd_begin(RT_PROJECTED_TRI, 0, 216));
        if (p) {
            std::memcpy(p, v, 192);
            const int32_t rest[6] = {tpage, clut_x, clut_y, raw, semi, perspective};
            std::memcpy(p + 192, rest, sizeof rest);
            rt_cmd_commit();
            return;
        }
        GL_RTH_HOLD("projected_oversize");
    }
    // The clip span covers both the wide surface, moved to drawing coordinates, and the draw area.
    // With base 0, shift 0, offset 54, width 428 and an area of 0 to 319 it is -54 to 374.
    const double left = std::fmin(g_wide_cur_base - (g_view_shift + g_wide_off), s_area_x1);
    const double right = std::fmax(g_wide_w - (g_view_shift + g_wide_off - g_wide_cur_base), s_area_x2 + 1);
    double poly[8][8];
    const int n = clip_projected(v, left, right, s_area_y1, s_area_y2 + 1, poly);
    // Texture bounds come from the unclipped triangle, as min u, min v, max u, max v, and stay the
    // same for each piece of the fan.
    int limits[4] = {static_cast<int>(v[0][3]), static_cast<int>(v[0][4]), static_cast<int>(v[0][3]),
                     static_cast<int>(v[0][4])};
    for (int i = 1; i < 3; ++i) {
        const int u = static_cast<int>(v[i][3]), w = static_cast<int>(v[i][4]);
        limits[0] = u < limits[0] ? u : limits[0];
        limits[1] = w < limits[1] ? w : limits[1];
        limits[2] = u > limits[2] ? u : limits[2];
        limits[3] = w > limits[3] ? w : limits[3];
    }
    // Fan from vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4); a fully clipped triangle
    // draws nothing.
    for (int k = 1; k + 1 < n; ++k) {
        const double* p[3] = {poly[0], poly[k], poly[k + 1]};
        int xs[3], ys[3], us[3], vs[3];
        float col[9];
        for (int i = 0; i < 3; ++i) {
            const double x = p[i][0] / p[i][2], y = p[i][1] / p[i][2];
            s_pc_x[i] = static_cast<float>(x);
            s_pc_y[i] = static_cast<float>(y);
            s_pq[i] = static_cast<float>(1.0 / p[i][2]);
            s_projected_u[i] = static_cast<float>(p[i][3]);
            s_projected_v[i] = static_cast<float>(p[i][4]);
            // floor and not a bare cast, which would turn -0.5 into 0 and not -1.
            xs[i] = static_cast<int>(std::floor(x));
            ys[i] = static_cast<int>(std::floor(y));
            us[i] = static_cast<int>(p[i][3]);
            vs[i] = static_cast<int>(p[i][4]);
            for (int c = 0; c < 3; ++c) col[3 * i + c] = static_cast<float>(p[i][5 + c]);
        }
        s_pc_valid = 1;
        s_pq_valid = perspective ? 1 : 0;
        s_projected_uv_valid = 1;
        gpu_textured_triangle(xs, ys, us, vs, col, tpage, clut_x, clut_y, raw, semi, limits);
        s_pz_valid = 0;
    }
    // These flags are shared state: left set, they would lend this triangle's positions and
    // texture coordinates to a later one.
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
}
