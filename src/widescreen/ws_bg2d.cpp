// Camera view, view layers and 2D background column streaming. The view divides the native-wide
// margins between left and right from where the camera stands in the level; parallax layers may
// each get their own view; and a scrolling 2D game that streams tile columns into a ring for
// 4:3 is told to draw, start and stream wider, while the host refills the extra ring columns from
// the game's block map. The guest layout (layer records, block map, tile graphics, ring) is the
// one title's that the streaming serves: a game with another layout needs its own refill.
#include <algorithm>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/memory.h"
#include "widescreen/ws_draw.h"

extern "C" {
// Guest layout of the layer records, with defaults that gpu_ws_bg2d_configure overwrites and
// reset_bg2d leaves alone. The refill and the validation clamp the count to 8.
uint32_t g_bg2d_layer_base = 0x800971F8u, g_bg2d_layer_struct_stride = 84, g_bg2d_layer_count = 3;
// Each layer's ring is 32 rows of g_bg2d_ring_cols halfwords, so 64 columns take 4096 bytes and
// layer i starts at base + i * 4096. A column count of 0 is read as 64.
uint32_t g_bg2d_ring_base = 0x800A21B8u, g_bg2d_ring_cols = 64;
uint32_t g_bg2d_map_size_addr = 0x800CD338u, g_bg2d_layer_stride_addr = 0x8008EC10u, g_bg2d_packet_cap = 1000;
// g_bg2d_native_cols holds the last count the game passed to psx_ws_bg2d_cols; the refill and the
// validation size their walk from it.
int g_bg2d_parent_links = 1, g_bg2d_native_cols = 21, g_kvx2_freshfix = 1, g_kvx2_refill_cols = 0;
int64_t g_kvx2_refill_frame = -1;
uint64_t g_kvx2_void_generation = 1;
// A nonzero size means a host packet arena is installed: guest streaming and ring refills then
// stand down, and packets inside the arena carry their own view.
uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0;
uint64_t g_bg2d_host_generation = 0;
// Set between begin and end of a view layer, -1 otherwise; with -1 layer_view skips the per-layer
// adjustment and gives the camera's split.
int ws_view_layer = -1;
uint32_t ws_view_independent_mask = 0;
}

namespace cvx_ws {
namespace {

// Guest address range [start, end) of the packets built for one layer, the frame it was begun in
// and the view to draw it with. Equal start and end match no packet.
struct ViewLayer {
    uint32_t start, end;
    int64_t frame;
    WsView view;
};
ViewLayer s_layers[8];
int64_t s_void_frame = -1;

// The camera can be followed only when all four guest addresses are set and no manual view
// overrides them; sample_view reads through these addresses without checking them again.
bool addr_anchored() {
    return !g_opt.view_manual && g_opt.view_camera && g_opt.view_min && g_opt.view_max && g_opt.view_active;
}
bool view_anchored_any() { return g_opt.view_manual || addr_anchored(); }
bool wide_ok() { return ws_native_wide_active() && ws_disp_w() <= 384; }
bool streaming() { return g_bg2d_host_size == 0 && wide_ok(); }
// Pixels to whole 16-pixel columns, rounded up so that a partly visible column is still drawn: 53
// gives 4, and zero or less gives 0.
int ceil16(int v) { return v > 0 ? (v + 15) / 16 : 0; }
int16_t rd16(uint32_t a) { return static_cast<int16_t>(psx_guest_read_half(a)); }
// Guest memory is little-endian and read here by halfword, so an odd address takes the high byte
// of the halfword below it.
uint8_t rd8(uint32_t a) { return static_cast<uint8_t>(psx_guest_read_half(a & ~1u) >> ((a & 1u) * 8)); }
uint32_t rd32(uint32_t a) { return peek_word(a); }

uint32_t layer_addr(int i) { return g_bg2d_layer_base + static_cast<uint32_t>(i) * g_bg2d_layer_struct_stride; }

// Splits the total margin 2 * O between the sides by the room the level has on each, and stamps
// the frame so layer_view can tell whether the result is fresh. The two sides and the two pads add
// up to 2 * O.
void sample_view() {
    const int64_t now = frame_now();
    WsView v{};
    if (ws_native_wide_active()) {
        const int O = ws_nw_configured_offset();
        const int mn = g_opt.view_bounds_override ? g_opt.view_bounds_min : rd16(g_opt.view_min);
        const int mx = g_opt.view_bounds_override ? g_opt.view_bounds_max : rd16(g_opt.view_max);
        const int cx = rd16(g_opt.view_camera);
        // No margin, inverted bounds or a camera outside them gives no usable position, so the
        // margins stay evenly split.
        if (O <= 0 || mx < mn || cx < mn || cx > mx) {
            v = WsView{O, O, 0, 0, 0};
        } else {
            const int a = cx - mn, T = 2 * O;
            // The right side takes its own half plus whatever the left cannot fill, limited by the
            // level's end; the left then gets the rest. With O = 53, bounds 0 to 1000 and the
            // camera at 20, right is min(980, 106 - 20) = 86, left is 20 and shift is -33. At 990,
            // right is 10, left is 96 and shift is 43.
            v.right = std::min(mx - cx, T - std::min(O, a));
            v.left = std::min(a, T - v.right);
            // Only a level too short for both margins leaves a remainder. With O = 53, bounds 0 to
            // 40 and the camera at 20, each side gets 20 and the remaining 66 is padded 33 and 33;
            // an odd pixel goes to the right.
            const int pad = T - v.left - v.right;
            v.pad_left = pad / 2;
            v.pad_right = pad - v.pad_left;
            v.shift = v.left + v.pad_left - O;
        }
        if (rd8(g_opt.view_active) == 0) v = WsView{O, O, 0, 0, 0};
    }
    g_opt.view = v;
    g_opt.view_frame = now;
}

// Starts from an even split, replaces it with the sampled view if that is from this frame or the
// last, then lets a layer flagged in the independent mask use its own scroll and block range. The
// layer record must also have bit 7 of byte 82 set, the case in which layer_walk adds no parent
// scroll.
void layer_view(WsView* out, int index) {
    const int O = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
    WsView v{O, O, 0, 0, 0};
    const int64_t now = frame_now();
    if (view_anchored_any() && wide_ok() && (g_opt.view_frame == now || g_opt.view_frame == now - 1)) v = g_opt.view;
    if (ws_native_wide_active() && index >= 0 && index <= 7 && ws_disp_w() <= 384 &&
        ((ws_view_independent_mask >> index) & 1u) && (rd8(layer_addr(index) + 82) & 0x80u)) {
        const int x = rd16(layer_addr(index) + 10);
        // Blocks are 256 pixels wide and the last block is inclusive, so the layer covers pixels N
        // up to but not including M.
        const int N = rd8(layer_addr(index) + 77) * 256, M = (rd8(layer_addr(index) + 78) + 1) * 256;
        const int D = ws_disp_w(), L = D + 2 * O;
        // The layer is narrower than the widened screen. With a host arena it is centred between
        // pads; without one the view chosen above stands.
        if (M - N < L) {
            if (g_bg2d_host_size && M > N) {
                v.pad_left = (L + N - M) >> 1;
                v.pad_right = L + N - M - v.pad_left;
                v.left = N < x ? x - N : 0;
                v.right = x + D < M ? M - x - D : 0;
                v.shift = (x - N) + v.pad_left - O;
            }
        } else if (x >= N && M >= x + D) {
            // Keeps the camera's shift as far as the layer allows: no further left than N, and far
            // enough left that the right edge stays within M. With D = 320, O = 53, N = 0, M = 512
            // and no camera shift, x = 10 gives left 10 and right 96, while x = 190 gives left 104
            // and right 2, which ends exactly at 512.
            v.left = std::max(std::min(x - N, v.shift + O), L - (M - x));
            v.right = 2 * O - v.left;
            v.shift = v.left - O;
        }
    }
    *out = v;
}

// One layer's scroll (with its parent's), block range and ring rows as the refill and the
// validation walk them.
struct LayerWalk {
    int sx, sy, first_block, last_block, top, rows;
    uint32_t row0, ring;
};

LayerWalk layer_walk(uint32_t i, uint32_t count, uint32_t cols) {
    const uint32_t la = layer_addr(static_cast<int>(i));
    LayerWalk w{};
    w.sx = rd16(la + 10);
    w.sy = rd16(la + 14);
    const uint8_t link = rd8(la + 82);
    // Byte 82 is a parent's index when bit 7 is clear and it names an existing layer. One level is
    // followed: the parent's own link is not read.
    if (g_bg2d_parent_links && !(link & 0x80u) && link < count) {
        w.sx += rd16(layer_addr(link) + 10);
        w.sy += rd16(layer_addr(link) + 14);
    }
    w.first_block = rd8(la + 77);
    w.last_block = rd8(la + 78);
    // The walk starts one tile above the scroll, or at 0 near the top of the map, where one row
    // fewer is needed. A scroll of 40 gives top 24, 18 rows and ring row 1; a scroll of 5 gives
    // top 0 and 17 rows.
    w.top = std::max(w.sy - 16, 0);
    w.rows = w.sy - 16 >= 0 ? 18 : 17;
    w.row0 = static_cast<uint32_t>((w.top % 512) / 16);
    w.ring = g_bg2d_ring_base + i * cols * 64;
    return w;
}

// The block column of pixel x (x >= 0), or -1 when the column is skipped (left of the first
// block, or beyond the last one with the scroll past the map).
int column_block(const LayerWalk& w, int x) {
    if (x < w.first_block * 256) return -1;
    int F = x / 256;
    // Past the last block the layer repeats from its first, as long as the scroll itself is still
    // on the map. With blocks 2 to 5, pixel 1600 is in block 6 and reads block 2.
    if (F > w.last_block) {
        if (w.sx >= (w.last_block + 1) * 256) return -1;
        F = w.first_block + (F - w.last_block - 1);
    }
    return F;
}

// Guest addresses of ring row r's cell of ring column c, and of the map tile at pixel row py.
uint32_t ring_cell(const LayerWalk& w, uint32_t cols, int r, uint32_t c) {
    // Rows wrap at 32, the ring's 512-pixel height, so a walk that begins near the bottom
    // continues at row 0.
    return w.ring + ((w.row0 + static_cast<uint32_t>(r)) % 32) * cols * 2 + c * 2;
}
uint32_t map_tile(uint32_t i, uint32_t map, uint32_t gfx, uint32_t map_w, uint32_t layer_stride, int F, int x, int py) {
    // The block map holds one byte per 256-pixel block, and each block is 16 by 16 halfword tiles,
    // 512 bytes. For x = 300 and py = 40 in block column 1, the tile is at row 2, column 2: 68
    // bytes into the block's data.
    const uint32_t block =
        rd8(map + static_cast<uint32_t>(py / 256) * map_w + i * layer_stride + static_cast<uint32_t>(F));
    return gfx + block * 512 + static_cast<uint32_t>((py / 16) % 16) * 32 + static_cast<uint32_t>((x / 16) % 16) * 2;
}

// Rewrites the visible rows of each layer's ring columns from the block map, native columns
// included, using the same per-layer view that the column hooks report to the game. Both must
// agree, or the game would draw columns that were not refilled.
void refill_rings() {
    g_kvx2_refill_cols = 0;
    const uint32_t count = std::min<uint32_t>(g_bg2d_layer_count, 8);
    const uint32_t cols = g_bg2d_ring_cols ? g_bg2d_ring_cols : 64;
    const uint32_t map_w = rd8(g_bg2d_map_size_addr);
    const uint32_t layer_stride = static_cast<uint16_t>(rd16(g_bg2d_layer_stride_addr));
    // The map and tile graphics pointers come from the scratchpad on each call, so a pointer the
    // game has changed is picked up by the next refill.
    const uint32_t map = rd32(0x1F800004u), gfx = rd32(0x1F800008u);
    for (uint32_t i = 0; i < count; ++i) {
        const LayerWalk w = layer_walk(i, count, cols);
        WsView v;
        layer_view(&v, static_cast<int>(i));
        // Column 0 is the first native column. With margins of 53 on both sides and 21 native
        // columns the walk runs from -4 to 24.
        const int first = -(v.left > 0 ? (v.left + 15) / 16 : 0), last = ceil16(v.right) + g_bg2d_native_cols - 1;
        for (int c = first; c <= last; ++c) {
            const int x = w.sx + 16 * c;
            // Left of the map there is no tile, so the cells are zeroed; otherwise tiles left from
            // another part of the ring would show. The remainder is taken twice because C++ keeps
            // the sign: scroll 32 and c = -4 give -2, which becomes ring column 62 of 64.
            if (x < 0) {
                const int n = static_cast<int>(cols);
                const uint32_t rc = static_cast<uint32_t>(((c + w.sx / 16) % n + n) % n);
                for (int r = 0; r < w.rows; ++r) psx_host_write_half(ring_cell(w, cols, r, rc), 0);
                continue;
            }
            const int F = column_block(w, x);
            // Without a map width or either pointer the column is neither written nor counted. A
            // column that column_block skips is counted, but its cells keep their contents.
            if (F >= 0 && (map_w == 0 || map == 0 || gfx == 0)) continue;
            g_kvx2_refill_cols += 1;
            if (F < 0) continue;
            // The ring column follows from the map pixel, not from the screen: with 64 columns the
            // ring repeats after 1024 pixels, so x = 1100 lands in column 4.
            const uint32_t dst = static_cast<uint32_t>((x % (16 * static_cast<int>(cols))) / 16);
            for (int r = 0; r < w.rows; ++r)
                psx_host_write_half(ring_cell(w, cols, r, dst),
                                    static_cast<uint16_t>(rd16(map_tile(i, map, gfx, map_w, layer_stride, F, x, w.top + 16 * r))));
        }
    }
}

// Runs once per frame, from whichever of the column count or start column hooks comes first. The
// view is sampled before the refill because the refill's column range depends on it.
void per_frame_step() {
    const int64_t now = frame_now();
    if (g_kvx2_refill_frame == now) return;
    g_kvx2_refill_frame = now;
    if (addr_anchored()) sample_view();
    if (g_bg2d_host_size == 0 && g_kvx2_freshfix && wide_ok() && ws_nw_configured_offset() > 0) refill_rings();
}

WsView current_layer_view() {
    WsView v;
    layer_view(&v, ws_view_layer);
    return v;
}

}  // namespace

void reset_bg2d() {
    g_bg2d_host_base = g_bg2d_host_size = 0;
    g_bg2d_host_generation = 0;
    ws_view_layer = -1;
    ws_view_independent_mask = 0;
    for (ViewLayer& l : s_layers) l = ViewLayer{};
    g_kvx2_refill_frame = -1;
    g_kvx2_freshfix = 1;
    g_bg2d_parent_links = 1;
    g_bg2d_native_cols = 21;
    s_void_frame = -1;
}

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

// Values are stored as given; a ring width of 0 and a layer count above 8 are handled where they
// are used.
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int on) { return g_bg2d_parent_links = on != 0; }
int gpu_ws_kvx2_set_freshfix(int on) { return g_kvx2_freshfix = on != 0; }
int gpu_ws_kvx2_freshfix_get(void) { return g_kvx2_freshfix; }
int gpu_ws_kvx2_refill_cols(void) { return g_kvx2_refill_cols; }

// The base is reduced to a physical address. It must be 32-byte aligned and the arena must hold at
// least one 32-byte slot; otherwise the size becomes 0 and no arena counts as installed.
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    g_bg2d_host_base = base & 0x1FFFFFFFu;
    g_bg2d_host_size = (size >= 32 && (g_bg2d_host_base & 31u) == 0) ? size : 0;
}

int gpu_ws_bg2d_host_arena_installed(void) { return g_bg2d_host_size != 0; }

// Returns the physical address of the arena slot the current GP0 command came from, or 0. The
// command word sits 4 bytes into its slot, so with base 0x100000 a source of 0x100024 belongs to
// slot 0x100020.
uint32_t ws_bg2d_host_packet(void) {
    if (g_bg2d_host_size == 0 || gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    const uint32_t a = gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (a < g_bg2d_host_base + 4u || (a - g_bg2d_host_base) % 32u != 4u) return 0;
    const uint32_t slot = a - 4u;
    // Summed in 64 bits so that a large arena size cannot wrap and reject a valid slot or accept a
    // wrong one.
    if (static_cast<uint64_t>(slot) + 32u > static_cast<uint64_t>(g_bg2d_host_base) + g_bg2d_host_size) return 0;
    // The marker in the slot's last word tells a host packet from other contents; its top bit is
    // ignored.
    const uint32_t marker = peek_word(a + 24u) & 0x7FFFFFFFu;
    return marker == 0x58324247u || marker == 0x58324248u ? slot : 0;
}

// Only one of the two markers stores a bank, in the upper half of the word whose lower half is the
// view shift; other packets report 0.
int ws_bg2d_host_packet_bank(void) {
    const uint32_t slot = ws_bg2d_host_packet();
    if (!slot || (peek_word(slot + 28u) & 0x7FFFFFFFu) != 0x58324248u) return 0;
    return static_cast<int>(peek_word(slot + 16u) >> 16);
}

void ws_view_sample(void) {
    if (addr_anchored() && wide_ok()) sample_view();
}

// Opens a layer with an empty address range, so its packets match nothing until the end call
// closes it. Beginning layer 0 with an arena installed advances the host generation even when no
// view is anchored.
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t address, uint32_t mask) {
    if (g_bg2d_host_size && index == 0) g_bg2d_host_generation += 1;
    if (addr_anchored() && wide_ok()) sample_view();
    if (view_anchored_any() && wide_ok() && index >= 0 && index <= 7) {
        ws_view_layer = index;
        ws_view_independent_mask = mask;
        const uint32_t a = address & 0x1FFFFFFFu;
        s_layers[index].start = s_layers[index].end = a;
        s_layers[index].frame = frame_now();
    }
}

// Stores the view along with the range, so packets executed later use the one their columns were
// built for, even if the camera is sampled again meanwhile.
void gpu_ws_bg2d_end_view_layer(int index, uint32_t end_address) {
    if (!(view_anchored_any() && wide_ok() && index >= 0 && index <= 7)) return;
    s_layers[index].end = end_address & 0x1FFFFFFFu;
    WsView v;
    layer_view(&v, index);
    ws_view_layer = -1;
    s_layers[index].view = v;
}

// Returns the display width on success; 0 means the output was not written.
int gpu_ws_bg2d_get_view(int index, WsView* out) {
    if (!out || !wide_ok()) return 0;
    layer_view(out, index);
    return ws_disp_w();
}

// ws_view_packet: a host column packet carries its own view; otherwise, while the view is
// anchored, a packet inside a view layer's address range (this frame or the last) takes that
// layer's stored view; otherwise the camera view.
void ws_view_packet(WsView* out) {
    if (!out) return;
    if (g_bg2d_host_size && ws_bg2d_host_packet()) {
        const uint32_t a = gp0_cmd_source_addr & 0x1FFFFFFFu;
        const uint32_t marker = peek_word(a + 24u) & 0x7FFFFFFFu;
        const uint32_t w3 = peek_word(a + 12u);
        // With the bank marker the upper half of this word is the bank, so the shift is a
        // sign-extended 16-bit value; with the other marker it takes the full word.
        const int32_t x = marker == 0x58324248u ? static_cast<int16_t>(w3) : static_cast<int32_t>(w3);
        const int32_t pl = static_cast<int32_t>(peek_word(a + 16u)), pr = static_cast<int32_t>(peek_word(a + 20u));
        const bool nw = ws_native_wide_active() != 0;
        const int off = ws_nw_configured_offset();
        // Recovers the side margins from shift and pads, the inverse of sample_view: with offset
        // 53, shift -33 and no pads, left is 20 and right is 106 - 20 = 86.
        const int32_t m = nw ? x + off - pl : x - pl, e = nw ? 2 * off : 0;
        *out = WsView{m, e - m - pl - pr, x, pl, pr};
        return;
    }
    if (view_anchored_any() && wide_ok() && gp0_cmd_source_addr != 0xFFFFFFFFu) {
        const uint32_t a = gp0_cmd_source_addr & 0x1FFFFFFFu;
        const int64_t now = frame_now();
        for (const ViewLayer& l : s_layers) {
            if ((l.frame == now || l.frame == now - 1) && a >= l.start && a < l.end) {
                *out = l.view;
                return;
            }
        }
    }
    ws_view_current(out);
}

void ws_nw_apply_packet_view(void) {
    // Without an anchored view the surface's view is off whatever the packet: no lookups.
    if (!view_anchored_any()) {
        gr_wide_set_view(0, 0, 0, 0);
        return;
    }
    if (!ws_native_wide_active()) return;
    const int enabled = ws_disp_w() <= 384;
    int hud = 0, world = 0;
    const bool world_role = node_role(&hud, &world) && world;
    bool zero = false;
    // HUD that is tied to a screen side must not move with the camera's split, so it gets a zero
    // shift and no pads. The address range applies only when its low end is below its high end and
    // the command has a source address.
    if (!world_role) {
        const uint32_t a = gp0_cmd_source_addr & 0x1FFFFFFFu;
        const bool left_hud = gp0_cmd_source_addr != 0xFFFFFFFFu && g_opt.nw_left_hud_lo < g_opt.nw_left_hud_hi &&
                              a >= g_opt.nw_left_hud_lo && a < g_opt.nw_left_hud_hi;
        zero = left_hud || hud_anchor_side(nullptr, nullptr);
    }
    if (zero) {
        gr_wide_set_view(enabled, 0, 0, 0);
        return;
    }
    WsView v;
    ws_view_packet(&v);
    gr_wide_set_view(enabled, v.shift, v.pad_left, v.pad_right);
}

// Without an arena this is always 0; with one, host packets qualify outright and other packets
// only as world nodes in native-wide mode.
int ws_wide_x_packet(void) {
    if (!g_bg2d_host_size) return 0;
    if (ws_bg2d_host_packet()) return 1;
    int hud = 0, world = 0;
    return ws_native_wide_active() && node_role(&hud, &world) && world;
}

int psx_ws_bg2d_cols(int n) {
    // Stored before the frame step, because a refill started there takes its column range from
    // this count.
    g_bg2d_native_cols = n;
    per_frame_step();
    if (!streaming()) return n;
    const WsView v = current_layer_view();
    // With margins of 20 and 86 the sides round up to 2 and 6 columns, so 21 becomes 29.
    return n + ceil16(v.left) + ceil16(v.right);
}

int psx_ws_bg2d_startcol(int s, int m) {
    per_frame_step();
    if (!streaming()) return s & m;
    const WsView v = current_layer_view();
    // The mask wraps a start left of column 0 to the end of the ring, so m must be a power of two
    // less one: start 1 with a margin of 53 and mask 63 gives 61.
    return v.left > 0 ? (s - ceil16(v.left)) & m : s & m;
}

int psx_ws_bg2d_startx(int x) {
    if (!streaming()) return x;
    const WsView v = current_layer_view();
    // Moves the start by the same rounded column count as psx_ws_bg2d_startcol; a different
    // rounding would put tiles at the wrong screen position.
    return v.left > 0 ? x - 16 * ceil16(v.left) : x;
}

int psx_ws_bg2d_stream_left(int x) { return psx_ws_bg2d_startx(x); }

int psx_ws_bg2d_stream_right(int x) {
    if (!streaming()) return x;
    return x + 16 * ceil16(current_layer_view().right);
}

// The game's own cap holds while nothing is widened; extra columns need more packets, so the
// configured cap replaces it once either side has a margin.
int psx_ws_bg2d_undercap(int count, int cap) {
    if (!streaming()) return count < cap;
    const WsView v = current_layer_view();
    const bool widens = v.left > 0 || ceil16(v.right) > 0;
    return widens ? count < static_cast<int>(g_bg2d_packet_cap) : count < cap;
}

int psx_ws_kvx2_bg_cols(int n) { return psx_ws_bg2d_cols(n); }
int psx_ws_kvx2_bg_startcol(int s, int m) { return psx_ws_bg2d_startcol(s, m); }
int psx_ws_kvx2_bg_startx(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_kvx2_bg_stream_left(int x) { return psx_ws_bg2d_stream_left(x); }
int psx_ws_kvx2_bg_stream_right(int x) { return psx_ws_bg2d_stream_right(x); }
int psx_ws_kvx2_bg_undercap(int count) { return psx_ws_bg2d_undercap(count, 1000); }
uint32_t psx_ws_kvx2_bg_bufbase(uint32_t base) { return base; }

// Refills at once, without the once-per-frame guard and without marking the frame as done.
void psx_ws_kvx2_bg_refill_all(void) {
    if (streaming() && g_kvx2_freshfix && ws_nw_configured_offset() > 0) refill_rings();
}

// Acts at most once per frame, in mode 2 with reveal clearing on. The generation advances even
// with a host arena, but the margins of up to four framebuffers are cleared only without one.
void psx_ws_kvx2_bg_stage_init(void) {
    if (!ws_clear_reveal || ws_mode != 2) return;
    const int64_t now = frame_now();
    if (s_void_frame == now) return;
    s_void_frame = now;
    g_kvx2_void_generation += 1;
    if (g_bg2d_host_size) return;
    for (int i = 0; i < ws_fb_n && i < 4; ++i) gr_wide_clear_margins(static_cast<int>(ws_fb_base[i]), 0, 512, 0, 3);
}

// Compares the ring with the block map over the native columns, changing nothing. It returns the
// number of cells compared, so 0 mismatches mean little when the result is 0, as with a missing
// map. Columns left of the map or skipped by column_block are not counted.
int gpu_ws_kvx2_validate(int* mismatches) {
    int compared = 0, diff = 0;
    const uint32_t count = std::min<uint32_t>(g_bg2d_layer_count, 8);
    const uint32_t cols = g_bg2d_ring_cols ? g_bg2d_ring_cols : 64;
    const uint32_t map_w = rd8(g_bg2d_map_size_addr);
    const uint32_t layer_stride = static_cast<uint16_t>(rd16(g_bg2d_layer_stride_addr));
    const uint32_t map = rd32(0x1F800004u), gfx = rd32(0x1F800008u);
    for (uint32_t i = 0; i < count && map_w && map && gfx; ++i) {
        const LayerWalk w = layer_walk(i, count, cols);
        for (int c = 0; c < g_bg2d_native_cols; ++c) {
            const int x = w.sx + 16 * c;
            const int F = x < 0 ? -1 : column_block(w, x);
            if (F < 0) continue;
            const uint32_t dst = static_cast<uint32_t>((x % (16 * static_cast<int>(cols))) / 16);
            for (int r = 0; r < w.rows; ++r) {
                const uint16_t want =
                    static_cast<uint16_t>(rd16(map_tile(i, map, gfx, map_w, layer_stride, F, x, w.top + 16 * r)));
                compared += 1;
                diff += want != static_cast<uint16_t>(rd16(ring_cell(w, cols, r, dst)));
            }
        }
    }
    if (mismatches) *mismatches = diff;
    return compared;
}

}  // extern "C"
