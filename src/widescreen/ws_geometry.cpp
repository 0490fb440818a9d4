// Modes, options and display geometry of the widescreen layer, the local viewport layout and the
// vertical-split detection, and the push of the wide surface's target to the renderer.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/memory.h"
#include "widescreen/ws_draw.h"

extern "C" {
// Mode 1 makes gpu_ws_configure derive the horizontal ratio ws_xnum/ws_xden, mode 2 selects native
// wide, and any other value leaves the ratio at 1/1 and the margins at zero.
int ws_mode = 0;
int ws_cfg_num = 4, ws_cfg_den = 3;
int ws_xnum = 1, ws_xden = 1;
int ws_clear_reveal = 0;
int ws_margin_override = -1;
int g_ws_tex_edge_pct = 0;
SplitTrace split_trace_this = {0, 0, 0, 0}, split_trace_last = {0, 0, 0, 0};
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
// The ages start far above the limit of 8 in split_ages_recent, so no split is reported until both
// halves have been seen.
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
}

namespace cvx_ws {

Options g_opt;
LocalViewport g_lv;

namespace {

// Turns a physical address into a host pointer and refuses a read that would run past the end of
// RAM or of the 1 KiB scratchpad. A word at 0x1F8003FC passes, one at 0x1F8003FD does not. The
// pointer may already be written when the answer is false, so callers must test the result first.
bool in_ram_or_scratch(uint32_t p, uint32_t bytes, const uint8_t** host) {
    if (p < 0x00800000u) {  // main RAM and its mirrors
        const uint8_t* ram = memory_get_ram_ptr();
        if (!ram) return false;
        *host = ram + (p & g_psx_ram_mask);
        return (p & g_psx_ram_mask) + bytes <= g_psx_ram_mask + 1u;
    }
    if (p >= 0x1F800000u && p + bytes <= 0x1F800400u) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return false;
        *host = sp + (p - 0x1F800000u);
        return true;
    }
    return false;
}

}  // namespace

namespace {
// Drops the segment bits first, so 0x80001000, 0xA0001000 and 0x00001000 read the same place. A
// refused address gives 0, which a caller cannot tell from a stored 0.
template <class T>
T peek(uint32_t address) {
    const uint8_t* h = nullptr;
    if (!in_ram_or_scratch(address & 0x1FFFFFFFu, sizeof(T), &h)) return 0;
    T v;
    // Copying bytes keeps an unaligned guest address legal on the host.
    std::memcpy(&v, h, sizeof(T));
    return v;
}
}  // namespace

uint32_t peek_word(uint32_t address) { return peek<uint32_t>(address); }
uint16_t peek_half(uint32_t address) { return peek<uint16_t>(address); }
uint8_t peek_byte(uint32_t address) { return peek<uint8_t>(address); }

int64_t frame_now() { return static_cast<int64_t>(s_frame_count); }

int gp1_display_width() {
    const uint32_t x1 = h_display_x1, x2 = h_display_x2;
    int w;
    if (hres2) {
        // The dot count is divided by the clocks per pixel, then rounded to a multiple of four. A
        // range of 2560 gives 365, plus 2 is 367, and clearing the low two bits leaves 364.
        w = x1 < x2 ? static_cast<int>(((x2 - x1) / 7u + 2u) & ~3u) : 368;
    } else {
        static const int kBase[4] = {256, 320, 512, 640};
        static const uint32_t kDiv[4] = {10, 8, 5, 4};
        const uint32_t i = hres1 & 3u;
        // The same rounding with the divider of the selected mode: 2560 / 8 is 320, and (320 + 2)
        // & ~3 stays 320.
        w = x1 < x2 ? static_cast<int>(((x2 - x1) / kDiv[i] + 2u) & ~3u) : kBase[i];
    }
    // A range that yields 0 or 1 pixels rounds down to 0, which would be a useless width for the
    // layout arithmetic.
    if (w == 0) w = 4;
    return std::min(w, 640);
}

// Compares num/den with 4/3 by cross-multiplying, so no precision is lost. 16:9 gives 36 < 48 and
// is wide; 4:3 gives 12 < 12 and is not.
bool wide_aspect() { return 4 * ws_cfg_den < 3 * ws_cfg_num; }

// With no address or no values configured the gate is open. Otherwise the guest word is read again
// on every call and must equal one of the values as a signed number.
bool local_gate_passes() {
    if (g_lv.state_addr == 0 || g_lv.state_count == 0) return true;
    const int32_t v = static_cast<int32_t>(peek_word(g_lv.state_addr));
    for (int i = 0; i < g_lv.state_count && i < 16; ++i)
        if (g_lv.state_values[i] == v) return true;
    return false;
}

static bool split_ages_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

// Applies to mode 2 only; mode 1 handles a split through psx_ws_local_viewport_width. The result
// can change from one call to the next, because it depends on the ages and on guest memory.
bool local_split_in_force() {
    return g_lv.cfg && ws_mode == 2 && wide_aspect() && split_ages_recent() && local_gate_passes();
}

// An odd width is refused because it cannot be halved exactly. The outputs are written only on
// success, and either pointer may be null.
bool half_viewport_usable(int* w_out, int* x_out) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int w = info.width;
    if (info.disabled || info.depth24 || w <= 1 || (w & 1) || info.height == 0) return false;
    // At least two extra pixels are needed, so that each side gets one or more after the halving
    // done by the callers.
    if (ws_widened_width(w) - w / 2 < 2) return false;
    if (w_out) *w_out = w;
    if (x_out) *x_out = info.display_x;
    return true;
}

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

// Computes w * (num/den) / (4/3), rounded to the nearest pixel. For 320 at 16:9 that is (15360 +
// 18) / 36 = 427. The 64-bit operands keep the product from overflowing.
int ws_widened_width(int w) {
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    return static_cast<int>((3 * num * w + 2 * den) / (4 * den));
}

void gpu_ws_configure(int num, int den, int anchor, int hud_sprt, int mode) {
    ws_mode = mode;
    // Each part is replaced on its own, so the divisions by den that follow cannot meet a zero.
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    ws_cfg_num = num;
    ws_cfg_den = den;
    if (mode == 1) {
        // The ratio is 4/3 divided by the configured aspect, in lowest terms: 16:9 gives 36/48,
        // and with the divisor 12 that becomes 3/4.
        const int a = 4 * den, b = 3 * num;
        const int g = std::gcd(a, b);
        ws_xnum = a / g;
        ws_xden = b / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    g_opt.anchor_addr = static_cast<uint32_t>(anchor);
    g_opt.hud_sprt = hud_sprt;
    // Must come after the mode and aspect are stored, because the renderer's target and width are
    // computed from them.
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int on) { g_opt.full_2d = on != 0; }
void gpu_ws_set_auto_ui_in_place(int on) { g_opt.auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int on) { g_opt.auto_ui_proportional = on != 0; }
void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { g_opt.gte_game_mode = on != 0; }
void gpu_ws_set_nw_hud_corners(int on) { g_opt.nw_hud_corners = on != 0; }
int gpu_ws_set_nw_hud_tag_rects(int on) { return g_opt.nw_hud_tag_rects = on != 0; }
// The UI prepass that this flag drives is not built yet; there is no prepass state to reset.
void gpu_ws_set_auto_ui_squash(int on) {
    // The stored flag is 0 or 1, so the argument is normalised before the comparison; passing 1
    // and then 2 is no change and causes no reset.
    if (g_opt.auto_ui_squash != (on != 0)) reset_prepass();
    g_opt.auto_ui_squash = on != 0;
}

void gpu_ws_set_gameplay_state_gate(uint32_t address, const int32_t* values, int count) {
    g_opt.gameplay_addr = address;
    // The limit matches the 16 entries of gameplay_values. A null list counts as empty, while the
    // address is stored in either case.
    count = std::clamp(count, 0, 16);
    if (!values) count = 0;
    g_opt.gameplay_count = count;
    for (int i = 0; i < count; ++i) g_opt.gameplay_values[i] = values[i];
}

void gpu_ws_set_native_scene_predicate(int (*fn)(void)) { g_opt.native_scene = fn; }

// An anchor exists either by hand or when all four guest addresses are nonzero; a partly
// configured set does not count.
static bool view_anchored() {
    return g_opt.view_manual || (g_opt.view_camera && g_opt.view_min && g_opt.view_max && g_opt.view_active);
}

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
    // New addresses replace any manual anchor and bounds override. The cached view and the
    // renderer's view are cleared as well, so margins from the former anchor are not reused.
    g_opt.view_manual = 0;
    g_opt.view_bounds_override = 0;
    g_opt.view_frame = -1;
    g_opt.view = WsView{};
    g_opt.view_camera = camera;
    g_opt.view_min = min;
    g_opt.view_max = max;
    g_opt.view_active = active;
    gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int on, int min, int max) {
    g_opt.view_bounds_min = min;
    g_opt.view_bounds_max = max;
    // A reversed range switches the override off even if it was asked for. The caller learns the
    // effective state from the result.
    g_opt.view_bounds_override = on && max >= min;
    return g_opt.view_bounds_override;
}

void gpu_ws_set_manual_view_anchor(int on, int shift) {
    const int was_manual = g_opt.view_manual;
    g_opt.view_manual = on != 0;
    if (on) {
        const int off = ws_nw_configured_offset();
        // Limiting the shift to the offset keeps both margins from going negative. With an offset
        // of 53, a shift of 60 becomes 53 and the margins are 106 and 0; their sum stays 106.
        const int s = std::clamp(shift, -off, off);
        g_opt.view = WsView{off + s, off - s, s, 0, 0};
        // ws_view_current ignores a view older than one frame, so this stamp has to be renewed for
        // the anchor to remain in effect.
        g_opt.view_frame = frame_now();
        // The renderer gets the view under the same conditions that ws_view_current applies,
        // including the width limit of 384.
        const int e = view_anchored() && ws_native_wide_active() && ws_disp_w() <= 384;
        gr_wide_set_view(e, s, 0, 0);
    } else if (was_manual && g_opt.view_camera == 0) {
        // Reached only when a manual anchor was really on and no camera address is set; otherwise
        // the cached view stays as it is.
        g_opt.view_frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
}

void gpu_ws_set_margin_override(int pixels) { ws_margin_override = pixels; }

void gpu_ws_set_nw_textured_edges(int on, int percentage) {
    g_opt.nw_textured_edges = on != 0;
    g_ws_tex_edge_pct = percentage;
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    g_opt.nw_left_hud_lo = lo & 0x1FFFFFFFu;
    g_opt.nw_left_hud_hi = hi & 0x1FFFFFFFu;
}

// During a split this is the width of one half, for example 160 of 320, so layout code works on
// the local player's picture without knowing about the split.
int ws_disp_w(void) {
    int w = 0;
    if (local_split_in_force() && half_viewport_usable(&w, nullptr)) return w / 2;
    return gp1_display_width();
}

int gpu_ws_display_width(void) { return ws_disp_w(); }

int ws_disp_x(void) {
    int w = 0, x = 0;
    if (!local_split_in_force() || !half_viewport_usable(&w, &x)) return 0;
    return x + (g_lv.slot ? w / 2 : 0);
}

// Gives the margin on one side, whether or not native wide is active at the moment; ws_nw_offset
// adds that test. A 320-pixel picture at 16:9 gets (12 * 320 + 36) / 72 = 53. In a split, half of
// 320 gets (427 - 160) / 2 = 133.
int ws_nw_configured_offset(void) {
    if (ws_mode != 2 || !wide_aspect()) return 0;
    int w = 0;
    if (local_split_in_force() && half_viewport_usable(&w, nullptr)) return (ws_widened_width(w) - w / 2) / 2;
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    return static_cast<int>(((3 * num - 4 * den) * ws_disp_w() + 4 * den) / (8 * den));
}

int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

// Mode 2 alone is not enough: while the picture is presented at native 4:3 there are no margins to
// draw into.
int ws_native_wide_active(void) { return ws_mode == 2 && gpu_ws_present_native_43() == 0; }

int ws_nw_offset(void) { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }

int ws_nw_extra(void) { return 2 * ws_nw_offset(); }

int ws_nw_present_width(void) {
    int w = 0;
    if (local_split_in_force() && half_viewport_usable(&w, nullptr))
        return w / 2 + 2 * ((ws_widened_width(w) - w / 2) / 2);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return (info.width ? info.width : 320) + ws_nw_extra();
}

void ws_view_current(WsView* out) {
    if (!out) return;
    const int active = ws_native_wide_active();
    const int off = active ? ws_nw_configured_offset() : 0;
    *out = WsView{off, off, 0, 0, 0};
    const int64_t now = frame_now();
    // The stamp of the previous frame is accepted too, so the view does not fall back to the
    // centred one before this frame's stamp is set.
    if (view_anchored() && active && ws_disp_w() <= 384 && (g_opt.view_frame == now || g_opt.view_frame == now - 1))
        *out = g_opt.view;
}


// Tells whether the drawing area overlaps the displayed picture. The right and bottom edges of the
// drawing area are inclusive, hence the strict comparisons. Drawing into a back buffer elsewhere
// in VRAM gives 0.
int ws_display_viewport_draw_target(int* out_x) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.depth24 || info.width <= 0 || info.height <= 0) return 0;
    const int x = info.display_x, y = info.display_y;
    if (draw_area_right < x || draw_area_left >= x + info.width) return 0;
    if (draw_area_bottom < y || draw_area_top >= y + info.height) return 0;
    if (out_x) *out_x = x;
    return 1;
}

// Sets the width of the wide surface, then picks its target in order: the local half, the
// displayed picture, a known framebuffer, or none.
static void push_wide_target() {
    int lx = 0, lw = 0, total = 0;
    const int has_layout = ws_local_viewport_layout(&lx, &lw, &total, nullptr);
    const int width = has_layout ? total : ws_disp_w() + 2 * ws_nw_configured_offset();
    gr_wide_configure(width, ws_nw_configured_offset());
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (has_layout && lw > 0 && info.height > 0 && draw_area_right >= lx && draw_area_left < lx + lw &&
        draw_area_bottom >= draw_area_top) {
        gr_wide_set_target(lx);
        return;
    }
    // With a local viewport configured, drawing outside the local half must not fall through to
    // the full-picture cases below and land on the wide surface.
    if (g_lv.cfg) {
        gr_wide_disable_target();
        return;
    }
    int dx = 0;
    if (ws_display_viewport_draw_target(&dx)) {
        gr_wide_set_target(dx);
        return;
    }
    // Catches the buffer that is drawn but not displayed, which is recognised by its left edge
    // alone.
    for (int i = 0; i < ws_fb_n && i < 4; ++i) {
        if (static_cast<uint32_t>(draw_area_left) == ws_fb_base[i]) {
            gr_wide_set_target(draw_area_left);
            return;
        }
    }
    gr_wide_disable_target();
}

void ws_nw_sync_target(void) {
    if (!ws_native_wide_active()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    push_wide_target();
}

// ---- Local viewports and the vertical split ----

void gpu_ws_set_netplay_local_viewport(int enable, int slot) {
    g_lv.cfg = enable != 0;
    // Slot 1 is the right half; any other number selects the left one.
    g_lv.slot = slot == 1;
    ws_nw_sync_target();
}

void gpu_ws_set_local_viewport_native_wide(int on) { g_lv.native = on != 0; }
void gpu_ws_set_local_view_only(int on) { g_lv.view_only = on != 0; }
void gpu_ws_set_local_view_scope(int on) { g_lv.view_scope = on != 0; }
int gpu_ws_local_view_only(void) { return g_lv.view_only; }

void gpu_ws_set_local_viewport_state_gate(uint32_t address, const int32_t* values, int count) {
    if (!values || count < 1) {
        // Clearing the address opens the gate completely, since local_gate_passes takes address 0
        // as no condition.
        g_lv.state_addr = 0;
        g_lv.state_count = 0;
        return;
    }
    g_lv.state_addr = address;
    g_lv.state_count = std::min(count, 16);
    for (int i = 0; i < g_lv.state_count; ++i) g_lv.state_values[i] = values[i];
}

// Describes the local half: its x in VRAM, its width, the width with margins and the margin
// itself. At 16:9 with a 320-pixel picture, slot 1 at display x 0 gives 160, 160, 426 and 133. The
// x is written before the last check, so outputs count only when the result is 1.
int ws_local_viewport_layout(int* out_x, int* out_width, int* out_total, int* out_offset) {
    int w = 0, x = 0;
    if (!local_split_in_force() || !half_viewport_usable(&w, &x)) return 0;
    const int vx = x + (g_lv.slot ? w / 2 : 0);
    if (out_x) *out_x = vx;
    const int g = w / 2, widened = ws_widened_width(w);
    const int h = (std::max(widened, g) - g) / 2;
    if (!(g < g + 2 * h && widened - g > 1)) return 0;
    if (out_width) *out_width = g;
    if (out_total) *out_total = g + 2 * h;
    if (out_offset) *out_offset = h;
    return 1;
}

int gpu_ws_netplay_local_viewport_width(void) {
    int total = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &total, nullptr) ? total : 0;
}

int gpu_ws_netplay_local_viewport_base_x(void) {
    int x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int ws_local_viewport_draw_target(int* out_x) {
    int x = 0, w = 0;
    if (!ws_local_viewport_layout(&x, nullptr, nullptr, nullptr)) return 0;
    if (!half_viewport_usable(&w, nullptr)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.height <= 0 || w <= 0) return 0;
    if (!(draw_area_right >= x && draw_area_left < x + w / 2 && draw_area_bottom >= draw_area_top)) return 0;
    if (out_x) *out_x = x;
    return 1;
}

// Recognises the opaque black line between the halves. It must lie within one pixel of the centre
// and cover the full height: with a centre of 160, x may run from 159 to 161. The mask bit of the
// colour is ignored.
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int semi) {
    if ((colour & 0x7FFFu) != 0 || semi || !ws_native_wide_active()) return 0;
    int w = 0, dxp = 0;
    if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr) || !half_viewport_usable(&w, &dxp)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int c = dxp + w / 2, dx = draw_offset_x;
    return x0 + dx >= c - 1 && c + 1 >= x1 + dx && x0 < x1 && y0 <= 0 && y1 >= info.height;
}

// The counterpart for mode 1. Only a value that is exactly half the display width is scaled, and
// the result is rounded up: 160 at 16:9 becomes (640 + 2) / 3 = 214. Everything else is returned
// unchanged.
int32_t psx_ws_local_viewport_width(int32_t v) {
    if (!g_lv.cfg || ws_mode != 1 || !split_ages_recent() || !local_gate_passes()) return v;
    const int wp = gp1_display_width();
    if (v > 0 && 2 * v == wp) {
        const int64_t n = static_cast<int64_t>(v) * ws_xden;
        return static_cast<int32_t>((n + ws_xnum - 1) / ws_xnum);
    }
    return v;
}

// Looks only at the ages and the gate, so it can report a split even when no local viewport is
// configured.
int gpu_last_frame_vertical_split_screen(void) { return split_ages_recent() && local_gate_passes(); }

void gpu_vertical_split_debug(int* out_split, int* out_left_age, int* out_right_age) {
    if (out_split) *out_split = gpu_last_frame_vertical_split_screen();
    if (out_left_age) *out_left_age = split_recent_left_age;
    if (out_right_age) *out_right_age = split_recent_right_age;
}

// Compares the current drawing area with the two halves of the display and records in
// split_trace_this which half it matches. Areas that cannot belong to a plausible split picture
// leave the record untouched.
void split_trace_note_draw_area(void) {
    const int d = gp1_display_width();
    const bool pal = video_mode != 0;
    const int top = pal ? 20 : 16, bottom = pal ? 308 : 256;
    const int y1 = static_cast<int>(v_display_y1), y2 = static_cast<int>(v_display_y2);
    int o;
    if (y1 >= y2) {
        o = 240;
    } else {
        // The line range is cut to the visible lines of the video standard, so a range reaching
        // into the blanking does not inflate the height.
        o = std::clamp(y2, top, bottom) - std::clamp(y1, top, bottom);
        if (o < 0) o = 0;
    }
    if (vres) o *= 2;
    if (display_depth || d < 256 || o < 128 || (d & 1) || display_disabled) return;
    // The displayed picture has to fit into the 1024 by 512 VRAM without wrapping.
    if (d + static_cast<int>(display_area_x) > 1024 || std::min(o, 512) + static_cast<int>(display_area_y) > 512) return;
    if (draw_area_left >= draw_area_right || draw_area_top >= draw_area_bottom) return;
    const int h = std::min(o, 512);
    SplitTrace& t = split_trace_this;
    // After a change of display size the halves seen so far are dropped, so a left half of one
    // size is not paired with a right half of another.
    if (t.display_w != 0 && (t.display_w != d || t.display_h != h)) t.left_seen = t.right_seen = 0;
    t.display_w = static_cast<uint16_t>(d);
    t.display_h = static_cast<uint16_t>(h);
    // The edges may be off by this much: 10 pixels for a width of 320, and 8 for widths up to 287.
    const int w = d > 287 ? d / 32 : 8;
    const int dx = static_cast<int>(display_area_x);
    const int a = dx + d / 2;
    const int l = draw_area_left, r = draw_area_right;
    // The extra 1 accounts for the inclusive right edge. For a 320-pixel display at x 0, the left
    // half needs l <= 10 and r from 149 to 169, the right half l from 150 to 170 and r >= 309. A
    // full-width area matches neither.
    if (l <= dx + w && r >= a - w - 1 && r <= a + w - 1) t.left_seen = 1;
    if (l >= a - w && l <= a + w && r >= dx + d - w - 1) t.right_seen = 1;
}

}  // extern "C"
