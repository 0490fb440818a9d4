/* Software rasteriser texture sampling: the bilinear fetch and the texel bounds that keep it
 * inside the texels a primitive really covers. The nearest fetch is inline in sw_internal.h. */
#include <cmath>

#include "gpu/sw/sw_internal.h"

namespace swr {

namespace {

// Blends four neighbouring texels while keeping the blend inside the texels the current primitive
// uses. The limit setters work out inclusive u and v bounds, drop the end coordinate that is not
// sampled, fold the result into one 256-texel block and store it in g_uv_lim. texel_fetch_bilinear
// clamps to those bounds, so they must be set before each filtered primitive. may_draw_over_texels
// serves another purpose: it tells the span code whether texels can be read in groups ahead of the
// writes.
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Applies the 256-texel block rule to one axis's inclusive bounds. */
inline void page_rule(int lo, int hi, int32_t* out_lo, int32_t* out_hi) {
    int a, b;
    sw_uv_fold(lo, hi, &a, &b);
    *out_lo = a;
    *out_hi = b;
}

}  // namespace

uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    const float fu_floor = std::floor(u), fv_floor = std::floor(v);
    const int iu = (int)fu_floor, iv = (int)fv_floor;
    // Fractions in 1/256 of a texel, from 0 to 255.
    const int fu = (int)((u - fu_floor) * 256.0f), fv = (int)((v - fv_floor) * 256.0f);
    int nu, nv, wu, wv;
    // Texel centres lie at one half, so the nearer neighbour is picked: u = 5.75 blends texel 5
    // with 6 at weight 64, and u = 5.25 blends 5 with 4 at weight 64.
    if (fu >= 128) { nu = iu + 1; wu = fu - 128; } else { nu = iu - 1; wu = 128 - fu; }
    if (fv >= 128) { nv = iv + 1; wv = fv - 128; } else { nv = iv - 1; wv = 128 - fv; }
    int bu = iu, bv = iv;
    // With a window mask set the limits are not applied; coordinates only wrap at 256.
    if (g_tw_mask_x | g_tw_mask_y) {
        bu &= 255; nu &= 255; bv &= 255; nv &= 255;
    } else {
        // The limits are 0..255, so they are moved into the coordinate's own block before
        // clamping: with limits 10..40, u = 300 clamps to 296, which wraps to 40.
        const int ublk = iu & ~255, vblk = iv & ~255;
        const int ulo = ublk + g_uv_lim[0], uhi = ublk + g_uv_lim[2];
        const int vlo = vblk + g_uv_lim[1], vhi = vblk + g_uv_lim[3];
        bu = clampi(bu, ulo, uhi) & 255;
        nu = clampi(nu, ulo, uhi) & 255;
        bv = clampi(bv, vlo, vhi) & 255;
        nv = clampi(nv, vlo, vhi) & 255;
    }
    const uint16_t t00 = texel_fetch(bu, bv, texpage, clut_x, clut_y);
    // The base texel alone decides transparency, so blending never spreads a primitive's shape
    // into its transparent texels.
    if (t00 == 0) return 0;
    const uint16_t t10 = texel_fetch(nu, bv, texpage, clut_x, clut_y);
    const uint16_t t01 = texel_fetch(bu, nv, texpage, clut_x, clut_y);
    const uint16_t t11 = texel_fetch(nu, nv, texpage, clut_x, clut_y);
    const uint16_t t[4] = {t00, t10, t01, t11};
    // The four weights add up to 65536 before transparent texels are removed.
    int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int total = 0, semi = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        // A transparent neighbour leaves the total as well, so it does not darken the result.
        if (t[i] == 0) w[i] = 0;
        total += w[i];
        if (t[i] & 0x8000) semi += w[i];
        r += w[i] * (t[i] & 31);
        g += w[i] * ((t[i] >> 5) & 31);
        b += w[i] * ((t[i] >> 10) & 31);
    }
    // total > 0: the base texel is opaque and its weight is at least 128 * 128.
    uint16_t out = (uint16_t)((r / total) | ((g / total) << 5) | ((b / total) << 10));
    // Bit 15 goes by weight among the opaque texels; a tie sets it.
    if (2 * semi >= total) out |= 0x8000;
    return out;
}

// Takes 1x coordinates and reads g_perspective_valid, so it must run before draw_passes clears
// that flag.
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    int umin, umax, vmin, vmax;
    sw_tri_axis_bounds(xs, ys, us, g_perspective_valid, &umin, &umax);
    sw_tri_axis_bounds(xs, ys, vs, g_perspective_valid, &vmin, &vmax);
    page_rule(umin, umax, &g_uv_lim[0], &g_uv_lim[2]);
    page_rule(vmin, vmax, &g_uv_lim[1], &g_uv_lim[3]);
}

void rect_uv_limits(int u0, int u1, int v0, int v1) {
    int a, b;
    sw_rect_axis_bounds(u0, u1, &a, &b);
    g_uv_lim[0] = a;
    g_uv_lim[2] = b;
    sw_rect_axis_bounds(v0, v1, &a, &b);
    g_uv_lim[1] = a;
    g_uv_lim[3] = b;
}

// Errs towards true, which only costs the caller its grouped path. The bounds are inclusive, and
// only a target that is VRAM itself can overlap.
bool may_draw_over_texels(const SwRasterTarget& T, const TexelSampler& tex, int x0, int x1, int y0, int y1) {
    if (T.pixels != g_vram) return false;
    auto meets = [&](int tx0, int tx1, int ty0, int ty1) {  // inclusive VRAM rectangle
        // A range running past the last column wraps round the row, so it is taken as meeting the
        // target.
        if (tx1 > 1023) return true;
        return !(tx1 < x0 || tx0 > x1 || ty1 < y0 || ty0 > y1);
    };
    // Widths in 16-bit VRAM words: 256 texels of 4 bits fill 64.
    const int page_w = tex.depth == 0 ? 64 : (tex.depth == 1 ? 128 : 256);
    if (meets(tex.page_x, tex.page_x + page_w - 1, tex.page_y, tex.page_y + 255)) return true;
    if (tex.depth == 2) return false;
    const int clut_y = (int)((tex.clut - g_vram) / kVramW);
    return meets(tex.clut_x, tex.clut_x + (tex.depth == 0 ? 15 : 255), clut_y, clut_y);
}

}  // namespace swr

extern "C" {

void sw_uv_fold(int lo, int hi, int* out_lo, int* out_hi) {
    // 256..300 stays in one block and gives 0..44; 250..260 crosses a boundary, so the whole
    // 0..255 is allowed.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// b is the end just past the last texel, in either direction: 0 to 16 gives 0..15, and 16 to 0
// gives 1..16.
void sw_rect_axis_bounds(int a, int b, int* lo_out, int* hi_out) {
    int lo = a < b ? a : b, hi = a < b ? b : a;
    if (b > a && lo < hi) hi -= 1;
    if (b < a && lo < hi) lo += 1;
    sw_uv_fold(lo, hi, lo_out, hi_out);
}

// Returns 1 or -1 for the direction c grows along its single screen axis, and 0 when the bounds
// stay at the plain vertex range.
int sw_tri_axis_bounds(const int xs[3], const int ys[3], const int c[3], int persp, int* lo, int* hi) {
    *lo = c[0];
    *hi = c[0];
    for (int i = 1; i < 3; ++i) {
        *lo = c[i] < *lo ? c[i] : *lo;
        *hi = c[i] > *hi ? c[i] : *hi;
    }
    const int64_t x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
    const int64_t area = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (persp || area == 0) return 0;
    // gx and gy are the x and y gradients of c times area. For (0,0), (16,0), (0,16) with c = 0,
    // 16, 0, area and gx are 256 and gy is 0, so the bounds become 0..15.
    const int64_t gx = c[0] * (y1 - y2) + c[1] * (y2 - y0) + c[2] * (y0 - y1);
    const int64_t gy = c[0] * (x2 - x1) + c[1] * (x0 - x2) + c[2] * (x1 - x0);
    // Only a coordinate that changes along exactly one screen axis is trimmed.
    if ((gx != 0) == (gy != 0)) return 0;
    // Multiplying by the sign of area makes the direction independent of vertex winding.
    const int64_t g = (gx != 0 ? gx : gy) * (area < 0 ? -1 : 1);
    if (*lo < *hi) {
        if (g > 0) *hi -= 1;
        else *lo += 1;
    }
    return g > 0 ? 1 : -1;
}

}  // extern "C"
