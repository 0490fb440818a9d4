/* Software rasteriser native-wide surfaces: up to four wider-than-VRAM shadows of frame buffers
 * that every primitive is also drawn into, their clears, the feedback copy between them, and
 * their conversion to 32-bit pixels. */
#include <algorithm>
#include <cstdlib>

#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/sw/sw_internal.h"

namespace swr {

// Keeps a small pool of surfaces, each g_wide_w by kVramH pixels enlarged g_scale times both ways
// and keyed by the base column of a frame buffer. A positive width must be configured first; until
// then the lookups return null and nothing is cleared, copied or converted. Selecting a target or
// clearing claims a slot on demand, while the feedback copy and the conversions use only surfaces
// that already exist. g_wide_cur borrows a pointer from the pool, so releasing the pool resets it
// too and a target has to be selected again before drawing.
uint16_t* g_wide_surf[kWideSlots] = {nullptr, nullptr, nullptr, nullptr};
int g_wide_base[kWideSlots] = {-1, -1, -1, -1};
uint16_t* g_wide_cur = nullptr;
int g_wide_cur_base = 0;
int g_wide_w = 0, g_wide_off = 0;
int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

int (*g_backdrop_probe)(void) = psx_ws_prim_in_backdrop;
int (*g_tagged_probe)(void) = psx_ws_prim_is_tagged;

// Decides whether a primitive spanning columns x0 to x1 is stretched about the centre of the
// canonical band, giving scale k and centre c. With base 0, width 426 and offset 53, n is 320, so
// k is 426/320 = 1.33125 and c is 160: column 0 maps to -53 and column 320 to 373, which fills the
// whole surface.
Backdrop backdrop_query(int x0, int x1) {
    Backdrop bd{false, 1.0f, 0.0f};
    if (!g_ws_bd_stretch_on || g_wide_w <= 0) return bd;
    const int n = g_wide_w - 2 * g_wide_off;
    ++g_bdg_frame_prims;
    int slot = 0;
    // Slots are reported from 1, leaving 0 for no current surface.
    for (int i = 0; i < kWideSlots; ++i)
        if (g_wide_cur && g_wide_surf[i] == g_wide_cur) slot = i + 1;
    g_bdg_cur = slot;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
    int yes;
    if (g_ws_bd_phase_mode) {
        yes = g_backdrop_probe();  // asked once per draw: the classifier keeps counters
    } else {
        // Without phase tracking: an untagged primitive that stays within the canonical band,
        // give or take the threshold, is backdrop.
        const int t = g_ws_bd_phase_thresh;
        // With base 0, n = 320 and a threshold of 8, spans from -8 to 328 still count as backdrop.
        yes = n > 0 && !g_tagged_probe() && x0 >= g_wide_cur_base - t && x1 <= g_wide_cur_base + n + t;
    }
    // Phase mode asks its probe even when n is not positive, so this test is also what keeps n out
    // of the division below.
    if (!yes || n <= 0) return bd;
    const int pct = g_ws_bd_stretch_pct;
    bd.on = true;
    bd.k = pct > 0 ? (float)pct / 100.0f : (float)g_wide_w / (float)n;
    bd.c = (float)g_wide_cur_base + (float)n / 2.0f;
    // A factor of exactly 1 leaves bd.on set but is not counted as applied.
    if (bd.k != 1.0f) ++g_bdg_frame_applied;
    return bd;
}

void release_wide_surfaces() {
    for (int i = 0; i < kWideSlots; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    g_wide_cur = nullptr;
}

uint16_t* wide_surf_find(int base) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == base) return g_wide_surf[i];
    return nullptr;
}

// Returns the surface of this base, claiming a free slot if it has none. Nothing is evicted: a
// slot keeps its base until the pool is released, so a fifth base gets null, as does a failed
// allocation.
uint16_t* wide_surf_for(int base) {
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t* found = wide_surf_find(base)) return found;
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_wide_surf[i]) continue;
        const size_t count = (size_t)g_scale * g_wide_w * (size_t)g_scale * kVramH;
        g_wide_surf[i] = alloc_surface(count);
        if (!g_wide_surf[i]) return nullptr;
        // Recorded only once the allocation has succeeded, so a failure leaves the slot free for a
        // later try.
        g_wide_base[i] = base;
        return g_wide_surf[i];
    }
    return nullptr;
}

}  // namespace swr

using namespace swr;

namespace {

/* Fills rows s*y .. s*(y+h)-1 (inside the surface) between columns c0 and c1 (exclusive). */
void fill_rows(uint16_t* surf, int y, int h, int c0, int c1, uint16_t pixel) {
    const int s = g_scale, width = s * g_wide_w;
    // 64-bit products keep extreme y or h from overflowing before the clamps. At scale 2, y = 10
    // and h = 3 give rows 20 to 25; a zero or negative h gives none.
    int64_t r0 = (int64_t)s * y, r1 = (int64_t)s * ((int64_t)y + h);
    if (r0 < 0) r0 = 0;
    if (r1 > (int64_t)s * kVramH) r1 = (int64_t)s * kVramH;
    if (c0 < 0) c0 = 0;
    if (c1 > width) c1 = width;
    for (int64_t r = r0; r < r1; ++r) {
        uint16_t* row = surf + (size_t)r * width;
        for (int c = c0; c < c1; ++c) row[c] = pixel;
    }
}

void convert_row(const uint16_t* src, int n, uint32_t* out) {
    to_display_row(src, out, n);
}

}  // namespace

extern "C" {

void sw_wide_configure(int width, int offset) {
    if (width <= 0) {
        release_wide_surfaces();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // Row pitch is always worked out from g_wide_w, so surfaces made for another width cannot be
    // kept. With the same width they survive with their contents, even if the offset changes.
    if (width != g_wide_w) release_wide_surfaces();
    g_wide_w = width;
    g_wide_off = offset;
}

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    // The feedback copy reads the shift and pads without looking at view_enabled, so a disabled
    // view must hold zeros.
    if (!enabled) {
        shift = 0;
        pad_left = 0;
        pad_right = 0;
    }
    view_enabled = enabled;
    view_shift = shift;
    view_pad_left = pad_left;
    view_pad_right = pad_right;
}

void sw_wide_set_target(int base) {
    // May become null, in which case the wide drawing here is skipped; the base is stored either
    // way.
    g_wide_cur = wide_surf_for(base);
    g_wide_cur_base = base;
}

void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

void sw_wide_clear(int base, int y, int h, uint16_t pixel) {
    uint16_t* surf = wide_surf_for(base);
    if (!surf) return;
    fill_rows(surf, y, h, 0, g_scale * g_wide_w, pixel);
}

// Clears only the side margins: bit 0 of flags selects the left one, bit 1 the right.
void sw_wide_clear_margins(int base, int y, int h, uint16_t pixel, int flags) {
    uint16_t* surf = wide_surf_for(base);
    if (!surf) return;
    // At scale 2, offset 53 and width 426, e is 106 and f is 852: the left margin is columns 0 to
    // 105, the right 746 to 851.
    const int e = g_scale * g_wide_off, f = g_scale * g_wide_w;
    // Margins that are empty or would meet in the middle are not cleared at all.
    if (!(e > 0 && 2 * e < f)) return;
    if (flags & 1) fill_rows(surf, y, h, 0, e, pixel);
    if (flags & 2) fill_rows(surf, y, h, f - e, f, pixel);
}

// Copies a rectangle from another base's surface into the current target, pixel for pixel at
// surface resolution, with optional modulation and blending. A negative semi_mode means opaque.
void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r,
                           int g, int b, int raw, int semi_mode) {
    if (g_wide_w < 1 || !g_wide_cur || w <= 0 || h <= 0) return;
    uint16_t* src = wide_surf_find(src_base);
    // Source and target must differ, so the copy never reads pixels it has just written.
    if (!src || src == g_wide_cur) return;
    // The blend settings are shared with the other drawing code, so they are put back after the
    // loop.
    const int saved_enabled = g_semi_trans_enabled, saved_mode = g_semi_trans_mode;
    g_semi_trans_enabled = semi_mode >= 0;
    if (semi_mode >= 0) g_semi_trans_mode = semi_mode & 3;
    const int64_t s = g_scale, width = s * g_wide_w, height = s * kVramH;
    // Both limits are inclusive: at scale 2 a g_clip_y2 of 239 becomes row 479, the second row of
    // that line.
    const int64_t clip_y1 = s * g_clip_y1, clip_y2 = s * g_clip_y2 + s - 1;
    const int64_t pad_l = s * view_pad_left, pad_r = s * ((int64_t)g_wide_w - view_pad_right) - 1;
    // Frame buffer columns become surface columns: src_x equal to src_base lands on s *
    // (g_wide_off + view_shift).
    const int64_t src_col0 = s * ((int64_t)src_x + g_wide_off + view_shift - src_base);
    const int64_t dst_col0 = s * ((int64_t)dst_x + wide_shift());
    const int mr = (r & 0xFF) >> 3, mg = (g & 0xFF) >> 3, mb = (b & 0xFF) >> 3;
    const bool semi = g_semi_trans_enabled != 0;
    // Only rows and columns that can land inside both surfaces are visited.
    const int64_t r0 = std::max<int64_t>({0, -s * src_y, -s * dst_y});
    const int64_t r1 = std::min<int64_t>({s * h, height - s * src_y, height - s * dst_y});
    const int64_t k0 = std::max<int64_t>({0, -src_col0, -dst_col0});
    const int64_t k1 = std::min<int64_t>({s * w, width - src_col0, width - dst_col0});
    for (int64_t rr = r0; rr < r1; ++rr) {
        const int64_t sy = s * src_y + rr, dy = s * dst_y + rr;
        if (sy < 0 || sy >= height || dy < 0 || dy >= height || dy < clip_y1 || dy > clip_y2) continue;
        const uint16_t* srow = src + (size_t)sy * width;
        uint16_t* drow = g_wide_cur + (size_t)dy * width;
        for (int64_t k = k0; k < k1; ++k) {
            const int64_t sx = src_col0 + k, dx = dst_col0 + k;
            if (sx < 0 || sx >= width || dx < 0 || dx >= width || dx < pad_l || dx > pad_r) continue;
            const uint16_t p = srow[sx];
            // A zero pixel is transparent and leaves the target as it was.
            if (p == 0) continue;
            const uint32_t colour = raw ? (uint32_t)(p & 0x7FFF) : modulate(p, mr, mg, mb);
            write_pixel(drow + dx, colour, semi, 0x8000);
        }
    }
    g_semi_trans_enabled = saved_enabled;
    g_semi_trans_mode = saved_mode;
}

// Converts h lines from y into out and returns the number of pixels written, or 0 if the base has
// no surface. The stride is in bytes, not pixels.
int sw_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    const uint16_t* surf = wide_surf_find(base);
    const int s = g_scale;
    if (!surf || !out || g_wide_w <= 0 || h * s <= 0) return 0;
    const int width = s * g_wide_w, height = s * kVramH;
    for (int r = 0; r < h * s; ++r) {
        int64_t sr = (int64_t)s * y + r;
        // Rows above or below the surface repeat its edge row, so the output always receives h * s
        // full rows.
        sr = sr < 0 ? 0 : (sr > height - 1 ? height - 1 : sr);
        convert_row(surf + (size_t)sr * width, width,
                    reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + (ptrdiff_t)r * stride));
    }
    return width * h * s;
}

int sw_wide_dump_full(uint32_t* out, int capacity, int* w, int* h, int base) {
    const uint16_t* surf = wide_surf_find(base);
    if (!surf || !out || g_wide_w <= 0) return 0;
    const int W = g_scale * g_wide_w, H = g_scale * kVramH;
    // Capacity counts pixels. It is checked before anything is written, so on failure out, w and h
    // are untouched.
    if ((int64_t)capacity < (int64_t)W * H) return 0;
    for (int r = 0; r < H; ++r) convert_row(surf + (size_t)r * W, W, out + (size_t)r * W);
    if (w) *w = W;
    if (h) *h = H;
    return W * H;
}

int sw_wide_width(void) { return g_wide_w; }

// Draws a 16x16 texel tile into the current wide surface only. The modulation, raw and blend
// globals it sets stay set afterwards, unlike in the feedback copy.
void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t colour, int semi, int semi_mode, int raw) {
    if (!g_wide_cur || !g_vram) return;
    // Each 8-bit channel is cut to its top five bits, red lowest: 0x808080 gives 16 for all three.
    g_mod_r = (uint8_t)((colour >> 3) & 31);
    g_mod_g = (uint8_t)((colour >> 11) & 31);
    g_mod_b = (uint8_t)((colour >> 19) & 31);
    g_raw_texture = raw != 0;
    g_semi_trans_enabled = semi != 0;
    g_semi_trans_mode = semi_mode & 3;
    const int s = g_scale;
    const int64_t width = (int64_t)s * g_wide_w, height = (int64_t)s * kVramH;
    // Rows are limited to the 240 lines starting at top, not to the clip rectangle; at scale 2 and
    // top 0 that is rows 0 to 479.
    const int64_t row_lo = (int64_t)s * top, row_hi = (int64_t)s * top + 240 * s - 1;
    const int64_t col0 = (int64_t)s * ((int64_t)x + wide_shift());
    const bool filter = g_texture_filter != 0;
    const float o = bilinear_offset(s);
    for (int i = 0; i < 16 * s; ++i) {
        const int64_t ry = (int64_t)s * y + i;
        if (ry < row_lo || ry > row_hi || ry < 0 || ry >= height) continue;
        uint16_t* row = g_wide_cur + (size_t)ry * width;
        for (int k = 0; k < 16 * s; ++k) {
            const int64_t cx = col0 + k;
            if (cx < 0 || cx >= width) continue;
            uint16_t t;
            if (filter)
                t = texel_fetch_bilinear((float)u + (float)k / (float)s + o, (float)v + (float)i / (float)s + o,
                                         texpage, clut_x, clut_y);
            else
                t = texel_fetch((u + k / s) & 255, (v + i / s) & 255, texpage, clut_x, clut_y);
            if (t == 0) continue;
            write_texel(row + cx, t, g_raw_texture != 0, g_mod_r, g_mod_g, g_mod_b);
        }
    }
}

}  // extern "C"
