// Software renderer of the runtime menu: alpha-blended rectangles, outlines and a built-in 5x7
// bitmap font into a caller's 32-bit buffer, with no graphics API. Everything is clipped to the
// buffer, so no text or geometry coming from a host or a mod can write outside it. Integer-only
// apart from converting the theme colours; nothing is allocated.
#include "osd/tessil_runtime_ui.h"
#include "osd/tessil_runtime_ui_geometry.h"
#include "osd/tessil_runtime_ui_internal.h"
#include "osd/tessil_pixel_ops.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "osd/launcher_theme.h"

namespace {

// Glyphs of the character codes 32 to 95, seven rows top first, bit 4 the leftmost column.
// Codes the game's texts never need (", $, &, *, @, \, ^) show the question mark.
constexpr uint8_t kFont[64][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /*  32 ' ' */
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, /*  33 '!' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  34 '"' */
    {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00}, /*  35 '#' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  36 '$' */
    {0x11, 0x02, 0x04, 0x04, 0x08, 0x10, 0x11}, /*  37 '%' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  38 '&' */
    {0x04, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, /*  39 "'" */
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, /*  40 '(' */
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, /*  41 ')' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  42 '*' */
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}, /*  43 '+' */
    {0x00, 0x00, 0x00, 0x00, 0x06, 0x06, 0x04}, /*  44 ',' */
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, /*  45 '-' */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06}, /*  46 '.' */
    {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}, /*  47 '/' */
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, /*  48 '0' */
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, /*  49 '1' */
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, /*  50 '2' */
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}, /*  51 '3' */
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, /*  52 '4' */
    {0x1F, 0x10, 0x10, 0x1E, 0x01, 0x01, 0x1E}, /*  53 '5' */
    {0x0E, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x0E}, /*  54 '6' */
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, /*  55 '7' */
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, /*  56 '8' */
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x0E}, /*  57 '9' */
    {0x00, 0x04, 0x04, 0x00, 0x04, 0x04, 0x00}, /*  58 ':' */
    {0x00, 0x04, 0x04, 0x00, 0x04, 0x04, 0x08}, /*  59 ';' */
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, /*  60 '<' */
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, /*  61 '=' */
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, /*  62 '>' */
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, /*  63 '?' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  64 '@' */
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /*  65 'A' */
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, /*  66 'B' */
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, /*  67 'C' */
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}, /*  68 'D' */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, /*  69 'E' */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, /*  70 'F' */
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, /*  71 'G' */
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /*  72 'H' */
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, /*  73 'I' */
    {0x07, 0x02, 0x02, 0x02, 0x12, 0x12, 0x0C}, /*  74 'J' */
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, /*  75 'K' */
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, /*  76 'L' */
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, /*  77 'M' */
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, /*  78 'N' */
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, /*  79 'O' */
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, /*  80 'P' */
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, /*  81 'Q' */
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, /*  82 'R' */
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, /*  83 'S' */
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, /*  84 'T' */
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, /*  85 'U' */
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, /*  86 'V' */
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, /*  87 'W' */
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, /*  88 'X' */
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, /*  89 'Y' */
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, /*  90 'Z' */
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}, /*  91 '[' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  92 '\\' */
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, /*  93 ']' */
    {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}, /*  94 '^' */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}, /*  95 '_' */
};

constexpr uint8_t kFallback[7] = {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04};

bool has_glyph(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (c < 32 || c > 95) return false;
    switch (c) {
    case '"': case '$': case '&': case '*': case '@': case '\\': case '^':
        return false;
    default:
        return true;
    }
}

std::atomic<uint64_t> s_fallback_glyphs{0};

const uint8_t* glyph_for(unsigned char c) {
    if (!has_glyph(c)) {
        s_fallback_glyphs.fetch_add(1, std::memory_order_relaxed);
        if (c < 32 || (c > 95 && !(c >= 'a' && c <= 'z'))) return kFallback;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    return kFont[c - 32];
}

struct Target {
    uint32_t* pixels;
    int64_t width;
    int64_t height;
    size_t stride_px;
};

struct Colors {
    uint32_t panel, border, control_hovered, accent2, text, text_muted;
};

uint32_t to_rgb(const LngColor& c) {
    auto ch = [](float v) -> uint32_t {
        if (!(v > 0.0f)) return 0;  // also NaN from a malformed override
        if (v >= 1.0f) return 255;
        return static_cast<uint32_t>(v * 255.0f);
    };
    return (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

CVX_PIXEL_LOOP void blend_span(uint32_t* row, int64_t x0, int64_t x1, uint32_t src_rb, uint32_t src_g, uint32_t na) {
    using namespace cvx::osd::px;
    int64_t x = x0;
    for (; x + 8 <= x1; x += 8) storev(row + x, blend_over<V8>(loadv<V8>(row + x), src_rb, src_g, na));
    for (; x < x1; ++x) row[x] = blend_over<uint32_t>(row[x], src_rb, src_g, na);
}

// Fills (alpha 255) or blends a rectangle, clipped to the buffer; empty areas do nothing.
void rect(const Target& t, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t rgb, int alpha) {
    if (w <= 0 || h <= 0 || alpha <= 0) return;
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(x + w, t.width), y1 = std::min<int64_t>(y + h, t.height);
    if (x0 >= x1 || y0 >= y1) return;
    if (alpha >= 255) {
        const uint32_t v = 0xFF000000u | rgb;
        for (int64_t yy = y0; yy < y1; ++yy) {
            uint32_t* row = t.pixels + static_cast<size_t>(yy) * t.stride_px;
            std::fill(row + x0, row + x1, v);
        }
        return;
    }
    const uint32_t a = static_cast<uint32_t>(alpha), na = 255u - a;
    const uint32_t src_rb = a * (rgb & 0x00FF00FFu), src_g = a * ((rgb >> 8) & 0xFFu);
    for (int64_t yy = y0; yy < y1; ++yy)
        blend_span(t.pixels + static_cast<size_t>(yy) * t.stride_px, x0, x1, src_rb, src_g, na);
}

// Four opaque bands inside the rectangle.
void outline(const Target& t, int64_t x, int64_t y, int64_t w, int64_t h, int64_t thickness, uint32_t rgb) {
    if (w <= 0 || h <= 0 || thickness <= 0) return;
    rect(t, x, y, w, thickness, rgb, 255);
    rect(t, x, y + h - thickness, w, thickness, rgb, 255);
    rect(t, x, y, thickness, h, rgb, 255);
    rect(t, x + w - thickness, y, thickness, h, rgb, 255);
}

int64_t text_width(const char* s, int64_t scale) { return 6 * scale * cvx::osd::runtime_ui_text_chars(s); }

// Draws up to `len` bytes; stops before the first glyph whose cell would pass `right`, so a text
// that does not fit ends at its last whole glyph.
void draw_text_n(const Target& t, int64_t x, int64_t y, int64_t s, uint32_t rgb, const char* text, size_t len,
                 int64_t right) {
    if (!text) return;
    for (size_t i = 0; i < len && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 128) continue;
        if (x + 5 * s > right) return;
        const uint8_t* g = glyph_for(c);
        for (int r = 0; r < 7; ++r) {
            const uint8_t bits = g[r];
            if (!bits) continue;
            for (int col = 0; col < 5; ++col)
                if (bits & (0x10 >> col)) rect(t, x + col * s, y + r * s, s, s, rgb, 255);
        }
        x += 6 * s;
    }
}

void draw_text(const Target& t, int64_t x, int64_t y, int64_t s, uint32_t rgb, const char* text, int64_t right) {
    draw_text_n(t, x, y, s, rgb, text, SIZE_MAX, right);
}

void render_toast_argb(const TessilRuntimeUi* ui, const Target& t, const Colors& c, int64_t s) {
    struct Line {
        const char* text;
        size_t len;
    };
    Line lines[8];
    int count = 0;
    const bool has_title = ui->toast_title[0] != 0;
    if (has_title) lines[count++] = {ui->toast_title, std::strlen(ui->toast_title)};
    const char* p = ui->toast_body;
    while (*p && count < 8) {
        const char* nl = std::strchr(p, '\n');
        const size_t len = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        lines[count++] = {p, len};
        if (!nl) break;
        p = nl + 1;  // a newline at the very end leaves *p == 0: no further line
    }
    if (count == 0) return;
    int64_t widest = 0;
    for (int i = 0; i < count; ++i) {
        int64_t chars = 0;
        for (size_t k = 0; k < lines[i].len; ++k)
            if (static_cast<unsigned char>(lines[i].text[k]) < 128) ++chars;
        widest = std::max(widest, 6 * s * chars);
    }
    const int64_t box_w = std::min(widest + 8 * s, t.width - 2 * s);
    const int64_t box_x = (t.width - box_w) / 2;
    const int64_t box_y = 4 * s;
    const int64_t box_h = 9 * s * count + 6 * s;
    rect(t, box_x, box_y, box_w, box_h, c.panel, static_cast<int>(230.0f * ui->panel_opacity));
    outline(t, box_x, box_y, box_w, box_h, std::max<int64_t>(1, s / 2), c.accent2);
    for (int i = 0; i < count; ++i) {
        const uint32_t col = (i == 0 && has_title) ? c.accent2 : c.text;
        draw_text_n(t, box_x + 4 * s, 8 * s + 9 * s * i, s, col, lines[i].text, lines[i].len, box_x + box_w - 4 * s);
    }
}

const char* kGenericHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

void render_menu(TessilRuntimeUi* ui, const Target& t, const Colors& c) {
    using namespace cvx::osd;
    TessilRuntimeUiLayout l;
    runtime_layout(&l, ui, static_cast<int>(t.width), static_cast<int>(t.height));
    const int64_t s = l.scale, pad = l.pad;
    const int64_t px = l.panel_x, py = l.panel_y, pw = l.panel_w, ph = l.panel_h;
    const int64_t right = px + pw - pad;

    // The default dim of 150/255 must darken by exactly 130; the small bias keeps float
    // rounding from landing a whole step low.
    const double dim = static_cast<double>(ui->backdrop_dim);
    const int backdrop = static_cast<int>(std::min(255.0, dim * 221.0 + 1e-4));
    rect(t, 0, 0, t.width, t.height, 0, backdrop);
    rect(t, px, py, pw, ph, c.panel, static_cast<int>(238.0f * ui->panel_opacity));
    outline(t, px, py, pw, ph, s, c.accent2);

    draw_text(t, px + pad, py + pad, s, c.accent2, ui->desc.title ? ui->desc.title : "Settings", right);
    char sub[512];
    runtime_ui_subtitle(ui, sub, sizeof sub);
    if (sub[0]) {
        const int64_t sx = std::max(right - text_width(sub, s), px + pad);
        draw_text(t, sx, py + pad + (l.header_extra ? 10 * s : 0), s, c.text_muted, sub, right);
    }
    rect(t, px + pad, py + 24 * s + l.header_extra, pw - 2 * pad, s, c.border, 255);

    const size_t selected = tessil_runtime_ui_view_selected_row(ui);
    const TessilRuntimeUiItem* selected_item = nullptr;
    bool selected_folder = false;
    for (int64_t k = 0; k < l.visible_rows && l.first_row + static_cast<uint64_t>(k) < l.row_count; ++k) {
        const size_t index = static_cast<size_t>(l.first_row + static_cast<uint64_t>(k));
        TessilRuntimeUiRow row;
        if (!tessil_runtime_ui_view_row(ui, index, &row)) break;
        const bool is_sel = index == selected;
        const int64_t top = static_cast<int64_t>(l.list_top) + k * l.row_height;
        const int64_t band = runtime_ui_band_top(l, k);
        if (is_sel) {
            rect(t, px + pad / 2, band, pw - pad, l.row_height, c.control_hovered, 255);
            selected_item = row.item;
            selected_folder = !row.item && ui->in_section;
        }
        if (!row.item) {
            draw_text(t, px + pad, top, s, is_sel ? c.text : c.text_muted, row.label, right - 12 * s);
            draw_text(t, right - 5 * s, top, s, is_sel ? c.accent2 : c.text_muted, ">", right);
            continue;
        }
        const uint32_t label_col = (row.enabled && is_sel) ? c.text : c.text_muted;
        if (runtime_ui_has_steps(l, ui, row.item)) {
            const StepSquares q = runtime_ui_step_squares(l, row.value, band);
            outline(t, q.minus_x, q.y, q.size, q.size, s, c.border);
            outline(t, q.plus_x, q.y, q.size, q.size, s, c.border);
            const int64_t sign_y = q.y + (15 * s) / 2;
            draw_text(t, q.minus_x + 8 * s, sign_y, s, label_col, "-", q.minus_x + q.size);
            draw_text(t, q.plus_x + 8 * s, sign_y, s, label_col, "+", q.plus_x + q.size);
            draw_text(t, q.minus_x + q.size + 4 * s, top, s, label_col, row.value, q.plus_x - 4 * s);
            draw_text(t, px + pad, top, s, label_col, row.label, q.minus_x - 4 * s);
        } else {
            const int64_t vx = right - text_width(row.value, s);
            draw_text(t, vx, top, s, (row.enabled && is_sel) ? c.accent2 : label_col, row.value, right);
            draw_text(t, px + pad, top, s, label_col, row.label, vx - 8 * s);
        }
    }

    int hint_lines = 0;
    if (!l.touch) {
        const char* hint = kGenericHint;
        if (ui->in_section) {
            if (selected_item && selected_item->description && selected_item->description[0])
                hint = selected_item->description;
            else if (selected_folder)
                hint = "ENTER OPEN  ESC BACK";
        }
        const char* line[2] = {nullptr, nullptr};
        size_t len[2] = {0, 0};
        hint_lines = runtime_ui_wrap(hint, runtime_ui_text_room(l), s, line, len, 2);
        // Two lines a whole 2s apart: at 8s the glyphs' last rows (a comma, a 'G') met the next
        // line's capitals and the two read as one smudged line. Two lines start 1s higher, so
        // that the status below them keeps a clear row from them and from the frame.
        const int64_t top = static_cast<int64_t>(l.list_bottom) + (hint_lines > 1 ? 2 : 3) * s;
        for (int k = 0; k < hint_lines; ++k)
            draw_text_n(t, px + pad, top + 9 * s * k, s, c.text_muted, line[k], len[k], right);
    } else {
        static const char* const kButtons[4] = {"Back", "Up", "Down", "Close"};
        for (int k = 0; k < 4; ++k) {
            const TessilRuntimeUiRect& b = l.buttons[k];
            outline(t, b.x, b.y, b.w, b.h, s, c.border);
            const int64_t tx = b.x + (static_cast<int64_t>(b.w) - text_width(kButtons[k], s)) / 2;
            const int64_t ty = b.y + (static_cast<int64_t>(b.h) - 7 * s) / 2;
            draw_text(t, tx, ty, s, c.text, kButtons[k], static_cast<int64_t>(b.x) + b.w);
        }
    }

    // The lifetime is counted down by the host's frame tick, not here: drawing twice in a frame
    // (or for a screenshot) must not shorten a status or a pending confirmation.
    if (l.status_lines > 0) {
        // Below a two-line footer the status moves down by 3s, still inside the panel's frame
        // with a clear row (s) above its bottom border, as below the footer's second line. A
        // status of several lines ends there too: the layout lifted the list and footer for it.
        const char* line[kStatusMaxLines];
        size_t len[kStatusMaxLines];
        const int n = runtime_ui_wrap(ui->status, runtime_ui_text_room(l), s, line, len, kStatusMaxLines);
        const int64_t last = l.touch ? static_cast<int64_t>(l.list_bottom) + 24 * s + 9 * s * (n - 1)
                                     : py + ph - (hint_lines > 1 ? 9 : 12) * s;
        if (n == 1) {
            draw_text(t, right - text_width(ui->status, s), last, s, c.accent2, ui->status, right);
        } else {
            for (int k = 0; k < n; ++k)
                draw_text_n(t, px + pad, last - 9 * s * (n - 1 - k), s, c.accent2, line[k], len[k], right);
        }
    }

    if (tessil_runtime_ui_toast_visible(ui)) render_toast_argb(ui, t, c, s);
}

}  // namespace

extern "C" void tessil_runtime_ui_render_argb8888(TessilRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int stride) {
    if (!ui || !pixels || width <= 0 || height <= 0) return;
    // Rows are addressed as whole 32-bit pixels: a stride that is short or not a multiple of four
    // cannot describe this buffer, and drawing into it would write past or between pixels.
    if (static_cast<int64_t>(stride) < 4 * static_cast<int64_t>(width) || stride % 4 != 0) return;
    const bool open = ui->open != 0;
    if (!open && !tessil_runtime_ui_toast_visible(ui)) return;
    LauncherTheme theme;
    launcher_theme_for_game(&theme, ui->desc.theme_id);
    const Colors c{to_rgb(theme.panel),  to_rgb(theme.border), to_rgb(theme.control_hovered),
                   to_rgb(theme.accent2), to_rgb(theme.text),   to_rgb(theme.text_muted)};
    const Target t{pixels, width, height, static_cast<size_t>(stride) / 4};
    if (open)
        render_menu(ui, t, c);
    else
        render_toast_argb(ui, t, c, std::max(1, height / 224));
}

extern "C" uint64_t tessil_runtime_ui_fallback_glyphs(void) { return s_fallback_glyphs.load(std::memory_order_relaxed); }
extern "C" int tessil_runtime_ui_font_draws(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p)
        if (!has_glyph(static_cast<unsigned char>(*p))) return 0;
    return 1;
}
