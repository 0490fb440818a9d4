// One geometry for the software-rendered menu and its pointer input, so a press always lands on
// what was drawn there. Integer pixels of the target, scaled by one unit per full 224 lines.
#include "osd/tessil_runtime_ui.h"
#include "osd/tessil_runtime_ui_internal.h"
#include "osd/tessil_runtime_ui_geometry.h"

#include <algorithm>
#include <cstring>

namespace {

// Stored as an int in ui->pointer_target between press and release. kBack to kClose must stay
// consecutive and in the order of l.buttons, because hit_test computes kBack + k.
enum Target {
    kNothing = 0,
    kRowBody = 1,
    kMinus = 2,
    kPlus = 3,
    kBack = 4,
    kUp = 5,
    kDown = 6,
    kClose = 7,
};

// Saturates, so layout sums done in 64 bits end at the int32 limits rather than wrapping.
int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Half-open on both axes: x = 10 with w = 5 accepts 10 to 14, so adjacent rows never share a
// pixel. An empty rectangle accepts nothing.
bool inside(int64_t px, int64_t py, int64_t x, int64_t y, int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && px >= x && px < x + w && py >= y && py < y + h;
}

}  // namespace

namespace cvx::osd {

void runtime_ui_subtitle(const TessilRuntimeUi* ui, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!ui) return;
    if (ui->in_section && ui->path[0] && ui->section < ui->section_count) {
        tessil_runtime_ui_page_title(ui, out, size);
        return;
    }
    const char* sub = ui->desc.subtitle;
    if (!sub) return;
    size_t n = 0;
    while (n + 1 < size && sub[n]) ++n;
    std::memcpy(out, sub, n);
    out[n] = 0;
}

// The renderer asks this too, so the squares are pressable exactly on the rows where they are
// drawn.
bool runtime_ui_has_steps(const TessilRuntimeUiLayout& l, const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item) {
    return l.touch && ui->in_section && item &&
           (item->kind == TESSIL_RUNTIME_UI_TOGGLE || item->kind == TESSIL_RUNTIME_UI_RANGE ||
            item->kind == TESSIL_RUNTIME_UI_CHOICE);
}

// The minus square moves left as the value grows, so callers must pass the row's displayed value.
// With s = 1, panel_x = 6, panel_w = 244 and "On": plus_x = 220 and minus_x = 220 - 30 - 12 = 178.
// The minus square ends at 200, leaving 20 pixels for the 12-pixel text and a 4-pixel gap on
// either side.
StepSquares runtime_ui_step_squares(const TessilRuntimeUiLayout& l, const char* value_text, int64_t band_top) {
    const int64_t s = l.scale;
    StepSquares q;
    q.size = 22 * s;
    q.y = band_top + 2 * s;
    q.plus_x = static_cast<int64_t>(l.panel_x) + l.panel_w - l.pad - 22 * s;
    q.minus_x = q.plus_x - 30 * s - 6 * s * runtime_ui_text_chars(value_text);
    return q;
}

// k counts from first_row, not from the start of the list. The band starts 3 units above the row's
// text.
int64_t runtime_ui_band_top(const TessilRuntimeUiLayout& l, int64_t k) {
    return static_cast<int64_t>(l.list_top) - 3 * l.scale + k * l.row_height;
}

int64_t runtime_ui_text_room(const TessilRuntimeUiLayout& l) {
    // From panel_x + pad to the right margin, plus the gap column after the last glyph.
    return static_cast<int64_t>(l.panel_w) - 2 * static_cast<int64_t>(l.pad) + l.scale;
}

// Lines are pointers into text with byte lengths, not terminated copies, so text must outlive
// them. Width counts only drawn characters, while lengths count all bytes. Null or blank text
// gives 0 lines.
int runtime_ui_wrap(const char* text, int64_t width, int64_t s, const char** start, size_t* len, int max_lines) {
    if (!text || max_lines <= 0) return 0;
    const int64_t advance = 6 * s;
    const size_t fit = advance > 0 && width > 0 ? static_cast<size_t>(width / advance) : 0;
    auto glyph = [](char c) { return static_cast<unsigned char>(c) < 128; };
    const char* p = text;
    int lines = 0;
    while (*p == ' ') ++p;
    while (*p && lines < max_lines) {
        const size_t total = std::strlen(p);
        size_t shown = 0, i = 0, cut = 0;  // cut: the last space before the line is full
        for (; i < total; ++i) {
            // Noted before the width check, so a space just past a full line still counts as a
            // break: "AB CD EF" with fit = 5 gives "AB CD" and "EF".
            if (p[i] == ' ') cut = i;
            if (glyph(p[i]) && ++shown > fit) break;
        }
        // The last permitted line takes all the remaining text, even if too wide; drawing then
        // cuts it at the right margin. A fit of 0 also ends here, since breaking before the first
        // glyph would make no progress.
        if (i == total || lines + 1 == max_lines || fit == 0) {
            start[lines] = p;
            len[lines++] = total;
            break;
        }
        size_t end = cut;
        while (end > 0 && p[end - 1] == ' ') --end;
        size_t next = cut;
        // p never starts with a space, so end = 0 means that no break was found. "ABCDEFGH" with
        // fit = 5 becomes "ABCDE" and "FGH"; fit is at least 1 here, so p advances.
        if (end == 0) end = next = i;  // one word wider than the line: broken where the line ends
        start[lines] = p;
        len[lines++] = end;
        p += next;
        while (*p == ' ') ++p;
    }
    return lines;
}

}  // namespace cvx::osd

using namespace cvx::osd;

namespace {

// Buttons and misses leave row at 0, so comparing both fields on release works for them too.
struct Hit {
    int target = kNothing;
    size_t row = 0;
};

Hit hit_test(const TessilRuntimeUi* ui, const TessilRuntimeUiLayout& l, int x, int y) {
    Hit hit;
    if (!inside(x, y, l.panel_x, l.panel_y, l.panel_w, l.panel_h)) return hit;
    // Tested before the rows: visible_rows is at least 1 even when the list has no height, so on a
    // small target a row band can overlap the buttons, and the button wins.
    if (l.touch) {
        for (int k = 0; k < 4; ++k) {
            const TessilRuntimeUiRect& b = l.buttons[k];
            if (inside(x, y, b.x, b.y, b.w, b.h)) {
                hit.target = kBack + k;
                return hit;
            }
        }
    }
    const int64_t band_x = static_cast<int64_t>(l.panel_x) + l.pad / 2;
    const int64_t band_w = static_cast<int64_t>(l.panel_w) - l.pad;
    for (int64_t k = 0; k < l.visible_rows && l.first_row + static_cast<uint64_t>(k) < l.row_count; ++k) {
        const int64_t top = runtime_ui_band_top(l, k);
        if (!inside(x, y, band_x, top, band_w, l.row_height)) continue;
        const size_t row = static_cast<size_t>(l.first_row + static_cast<uint64_t>(k));
        TessilRuntimeUiRow r;
        if (!tessil_runtime_ui_view_row(ui, row, &r)) return hit;
        // Folders have no item and stay pressable; a disabled item here swallows the press as a
        // miss.
        if (ui->in_section && (ui->desc.nav_flags & TESSIL_RUNTIME_UI_NAV_SKIP_DISABLED) && r.item && !r.enabled)
            return hit;
        hit.target = kRowBody;
        hit.row = row;
        if (runtime_ui_has_steps(l, ui, r.item)) {
            const StepSquares q = runtime_ui_step_squares(l, r.value, top);
            if (inside(x, y, q.minus_x, q.y, q.size, q.size))
                hit.target = kMinus;
            else if (inside(x, y, q.plus_x, q.y, q.size, q.size))
                hit.target = kPlus;
        }
        return hit;
    }
    return hit;
}

void release_on(TessilRuntimeUi* ui, const Hit& hit) {
    switch (hit.target) {
    case kBack:
        tessil_runtime_ui_handle_input(ui, TESSIL_RUNTIME_UI_INPUT_BACK, 1, 0);
        return;
    case kUp:
        tessil_runtime_ui_handle_input(ui, TESSIL_RUNTIME_UI_INPUT_UP, 1, 0);
        return;
    case kDown:
        tessil_runtime_ui_handle_input(ui, TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
        return;
    case kClose:
        runtime_ui_close_from_pointer(ui);
        return;
    case kRowBody:
    case kMinus:
    case kPlus:
        break;
    default:
        return;
    }
    // Outside a section the rows are the sections themselves, so the row number is the section
    // index.
    if (!ui->in_section) {
        tessil_runtime_ui_enter_section(ui, hit.row);
        return;
    }
    // Must come before the adjust calls below, which take no row and act on the current one.
    runtime_ui_select_row(ui, hit.row);
    char name[4];
    const TessilRuntimeUiItem* item = tessil_runtime_ui_page_entry(ui, hit.row, name, sizeof name);
    if (!item) {
        tessil_runtime_ui_enter_folder(ui, hit.row);
        return;
    }
    if (hit.target == kMinus || hit.target == kPlus) {
        tessil_runtime_ui_adjust_current(ui, hit.target == kMinus ? -1 : 1, 0, 0);
        return;
    }
    // For other kinds, a press on the row body only moves the selection.
    if (item->kind == TESSIL_RUNTIME_UI_TOGGLE || item->kind == TESSIL_RUNTIME_UI_ACTION)
        tessil_runtime_ui_adjust_current(ui, 1, 1, 0);
}

}  // namespace

extern "C" {

// Without a ui only the frame geometry is filled in and row_count stays 0. A 256x224 target
// without touch, status or second header line gives s = 1, panel_w = 244, list_top = 38,
// list_bottom = 190 and 152 / 15 = 10 visible rows.
TessilRuntimeUiLayout* runtime_layout(TessilRuntimeUiLayout* out, const TessilRuntimeUi* ui, int width, int height) {
    if (!out) return out;
    *out = TessilRuntimeUiLayout{};
    const int64_t s = height < 224 ? 1 : height / 224;
    const int64_t w = width, h = height;
    out->scale = clamp32(s);
    out->pad = clamp32(8 * s);
    out->touch = ui && (ui->desc.flags & TESSIL_RUNTIME_UI_FLAG_TOUCH) ? 1 : 0;
    const int64_t panel_w = std::max<int64_t>(1, std::min<int64_t>(244 * s, w - 12 * s));
    out->panel_w = clamp32(panel_w);
    out->panel_x = clamp32((w - panel_w) / 2);
    out->panel_y = clamp32(6 * s);
    out->panel_h = clamp32(h - 12 * s);
    if (ui) {
        char sub[512];
        runtime_ui_subtitle(ui, sub, sizeof sub);
        if (sub[0]) {
            const char* title = ui->desc.title ? ui->desc.title : "Settings";
            const int64_t chars = runtime_ui_text_chars(title) + static_cast<int64_t>(runtime_ui_text_chars(sub));
            // Title and subtitle share a line only if they fit with a gap. With s = 1 and panel_w
            // = 244 there are 228 pixels: 37 characters need 226 and fit, 38 need 232 and push the
            // list down by 10.
            if (4 * s + 6 * s * chars > panel_w - 16 * s) out->header_extra = clamp32(10 * s);
        }
    }
    out->list_top = clamp32(38 * s + out->header_extra);
    out->list_bottom = clamp32(h - (out->touch ? 38 : 34) * s);
    if (ui && ui->status_ttl != 0 && ui->status[0]) {
        // A status that needs more than its one line takes rows from the list above the footer,
        // so that it is read whole inside the panel.
        const char* start[kStatusMaxLines];
        size_t len[kStatusMaxLines];
        // Needs panel_w, pad and scale already set, and must precede visible_rows and the buttons,
        // which depend on the raised list_bottom. Three lines at s = 1 raise it by 18.
        out->status_lines = runtime_ui_wrap(ui->status, runtime_ui_text_room(*out), s, start, len, kStatusMaxLines);
        if (out->status_lines > 1) out->list_bottom = clamp32(out->list_bottom - 9 * s * (out->status_lines - 1));
    }
    out->row_height = clamp32((out->touch ? 26 : 15) * s);
    out->visible_rows = clamp32(std::max<int64_t>(1, (static_cast<int64_t>(out->list_bottom) - out->list_top) / out->row_height));
    // 28 units are two 8-unit margins plus three 4-unit gaps.
    const int64_t bw = (panel_w - 28 * s) / 4;
    for (int k = 0; k < 4; ++k) {
        out->buttons[k].x = clamp32(out->panel_x + 8 * s + k * (bw + 4 * s));
        out->buttons[k].y = clamp32(static_cast<int64_t>(out->list_bottom) + s);
        out->buttons[k].w = clamp32(bw);
        out->buttons[k].h = clamp32(22 * s);
    }
    if (ui) {
        out->row_count = tessil_runtime_ui_view_row_count(ui);
        const uint64_t selected = tessil_runtime_ui_view_selected_row(ui);
        const uint64_t visible = static_cast<uint64_t>(out->visible_rows);
        // Past the first screenful the selected row sits at the bottom: selected = 12 with 10
        // visible gives rows 3 to 12.
        out->first_row = selected >= visible ? selected - visible + 1 : 0;
    }
    return out;
}

// A positive phase means held, 0 released and a negative one cancelled. Returns 1 whenever the
// menu is open, even if nothing was hit.
int tessil_runtime_ui_handle_pointer(TessilRuntimeUi* ui, int width, int height, int x, int y, int phase) {
    if (!ui) return 0;
    if (!ui->open || phase < 0) {
        runtime_ui_clear_latch(ui);
        return ui->open ? 1 : 0;
    }
    if (width <= 0 || height <= 0) {
        runtime_ui_clear_latch(ui);
        return 1;
    }
    TessilRuntimeUiLayout l;
    runtime_layout(&l, ui, width, height);
    const Hit hit = hit_test(ui, l, x, y);
    if (phase > 0) {
        // Only the first held call latches a target; dragging elsewhere does not change it, so a
        // press begun on empty space cannot activate a row.
        if (!ui->pointer_down) {
            ui->pointer_down = 1;
            ui->pointer_target = hit.target;
            ui->pointer_row = hit.row;
        }
        return 1;
    }
    // Evaluated before the latch is cleared. The row is compared too, so if the list scrolled
    // during the press, the release does nothing.
    const bool same = ui->pointer_down && ui->pointer_target == hit.target && ui->pointer_row == hit.row;
    runtime_ui_clear_latch(ui);
    if (same) release_on(ui, hit);
    return 1;
}

}  // extern "C"
