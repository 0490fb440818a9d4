/* Software rasteriser texture sampling: the bilinear fetch and the texel bounds that keep it
 * inside the texels a primitive really covers. The nearest fetch is inline in sw_internal.h. */
#include <cmath>

#include "gpu/sw/sw_internal.h"

namespace swr {

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Applies the 256-texel block rule to one axis's inclusive bounds. */
inline void page_rule(int lo, int hi, int32_t* out_lo, int32_t* out_hi) {
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

/* One axis of a rectangle's span: the end coordinate is not sampled. */
inline void span_bounds(int a, int b, int32_t* out_lo, int32_t* out_hi) {
    int lo = a < b ? a : b, hi = a < b ? b : a;
    if (b > a && lo < hi) hi -= 1;
    if (b < a && lo < hi) lo += 1;
    page_rule(lo, hi, out_lo, out_hi);
}

}  // namespace

uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    const float fu_floor = std::floor(u), fv_floor = std::floor(v);
    const int iu = (int)fu_floor, iv = (int)fv_floor;
    const int fu = (int)((u - fu_floor) * 256.0f), fv = (int)((v - fv_floor) * 256.0f);
    int nu, nv, wu, wv;
    if (fu >= 128) { nu = iu + 1; wu = fu - 128; } else { nu = iu - 1; wu = 128 - fu; }
    if (fv >= 128) { nv = iv + 1; wv = fv - 128; } else { nv = iv - 1; wv = 128 - fv; }
    int bu = iu, bv = iv;
    if (g_tw_mask_x | g_tw_mask_y) {
        bu &= 255; nu &= 255; bv &= 255; nv &= 255;
    } else {
        const int ublk = iu & ~255, vblk = iv & ~255;
        const int ulo = ublk + g_uv_lim[0], uhi = ublk + g_uv_lim[2];
        const int vlo = vblk + g_uv_lim[1], vhi = vblk + g_uv_lim[3];
        bu = clampi(bu, ulo, uhi) & 255;
        nu = clampi(nu, ulo, uhi) & 255;
        bv = clampi(bv, vlo, vhi) & 255;
        nv = clampi(nv, vlo, vhi) & 255;
    }
    const uint16_t t00 = texel_fetch(bu, bv, texpage, clut_x, clut_y);
    if (t00 == 0) return 0;
    const uint16_t t10 = texel_fetch(nu, bv, texpage, clut_x, clut_y);
    const uint16_t t01 = texel_fetch(bu, nv, texpage, clut_x, clut_y);
    const uint16_t t11 = texel_fetch(nu, nv, texpage, clut_x, clut_y);
    const uint16_t t[4] = {t00, t10, t01, t11};
    int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int total = 0, semi = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        if (t[i] == 0) w[i] = 0;
        total += w[i];
        if (t[i] & 0x8000) semi += w[i];
        r += w[i] * (t[i] & 31);
        g += w[i] * ((t[i] >> 5) & 31);
        b += w[i] * ((t[i] >> 10) & 31);
    }
    // total > 0: the base texel is opaque and its weight is at least 128 * 128.
    uint16_t out = (uint16_t)((r / total) | ((g / total) << 5) | ((b / total) << 10));
    if (2 * semi >= total) out |= 0x8000;
    return out;
}

void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    int umin = us[0], umax = us[0], vmin = vs[0], vmax = vs[0];
    for (int i = 1; i < 3; ++i) {
        umin = us[i] < umin ? us[i] : umin;
        umax = us[i] > umax ? us[i] : umax;
        vmin = vs[i] < vmin ? vs[i] : vmin;
        vmax = vs[i] > vmax ? vs[i] : vmax;
    }
    const int64_t x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
    const int64_t area = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (!g_perspective_valid && area != 0) {
        auto trim = [&](const int c[3], int* lo, int* hi) {
            const int64_t gx = c[0] * (y1 - y2) + c[1] * (y2 - y0) + c[2] * (y0 - y1);
            const int64_t gy = c[0] * (x2 - x1) + c[1] * (x0 - x2) + c[2] * (x1 - x0);
            if ((gx != 0) == (gy != 0) || *lo >= *hi) return;
            int64_t g = gx != 0 ? gx : gy;
            if (area < 0) g = -g;
            if (g > 0) *hi -= 1;
            else *lo += 1;
        };
        trim(us, &umin, &umax);
        trim(vs, &vmin, &vmax);
    }
    page_rule(umin, umax, &g_uv_lim[0], &g_uv_lim[2]);
    page_rule(vmin, vmax, &g_uv_lim[1], &g_uv_lim[3]);
}

void rect_uv_limits(int u0, int u1, int v0, int v1) {
    span_bounds(u0, u1, &g_uv_lim[0], &g_uv_lim[2]);
    span_bounds(v0, v1, &g_uv_lim[1], &g_uv_lim[3]);
}

}  // namespace swr
