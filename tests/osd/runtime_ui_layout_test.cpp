/*
 * Checks where the menu is drawn and which part of it a pointer hits. The first tests call
 * runtime_layout for given target sizes and compare its measures; the RuntimeUiPointer tests take
 * points from that same layout and feed them to tessil_runtime_ui_handle_pointer. Both calls must
 * use the same width and height, or the points would miss their rows. A pointer action takes a
 * press and a release on one target, with the press remembered in the menu between the two calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "osd/runtime_ui_fixture.h"
#include "osd/tessil_runtime_ui.h"

namespace {

using namespace cvx::osd::test;

TEST(RuntimeUiLayout, ScaleAndMeasuresFollowTheTargetHeight) {
    // The measures grow with the scale s: pad 8s, row height 15s, list top 38s, list bottom height
    // - 34s and panel height - 12s. The panel is 244s wide, held to width - 12s and to at least 1,
    // and centred: 640 wide at scale 2 gives 488, starting at (640 - 488) / 2 = 76.
    struct Case {
        int width, height;
        int scale, pad, list_top, list_bottom, row_height, panel_x, panel_w, panel_h;
    };
    const Case cases[] = {
        {640, 200, 1, 8, 38, 166, 15, 198, 244, 188},
        {640, 240, 1, 8, 38, 206, 15, 198, 244, 228},
        {640, 448, 2, 16, 76, 380, 30, 76, 488, 424},
        {640, 480, 2, 16, 76, 412, 30, 76, 488, 456},
        {12, 240, 1, 8, 38, 206, 15, 5, 1, 228},   // narrower than 12s + 1: a 1-pixel panel
        {25, 448, 2, 16, 76, 380, 30, 12, 1, 424},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TessilRuntimeUiLayout l;
        // A null menu is accepted, so these measures follow from the target size alone.
        ASSERT_EQ(runtime_layout(&l, nullptr, c.width, c.height), &l);
        EXPECT_EQ(l.scale, c.scale);
        EXPECT_EQ(l.pad, c.pad);
        EXPECT_EQ(l.list_top, c.list_top);
        EXPECT_EQ(l.list_bottom, c.list_bottom);
        EXPECT_EQ(l.row_height, c.row_height);
        EXPECT_EQ(l.panel_x, c.panel_x);
        EXPECT_EQ(l.panel_y, 6 * c.scale);
        EXPECT_EQ(l.panel_w, c.panel_w);
        EXPECT_EQ(l.panel_h, c.panel_h);
        // For a height of 200 the list has (166 - 38) / 15 = 8 rows.
        EXPECT_GE(l.visible_rows, 1);
    }
}

TEST(RuntimeUiLayout, TouchLayoutRowsAndButtons) {
    FakeHost host;
    const TessilRuntimeUiItem item = make_item("a", "S", "A", TESSIL_RUNTIME_UI_TOGGLE);
    TessilRuntimeUiDesc d = host.desc(&item, 1);
    // The touch flag makes rows taller and ends the list higher up, leaving room for a strip of
    // four buttons beneath it.
    d.flags = TESSIL_RUNTIME_UI_FLAG_TOUCH;
    UiPtr ui(tessil_runtime_ui_create(&d));
    TessilRuntimeUiLayout l;
    runtime_layout(&l, ui.get(), 640, 448);
    EXPECT_EQ(l.touch, 1);
    EXPECT_EQ(l.list_bottom, 448 - 76);
    EXPECT_EQ(l.row_height, 52);
    // That is 296 / 52, rounded down to 5 whole rows.
    EXPECT_EQ(l.visible_rows, (448 - 76 - 76) / 52);
    // The 56 pixels are two pads of 16 and three gaps of 8, so a button is 108 wide. The fourth
    // starts at 440 and ends at 548, exactly one pad inside the panel's right edge.
    const int bw = (488 - 56) / 4;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(l.buttons[k].x, 76 + 16 + k * (bw + 8));
        EXPECT_EQ(l.buttons[k].y, l.list_bottom + 2);
        EXPECT_EQ(l.buttons[k].w, bw);
        EXPECT_EQ(l.buttons[k].h, 44);
    }
}

TEST(RuntimeUiLayout, HeaderGrowsWhenTitleAndSubtitleDoNotFit) {
    FakeHost host;
    const TessilRuntimeUiItem item = make_item("a", "Graphics/Advanced", "A", TESSIL_RUNTIME_UI_TOGGLE);
    TessilRuntimeUiDesc d = host.desc(&item, 1);
    d.title = "Settings";  // 8 characters; panel 244 at scale 1 leaves 228: 4 + 6 * n > 228 from n = 38
    // 8 + 29 = 37 characters need 4 + 6 * 37 = 226 pixels and still fit in 228; one more needs
    // 232.
    std::string sub(29, 's');
    d.subtitle = sub.c_str();
    UiPtr ui(tessil_runtime_ui_create(&d));
    TessilRuntimeUiLayout l;
    runtime_layout(&l, ui.get(), 640, 240);
    EXPECT_EQ(l.header_extra, 0);
    sub.push_back('s');
    d.subtitle = sub.c_str();
    // The menu keeps its own copy of the descriptor, so changing d does not reach it. The pointer
    // is fetched again because push_back may have moved the characters.
    ui->desc.subtitle = sub.c_str();
    runtime_layout(&l, ui.get(), 640, 240);
    EXPECT_EQ(l.header_extra, 10);
    EXPECT_EQ(l.list_top, 48);
    // UTF-8 bytes take no space: the same count with accented bytes appended still fits.
    std::string accented(29, 's');
    // Counted by bytes the text would be 8 + 33 = 41 characters and overflow. Left out of the
    // width, the four added bytes keep it at 37.
    accented += "\xC3\xA9\xC3\xA9";
    ui->desc.subtitle = accented.c_str();
    runtime_layout(&l, ui.get(), 640, 240);
    EXPECT_EQ(l.header_extra, 0);
}

TEST(RuntimeUiLayout, ListScrollsOnlyAsFarAsTheSelectionNeeds) {
    FakeHost host;
    std::vector<std::string> ids;
    // All ids are stored before any pointer to them is taken, since a growing vector moves its
    // strings and would leave earlier c_str() results dangling.
    for (int i = 0; i < 20; ++i) ids.push_back("item" + std::to_string(i));
    std::vector<TessilRuntimeUiItem> items;
    for (const std::string& id : ids) items.push_back(make_item(id.c_str(), "S", id.c_str(), TESSIL_RUNTIME_UI_TOGGLE));
    TessilRuntimeUiDesc d = host.desc(items.data(), items.size());
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_open_section(ui.get(), "S");
    TessilRuntimeUiLayout l;
    runtime_layout(&l, ui.get(), 320, 222);  // (222 - 34 - 38) / 15 = 10 visible rows
    ASSERT_EQ(l.visible_rows, 10);
    EXPECT_EQ(l.row_count, 20u);
    struct Step {
        size_t row;
        uint64_t first;
    };
    // The first row is 0 until the selection passes the tenth row, then row - 9: 14 gives 5 and 19
    // gives 10. Row 3 after row 14 goes back to 0, so the result depends on the selection and not
    // on the earlier scroll position.
    for (const Step& s : {Step{0, 0}, Step{9, 0}, Step{14, 5}, Step{3, 0}, Step{19, 10}}) {
        ui->row = s.row;
        runtime_layout(&l, ui.get(), 320, 222);
        EXPECT_EQ(l.first_row, s.first) << s.row;
    }
}

// The menu refers to the items and calls the host, so ui is declared last and destroyed before
// both. Tests call make() before anything else, as the other helpers need a menu.
class RuntimeUiPointer : public ::testing::Test {
protected:
    static constexpr int kW = 640, kH = 448;  // scale 2
    FakeHost host;
    std::vector<TessilRuntimeUiItem> items;
    UiPtr ui;

    void make(uint32_t flags, uint32_t nav = 0) {
        // Section S shows five rows: the four items at 0 to 3 and the folder at 4. T is a second
        // section.
        items = {make_item("toggle", "S", "Toggle", TESSIL_RUNTIME_UI_TOGGLE),
                 make_item("range", "S", "Range", TESSIL_RUNTIME_UI_RANGE, 0, 10),
                 make_item("act", "S", "Act", TESSIL_RUNTIME_UI_ACTION),
                 make_item("off", "S", "Off", TESSIL_RUNTIME_UI_TOGGLE),
                 make_item("f", "S/Folder", "F", TESSIL_RUNTIME_UI_TOGGLE),
                 make_item("t", "T", "T", TESSIL_RUNTIME_UI_TOGGLE)};
        // Both maps are replaced, so a second make() in one test starts from the same values.
        host.values = {{"toggle", 0}, {"range", 5}, {"off", 0}, {"f", 0}, {"t", 0}};
        host.disabled = {{"off", true}};
        TessilRuntimeUiDesc d = host.desc(items.data(), items.size());
        d.flags = flags;
        d.nav_flags = nav;
        // The new menu exists before the old one is destroyed. If the old one was open, its
        // destruction adds a 0 to host.visibility.
        ui.reset(tessil_runtime_ui_create(&d));
        tessil_runtime_ui_open_section(ui.get(), "S");
    }
    TessilRuntimeUiLayout layout() {
        TessilRuntimeUiLayout l;
        runtime_layout(&l, ui.get(), kW, kH);
        return l;
    }
    // Centre of on-screen row k's body (left part of the band).
    void row_point(int k, int* x, int* y) {
        // A row's band begins 3 * scale above list_top plus k row heights, and k counts from the
        // first visible row. With touch, row 1 gives y = 76 - 6 + 52 + 26 = 148.
        const TessilRuntimeUiLayout l = layout();
        *x = l.panel_x + l.pad + 4;
        *y = l.list_top - 3 * l.scale + k * l.row_height + l.row_height / 2;
    }
    void plus_point(int k, int* x, int* y) {
        // Aims at the middle of a square of 22 * scale that ends one pad inside the panel's right
        // edge and starts 2 * scale below the top of the row band. For row 1 with touch that is
        // (526, 148).
        const TessilRuntimeUiLayout l = layout();
        *x = l.panel_x + l.panel_w - l.pad - 22 * l.scale + 11 * l.scale;
        *y = l.list_top - 3 * l.scale + k * l.row_height + 2 * l.scale + 11 * l.scale;
    }
    // An open menu consumes both calls wherever the point lies, even when the click hits nothing
    // or closes the menu.
    void click(int x, int y) {
        EXPECT_EQ(tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, x, y, 1), 1);
        EXPECT_EQ(tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, x, y, 0), 1);
    }
};

TEST_F(RuntimeUiPointer, PressAndReleaseMustLandOnTheSameTarget) {
    make(TESSIL_RUNTIME_UI_FLAG_TOUCH);
    int px, py, bx, by;
    plus_point(1, &px, &py);
    row_point(1, &bx, &by);
    // Plus pressed, released on the row body: nothing.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 1);
    // Both points lie in row 1, yet the plus square and the row body are separate targets, so
    // neither the value nor the selection changes.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, bx, by, 0);
    EXPECT_EQ(host.values["range"], 5);
    EXPECT_EQ(ui->row, 0u);
    // Outside the panel pressed, released on a row: nothing.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, 2, 2, 1);
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, bx, by, 0);
    EXPECT_EQ(ui->row, 0u);
    // A second press while one is latched changes nothing.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 1);
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, bx, by, 1);
    // The first press stays latched on the plus square, so this release completes it: the range
    // goes from 5 to 6 and its row becomes selected.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 0);
    EXPECT_EQ(host.values["range"], 6);
    EXPECT_EQ(ui->row, 1u);
    // A negative phase while open returns 1 and forgets the press.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 1);
    EXPECT_EQ(tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, -1), 1);
    EXPECT_EQ(ui->pointer_down, 0);
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 0);
    EXPECT_EQ(host.values["range"], 6);
    // Keyboard input also forgets the press.
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 1);
    // Code 9 has no meaning to the menu, yet even an unknown key press cancels the latched pointer
    // press.
    tessil_runtime_ui_handle_input(ui.get(), 9, 1, 0);
    tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, px, py, 0);
    EXPECT_EQ(host.values["range"], 6);
}

TEST_F(RuntimeUiPointer, RowBodyActivatesTogglesAndActionsAndSelectsTheRest) {
    make(TESSIL_RUNTIME_UI_FLAG_TOUCH);
    int x, y;
    row_point(1, &x, &y);
    click(x, y);
    EXPECT_EQ(ui->row, 1u);
    // A body click on a range just selects it, since a click there gives no direction to step in.
    EXPECT_EQ(host.values["range"], 5);
    row_point(0, &x, &y);
    click(x, y);
    EXPECT_EQ(host.values["toggle"], 1);
    row_point(2, &x, &y);
    click(x, y);
    EXPECT_EQ(host.activated, (std::vector<std::string>{"act"}));
    row_point(4, &x, &y);  // the folder row
    click(x, y);
    EXPECT_STREQ(ui->path, "Folder");
    // Buttons: Back leaves the folder, reselecting its row; Close closes.
    const TessilRuntimeUiLayout l = layout();
    click(l.buttons[0].x + 2, l.buttons[0].y + 2);
    EXPECT_STREQ(ui->path, "");
    EXPECT_EQ(ui->row, 4u);
    // Button 1 moves the selection up one row, from 4 to 3.
    click(l.buttons[1].x + 2, l.buttons[1].y + 2);
    EXPECT_EQ(ui->row, 3u);
    click(l.buttons[3].x + 2, l.buttons[3].y + 2);
    EXPECT_FALSE(tessil_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(host.visibility.back(), 0);
    // Closed: nothing consumed.
    EXPECT_EQ(tessil_runtime_ui_handle_pointer(ui.get(), kW, kH, x, y, 1), 0);
    EXPECT_EQ(tessil_runtime_ui_handle_pointer(nullptr, kW, kH, x, y, 1), 0);
}

TEST_F(RuntimeUiPointer, ClassicLayoutHasOnlyRowBodies) {
    make(0);
    const TessilRuntimeUiLayout l = layout();
    // Without the touch flag these positions are not buttons: the clicks are consumed, but the
    // menu stays open and the selection stays on row 0.
    for (int k = 0; k < 4; ++k) click(l.buttons[k].x + 2, l.buttons[k].y + 2);
    EXPECT_TRUE(tessil_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(ui->row, 0u);
    int px, py;
    plus_point(1, &px, &py);  // no step squares: the row body
    click(px, py);
    EXPECT_EQ(ui->row, 1u);
    EXPECT_EQ(host.values["range"], 5);
    // On the section list a row enters its section.
    tessil_runtime_ui_leave_section(ui.get());
    int x, y;
    row_point(1, &x, &y);
    click(x, y);
    EXPECT_EQ(ui->in_section, 1);
    EXPECT_EQ(ui->section, 1u);
}

TEST_F(RuntimeUiPointer, DisabledRowsIgnoreThePointerWhenSkipping) {
    // With this flag a click on the disabled row does not even select it; without the flag, the
    // second half shows, it is selected but its value stays put.
    make(0, TESSIL_RUNTIME_UI_NAV_SKIP_DISABLED);
    int x, y;
    row_point(3, &x, &y);
    click(x, y);
    EXPECT_EQ(ui->row, 0u);
    make(0, 0);
    row_point(3, &x, &y);
    click(x, y);
    EXPECT_EQ(ui->row, 3u);  // selected but inert
    EXPECT_EQ(host.values["off"], 0);
}

}  // namespace
