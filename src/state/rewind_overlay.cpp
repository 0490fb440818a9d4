/*
 * Draws the rewind browser's strip of snapshots into one static pixel buffer and times its slide
 * in and out. The two halves share no data: a dirty mark decides when the picture is redrawn,
 * while the slide state moves only in the present tick. A slide is armed by rewind_anim_start,
 * advanced by psx_rewind_present_tick and read through psx_rewind_slide. The picture is withheld
 * while the slide is at or near 0, so a dirty mark set then waits until the panel shows.
 */
#include "state/rewind_overlay.h"

#include <cstdio>

#include "state/frontend_hooks.h"
#include "state/hotkey_label.h"
#include "state/overlay_draw.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"

namespace {

constexpr int kW = 640, kH = 176;
uint32_t s_panel[kW * kH];
int s_dirty = 1;
float s_slide = 0.0f;
// 1 while opening, -1 while closing, 0 at rest.
int s_dir = 0;
// 0 means the slide is armed but no tick has timed it yet.
uint64_t s_start = 0;

constexpr uint32_t kBack = 0xE0101218u, kGold = 0xFFFFD24Du, kText = 0xFFE8E8E8u, kGrey = 0xFF888888u,
                   kCaption = 0xFFE2E5EBu, kMenu = 0xFFAAAAAAu, kFrame = 0xFF3A3A3Au, kPad = 0xFFD7DCE6u,
                   kCross = 0xFF5FA8FFu, kCircle = 0xFFFF6B6Bu;

// Nearest-pixel scaling of a 128x96 source: at w = 120, column 119 reads source column 126.
// Columns are clipped here because strip entries may hang over either side.
void thumb(const OverlayCanvas& cv, const uint32_t* src, int x, int y, int w, int h) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int px = x + c;
            if (px < 0 || px >= kW) continue;
            cv.put(px, y + r, src[(r * 96 / h) * 128 + (c * 128 / w)]);
        }
}

void cross(const OverlayCanvas& cv, int x) {
    auto pen = [&](int cx, int row) {
        for (int dx = 0; dx < 2; ++dx) {
            cv.put(x + cx + dx, row, kCross);
            cv.put(x + 17 - (cx + dx), row, kCross);  // mirror about x + 8.5
        }
    };
    pen(3, 157);
    for (int r = 158; r <= 167; ++r)
        for (int c = r - 155; c <= r - 153; ++c) {
            cv.put(x + c, r, kCross);
            cv.put(x + 17 - c, r, kCross);
        }
    pen(13, 168);
}

void redraw() {
    const OverlayCanvas cv{s_panel, kW, kH};
    cv.fill(0, 0, kW - 1, kH - 1, kBack);
    cv.text(12, 8, "REWIND", kGold);
    const uint32_t count = psx_rewind_snap_count();
    const uint32_t sel = psx_rewind_selected();
    char buf[64];
    if (count) {
        std::snprintf(buf, sizeof buf, "%d / %u   F%u", static_cast<int>(sel + 1), count, psx_rewind_tick_at(sel));
        cv.text(120, 8, buf, kText);
    } else {
        cv.text(120, 8, "NO SNAPSHOTS YET", kGrey);
    }
    cv.dpad(12, 156, kPad);
    cv.text(36, 159, "SEEK", kCaption);
    cross(cv, 116);
    cv.text(140, 159, "LOAD", kCaption);
    cv.ring(216 + 9, 163, kCircle, kBack);
    cv.text(240, 159, "CLOSE", kCaption);
    char label[32];
    host_keymap_label(5, label, sizeof label);
    std::snprintf(buf, sizeof buf, "%s MENU", label[0] ? label : "F8");
    cv.text(512, 159, buf, kMenu);
    for (uint32_t i = 0; i < count; ++i) {
        // Signed casts keep entries left of the selection negative. With sel = 2, entry 1 lands at
        // 154 and ends at 249, ten pixels before the selected one at 260.
        int x = 260 + 106 * (static_cast<int>(i) - static_cast<int>(sel));
        // The selected picture is 24 pixels wider than the others, so later entries shift by that
        // much to keep the same gap: the next starts at 390.
        if (i > sel) x += 24;
        const uint32_t* t = psx_rewind_thumb_at(i);
        if (i == sel) {
            if (x < -120 || x > 639) continue;
            cv.frame(x - 3, 17, x + 122, 112, 3, kGold);
            thumb(cv, t, x, 20, 120, 90);
        } else {
            // At x = -96 the picture is outside, but its frame's right edge still falls on column
            // 0.
            if (x < -96 || x > 639) continue;
            cv.frame(x - 1, 27, x + 96, 100, 1, kFrame);
            thumb(cv, t, x, 28, 96, 72);
        }
    }
    s_dirty = 0;
}

}  // namespace

void rewind_panel_mark_dirty() { s_dirty = 1; }
void rewind_anim_start(int opening) {
    s_dir = opening ? 1 : -1;
    s_start = 0;
}
void rewind_anim_reset() {
    s_slide = 0.0f;
    s_dir = 0;
    s_start = 0;
}

extern "C" {

void psx_rewind_present_tick(uint64_t now) {
    if (s_dir == 0) return;
    // A clock reading of 0 is stored as 1, since 0 marks an unset start.
    if (s_start == 0) s_start = now ? now : 1;
    double t = static_cast<double>(now - s_start) / 180.0;
    if (t > 1.0) t = 1.0;
    // Ease-out: 90 ms in, t = 0.5 gives e = 0.75, so an opening slide is at 0.75 and a closing one
    // at 0.25.
    const double e = 1.0 - (1.0 - t) * (1.0 - t);
    if (s_dir > 0) {
        s_slide = static_cast<float>(e);
        if (e >= 0.999) {
            s_slide = 1.0f;
            s_dir = 0;
            s_start = 0;
        }
    } else {
        s_slide = static_cast<float>(1.0 - e);
        if (1.0 - e <= 0.001) {
            s_slide = 0.0f;
            s_dir = 0;
            s_start = 0;
        }
    }
}

float psx_rewind_slide(void) { return s_slide; }

// The direction counts too: an opening slide still at 0 needs presents for its ticks to move it.
int psx_rewind_needs_present(void) { return (s_slide > 0.01f || rewind_browser_open() || s_dir != 0) ? 1 : 0; }

int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (s_slide <= 0.01f) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_dirty) redraw();
    if (pixels) *pixels = s_panel;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}

}  // extern "C"
