// GL backend drawing state, the untextured batch, PS1 blending and the mask-bit stencil.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>

#include "gl/gl_debug_knobs.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_wide.h"
#include "gpu/sw/sw_renderer.h"

namespace glr {

int s_semi_en = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0, s_dither_bit = 0;
int s_dither_mode = 1, s_accurate_blend = 1;
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
int s_pc_valid = 0;
float s_pc_x[3] = {0, 0, 0}, s_pc_y[3] = {0, 0, 0};
int s_stencil_valid = 1;
/* Where untextured drawing left the mask stencil unwritten (VRAM pixels, inclusive). Drawing
 * that neither sets nor checks the mask bit stores mask bit 0 in alpha alone: the stencil is read
 * only while the mask is checked, and is brought up to date from alpha over this box when
 * checking starts. A software GL then leaves the depth-stencil buffer alone for such drawing
 * instead of reading and writing it at every pixel. */
DirtyRect s_stencil_unwritten{};

int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_pq_valid = 0, s_pz_valid = 0, s_projected_uv_valid = 0;
float s_pq[3] = {0, 0, 0}, s_pz[3] = {0, 0, 0};
int s_tex_filter = 0, s_tex_lod = 0, s_tex_aniso = 1, s_pgxp_cpersp = 0;
float s_projected_u[3] = {0, 0, 0}, s_projected_v[3] = {0, 0, 0};

namespace {

int s_prim_shaded = 0;

constexpr int kBatchMax = 8190;
struct Vtx {
    float x, y, r, g, b, a;
    int32_t ex[5];  // exactly walked: packed positions, first row, top row, mark, corner, rows (zero otherwise)
};
Vtx s_fb[10920];
int s_fb_n = 0;

/* The rows of the batch's exactly walked triangles, two words each (the span's ends, the colours
 * at them), read by the untextured program from a buffer texture on its own unit. The walker's
 * edge steps and Gouraud edge colours depend on the row alone: worked out here once per row, they
 * leave the fragment program the step along the span instead of the whole walk at every pixel. */
constexpr int kRowsMax = 1 << 16;
constexpr int kRowsUnit = 15;
constexpr int kMaxBands = 64, kBandMinPixels = 256;
uint32_t s_rows[kRowsMax * 2];
int s_rows_n = 0;
GLuint s_rows_buf = 0, s_rows_tex = 0;
GLenum s_fb_mode = GL_TRIANGLES;
int s_fb_semi = -2, s_fb_mask = -1, s_fb_gate = 0, s_fb_depth = 0, s_fb_b3d = 0, s_fb_exact = 0;
int s_fb_dith = 0;    // the batch holds a dithered vertex
int s_fb_shaded = 0;  // the batch holds an exactly walked triangle whose vertices differ in colour
uint64_t s_draw_calls = 0;
uint64_t* s_geo_draws_cur = nullptr;  // the bound variant's draw count, null while the general program draws
uint64_t s_geo_general_draws = 0;

struct SiteEntry {
    uint32_t id;
    uint64_t count;
};
SiteEntry s_batch_sites[2][128];

int semi_for_gl() { return s_semi_en ? s_semi_mode : -1; }

void colour_of(uint16_t c, float* r, float* g, float* b) {
    *r = static_cast<float>((c & 31) * 8) / 255.0f;
    *g = static_cast<float>(((c >> 5) & 31) * 8) / 255.0f;
    *b = static_cast<float>(((c >> 10) & 31) * 8) / 255.0f;
}

constexpr float kDitherCode = 262144.0f;  // the vertex code's dither flag
float vertex_code() {
    const int m = s_mask_set ? 1 : 0;
    const int d = (s_dither_mode != 0 && s_dither_bit && s_prim_shaded) ? 1 : 0;
    return static_cast<float>(m) + kDitherCode * static_cast<float>(d);
}

void put_vertex(float x, float y, uint16_t colour, float code) {
    if (code >= kDitherCode) s_fb_dith = 1;
    Vtx& v = s_fb[s_fb_n++];
    v.x = x;
    v.y = y;
    colour_of(colour, &v.r, &v.g, &v.b);
    v.a = code;
    std::memset(v.ex, 0, sizeof v.ex);
}

/* Corners a, b, c, d as the two triangles a b c and b c d. */
void put_quad(const float* xs, const float* ys, const uint16_t* cs, float code) {
    static constexpr int kCorner[6] = {0, 1, 2, 1, 2, 3};
    for (const int i : kCorner) put_vertex(xs[i], ys[i], cs[i], code);
}

void clear_one_shots() {
    s_pc_valid = 0;
    s_pq_valid = 0;
    s_pz_valid = 0;
    s_projected_uv_valid = 0;
}

/* The software rasteriser draws first when it holds the 1x authority; false when GL must not
 * draw at all. */
template <typename F>
bool software_first(F&& draw) {
    if (!s_raster_ok) {
        draw();
        return false;
    }
    depth24_upload_policy();
    if (!s_raster_ok) {
        draw();
        return false;
    }
    // During a render pass GL alone draws: the pass's picture is GL's, and the restore puts the
    // CPU copy back from its own backup.
    if (s_depth24_skip_up || ((s_cpu_auth_dual || s_hd_native_authority) && !s_pass_active)) {
        const int faithful = sw_faithful_authority();
        if (s_hd_native_authority) sw_set_faithful_authority(1);
        draw();
        if (s_hd_native_authority) sw_set_faithful_authority(faithful);
    }
    return true;
}

void draw_pass(GLenum mode, int first, int count) {
    glDrawArrays(mode, first, count);
    ++s_draw_calls;
    ++*(s_geo_draws_cur ? s_geo_draws_cur : &s_geo_general_draws);
}

/* Makes room in the batch for `count` vertices of the current state: a batch of another state
 * (site `changed`) or without the room (site `full`) is drawn first. */
/* The PGXP depth mode and bloom-3D flag of the triangle being added (0 for everything else). */
int s_enter_depth = 0, s_enter_b3d = 0;

void batch_enter(GLenum mode, int count, int changed, int full) {
    const int semi = semi_for_gl(), mask = s_mask_set;
    if (s_fb_n > 0 && (s_fb_mode != mode || s_fb_semi != semi || s_fb_mask != mask || s_fb_gate != 0 ||
                       s_fb_depth != s_enter_depth ||
                       s_fb_b3d != s_enter_b3d)) {
        batch_site_note(0, changed);
        flush_flat_batch();
    }
    if (s_fb_n > kBatchMax - count) {
        batch_site_note(0, full);
        flush_flat_batch();
    }
    s_fb_mode = mode;
    s_fb_semi = semi;
    s_fb_mask = mask;
    s_fb_gate = 0;
    s_fb_depth = s_enter_depth;
    s_fb_b3d = s_enter_b3d;
}

/* The untextured program's vertex code with a GTE depth: a = mask + 2 (sz + 65536 cp + 131072 d). */
float geo_depth_code(float base_code, float sz) {
    const float z = std::floor(sz < 1.0f ? 1.0f : (sz > 65535.0f ? 65535.0f : sz));
    return base_code + 2.0f * (z + (s_pgxp_cpersp ? 65536.0f : 0.0f));
}

/* Seam widening of the three untextured vertices just written (a depth triangle). */
void seam_untextured(Vtx* t, float code) {
    float xs[3] = {t[0].x, t[1].x, t[2].x}, ys[3] = {t[0].y, t[1].y, t[2].y}, bary[9];
    if (!seam_expand(xs, ys, pgxp_seam_width(), bary)) return;
    constexpr int kStride = static_cast<int>(sizeof(Vtx) / sizeof(float));
    const float inv_sz[3] = {1.0f / s_pz[0], 1.0f / s_pz[1], 1.0f / s_pz[2]};
    seam_attr(bary, &t[0].r, kStride, 3, s_pgxp_cpersp ? inv_sz : nullptr);
    float sz[3] = {s_pz[0], s_pz[1], s_pz[2]};
    seam_sz(bary, sz);
    for (int i = 0; i < 3; ++i) {
        t[i].x = xs[i];
        t[i].y = ys[i];
        t[i].a = geo_depth_code(code, sz[i]);
    }
}

/* The exactly walked triangle added last while it is still the tail of the batch it went into
 * (its vertices end at fb_end, its rows end where the next triangle's begin). */
struct LastExact {
    int valid, serial, fb_end, first_row, rows, top, exact_before, shaded_before;
    float code;
};
LastExact s_last_ex{};
int s_fb_serial = 0;  // counts flushed batches: a remembered tail belongs to the batch it names

/* The two triangles of a rectangle (a polygon split along its diagonal) whose walked rows have one
 * colour each: the walker draws every row of the rectangle once, end to end, in that colour, so a
 * stack of flat bands gives the same pixels without the exact walk at every pixel (which costs a
 * software GL several times the plain program). The rows decide, not the vertices: both
 * triangles cover the same rows, their spans meet without overlapping, the union is the same
 * for every row and the meeting spans have one colour. Dithered and high-resolution drawing keep
 * the walk (a band's colour is exact only undithered at 1x). Returns whether it replaced the
 * batch's last two triangles. */
bool one_colour_rectangle(int first_row, int rows, int top, float code) {
    const LastExact& p = s_last_ex;
    if (!p.valid || p.serial != s_fb_serial || p.fb_end != s_fb_n - 3 || p.first_row + p.rows != first_row ||
        p.code != code || p.rows != rows || p.top != top || rows <= 0 || code >= kDitherCode || s_hiw || s_hiw_n ||
        g_wide_cur)
        return false;
    const uint32_t* a = &s_rows[2 * p.first_row];
    const uint32_t* b = &s_rows[2 * first_row];
    auto span = [](const uint32_t* r, int i, int* l, int* e) {
        *l = static_cast<int16_t>(r[2 * i] & 0xFFFFu);
        *e = static_cast<int32_t>(r[2 * i]) >> 16;
    };
    auto one_colour = [](uint32_t c) { return (c & 0x7FFFu) == ((c >> 15) & 0x7FFFu); };
    int x0 = 0, x1 = 0, bands = 0;
    uint32_t colours[kMaxBands + 1];
    int band_top[kMaxBands + 1];
    for (int i = 0; i < rows; ++i) {
        int al, ar, bl, br;
        span(a, i, &al, &ar);
        span(b, i, &bl, &br);
        const bool ha = ar > al, hb = br > bl;
        if (ha && !one_colour(a[2 * i + 1])) return false;
        if (hb && !one_colour(b[2 * i + 1])) return false;
        int l, r;
        uint32_t c;
        if (ha && hb) {
            if (ar != bl && br != al) return false;  // apart or overlapping
            if ((a[2 * i + 1] & 0x7FFFu) != (b[2 * i + 1] & 0x7FFFu)) return false;
            l = std::min(al, bl);
            r = std::max(ar, br);
            c = a[2 * i + 1] & 0x7FFFu;
        } else if (ha || hb) {
            l = ha ? al : bl;
            r = ha ? ar : br;
            c = (ha ? a : b)[2 * i + 1] & 0x7FFFu;
        } else {
            return false;
        }
        if (i == 0) {
            x0 = l;
            x1 = r;
        } else if (l != x0 || r != x1) {
            return false;
        }
        if (i == 0 || c != colours[bands - 1]) {
            if (bands == kMaxBands) return false;
            colours[bands] = c;
            band_top[bands] = top + i;
            ++bands;
        }
    }
    // Many thin bands would cost the triangle set-up more than the walk saves.
    if (static_cast<int64_t>(bands) * kBandMinPixels > static_cast<int64_t>(x1 - x0) * rows) return false;
    s_fb_n -= 6;
    s_rows_n = p.first_row;
    s_fb_exact = p.exact_before;
    s_fb_shaded = p.shaded_before;
    band_top[bands] = top + rows;
    const float fx0 = static_cast<float>(x0), fx1 = static_cast<float>(x1);
    for (int k = 0; k < bands; ++k) {
        const float y0 = static_cast<float>(band_top[k]), y1 = static_cast<float>(band_top[k + 1]);
        const uint16_t c = static_cast<uint16_t>(colours[k]);
        const float xs[4] = {fx0, fx1, fx0, fx1}, ys[4] = {y0, y0, y1, y1};
        const uint16_t cs[4] = {c, c, c, c};
        put_quad(xs, ys, cs, code);
    }
    s_last_ex.valid = 0;
    return true;
}

/* One triangle through the batch. With `walk` (a triangle primitive, not half a rectangle) at 1x
 * on integer vertices each vertex carries the whole triangle, so the program walks it as the
 * software rasteriser does: the same pixels and the same Gouraud steps. */
void add_triangle(const int* xs, const int* ys, const uint16_t* cs, bool walk) {
    flush_tex_for_untextured();
    if (s_up_nrects) flush_cpu_upload();
    mark_prim_dirty(xs, ys, 3);
    const int depth_mode = pgxp_tri_depth_mode(semi_for_gl());
    if (depth_mode == 1) depth_before_tri();
    const bool exact = walk && !s_pc_valid && exact_walk_fits(xs, ys);
    const int top = exact ? std::min({ys[0], ys[1], ys[2]}) : 0;
    const int rows = exact ? std::max({ys[0], ys[1], ys[2]}) - top : 0;
    if (exact && s_rows_n + rows > kRowsMax) {
        batch_site_note(0, 4869);  // the row table is full
        flush_flat_batch();
    }
    s_enter_depth = depth_mode;
    s_enter_b3d = (s_bcls_on && s_pc_valid && s_pz_valid) ? 1 : 0;
    batch_enter(GL_TRIANGLES, 3, 4867, 4869);
    s_enter_depth = s_enter_b3d = 0;
    ++s_scene_prims;
    const float code = vertex_code();
    const int exact_before = s_fb_exact, shaded_before = s_fb_shaded;
    s_fb_exact |= exact ? 1 : 0;
    if (exact && (cs[0] != cs[1] || cs[0] != cs[2])) s_fb_shaded = 1;
    const int first_row = s_rows_n;
    if (exact) {
        exact_rows(xs, ys, cs, &s_rows[2 * first_row]);
        s_rows_n += rows;
    }
    for (int i = 0; i < 3; ++i) {
        const float x = s_pc_valid ? s_pc_x[i] : static_cast<float>(xs[i]);
        const float y = s_pc_valid ? s_pc_y[i] : static_cast<float>(ys[i]);
        put_vertex(x, y, cs[i], code);
        if (exact) {
            int32_t* e = s_fb[s_fb_n - 1].ex;
            for (int k = 0; k < 3; ++k) e[k] = exact_pack_xy(xs[k], ys[k]);
            e[3] = first_row;
            // The top row, the mark, this vertex's corner of the covering triangle, the rows.
            e[4] = ((top + 16384) & 0x7FFF) | 0x8000 | (i << 16) | (rows << 18);
        }
        if (s_pc_valid && s_pz_valid) s_fb[s_fb_n - 1].a = geo_depth_code(code, s_pz[i]);
    }
    if (exact && depth_mode == 0 && !one_colour_rectangle(first_row, rows, top, code))
        s_last_ex = LastExact{1, s_fb_serial, s_fb_n, first_row, rows, top, exact_before, shaded_before, code};
    else
        s_last_ex.valid = 0;
    if (depth_mode == 1 && s_pgxp_seam) seam_untextured(&s_fb[s_fb_n - 3], code);
    if (s_pc_valid) pgxp_tri_log_line('G', depth_mode, semi_for_gl(), &s_fb[s_fb_n - 3].x, sizeof(Vtx) / sizeof(float));
}

void line_to_quad(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, float code) {
    const float p0x = x0 + 0.5f, p0y = y0 + 0.5f, p1x = x1 + 0.5f, p1y = y1 + 0.5f;
    const float dx = p1x - p0x, dy = p1y - p0y;
    float m, f, h, l;
    if (std::fabs(dx) >= std::fabs(dy)) {
        m = dx < 0 ? -0.5f : 0.5f;
        f = dx != 0 ? dy * m / dx : 0.0f;
        h = 0.5f;
        l = 0.0f;
    } else {
        f = dy < 0 ? -0.5f : 0.5f;
        m = dx * f / dy;
        h = 0.0f;
        l = 0.5f;
    }
    const float e = p0y - f;
    const float ax = p0x - m - l, ay = e - h, bx = p1x + m - l, by = p1y + f - h;
    const float cx = p0x - m + l, cy = e + h, ddx = p1x + m + l, ddy = p1y + f + h;
    const float xs[4] = {ax, bx, cx, ddx}, ys[4] = {ay, by, cy, ddy};
    const uint16_t cs[4] = {c0, c1, c0, c1};
    put_quad(xs, ys, cs, code);
}

/* The untextured programs without what a batch does not use (the exact walk, the dither, the step
 * along a walked span that only shaded triangles need), built on first use (0 when it failed) and
 * indexed by exact + 2 * dither + 4 * shaded (index 7, all of them, is the general program), and
 * the general program's locations while one is bound. */
struct GeoVariant {
    GLuint prog;
    int tried;
    GeoUniforms u;
    uint64_t draws;
};
GeoVariant s_geo_var[7] = {};
GLuint s_geo_var_base = 0;
int s_geo_var_bound = 0;
GeoUniforms s_geo_u_general{};

/* Uses the program for a batch with or without exactly walked triangles, dithered vertices and
 * shaded walked triangles; until geo_program_end, s_geo_u holds its locations. The variant first
 * gets the values the general program keeps between batches. */
void geo_program_begin(int exact, int dither, int shaded) {
    if (s_geo_var_base != s_geo_prog) {
        for (GeoVariant& v : s_geo_var) v = GeoVariant{};
        s_geo_var_base = s_geo_prog;
    }
    const int key = (exact ? 1 : 0) | (dither && s_dither_mode != 0 ? 2 : 0) | (exact && shaded ? 4 : 0);
    // The native-wide passes set the general program's placement uniforms themselves.
    GeoVariant* v = (key == 7 || g_wide_cur || !program_variants_on()) ? nullptr : &s_geo_var[key];
    if (v && !v->tried) {
        v->tried = 1;
        char defs[96];
        std::snprintf(defs, sizeof defs,
                      "#define GEO_EXACT %d\n#define GEO_DITHER %d\n#define GEO_SHADED %d\n#define GEO_PLACED 0\n",
                      key & 1, (key >> 1) & 1, key >> 2);
        v->prog = build_program_variant("geo.vert", "geo.frag", defs, 0);
        if (v->prog) v->u = geo_locations(v->prog);
    }
    if (!v || !v->prog) {
        p_glUseProgram(s_geo_prog);
        p_glUniform1i(s_geo_u.exact, exact);
        return;
    }
    s_geo_u_general = s_geo_u;
    s_geo_u = v->u;
    s_geo_var_bound = 1;
    s_geo_draws_cur = &v->draws;
    p_glUseProgram(v->prog);
    geo_resting_uniforms();
    p_glUniform1i(s_geo_u.exact, exact);
}

void geo_program_end() {
    if (!s_geo_var_bound) return;
    s_geo_u = s_geo_u_general;
    s_geo_var_bound = 0;
    s_geo_draws_cur = nullptr;
}

void note_stencil_unwritten(const Vtx* v, int n) {
    if (n <= 0) return;
    float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, v[i].x);
        y0 = std::min(y0, v[i].y);
        x1 = std::max(x1, v[i].x);
        y1 = std::max(y1, v[i].y);
    }
    int cx1, cy1, cx2, cy2;
    draw_clip(&cx1, &cy1, &cx2, &cy2);
    // Two pixels of margin: wide lines and seam-widened edges reach past their vertices.
    constexpr float kMargin = 2.0f;
    auto px = [](float f) { return static_cast<int>(std::floor(std::clamp(f, -4096.0f, 4096.0f))); };
    rect_add(&s_stencil_unwritten, std::max(px(x0 - kMargin), cx1), std::max(px(y0 - kMargin), cy1),
             std::min(px(x1 + kMargin), cx2), std::min(px(y1 + kMargin), cy2));
}

void begin_geo_draw(int semi, int mask, int exact, int dither, int shaded, const Vtx* v, int n) {
    hr_begin(1);
    if (semi < 0) glcap_blend(0);
    else apply_psx_blend(semi);
    // The native-wide passes keep their own stencil, written with the colour.
    if (!mask && !s_mask_check && !g_wide_cur) {
        glcap_stencil(0);
        note_stencil_unwritten(v, n);
    } else {
        mask_stencil_ex(mask, s_mask_check);
    }
    geo_program_begin(exact, dither, shaded);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
}

void add_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    flush_tex_for_untextured();
    if (s_up_nrects) flush_cpu_upload();
    {
        const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
        mark_prim_dirty(xs, ys, 2);
    }
    const int semi = semi_for_gl(), mask = s_mask_set;
    const float code = vertex_code();
    ++s_scene_prims;
    if (s_out_scale > 1) {
        batch_enter(GL_TRIANGLES, 6, 4768, 4770);
        line_to_quad(x0, y0, c0, x1, y1, c1, code);
        return;
    }
    // Scale 1 without a native-wide target: drawn at once as a GL line.
    if (s_fb_n > 0) {
        batch_site_note(0, 4790);
        flush_flat_batch();
    }
    Vtx v[2];
    v[0] = Vtx{static_cast<float>(x0), static_cast<float>(y0), 0, 0, 0, code, {}};
    v[1] = Vtx{static_cast<float>(x1), static_cast<float>(y1), 0, 0, 0, code, {}};
    colour_of(c0, &v[0].r, &v[0].g, &v[0].b);
    colour_of(c1, &v[1].r, &v[1].g, &v[1].b);
    begin_geo_draw(semi, mask, 0, code >= kDitherCode, 0, v, 2);
    glLineWidth(static_cast<float>(s_hr_scale));
    stream_buffer_data(GL_ARRAY_BUFFER, sizeof v, v);
    draw_pass(GL_LINES, 0, 2);
    hr_end();
    geo_program_end();
}

}  // namespace

namespace {
int s_handover_queued = 0;  // vertices drawn since the last hand-over
}  // namespace

/* A software rasteriser behind GL (llvmpipe) starts on the queued triangles only when the
 * commands are flushed: left to the present, a frame's whole scene is drawn while the emulation
 * waits for it. After a batch, once this many vertices are queued, they are handed over. */
void hand_over_queued(int vertices) {
    constexpr int kHandOverVertices = 1536;
    s_handover_queued += vertices;
    if (s_handover_queued < kHandOverVertices) return;
    s_handover_queued = 0;
    glFlush();
}

/* Before the frame that will be shown: the unshown frames' drawing, when there is enough of it
 * to be worth the rasteriser's wake-up, goes over now, so it is drawn while the shown frame runs
 * and its present waits only for that frame's own drawing. A few triangles are left queued: the
 * hand-over would cost more than the present saves. */
void hand_over_before_shown_frame() {
    constexpr int kMinVertices = 1536;
    if (s_handover_queued + s_fb_n + tex_batch_vertices() < kMinVertices) return;
    flush_all_batches();
    flush_uploads_if_any();
    hiw_flush_queue();
    if (s_handover_queued == 0) return;  // the batches' own hand-over just went
    s_handover_queued = 0;
    glFlush();
}

void batch_site_note(int textured, int site) {
    SiteEntry* t = s_batch_sites[textured ? 1 : 0];
    const uint32_t id = static_cast<uint32_t>(site);
    for (int i = 0; i < 128; ++i) {
        SiteEntry& e = t[(id + static_cast<uint32_t>(i)) % 128];
        if (e.id == id) {
            ++e.count;
            return;
        }
        if (e.id == 0) {
            e.id = id;
            e.count = 1;
            return;
        }
    }
}

void hr_begin(int clip) {
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    if (clip) {
        int x1, y1, x2, y2;
        draw_clip(&x1, &y1, &x2, &y2);
        int w = (x2 - x1 + 1) * s, h = (y2 - y1 + 1) * s;
        glScissor(x1 * s, y1 * s, w < 0 ? 0 : w, h < 0 ? 0 : h);
    }
}

void draw_clip(int* x1, int* y1, int* x2, int* y2) {
    *x1 = s_area_x1;
    *y1 = s_area_y1;
    *x2 = s_area_x2;
    *y2 = s_area_y2;
    if (s_pass_active) {
        // A render pass draws into its own rectangle only.
        *x1 = std::max(*x1, s_pass_x);
        *y1 = std::max(*y1, s_pass_y);
        *x2 = std::min(*x2, s_pass_x + s_pass_w - 1);
        *y2 = std::min(*y2, s_pass_y + s_pass_h - 1);
    }
}

void hr_end() {
    glcap_blend(0);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glcap_stencil(0);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void apply_psx_blend(int mode) {
    glcap_blend(1);
    switch (mode & 3) {
        case 0: {
            const float k = s_accurate_blend ? 128.0f / 255.0f : 0.5f;
            p_glBlendColor(k, k, k, k);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
            break;
        }
        case 1:
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        case 2:
            p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        default: {
            const float k = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
            p_glBlendColor(k, k, k, k);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
            break;
        }
    }
}

void mask_stencil_ex(int set, int check) {
    glcap_stencil(1);
    glStencilMask(1);
    if (!check) {
        glStencilFunc(GL_ALWAYS, set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set ? GL_INVERT : GL_KEEP);
    }
}

/* The second pass of a two-pass mask-bit draw (uploads and copies), whose fragments all carry
 * the mask bit: without checking bit 0 becomes 1; with checking it is inverted where written. */
void mask_stencil_second_pass(int, int check) {
    glcap_stencil(1);
    glStencilMask(1);
    if (!check) {
        glStencilFunc(GL_ALWAYS, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    }
}

/* Bloom-source classification of the untextured vertices in the bound buffer (Part of every
 * colour draw while the post effects want the mask): colour writes off, stencil bit 1 (value 2)
 * cleared under opaque 2D drawing and set where 3D or additive (modes 1 and 3) drawing landed;
 * b3d 1 all 3D, 0 none, -1 unknown (both passes for opaque vertices). The blend and mask state of
 * the colour draw come back afterwards. */
void geo_bloom_passes(GLenum mode, int count, int semi, int mask_set, int mask_check, int b3d) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glcap_blend(0);
    glcap_stencil(1);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(s_geo_u.badd, (semi == 1 || semi == 3) ? 1 : 0);
    if (semi < 0 && b3d != 1) {
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        p_glUniform1i(s_geo_u.bcls, 2);
        glDrawArrays(mode, 0, count);
    }
    if (semi >= 0 || b3d != 0) {
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        p_glUniform1i(s_geo_u.bcls, 1);
        glDrawArrays(mode, 0, count);
    }
    p_glUniform1i(s_geo_u.bcls, 0);
    p_glUniform1i(s_geo_u.badd, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (semi < 0) glcap_blend(0);
    else apply_psx_blend(semi);
    mask_stencil_ex(mask_set, mask_check);
}

/* The batch's vertices, drawn after begin_geo_draw bound the program for `exact`. A software GL
 * shades both sides of every branch, so in a batch holding exactly walked triangles the other
 * triangles would pay the walk too: runs of them draw with the plain program, in batch order.
 * Batches that set more per-program state (depth, bloom classes, the native-wide pass) keep one
 * program. */
void draw_geo_runs(GLenum mode, int n, int exact, int dither, int shaded) {
    if (!exact || mode != GL_TRIANGLES || s_fb_depth != 0 || s_bcls_on || g_wide_cur) {
        draw_pass(mode, 0, n);
        return;
    }
    auto walked_at = [](int v) { return (s_fb[v].ex[4] & 0x8000) != 0 ? 1 : 0; };
    int cur = 1;
    for (int i = 0; i < n;) {
        const int walked = walked_at(i);
        int j = i + 3;
        while (j < n && walked_at(j) == walked) j += 3;
        if (walked != cur) {
            geo_program_end();
            geo_program_begin(walked, dither, shaded);
            cur = walked;
        }
        draw_pass(mode, i, (j < n ? j : n) - i);
        i = j;
    }
}

void flush_flat_batch() {
    if (s_fb_n == 0) return;
    const int n = s_fb_n;
    s_fb_n = 0;
    ++s_fb_serial;
    // The rebuild binds its own state: before the batch's.
    if (g_wide_cur) {
        wide_stencil_ready();
        wide_keep_order();
    }
    begin_geo_draw(s_fb_semi, s_fb_mask, s_fb_exact, s_fb_dith, s_fb_shaded, s_fb, n);
    const int exact = s_fb_exact, dither = s_fb_dith, shaded = s_fb_shaded;
    if (s_fb_exact) upload_exact_rows();
    s_fb_exact = 0;
    s_fb_dith = 0;
    s_fb_shaded = 0;
    if (s_fb_mode == GL_LINES) glLineWidth(static_cast<float>(s_hr_scale));
    stream_buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vtx)), s_fb);
    depth_apply_ex(s_fb_depth, s_geo_u.zbias);
    draw_geo_runs(s_fb_mode, n, exact, dither, shaded);
    if (s_bcls_on) geo_bloom_passes(s_fb_mode, n, s_fb_semi, s_fb_mask, s_mask_check, s_fb_b3d);
    depth_restore_ex(s_fb_depth, s_geo_u.zbias, -1, n);
    hand_over_queued(n);
    int wide = 0;  // 2: the wide redraw (and the tiles) went to the queue
    if (g_wide_cur) {
        struct Again {
            GLenum mode;
            int n, semi, mask, b3d, depth;
        } again{s_fb_mode, n, s_fb_semi, s_fb_mask, s_fb_b3d, s_fb_depth};
        const WideLocs u{s_geo_u.xoff, s_geo_u.xhalf, s_geo_u.xscale, s_geo_u.xcenter, s_geo_u.exact};
        s_hq_depth_cur = s_fb_depth;
        wide = wide_pass(
            u, &s_fb[0].x, n, static_cast<int>(sizeof(Vtx) / sizeof(float)),
            [](void* c) {
                // The wide surface keeps its own depth (cleared with the scaled surface's), so
                // the margins resolve and record depth as the 4:3 picture does.
                const Again* a = static_cast<Again*>(c);
                depth_apply_ex(a->depth, s_geo_u.zbias);
                draw_pass(a->mode, 0, a->n);
                if (s_bcls_on) geo_bloom_passes(a->mode, a->n, a->semi, a->mask, s_mask_check, a->b3d);
                depth_restore_ex(a->depth, s_geo_u.zbias, -1, a->n);
            },
            &again,
            [](void* c, int gate) {
                // Lines drawn as GL lines are never deferred; the quads of scaled lines are triangles.
                const Again* a = static_cast<Again*>(c);
                if (a->mode != GL_TRIANGLES) return 0;
                return hiw_enqueue_geo(s_fb, a->n, geo_vertex_words(), a->semi, a->mask, 1, gate);
            });
        s_hq_depth_cur = 0;
    }
    hr_end();
    geo_program_end();
    if (s_hiw_n && wide != 2) {
        // Drawn at 1x above; the tiles of the displayed columns get it again at the output scale.
        s_hq_depth_cur = s_fb_depth;
        hiw_enqueue_geo(s_fb, n, geo_vertex_words(), s_fb_semi, s_fb_mask, 0, 0);
        s_hq_depth_cur = 0;
    }
}

int flat_batch_pending() { return s_fb_n > 0; }

int geo_vertex_words() { return static_cast<int>(sizeof(Vtx) / 4); }

void geo_fill_quad(float x0, float y0, float x1, float y1, float r, float g, float b, float shift, float xoff,
                   float xhalf) {
    Vtx v[6];
    const float xs[6] = {x0, x1, x0, x1, x0, x1}, ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int i = 0; i < 6; ++i) v[i] = Vtx{xs[i], ys[i], r, g, b, 0.0f, {}};  // code 0: mask bit clear
    glcap_blend(0);
    glcap_stencil(1);
    glStencilMask(0xFF);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    geo_replay_begin(shift, xoff, xhalf, 1.0f, 0.0f);
    p_glUniform1i(s_geo_u.dither, 0);
    stream_buffer_data(GL_ARRAY_BUFFER, sizeof v, v);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glUniform1i(s_geo_u.dither, s_dither_mode);
    geo_replay_end();
}

void geo_strip_exact(void* vertices, int count) {
    Vtx* v = static_cast<Vtx*>(vertices);
    for (int i = 0; i < count; ++i) std::memset(v[i].ex, 0, sizeof v[i].ex);
}

void geo_replay_begin(float shift, float xoff, float xhalf, float xscale, float xcenter) {
    p_glUseProgram(s_geo_prog);
    p_glUniform1f(s_geo_u.shift, shift);
    p_glUniform1f(s_geo_u.xoff, xoff);
    p_glUniform1f(s_geo_u.xhalf, xhalf);
    p_glUniform1f(s_geo_u.xscale, xscale);
    p_glUniform1f(s_geo_u.xcenter, xcenter);
    p_glUniform1i(s_geo_u.exact, 0);  // the exact walk is a 1x rule
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
}

void geo_replay_draw(const void* vertices, int count, int semi, int mask_set, int mask_check, int depth_mode) {
    if (semi < 0) glcap_blend(0);
    else apply_psx_blend(semi);
    mask_stencil_ex(mask_set, mask_check);
    stream_buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(Vtx)),
                       vertices);
    depth_apply_ex(depth_mode, s_geo_u.zbias);
    draw_pass(GL_TRIANGLES, 0, count);
    // Whether the entry was 3D is not kept: opaque entries get both classification passes.
    if (s_bcls_on) geo_bloom_passes(GL_TRIANGLES, count, semi, mask_set, mask_check, -1);
    depth_restore_ex(depth_mode, s_geo_u.zbias, -1, count);
}

void geo_replay_end() {
    p_glUseProgram(s_geo_prog);
    geo_resting_uniforms();
}

void make_geo_vertex_array() {
    p_glGenVertexArrays(1, &s_geo_vao);
    p_glGenBuffers(1, &s_geo_vbo);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    constexpr GLsizei kStride = sizeof(Vtx);
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(offsetof(Vtx, x)));
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(offsetof(Vtx, r)));
    p_glEnableVertexAttribArray(1);
    p_glVertexAttribIPointer(2, 4, GL_INT, kStride, reinterpret_cast<void*>(offsetof(Vtx, ex)));
    p_glEnableVertexAttribArray(2);
    p_glVertexAttribIPointer(3, 1, GL_INT, kStride, reinterpret_cast<void*>(offsetof(Vtx, ex) + 16));
    p_glEnableVertexAttribArray(3);
    p_glGenBuffers(1, &s_rows_buf);
    glGenTextures(1, &s_rows_tex);
    p_glBindBuffer(GL_TEXTURE_BUFFER, s_rows_buf);
    p_glBufferData(GL_TEXTURE_BUFFER, 8, nullptr, GL_STREAM_DRAW);
    p_glActiveTexture(GL_TEXTURE0 + kRowsUnit);
    glBindTexture(GL_TEXTURE_BUFFER, s_rows_tex);
    p_glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32UI, s_rows_buf);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

/* A streamed upload into fresh storage: a same-size rewrite would make the driver wait until
 * every queued draw that still reads the old contents is done; dropped first, they keep theirs. */
void stream_buffer_data(GLenum target, GLsizeiptr size, const void* data) {
    p_glBufferData(target, 0, nullptr, GL_STREAM_DRAW);
    p_glBufferData(target, size, data, GL_STREAM_DRAW);
}

/* The batch's rows into the buffer the untextured program reads (new storage each time, so the
 * draws still queued keep theirs), then the next batch fills the table from its start. */
void upload_exact_rows() {
    p_glBindBuffer(GL_TEXTURE_BUFFER, s_rows_buf);
    stream_buffer_data(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(s_rows_n > 0 ? s_rows_n : 1) * 8, s_rows);
    p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
    s_rows_n = 0;
}

int ceil_div(int n, int d) { return n / d + (n % d > 0 ? 1 : 0); }

void exact_rows(const int* xs, const int* ys, const uint16_t* cs, uint32_t* out) {
    // Sorted by y as the walker sorts them (ties keep their order).
    int o[3] = {0, 1, 2};
    if (ys[o[1]] < ys[o[0]]) std::swap(o[0], o[1]);
    if (ys[o[2]] < ys[o[1]]) std::swap(o[1], o[2]);
    if (ys[o[1]] < ys[o[0]]) std::swap(o[0], o[1]);
    const int ax = xs[o[0]], ay = ys[o[0]], bx = xs[o[1]], by = ys[o[1]], cx = xs[o[2]], cy = ys[o[2]];
    int ch[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) ch[i][k] = (cs[o[i]] >> (5 * k)) & 31;
    // Edge colours step in whole units: a + trunc((b - a) * t), the product rounded to single.
    auto edge = [&](int a, int b, float t) {
        uint32_t c = 0;
        for (int k = 0; k < 3; ++k) {
            const float step = static_cast<float>(ch[b][k] - ch[a][k]) * t;
            c |= static_cast<uint32_t>(ch[a][k] + static_cast<int>(step)) << (5 * k);
        }
        return c;
    };
    const int hl = cy - ay;
    for (int y = ay; y < cy; ++y, out += 2) {
        const int xl = ax + ceil_div((cx - ax) * (y - ay), hl);
        const bool upper = y < by;
        const int s0x = upper ? ax : bx, s0y = upper ? ay : by, s1x = upper ? bx : cx;
        const int h = upper ? by - ay : std::max(cy - by, 1);
        const int xs_ = s0x + ceil_div((s1x - s0x) * (y - s0y), h);
        const uint32_t el = edge(0, 2, static_cast<float>(y - ay) / static_cast<float>(hl));
        const uint32_t es = upper ? edge(0, 1, static_cast<float>(y - s0y) / static_cast<float>(h))
                                  : edge(1, 2, static_cast<float>(y - s0y) / static_cast<float>(h));
        const bool long_left = xl < xs_;
        const int left = long_left ? xl : xs_, right = long_left ? xs_ : xl;
        out[0] = (static_cast<uint32_t>(left) & 0xFFFFu) | (static_cast<uint32_t>(right) << 16);
        out[1] = long_left ? (el | es << 15) : (es | el << 15);
    }
}

bool exact_walk_fits(const int* xs, const int* ys) {
    if (s_hr_scale != 1) return false;
    int y0 = ys[0], y1 = ys[0];
    for (int i = 0; i < 3; ++i) {
        if (xs[i] < -16384 || xs[i] > 16383 || ys[i] < -16384 || ys[i] > 16383) return false;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    // The program's edge rule equals the walker's 32.32 edges for rows below 2048 and keeps
    // its products in 32 bits for widths up to 32768.
    if (y1 - y0 >= 2048) return false;
    // A triangle without area draws nothing either way.
    const int64_t a = (static_cast<int64_t>(xs[1]) - xs[0]) * (ys[2] - ys[0]) -
                      (static_cast<int64_t>(xs[2]) - xs[0]) * (ys[1] - ys[0]);
    return a != 0;
}

int32_t exact_pack_xy(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16));
}

void flush_all_batches() {
    flush_flat_batch();
    flush_tex_batch();
}

void rebuild_target_stencil_tiled(GLuint fbo, int surf_w, int surf_h, int x, int y, int w, int h) {
    const int tw = w < 2048 ? w : 2048, th = h < 2048 ? h : 2048;
    if (w <= 0 || h <= 0 || !scratch_grow(tw, th)) return;
    for (int ty = y; ty < y + h; ty += th) {
        for (int tx = x; tx < x + w; tx += tw) {
            const int cw = (x + w - tx) < tw ? (x + w - tx) : tw, ch = (y + h - ty) < th ? (y + h - ty) : th;
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + cw, ty + ch, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, surf_w, surf_h);
            glEnable(GL_SCISSOR_TEST);
            glScissor(tx, ty, cw, ch);
            glcap_blend(0);
            glcap_stencil(1);
            glStencilMask(1);
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            p_glUseProgram(s_stencil_prog);
            p_glUniform2i(s_stencil_uOff, tx, ty);
            p_glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
            p_glBindVertexArray(s_empty_vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    p_glUniform2i(s_stencil_uOff, 0, 0);
    glcap_stencil(0);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void rebuild_mask_stencils() {
    // Whole-surface rebuild: at scale 1 the stale rectangle is the whole surface anyway, and
    // above 1 a rebuild of the stale box alone needs the tiled pass.
    const int s = s_hr_scale;
    int x = 0, y = 0, w = 1024 * s, h = 512 * s;
    if (s_out_scale > 1 && s_stencil_stale.valid) {
        x = s_stencil_stale.x0 * s;
        y = s_stencil_stale.y0 * s;
        w = (s_stencil_stale.x1 - s_stencil_stale.x0 + 1) * s;
        h = (s_stencil_stale.y1 - s_stencil_stale.y0 + 1) * s;
    }
    rebuild_target_stencil_tiled(s_hr_fbo, 1024 * s, 512 * s, x, y, w, h);
    s_stencil_stale.valid = 0;
    s_stencil_valid = 1;
    s_stencil_unwritten.valid = 0;  // the stale box holds every primitive drawn since
}

void refresh_unwritten_stencil() {
    const DirtyRect b = s_stencil_unwritten;
    if (!b.valid) return;
    const int s = s_hr_scale;
    rebuild_target_stencil_tiled(s_hr_fbo, 1024 * s, 512 * s, b.x0 * s, b.y0 * s, (b.x1 - b.x0 + 1) * s,
                                 (b.y1 - b.y0 + 1) * s);
    s_stencil_unwritten.valid = 0;
}

std::string geo_program_report() {
    std::string out = "\"geo\":[";
    int n = 0;
    for (int key = 0; key < 7; ++key) {
        const GeoVariant& v = s_geo_var[key];
        if (!v.tried) continue;
        std::string parts = (key & 1) ? "exact" : "";
        if (key & 2) parts += parts.empty() ? "dither" : " dither";
        if (key & 4) parts += " shaded";
        out += std::string(n++ ? "," : "") + "{\"parts\":\"" + parts + "\",\"built\":" + (v.prog ? "true" : "false") +
               ",\"draws\":" + std::to_string(v.draws) + "}";
    }
    return out + "],\"geo_general\":" + std::to_string(s_geo_general_draws);
}

int program_variants_on() {
    // Read at each batch (a few a frame), so a comparison can turn it within one session.
    const char* e = std::getenv("PSX_GL_PROGRAM_VARIANTS");
    return e && e[0] == '0' ? 0 : 1;
}

GeoUniforms geo_locations(GLuint g) {
    return GeoUniforms{p_glGetUniformLocation(g, "u_shift"),   p_glGetUniformLocation(g, "u_xoff"),
                       p_glGetUniformLocation(g, "u_xhalf"),   p_glGetUniformLocation(g, "u_xscale"),
                       p_glGetUniformLocation(g, "u_xcenter"), p_glGetUniformLocation(g, "u_zbias"),
                       p_glGetUniformLocation(g, "u_bcls"),    p_glGetUniformLocation(g, "u_badd"),
                       p_glGetUniformLocation(g, "u_dither"),  p_glGetUniformLocation(g, "u_accurate"),
                       p_glGetUniformLocation(g, "u_exact"),   p_glGetUniformLocation(g, "u_rows")};
}

void geo_resting_uniforms() {
    p_glUniform1i(s_geo_u.rows, kRowsUnit);
    p_glUniform1f(s_geo_u.shift, s_shift_hr);
    p_glUniform1f(s_geo_u.xoff, 0.0f);
    p_glUniform1f(s_geo_u.xhalf, 512.0f);
    p_glUniform1f(s_geo_u.xscale, 1.0f);
    p_glUniform1f(s_geo_u.xcenter, 0.0f);
    p_glUniform1f(s_geo_u.zbias, 0.0f);
    p_glUniform1i(s_geo_u.bcls, 0);
    p_glUniform1i(s_geo_u.badd, 0);
    p_glUniform1i(s_geo_u.dither, s_dither_mode);
    p_glUniform1i(s_geo_u.accurate, s_accurate_blend);
}

GLuint build_program_variant(const char* vs_name, const char* fs_name, const char* defines, int dual) {
    const ShaderText* texts = nullptr;
    const int n = shader_texts(&texts);
    const char *vs = nullptr, *fs = nullptr;
    for (int i = 0; i < n; ++i) {
        if (!std::strcmp(texts[i].name, vs_name)) vs = texts[i].text;
        if (!std::strcmp(texts[i].name, fs_name)) fs = texts[i].text;
    }
    const char* body = fs ? std::strchr(fs, '\n') : nullptr;
    const char* vs_body = vs ? std::strchr(vs, '\n') : nullptr;
    if (!vs_body || !body) return 0;
    // Both stages take the defines: a vertex program leaves out the inputs its batch never reads.
    const std::string text = std::string(fs, static_cast<size_t>(body - fs) + 1) + defines + body;
    const std::string vs_text = std::string(vs, static_cast<size_t>(vs_body - vs) + 1) + defines + vs_body;
    return build_program_ex(vs_text.c_str(), text.c_str(), dual);
}

void draw_reset() {
    for (GeoVariant& v : s_geo_var) v = GeoVariant{};  // programs die with their context
    s_geo_var_base = 0;
    s_geo_var_bound = 0;
    s_geo_draws_cur = nullptr;
    s_geo_general_draws = 0;
    s_fb_dith = 0;
    s_fb_shaded = 0;
    s_fb_n = 0;
    s_rows_n = 0;
    s_fb_exact = 0;
    s_last_ex.valid = 0;
    s_stencil_unwritten.valid = 0;
    s_fb_mode = GL_TRIANGLES;
    s_fb_semi = -2;
    s_fb_mask = -1;
    s_stencil_valid = 1;
    std::memset(s_batch_sites, 0, sizeof s_batch_sites);
    s_draw_calls = 0;
    tex_reset();
}

}  // namespace glr

using namespace glr;

namespace {

void glb_init(uint16_t* v) {
    s_vram = v;
    sw_renderer_init(v);
}
void glb_set_scale(int n) {
    s_req_scale = n <= 0 ? 1 : (n > 32 ? 32 : n);
    sw_renderer_set_scale(1);
}
int glb_scale() { return s_out_scale; }
void glb_set_texture_filter(int mode) {
    s_tex_filter = (mode >= 0 && mode <= 3) ? mode : 0;
    sw_set_texture_filter(mode != 0);
}
int glb_texture_filter() { return s_tex_filter; }
void glb_set_semi_transparency(int en, int mode) {
    s_semi_en = en;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(en, mode);
}
void glb_set_mask_bits(int set, int check) {
    if (check != s_mask_check) {
        batch_site_note(0, 5414);
        flush_flat_batch();
        batch_site_note(1, 5415);
        flush_tex_batch();
        if (check && s_raster_ok) {
            flush_uploads_if_any();
            if (!s_stencil_valid && s_raster_ok) rebuild_mask_stencils();
            refresh_unwritten_stencil();
        }
    }
    s_mask_set = set ? 1 : 0;
    s_mask_check = check ? 1 : 0;
    sw_set_mask_bits(set, check);
}
void glb_set_texture_window(uint32_t w) {
    s_tw_mask_x = w & 31;
    s_tw_mask_y = (w >> 5) & 31;
    s_tw_off_x = (w >> 10) & 31;
    s_tw_off_y = (w >> 15) & 31;
    sw_set_texture_window(w);
}
void glb_set_color_modulation(int r, int g, int b, int raw) {
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}
void glb_set_precise_triangle(int on, int x0, int y0, int x1, int y1, int x2, int y2) {
    s_pc_valid = on != 0;
    if (on) {
        const int v[6] = {x0, y0, x1, y1, x2, y2};
        for (int i = 0; i < 3; ++i) {
            s_pc_x[i] = static_cast<float>(v[2 * i]) / 65536.0f;
            s_pc_y[i] = static_cast<float>(v[2 * i + 1]) / 65536.0f;
        }
    }
    sw_set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}
void glb_set_perspective_triangle(int on, float q0, float q1, float q2) {
    s_pq_valid = on && q0 > 0 && q1 > 0 && q2 > 0;
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    sw_set_perspective_triangle(on, q0, q1, q2);
}
void glb_set_depth_triangle(int on, float z0, float z1, float z2) {
    s_pz_valid = on && z0 > 0 && z1 > 0 && z2 > 0;
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
}
void glb_set_dither(int on) { s_dither_bit = on != 0; }
void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    batch_site_note(0, 5462);
    flush_flat_batch();
    batch_site_note(1, 5462);
    flush_tex_batch();
    if (x1 != s_area_x1 || y1 != s_area_y1 || x2 != s_area_x2 || y2 != s_area_y2) depth_request_clear(DCR_AREA);
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }
void glb_set_draw_offset(int x, int y) {
    batch_site_note(0, 5464);
    flush_flat_batch();
    batch_site_note(1, 5464);
    flush_tex_batch();
    sw_set_draw_offset(x, y);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!software_first([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c); })) return;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    add_triangle(xs, ys, cs, true);
    clear_one_shots();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    if (!software_first([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); })) return;
    s_prim_shaded = 1;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    add_triangle(xs, ys, cs, true);
    s_prim_shaded = 0;
    clear_one_shots();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!software_first([&] { sw_draw_flat_rect(x, y, w, h, c); })) return;
    if (w <= 0 || h <= 0) return;
    const uint16_t cs[3] = {c, c, c};
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    s_pc_valid = 0;
    add_triangle(xa, ya, cs, false);
    add_triangle(xb, yb, cs, false);
    clear_one_shots();
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!software_first([&] { sw_draw_line(x0, y0, x1, y1, c); })) return;
    add_line(x0, y0, c, x1, y1, c);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!software_first([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); })) return;
    s_prim_shaded = 1;
    add_line(x0, y0, c0, x1, y1, c1);
    s_prim_shaded = 0;
}

/* Textured slots: the software rasteriser keeps its copy as for the untextured ones, and GL
 * draws through the textured batch. */
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (software_first([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        float col[9];
        for (int i = 0; i < 3; ++i) {
            col[3 * i] = static_cast<float>(s_mod_r) / 255.0f;
            col[3 * i + 1] = static_cast<float>(s_mod_g) / 255.0f;
            col[3 * i + 2] = static_cast<float>(s_mod_b) / 255.0f;
        }
        gpu_textured_triangle(xs, ys, us, vs, col, tp, cx, cy, s_mod_raw, semi_for_gl(), nullptr);
    }
    clear_one_shots();
}
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx,
                                       uint16_t cy, uint16_t tp, int raw) {
    if (software_first([&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp,
                                             raw);
        })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const uint32_t cs[3] = {c0, c1, c2};
        float col[9];
        for (int i = 0; i < 3; ++i) {
            col[3 * i] = static_cast<float>(cs[i] & 0xFF) / 255.0f;
            col[3 * i + 1] = static_cast<float>((cs[i] >> 8) & 0xFF) / 255.0f;
            col[3 * i + 2] = static_cast<float>((cs[i] >> 16) & 0xFF) / 255.0f;
        }
        tex_set_shaded5(cs);
        gpu_textured_triangle(xs, ys, us, vs, col, tp, cx, cy, raw, semi_for_gl(), nullptr);
        tex_set_shaded5(nullptr);
    }
    clear_one_shots();
}
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!software_first([&] { sw_draw_textured_rect(x, y, w, h, u, v, cx, cy, tp); })) return;
    if (w > 0 && h > 0) gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, cx, cy, tp, semi_for_gl());
}
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    if (!software_first([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp); })) return;
    if (w > 0 && h > 0) gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, cx, cy, tp, semi_for_gl());
}

}  // namespace

/* VRAM operations of the table live in gl_vram.cpp. */
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
int glb_render_display(uint32_t* out, int stride, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t v);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
void glb_display_mode_changed();

const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,
    nullptr,
    glb_wide_feedback_rect,
    glb_display_mode_changed,
};

namespace {
/* Settings reach the programs that exist; set before a context they are pushed at creation. */
void push_setting(GLint geo_loc, const char* tex_name, int value) {
    GLint prev = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prev);
    if (geo_loc >= 0 && s_geo_prog) {
        p_glUseProgram(s_geo_prog);
        p_glUniform1i(geo_loc, value);
    }
    if (s_tex_prog) {
        p_glUseProgram(s_tex_prog);
        p_glUniform1i(p_glGetUniformLocation(s_tex_prog, tex_name), value);
    }
    p_glUseProgram(static_cast<GLuint>(prev));
}
void flush_for_setting(int site) {
    batch_site_note(0, site);
    flush_flat_batch();
    batch_site_note(1, site);
    flush_tex_batch();
}
}  // namespace

extern "C" {
void gl_renderer_set_texture_lod(int enable, int anisotropy) {
    GL_RTH_HOLD("texture_lod");
    const int a = anisotropy <= 0 ? 1 : (anisotropy > 16 ? 16 : anisotropy);
    if (!s_raster_ok) {
        s_tex_lod = enable ? 1 : 0;
        s_tex_aniso = a;
        return;
    }
    flush_for_setting(5356);
    s_tex_lod = enable ? 1 : 0;
    s_tex_aniso = a;
    push_setting(-1, "u_aniso", a);
}
int gl_renderer_texture_lod(void) { return s_tex_lod; }
int gl_renderer_anisotropy(void) { return s_tex_aniso; }
void gl_renderer_set_accurate_blending(int enable) {
    GL_RTH_HOLD("accurate_blending");
    if (!s_raster_ok) {
        s_accurate_blend = enable ? 1 : 0;
        return;
    }
    flush_for_setting(5376);
    s_accurate_blend = enable ? 1 : 0;
    push_setting(s_geo_u.accurate, "u_accurate", s_accurate_blend);
}
int gl_renderer_accurate_blending(void) { return s_accurate_blend; }
void gl_renderer_set_dithering(int mode) {
    GL_RTH_HOLD("dithering");
    const int m = (mode == 1 || mode == 2) ? mode : 0;
    if (m == s_dither_mode) return;
    if (!s_raster_ok) {
        s_dither_mode = m;
        return;
    }
    flush_for_setting(5399);
    s_dither_mode = m;
    push_setting(s_geo_u.dither, "u_dither", m);
}
int gl_renderer_dithering(void) { return s_dither_mode; }
void gl_renderer_set_texture_window_batching(int on) {
    GL_RTH_HOLD("set_texture_window_batching");
    s_twin_batching = on ? 1 : 0;
}
int gl_renderer_get_texture_window_batching(void) { return s_twin_batching; }
uint64_t gl_renderer_testing_draw_calls(void) { return s_draw_calls; }
int gl_renderer_program_report(char* out, int capacity) {
    GL_RTH_HOLD("program_report");
    const std::string r = geo_program_report() + "," + tex_program_report();
    if (!out || capacity <= 0) return static_cast<int>(r.size());
    const size_t n = std::min(r.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(out, r.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}
int gl_renderer_batch_sites(int kind, uint32_t* codes, uint64_t* counts, int capacity) {
    GL_RTH_HOLD("batch_sites");
    int n = 0;
    for (const SiteEntry& e : s_batch_sites[kind == 0 ? 1 : 0]) {
        if (n >= capacity) break;
        if (e.id == 0) continue;
        if (codes) codes[n] = e.id;
        if (counts) counts[n] = e.count;
        ++n;
    }
    return n;
}
uint64_t gl_renderer_testing_batch_site(int textured, int site) {
    for (const SiteEntry& e : s_batch_sites[textured ? 1 : 0])
        if (e.id == static_cast<uint32_t>(site)) return e.count;
    return 0;
}
}
