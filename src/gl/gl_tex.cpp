// Textured primitives on GL: the triangle and rectangle builders, the textured vertex batch with
// its break rules, its flush and draw passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_wide.h"
#include "hd/gpu_hd_textures.h"
#include "gpu/sw/sw_renderer.h"
#include "gpu/mod_texture_banks.h"

namespace glr {

int s_twin_batching = 0;
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;
uint64_t s_batch_reason[8] = {0, 0, 0, 0, 0, 0, 0, 0};
uint64_t s_batch_total = 0;
int s_prim_rect = 0;

namespace {

/* The textured vertex: position, UV, colour, the packed primitive integers (the UV limits among them), q, the HD
 * placement and the exact walk's 8 integers, 100 bytes, bound as 8 attributes. */
using TEXV = TexVertex;
static_assert(sizeof(TEXV) == 100, "the textured vertex is 11 floats and 14 integers");

constexpr int kTexBatchMax = 8190;
TEXV s_tb[kTexBatchMax];
int s_tb_n = 0;
int s_tb_semi = -1, s_tb_twin[4] = {0, 0, 0, 0}, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0, s_tb_depth = 0,
    s_tb_b3d = 0;
GLuint s_tb_bank_tex = 0, s_tb_hd_tex = 0;
int s_tb_bank_live_clut = 0;
int s_tb_exact = 0;  // the batch holds exactly walked triangles
int s_tb_feat = 0;   // the parts (kTexFilters .. kTexShaded) some triangle of the batch takes
// The pixels the open batch covers (1x, with a pixel of margin for sub-pixel positions). An
// opaque batch drawn while the mask is checked but not set gives its pixels their texels' mask
// bits only in a second pass, after every triangle of the batch has drawn its colour, so a
// triangle reaching pixels an earlier one of the batch covers starts a new batch: there the
// earlier triangle's mask bits must already refuse it.
int s_tb_box[4] = {0, 0, -1, -1};

/* The walked rows of the batch's exactly drawn triangles, three RGBA32UI texels (12 words) a row:
 * the span's ends (left | right << 16), u and v at the left end and their steps to the right
 * end, then the colours at the left end and their steps (shaded triangles), as floats. The
 * textured program reads them from a buffer texture on its own unit. */
constexpr int kTexRowWords = 12;
constexpr int kTexRowsMax = 1 << 15;
constexpr int kTexRowsUnit = 14;
uint32_t s_trows[kTexRowsMax * kTexRowWords];
int s_trows_n = 0;
GLuint s_trows_buf = 0, s_trows_tex = 0;

struct TexUniforms {
    GLint vram, palette, hd, semipass, semimode, maskset, aniso, shift, dither, accurate, bcls, exact;
    GLint xoff, xhalf, xscale, xcenter, zbias, rows;
};
TexUniforms s_tex_u{};
int s_tex_u_ready = 0;

int sampler_units_every_bind() {
    const char* v = std::getenv("PSX_GL_SAMPLER_UNITS_ONCE");
    return v && std::strcmp(v, "0") == 0;
}
int s_units_every = -1;

TexUniforms tex_locations(GLuint p) {
    return TexUniforms{p_glGetUniformLocation(p, "u_vram"),     p_glGetUniformLocation(p, "u_palette"),
                          p_glGetUniformLocation(p, "u_hd_texture"), p_glGetUniformLocation(p, "u_semipass"),
                          p_glGetUniformLocation(p, "u_semimode"), p_glGetUniformLocation(p, "u_maskset"),
                          p_glGetUniformLocation(p, "u_aniso"),    p_glGetUniformLocation(p, "u_shift"),
                          p_glGetUniformLocation(p, "u_dither"),   p_glGetUniformLocation(p, "u_accurate"),
                          p_glGetUniformLocation(p, "u_bcls"),     p_glGetUniformLocation(p, "u_exact"),
                          p_glGetUniformLocation(p, "u_xoff"),     p_glGetUniformLocation(p, "u_xhalf"),
                          p_glGetUniformLocation(p, "u_xscale"),   p_glGetUniformLocation(p, "u_xcenter"),
                          p_glGetUniformLocation(p, "u_zbias"),    p_glGetUniformLocation(p, "u_tex_rows")};
}

void tex_uniforms() {
    if (s_tex_u_ready) return;
    s_tex_u = tex_locations(s_tex_prog);
    s_tex_u_ready = 1;
}

/* The values the textured program holds between batches, set on the bound program through
 * s_tex_u. */
void tex_resting_uniforms() {
    p_glUniform1i(s_tex_u.vram, 0);
    p_glUniform1i(s_tex_u.palette, 1);
    p_glUniform1i(s_tex_u.hd, 2);
    p_glUniform1i(s_tex_u.rows, kTexRowsUnit);
    p_glUniform1i(s_tex_u.aniso, s_tex_aniso);
    p_glUniform1i(s_tex_u.dither, s_dither_mode);
    p_glUniform1i(s_tex_u.accurate, s_accurate_blend);
    p_glUniform1i(s_tex_u.bcls, 0);
    p_glUniform1i(s_tex_u.semipass, 0);
    p_glUniform1i(s_tex_u.semimode, 0);
    p_glUniform1i(s_tex_u.maskset, 0);
    p_glUniform1f(s_tex_u.shift, s_shift_hr);
    p_glUniform1f(s_tex_u.xoff, 0.0f);
    p_glUniform1f(s_tex_u.xhalf, 512.0f);
    p_glUniform1f(s_tex_u.xscale, 1.0f);
    p_glUniform1f(s_tex_u.xcenter, 0.0f);
    p_glUniform1f(s_tex_u.zbias, 0.0f);
}

/* Programs for batches that need less than the whole textured program, by the parts they take
 * (kTexExact, kTexFilters, kTexHd, kTexDither, kTexSemi, kTexBloom, the classification passes,
 * kTexPersp, perspective-correct interpolation, the texture depths kTex4, kTex8 and kTex15,
 * modulated and raw texels, the texture window, kTexAccurate, the accurate blending setting, and
 * kTexShaded, exactly walked triangles with a colour per vertex, and kTexBank, a mod's texture
 * bank sampled instead of VRAM);
 * the general program serves them all and stands in for a variant that fails to build. Built on
 * first use, each in a slot of its own. */
constexpr int kTexExact = 1, kTexFilters = 2, kTexHd = 4, kTexDither = 8, kTexSemi = 16, kTexBloom = 32,
              kTexPersp = 64, kTex4 = 128, kTex8 = 256, kTex15 = 512, kTexMod = 1024, kTexRaw = 2048,
              kTexWindow = 4096, kTexAccurate = 8192, kTexShaded = 16384, kTexBank = 32768, kTexAll = 65535;
struct TexVariant {
    int parts;
    GLuint prog;
    TexUniforms u;
    uint64_t draws;
};
// A session uses a handful; when the slots run out the general program draws the rest.
constexpr int kTexVariantSlots = 64;
TexVariant s_tex_var[kTexVariantSlots];
int s_tex_var_n = 0;
TexVariant* s_tex_var_cur = nullptr;  // the variant bound, null while the general program draws
uint64_t s_tex_general_draws = 0;
GLuint s_tex_var_base = 0;  // the general program the variants were built beside
TexUniforms s_tex_u_general{};
int s_tex_var_bound = 0;

/* Uses the program for a batch taking `parts`; until tex_program_end, s_tex_u holds its
 * locations. A variant first gets the values the general program keeps between batches. */
void tex_program_begin(int parts) {
    tex_uniforms();
    if (s_tex_var_base != s_tex_prog) {
        std::memset(s_tex_var, 0, sizeof s_tex_var);
        s_tex_var_n = 0;
        s_tex_var_base = s_tex_prog;
    }
    TexVariant* v = nullptr;
    parts &= kTexAll;
    // The native-wide passes set the general program's placement uniforms themselves.
    if (parts != kTexAll && !g_wide_cur && program_variants_on()) {
        for (int i = 0; i < s_tex_var_n && !v; ++i)
            if (s_tex_var[i].parts == parts) v = &s_tex_var[i];
        if (!v && s_tex_var_n < kTexVariantSlots) {
            v = &s_tex_var[s_tex_var_n++];
            v->parts = parts;
            auto on = [parts](int bit) { return (parts & bit) ? 1 : 0; };
            char defs[512];
            std::snprintf(defs, sizeof defs,
                          "#define TEX_EXACT %d\n#define TEX_FILTERS %d\n#define TEX_HD %d\n#define TEX_DITHER %d\n"
                          "#define TEX_SEMI %d\n#define TEX_BLOOM %d\n#define TEX_PERSP %d\n#define TEX_DEPTH4 %d\n"
                          "#define TEX_DEPTH8 %d\n#define TEX_DEPTH15 %d\n#define TEX_MOD %d\n#define TEX_RAW %d\n"
                          "#define TEX_WINDOW %d\n#define TEX_ACCURATE %s\n#define TEX_SHADED %d\n#define TEX_SIZED %d\n"
                          "#define TEX_PLACED 0\n",
                          on(kTexExact), on(kTexFilters), on(kTexHd), on(kTexDither), on(kTexSemi), on(kTexBloom),
                          on(kTexPersp), on(kTex4), on(kTex8), on(kTex15), on(kTexMod), on(kTexRaw), on(kTexWindow),
                          on(kTexAccurate) ? "true" : "false", on(kTexShaded), on(kTexBank));
            v->prog = build_program_variant("tex.vert", "tex.frag", defs, 1);
            if (v->prog) v->u = tex_locations(v->prog);
        }
        if (v && !v->prog) v = nullptr;
    }
    if (!v) {
        p_glUseProgram(s_tex_prog);
        return;
    }
    s_tex_u_general = s_tex_u;
    s_tex_u = v->u;
    s_tex_var_bound = 1;
    s_tex_var_cur = v;
    p_glUseProgram(v->prog);
    tex_resting_uniforms();
}

void tex_program_end() {
    if (!s_tex_var_bound) return;
    s_tex_u = s_tex_u_general;
    s_tex_var_bound = 0;
    s_tex_var_cur = nullptr;
}

void draw_count(int count) {
    glDrawArrays(GL_TRIANGLES, 0, count);
    if (s_tex_var_cur) ++s_tex_var_cur->draws;
    else ++s_tex_general_draws;
}

/* Pack-back of what a textured draw samples, when GL drawing not yet in the 1x texture
 * overlaps it. The page's columns may run past x 1023 (an 8-bit page at 960), where reads wrap
 * to column 0; both pieces are tested. */
bool rect_hits(const DirtyRect& d, int x0, int y0, int x1, int y1) {
    auto hit = [&](int a0, int a1) { return !(a1 < d.x0 || a0 > d.x1 || y1 < d.y0 || y0 > d.y1); };
    if (x1 <= 1023) return hit(x0, x1);
    return hit(x0, 1023) || hit(0, x1 - 1024);
}

void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    const DirtyRect& d = s_pack_dirty;
    bool need = false;
    if (page_x != -1) {
        const int w = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
        need = rect_hits(d, page_x, page_y, page_x + w - 1, page_y == 0 ? 255 : 511);
    }
    if (!need && depth < 2) {
        const int w = depth == 0 ? 16 : 256;
        need = rect_hits(d, clut_x & 1023, clut_y & 511, (clut_x & 1023) + w - 1, clut_y & 511);
    }
    if (!need) return;
    flush_all_batches();
    if (s_raster_ok && s_pack_dirty.valid) pack_flush();
}

void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex) {
    if (s_units_every < 0) s_units_every = sampler_units_every_bind();
    if (s_units_every) {
        p_glUniform1i(s_tex_u.vram, 0);
        p_glUniform1i(s_tex_u.palette, 1);
        p_glUniform1i(s_tex_u.hd, 2);
    }
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, hd_tex ? hd_tex : s_up_tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, palette_tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, vram_tex);
}

void set_semipass(int v) { p_glUniform1i(s_tex_u.semipass, v); }

/* Class 4: each vertex's own mode arrives through the program's second output. */
void dual_source_blend() {
    glcap_blend(1);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

void bloom_passes(int count, int cls, int mask_set, int mask_check, int b3d);

/* The batch's rows into fresh storage of the buffer the textured program reads (the draws still
 * queued keep theirs); the next batch fills the table from its start. */
void upload_tex_rows() {
    p_glBindBuffer(GL_TEXTURE_BUFFER, s_trows_buf);
    stream_buffer_data(GL_TEXTURE_BUFFER,
                       static_cast<GLsizeiptr>(s_trows_n > 0 ? s_trows_n : 1) * kTexRowWords * 4, s_trows);
    p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0 + kTexRowsUnit);
    glBindTexture(GL_TEXTURE_BUFFER, s_trows_tex);
    p_glActiveTexture(GL_TEXTURE0);
    s_trows_n = 0;
}

int row_ceil(int n, int d) { return n / d + (n % d > 0 ? 1 : 0); }

uint32_t float_word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

/* The walker's rows of an exactly drawn textured triangle (see s_trows): its edges with the
 * same integer steps, and u, v and the 5-bit colours (c5, or null when flat) at both ends with
 * the same single-precision operations in the same order, a + (b - a) * t, the product rounded
 * before the sum. */
void tex_exact_rows(const int* xs, const int* ys, const int* us, const int* vs, const int* c5, uint32_t* out) {
    // Sorted by y as the walker sorts them (ties keep their order).
    int o[3] = {0, 1, 2};
    if (ys[o[1]] < ys[o[0]]) std::swap(o[0], o[1]);
    if (ys[o[2]] < ys[o[1]]) std::swap(o[1], o[2]);
    if (ys[o[1]] < ys[o[0]]) std::swap(o[0], o[1]);
    const int a = o[0], b = o[1], c = o[2];
    float at[3][5];  // u, v, r, g, b of each vertex
    for (int i = 0; i < 3; ++i) {
        at[i][0] = static_cast<float>(us[i]);
        at[i][1] = static_cast<float>(vs[i]);
        for (int k = 0; k < 3; ++k) at[i][2 + k] = c5 ? static_cast<float>((c5[i] >> (5 * k)) & 31) : 0.0f;
    }
    const int hl = std::max(ys[c] - ys[a], 1);
    for (int y = ys[a]; y < ys[c]; ++y, out += kTexRowWords) {
        const int xl = xs[a] + row_ceil((xs[c] - xs[a]) * (y - ys[a]), hl);
        const bool upper = y < ys[b];
        const int s0 = upper ? a : b, s1 = upper ? b : c;
        const int h = upper ? ys[b] - ys[a] : std::max(ys[c] - ys[b], 1);
        const int xsh = xs[s0] + row_ceil((xs[s1] - xs[s0]) * (y - ys[s0]), h);
        const float tl = static_cast<float>(y - ys[a]) / static_cast<float>(hl);
        const float ts = static_cast<float>(y - ys[s0]) / static_cast<float>(h);
        const bool long_left = xl < xsh;
        float l[5], r[5];
        for (int k = 0; k < 5; ++k) {
            const float step_l = (at[c][k] - at[a][k]) * tl, step_s = (at[s1][k] - at[s0][k]) * ts;
            const float el = at[a][k] + step_l, es = at[s0][k] + step_s;
            l[k] = long_left ? el : es;
            r[k] = long_left ? es : el;
        }
        const int left = std::min(xl, xsh), right = std::max(xl, xsh);
        out[0] = (static_cast<uint32_t>(left) & 0xFFFFu) | (static_cast<uint32_t>(right) << 16);
        out[1] = float_word(l[0]);
        out[2] = float_word(l[1]);
        out[3] = float_word(r[0] - l[0]);
        out[4] = float_word(r[1] - l[1]);
        for (int k = 0; k < 3; ++k) {
            out[5 + k] = float_word(l[2 + k]);
            out[8 + k] = float_word(r[2 + k] - l[2 + k]);
        }
        out[11] = 0;
    }
}

}  // namespace

int s_bcls_on = 0;

namespace {
/* Set while a batch without a semi-transparent primitive draws: its class-4 pass writes a factor
 * of 0 everywhere (source times one plus destination times zero), so it draws unblended, which
 * writes the same words without reading the destination back. */
int s_draw_opaque = 0;
}  // namespace

void tex_draw_passes_ex(int count, int cls, int mask_set, int mask_check, int may_invalidate, int b3d) {
    p_glUniform1i(s_tex_u.semimode, cls < 0 ? 0 : cls);
    if (cls < 0) {
        glcap_blend(0);
        mask_stencil_ex(mask_set, mask_check);
        set_semipass(0);
        draw_count(count);
        if (!mask_check) {
            if (!mask_set && may_invalidate) s_stencil_valid = 0;
        } else {
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            mask_stencil_ex(1, mask_check);
            set_semipass(2);
            draw_count(count);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    } else if (cls == 4 && !mask_check) {
        if (s_draw_opaque) glcap_blend(0);
        else dual_source_blend();
        if (!mask_set) {
            glcap_stencil(0);
            set_semipass(0);
            draw_count(count);
            if (may_invalidate) s_stencil_valid = 0;
        } else {
            glcap_stencil(1);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            set_semipass(0);
            draw_count(count);
        }
    } else {
        glcap_blend(0);
        mask_stencil_ex(mask_set, mask_check);
        set_semipass(1);
        draw_count(count);
        apply_psx_blend(cls & 3);
        mask_stencil_ex(1, mask_check);
        set_semipass(2);
        draw_count(count);
    }
    if (s_bcls_on) bloom_passes(count, cls, mask_set, mask_check, b3d);
}

namespace {

/* Bloom-source classification: stencil value 2 marks (or clears) where the batch drew, colour
 * writes off; then the state of the last colour pass comes back. */
void bloom_passes(int count, int cls, int mask_set, int mask_check, int b3d) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glcap_blend(0);
    glcap_stencil(1);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (cls < 0 && b3d != 1) {
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        p_glUniform1i(s_tex_u.bcls, 2);
        draw_count(count);
    }
    if (!(cls < 0 && b3d == 0)) {
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        p_glUniform1i(s_tex_u.bcls, 1);
        draw_count(count);
    }
    p_glUniform1i(s_tex_u.bcls, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (cls >= 0 && (cls != 4 || mask_check)) {
        apply_psx_blend(cls & 3);
        mask_stencil_ex(1, mask_check);
        set_semipass(2);
    } else if (cls == 4) {
        dual_source_blend();
        set_semipass(0);
    } else if (!mask_check) {
        glcap_blend(0);
        mask_stencil_ex(mask_set, 0);
        set_semipass(0);
    } else {
        glcap_blend(0);
        mask_stencil_ex(1, mask_check);
        set_semipass(2);
    }
}

}  // namespace

int tex_batch_pending() { return s_tb_n > 0; }
int tex_batch_vertices() { return s_tb_n; }

void flush_tex_batch() {
    if (s_tb_n == 0) return;
    const int n = s_tb_n, cls = s_tb_semi;
    const uint64_t started = s_pf_on ? perf_ticks() : 0;
    s_tb_n = 0;
    ++s_batch_total;
    tex_uniforms();
    // The wide stencil rebuild binds its own state: before the batch's.
    if (g_wide_cur) {
        wide_stencil_ready();
        wide_keep_order();
    }
    hr_begin(1);
    tex_program_begin(s_tb_exact | s_tb_feat | (s_bcls_on ? kTexBloom : 0) | (s_accurate_blend ? kTexAccurate : 0) |
                      (s_tb_bank_tex ? kTexBank : 0));
    s_draw_opaque = (s_tb_feat & kTexSemi) == 0;
    s_tb_feat = 0;
    const GLuint vram_tex = s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex;
    const GLuint pal_tex = (!s_tb_bank_tex || s_tb_bank_live_clut) ? s_raw_tex : s_tb_bank_tex;
    bind_textured_resources(vram_tex, pal_tex, s_tb_hd_tex);
    p_glUniform1i(s_tex_u.maskset, s_tb_mask);
    p_glUniform1i(s_tex_u.exact, s_tb_exact);
    if (s_tb_exact) upload_tex_rows();
    s_tb_exact = 0;
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    stream_buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(TEXV)), s_tb);
    depth_apply_ex(s_tb_depth, s_tex_u.zbias);
    tex_draw_passes_ex(n, cls, s_tb_mask, s_mask_check, 1, s_tb_b3d);
    depth_restore_ex(s_tb_depth, s_tex_u.zbias, s_tex_u.semipass, n);
    hand_over_queued(n);
    // The queue entry of this batch: its textures and keys, for the tiles and a deferred wide
    // redraw. Null when the queue cannot take it even after being drawn out.
    struct Queued {
        int n, cls, mask;
        GLuint vram, pal, hd;
        int depth;
    } queued{n, cls, s_tb_mask, vram_tex, pal_tex, s_tb_hd_tex, s_tb_depth};
    // `may_flush` 0 while the batch's GL state is bound (drawing the queue out would unbind it).
    auto enqueue = [](const Queued& q, int may_flush) -> HiwEntry* {
        s_hq_depth_cur = q.depth;
        HiwEntry* e = hiw_enqueue(1, s_tb, q.n, tex_vertex_words());
        if (!e && may_flush) {
            hiw_flush_queue();
            e = hiw_enqueue(1, s_tb, q.n, tex_vertex_words());
        }
        s_hq_depth_cur = 0;
        if (e) {
            tex_strip_exact(hiw_entry_vertices(e), q.n);
            e->semi = static_cast<int8_t>(q.cls);
            e->mask_set = static_cast<uint8_t>(q.mask);
            e->vram_tex = q.vram;
            e->palette_tex = q.pal;
            e->hd_tex = q.hd;
        }
        return e;
    };
    int wide = 0;  // 2: the wide redraw (and the tiles) went to the queue
    if (g_wide_cur) {
        struct Again {
            int n, cls, mask, b3d, depth;
            const Queued* q;
            HiwEntry* (*enqueue)(const Queued&, int);
        } again{n, cls, s_tb_mask, s_tb_b3d, s_tb_depth, &queued, enqueue};
        const WideLocs u{s_tex_u.xoff, s_tex_u.xhalf, s_tex_u.xscale, s_tex_u.xcenter, s_tex_u.exact};
        // The wide surface has no stencil of its own to invalidate; the VRAM one stays as drawn.
        wide = wide_pass(
            u, s_tb[0].pos, n, static_cast<int>(sizeof(TEXV) / sizeof(float)),
            [](void* c) {
                const Again* a = static_cast<Again*>(c);
                depth_apply_ex(a->depth, s_tex_u.zbias);
                tex_draw_passes_ex(a->n, a->cls, a->mask, s_mask_check, 0, a->b3d);
                depth_restore_ex(a->depth, s_tex_u.zbias, s_tex_u.semipass, a->n);
            },
            &again,
            [](void* c, int gate) {
                const Again* a = static_cast<Again*>(c);
                HiwEntry* e = a->enqueue(*a->q, 0);
                if (!e) return 0;  // drawn now instead: the queue could not take it
                hiw_wide_set(e, gate);
                return 1;
            });
    }
    s_draw_opaque = 0;
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    hr_end();
    tex_program_end();
    // Drawn at 1x above; queued for the tiles of the displayed columns.
    if (wide != 2 && s_hiw_n && hiw_area_hits_tiles()) enqueue(queued, 1);
    if (s_pf_on) gl_perf_note_tex_flush(started);
}

int tex_vertex_words() { return static_cast<int>(sizeof(TEXV) / 4); }

std::string tex_program_report() {
    static const char* const kNames[] = {"exact",  "filters", "hd",        "dither", "semi",
                                         "bloom",  "persp",   "depth4",    "depth8", "depth15",
                                         "modulated", "raw",  "window",    "accurate", "shaded", "bank"};
    std::string out = "\"tex\":[";
    for (int i = 0; i < s_tex_var_n; ++i) {
        const TexVariant& v = s_tex_var[i];
        std::string parts;
        for (int b = 0; b < 16; ++b)
            if (v.parts & (1 << b)) parts += std::string(parts.empty() ? "" : " ") + kNames[b];
        out += std::string(i ? "," : "") + "{\"parts\":\"" + parts + "\",\"built\":" + (v.prog ? "true" : "false") +
               ",\"draws\":" + std::to_string(v.draws) + "}";
    }
    return out + "],\"tex_general\":" + std::to_string(s_tex_general_draws);
}

void tex_strip_exact(void* vertices, int count) {
    TEXV* v = static_cast<TEXV*>(vertices);
    for (int i = 0; i < count; ++i) std::memset(v[i].ex, 0, sizeof v[i].ex);
}

void tex_replay_begin(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex, int mask_set, float shift, float xoff,
                      float xhalf, float xscale, float xcenter) {
    tex_uniforms();
    p_glUseProgram(s_tex_prog);
    p_glUniform1f(s_tex_u.shift, shift);
    p_glUniform1f(s_tex_u.xoff, xoff);
    p_glUniform1f(s_tex_u.xhalf, xhalf);
    p_glUniform1f(s_tex_u.xscale, xscale);
    p_glUniform1f(s_tex_u.xcenter, xcenter);
    p_glUniform1i(s_tex_u.exact, 0);  // the exact walk is a 1x rule
    bind_textured_resources(vram_tex, palette_tex, hd_tex);
    p_glUniform1i(s_tex_u.maskset, mask_set);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
}

void tex_replay_draw(const void* vertices, int count, int semi_class, int mask_set, int mask_check, int depth_mode) {
    stream_buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(TEXV)),
                       vertices);
    depth_apply_ex(depth_mode, s_tex_u.zbias);
    tex_draw_passes_ex(count, semi_class, mask_set, mask_check, 0, 0);
    depth_restore_ex(depth_mode, s_tex_u.zbias, s_tex_u.semipass, count);
}

void tex_replay_end() {
    p_glUseProgram(s_tex_prog);
    p_glUniform1f(s_tex_u.shift, s_shift_hr);
    p_glUniform1f(s_tex_u.xoff, 0.0f);
    p_glUniform1f(s_tex_u.xhalf, 512.0f);
    p_glUniform1f(s_tex_u.xscale, 1.0f);
    p_glUniform1f(s_tex_u.xcenter, 0.0f);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void flush_tex_for_untextured() {
    if (s_tb_n == 0) return;
    batch_site_note(1, 4697);
    flush_tex_batch();
}

void tex_uniforms_push() {
    if (!s_tex_prog) return;
    s_tex_u_ready = 0;
    tex_uniforms();
    GLint prev = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prev);
    p_glUseProgram(s_tex_prog);
    tex_resting_uniforms();
    p_glUseProgram(static_cast<GLuint>(prev));
}

void tex_reset() {
    s_tb_n = 0;
    s_tb_exact = 0;
    s_trows_n = 0;
    s_tb_feat = 0;
    std::memset(s_tex_var, 0, sizeof s_tex_var);  // programs die with their context
    s_tex_var_n = 0;
    s_tex_var_cur = nullptr;
    s_tex_general_draws = 0;
    s_tex_var_base = 0;
    s_tex_var_bound = 0;
    s_tb_bank_tex = 0;
    s_tb_bank_live_clut = 0;
    s_tex_u_ready = 0;
}

void tex_vertex_attribs() {
    auto floats = [](GLuint at, int size, size_t offset) {
        p_glVertexAttribPointer(at, size, GL_FLOAT, GL_FALSE, sizeof(TexVertex), reinterpret_cast<void*>(offset));
        p_glEnableVertexAttribArray(at);
    };
    auto ints = [](GLuint at, size_t offset) {
        p_glVertexAttribIPointer(at, 4, GL_INT, sizeof(TexVertex), reinterpret_cast<void*>(offset));
        p_glEnableVertexAttribArray(at);
    };
    floats(0, 2, offsetof(TexVertex, pos));
    floats(1, 2, offsetof(TexVertex, uv));
    floats(2, 4, offsetof(TexVertex, col));
    ints(3, offsetof(TexVertex, pk));
    floats(5, 1, offsetof(TexVertex, q));
    floats(6, 4, offsetof(TexVertex, hd_source));
    ints(14, offsetof(TexVertex, ex));
    ints(15, offsetof(TexVertex, ex) + 16);
}

void tex_vertex_pack(TexVertex* v, int page_x, int page_y, int clut_x, int clut_y, int depth, int raw, int semi_code,
                     int dither, int hd_kind, int twin, int filter, const int limits[4]) {
    // Bits 26 and 27 of the first word are the vertex program's.
    v->pk[0] = (page_x & 1023) | (page_y & 511) << 10 | (depth & 3) << 19 | (raw ? 1 : 0) << 21 | (semi_code & 7) << 22 |
               (dither ? 1 : 0) << 25;
    v->pk[1] = (clut_x & 1023) | (clut_y & 511) << 10 | (hd_kind & 255) << 19 | (filter & 31) << 27;
    v->pk[2] = twin;
    v->pk[3] = static_cast<int32_t>(static_cast<uint32_t>(limits[0] & 255) | static_cast<uint32_t>(limits[1] & 255) << 8 |
                                    static_cast<uint32_t>(limits[2] & 255) << 16 |
                                    static_cast<uint32_t>(limits[3] & 255) << 24);
}

void make_tex_vertex_array() {
    p_glGenVertexArrays(1, &s_tex_vao);
    p_glGenBuffers(1, &s_tex_vbo);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    tex_vertex_attribs();
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glGenBuffers(1, &s_trows_buf);
    glGenTextures(1, &s_trows_tex);
    p_glBindBuffer(GL_TEXTURE_BUFFER, s_trows_buf);
    p_glBufferData(GL_TEXTURE_BUFFER, kTexRowWords * 4, nullptr, GL_STREAM_DRAW);
    p_glActiveTexture(GL_TEXTURE0 + kTexRowsUnit);
    glBindTexture(GL_TEXTURE_BUFFER, s_trows_tex);
    p_glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, s_trows_buf);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
    s_trows_n = 0;
}

void tex_uv_limits(const int* xs, const int* ys, int* us, int* vs, int persp, int limits[4]) {
    int umin, umax, vmin, vmax;
    // The UV offset: a coordinate that falls along its one screen axis moves up by one texel.
    if (sw_tri_axis_bounds(xs, ys, us, persp, &umin, &umax) < 0)
        for (int i = 0; i < 3; ++i) us[i] += 1;
    if (sw_tri_axis_bounds(xs, ys, vs, persp, &vmin, &vmax) < 0)
        for (int i = 0; i < 3; ++i) vs[i] += 1;
    sw_uv_fold(umin, umax, &limits[0], &limits[2]);
    sw_uv_fold(vmin, vmax, &limits[1], &limits[3]);
}

void rect_uv_limits(int u0, int u1, int v0, int v1, int limits[4]) {
    sw_rect_axis_bounds(u0, u1, &limits[0], &limits[2]);
    sw_rect_axis_bounds(v0, v1, &limits[1], &limits[3]);
}

namespace {
int s_shaded5[3] = {-1, -1, -1};
}  // namespace

void tex_set_shaded5(const uint32_t* colours) {
    for (int i = 0; i < 3; ++i) {
        const uint32_t c = colours ? colours[i] : 0;
        s_shaded5[i] = colours ? static_cast<int>(((c & 0xFF) >> 3) | (((c >> 8) & 0xFF) >> 3) << 5 |
                                                  (((c >> 16) & 0xFF) >> 3) << 10)
                               : -1;
    }
}

/* Seam widening of a depth triangle's three written vertices: positions moved outward, texture
 * coordinates, colours and q re-derived at the new positions, depth codes from the new sz. */
void seam_textured(TEXV* t) {
    float xs[3], ys[3], bary[9];
    for (int i = 0; i < 3; ++i) {
        xs[i] = t[i].pos[0];
        ys[i] = t[i].pos[1];
    }
    if (!seam_expand(xs, ys, pgxp_seam_width(), bary)) return;
    constexpr int kStride = static_cast<int>(sizeof(TEXV) / sizeof(float));
    const float q[3] = {t[0].q, t[1].q, t[2].q};
    seam_attr(bary, t[0].uv, kStride, 2, s_pq_valid ? q : nullptr);
    if (s_pgxp_cpersp) {
        const float inv_sz[3] = {1.0f / s_pz[0], 1.0f / s_pz[1], 1.0f / s_pz[2]};
        seam_attr(bary, t[0].col, kStride, 3, s_pq_valid ? q : inv_sz);
    } else {
        seam_attr(bary, t[0].col, kStride, 3, nullptr);
    }
    if (s_pq_valid) {
        for (int i = 0; i < 3; ++i) {
            const float nq = bary[3 * i] * q[0] + bary[3 * i + 1] * q[1] + bary[3 * i + 2] * q[2];
            if (nq > 1e-9f) t[i].q = nq;
        }
    }
    float sz[3] = {s_pz[0], s_pz[1], s_pz[2]};
    seam_sz(bary, sz);
    for (int i = 0; i < 3; ++i) {
        t[i].pos[0] = xs[i];
        t[i].pos[1] = ys[i];
        t[i].col[3] = pgxp_depth_code(sz[i], s_pgxp_cpersp);
    }
}

// The state whose batches keep their box: opaque, the mask checked and not set. It holds for
// a whole batch (the class and the set bit are batch keys, a change of the check flushes).
static bool batch_keeps_box(int cls) { return cls < 0 && s_mask_check && !s_mask_set; }

static bool box_meets_batch(const int* xs, const int* ys) {
    const int x0 = std::min({xs[0], xs[1], xs[2]}) - 1, x1 = std::max({xs[0], xs[1], xs[2]}) + 1;
    const int y0 = std::min({ys[0], ys[1], ys[2]}) - 1, y1 = std::max({ys[0], ys[1], ys[2]}) + 1;
    return x0 <= s_tb_box[2] && x1 >= s_tb_box[0] && y0 <= s_tb_box[3] && y1 >= s_tb_box[1];
}

static void box_add_to_batch(const int* xs, const int* ys) {
    s_tb_box[0] = std::min({s_tb_box[0], xs[0] - 1, xs[1] - 1, xs[2] - 1});
    s_tb_box[1] = std::min({s_tb_box[1], ys[0] - 1, ys[1] - 1, ys[2] - 1});
    s_tb_box[2] = std::max({s_tb_box[2], xs[0] + 1, xs[1] + 1, xs[2] + 1});
    s_tb_box[3] = std::max({s_tb_box[3], ys[0] + 1, ys[1] + 1, ys[2] + 1});
}

void gpu_textured_triangle(const int* xs, const int* ys, const int* us_in, const int* vs_in, const float* colours,
                           uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi, const int* limits_in) {
    // 1-2: dither eligibility and sampling mode. A mod texture bank is sampled nearest: its
    // texels are whole images, not PS1 pages with limits a filter could respect.
    const int dither_ok = s_dither_mode != 0 && s_dither_bit && !raw && !s_prim_rect;
    const int pgxp = s_pc_valid || s_pq_valid;
    int bank_live = 0;
    const GLuint bank = selected_bank_texture(&bank_live);
    int filter = s_tex_filter;
    if (bank) {
        filter = 0;
    } else if (pgxp) {
        if (s_tex_lod) filter += 16;
    } else if (filter == 2) {
        filter = 0;
    }
    // 3: limits and the UV offset.
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    int limits[4];
    if (limits_in) std::memcpy(limits, limits_in, sizeof limits);
    else tex_uv_limits(xs, ys, us, vs, s_pq_valid, limits);
    // 4-5.
    ++s_scene_prims;
    ++s_scene_prims_tex;
    const int page_x = (tpage & 15) * 64, page_y = ((tpage >> 4) & 1) * 256;
    int depth = (tpage >> 7) & 3;
    if (depth == 3) depth = 2;
    // 6-7: current texture.
    if (s_raster_ok && s_up_nrects) flush_cpu_upload();
    // A bank with its own CLUT samples nothing from VRAM; with the live CLUT only the CLUT row.
    if (s_pack_dirty.valid && (!bank || bank_live))
        flush_pack_if_sampling(bank ? -1 : page_x, page_y, depth, clut_x, clut_y);
    // 8: HD replacement, only while the CPU copy holds the 1x authority (HD texture mode) and no
    // bank replaces the texture.
    GpuHdTextureImage hd_img{};
    int have_hd = 0;
    GLuint hd_tex = 0;
    if (s_hd_native_authority && !bank) {
        const uint32_t twin_word = static_cast<uint32_t>(s_tw_mask_x | (s_tw_mask_y << 5) | (s_tw_off_x << 10) |
                                                         (s_tw_off_y << 15));
        const int32_t uv_rec[4] = {limits[0], limits[1], limits[2], limits[3]};
        have_hd = gpu_hd_textures_acquire_gl_draw(tpage, clut_x, clut_y, uv_rec, twin_word, semi >= 0, &hd_img);
        if (have_hd) {
            hd_tex = hd_gl_texture_for(&hd_img);
            if (hd_tex) gpu_hd_textures_note_applied();
        }
    }
    // 9-10.
    mark_prim_dirty(xs, ys, 3);
    if (flat_batch_pending()) {
        batch_site_note(0, 5001);
        flush_flat_batch();
    }
    // 11: window, gate and class.
    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    const uint64_t c = gl_batch_classify(semi, s_mask_check, mod_texture_bank_batchable(bank != 0, s_mask_check, semi));
    const int cls = static_cast<int32_t>(c & 0xFFFFFFFFu), alone = static_cast<int>(c >> 32);
    // A triangle with precise positions and GTE depths is 3D geometry: a bloom source.
    const int gate = 0, depth_mode = pgxp_tri_depth_mode(semi), b3d = (s_bcls_on && s_pc_valid && s_pz_valid) ? 1 : 0;
    if (depth_mode == 1) depth_before_tri();
    // 13: break rules.
    if (s_tb_n > 0) {
        int reason = -1;
        if (s_tb_bank_tex != bank || s_tb_bank_live_clut != bank_live) reason = 0;
        else if (s_tb_hd_tex != hd_tex || alone) reason = 0;
        else if (s_tb_semi != cls) reason = 1;
        else if (s_tb_mask != s_mask_set || (batch_keeps_box(cls) && box_meets_batch(xs, ys)))
            reason = 2;
        else if (s_mask_check && s_tb_filter != filter) reason = 3;
        else if (s_tb_gate != gate) reason = 4;
        else if ((s_mask_check || !s_twin_batching) && std::memcmp(s_tb_twin, twin, sizeof twin) != 0) reason = 5;
        else if (s_tb_depth != depth_mode || (s_bcls_on && s_tb_b3d != b3d)) reason = 7;
        if (reason >= 0) {
            ++s_batch_reason[reason];
            batch_site_note(1, 5034);
            flush_tex_batch();
        }
    }
    // A plain nearest-sampled triangle at 1x is drawn as the software walk draws it, from rows
    // worked out here (its original u, v: the software walk applies no UV offset).
    const bool exact = !limits_in && !s_prim_rect && !pgxp && !s_projected_uv_valid && filter == 0 && !hd_tex &&
                       exact_walk_fits(xs, ys) && ((us_in[0] | us_in[1] | us_in[2] | vs_in[0] | vs_in[1] | vs_in[2]) & ~255) == 0;
    const int ex_top = exact ? std::min({ys[0], ys[1], ys[2]}) : 0;
    const int ex_rows = exact ? std::max({ys[0], ys[1], ys[2]}) - ex_top : 0;
    if (s_tb_n > kTexBatchMax - 3 || s_trows_n + ex_rows > kTexRowsMax) {
        ++s_batch_reason[6];
        batch_site_note(1, 5036);
        flush_tex_batch();
    }
    if (s_tb_n == 0) {
        s_tb_semi = cls;
        std::memcpy(s_tb_twin, twin, sizeof twin);
        s_tb_mask = s_mask_set;
        s_tb_filter = filter;
        s_tb_gate = gate;
        s_tb_depth = depth_mode;
        s_tb_b3d = b3d;
        s_tb_bank_tex = bank;
        s_tb_bank_live_clut = bank_live;
        s_tb_hd_tex = hd_tex;
        s_tb_box[0] = s_tb_box[1] = 1 << 20;
        s_tb_box[2] = s_tb_box[3] = -(1 << 20);
    }
    if (batch_keeps_box(cls)) box_add_to_batch(xs, ys);
    // 14: the vertices. An exactly walked triangle carries its positions (for the covering
    // triangle) and where its rows are.
    int32_t ex[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const bool ex_shaded = exact && s_shaded5[0] >= 0;
    if (exact) {
        for (int k = 0; k < 3; ++k) ex[k] = exact_pack_xy(xs[k], ys[k]);
        tex_exact_rows(xs, ys, us_in, vs_in, ex_shaded ? s_shaded5 : nullptr, &s_trows[s_trows_n * kTexRowWords]);
        ex[4] = s_trows_n;
        ex[5] = ex_top;
        ex[6] = ex_rows;
        s_trows_n += ex_rows;
        ex[7] = 1 | (ex_shaded ? 2 : 0);
        s_tb_exact = 1;
    }
    const int twin_packed = twin[0] | (twin[1] << 5) | (twin[2] << 10) | (twin[3] << 15);
    for (int i = 0; i < 3; ++i) {
        TEXV& v = s_tb[s_tb_n + i];
        v.pos[0] = s_pc_valid ? s_pc_x[i] : static_cast<float>(xs[i]);
        v.pos[1] = s_pc_valid ? s_pc_y[i] : static_cast<float>(ys[i]);
        v.uv[0] = s_projected_uv_valid ? s_projected_u[i] : static_cast<float>(us[i]);
        v.uv[1] = s_projected_uv_valid ? s_projected_v[i] : static_cast<float>(vs[i]);
        v.col[0] = colours[3 * i];
        v.col[1] = colours[3 * i + 1];
        v.col[2] = colours[3 * i + 2];
        v.col[3] = 1.0f;
        tex_vertex_pack(&v, page_x, page_y, clut_x, clut_y, depth, raw, semi + 1, dither_ok, hd_tex ? hd_img.kind : 0,
                        twin_packed, filter, limits);
        v.q = s_pq_valid ? s_pq[i] : 0.0f;
        if (hd_tex) {
            v.hd_source[0] = static_cast<float>(hd_img.u_origin);
            v.hd_source[1] = static_cast<float>(hd_img.v_origin);
            v.hd_source[2] = static_cast<float>(hd_img.source_width);
            v.hd_source[3] = static_cast<float>(hd_img.source_height);
        } else {
            v.hd_source[0] = v.hd_source[1] = v.hd_source[2] = v.hd_source[3] = 0.0f;
        }
        std::memcpy(v.ex, ex, sizeof ex);
        if (exact) v.ex[7] |= i << 8;  // this vertex's corner of the covering triangle
        if (s_pc_valid && s_pz_valid) v.col[3] = pgxp_depth_code(s_pz[i], s_pgxp_cpersp);
    }
    s_tb_feat |= (filter != 0 ? kTexFilters : 0) | (hd_tex ? kTexHd : 0) | (dither_ok ? kTexDither : 0) |
                 (semi >= 0 ? kTexSemi : 0) | (s_pq_valid || (s_pc_valid && s_pz_valid) ? kTexPersp : 0) |
                 (depth == 0 ? kTex4 : (depth == 1 ? kTex8 : kTex15)) | (raw ? kTexRaw : kTexMod) |
                 ((twin_packed & 0x3FF) != 0 ? kTexWindow : 0) | (ex_shaded ? kTexShaded : 0);
    if (depth_mode == 1 && s_pgxp_seam && s_pc_valid && s_pz_valid) seam_textured(&s_tb[s_tb_n]);
    if (s_pc_valid) pgxp_tri_log_line('T', depth_mode, semi, s_tb[s_tb_n].pos, sizeof(TEXV) / sizeof(float));
    // 16.
    s_tb_n += 3;
    if (alone) {
        batch_site_note(1, 5096);
        flush_tex_batch();
    }
    // 17.
    if (have_hd) gpu_hd_textures_release_image(&hd_img);
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                       uint16_t tpage, int semi) {
    const float r = static_cast<float>(s_mod_r) / 255.0f, g = static_cast<float>(s_mod_g) / 255.0f,
                b = static_cast<float>(s_mod_b) / 255.0f;
    const float col[9] = {r, g, b, r, g, b, r, g, b};
    int limits[4];
    rect_uv_limits(u0, u1, v0, v1, limits);
    if (u1 < u0) {
        ++u0;
        ++u1;
    }
    if (v1 < v0) {
        ++v0;
        ++v1;
    }
    s_prim_rect = 1;
    const int pc = s_pc_valid, pq = s_pq_valid, puv = s_projected_uv_valid, pz = s_pz_valid;
    s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0;
    {
        const int xs[3] = {x, x + w, x}, ys[3] = {y, y, y + h}, us[3] = {u0, u1, u0}, vs[3] = {v0, v0, v1};
        gpu_textured_triangle(xs, ys, us, vs, col, tpage, clut_x, clut_y, s_mod_raw, semi, limits);
    }
    {
        const int xs[3] = {x + w, x, x + w}, ys[3] = {y, y + h, y + h}, us[3] = {u1, u0, u1}, vs[3] = {v0, v1, v1};
        gpu_textured_triangle(xs, ys, us, vs, col, tpage, clut_x, clut_y, s_mod_raw, semi, limits);
    }
    s_pc_valid = pc;
    s_pq_valid = pq;
    s_projected_uv_valid = puv;
    s_pz_valid = pz;
    s_prim_rect = 0;
}

void tex_batch_forget_bank(GLuint tex) {
    if (tex && s_tb_bank_tex == tex) {
        s_tb_bank_tex = 0;
        s_tb_bank_live_clut = 0;
    }
}

float pgxp_depth_code(float sz, int cp) {
    if (sz <= 0.0f) return 1.0f;
    if (sz <= 65535.0f) {
        const float v = sz + 65536.0f * static_cast<float>(cp);
        return v > 0.0f ? -v : 1.0f;
    }
    float f = sz + 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits = (bits & ~7u) | (cp ? 2u : 0u);
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace glr

extern "C" uint64_t gl_renderer_batch_diag(uint64_t* out) {
    GL_RTH_HOLD("batch_diag");
    if (out) {
        out[0] = glr::s_batch_total;
        for (int i = 0; i < 8; ++i) out[1 + i] = glr::s_batch_reason[i];
    }
    return glr::s_batch_total;
}
