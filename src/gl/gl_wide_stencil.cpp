/* Stencil tracking of native-wide surfaces: the mask bit lives in colour alpha and stencil bit 0;
 * above output scale 1 drawing leaves the stencil stale, so each slot keeps the box drawn since
 * its last rebuild and rebuilds only that, only when a mask-checked draw needs it. */
#include <cmath>
#include <cstdlib>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_wide.h"

namespace glr {

// Four equal zeros are an empty box, which is how wst_clear marks a slot as up to date.
// Coordinates are native columns and rows, and the upper ends are exclusive.
int s_wst_x0[kWideSlots], s_wst_y0[kWideSlots], s_wst_x1[kWideSlots], s_wst_y1[kWideSlots];
int s_wst_rebuilds = 0, s_wst_deferred = 0;
uint64_t s_wst_px = 0;

namespace {
int full_only() {
    // The environment is read once, on the first call, so a later change has no effect in the
    // running process. When set, wide_stencil_ready leaves the boxes alone.
    static const int on = [] {
        const char* v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        return v && v[0] == '1';
    }();
    return on;
}
int box_empty(int slot) { return s_wst_x0[slot] >= s_wst_x1[slot] || s_wst_y0[slot] >= s_wst_y1[slot]; }
int slot_of(GLuint fbo) {
    if (!fbo) return -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] == fbo) return i;
    return -1;
}
// Works on g_wide_cur rather than on a slot, so wst_rebuild has to point that at its own surface
// first. Native units are scaled to output pixels here.
void rebuild_cols(int x0, int x1, int y0, int y1) {
    const int so = s_out_scale;
    rebuild_target_stencil_tiled(g_wide_cur, g_wide_w * so, 512 * so, x0 * so, y0 * so, (x1 - x0) * so, (y1 - y0) * so);
}
}  // namespace

void wst_clear(int slot) { s_wst_x0[slot] = s_wst_y0[slot] = s_wst_x1[slot] = s_wst_y1[slot] = 0; }

void wst_add(int slot, int x0, int y0, int x1, int y1) {
    if (slot < 0 || slot >= kWideSlots) return;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > g_wide_w ? g_wide_w : x1;
    y1 = y1 > 512 ? 512 : y1;
    if (x0 >= x1 || y0 >= y1) return;
    // An empty box must be replaced, not merged: its zeros would otherwise pull the new box to the
    // top left corner. A merge keeps one enclosing box, so 10..20 and 100..110 become 10..110,
    // including untouched columns between them.
    if (box_empty(slot)) {
        s_wst_x0[slot] = x0;
        s_wst_y0[slot] = y0;
        s_wst_x1[slot] = x1;
        s_wst_y1[slot] = y1;
        return;
    }
    s_wst_x0[slot] = x0 < s_wst_x0[slot] ? x0 : s_wst_x0[slot];
    s_wst_y0[slot] = y0 < s_wst_y0[slot] ? y0 : s_wst_y0[slot];
    s_wst_x1[slot] = x1 > s_wst_x1[slot] ? x1 : s_wst_x1[slot];
    s_wst_y1[slot] = y1 > s_wst_y1[slot] ? y1 : s_wst_y1[slot];
}

void wst_add_fbo(GLuint fbo, int x0, int y0, int x1, int y1) { wst_add(slot_of(fbo), x0, y0, x1, y1); }

void wst_note_draw(GLuint fbo, const float* v, int count, int stride, float xoff, float xscale, float xcenter) {
    const int slot = slot_of(fbo);
    if (slot < 0 || count <= 0) return;
    float x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
    for (int i = 1; i < count; ++i) {
        const float* p = v + static_cast<size_t>(i) * stride;
        x0 = p[0] < x0 ? p[0] : x0;
        x1 = p[0] > x1 ? p[0] : x1;
        y0 = p[1] < y0 ? p[1] : y0;
        y1 = p[1] > y1 ? p[1] : y1;
    }
    if (xscale > 0.0f && xscale != 1.0f) {
        x0 = (x0 - xcenter) * xscale + xcenter;
        x1 = (x1 - xcenter) * xscale + xcenter;
    } else if (xscale < 0.0f) {
        // A negative scale keeps the middle band in place and stretches only what lies outside it.
        // With width 428, scale -2 and centre 160, the band is 53 to 267; x = 277 moves to 287 and
        // x = 33 to 13. The mapping keeps order, so moving the two extremes is enough.
        const float sc = -xscale, h = (static_cast<float>(g_wide_w) / 2.0f) / sc;
        const float lo = xcenter - h, hi = xcenter + h;
        auto push = [&](float x) { return x < lo ? lo - (lo - x) * sc : (x > hi ? hi + (x - hi) * sc : x); };
        x0 = push(x0);
        x1 = push(x1);
    }
    const int xo = static_cast<int>(xoff);
    // Rounded outward with spare columns and rows: x from 10.5 to 20 with offset 54 gives 62 to
    // 77. Too large a box only costs rebuild work, while too small a one would leave stale stencil
    // behind.
    wst_add(slot, xo + static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
            xo + static_cast<int>(std::ceil(x1)) + 3, static_cast<int>(std::ceil(y1)) + 3);
}

void wst_rebuild(int slot, int flags) {
    if (slot < 0 || slot >= kWideSlots || box_empty(slot)) return;
    const int x0 = s_wst_x0[slot], y0 = s_wst_y0[slot], x1 = s_wst_x1[slot], y1 = s_wst_y1[slot];
    const int w = g_wide_w, m = g_wide_off;
    const GLuint saved = g_wide_cur;
    g_wide_cur = s_wide_fbo[slot];
    // Everything is rebuilt when the caller did not ask for margins only, or when the margins are
    // absent or leave no centre to defer.
    if (m <= 0 || m >= w - m || !(flags & 1)) {
        rebuild_cols(x0, x1, y0, y1);
        ++s_wst_rebuilds;
        s_wst_px += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
        wst_clear(slot);
    } else {
        const int lx1 = m < x1 ? m : x1;
        if (x0 < lx1) {
            rebuild_cols(x0, lx1, y0, y1);
            s_wst_px += static_cast<uint64_t>(lx1 - x0) * static_cast<uint64_t>(y1 - y0);
        }
        const int rx0 = x0 > w - m ? x0 : w - m;
        if (rx0 < x1) {
            rebuild_cols(rx0, x1, y0, y1);
            s_wst_px += static_cast<uint64_t>(x1 - rx0) * static_cast<uint64_t>(y1 - y0);
        }
        // The part of the box in the centre stays pending with its rows unchanged. With width 428,
        // margin 54 and a box over 40 to 400, columns 40..54 and 374..400 are rebuilt and 54..374
        // remain. A box wholly inside one margin is finished and cleared.
        if (m < x1 && x0 < w - m) {
            ++s_wst_deferred;
            s_wst_x0[slot] = x0 > m ? x0 : m;
            s_wst_x1[slot] = x1 < w - m ? x1 : w - m;
        } else {
            wst_clear(slot);
        }
    }
    g_wide_cur = saved;
}

void wide_stencil_ready() {
    if (!g_wide_cur || !s_mask_check || s_out_scale <= 1) return;
    if (full_only()) return;
    const int slot = slot_of(g_wide_cur);
    if (slot < 0 || box_empty(slot)) return;
    if (wide_fast_center_valid() && !g_view_enabled) return;
    hiw_flush_queue();  // the deferred redraws land before the stencil is read from alpha
    // The box is read again inside wst_rebuild, so anything the flush just added to it is rebuilt
    // too. Flag 0 includes the centre.
    wst_rebuild(slot, 0);
}

}  // namespace glr
