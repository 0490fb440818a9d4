// The native-wide backdrop. A game's 2D backdrop is positioned and sized for 320 pixels, so in
// mode 2 its extra columns stay empty: backdrop x stores are stretched about the centre, the
// guest's load bounds are pushed outward (preload), backdrop primitives are classified for the
// renderers, full-screen backdrop quads are stretched, and a per-frame coverage detector raises
// the veto that presents a frame at 4:3 when the backdrop falls short of the margins.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "machine/debug_hooks.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/gpu.h"
#include "machine/mod_memory.h"
#include "widescreen/ws_cull_tables.h"
#include "widescreen/ws_draw.h"

extern "C" {
// One-shot: psx_ws_backdrop_value clears it and then skips its own ring entry. The flag stays set
// if that call returns early because preload is off.
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
// 0 leaves load bounds alone, -2 derives the shift from the current margin, other negative values
// open the whole range, and positive values are a fixed shift.
int32_t g_ws_bd_margin = 0;
int ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0;
WsTagStats ws_background_tag_stats = {};
int ws_background_tags_used = 0;
uint32_t ws_background_tag_frame = 0;
int g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
// The s_ pair counts matches in the running frame; the g_ pair holds the totals of the last
// snapshot.
uint64_t s_dbg_match_n = 0, s_dbg_match_tagged = 0, g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_ws_bd_src_lo = 0, g_ws_bd_src_hi = 0;
}

namespace cvx_ws {
namespace {

// One adjusted load bound: o is the value before and fin the value after, both cut to 16 bits, and
// k is 1 for a left bound and 2 for a right one when psx_ws_backdrop_value writes the entry.
struct RingEntry {
    uint32_t f, pc;
    int16_t o, fin;
    uint32_t base, dl;
    int32_t k, wc, ext, cam, cnt;
};
RingEntry s_ring[512];
// Counts every push and is not reduced, so the newest entry sits at (s_ring_seq - 1) % 512. As 512
// divides 2^32, the position stays continuous when the counter wraps.
uint32_t s_ring_seq = 0;

// A packet tagged as background, looked up by address. The word count and hash guard against the
// same memory being reused for another packet while the tag is still young.
struct BgTag {
    uint32_t key, frame;
    uint8_t zero, used;
    uint32_t words;
    uint64_t hash;
};
BgTag s_bg[4096];

uint32_t s_src_frame = 0xFFFFFFFFu;

// Per-frame coverage map plus the results of the last evaluation. Each grid entry is a column 8
// pixels wide whose bits are rows. Starting a new frame clears the map but keeps the results and
// the veto history.
struct Bdx {
    int64_t frame = -1;
    int active = 0, pending = 0;
    int W = 0, H = 0, O = 0, x0 = 0, C = 0, S = 1, R = 0;
    int min_x = INT_MAX, max_x = INT_MIN, count = 0;
    uint32_t grid[1024] = {};
    // results
    int64_t res_frame = 0;
    int res_count = 0, res_min = 0, res_max = 0, res_offset = 0, full = 0, short_ = 0;
    uint32_t canon_pct = 0, left_pct = 0, right_pct = 0;
    int latch = 0;
    int64_t last_veto = 0;
    int flag = 0;
    int64_t flag_frame = 0;
    uint64_t evaluations = 0, vetoes = 0;
};
Bdx s_bdx;

uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }
bool nw_live() { return ws_mode == 2 && !gpu_ws_present_native_43(); }

void ring_push(const RingEntry& e) { s_ring[s_ring_seq++ % 512] = e; }

bool tags_live() {
    // A tag made at frame 100 counts through frame 102, so packets can be drawn a little after
    // they were built.
    return ws_background_tags_used && nw_live() && frame32() - ws_background_tag_frame <= 2u;
}

// Sizes the grid for the display plus both margins. W = 320, O = 53 and H = 240 give 54 columns
// starting at -53 and 30 rows of 8 lines.
void bdx_init(int64_t frame) {
    Bdx& b = s_bdx;
    const int W = ws_disp_w(), H = display_height(), O = ws_nw_configured_offset();
    b.frame = frame;
    b.active = b.pending = 1;
    b.W = W;
    b.H = H;
    b.O = O;
    // 1024 columns cover 8192 pixels; anything wider gets a grid of that size centred on the
    // display.
    if (W + 2 * O > 8192) {
        b.x0 = (W - 8192) / 2;
        b.C = 1024;
    } else {
        b.x0 = -O;
        b.C = (W + 2 * O + 7) / 8;
    }
    b.S = std::max(1, (H + 31) / 32);
    b.R = std::min(32, (H + b.S - 1) / b.S);
    b.min_x = INT_MAX;
    b.max_x = INT_MIN;
    b.count = 0;
    std::memset(b.grid, 0, sizeof b.grid);
}

}  // namespace

// The veto lasts while the latest short frame is also the one that raised the flag, and for six
// frames at most. Frames short at 100 and 104 hold it through 110. A later isolated short frame
// moves last_veto past flag_frame and so ends it.
bool backdrop_veto_holds() {
    const Bdx& b = s_bdx;
    return b.flag && b.flag_frame == b.last_veto && static_cast<uint32_t>(frame_now() - b.flag_frame) <= 6u;
}

void reset_backdrop_detector() { s_bdx = Bdx{}; }

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = on != 0; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
void gpu_ws_set_adaptive_backdrop_preload(int on) { g_ws_bd_margin = on ? -2 : 0; }

int psx_ws_backdrop_preload(void) { return psx_ws_auto_backdrop_on() && nw_live(); }

// In native wide, x is stretched about the centre so that the backdrop reaches both margins. With
// a 320 display and an offset of 53 the factor is 426 / 320, so 0 goes to -53 and 320 goes to 373.
// In the squash modes x is scaled by ws_xnum / ws_xden about the centre instead. Otherwise the
// value comes back sign-extended from its low 16 bits.
int32_t psx_ws_backdrop_x(int32_t value) {
    const int32_t x = static_cast<int16_t>(value);
    int lx = 0, lw = 0;
    const bool layout = ws_local_viewport_layout(&lx, &lw, nullptr, nullptr) != 0;
    if (nw_live()) {
        const int D = ws_disp_w();
        if (D <= 0) return x;
        const int E = D + 2 * ws_nw_configured_offset(), half = D / 2, base = layout ? lx : 0;
        const int64_t h = x - base - half;
        const int64_t p = E * h;
        // Adding half the divisor with the sign of h rounds to nearest on both sides of the
        // centre, so the two halves stay symmetrical.
        return base + half + static_cast<int32_t>((p + (h < 0 ? -half : half)) / D);
    }
    if (squash_configured() && (ws_mode == 0 || !gpu_ws_present_native_43())) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        const int c = layout ? lx + lw / 2 : (info.width ? info.width : 320) / 2;
        return c + round_div(static_cast<int64_t>(ws_xnum) * (x - c), ws_xden);
    }
    return x;
}

// Moves a left load bound down or a right one up, so the guest loads the columns the margins will
// reveal.
int32_t psx_ws_backdrop_value(int32_t value, int right, int32_t width) {
    if (!psx_ws_backdrop_preload()) return value;
    const int from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    int32_t result = value;
    if (g_ws_bd_margin == -2) {
        const int64_t M = psx_ws_x_margin(), D = ws_disp_w();
        const int64_t aw = width < 0 ? -static_cast<int64_t>(width) : width;
        int64_t d = 0;
        // The margin is converted to the backdrop's own units and rounded up, so no partly visible
        // column is missed: M = 53, width 512 and D = 320 give 84.8, hence 85.
        if (M > 0 && aw != 0 && D > 0) d = std::min<int64_t>((M * aw + D - 1) / D, 0x3FFF);
        const int64_t r = right ? static_cast<int64_t>(value) + d : static_cast<int64_t>(value) - d;
        // Keeps the bound within a non-negative signed halfword: a left bound of 40 less 85
        // becomes 0.
        result = static_cast<int32_t>(std::clamp<int64_t>(r, 0, 0x7FFF));
    } else if (g_ws_bd_margin < 0) {
        result = right ? 0x7FFF : 0;
    } else if (g_ws_bd_margin > 0) {
        result = right ? value + g_ws_bd_margin : value - g_ws_bd_margin;
    }
    if (!from_interp) {
        const int32_t mag = width < 0 ? -width : width;
        ring_push(RingEntry{frame32(), 0, static_cast<int16_t>(value), static_cast<int16_t>(result), 0, 0,
                            right ? 2 : 1, mag, 0, 0, 0});
    }
    return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t width, int32_t before, int32_t final_value, int32_t ext,
                               uint32_t cam, uint32_t cnt, uint32_t base, uint32_t dl) {
    ring_push(RingEntry{frame32(), pc, static_cast<int16_t>(before), static_cast<int16_t>(final_value), base, dl, kind,
                        width, ext, static_cast<int32_t>(cam), static_cast<int32_t>(cnt)});
}

// Writes a fragment of JSON members without the enclosing braces, oldest entry first: with
// s_ring_seq at 600 it starts at index 88. "n" is the number held, which can exceed the number
// written.
int psx_ws_backdrop_ring_json(char* buf, int size) {
    const size_t cap = buf && size > 0 ? static_cast<size_t>(size) : 0;
    size_t len = 0;
    auto out = [&](int n) {
        if (n > 0) len += static_cast<size_t>(n);
    };
    const uint32_t n = std::min<uint32_t>(s_ring_seq, 512);
    // snprintf reports the length it wanted, so len may pass cap. The tests here and at the end
    // stop the pointer from moving beyond the buffer and the remaining size from wrapping.
    out(std::snprintf(len < cap ? buf + len : nullptr, len < cap ? cap - len : 0, "\"seq\":%u,\"n\":%d,\"ents\":[",
                      s_ring_seq, static_cast<int>(n)));
    for (uint32_t i = 0; i < n; ++i) {
        // The longest entry takes fewer than 200 bytes, so each one is written whole or not at
        // all.
        if (len + 200 > cap) break;
        const RingEntry& e = s_ring[(s_ring_seq - n + i) % 512];
        out(std::snprintf(buf + len, cap - len,
                          "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
                          "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                          i ? "," : "", e.f, e.pc, e.k, e.wc, e.o, e.fin, e.ext, e.cam, e.cnt, e.base, e.dl));
    }
    out(std::snprintf(len < cap ? buf + len : nullptr, len < cap ? cap - len : 0, "]"));
    return static_cast<int>(len);
}

// The packet starts one word after the given address. An address of 0xFFFFFFFC is refused because
// that step would wrap to 0.
void gpu_ws_tag_background_prim(uint32_t address) {
    WsTagStats& st = ws_background_tag_stats;
    st.tag_calls += 1;
    uint32_t w[12];
    int n = 0;
    if (ws_mode != 2 || !wide_aspect() || (address & 3u) || address == 0xFFFFFFFCu ||
        !read_draw_packet(address + 4u, w, &n)) {
        st.tag_rejected += 1;
        return;
    }
    const uint32_t op = w[0] >> 24;
    // Accepts polygons without the semi-transparency bit, and opaque textured rectangles of
    // variable size.
    const bool ok = (op >= 0x20 && op <= 0x3F && !(op & 0x02u)) || op == 0x64 || op == 0x65;
    if (!ok) {
        st.tag_rejected += 1;
        return;
    }
    const uint32_t key = psx_gpu_packet_key(address + 4u);
    const size_t home = (key / 4) % 4096;
    BgTag* slot = nullptr;
    for (int i = 0; i < 8 && !slot; ++i) {
        BgTag& e = s_bg[(home + static_cast<size_t>(i)) % 4096];
        // Used slots are never emptied, so reaching a free one proves the key is not further along
        // and no duplicate can arise.
        if (!e.used || e.key == key) slot = &e;
    }
    // With the window full, a tag older than two frames gives way, searching from the far end. The
    // home slot is left out because it is the fallback anyway.
    for (int i = 7; i >= 1 && !slot; --i) {
        BgTag& e = s_bg[(home + static_cast<size_t>(i)) % 4096];
        if (frame32() - e.frame > 2u) slot = &e;
    }
    if (!slot) slot = &s_bg[home];
    *slot = BgTag{key, frame32(), 0, 1, static_cast<uint32_t>(n), fingerprint(w, n)};
    ws_background_tags_used = 1;
    ws_background_tag_frame = frame32();
    st.last_tag_frame = frame32();
}

int gpu_ws_background_stretch_active(void) { return tags_live() ? 1 : 0; }

// Unlike the stretch test above, this does not lapse when tagging stops.
int gpu_ws_background_requires_full_composite(void) {
    return ws_mode == 2 && wide_aspect() && (ws_background_tags_used || ws_nw_phase_backdrop || ws_nw_flat_backdrop);
}

// Returns 0 for an ordinary primitive, 1 for backdrop and 2 for a textured polygon taken by the
// nw_textured_edges option. Game tags are checked first and override the debug gate, the node role
// and the phase rule. The call also updates statistics, so it is not a pure query.
int psx_ws_prim_in_backdrop(void) {
    if (ws_mode != 2) return 0;
    const uint32_t src = gp0_cmd_source_addr;
    const bool from_mem = src != 0xFFFFFFFFu;
    const int words = gp0_words_needed;
    if (tags_live() && from_mem && words >= 1 && words <= 12 && !(src & 3u) && (src & 0x1FFFFFFFu) < 0x200000u) {
        const uint32_t key = src & 0x1FFFFFFFu;
        const size_t home = (key / 4) % 4096;
        for (int i = 0; i < 8; ++i) {
            const BgTag& e = s_bg[(home + static_cast<size_t>(i)) % 4096];
            if (!e.used || e.key != key) continue;
            WsTagStats& st = ws_background_tag_stats;
            // A known address still has to pass the age, length and content checks; failing one is
            // counted and the other rules decide.
            if (frame32() - e.frame > 2u) st.stale += 1;
            else if (e.words != static_cast<uint32_t>(words) || e.hash != exec_fingerprint()) st.guard_mismatch += 1;
            else {
                st.hit += 1;
                st.last_hit_frame = frame32();
                return 1;
            }
            break;
        }
    }
    // Tracks the range of command addresses in this frame. Primitives matched by a tag have
    // already returned and are not part of it.
    if (from_mem) {
        if (s_src_frame != frame32()) {
            s_src_frame = frame32();
            g_ws_bd_src_lo = g_ws_bd_src_hi = src;
        } else {
            g_ws_bd_src_lo = std::min(g_ws_bd_src_lo, src);
            g_ws_bd_src_hi = std::max(g_ws_bd_src_hi, src);
        }
    }
    const uint32_t op = gp0_cmd_buf[0] >> 24;
    // With a debug mode set, its match alone decides and the rules below are skipped.
    if (g_dbg_mode != 0) {
        const bool textured = (op >= 0x20 && op <= 0x3F && (op & 0x04u)) || (op >= 0x64 && op <= 0x67);
        const bool tagged = psx_ws_prim_is_tagged() != 0;
        bool match = false;
        switch (g_dbg_mode) {
            case 1: {
                const uint32_t a = src & 0x1FFFFFFFu;
                // Both ends are inclusive, but equal or reversed bounds match nothing.
                match = from_mem && g_dbg_lo < g_dbg_hi && a >= g_dbg_lo && a <= g_dbg_hi;
                break;
            }
            case 2: match = textured && (gp0_cmd_buf[2] >> 16) == g_dbg_clut; break;
            case 3: match = textured && (((gp0_cmd_buf[4] & 0xFFFFu) & 0x1FFu) == (g_dbg_clut & 0x1FFu)); break;
            case 4: match = tagged; break;
            case 5: match = textured && !tagged; break;
            case 6: match = textured; break;
            case 7: match = true; break;
            case 8: match = !textured; break;
            default: match = false; break;
        }
        if (!match) return 0;
        s_dbg_match_n += 1;
        if (tagged) s_dbg_match_tagged += 1;
        return 1;
    }
    int hud = 0, world = 0;
    if (from_mem && node_role(&hud, &world) && world) return 0;
    if (g_opt.nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 0x04u)) return 2;
    // The GPU core clears the phase flag at the first command of a frame and sets it at the
    // frame's first shaded polygon.
    if (s_bg_phase_over && s_bg_phase_frame == static_cast<int>(s_frame_count)) return 0;
    return ws_nw_phase_backdrop ? 1 : psx_ws_prim_is_tagged();
}

// Publishes the finished frame's counts before clearing the running ones. Called more than once a
// frame, it would split that frame's totals.
void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
    g_bdg_applied = g_bdg_frame_applied;
    g_bdg_prims = g_bdg_frame_prims;
    g_bdg_frame_applied = g_bdg_frame_prims = 0;
}

// Stretches xs in place about the display centre, for a quad that spans the display to within 24
// pixels and at least 64 texels. With W = 320 and an offset of 53, corners at 0 and 320 move to
// -53 and 373.
void ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* us) {
    if (ws_mode != 2 || !ws_nw_backdrop || !ws_native_wide_active()) return;
    const int off = ws_nw_configured_offset();
    if (off <= 0 || hud_anchor_side(nullptr, nullptr)) return;
    const int X = ws_disp_x(), W = ws_disp_w();
    if (W <= 0) return;
    const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int32_t u0 = *std::min_element(us, us + 4), u1 = *std::max_element(us, us + 4);
    if (x0 > X + 24 || x1 < X + W - 24 || u1 - u0 < 64) return;
    // Each vertex must lie near an extreme in both x and u, which rules out skewed or rotated
    // quads. All four are checked before any is written, so a refused quad is left untouched.
    for (int i = 0; i < 4; ++i) {
        const bool xe = xs[i] - x0 <= 24 || x1 - xs[i] <= 24, ue = us[i] - u0 <= 24 || u1 - us[i] <= 24;
        if (!xe || !ue) return;
    }
    const int64_t c = X + W / 2, E = W + 2 * off;
    for (int i = 0; i < 4; ++i) xs[i] = static_cast<int32_t>(c + round_div(E * (xs[i] - c), W));
}

// Judges the recorded frame once; pending drops first, so later calls in that frame find nothing
// to do. The display itself must be well covered before a gap in the margins counts.
void ws_bdx_evaluate(void) {
    Bdx& b = s_bdx;
    b.pending = 0;
    if (!b.active || b.count <= 0 || b.O <= 0 || b.W <= 0 || b.H <= 0) return;
    b.evaluations += 1;
    auto ceil_div = [](int a, int d) { return a >= 0 ? (a + d - 1) / d : -((-a) / d); };
    // The first column whose centre is at or past each display edge. With x0 = -53 and W = 320
    // this gives 7 and 47: column 7 is centred on 3 + 4 = 7, and column 46 on 319.
    const int c0 = std::max(0, ceil_div(-b.x0 - 4, 8)), c1 = std::min(b.C, ceil_div(b.W - b.x0 - 4, 8));
    // Shifting a 32-bit value by 32 is undefined, so a full set of rows needs its own case.
    const uint32_t rows = b.R >= 32 ? 0xFFFFFFFFu : ((1u << b.R) - 1u);
    b.res_frame = b.frame;
    b.res_count = b.count;
    b.res_min = b.min_x;
    b.res_max = b.max_x;
    b.res_offset = b.O;
    if (c1 <= c0) {
        b.full = b.short_ = 0;
        b.canon_pct = b.left_pct = b.right_pct = 0;
        return;
    }
    int64_t J = 0;
    for (int c = c0; c < c1; ++c) J += __builtin_popcount(b.grid[c] & rows);
    const int64_t N = static_cast<int64_t>(c1 - c0) * b.R;
    b.canon_pct = static_cast<uint32_t>(J * 100 / N);
    // Below 90 percent the sprites do not form a full backdrop, so uncovered margins are no reason
    // for a veto.
    if (J * 100 < N * 90) {
        b.full = b.short_ = 0;
        b.left_pct = b.right_pct = 0;
        return;
    }
    b.full = 1;
    b.short_ = 0;
    uint32_t bands = 0;
    for (int r = 0; r < b.R; ++r) {
        int covered = 0;
        for (int c = c0; c < c1; ++c) covered += (b.grid[c] >> r) & 1u;
        // Rows filled to 90 percent across the display are the ones checked in the margins: of 40
        // columns, 36 must be set. Rows the backdrop leaves open on screen are not held against it
        // outside.
        if (covered * 100 >= (c1 - c0) * 90) bands |= 1u << r;
    }
    auto side = [&](int from, int to, bool* gap) {
        int cov = 0, total = 0;
        for (int c = from; c < to; ++c) {
            cov += __builtin_popcount(b.grid[c] & bands);
            total += __builtin_popcount(bands);
        }
        *gap = cov < total;
        // A side without cells counts as fully covered.
        return total ? static_cast<uint32_t>(cov * 100 / total) : 100u;
    };
    bool lg = false, rg = false;
    b.left_pct = side(0, c0, &lg);
    b.right_pct = side(c1, b.C, &rg);
    // The grid normally reaches both outer edges and these tests stay false. They matter when it
    // was limited to 8192 pixels, where the sprites' own extent has to show that the ends are
    // reached.
    const bool left_edge = std::min(b.min_x, b.x0) > -b.O;
    const bool right_edge = b.W + b.O > std::max(b.x0 + 8 * b.C, b.max_x);
    if (lg || rg || left_edge || right_edge) {
        b.vetoes += 1;
        b.short_ = 1;
        const int64_t now = b.frame;
        // One short frame just sets the latch; a second within six frames raises the flag, so a
        // single glitch does not switch the picture. The comparison needs the previous last_veto,
        // which is why it is updated afterwards.
        if (b.latch && static_cast<uint32_t>(now - b.last_veto) <= 6u) {
            b.flag = 1;
            b.flag_frame = now;
        }
        b.latch = 1;
        b.last_veto = now;
    }
}

// Collects the textured rectangles drawn at the start of a frame. The first command below 0x60
// ends that stage and triggers the evaluation, after which later rectangles are ignored. A frame
// without such a command is evaluated when the next one begins.
void ws_bdx_note_command(uint32_t opcode) {
    if (ws_mode != 2 || ws_nw_configured_offset() <= 0) return;
    Bdx& b = s_bdx;
    const int64_t now = frame_now();
    if (b.frame != now) {
        // A frame number that went backwards makes the stored history meaningless, so everything
        // restarts.
        if (b.frame > now) b = Bdx{};
        else if (b.pending) ws_bdx_evaluate();
        bdx_init(now);
    }
    if (opcode < 0x60) {
        if (b.pending) ws_bdx_evaluate();
        return;
    }
    if (!(opcode & 0x04u) || !b.active || !b.pending) return;
    // Primitives already treated as backdrop are left out, so the map measures the remaining
    // sprites.
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() || ws_bg2d_host_packet()) return;
    const int kind = static_cast<int>((opcode >> 3) & 3u);
    // Coordinates are signed 11-bit fields at bits 0 and 16; shifting up and back extends the
    // sign, so 0x7FB reads as -5.
    int32_t x = static_cast<int32_t>(gp0_cmd_buf[1] << 21) >> 21, y = static_cast<int32_t>(gp0_cmd_buf[1] << 5) >> 21;
    x += draw_offset_x;
    y += draw_offset_y;
    int w, h;
    // The size field gives 1, 8 or 16 pixels, and 0 means the size is in the fourth command word,
    // after the texture coordinates.
    if (kind) w = h = kind == 1 ? 1 : kind == 2 ? 8 : 16;
    else {
        w = static_cast<int>(gp0_cmd_buf[3] & 0x3FFu);
        h = static_cast<int>((gp0_cmd_buf[3] >> 16) & 0x1FFu);
    }
    if (w <= 0 || h <= 0) return;
    b.count += 1;
    b.min_x = std::min(b.min_x, x);
    b.max_x = std::max(b.max_x, x + w);
    uint32_t mask = 0;
    for (int r = 0; r < b.R; ++r) {
        const int cy = r * b.S + b.S / 2;
        if (cy >= y && cy < y + h) mask |= 1u << r;
    }
    if (!mask) return;
    for (int c = 0; c < b.C; ++c) {
        const int cx = b.x0 + 8 * c + 4;
        if (cx >= x && cx < x + w) b.grid[c] |= mask;
    }
}

// Reports the last evaluated frame, which may be older than the one being collected. The x range
// reads 0 until an evaluation has had sprites.
int gpu_ws_get_backdrop_debug(WsBackdropDebug* out) {
    if (!out) return 0;
    const Bdx& b = s_bdx;
    out->veto = backdrop_veto_holds() ? 1 : 0;
    out->eval_frame = static_cast<uint32_t>(b.res_frame);
    out->rects = static_cast<uint32_t>(b.res_count);
    out->last_short = static_cast<uint32_t>(b.last_veto);
    out->full = b.full;
    out->short_ = b.short_;
    out->x[0] = b.res_count ? b.res_min : 0;
    out->x[1] = b.res_count ? b.res_max : 0;
    out->reveal = b.res_offset;
    out->canon_pct = b.canon_pct;
    out->left_pct = b.left_pct;
    out->right_pct = b.right_pct;
    out->evaluations = b.evaluations;
    out->short_frames = b.vetoes;
    return 1;
}

}  // extern "C"

// Tag entries are left in place; they lapse by frame age.
void cvx_ws_backdrop_reset_all() {
    g_ws_bd_margin = 0;
    ws_nw_backdrop = ws_nw_flat_backdrop = ws_nw_phase_backdrop = 0;
    g_dbg_mode = 0;
}

// Puts the settings back to a 4:3 setup and clears per-frame state. The refresh runs last, when
// the tables and options above are already at their defaults.
extern "C" void gpu_ws_reset_all(void) {
    cvx_ws::reset_cull_tables();
    cvx_ws::reset_aspect_tables();
    cvx_ws::g_opt = cvx_ws::Options{};
    cvx_ws::g_lv = cvx_ws::LocalViewport{};
    gpu_ws_set_precise_nclip(0);
    ws_margin_override = -1;
    g_ws_tex_edge_pct = 0;
    ws_clear_reveal = 0;
    gpu_ws_set_gte_sxy_tracking(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_reset_frame_state();
    cvx_ws_backdrop_reset_all();
    cvx_ws::reset_prepass();
    cvx_ws::clear_draw_tags();
    cvx_ws::reset_backdrop_detector();
    cvx_ws::reset_bg2d();
    cvx_ws::refresh_interp_live();
}
