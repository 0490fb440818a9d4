/* Software rasteriser triangles: one edge-walking rule for flat, Gouraud, textured and shaded
 * textured triangles, drawn once per pass (1x VRAM, scaled surface, native-wide surface). */
#include "gpu/sw/sw_internal.h"

using namespace swr;

namespace {

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured };

/* Beyond this magnitude the 32.32 edge arithmetic could overflow 64 bits; no console primitive
 * comes anywhere near it. */
constexpr int kCoordLimit = 1 << 28;

struct TriVertex {
    int x, y;
    float r, g, b;  // 5-bit channels
    float u, v;
    float q;        // perspective weight
};

struct TexSource {
    uint16_t clut_x, clut_y, texpage;
    bool raw;
};

/* Edge walker: x(y) = floor((xa * 2^32 + 0xFFFFF800 + q (y - ya)) / 2^32). */
struct Edge {
    int64_t base;
    int64_t q;
    int ya;
    void init(int xa, int ya_, int xb, int yb) {
        const int64_t num = (int64_t)(xb - xa) * ((int64_t)1 << 32);
        const int64_t den = yb - ya_;
        q = num / den;
        if (num % den != 0) q += (xb < xa) ? -1 : 1;
        base = (int64_t)xa * ((int64_t)1 << 32) + 0xFFFFF800ll;
        ya = ya_;
    }
    int x_at(int y) const { return (int)((base + q * (int64_t)(y - ya)) >> 32); }
};

/* Attribute values at one end of a span. */
struct SpanEnd {
    float r, g, b;  // Gouraud: integral values; shaded textured: floats
    float u, v, q, uq, vq;
};

template <Kind K, bool Persp>
inline void edge_attrs(const TriVertex& a, const TriVertex& b, float t, SpanEnd* e) {
    if constexpr (K == kGouraud) {
        e->r = a.r + (float)(int)((b.r - a.r) * t);
        e->g = a.g + (float)(int)((b.g - a.g) * t);
        e->b = a.b + (float)(int)((b.b - a.b) * t);
    }
    if constexpr (K == kShadedTextured) {
        e->r = a.r + (b.r - a.r) * t;
        e->g = a.g + (b.g - a.g) * t;
        e->b = a.b + (b.b - a.b) * t;
    }
    if constexpr (K == kTextured || K == kShadedTextured) {
        e->u = a.u + (b.u - a.u) * t;
        e->v = a.v + (b.v - a.v) * t;
        if constexpr (Persp) {
            e->q = a.q + (b.q - a.q) * t;
            const float auq = a.u * a.q, buq = b.u * b.q, avq = a.v * a.q, bvq = b.v * b.q;
            e->uq = auq + (buq - auq) * t;
            e->vq = avq + (bvq - avq) * t;
        }
    }
}

inline int clamp31(int c) { return c < 0 ? 0 : (c > 31 ? 31 : c); }

template <Kind K, bool Filter, bool Persp>
void raster_triangle(const SwRasterTarget& T, const TriVertex in[3], uint16_t flat_colour,
                     const TexSource& tex) {
    if (!T.pixels) return;
    for (int i = 0; i < 3; ++i)
        if (in[i].x > kCoordLimit || in[i].x < -kCoordLimit || in[i].y > kCoordLimit || in[i].y < -kCoordLimit)
            return;
    // Order by y; ties keep their order (they do not change the covered pixels).
    const TriVertex* v[3] = {&in[0], &in[1], &in[2]};
    if (v[1]->y < v[0]->y) { const TriVertex* t = v[0]; v[0] = v[1]; v[1] = t; }
    if (v[2]->y < v[1]->y) { const TriVertex* t = v[1]; v[1] = v[2]; v[2] = t; }
    if (v[1]->y < v[0]->y) { const TriVertex* t = v[0]; v[0] = v[1]; v[1] = t; }
    const TriVertex &top = *v[0], &mid = *v[1], &bot = *v[2];
    if (top.y == bot.y) return;

    Edge long_e, upper_e{}, lower_e{};
    long_e.init(top.x, top.y, bot.x, bot.y);
    if (mid.y > top.y) upper_e.init(top.x, top.y, mid.x, mid.y);
    if (bot.y > mid.y) lower_e.init(mid.x, mid.y, bot.x, bot.y);

    int y0 = top.y, y1 = bot.y - 1;
    if (y0 < T.clip_y1) y0 = T.clip_y1;
    if (y0 < 0) y0 = 0;
    if (y1 > T.clip_y2) y1 = T.clip_y2;
    if (y1 > T.height - 1) y1 = T.height - 1;
    int cx1 = T.clip_x1 > 0 ? T.clip_x1 : 0;
    int cx2 = T.clip_x2 < T.width - 1 ? T.clip_x2 : T.width - 1;
    if (cx1 > cx2) return;

    const float o = bilinear_offset(T.scale);
    const bool semi_on = g_semi_trans_enabled != 0;
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const bool raw = tex.raw || neutral_modulation();

    for (int y = y0; y <= y1; ++y) {
        const int xl = long_e.x_at(y);
        const float tl = (float)(y - top.y) / (float)(bot.y - top.y);
        int xs;
        SpanEnd el{}, es{};
        edge_attrs<K, Persp>(top, bot, tl, &el);
        if (y < mid.y) {
            xs = upper_e.x_at(y);
            edge_attrs<K, Persp>(top, mid, (float)(y - top.y) / (float)(mid.y - top.y), &es);
        } else {
            xs = lower_e.x_at(y);
            edge_attrs<K, Persp>(mid, bot, (float)(y - mid.y) / (float)(bot.y - mid.y), &es);
        }
        if (xl == xs) continue;
        const bool long_left = xl < xs;
        const int left = long_left ? xl : xs, right = long_left ? xs : xl;
        const SpanEnd& L = long_left ? el : es;
        const SpanEnd& R = long_left ? es : el;
        int xa = left > cx1 ? left : cx1;
        int xb = right - 1 < cx2 ? right - 1 : cx2;
        if (xa > xb) continue;
        uint16_t* row = T.pixels + (size_t)y * T.width;
        mark_row(T, y);
        const float span = (float)(right - left);

        if constexpr (K == kFlat) {
            for (int x = xa; x <= xb; ++x) write_flat(row + x, flat_colour);
        } else if constexpr (K == kGouraud) {
            const int lr = (int)L.r, lg = (int)L.g, lb = (int)L.b;
            const float dr = (float)((int)R.r - lr), dg = (float)((int)R.g - lg), db = (float)((int)R.b - lb);
            for (int x = xa; x <= xb; ++x) {
                const float f = (float)(x - left) / span;
                const int r = clamp31(lr + (int)(dr * f));
                const int g = clamp31(lg + (int)(dg * f));
                const int b = clamp31(lb + (int)(db * f));
                write_pixel(row + x, (uint32_t)(r | (g << 5) | (b << 10)), semi_on, 0);
            }
        } else {
            const float du = R.u - L.u, dv = R.v - L.v;
            for (int x = xa; x <= xb; ++x) {
                const float f = (float)(x - left) / span;
                float u = L.u + du * f, vv = L.v + dv * f;
                if constexpr (Persp) {
                    const float q = L.q + (R.q - L.q) * f;
                    if (q > 1e-12f) {
                        const float pu = (L.uq + (R.uq - L.uq) * f) / q;
                        const float pv = (L.vq + (R.vq - L.vq) * f) / q;
                        // Far outside any texel range only extreme weights at an edge pixel;
                        // keep the affine values there so the conversion to int stays defined.
                        if (pu > -65536.0f && pu < 65536.0f && pv > -65536.0f && pv < 65536.0f) {
                            u = pu;
                            vv = pv;
                        }
                    }
                }
                uint16_t t;
                if constexpr (Filter)
                    t = texel_fetch_bilinear(u + o, vv + o, tex.texpage, tex.clut_x, tex.clut_y);
                else
                    t = texel_fetch((int)u & 255, (int)vv & 255, tex.texpage, tex.clut_x, tex.clut_y);
                if (t == 0) continue;
                if constexpr (K == kShadedTextured) {
                    write_texel(row + x, t, tex.raw, clamp31((int)(L.r + (R.r - L.r) * f)),
                                clamp31((int)(L.g + (R.g - L.g) * f)), clamp31((int)(L.b + (R.b - L.b) * f)));
                } else {
                    write_texel(row + x, t, raw, mr, mg, mb);
                }
            }
        }
    }
}

template <Kind K>
void raster_dispatch(const SwRasterTarget& T, const TriVertex in[3], uint16_t flat_colour,
                     const TexSource& tex, bool filter, bool persp) {
    if constexpr (K == kFlat || K == kGouraud) {
        raster_triangle<K, false, false>(T, in, flat_colour, tex);
    } else {
        if (filter) {
            if (persp) raster_triangle<K, true, true>(T, in, flat_colour, tex);
            else raster_triangle<K, true, false>(T, in, flat_colour, tex);
        } else {
            if (persp) raster_triangle<K, false, true>(T, in, flat_colour, tex);
            else raster_triangle<K, false, false>(T, in, flat_colour, tex);
        }
    }
}

/* Pass coordinates are worked out in 64 bits and saturated just past the limit, so absurd input
 * is rejected by the rasteriser instead of overflowing. */
inline int sat(int64_t v) {
    const int64_t lim = (int64_t)kCoordLimit + 1;
    return (int)(v > lim ? lim : (v < -lim ? -lim : v));
}

/* round(s * p / 65536), half away from zero. */
inline int precise_scaled(int32_t p, int s) {
    const int64_t sp = (int64_t)s * p;
    return sp >= 0 ? (int)((sp + 0x8000) >> 16) : -(int)((0x8000 - sp) >> 16);
}

/* Runs the three passes of one triangle and ends its per-triangle extras. */
template <Kind K>
void draw_passes(const TriVertex in[3], uint16_t flat_colour, const TexSource& tex) {
    const bool textured = (K == kTextured || K == kShadedTextured);
    const bool persp = textured && g_perspective_valid;
    const bool filter = textured && g_texture_filter;
    bool sane = true;
    for (int i = 0; i < 3; ++i)
        sane &= in[i].x >= -kCoordLimit && in[i].x <= kCoordLimit && in[i].y >= -kCoordLimit && in[i].y <= kCoordLimit;
    if (g_vram && sane) {
        if (textured) {
            const int64_t a = ((int64_t)in[1].x - in[0].x) * ((int64_t)in[2].y - in[0].y);
            const int64_t b = ((int64_t)in[2].x - in[0].x) * ((int64_t)in[1].y - in[0].y);
            if (a == b) goto done;
            if (filter) {
                const int xs[3] = {in[0].x, in[1].x, in[2].x}, ys[3] = {in[0].y, in[1].y, in[2].y};
                const int us[3] = {(int)in[0].u, (int)in[1].u, (int)in[2].u};
                const int vs[3] = {(int)in[0].v, (int)in[1].v, (int)in[2].v};
                sw_tri_uv_limits(xs, ys, us, vs);
            }
        }
        raster_dispatch<K>(target_1x(), in, flat_colour, tex, filter, persp);

        SwRasterTarget t;
        const int s = g_scale;
        if (target_scaled(&t)) {
            TriVertex sv[3] = {in[0], in[1], in[2]};
            for (int i = 0; i < 3; ++i) {
                if (g_precise_valid) {
                    sv[i].x = precise_scaled(g_precise_x16[i], s);
                    sv[i].y = precise_scaled(g_precise_y16[i], s);
                } else {
                    sv[i].x = sat((int64_t)in[i].x * s);
                    sv[i].y = sat((int64_t)in[i].y * s);
                }
            }
            raster_dispatch<K>(t, sv, flat_colour, tex, filter, persp);
        }
        if (target_wide(&t)) {
            const int d = wide_shift();
            TriVertex wv[3] = {in[0], in[1], in[2]};
            const Backdrop bd = backdrop_query();
            for (int i = 0; i < 3; ++i) {
                if (g_precise_valid) {
                    wv[i].x = sat((int64_t)precise_scaled(g_precise_x16[i], s) + (int64_t)s * d);
                    wv[i].y = precise_scaled(g_precise_y16[i], s);
                } else if (bd.on) {
                    wv[i].x = sat((int64_t)s * ((int64_t)d + round_half_away(((float)in[i].x - bd.c) * bd.k + bd.c)));
                    wv[i].y = sat((int64_t)s * in[i].y);
                } else {
                    wv[i].x = sat((int64_t)s * ((int64_t)d + in[i].x));
                    wv[i].y = sat((int64_t)s * in[i].y);
                }
            }
            raster_dispatch<K>(t, wv, flat_colour, tex, filter, persp);
        }
    }
done:
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

inline TriVertex vtx(int x, int y) {
    TriVertex v{};
    v.x = x;
    v.y = y;
    return v;
}

inline void set_rgb15(TriVertex* v, uint16_t c) {
    v->r = (float)(c & 31);
    v->g = (float)((c >> 5) & 31);
    v->b = (float)((c >> 10) & 31);
}

inline void set_rgb24(TriVertex* v, uint32_t c) {
    v->r = (float)((c & 0xFF) >> 3);
    v->g = (float)(((c >> 8) & 0xFF) >> 3);
    v->b = (float)(((c >> 16) & 0xFF) >> 3);
}

}  // namespace

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    draw_passes<kFlat>(v, colour, TexSource{});
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t colour0, int x1, int y1, uint16_t colour1,
                              int x2, int y2, uint16_t colour2) {
    TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    set_rgb15(&v[0], colour0);
    set_rgb15(&v[1], colour1);
    set_rgb15(&v[2], colour2);
    draw_passes<kGouraud>(v, 0, TexSource{});
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage) {
    TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    for (int i = 0; i < 3; ++i) {
        v[i].u = (float)us[i];
        v[i].v = (float)vs[i];
        v[i].q = g_perspective_q[i];
    }
    draw_passes<kTextured>(v, 0, TexSource{clut_x, clut_y, texpage, g_raw_texture != 0});
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw_texture) {
    TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        v[i].u = (float)us[i];
        v[i].v = (float)vs[i];
        v[i].q = g_perspective_q[i];
        set_rgb24(&v[i], cs[i]);
    }
    draw_passes<kShadedTextured>(v, 0, TexSource{clut_x, clut_y, texpage, raw_texture != 0});
}

}  // extern "C"
