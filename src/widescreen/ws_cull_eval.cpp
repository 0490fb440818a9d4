// The cull margin and the evaluators that widen one shape of guest comparison each, the
// native-wide NCLIP rescue, and what the layer learns from the GTE (projection counts are in
// ws_scene.cpp; screen-point tracking and the precise-NCLIP switch are here).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gte/gte_correction.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "widescreen/ws_cull_tables.h"
#include "widescreen/ws_internal.h"

namespace cvx_ws {

// Holds just the configured switch. Whether precise NCLIP takes effect also depends on the local
// view and the margin, which gpu_ws_precise_nclip_enabled and psx_ws_nclip_branch test on their
// own.
int g_precise_nclip_cfg = 0;

namespace {

// Keeps the low 29 address bits, so a pc of 0x80012340 and a table entry of 0x00012340 compare
// equal.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Sign-extends the low half and drops the upper one: 0xFFF6 becomes -10.
inline int32_t s16(uint32_t x) { return static_cast<int16_t>(x & 0xFFFFu); }

// While this holds, psx_ws_x_margin gives 0 and the evaluators fall back to the unwidened
// comparison.
bool local_view_suppressed() { return g_lv.view_only && !g_lv.view_scope; }

// One player's viewport width under the local split, else 0.
int local_half_width() {
    int w = 0;
    if (local_split_in_force() && half_viewport_usable(&w, nullptr)) return w / 2;
    return 0;
}

// Base margin; `widening` is false when nothing is widened. The override is reported apart.
int32_t base_margin(bool* widening) {
    *widening = true;
    // Here the native-wide offset is the margin itself, with no squash ratio involved; either view
    // option doubles it.
    if (ws_mode == 2 && wide_aspect()) {
        const int off = ws_nw_configured_offset();
        return (g_opt.view_camera || g_opt.view_manual) ? 2 * off : off;
    }
    if (ws_xnum == ws_xden || ((ws_mode == 1 || ws_mode == 2) && gpu_ws_present_native_43())) {
        *widening = false;
        // The flag tells this 0 apart from a computed margin of 0, to which the guard pixels would
        // still be added.
        return 0;
    }
    const int32_t h = ws_cull_half_width();
    // Extra pixels per side, rounded. A 3/4 ratio with a half width of 160 gives (1 * 160 + 1) / 3
    // = 53.
    return ((ws_xden - ws_xnum) * h + ws_xnum / 2) / ws_xnum;
}

// Rounds n / d to nearest with halves away from zero (d > 0).
int64_t div_round(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// The 1 MiB grid of GTE screen-point stamps, allocated on first use.
uint16_t* s_sxy_grid = nullptr;
int s_sxy_tracking = 0;

// Shifts signed coordinates to start at 0 and wraps them at 1024 by 512, so the index stays inside
// the grid for every input. Point (0, 0) lands at 256 * 1024 + 512 = 262656.
inline size_t sxy_cell(int x, int y) {
    return static_cast<size_t>(((y + 256) & 511) * 1024 + ((x + 512) & 1023));
}

}  // namespace
}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

// Under a local split the half is taken from one player's viewport, not the whole display. A width
// below 64 is treated as unusable and replaced by 160, half of 320.
int ws_cull_half_width(void) {
    if (const int g = local_half_width()) return g < 64 ? 160 : g / 2;
    const int w = gp1_display_width();
    return w < 64 ? 160 : w / 2;
}

// Order of precedence: local suppression, then the override, then the computed margin. An override
// of 0 or more is returned as it is, without guard pixels; a negative one means none is set.
int32_t psx_ws_x_margin(void) {
    if (local_view_suppressed()) return 0;
    if (ws_margin_override >= 0) return ws_margin_override;
    bool widening;
    const int32_t m = base_margin(&widening);
    return widening ? m + g_cull_guard_pixels : 0;
}

// Adds the second guard on top of the margin, an override included, but leaves 0 at 0 so an
// unwidened picture activates nothing early.
int32_t psx_ws_activation_margin(void) {
    const int32_t m = psx_ws_x_margin();
    return m > 0 ? m + g_activation_guard_pixels : 0;
}

// Converts the margin from display pixels to units of a 320-wide screen. At width 640 a margin of
// 106 gives (106 * 160 + 160) / 320 = 53. Widths of 320, 321 and below 64 pass the margin through.
int32_t psx_ws_x_margin_320(void) {
    const int32_t m = psx_ws_x_margin();
    int f = local_half_width();
    if (!f) f = gp1_display_width();
    if (f >= 64 && f != 320 && f != 321) return static_cast<int32_t>((static_cast<int64_t>(m) * 160 + f / 4) / (f / 2));
    return m;
}

// Moves a right edge outward: with margin 53, x < 320 becomes x < 373. The immediate must arrive
// already sign-extended, since all 32 bits are used.
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm) {
    return static_cast<int32_t>(v) < static_cast<int32_t>(imm) + psx_ws_x_margin() ? 1u : 0u;
}

// Takes the instruction word and extracts its immediate. Subtracting moves a left edge outward: x
// < 0 becomes x < -53 at margin 53.
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word) {
    return static_cast<int32_t>(v) < s16(word) - psx_ws_x_margin() ? 1u : 0u;
}

uint32_t psx_ws_cull_bltz(uint32_t v) { return static_cast<int32_t>(v) < -psx_ws_x_margin() ? 1u : 0u; }

// Opposite of psx_ws_cull_bltz for margins of 0 and up; a negative margin counts as 0 here.
uint32_t psx_ws_cull_bgez(uint32_t v) {
    const int32_t m = psx_ws_x_margin();
    return static_cast<int32_t>(v) >= -(m > 0 ? m : 0) ? 1u : 0u;
}

// The coordinate sits in the upper half of the register, so the margin is scaled by 65536: 53
// becomes 3473408. The 64-bit arithmetic keeps a large margin from overflowing.
uint32_t psx_ws_cull_bltz_hi(uint32_t v) {
    const int64_t m = psx_ws_x_margin();
    return static_cast<int64_t>(static_cast<int32_t>(v)) < -(m > 0 ? m : 0) * 65536 ? 1u : 0u;
}

uint32_t psx_ws_cull_bgez_hi(uint32_t v) {
    const int64_t m = psx_ws_x_margin();
    return static_cast<int64_t>(static_cast<int32_t>(v)) >= -(m > 0 ? m : 0) * 65536 ? 1u : 0u;
}

// One unsigned compare tests both 0 <= x and x < imm, so x is shifted by m and the limit grows by
// 2m. With m 53 and imm 320, x = -10 gives 43 < 426 and passes, while x = -60 gives -7, a huge
// unsigned value, and fails.
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm) {
    const int32_t m = psx_ws_x_margin();
    if (m == 0) return static_cast<uint32_t>(s16(v)) < imm ? 1u : 0u;
    return static_cast<uint32_t>(s16(v) + m) < static_cast<uint32_t>(static_cast<int32_t>(imm) + 2 * m) ? 1u : 0u;
}

// Same shift as psx_ws_cull_sltiu, but the sum wraps at 16 bits: with margin 53, 0xFFF6 (-10)
// becomes 43, and 0xFFC4 (-60) becomes 65529 and fails a limit of 426.
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t word) {
    const int32_t m = psx_ws_x_margin();
    if (m == 0) return (v & 0xFFFFu) < static_cast<uint32_t>(s16(word)) ? 1u : 0u;
    return ((v + static_cast<uint32_t>(m)) & 0xFFFFu) < static_cast<uint32_t>(s16(word) + 2 * m) ? 1u : 0u;
}

// When widened, the unsigned test turns into a signed band from -4m up to rt, so margin 53 admits
// x from -212. The upper bound stays at rt.
uint32_t psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt) {
    const int32_t m = psx_ws_x_margin();
    if (m > 0) return (-4 * m <= s16(rs) && s16(rs) < static_cast<int32_t>(rt)) ? 1u : 0u;
    return rs < rt ? 1u : 0u;
}

// Produces the LUI result with the constant pushed away from zero: 320 with margin 53 gives 373 <<
// 16. Zero stays zero, having no side to move to.
uint32_t psx_ws_cull_lui_hi(uint32_t word) {
    const int32_t m = psx_ws_x_margin(), b = s16(word);
    if (m > 0 && b > 0) return static_cast<uint32_t>(b + m) << 16;
    if (m > 0 && b < 0) return static_cast<uint32_t>(b - m) << 16;
    return static_cast<uint32_t>(b) << 16;
}

int32_t psx_ws_screen_x_bound(int32_t x) {
    const int32_t m = psx_ws_x_margin();
    return x < 0 ? x - m : x > 0 ? x + m : 0;
}

// Scales the bound about zero instead of adding to it, using the margin in 320-wide units: x = 160
// with margin 53 gives 426 * 160 / 320 = 213.
int32_t psx_ws_player_x_bound(int32_t x) {
    const int64_t m = psx_ws_x_margin_320();
    if (m <= 0) return x;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((2 * m + 320) * x / 320)));
}

// Moves an edge only when it equals 0 or the full width; a clip edge inside the screen is
// deliberate and keeps its place.
int32_t psx_ws_clip_edge_x(int32_t x, int32_t width) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return x;
    if (x == 0) return -m;
    if (x == width) return width + m;
    return x;
}

// The largest signed 32-bit value replaces the bound, so no coordinate can lie beyond it.
int32_t psx_ws_xclip_bound(int32_t bound) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : bound; }

// Scales depth by the configured aspect relative to 4:3. For 16:9, z = 300 gives 300 * 3 * 16 / (4
// * 9) = 400.
int32_t psx_ws_depth_bound(int32_t z) {
    if (psx_ws_x_margin() <= 0 || ws_cfg_den <= 0) return z;
    return static_cast<int32_t>(div_round(static_cast<int64_t>(z) * 3 * ws_cfg_num, 4LL * ws_cfg_den));
}

// Shrinks the plane normal's x by the inverse of the depth ratio, which opens the side plane: 4096
// at 16:9 becomes 4096 * 36 / 48 = 3072. A local split uses its viewport's own ratio.
int32_t psx_ws_plane_nx(int32_t n) {
    if (psx_ws_x_margin() <= 0) return n;
    int w = 0;
    if (local_split_in_force() && half_viewport_usable(&w, nullptr)) {
        const int64_t o = w / 2, l = ws_widened_width(w) - o, r = o + 2 * (l / 2);
        return static_cast<int32_t>(div_round(static_cast<int64_t>(n) * o, r));
    }
    if (3 * ws_cfg_num > 0) return static_cast<int32_t>(div_round(static_cast<int64_t>(n) * 4 * ws_cfg_den, 3LL * ws_cfg_num));
    return n;
}

// Bit 15 is the sign of x, and it survives a chain of ANDs only if every vertex is left of the
// screen. Clearing it for one vertex at or right of -m is enough, as later ANDs cannot set it
// again.
uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex) {
    const uint32_t r = other & vertex;
    const int32_t m = psx_ws_x_margin();
    if (m > 0 && (r & 0x8000u) && s16(vertex) >= -m) return r & ~0x8000u;
    return r;
}

uint32_t psx_ws_masked_reject(uint32_t value, uint32_t mask) {
    return psx_ws_x_margin() > 0 ? ((value & mask) != 0) : (value != 0);
}

uint32_t psx_ws_cull_keep_result(uint32_t plain, uint32_t configured) {
    return psx_ws_x_margin() > 0 ? (configured != 0) : plain;
}

// Address and instruction word must both match, so other code loaded at the same address keeps its
// own decision.
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken) {
    if (psx_ws_x_margin() <= 0) return taken;
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_tab.masked_n; ++i)
        if (g_tab.masked[i].address == p && g_tab.masked[i].expected == word) return (value & g_tab.masked[i].mask) != 0;
    return taken;
}

// The return value says whether the site is listed, not what the comparison gave. That goes to
// out, which may be null; without a margin it is the plain result.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_tab.keep_n; ++i) {
        if (g_tab.keep[i].address == p && g_tab.keep[i].expected == word) {
            if (out) *out = psx_ws_x_margin() <= 0 ? plain : g_tab.keep[i].result;
            return 1;
        }
    }
    return 0;
}

int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_tab.packed_n; ++i) {
        if (g_tab.packed[i].address != p || g_tab.packed[i].expected != word) continue;
        if (!out) return 1;
        const int32_t m = psx_ws_x_margin();
        uint32_t r = rs < rt ? 1u : 0u;
        // Widening applies just to values whose low halves are both zero, with x in the upper
        // half; anything else keeps the plain unsigned result.
        if (m > 0 && (rs & 0xFFFFu) == 0 && (rt & 0xFFFFu) == 0) {
            // An empty range stays empty; adding 2m would make it accept points.
            if (rt == 0) {
                r = 0;
            } else if (rt <= 0x0400FFFFu) {
                // A sum below zero becomes a huge unsigned value and fails. With margin 53, rs
                // 0xFFF60000 (-10) and rt 0x01400000 (320) compare as 43 < 426.
                const uint64_t lhs = static_cast<uint64_t>(static_cast<int64_t>(m) + static_cast<int16_t>(rs >> 16));
                const uint64_t rhs = static_cast<uint64_t>(2 * static_cast<int64_t>(m) + (rt >> 16));
                r = lhs < rhs ? 1u : 0u;
            }
        }
        *out = r;
        return 1;
    }
    return 0;
}

// Returns the branch decision to use, which is the guest's own taken unless a listed site and a
// known sign say otherwise. The zero sites are searched first, and a match there ends the search.
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken) {
    if (!g_precise_nclip_cfg || local_view_suppressed()) return taken;
    if (ws_margin_override < 0) {
        bool widening;
        const int32_t m = base_margin(&widening);
        if (!widening || m + g_cull_guard_pixels <= 0) return taken;
    } else if (ws_margin_override <= 0) {
        return taken;
    }
    if (psx_ws_x_margin() <= 0) return taken;
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_tab.nclip_zero_n; ++i) {
        if (g_tab.nclip_zero[i].address != p || g_tab.nclip_zero[i].expected != word) continue;
        // These sites are BLEZ, which a zero value takes. Returning 0 makes the branch fall
        // through, so the primitive is kept.
        if (value == 0 && gte_nclip_zero_positive(0, pc)) {
            g_tab.nclip_rescues += 1;
            return 0;
        }
        return taken;
    }
    for (int i = 0; i < g_tab.nclip_n; ++i) {
        if (g_tab.nclip[i].address != p || g_tab.nclip[i].word != word) continue;
        int sign = 0;
        const int32_t v = static_cast<int32_t>(value);
        const int known = g_tab.nclip[i].previous ? gte_nclip_native_wide_previous_sign(v, &sign)
                                                  : gte_nclip_native_wide_sign(v, &sign);
        // Without a native-wide sign for this value the guest's decision stands.
        if (!known) return taken;
        int decision;
        // Re-evaluates the branch on the new sign: opcode 6 is BLEZ, 7 is BGTZ, and for the rest
        // bit 16 separates BGEZ from BLTZ. The site setter admits no other instruction.
        switch (word >> 26) {
        case 6: decision = sign <= 0; break;
        case 7: decision = sign > 0; break;
        default: decision = (word & (1u << 16)) ? sign >= 0 : sign < 0; break;
        }
        // Counts changed decisions, not evaluations.
        if (decision != (taken != 0)) g_tab.nclip_rescues += 1;
        return decision;
    }
    return taken;
}

int gpu_ws_precise_nclip_enabled(void) {
    if (!g_precise_nclip_cfg || local_view_suppressed()) return 0;
    if (ws_margin_override >= 0) return ws_margin_override > 0;
    bool widening;
    const int32_t m = base_margin(&widening);
    return widening && m + g_cull_guard_pixels > 0;
}

// PGXP runs for texture correction, precise NCLIP or the GTE's geometry correction (the
// native-wide projection correction is not built).
void gpu_ws_set_precise_nclip(int on) {
    // Stored before the call below, so that the PGXP state is derived with the new setting in
    // place.
    g_precise_nclip_cfg = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_ws_precise_nclip_option(void) { return g_precise_nclip_cfg; }

int gpu_ws_set_gte_sxy_tracking(int on) { return s_sxy_tracking = on != 0; }

void gpu_ws_note_gte_sxy(int sx, int sy) {
    if (!s_sxy_tracking || ws_xnum == ws_xden) return;
    if (ws_mode != 0 && gpu_ws_present_native_43()) return;
    // Nothing is allocated until a point has to be recorded; after a failed allocation the next
    // point tries again.
    if (!s_sxy_grid) {
        s_sxy_grid = static_cast<uint16_t*>(std::calloc(1024 * 512, sizeof(uint16_t)));
        if (!s_sxy_grid) return;
    }
    // Bit 15 marks the cell as written, so a stamp is nonzero even on frame 0 and a zero cell
    // means no point. The frame number keeps 15 bits.
    s_sxy_grid[sxy_cell(sx, sy)] = static_cast<uint16_t>((frame_now() & 0xFFFF) | 0x8000);
}

int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!s_sxy_tracking || !s_sxy_grid) return 0;
    const uint16_t s = s_sxy_grid[sxy_cell(x, y)];
    if (s == 0) return 0;
    // Age is taken modulo 32768, which drops the marker bit and survives wraparound: a stamp from
    // frame 0x7FFE read at frame 0x8005 is 7 frames old and still recent.
    return ((static_cast<uint32_t>(frame_now()) - s) & 0x7FFFu) <= 8;
}

}  // extern "C"
