// HUD squash in projection widescreen: the picture is stretched to the wide screen as a whole,
// so 2D elements are squashed back to their 4:3 shape about an anchor that keeps them on their
// screen edge. The anchor comes from a mod's HUD-anchor tag, a sprite or screen tag, or the UI
// prepass item of the packet; primitives with none of these (the world) are never touched.
#include <algorithm>
#include <cmath>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "machine/mod_memory.h"
#include "widescreen/ws_draw.h"

extern "C" {
// Negative means no shared copy, 0 centres the copy on the left quarter of the display, and other
// values on the right quarter.
int ws_shared_ui_copy = -1;
uint64_t ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;
}

namespace cvx_ws {

// The anchor is the fixed point. At a ratio of 3/4, 20 about 0 becomes 15, and 300 about 320
// becomes 305.
int32_t squash_about(int32_t v, int32_t a) {
    return a + round_div(static_cast<int64_t>(v - a) * ws_xnum, ws_xden);
}

// Rounds halves up and keeps at least one pixel: at 3/4 a width of 10 gives (30 + 2) / 4 = 8.
int32_t squashed_width(int32_t w) {
    return std::max<int32_t>(1, static_cast<int32_t>((static_cast<int64_t>(ws_xnum) * w + ws_xden / 2) / ws_xden));
}

int display_height() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A reported height of 0 is replaced by 240, so the full-screen tests below still have a
    // sensible limit.
    return info.height ? info.height : 240;
}

bool squash_configured() { return ws_xnum != ws_xden; }
// In mode 0 the 4:3 question is not asked. In other modes asking it also advances the scene state
// in ws_scene.cpp.
bool squash_active() { return squash_configured() && (ws_mode == 0 || !gpu_ws_present_native_43()); }

namespace {

// The proportional factor s, or 0 when proportional scaling is off.
double proportional_scale() {
    if (!g_opt.auto_ui_proportional || ws_mode == 2 || ws_xden < 1) return 0.0;
    // At 3/4 the root is 1, which counts as off; at 1/2 it is about 0.816, so elements also shrink
    // vertically.
    const double s = std::sqrt(4.0 / 3.0 * static_cast<double>(ws_xnum) / ws_xden);
    return s < 1.0 ? s : 0.0;
}

// Symmetric about zero: 2.5 becomes 3 and -2.5 becomes -3, so both sides of an anchor shrink
// alike.
int32_t round_half_away(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

bool hud_anchor_x(int* x, int* projected) {
    int side = 0, proj = 0;
    if (!squash_active() || !explicit_hud_anchor(&side, &proj)) return false;
    // With a display at 0 and 320 wide, the sides give anchors 0, 160 and 320.
    const int vl = ws_disp_x(), w = ws_disp_w();
    *x = vl + (side < 0 ? 0 : side == 0 ? w / 2 : w);
    *projected = proj;
    return true;
}

// Rule 4 of every path: native wide with a HUD-anchor tag, or a sprite/screen-tagged packet.
bool left_to_other_rules() {
    if (ws_native_wide_active() && hud_anchor_side(nullptr, nullptr)) return true;
    return psx_ws_prim_is_tagged() != 0;
}

int32_t shared_delta() {
    if (ws_shared_ui_copy < 0) return 0;
    const int w = ws_disp_w();
    // Distance from the display centre to the copy's centre: for a width of 320, copy 0 gives 80 -
    // 160 = -80 and the other gives +80.
    return (ws_shared_ui_copy == 0 ? w / 4 : 3 * w / 4) - w / 2;
}

// Squash (or scale proportionally) n vertices about the item's anchors.
void squash_vertices(const UiItem& it, int32_t* xs, int32_t* ys, int n) {
    const double s = proportional_scale();
    const int32_t d = shared_delta();
    for (int i = 0; i < n; ++i) {
        if (s > 0) {
            // x takes both factors because the later stretch undoes k, leaving both axes scaled by
            // s. At 1/2, an offset of 100 becomes 41 in x and 82 in y.
            const double k = static_cast<double>(ws_xnum) / ws_xden;
            xs[i] = it.anchor + round_half_away((xs[i] - it.anchor) * k * s) + d;
            ys[i] = it.vanchor + round_half_away((ys[i] - it.vanchor) * s);
        } else {
            xs[i] = squash_about(xs[i], it.anchor) + d;
        }
    }
    // Counts primitives, not vertices.
    ws_auto_ui_transform_count += 1;
}

// Steps 1 and 2 shared by quads and triangles; true when they decided.
bool tagged_vertices(int32_t* xs, int n) {
    int ax = 0, projected = 0;
    if (hud_anchor_x(&ax, &projected)) {
        // A projected element already has its shape, so every vertex moves by one common amount
        // instead of being squashed.
        const int32_t shift = projected ? ws_projected_hud_shift(ax) : 0;
        for (int i = 0; i < n; ++i) xs[i] = projected ? xs[i] + shift : squash_about(xs[i], ax);
        return true;
    }
    // True here means another rule owns the packet and the vertices were left as they were; the
    // caller must stop either way.
    return left_to_other_rules();
}

}  // namespace

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

int ws_projection_hud_anchor_ex(int* x, int* projected) {
    int ax = 0, proj = 0;
    if (!hud_anchor_x(&ax, &proj)) return 0;
    // Either pointer may be null, and neither is written when the answer is 0.
    if (x) *x = ax;
    if (projected) *projected = proj;
    return 1;
}

int32_t ws_projected_hud_shift(int32_t a) {
    int w = 0, dx = 0, c;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // In a local split the reference centre lies within the player's own half; otherwise it is the
    // middle of the display, with 320 standing in for a width of 0.
    if (local_split_in_force() && half_viewport_usable(&w, &dx)) c = dx + (g_lv.slot ? w / 2 : 0) + info.width / 4;
    else c = (info.width ? info.width : 320) / 2;
    const int64_t n = ws_xnum, d = ws_xden;
    // The anchor's squash displacement less that of the centre. At 3/4 with c = 160, a = 320 gives
    // 80 - 40 = 40, a = 160 gives 0 and a = 0 gives -40.
    return (a - round_div(a * n, d)) - (c - round_div(c * n, d));
}

int32_t ws_shared_ui_delta(void) { return shared_delta(); }

// Answers 1 when the rectangle was handled. On 0 none of the four values has been written, so a
// caller can go on to another rule.
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h) {
    if (!squash_configured() || *w < 1) return 0;
    int ax = 0, projected = 0;
    if (hud_anchor_x(&ax, &projected)) {
        if (projected) {
            *x += ws_projected_hud_shift(ax);
        } else {
            *x = squash_about(*x, ax);
            *w = squashed_width(*w);
        }
        return 1;
    }
    if (left_to_other_rules()) return 0;
    const int vl = ws_disp_x(), W = ws_disp_w(), H = display_height();
    // A rectangle covering the whole display is a backdrop or fade, and squashing it would bare
    // the sides.
    if (*x <= vl && *x + *w >= vl + W && *y <= 0 && *y + *h >= H) return 0;
    // Large panels stay too. On 320x240 a 200x100 panel is left alone, while a 200x40 bar goes on
    // to be squashed.
    if (*w > W / 2 && *h > H / 4) return 0;
    const UiItem* it = auto_ui_item();
    if (!it) return 0;
    const double s = proportional_scale();
    if (s > 0) {
        const double k = static_cast<double>(ws_xnum) / ws_xden;
        // Both edges are transformed and the size is their difference, so neighbours that share an
        // edge and an anchor still meet after rounding.
        const int32_t x1 = it->anchor + round_half_away((*x - it->anchor) * k * s);
        const int32_t x2 = it->anchor + round_half_away((*x + *w - it->anchor) * k * s);
        const int32_t y1 = it->vanchor + round_half_away((*y - it->vanchor) * s);
        const int32_t y2 = it->vanchor + round_half_away((*y + *h - it->vanchor) * s);
        *x = x1 + shared_delta();
        *w = std::max(1, x2 - x1);
        *y = y1;
        *h = std::max(1, y2 - y1);
    } else {
        *x = squash_about(*x, it->anchor) + shared_delta();
        *w = squashed_width(*w);
    }
    ws_auto_ui_transform_count += 1;
    return 1;
}

void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
    if (!squash_configured()) return;
    if (tagged_vertices(xs, 4)) return;
    // The size tests apply to upright quads; a rotated one goes straight to the item lookup.
    if (ws_axis_aligned_quad(xs, ys)) {
        const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
        const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
        const int vl = ws_disp_x(), W = ws_disp_w(), H = display_height();
        if (x0 <= vl && x1 >= vl + W && y0 <= 0 && y1 >= H) return;
        if (x1 - x0 > W / 2 && y1 - y0 > H / 4) return;
    }
    // No prepass item means the quad counts as world geometry and keeps its vertices.
    if (const UiItem* it = auto_ui_item()) squash_vertices(*it, xs, ys, 4);
}

// The three-vertex version has no size tests, so a large triangle with an item is squashed as
// well.
void ws_auto_ui_transform_part(int32_t* xs, int32_t* ys) {
    if (!squash_configured()) return;
    if (tagged_vertices(xs, 3)) return;
    if (const UiItem* it = auto_ui_item()) squash_vertices(*it, xs, ys, 3);
}

// Answers the width to draw, or 0 when the sprite keeps its own.
int ws_sprt_fixed_transform(int* x, int* y, int n, int* h) {
    if (!squash_configured() || (ws_mode != 0 && gpu_ws_present_native_43())) return 0;
    int c = 0;
    if (!ws_tagged_anchor(&c)) {
        int w = n;
        if (ws_auto_ui_transform_rect(x, y, &w, h)) return w;
        if (!g_opt.hud_sprt) return 0;
        const int W = ws_disp_w(), dx = ws_disp_x();
        // This is six times the sprite centre's distance from the left edge, which picks the
        // screen third without fractions. For W = 320, x = 200 and n = 16 it is 1248, between 640
        // and 1280, so the anchor is the middle.
        const int d = 6 * *x + 3 * n - 6 * dx;
        c = d < 2 * W ? dx : d > 4 * W ? dx + W : dx + W / 2;
    }
    *x = squash_about(*x, c);
    return squashed_width(n);
}

void ws_screen_transform_quad(int32_t* xs, int32_t*) {
    if (ws_mode != 1) return;
    ScreenTag t;
    if (!screen_tag(&t)) return;
    // Plain screen tags store a zero span and are squashed about their one anchor.
    if (t.x1 <= t.x0) {
        for (int i = 0; i < 4; ++i) xs[i] = squash_about(xs[i], t.anchor);
        return;
    }
    // Each end of the span is squashed about its own anchor and the vertices are interpolated
    // between. At 3/4, a span 0 to 320 anchored at 0 and 320 keeps its full width.
    const int32_t a = squash_about(t.x0, t.a0), b = squash_about(t.x1, t.a1);
    for (int i = 0; i < 4; ++i) xs[i] = a + round_div(static_cast<int64_t>(xs[i] - t.x0) * (b - a), t.x1 - t.x0);
}

int gpu_ws_copy_presented_ui(uint32_t address, const uint32_t* words, int word_count, int32_t* xs, int32_t* ys, int n,
                             int rect) {
    if (!words || !xs || !ys || (n != 3 && n != 4) || !g_opt.auto_ui_squash || !squash_active()) return 0;
    const UiItem* it = prepass_item_by_key(psx_gpu_packet_key(address));
    // Word count and fingerprint must both match, so an item made for earlier contents of the same
    // address is not applied.
    if (!it || it->words != word_count || it->fp != fingerprint(words, word_count)) return 0;
    const int32_t x0 = *std::min_element(xs, xs + n), x1 = *std::max_element(xs, xs + n);
    const int32_t y0 = *std::min_element(ys, ys + n), y1 = *std::max_element(ys, ys + n);
    const int vl = ws_disp_x(), W = ws_disp_w(), H = display_height();
    if (x0 <= vl && x1 >= vl + W && y0 <= 0 && y1 >= H) return 0;
    if (x1 - x0 > W / 2 && y1 - y0 > H / 4) return 0;
    if (rect && proportional_scale() <= 0) {
        // The width is rounded on its own, not as a difference of edges, to match what
        // ws_auto_ui_transform_rect gives the same rectangle.
        const int32_t left = squash_about(x0, it->anchor) + shared_delta();
        const int32_t right = left + squashed_width(x1 - x0);
        for (int i = 0; i < n; ++i) xs[i] = xs[i] == x1 ? right : left;
        ws_auto_ui_transform_count += 1;
        return 1;
    }
    squash_vertices(*it, xs, ys, n);
    return 1;
}

}  // extern "C"
