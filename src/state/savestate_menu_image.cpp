// The save-state menu's 640x480 picture, drawn from the slot files and the menu state whenever
// the redraw mark is set; the presenter lays it over the game.
#include <cstdio>
#include <ctime>

#include "state/frontend_hooks.h"
#include "state/hotkey_label.h"
#include "state/overlay_draw.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state/savestate_menu_image.h"
#include "state/savestate_menu_internal.h"

namespace {

constexpr int kW = 640, kH = 480;
uint32_t s_panel[kW * kH];
uint32_t s_thumbs[12][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
int s_have_thumb[12];

// Whether each slot's state would load, checked once per slot and time stamp while the menu is
// drawn (the check reads and unpacks the whole file): a damaged slot is marked before Load.
struct SlotCheck {
    bool known = false;
    int64_t mtime = 0;
    unsigned generation = 0;
    int trouble = 0;  // a SavestateSlotTrouble
};
SlotCheck s_checks[12];

int slot_trouble(int slot, int64_t mtime) {
    SlotCheck& c = s_checks[slot];
    const unsigned gen = savestate_menu_slots_generation();
    if (!c.known || c.mtime != mtime || c.generation != gen) {
        c.trouble = savestate_slot_trouble(slot, nullptr, 0);
        c.known = true;
        c.mtime = mtime;
        c.generation = gen;
    }
    return c.trouble;
}

constexpr uint32_t kBand = 0xFF171B25u, kGold = 0xFFFFD24Du, kCaption = 0xFFE2E5EBu, kDim = 0xFF707887u,
                   kRed = 0xFFFF5A5Au;

void cross(const OverlayCanvas& cv, int x) {
    // Two stepped lines; every point paints the 2x2 block whose lower-right pixel it is.
    for (int i = 0; i <= 10; ++i) {
        const int pts[2][2] = {{x + 4 + i, 428 + i}, {x + 14 - i, 428 + i}};
        for (const auto& p : pts) cv.fill(p[0] - 1, p[1] - 1, p[0], p[1], 0xFF5FA8FFu);
    }
}

void redraw() {
    const OverlayCanvas cv{s_panel, kW, kH};
    cv.fill(0, 0, kW - 1, kH - 1, 0xFF0F1118u);
    cv.fill(0, 0, kW - 1, 46, kBand);
    cv.text(24, 14, "SAVE STATES", kGold, 2);
    char label[32], buf[96];
    host_keymap_label(6, label, sizeof label);
    std::snprintf(buf, sizeof buf, "%s MENU", label[0] ? label : "F7");
    cv.text(432, 18, buf, 0xFFB8BDC8u);
    for (int s = 0; s < 12; ++s) s_have_thumb[s] = savestate_read_thumb(s, s_thumbs[s], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);

    int open = 0, selected = 0, unavailable = 0;
    psx_savestate_menu_get_state(&open, &selected, &unavailable);
    int v = selected - 1;
    v = v < 0 ? 0 : (v > 9 ? 9 : v);
    // The slots are numbered from 00 here, on their rows and in every message about them.
    std::snprintf(buf, sizeof buf, "SLOTS %02d-%02d OF 12", v, v + 2);
    cv.text(24, 42, buf, 0xFF7F8796u);

    const int current_disc = savestate_disc_scope();
    for (int i = 0; i < 3; ++i) {
        const int slot = v + i, b = 114 * i;
        const bool sel = slot == selected;
        cv.fill(28, b + 58, 611, b + 165, sel ? 0xFF2B2830u : 0xFF191D27u);
        cv.frame(28, b + 58, 611, b + 165, 1, sel ? kGold : 0xFF303746u);
        std::snprintf(buf, sizeof buf, "SLOT %02d", slot);
        cv.text(46, b + 76, buf, sel ? kGold : kCaption);
        int64_t t = 0;
        // A folder in the slot's place is no new slot: the row says it cannot load, as Load would.
        const bool exists = savestate_slot_taken(slot, &t) != 0;
        const int trouble = exists ? slot_trouble(slot, t) : 0;
        if (trouble) {
            cv.fill(146, b + 61, 281, b + 162, 0xFF2A1518u);
            cv.frame(146, b + 61, 281, b + 162, 2, kRed);
            const char* mark = trouble == SAVESTATE_SLOT_DAMAGED      ? "DAMAGED"
                               : trouble == SAVESTATE_SLOT_OTHER_DISC ? "OTHER DISC"
                               : trouble == SAVESTATE_SLOT_NOT_A_FILE ? "NOT A FILE"
                                                                      : "CANNOT LOAD";
            cv.text(trouble == SAVESTATE_SLOT_DAMAGED ? 185 : 165, b + 104, mark, kRed);
        } else if (s_have_thumb[slot]) {
            for (int r = 0; r < 102; ++r)
                for (int c = 0; c < 136; ++c)
                    cv.put(146 + c, b + 61 + r, s_thumbs[slot][(r * 96 / 102) * 128 + c * 128 / 136] | 0xFF000000u);
        } else {
            cv.fill(146, b + 61, 281, b + 162, 0xFF242A35u);
            cv.frame(146, b + 61, 281, b + 162, 1, 0xFF3A4352u);
            cv.text(197, b + 104, "NEW", kDim);
        }
        const uint32_t time_colour = sel ? 0xFFFFFFFFu : 0xFFB2B8C2u;
        if (exists) {
            const time_t tt = static_cast<time_t>(t);
            struct tm lt;
            localtime_r(&tt, &lt);
            std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &lt);
        } else {
            std::snprintf(buf, sizeof buf, "NEW SLOT");
        }
        cv.text(306, b + 100, buf, time_colour);
        if (trouble)
            cv.text(306, b + 140,
                    trouble == SAVESTATE_SLOT_DAMAGED      ? "DAMAGED: WILL NOT LOAD"
                    : trouble == SAVESTATE_SLOT_OTHER_DISC ? "SAVED ON ANOTHER DISC"
                    : trouble == SAVESTATE_SLOT_NOT_A_FILE ? "NOT A REGULAR FILE"
                                                           : "MADE BY ANOTHER VERSION",
                    kRed);
        const int disc = savestate_slot_disc(slot);
        if (disc > 0 && disc != current_disc) {
            std::snprintf(buf, sizeof buf, "DISC %d", disc);
            cv.text(306, b + 120, buf, time_colour);
        }
        if (sel) cv.text(524, b + 140, "SELECT", kGold);
    }

    cv.fill(0, 410, kW - 1, kH - 1, kBand);
    cv.dpad(32, 426, 0xFFD7DCE6u);
    cv.text(56, 428, "SLOT", kCaption);
    cross(cv, 132);
    cv.text(156, 428, "LOAD", unavailable ? kDim : kCaption);
    cv.frame(230 + 3, 427, 230 + 15, 439, 2, 0xFFFF7EB6u);
    cv.text(254, 428, "SAVE", unavailable ? kDim : kCaption);
    cv.ring(328 + 9, 433, 0xFFFF6B6Bu, kBand);
    cv.text(352, 428, "BACK", kCaption);
    const char* message = savestate_menu_message(true);
    if (message[0]) {
        // What the last key did ("Slot 1 is empty"): a longer reason takes a second line.
        const std::vector<std::string> lines = overlay_wrap_words(message, (kW - 32 - 24) / 8, 2);
        for (size_t i = 0; i < lines.size(); ++i)
            cv.text(32, lines.size() == 1 ? 454 : 448 + 12 * static_cast<int>(i), lines[i].c_str(), kGold);
    }
    else if (unavailable)
        cv.text(32, 454, savestate_menu_banner(), kGold);
    else
        cv.text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8u);
    savestate_menu_clear_dirty();
}

}  // namespace

extern "C" int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    int open = 0;
    psx_savestate_menu_get_state(&open, nullptr, nullptr);
    if (!open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (psx_savestate_menu_dirty()) redraw();
    if (pixels) *pixels = s_panel;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}
