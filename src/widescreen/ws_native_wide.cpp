// Native-wide drawing: in mode 2 the game draws 3D beyond the 4:3 picture by itself, but its 2D
// is laid out for 4:3. While the GPU executes a frame, HUD corners move outward by the offset,
// tagged edge quads, screen masks, radial masks and repeating strips extend into the margins,
// and the drawing-area clip and the cull tests include the margins. With widescreen off every
// entry point answers after one test of ws_mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/ext/gl_renderer_hooks.h"
#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gte/pgxp.h"
#include "gte/pgxp_gpu.h"
#include "machine/mod_memory.h"
#include "gte/mod_counter_add.h"
#include "widescreen/ws_draw.h"

extern "C" {
int s_native_wide_projection_correction = 0;
// Counts rescued vertices, not polygons, and starts again at zero with every call that sets the
// correction flag.
uint64_t s_native_wide_projection_vertices = 0;
extern int s_texture_correction_enabled;
}

namespace cvx_ws {
namespace {

// Marks a GPU command whose guest address is unknown. Such a command has no tags or precision
// records to look up, so most helpers here give up on it.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// Accepts the local half, the displayed picture or a known framebuffer, the same three cases that
// the wide surface's target is chosen from. Off-screen drawing such as a texture rendered to VRAM
// must not gain margins.
bool targets_display() {
    int lx = 0, lw = 0;
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) && lw > 0 && draw_area_right >= lx &&
        draw_area_left < lx + lw)
        return true;
    if (ws_display_viewport_draw_target(nullptr)) return true;
    for (int i = 0; i < ws_fb_n && i < 4; ++i)
        if (static_cast<uint32_t>(draw_area_left) == ws_fb_base[i]) return true;
    return false;
}

int picture_width() {
    int lx = 0, lw = 0;
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) && lw > 0) return lw;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width ? info.width : 320;
}

// The drawing area with the margins when native wide draws the displayed picture.
void extended_x_bounds(int picture, int* left, int* right) {
    *left = draw_area_left;
    *right = draw_area_right;
    if (!ws_native_wide_active()) return;
    const int off = ws_nw_configured_offset();
    if (off <= 0 || !targets_display()) return;
    // A shifted view extends only the side it moves toward. With the area at 0, a picture of 320,
    // an offset of 53 and a shift of 10, the bounds become -63 and 372; a shift of -10 gives -53
    // and 382. The right bound stays inclusive.
    WsView v;
    ws_view_packet(&v);
    *left = std::min(draw_area_left, draw_area_left - off - std::max(v.shift, 0));
    *right = std::max(draw_area_right, draw_area_left + picture + off - std::min(v.shift, 0) - 1);
}

int sign(int v) { return (v > 0) - (v < 0); }

// The range is half open and compared as physical addresses. When the low end is not below the
// high end, as with the initial zeros, nothing matches.
bool in_left_hud_range() {
    if (gp0_cmd_source_addr == kNoSource) return false;
    const uint32_t a = gp0_cmd_source_addr & 0x1FFFFFFFu;
    return g_opt.nw_left_hud_lo < g_opt.nw_left_hud_hi && a >= g_opt.nw_left_hud_lo && a < g_opt.nw_left_hud_hi;
}

// Rounds 2.5 to 3 and -2.5 to -3, so points mirrored about a centre stay mirrored.
int32_t round_half_away(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

}  // namespace
}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

void draw_area_host_x_bounds(int* left, int* right) {
    if (ws_mode != 2) {
        *left = draw_area_left;
        *right = draw_area_right;
        return;
    }
    extended_x_bounds(picture_width(), left, right);
}

// All four limits are inclusive, so a box that touches the area with one column still counts as
// inside.
int draw_area_out_bbox(int x_min, int y_min, int x_max, int y_max) {
    int l, r;
    draw_area_host_x_bounds(&l, &r);
    return x_max < l || x_min > r || y_max < draw_area_top || y_min > draw_area_bottom;
}

// An empty rectangle is always outside. With an area of 0 to 319 and an offset of 53, a rectangle
// starting at x 372 is kept and one at 373 is dropped.
int draw_area_out_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 1;
    int l = draw_area_left, r = draw_area_right;
    if (ws_mode == 2) extended_x_bounds(ws_disp_w(), &l, &r);
    return x + w - 1 < l || x > r || y + h - 1 < draw_area_top || y > draw_area_bottom;
}

// Returns 1 when the triangle made of vertices i, 1 and j must be dropped. Vertex 1 is shared by
// both triangles of a quad. The hardware skips triangles 1024 or more wide or 512 or more high;
// with projection correction, such a triangle is let through if the precision record of every
// vertex confirms its position.
int gpu_triangle_rejected(const int32_t* x, const int32_t* y, int i, int j) {
    const int32_t xs[3] = {x[i], x[1], x[j]}, ys[3] = {y[i], y[1], y[j]};
    const int32_t w = *std::max_element(xs, xs + 3) - *std::min_element(xs, xs + 3);
    const int32_t h = *std::max_element(ys, ys + 3) - *std::min_element(ys, ys + 3);
    if (w < 1024 && h < 512) return 0;
    if (!s_native_wide_projection_correction || !ws_native_wide_active() || ws_nw_configured_offset() <= 0 ||
        gr_backend() != 1 || gp0_cmd_source_addr == kNoSource)
        return 1;
    const uint32_t op = gp0_cmd_buf[0] >> 24;
    // Words per vertex: the position, plus one for texture and one for shading. A shaded textured
    // polygon (0x34) has 3, which puts its positions at words 1, 4 and 7.
    const int per = 1 + ((op & 0x04u) ? 1 : 0) + ((op & 0x10u) ? 1 : 0);
    const int idx[3] = {i, 1, j};
    for (int k = 0; k < 3; ++k) {
        const int wi = 1 + idx[k] * per;
        const uint32_t word = gp0_cmd_buf[wi];
        int32_t px = 0, py = 0;
        uint16_t z = 0;
        // The record is found by the guest address of the vertex word and checked against the word
        // itself, so a packet buffer that was reused does not match an old record.
        if (!gte_precision_load_word(psx_gpu_packet_key(gp0_cmd_source_addr + 4u * static_cast<uint32_t>(wi)), word,
                                     &px, &py, &z))
            return 1;
        const int32_t sx = xs[k], sy = ys[k];
        // A y at either clamp limit says nothing about the real height, so only x may be clamped.
        // The record holds 16.16 fixed point, and its integer part must equal the packet's y.
        if (sy == -1024 || sy == 1023 || (py >> 16) != sy) return 1;
        if (px < -0x0FFFFFFF || px > 0x0FFFFFFE) return 1;
        const int32_t ix = px >> 16;
        // A clamped x agrees with any exact value at or beyond the limit: 1023 in the packet
        // matches a recorded 1200. Otherwise the integer parts must be equal.
        const bool agrees = ix == sx || (sx == -1024 && ix <= -1024) || (sx == 1023 && ix >= 1023);
        if (!agrees) return 1;
    }
    return 0;
}

// Returns how far a 2D element moves. An explicit role decides first, then an anchor tag, and only
// then the position on the screen, so tagged elements do not depend on where they happen to be
// drawn.
int ws_nw_hud_shift(int x, int w) {
    if (ws_mode != 2 || !ws_native_wide_active()) return 0;
    int hud = 0, world = 0;
    const bool role = node_role(&hud, &world);
    if (role && world && gpu_ws_bg2d_host_arena_installed()) return 0;
    const int off = ws_nw_configured_offset();
    if (off <= 0) return 0;
    if (role && hud != 0) {
        WsView v;
        ws_view_current(&v);
        // Subtracting the shift cancels the movement of the view, so the element stays at the edge
        // of the wide picture.
        return off * hud - v.shift;
    }
    int side = 0;
    if (hud_anchor_side(&side, nullptr)) return off * sign(side);
    // Without a tag, elements move only if corner handling is on or the packet comes from the
    // configured left HUD range.
    if (!g_opt.nw_hud_corners && !in_left_hud_range()) return 0;
    if (g_opt.anchor_addr && !g_opt.nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    const int W = ws_disp_w();
    // This is six times the distance of the element's centre from the left of the picture, which
    // avoids fractions. Centres in the left third move left and those in the right third move
    // right. With W = 320, x = 10 and w = 40, d is 180, below 640, so the result is -off.
    const int d = 6 * x + 3 * w - 6 * ws_disp_x();
    return d < 2 * W ? -off : d > 4 * W ? off : 0;
}

// Moves all vertices by one amount, so the shape is kept. The count must be at least 1, because
// the minimum and maximum are read without a check.
void ws_nw_hud_shift_vertices(int32_t* xs, int32_t*, int count) {
    if (ws_mode != 2 || !ws_native_wide_active()) return;
    int side = 0, shift;
    if (hud_anchor_side(&side, nullptr)) {
        shift = ws_nw_configured_offset() * sign(side);
    } else {
        // When an anchor address is configured, a polygon without a tag stays put instead of being
        // judged by its position.
        if (g_opt.anchor_addr) return;
        const int32_t x0 = *std::min_element(xs, xs + count), x1 = *std::max_element(xs, xs + count);
        shift = ws_nw_hud_shift(x0, x1 - x0);
    }
    for (int i = 0; i < count; ++i) xs[i] += shift;
}

int ws_nw_reveal_edges(int words) {
    if (ws_mode != 2 || !ws_reveal_edge_tags_used || !ws_native_wide_active() || gp0_cmd_source_addr == kNoSource)
        return 0;
    int side = 0;
    if (!reveal_edge_side(words, &side)) return 0;
    // An element with a HUD anchor is already moved outward as a whole, so its edges are not
    // extended as well.
    if (hud_anchor_side(nullptr, nullptr)) return 0;
    // The result is a bit mask, 1 for left and 2 for right; side 0 means both. ws_nw_reveal_pieces
    // tests the same bits.
    return side < 0 ? 1 : side > 0 ? 2 : 3;
}

int ws_nw_margin_width(void) {
    if (ws_mode != 2 || !ws_native_wide_active() || !targets_display()) return 0;
    return ws_nw_configured_offset();
}

// Writes the margin rectangles that continue a tagged edge quad, as x, y, width and height. There
// can be two of them, so out needs room for eight values.
int ws_nw_reveal_pieces(const int32_t* xs, const int32_t* ys, int sides, int32_t* out) {
    const int d = ws_nw_margin_width(), W = ws_disp_w(), H = display_height();
    if (W <= 0 || d <= 0) return 0;
    // Accepts only an upright rectangle with vertices in the order top left, top right, bottom
    // left, bottom right. A slanted quad has no plain continuation.
    if (!(xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3])) return 0;
    const int32_t a = std::min(xs[0], xs[1]), b = std::max(xs[0], xs[1]);
    const int32_t c = std::min(ys[0], ys[2]), e = std::max(ys[0], ys[2]);
    if (a == b || c == e) return 0;
    // A quad that covers the whole picture is not an edge piece and gets no extension.
    if (a <= 0 && b >= W && c <= 0 && e >= H) return 0;
    int n = 0;
    auto piece = [&](int32_t x0, int32_t x1) {
        out[4 * n] = x0;
        out[4 * n + 1] = c;
        out[4 * n + 2] = x1 - x0;
        out[4 * n + 3] = e - c;
        ++n;
    };
    // The quad must touch the picture's edge but not yet fill the margin. With d = 53 and W = 320,
    // a quad starting at 0 gets -53 to 0, and one ending at 320 gets 320 to 373.
    if ((sides & 1) && a <= 0 && a > -d) piece(-d, a);
    if ((sides & 2) && b >= W && b < W + d) piece(b, W + d);
    return n;
}

int ws_nw_black_reveal_tagged(void) {
    if (ws_mode != 2 || ws_nw_margin_width() <= 0) return 0;
    return reveal_clear_tagged() ? 1 : 0;
}

int ws_nw_screen_mask_tagged(void) {
    if (ws_mode != 2 || !ws_native_wide_active()) return 0;
    return screen_mask_tagged() ? 1 : 0;
}

// Extends two kinds of screen mask into the margins: a horizontal bar across the full width, and a
// full-height mask at one side. It writes at most two rectangles in the same layout as
// ws_nw_reveal_pieces.
int ws_nw_screen_mask_pieces(const int32_t* x, const int32_t* y, int32_t* out) {
    const int d = ws_nw_margin_width(), W = ws_disp_w(), H = display_height();
    if (W <= 0 || d <= 0) return 0;
    int n = 0;
    auto piece = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        out[4 * n] = x0;
        out[4 * n + 1] = y0;
        out[4 * n + 2] = x1 - x0;
        out[4 * n + 3] = y1 - y0;
        ++n;
    };
    const bool band = x[0] == x[2] && x[0] <= 0 && x[1] == x[3] && x[1] >= W && y[0] == y[1] && y[1] < y[2] &&
                      y[2] == y[3];
    // A bar must reach exactly one of the two horizontal edges. With H = 240, 0 to 30 is a top bar
    // and 210 to 240 a bottom bar, while 0 to 240 is neither and goes on to the full-height cases.
    const bool top = y[0] <= 0 && y[2] < H, bottom = y[0] >= 1 && y[2] >= H;
    if (band && top != bottom) {
        if (x[0] > -d) piece(-d, x[0], y[0], y[2]);
        if (x[1] < W + d) piece(x[1], W + d, y[0], y[2]);
        return n;
    }
    if (!(y[0] == 0 && y[1] == 0 && y[2] == H && y[3] == H)) return 0;
    // The left edge must be vertical, but the right one may slant, as in a diagonal wipe; the
    // margin piece starts from the vertical edge.
    if (x[0] <= 0 && x[0] == x[2] && x[0] < x[1] && x[0] < x[3]) {
        if (x[0] > -d) piece(-d, x[0], 0, H);
        else if (x[1] == x[3] && x[1] >= W && x[1] < W + d) piece(x[1], W + d, 0, H);
    } else if (x[1] == x[3] && x[0] < x[1] && x[2] < x[1] && W <= x[1] && x[1] < W + d) {
        // The mirrored case: the right edge is vertical and at or past W, and the left edge may
        // slant.
        piece(x[1], W + d, 0, H);
    }
    return n;
}

// Returns 1 for a tagged radial mask and 0 for anything else. A tagged mask with an unusable scale
// also returns 1, with its vertices unchanged.
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
    if (ws_mode != 2 || !ws_native_wide_active() || psx_ws_x_margin() <= 0 || gp0_cmd_source_addr == kNoSource)
        return 0;
    float scale = 0;
    if (!radial_mask_scale(&scale)) return 0;
    const int W = ws_disp_w();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int H = info.height ? info.height : 240;
    if (W <= 0 || info.height < 0 || !std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return 1;
    for (int i = 0; i < 4; ++i) {
        // Scales about the centre of the picture. With W = 320 and a scale of 1.5, x = 0 becomes
        // -80 and x = 320 becomes 400, so the centre of the mask does not move.
        xs[i] = round_half_away((xs[i] - W / 2.0) * scale + W / 2.0);
        ys[i] = round_half_away((ys[i] - H / 2.0) * scale + H / 2.0);
    }
    return 1;
}

// Continues a horizontally repeating textured strip into both margins by drawing further copies at
// the tagged period. Copies within the picture itself are not drawn here.
void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y) {
    if (ws_mode != 2) return;
    const int r = ws_nw_margin_width();
    int hw = 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int t = local_split_in_force() && half_viewport_usable(&hw, nullptr) ? hw / 2 : (info.width ? info.width : 320);
    // The drawing area must be exactly as wide as the picture, so that its edges are the places
    // where the margins begin.
    if (r <= 0 || gp0_cmd_source_addr == kNoSource || draw_area_right - draw_area_left + 1 != t) return;
    const uint32_t src = gp0_cmd_source_addr;
    if ((src & 3u) || (src & 0x1FFFFFFFu) >= 0x00800000u) return;
    int p = 0;
    if (!repeat_tag_period(&p)) return;
    // These limits keep the arithmetic below within int range. A strip with u + w above 256 would
    // leave its texture page, so it is not repeated.
    if (p < 1 || p > 4096 || w < 1 || w > 256 || x < -8192 || x > 8192 || u + w > 256 || draw_area_left >= 1024 ||
        r > 2048 || t < 1 || t > 1024)
        return;
    const int J = draw_area_left, K = J + t;
    // Plain division rounds toward zero, which would be wrong left of the origin: -1 / 64 must
    // give -1 here, not 0.
    auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // First and last copy that can touch a margin. With the picture at 0 to 320, a margin of 53, x
    // = 0 and a width and period of 64, n0 is -1 and n1 is 5.
    const int n0 = -floor_div(x + w - (J - r) - 1, p), n1 = floor_div(K + r - x - 1, p);
    if (n1 - n0 + 1 > 128 || h == 0) return;
    // Rebuilds the texture page word from the current GPU state, with the fields at bits 0, 4, 5
    // and 7.
    const uint16_t page = static_cast<uint16_t>(texpage_x | texpage_y << 4 | semi_transparency << 5 | texpage_colors << 7);
    int pieces = 0;
    for (int n = n0; n <= n1; ++n) {
        const int m = x + n * p;
        const int margins[2][2] = {{J - r, J}, {K, K + r}};
        for (const auto& mg : margins) {
            // Each copy is cut to the margin, and u moves along with the cut. The copy at -64
            // starts at -53, so its texture begins at u + 11.
            const int a = std::max(m, mg[0]), b = std::min(m + w, mg[1]);
            if (b <= a) continue;
            if (++pieces > 128) return;
            if (draw_area_out_rect(a, y, b - a, h)) continue;
            gr_draw_textured_rect(a, y, b - a, h, u + (a - m), v, clut_x, clut_y, page);
        }
    }
}

// Handles rectangles that use the framebuffer itself as texture, such as blur or zoom effects, and
// repeats the effect in the margins. Only 15-bit texture qualifies, where one texel is one VRAM
// pixel.
void ws_nw_feedback_after_rect(int x, int y, int w, int h, int u, int v) {
    const int off = ws_nw_margin_width(), W = picture_width();
    if (off <= 0 || w <= 0 || h <= 0 || texpage_colors != 2 || !feedback_tagged()) return;
    if (draw_area_right - draw_area_left + 1 != W) return;
    const int tx = texpage_x * 64 + u, ty = texpage_y * 256 + v;
    int base = -1;
    for (int i = 0; i < ws_fb_n && i < 4; ++i) {
        const int b = static_cast<int>(ws_fb_base[i]);
        // The sampled span must lie completely within one known framebuffer; otherwise the source
        // is an ordinary texture and nothing is drawn.
        if (tx >= b && tx + w <= b + W) base = b;
    }
    if (base < 0) return;
    const uint32_t c = gp0_cmd_buf[0];
    const int raw = static_cast<int>((c >> 24) & 1u);
    const int semi = (c >> 25) & 1u ? semi_transparency : -1;
    const int r = static_cast<int>(c & 0xFFu), g = static_cast<int>((c >> 8) & 0xFFu), b = static_cast<int>((c >> 16) & 0xFFu);
    const int J = draw_area_left, K = J + W;
    // The source moves together with the destination, so each margin column samples what a wider
    // rectangle would. With x, J and tx at 0 and an offset of 53, the left margin reads from -53
    // and the right one, with K at 320, from 320.
    if (x <= J) gr_wide_feedback_rect(base, tx + (J - x) - off, ty, J - off, y, off, h, r, g, b, raw, semi);
    if (x + w >= K) gr_wide_feedback_rect(base, tx + (K - x), ty, K, y, off, h, r, g, b, raw, semi);
}

int ws_nw_projection_rescue_active(void) {
    return s_native_wide_projection_correction && ws_native_wide_active() && ws_nw_configured_offset() > 0;
}

// Gives the exact 16.16 x of a vertex whose packet x sits at a clamp limit. It declines if the
// record is missing or its integer y differs from the packet's.
int ws_nw_rescue_clamped_vertex(uint32_t source, uint32_t word, int32_t raw_x, int32_t raw_y, int32_t* exact_x) {
    if ((raw_x != -1024 && raw_x != 1023) || source == kNoSource || !exact_x) return 0;
    int32_t px = 0, py = 0;
    uint16_t z = 0;
    if (!gte_precision_load_word(psx_gpu_packet_key(source), word, &px, &py, &z) || (py >> 16) != raw_y) return 0;
    if (px < -0x0FFFFFFF || px > 0x0FFFFFFF) return 0;
    // 1024.0 is 0x4000000 in 16.16, so the exact x must be at or beyond 1024 pixels on the side of
    // the clamp.
    if (raw_x == -1024 ? px >= -0x3FFFFFF : px <= 0x3FFFFFF) return 0;  // not beyond the clamp
    *exact_x = px;
    s_native_wide_projection_vertices += 1;
    return 1;
}

// Draws the current textured polygon from its projection records and returns 1, or returns 0
// without drawing so that the normal path can take it. The word layout assumes a texture word
// after every vertex.
int native_wide_projective_draw(void) {
    if (gp0_cmd_source_addr == kNoSource || gr_backend() != 1) return 0;
    // Two ways in: a render pass drawing with a projective pose, or native wide with projection
    // correction, where clamped vertices of 3D geometry reach into the margins.
    const bool pass = gpu_render_projective_enabled() != 0;
    if (!pass && (ws_mode != 2 || !s_native_wide_projection_correction || !pgxp_projection_tracking() ||
                  !ws_native_wide_active() || ws_nw_configured_offset() <= 0))
        return 0;
    if (!gl_renderer_projective_supported()) return 0;
    if (pass) psx_mod_counter_add("vr.projective.packet", 1);
    const uint32_t op = gp0_cmd_buf[0] >> 24;
    const bool shaded = (op & 0x10u) != 0;
    const int n = (op & 0x08u) ? 4 : 3, per = shaded ? 3 : 2;
    float rec[4][4];
    bool needed = false;
    for (int i = 0; i < n; ++i) {
        const int wi = 1 + i * per;
        // One missing record gives up the whole polygon, since exact and rounded vertices cannot
        // be mixed. This happens before any GPU state is changed.
        if (!pgxp_load_projection(gp0_cmd_source_addr + 4u * static_cast<uint32_t>(wi), gp0_cmd_buf[wi], rec[i])) {
            if (pass) psx_mod_counter_add(i == 0 ? "vr.projective.miss0" : i == 1 ? "vr.projective.miss1"
                                                                             : "vr.projective.miss2", 1);
            return 0;
        }
        // The GTE saturated its division (depth below the projection plane's half) or the game
        // clamped the screen position: the 11-bit vertex cannot be trusted.
        const uint32_t w = gp0_cmd_buf[wi];
        // Shifting left and then arithmetically right extends the sign of the 11-bit fields: 0x7FF
        // becomes -1 and 0x400 becomes -1024.
        const int32_t sx = static_cast<int32_t>(w << 21) >> 21, sy = static_cast<int32_t>(w << 5) >> 21;
        if (rec[i][2] < rec[i][3] || sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023) needed = true;
    }
    // If every vertex can be represented in the packet, the normal path draws the polygon.
    if (!needed) return 0;
    if (pass) psx_mod_counter_add("vr.projective.draw", 1);
    // The texture page is in the upper half of the second vertex's texture word, and the palette
    // in that of the first.
    const uint32_t page = gp0_cmd_buf[1 + per + 1] >> 16, clut = gp0_cmd_buf[2] >> 16;
    // A textured polygon also changes the GPU's current texture page. As the normal path is
    // skipped, that has to be done here, or later rectangles would use the old page.
    texpage_x = static_cast<int32_t>(page & 0xFu);
    texpage_y = static_cast<int32_t>((page >> 4) & 1u);
    semi_transparency = static_cast<int32_t>((page >> 5) & 3u);
    texpage_colors = static_cast<int32_t>((page >> 7) & 3u);
    gpustat_fields_changed();
    // The palette x is stored in units of 16 pixels in the low six bits, and the line follows in
    // the next nine.
    const uint16_t clut_x = static_cast<uint16_t>((clut << 4) & 0x3F0u), clut_y = static_cast<uint16_t>((clut >> 6) & 0x1FFu);
    const int raw = static_cast<int>(op & 1u), blend = (op & 2u) ? semi_transparency : -1;
    const int perspective = pass || s_texture_correction_enabled ? 1 : 0;
    // The record's X and Y are in screen pixels times W; the drawing offset moves them into VRAM.
    double v[4][8];
    for (int i = 0; i < n; ++i) {
        const int wi = 1 + i * per;
        const double W = rec[i][2];
        const uint32_t tex = gp0_cmd_buf[wi + 1], col = shaded ? gp0_cmd_buf[wi - 1] : gp0_cmd_buf[0];
        // Because the coordinates are already multiplied by W, the offset must be too; dividing by
        // W later gives x + offset.
        v[i][0] = rec[i][0] + draw_offset_x * W;
        v[i][1] = rec[i][1] + draw_offset_y * W;
        v[i][2] = W;
        v[i][3] = tex & 0xFFu;
        v[i][4] = (tex >> 8) & 0xFFu;
        for (int c = 0; c < 3; ++c) v[i][5 + c] = ((col >> (8 * c)) & 0xFFu) / 255.0;
    }
    double first[3][8];
    std::memcpy(first, v, sizeof first);
    gl_renderer_draw_projected_triangle(first, static_cast<uint16_t>(page & 0x1FFu), clut_x, clut_y, raw, blend,
                                        perspective);
    if (n == 4) {
        double second[3][8];
        // The second triangle shares the edge between vertices 1 and 2, and this order gives it
        // the same winding as the first.
        const int order[3] = {2, 1, 3};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 8; ++c) second[k][c] = v[order[k]][c];
        gl_renderer_draw_projected_triangle(second, static_cast<uint16_t>(page & 0x1FFu), clut_x, clut_y, raw, blend,
                                            perspective);
    }
    return 1;
}

void psx_mod_set_native_wide_projection_correction(int flag) {
    s_native_wide_projection_vertices = 0;
    s_native_wide_projection_correction = flag != 0;
    // Tracking stays on while a render pass still requests it, even if this correction is switched
    // off.
    pgxp_set_projection_tracking(s_native_wide_projection_correction || gpu_render_projective_requested());
    // Precision tracking has several users, so switching this flag off disables it only when none
    // of the others needs it.
    if (s_texture_correction_enabled) pgxp_set_enabled(1);
    else
        pgxp_set_enabled(g_precise_nclip_cfg || s_native_wide_projection_correction || gte_geometry_correction_enabled());
}

int gpu_ws_native_wide_projection_correction(uint64_t* count) {
    if (count) *count = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(int) {}

}  // extern "C"
