#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "osd/launcher_theme.h"
#include "osd/runtime_ui_fixture.h"
#include "osd/tessil_runtime_ui.h"
#include "gl/present_shot.h"
#include "support/machine_fixture.h"

namespace {

using namespace cvx::osd::test;

uint32_t theme_rgb(const LngColor& c) {
    return 0xFF000000u | (static_cast<uint32_t>(c.r * 255.0f) << 16) | (static_cast<uint32_t>(c.g * 255.0f) << 8) |
           static_cast<uint32_t>(c.b * 255.0f);
}

struct Palette {
    uint32_t accent2, text, text_muted, border, panel;
};

Palette palette() {
    LauncherTheme t;
    launcher_theme_for_game(&t, "psx");
    return {theme_rgb(t.accent2), theme_rgb(t.text), theme_rgb(t.text_muted), theme_rgb(t.border), theme_rgb(t.panel)};
}

struct Image {
    int width, height;
    std::vector<uint32_t> px;
    Image(int w, int h, uint32_t fill) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
    void render(TessilRuntimeUi* ui) { tessil_runtime_ui_render_argb8888(ui, px.data(), width, height, width * 4); }
    void save(const std::string& name) const {
        std::vector<uint8_t> rgb;
        rgb.reserve(px.size() * 3);
        for (uint32_t p : px) {
            rgb.push_back(static_cast<uint8_t>(p >> 16));
            rgb.push_back(static_cast<uint8_t>(p >> 8));
            rgb.push_back(static_cast<uint8_t>(p));
        }
        // Kept for a look only when CVX_TEST_OUT names a folder; otherwise written (the writer is
        // part of what runs) into a private folder removed with the test.
        const cvx_test::TempDir tmp;
        const char* keep = std::getenv("CVX_TEST_OUT");
        const std::string path = keep && *keep ? std::string(keep) + "/" + name : (tmp / name).string();
        ASSERT_EQ(present_shot_write_png(path.c_str(), rgb.data(), width, height), 1) << path;
        std::printf("picture: %s\n", path.c_str());
    }
    // The seven 5-bit rows of the glyph cell at (x, y), scale 1, set where the pixel is `color`.
    std::vector<int> glyph(int x, int y, uint32_t color) const {
        std::vector<int> rows;
        for (int r = 0; r < 7; ++r) {
            int bits = 0;
            for (int c = 0; c < 5; ++c)
                if (at(x + c, y + r) == color) bits |= 0x10 >> c;
            rows.push_back(bits);
        }
        return rows;
    }
};

class RuntimeUiRender : public ::testing::Test {
protected:
    FakeHost host;
    std::vector<TessilRuntimeUiItem> items;
    std::vector<std::string> names;
    UiPtr ui;
    Palette pal = palette();

    void make_menu(uint32_t flags = 0) {
        static const char* const kModes[] = {"Windowed", "Borderless", "Exclusive"};
        items = {make_item("display.fullscreen", "Display", "Fullscreen", TESSIL_RUNTIME_UI_CHOICE, 0, 2),
                 make_item("display.scale", "Display", "Window scale", TESSIL_RUNTIME_UI_RANGE, 1, 8),
                 make_item("display.hud", "Display", "Edge HUD", TESSIL_RUNTIME_UI_TOGGLE),
                 make_item("display.name", "Display", "Player name", TESSIL_RUNTIME_UI_TEXT),
                 make_item("display.adv", "Display/Advanced", "Deep", TESSIL_RUNTIME_UI_TOGGLE),
                 make_item("system.quit", "System", "Quit game", TESSIL_RUNTIME_UI_ACTION)};
        items[0].labels = kModes;
        items[0].label_count = 3;
        items[1].description = "Resize the window in native-size steps.";
        host.values = {{"display.fullscreen", 1}, {"display.scale", 3}, {"display.hud", 1}, {"display.adv", 0}};
        host.texts = {{"display.name", "Ann"}};
        TessilRuntimeUiDesc d = host.desc(items.data(), items.size());
        d.title = "Settings";
        d.subtitle = "Demo game";
        d.flags = flags;
        ui.reset(tessil_runtime_ui_create(&d));
        ASSERT_TRUE(ui);
    }
};

TEST_F(RuntimeUiRender, OpenMenuDarkensTheGameAndDrawsThePanel) {
    make_menu();
    tessil_runtime_ui_open_section(ui.get(), "Display");
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    tessil_runtime_ui_set_status(ui.get(), "Saved");
    Image img(640, 480, 0xFFFFFFFFu);
    img.render(ui.get());
    img.save("runtime_menu_640x480.png");
    EXPECT_EQ(img.at(0, 0), 0xFF7D7D7Du);  // white under black at alpha 130
    EXPECT_EQ(img.at(639, 479), 0xFF7D7D7Du);
    // The panel (244s wide at scale 2) spans x 76..563 with an s-thick accent2 outline.
    for (int y : {12, 200, 467}) {
        EXPECT_EQ(img.at(75, y), 0xFF7D7D7Du) << y;
        EXPECT_EQ(img.at(76, y), pal.accent2) << y;
        EXPECT_EQ(img.at(77, y), pal.accent2) << y;
        EXPECT_EQ(img.at(563, y), pal.accent2) << y;
        EXPECT_EQ(img.at(564, y), 0xFF7D7D7Du) << y;
    }
    EXPECT_EQ(img.at(320, 11), 0xFF7D7D7Du);
    EXPECT_EQ(img.at(320, 12), pal.accent2);
    // The separator band at panel_y + 24s.
    EXPECT_EQ(img.at(100, 12 + 48), pal.border);
    // The title's first glyph "S" at (panel_x + pad, panel_y + pad), drawn in 2x2 cells.
    EXPECT_EQ(img.at(92 + 2, 28), pal.accent2);
    // The status line is right-aligned: the last glyph "D" ends at right. The selected row's
    // description takes two footer lines here, so the status sits at panel_y + panel_h - 8s.
    const int right = 76 + 488 - 16;
    EXPECT_EQ(img.at(right - 12, 12 + 456 - 16), pal.accent2);
}

// Cells of a text line at scale 2 from x 92 (panel_x + pad): which of the first `n` hold ink.
std::string inked_cells(const Image& img, int y, uint32_t color, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        bool ink = false;
        for (int r = 0; r < 14 && !ink; ++r)
            for (int c = 0; c < 10 && !ink; ++c) ink = img.at(92 + 12 * i + c, y + r) == color;
        s += ink ? '#' : '.';
    }
    return s;
}

// What inked_cells reads for a text: ink for every glyph but the space, padded to `n` cells.
std::string ink_of(const std::string& text, int n) {
    std::string s;
    for (char ch : text) s += ch == ' ' ? '.' : '#';
    s.resize(static_cast<size_t>(n), '.');
    return s;
}

// The footer on a 640 x 480 canvas holds 38 glyphs: a longer hint or description goes on to a
// second line at a word boundary instead of stopping inside a word, and the status moves below it.
TEST_F(RuntimeUiRender, LongFooterTextsWrapAtWords) {
    make_menu();
    tessil_runtime_ui_open(ui.get());  // the section list: the generic hint
    Image img(640, 480, 0xFF000000u);
    img.render(ui.get());
    // "UP/DOWN SELECT  LEFT/RIGHT CHANGE" then "ENTER ACCEPT"; at scale 2 the two-line hint starts
    // at y 416 and its second line 9s lower, a clear 2s below the first line's glyphs.
    EXPECT_EQ(inked_cells(img, 416, pal.text_muted, 38), ink_of("UP/DOWN SELECT  LEFT/RIGHT CHANGE", 38));
    EXPECT_EQ(inked_cells(img, 434, pal.text_muted, 38), ink_of("ENTER ACCEPT", 38));
    for (int x = 92; x < 92 + 38 * 12; ++x)
        for (int y = 430; y < 434; ++y) EXPECT_NE(img.at(x, y), pal.text_muted) << "the gap between the lines " << x << "," << y;

    // An item's description: "Resize the window in native-size steps." is 39 characters.
    tessil_runtime_ui_open_section(ui.get(), "Display");
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    tessil_runtime_ui_set_status(ui.get(), "Saved");
    Image desc(640, 480, 0xFF000000u);
    desc.render(ui.get());
    EXPECT_EQ(inked_cells(desc, 416, pal.text_muted, 38), ink_of("Resize the window in native-size", 38));
    EXPECT_EQ(inked_cells(desc, 434, pal.text_muted, 38), ink_of("steps.", 38));
    // The status "SAVED" sits 9s above the panel's bottom (y 468, its frame 466 and 467): a clear
    // row of s below the footer's second line and above the frame.
    const int right = 76 + 488 - 16;
    EXPECT_EQ(desc.at(right - 12, 12 + 456 - 16), pal.accent2);
    EXPECT_NE(desc.at(right - 12, 12 + 456 - 22), pal.accent2);
    int status_rows = 0, last_row = 0;
    for (int y = 440; y < 466; ++y)
        for (int x = right - 5 * 12; x < right; ++x)
            if (desc.at(x, y) == pal.accent2) {
                ++status_rows;
                last_row = y;
                break;
            }
    EXPECT_GT(status_rows, 0);
    EXPECT_LE(last_row, 463) << "the status's glyphs end a clear row above the frame";
    for (int x = right - 5 * 12; x < right; ++x)
        for (int y = 448; y < 450; ++y) EXPECT_NE(desc.at(x, y), pal.accent2) << "above the status " << x << "," << y;
}

// A status longer than the footer's 38 glyphs is read whole inside the panel: wrapped at words,
// its last line where a one-line status sits, the footer and the list lifted above it, and no
// glyph in the panel's margins or on its frame.
TEST_F(RuntimeUiRender, LongStatusesWrapInsideThePanel) {
    const std::string one_word(159, 'W');  // the longest status the model holds, broken at each line's end
    struct Case {
        const char* status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Could not open that disc. Check its image files and try again.",
         {"Could not open that disc. Check its", "image files and try again."}},
        {"Disc 2 was not inserted: The disc image is cut short: it holds 1200 sectors, its volume declares 2400. "
         "Disc 1 stays in the drive.",
         {"Disc 2 was not inserted: The disc", "image is cut short: it holds 1200", "sectors, its volume declares 2400.",
          "Disc 1 stays in the drive."}},
        {one_word.c_str(), {std::string(38, 'W'), std::string(38, 'W'), std::string(38, 'W'),
                                         std::string(38, 'W'), std::string(7, 'W')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        make_menu();
        tessil_runtime_ui_open(ui.get());  // the section list: the two-line generic hint
        tessil_runtime_ui_set_status(ui.get(), c.status);
        Image img(640, 480, 0xFF000000u);
        img.render(ui.get());
        const int n = static_cast<int>(c.lines.size());
        // The last line at panel_y + panel_h - 9s (450), the lines 9s apart above it.
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(inked_cells(img, 450 - 18 * (n - 1 - k), pal.accent2, 38), ink_of(c.lines[k], 38)) << k;
        // The hint moved up by the extra lines, still whole.
        const int hint = 416 - 18 * (n - 1);
        EXPECT_EQ(inked_cells(img, hint, pal.text_muted, 38), ink_of("UP/DOWN SELECT  LEFT/RIGHT CHANGE", 38));
        EXPECT_EQ(inked_cells(img, hint + 18, pal.text_muted, 38), ink_of("ENTER ACCEPT", 38));
        TessilRuntimeUiLayout l;
        runtime_layout(&l, ui.get(), 640, 480);
        EXPECT_EQ(l.status_lines, n);
        EXPECT_EQ(l.list_bottom, 412 - 18 * (n - 1));
        // Nothing in accent2 in the margins beside the text or below the last line, to the frame.
        for (int y = hint; y < 466; ++y) {
            for (int x = 78; x < 92; ++x) ASSERT_NE(img.at(x, y), pal.accent2) << x << "," << y;
            for (int x = 548; x < 562; ++x) ASSERT_NE(img.at(x, y), pal.accent2) << x << "," << y;
        }
        for (int y = 464; y < 466; ++y)
            for (int x = 78; x < 562; ++x) ASSERT_NE(img.at(x, y), pal.accent2) << x << "," << y;
    }
}

TEST_F(RuntimeUiRender, BackdropAlphaFollowsTheDim) {
    make_menu();
    tessil_runtime_ui_open(ui.get());
    struct Case {
        float dim;
        uint32_t expect;
    };
    // 221 at full dim: 255 * 34 / 255 = 34.
    for (const Case& c : {Case{150.0f / 255.0f, 0xFF7D7D7Du}, Case{1.0f, 0xFF222222u}, Case{0.0f, 0x00FFFFFFu}}) {
        tessil_runtime_ui_set_backdrop(ui.get(), c.dim, 1.0f);
        Image img(640, 480, 0x00FFFFFFu);
        img.render(ui.get());
        EXPECT_EQ(img.at(0, 0), c.expect) << c.dim;  // dim 0 leaves the pixel untouched, alpha included
    }
}

TEST_F(RuntimeUiRender, GlyphsMatchTheFontTable) {
    make_menu();
    struct Case {
        const char* text;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"A", {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {"a", {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},  // lowercase draws the capital
        {"0", {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {"Z", {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {"?", {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
        {"*", {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}},  // no glyph: the fallback question mark
        {"`", {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}},
        {"_", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
        {"%", {0x11, 0x02, 0x04, 0x04, 0x08, 0x10, 0x11}},
        {"\xC3\xA9R", {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},  // UTF-8 bytes draw nothing, take no space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tessil_runtime_ui_set_toast(ui.get(), c.text, nullptr);
        Image img(64, 32, 0xFF000000u);  // scale 1; box 14 wide at x 25, text at (29, 8)
        img.render(ui.get());
        EXPECT_EQ(img.glyph(29, 8, pal.accent2), c.rows);
        EXPECT_EQ(img.at(25, 4), pal.accent2);  // box corner: one glyph's width, whatever the bytes
        EXPECT_NE(img.at(24, 4), pal.accent2);
    }
}

TEST_F(RuntimeUiRender, TextStopsAtTheLastWholeGlyph) {
    make_menu();
    tessil_runtime_ui_set_toast(ui.get(), "ABCDEFGHIJ", nullptr);
    Image img(40, 32, 0xFF000000u);  // box 38 wide at x 1: text from 5, limited to 35
    img.render(ui.get());
    EXPECT_EQ(img.glyph(29, 8, pal.accent2), (std::vector<int>{0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}));  // E
    for (int y = 8; y < 15; ++y)
        for (int x = 34; x < 38; ++x) EXPECT_NE(img.at(x, y), pal.accent2) << x << "," << y;  // no part of F
}

TEST_F(RuntimeUiRender, ToastKeepsEightLines) {
    make_menu();
    const std::string nine = "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\n";
    // Box of 8 lines: 9 * 8 + 6 = 78 high from y 4; the eighth line's digit at y 8 + 63.
    const std::vector<int> eight = {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E};
    const std::vector<int> seven = {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
    for (const char* title : {static_cast<const char*>(nullptr), "T"}) {
        SCOPED_TRACE(title ? "with title" : "without title");
        tessil_runtime_ui_set_toast(ui.get(), title, nine.c_str());
        Image img(64, 128, 0xFF000000u);  // widest line 2 glyphs: box 20 wide at x 22
        img.render(ui.get());
        EXPECT_EQ(img.at(22, 4 + 77), pal.accent2);
        EXPECT_NE(img.at(22, 4 + 78), pal.accent2);
        EXPECT_EQ(img.glyph(26 + 6, 8 + 63, pal.text), title ? seven : eight);
        if (title) {
            EXPECT_EQ(img.glyph(26, 8, pal.accent2)[0], 0x1F);  // "T" in accent2
        }
    }
    // A newline at the very end adds no line; an empty line inside counts.
    tessil_runtime_ui_set_toast(ui.get(), nullptr, "A\n\nB\n");
    Image img(64, 64, 0xFF000000u);
    img.render(ui.get());
    EXPECT_EQ(img.at(25, 4 + 9 * 3 + 6 - 1), pal.accent2);
    EXPECT_NE(img.at(25, 4 + 9 * 3 + 6), pal.accent2);
}

TEST_F(RuntimeUiRender, BadTargetsDrawNothing) {
    make_menu();
    tessil_runtime_ui_open(ui.get());
    tessil_runtime_ui_set_toast(ui.get(), "Toast", "Body");
    Image img(64, 32, 0xFF123456u);
    const std::vector<uint32_t> before = img.px;
    tessil_runtime_ui_render_argb8888(ui.get(), img.px.data(), 64, 32, 64 * 4 - 4);  // stride < 4 * width
    tessil_runtime_ui_render_argb8888(ui.get(), img.px.data(), 64, 32, 64 * 4 + 2);  // not whole pixels
    tessil_runtime_ui_render_argb8888(ui.get(), img.px.data(), 0, 32, 256);
    tessil_runtime_ui_render_argb8888(ui.get(), img.px.data(), 64, -1, 256);
    tessil_runtime_ui_render_argb8888(nullptr, img.px.data(), 64, 32, 256);
    tessil_runtime_ui_render_argb8888(ui.get(), nullptr, 64, 32, 256);
    EXPECT_EQ(img.px, before);
    // Closed and no toast: nothing at all.
    tessil_runtime_ui_close(ui.get());
    tessil_runtime_ui_set_toast(ui.get(), "", "");
    img.render(ui.get());
    EXPECT_EQ(img.px, before);
}

TEST_F(RuntimeUiRender, EverythingIsClippedToTheTarget) {
    make_menu(TESSIL_RUNTIME_UI_FLAG_TOUCH);
    // Long texts from a host: labels, status and toast far wider than the target.
    const std::string wide(400, 'W');
    items[2].label = wide.c_str();
    host.texts["display.name"] = wide;
    tessil_runtime_ui_open_section(ui.get(), "Display");
    tessil_runtime_ui_set_status(ui.get(), wide.c_str());
    tessil_runtime_ui_set_toast(ui.get(), wide.c_str(), (wide + "\n" + wide).c_str());
    // A wider stride with guard bytes between rows, and sizes from 1x1 up.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{31, 250}, std::pair{200, 700}, std::pair{640, 480}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const int stride_px = w + 3;
        std::vector<uint32_t> buf(static_cast<size_t>(stride_px) * h + 8, 0xDEADBEEFu);
        tessil_runtime_ui_render_argb8888(ui.get(), buf.data(), w, h, stride_px * 4);
        for (int y = 0; y < h; ++y)
            for (int x = w; x < stride_px; ++x) ASSERT_EQ(buf[static_cast<size_t>(y) * stride_px + x], 0xDEADBEEFu);
        for (size_t i = static_cast<size_t>(stride_px) * h; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xDEADBEEFu);
    }
}

TEST_F(RuntimeUiRender, TouchLayoutPicture) {
    make_menu(TESSIL_RUNTIME_UI_FLAG_TOUCH);
    tessil_runtime_ui_open_section(ui.get(), "Display");
    tessil_runtime_ui_set_toast(ui.get(), "Saved to slot 1", "State saved\nSlot 1");
    Image img(640, 480, 0xFF306090u);
    img.render(ui.get());
    img.save("runtime_menu_touch_640x480.png");
    // The "-" of the first row's minus square: plus square at 76 + 488 - 16 - 44 = 504, value
    // "BORDERLESS" is 10 characters: minus at 504 - 60 - 120 = 324.
    const int band_top = 76 - 6;
    const int minus_x = 324, sq_y = band_top + 4;
    EXPECT_EQ(img.at(minus_x, sq_y + 10), pal.border);
    EXPECT_EQ(img.at(504 + 43, sq_y + 10), pal.border);
    EXPECT_EQ(img.at(minus_x + 16 + 2, sq_y + 15 + 6), pal.text);  // "-" row 3 at y + 15s/2 + 3s
}

}  // namespace
