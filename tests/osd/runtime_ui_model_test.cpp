/*
 * Exercises the menu's state without regard to drawing: sections and folders built from page
 * paths, selection, value changes, confirmation prompts, status texts and text entry. A typical
 * test declares a FakeHost and an item array, creates a menu over them and sends input codes, then
 * checks both the menu's fields and what the host recorded. Values live in the host, so the menu
 * reads them through get_value and writes them through set_value, while position, path and status
 * live in the menu. Time passes only when tessil_runtime_ui_frame_tick is called, so the tests
 * decide exactly when a status or a pending confirmation runs out. Items and their strings must
 * stay alive as long as the menu.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "osd/runtime_ui_fixture.h"
#include "osd/tessil_runtime_ui.h"

namespace {

using namespace cvx::osd::test;
using Strings = std::vector<std::string>;

// Copies the section names in display order, so a whole list can be compared at once.
Strings sections(const TessilRuntimeUi* ui) {
    Strings out;
    for (size_t i = 0; i < ui->section_count; ++i) out.push_back(ui->sections[i]);
    return out;
}

TEST(RuntimeUiModel, SectionsAndFoldersComeFromPagePathsInFirstUseOrder) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {
        make_item("a", "Display", "A", TESSIL_RUNTIME_UI_TOGGLE),
        make_item("b", "Graphics/Advanced", "B", TESSIL_RUNTIME_UI_TOGGLE),
        make_item("c", "Graphics", "C", TESSIL_RUNTIME_UI_TOGGLE),
        make_item("d", "Graphics/Advanced", "D", TESSIL_RUNTIME_UI_TOGGLE),
    };
    TessilRuntimeUiDesc d = host.desc(items, 4);
    UiPtr ui(tessil_runtime_ui_create(&d));
    ASSERT_TRUE(ui);
    EXPECT_EQ(sections(ui.get()), (Strings{"Display", "Graphics"}));
    tessil_runtime_ui_open(ui.get());
    tessil_runtime_ui_enter_section(ui.get(), 1);
    // The folder takes the place of the first item that names it, so it precedes C. D names the
    // same folder later and adds no second row.
    EXPECT_EQ(view_labels(ui.get()), (Strings{"Advanced/", "C"}));
    char name[16];
    // For a folder the entry has no item, so the result is null and the name buffer tells which
    // folder it is.
    EXPECT_EQ(tessil_runtime_ui_page_entry(ui.get(), 0, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Advanced");
    ASSERT_EQ(tessil_runtime_ui_enter_folder(ui.get(), 0), 1);
    EXPECT_EQ(view_labels(ui.get()), (Strings{"B", "D"}));
    char title[64];
    tessil_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "Graphics > Advanced");
    // Items in folders are not section items.
    EXPECT_EQ(tessil_runtime_ui_section_item_count(ui.get(), 1), 1u);
    // The returned pointer is an element of the caller's own array: the menu does not copy the
    // items, so the array has to outlive it.
    EXPECT_EQ(tessil_runtime_ui_section_item(ui.get(), 1, 0), &items[2]);
}

TEST(RuntimeUiModel, MalformedPagePathsHideTheirItemAndNullPageLandsInSettings) {
    struct Case {
        const char* page;
        Strings sections;
    };
    // An empty segment at the start, in the middle or at the end makes the path malformed, and its
    // item shows up nowhere. A null or empty page is not malformed; it places the item in a
    // section called Settings.
    const Case cases[] = {
        {"/Display", {"Main"}},     {"Display//X", {"Main"}}, {"Display/", {"Main"}},
        {nullptr, {"Main", "Settings"}}, {"", {"Main", "Settings"}}, {"Disc2", {"Main", "Disc2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page ? c.page : "(null)");
        FakeHost host;
        const TessilRuntimeUiItem items[] = {make_item("m", "Main", "M", TESSIL_RUNTIME_UI_TOGGLE),
                                             make_item("x", c.page, "X", TESSIL_RUNTIME_UI_TOGGLE)};
        TessilRuntimeUiDesc d = host.desc(items, 2);
        UiPtr ui(tessil_runtime_ui_create(&d));
        ASSERT_TRUE(ui);
        EXPECT_EQ(sections(ui.get()), c.sections);
        tessil_runtime_ui_enter_section(ui.get(), 0);
        EXPECT_EQ(view_labels(ui.get()), (Strings{"M"}));
    }
    // Section "Disc" does not show the items of "Disc2".
    FakeHost host;
    // Page names are compared as whole segments, so a shared prefix is not enough to match.
    const TessilRuntimeUiItem items[] = {make_item("a", "Disc", "A", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("b", "Disc2", "B", TESSIL_RUNTIME_UI_TOGGLE)};
    TessilRuntimeUiDesc d = host.desc(items, 2);
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_enter_section(ui.get(), 0);
    EXPECT_EQ(view_labels(ui.get()), (Strings{"A"}));
    // Only ignored items: no sections at all.
    const TessilRuntimeUiItem bad[] = {make_item("a", "/x", "A", TESSIL_RUNTIME_UI_TOGGLE)};
    TessilRuntimeUiDesc d2 = host.desc(bad, 1);
    UiPtr none(tessil_runtime_ui_create(&d2));
    // A menu whose items are all ignored is still created, unlike one given no items, so callers
    // can meet a menu with zero sections.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->section_count, 0u);
    EXPECT_EQ(tessil_runtime_ui_page_entry_count(none.get()), 0u);
}

TEST(RuntimeUiModel, FolderDepthAndPathLengthAreBounded) {
    FakeHost host;
    // Nine nested folders: the ninth is refused.
    std::string deep = "S";
    // Builds S/f0/f1 up to f8: nine folders below the section, one more than can be entered.
    for (int i = 0; i < 9; ++i) deep += "/f" + std::to_string(i);
    // One folder whose name alone passes the path's 191 characters.
    const std::string long_page = "S/" + std::string(192, 'x');
    const std::string fits_page = "T/" + std::string(191, 'y');
    const TessilRuntimeUiItem items[] = {make_item("deep", deep.c_str(), "Deep", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("long", long_page.c_str(), "Long", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("fits", fits_page.c_str(), "Fits", TESSIL_RUNTIME_UI_TOGGLE)};
    TessilRuntimeUiDesc d = host.desc(items, 3);
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_open(ui.get());
    tessil_runtime_ui_enter_section(ui.get(), 0);
    ASSERT_EQ(view_labels(ui.get()), (Strings{"f0/", std::string(95, 'x') + "/"}));  // row labels hold 95
    // A refused entry returns 0 and leaves the path as it was, rather than storing a cut name that
    // would match no item.
    EXPECT_EQ(tessil_runtime_ui_enter_folder(ui.get(), 1), 0);
    EXPECT_STREQ(ui->path, "");
    for (int i = 0; i < 8; ++i) ASSERT_EQ(tessil_runtime_ui_enter_folder(ui.get(), 0), 1) << i;
    EXPECT_EQ(ui->depth, 8);
    const std::string before = ui->path;
    EXPECT_EQ(tessil_runtime_ui_enter_folder(ui.get(), 0), 0);
    EXPECT_EQ(before, ui->path);
    EXPECT_EQ(ui->depth, 8);
    // Exactly 191 characters is allowed.
    tessil_runtime_ui_enter_section(ui.get(), 1);
    EXPECT_EQ(tessil_runtime_ui_enter_folder(ui.get(), 0), 1);
    EXPECT_EQ(view_labels(ui.get()), (Strings{"Fits"}));
    // A small name buffer gets a cut copy, always terminated.
    tessil_runtime_ui_leave_folder(ui.get());
    // Filled with z so that a missing terminator would show up in the comparison. Five bytes hold
    // four characters and the terminator.
    char small[5] = {'z', 'z', 'z', 'z', 'z'};
    EXPECT_EQ(tessil_runtime_ui_page_entry(ui.get(), 0, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "yyyy");
    // The page title stops while fewer than five bytes remain.
    tessil_runtime_ui_enter_folder(ui.get(), 0);
    // The section name and separator take 4 of the 8 bytes. The 4 that remain are below the limit
    // of five, so the folder name is left out altogether.
    char title[8];
    tessil_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "T > ");
}

TEST(RuntimeUiModel, LeavingAFolderReselectsItsRow) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {make_item("a", "S", "A", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("b", "S", "B", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("c", "S/Sub", "C", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("d", "S/Sub", "D", TESSIL_RUNTIME_UI_TOGGLE)};
    TessilRuntimeUiDesc d = host.desc(items, 4);
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_MENU, 1, 0);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    // The section shows A, B and the folder Sub, so moving up from row 0 lands on row 2.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_UP, 1, 0);  // wraps to the folder row
    EXPECT_EQ(ui->row, 2u);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_STREQ(ui->path, "Sub");
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    EXPECT_EQ(ui->row, 1u);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_STREQ(ui->path, "");
    // The selection goes back to the row of the folder just left, not to row 1, which was selected
    // inside it.
    EXPECT_EQ(ui->row, 2u);
    // At the top of a section there is no folder to leave, so the call reports 0.
    EXPECT_EQ(tessil_runtime_ui_leave_folder(ui.get()), 0);
}

// Left/right/accept on one item from a starting value: the value the host ends with.
TEST(RuntimeUiModel, ValueChangesByKind) {
    static const char* const kCaps[] = {"Zero", "One", "Two"};
    static const int32_t kVals[] = {10, 20, 30};
    // With step 3, going right from 9 reaches 12 and is held at 10, while going left gives 6.
    // Ranges stop at their ends; choices wrap round.
    TessilRuntimeUiItem range = make_item("r", "S", "R", TESSIL_RUNTIME_UI_RANGE, 0, 10, 3);
    TessilRuntimeUiItem range_step0 = make_item("r", "S", "R", TESSIL_RUNTIME_UI_RANGE, 0, 10, 0);
    TessilRuntimeUiItem choice = make_item("c", "S", "C", TESSIL_RUNTIME_UI_CHOICE, 0, 2);
    choice.labels = kCaps;
    choice.label_count = 3;
    // Adds stored values to the same captions, so a step moves along the index and writes the
    // value found there. A host value of 99 is not listed and counts as index 0, so right gives
    // index 1, which is 20.
    TessilRuntimeUiItem valued = choice;
    valued.values = kVals;
    // With no captions the choice runs over min to max, 5 to 7. A host value of -100 is treated as
    // the lowest entry, so left wraps to 7.
    TessilRuntimeUiItem bare = make_item("c", "S", "C", TESSIL_RUNTIME_UI_CHOICE, 5, 7);
    // Any non-zero value counts as on, so accepting from 5 gives 0. Repeats are ignored, or a held
    // key would flip the value back and forth.
    TessilRuntimeUiItem toggle = make_item("t", "S", "T", TESSIL_RUNTIME_UI_TOGGLE);
    TessilRuntimeUiItem odd = make_item("o", "S", "O", 42, 0, 4, 2);
    struct Case {
        const char* name;
        const TessilRuntimeUiItem* item;
        int start, code, repeat, expect;
    };
    const Case cases[] = {
        {"range at max stays", &range, 10, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 10},
        {"range clamps to max", &range, 9, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 10},
        {"range steps down", &range, 9, TESSIL_RUNTIME_UI_INPUT_LEFT, 1, 6},
        {"range step below 1 counts 1", &range_step0, 4, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 5},
        {"range accept is right", &range, 0, TESSIL_RUNTIME_UI_INPUT_ACCEPT, 0, 3},
        {"choice wraps forward", &choice, 2, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 0},
        {"choice wraps back", &choice, 0, TESSIL_RUNTIME_UI_INPUT_LEFT, 1, 2},
        {"valued choice wraps", &valued, 30, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 10},
        {"unlisted value moves from index 0", &valued, 99, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 20},
        {"choice without captions", &bare, 7, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 5},
        {"below min stays in range", &bare, -100, TESSIL_RUNTIME_UI_INPUT_LEFT, 0, 7},
        {"toggle flips on left", &toggle, 0, TESSIL_RUNTIME_UI_INPUT_LEFT, 0, 1},
        {"toggle ignores repeat", &toggle, 0, TESSIL_RUNTIME_UI_INPUT_RIGHT, 1, 0},
        {"toggle accept flips", &toggle, 5, TESSIL_RUNTIME_UI_INPUT_ACCEPT, 0, 0},
        {"unknown kind acts as range", &odd, 4, TESSIL_RUNTIME_UI_INPUT_RIGHT, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.values[c.item->id] = c.start;
        TessilRuntimeUiDesc d = host.desc(c.item, 1);
        UiPtr ui(tessil_runtime_ui_create(&d));
        tessil_runtime_ui_open_section(ui.get(), "S");
        // The press is consumed even when the value cannot move.
        EXPECT_EQ(tessil_runtime_ui_handle_input(ui.get(), c.code, 1, c.repeat), 1);
        EXPECT_EQ(host.values[c.item->id], c.expect);
        // The changed callback and the Saved status depend on a real change: a range already at
        // its end triggers neither. Saved lasts 90 frames.
        const bool changed = c.expect != c.start;
        EXPECT_EQ(host.changed, changed ? 1 : 0);
        EXPECT_STREQ(ui->status, changed ? "Saved" : "");
        EXPECT_EQ(ui->status_ttl, changed ? 90 : 0);
    }
}

TEST(RuntimeUiModel, ValueTexts) {
    static const char* const kCaps[] = {"Low", "High"};
    static const int32_t kVals[] = {3, 9};
    TessilRuntimeUiItem items[] = {
        make_item("t", "S", "Toggle", TESSIL_RUNTIME_UI_TOGGLE),
        make_item("c", "S", "Choice", TESSIL_RUNTIME_UI_CHOICE, 1, 2),
        make_item("v", "S", "Valued", TESSIL_RUNTIME_UI_CHOICE),
        make_item("r", "S", "Range", TESSIL_RUNTIME_UI_RANGE, -5, 5),
        make_item("a", "S", "Action", TESSIL_RUNTIME_UI_ACTION),
        make_item("x", "S", "Text", TESSIL_RUNTIME_UI_TEXT),
        make_item("missing", "S", nullptr, TESSIL_RUNTIME_UI_RANGE),
        make_item("past", "S", "Past", TESSIL_RUNTIME_UI_CHOICE, 1, 2),
    };
    // Captions without a values array are looked up by value - min. For the item c, value 2 with
    // min 1 selects index 1, High.
    items[1].labels = kCaps;
    items[1].label_count = 2;
    items[2].labels = kCaps;
    items[2].label_count = 2;
    items[2].values = kVals;
    items[7].labels = kCaps;
    items[7].label_count = 2;
    FakeHost host;
    // The id missing is left out on purpose, so reading it fails. The value 4 of v is not among 3
    // and 9, and past has index 3 - 1 = 2, beyond its two captions.
    host.values = {{"t", 7}, {"c", 2}, {"v", 4}, {"r", -3}, {"past", 3}};
    host.texts["x"] = "Player";
    TessilRuntimeUiDesc d = host.desc(items, 8);
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_enter_section(ui.get(), 0);
    // One text per item in order. A question mark stands for a value that cannot be read or has no
    // caption, an action shows >, and a toggle shows On for any non-zero value.
    const Strings expect = {"On", "High", "?", "-3", ">", "Player", "?", "?"};
    for (size_t i = 0; i < expect.size(); ++i) {
        TessilRuntimeUiRow r;
        ASSERT_EQ(tessil_runtime_ui_view_row(ui.get(), i, &r), 1);
        EXPECT_EQ(expect[i], r.value) << i;
    }
    TessilRuntimeUiRow r;
    tessil_runtime_ui_view_row(ui.get(), 6, &r);
    EXPECT_STREQ(r.label, "");
    // There are eight rows, 0 to 7, so index 8 fails.
    EXPECT_EQ(tessil_runtime_ui_view_row(ui.get(), 8, &r), 0);
}

// The first accept on a prompted action sets the status text and marks the action as pending; the
// second runs it if the status has not yet run out. The steps below share one frame counter, so
// each depends on the ticks before it.
TEST(RuntimeUiModel, PromptedActionRunsOnlyOnSecondAcceptWithinTheStatusLifetime) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {make_item("quit", "S", "Quit", TESSIL_RUNTIME_UI_ACTION),
                                         make_item("now", "S", "Now", TESSIL_RUNTIME_UI_ACTION)};
    TessilRuntimeUiDesc d = host.desc(items, 2);
    UiPtr ui(tessil_runtime_ui_create(&d));
    const char* prompts[2] = {"Press again to quit", nullptr};
    // The standard pages hand the object its prompt array the same way.
    ui->confirm_prompts = static_cast<const char**>(std::calloc(2, sizeof(const char*)));
    ui->confirm_prompts[0] = prompts[0];
    tessil_runtime_ui_open_section(ui.get(), "S");
    uint32_t frame = 1000;
    // Sets the frame from which the countdown is measured.
    tessil_runtime_ui_frame_tick(ui.get(), frame);

    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_TRUE(host.activated.empty());
    EXPECT_STREQ(ui->status, "Press again to quit");
    EXPECT_EQ(ui->status_ttl, 180);
    // A repeat of the held key is not a second press.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 1);
    EXPECT_TRUE(host.activated.empty());
    // One frame short of the lifetime of 180, so the prompt still counts and the second accept
    // runs the action.
    frame += 179;
    tessil_runtime_ui_frame_tick(ui.get(), frame);
    EXPECT_EQ(ui->status_ttl, 1);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.activated, (Strings{"quit"}));
    EXPECT_STREQ(ui->status, "Done");
    EXPECT_EQ(ui->status_ttl, 90);

    // After the lifetime runs out the next press shows the prompt again.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    // Exactly 180 frames use up the lifetime, and the pending mark goes with it.
    frame += 180;
    tessil_runtime_ui_frame_tick(ui.get(), frame);
    EXPECT_EQ(ui->status_ttl, 0);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.activated.size(), 1u);
    EXPECT_STREQ(ui->status, "Press again to quit");

    // Ticking many times within one frame counts once; rendering counts nothing.
    for (int i = 0; i < 50; ++i) tessil_runtime_ui_frame_tick(ui.get(), frame);
    std::vector<uint32_t> px(64 * 64);
    for (int i = 0; i < 50; ++i) tessil_runtime_ui_render_argb8888(ui.get(), px.data(), 64, 64, 256);
    EXPECT_EQ(ui->status_ttl, 180);
    tessil_runtime_ui_frame_tick(ui.get(), frame + 1);
    EXPECT_EQ(ui->status_ttl, 179);

    // Closing drops the pending confirmation with the status line.
    tessil_runtime_ui_close(ui.get());
    EXPECT_EQ(ui->pending_confirm, nullptr);
    EXPECT_STREQ(ui->status, "");
    tessil_runtime_ui_open_section(ui.get(), "S");
    // If the mark had survived closing, this single press would quit. It shows the prompt again
    // instead.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.activated.size(), 1u);

    // An action without a prompt runs at once.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    // The prompt for the other action may still be on display; it does not hold this one back.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.activated, (Strings{"quit", "now"}));
}

// A status stays as long as it takes to read: a short one its old 3 s (1.5 s for "Saved"), a host's
// reason of two lines a second and 40 ms a character, counted down by the frames as ever.
TEST(RuntimeUiModel, AStatusLastsAsLongAsItTakesToRead) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {make_item("a", "S", "A", TESSIL_RUNTIME_UI_ACTION)};
    TessilRuntimeUiDesc d = host.desc(items, 1);
    UiPtr ui(tessil_runtime_ui_create(&d));
    const std::string reason = "That disc could not be inserted. Disc 2 was not inserted: its image could not be "
                               "opened. Disc 1 stays in the drive.";
    // Durations are in frames at 60 a second, rounded up and at least 180. The first text has 18
    // characters, which is 1.72 s or 104 frames, so the minimum applies. The second needs 3320 ms,
    // 199.2 frames, hence 200. The last has 115 characters, 5600 ms, hence 336.
    const struct {
        std::string text;
        int frames;
    } cases[] = {
        {"Unavailable online", 180},
        {"Press again to restart the game. Unsaved progress is lost.", 200},  // 58 characters: 3.32 s
        {reason, static_cast<int>((1000 + 40 * reason.size()) * 60 + 999) / 1000},
    };
    for (const auto& c : cases) {
        tessil_runtime_ui_set_status(ui.get(), c.text.c_str());
        EXPECT_EQ(ui->status_ttl, c.frames) << c.text;
        uint32_t frame = 50;
        // The first tick after status_frame_seen is zero fixes the starting frame and takes
        // nothing off the lifetime.
        tessil_runtime_ui_frame_tick(ui.get(), frame);
        tessil_runtime_ui_frame_tick(ui.get(), frame += static_cast<uint32_t>(c.frames) - 1);
        EXPECT_EQ(ui->status_ttl, 1) << c.text;
        tessil_runtime_ui_frame_tick(ui.get(), frame + 1);
        EXPECT_EQ(ui->status_ttl, 0) << c.text;
        // The next case begins again at frame 50, so the remembered frame is cleared to make its
        // first tick a starting point again.
        ui->status_frame_seen = 0;
    }
}

// Lets a host ask for confirmation of its own actions: 0 means the prompt was just shown, 1 means
// go ahead. No frames are ticked here, so nothing expires and just the item and the status decide
// the result.
TEST(RuntimeUiModel, ConfirmForHostsFollowsTheSameTwoPressRule) {
    FakeHost host;
    TessilRuntimeUiItem items[] = {make_item(nullptr, "S", "A", TESSIL_RUNTIME_UI_ACTION),
                                   make_item("b", "S", "B", TESSIL_RUNTIME_UI_ACTION)};
    TessilRuntimeUiDesc d = host.desc(items, 2);
    UiPtr ui(tessil_runtime_ui_create(&d));
    // A null prompt is replaced by a default text.
    EXPECT_EQ(tessil_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
    EXPECT_STREQ(ui->status, "Press again to confirm");
    EXPECT_EQ(tessil_runtime_ui_confirm(ui.get(), &items[1], "Other"), 0);  // different id
    // The call above moved the pending mark from the first item to b, so this is the second press
    // for b. Success clears the mark, and a further action would need two presses again.
    EXPECT_EQ(tessil_runtime_ui_confirm(ui.get(), &items[1], "Other"), 1);
    EXPECT_EQ(ui->pending_confirm, nullptr);
    tessil_runtime_ui_confirm(ui.get(), &items[0], nullptr);
    tessil_runtime_ui_set_status(ui.get(), "Host message");  // drops the pending mark
    EXPECT_EQ(tessil_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
}

TEST(RuntimeUiModel, NavigationOpenCloseAndInputConsumption) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {make_item("a", "One", "A", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("b", "Two", "B", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("c", "Three", "C", TESSIL_RUNTIME_UI_TOGGLE)};
    TessilRuntimeUiDesc d = host.desc(items, 3);
    UiPtr ui(tessil_runtime_ui_create(&d));
    // This raw pointer is dangling once ui is reset at the end, so after that the test looks at
    // the host alone.
    TessilRuntimeUi* u = ui.get();
    // Closed: only a fresh press of code 0 is consumed.
    for (int code = 1; code <= 7; ++code) EXPECT_EQ(tessil_runtime_ui_handle_input(u, code, 1, 0), 0) << code;
    EXPECT_EQ(tessil_runtime_ui_handle_input(u, 0, 1, 1), 0);
    EXPECT_EQ(tessil_runtime_ui_handle_input(u, 0, 0, 0), 0);
    EXPECT_EQ(tessil_runtime_ui_handle_input(u, 0, 1, 0), 1);
    EXPECT_TRUE(tessil_runtime_ui_is_open(u));
    EXPECT_EQ(host.visibility, (std::vector<int>{1}));
    // Open: releases and unknown codes are consumed and do nothing.
    EXPECT_EQ(tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_DOWN, 0, 0), 1);
    EXPECT_EQ(tessil_runtime_ui_handle_input(u, 9, 1, 0), 1);
    EXPECT_EQ(u->section, 0u);
    // Up on the first section highlights the last; repeats move too.
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_UP, 1, 0);
    EXPECT_EQ(u->section, 2u);
    // Wraps from the last section to the first. Moving accepts repeats, unlike accept, back and
    // menu, which act on a fresh press.
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 1);
    EXPECT_EQ(u->section, 0u);
    // Left/right on the section list do nothing; accept enters.
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(host.changed, 0);
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 1);
    EXPECT_EQ(u->in_section, 0);
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(u->in_section, 1);
    // Back to the section list, then back closes.
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_EQ(u->in_section, 0);
    EXPECT_TRUE(tessil_runtime_ui_is_open(u));
    // Back first left the section, and a held key must not go on to close the whole menu.
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_BACK, 1, 1);  // repeat: nothing
    EXPECT_TRUE(tessil_runtime_ui_is_open(u));
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_FALSE(tessil_runtime_ui_is_open(u));
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0}));
    // Every real transition calls visibility once; opening an open menu only resets it.
    tessil_runtime_ui_open(u);
    // The menu is already open, so this just moves to the section and adds nothing to
    // host.visibility.
    tessil_runtime_ui_open_section(u, "Two");
    EXPECT_EQ(u->section, 1u);
    // A section is found by its full name; a mere prefix gives 0.
    EXPECT_EQ(tessil_runtime_ui_open_section(u, "Tw"), 0);
    tessil_runtime_ui_open(u);
    // Opening again returns to the section list, although the menu was inside a section.
    EXPECT_EQ(u->in_section, 0);
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0, 1}));
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_MENU, 1, 1);  // repeat does not close
    EXPECT_TRUE(tessil_runtime_ui_is_open(u));
    tessil_runtime_ui_handle_input(u, TESSIL_RUNTIME_UI_INPUT_MENU, 1, 0);
    // The menu was closed by the key press just above, so this call must not report a second
    // close.
    tessil_runtime_ui_close(u);
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0, 1, 0}));
    tessil_runtime_ui_open(u);
    ui.reset();  // destroying an open menu tells the host it closed
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

// Rows a and c are disabled, which leaves b as the sole place for the selection. Skipping is
// turned on by nav_flags; without that flag disabled rows can be selected.
TEST(RuntimeUiModel, SkippingDisabledRows) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {make_item("a", "S", "A", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("b", "S", "B", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("c", "S", "C", TESSIL_RUNTIME_UI_TOGGLE),
                                         make_item("z", "Z", "Z", TESSIL_RUNTIME_UI_TOGGLE)};
    host.disabled = {{"a", true}, {"c", true}, {"z", true}};
    host.values = {{"a", 0}, {"b", 0}, {"c", 0}};
    TessilRuntimeUiDesc d = host.desc(items, 4);
    d.nav_flags = TESSIL_RUNTIME_UI_NAV_SKIP_DISABLED;
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_open_section(ui.get(), "S");
    EXPECT_EQ(ui->row, 1u);  // first-row rule skips the disabled first item
    // The search passes c, wraps to a, passes it too and comes back to b, so it ends after one
    // round.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    EXPECT_EQ(ui->row, 1u);  // wraps all the way round to itself
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_UP, 1, 0);
    EXPECT_EQ(ui->row, 1u);
    // A disabled item is inert.
    ui->row = 0;
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.values["a"], 0);
    // Only disabled items: the selection stays put.
    tessil_runtime_ui_open_section(ui.get(), "Z");
    // With no enabled row to find, the selection falls back to row 0, and moving down leaves it
    // there instead of searching for ever.
    EXPECT_EQ(ui->row, 0u);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    EXPECT_EQ(ui->row, 0u);
}

TEST(RuntimeUiModel, WindowScaleIsGreyedWhileFullscreenReadsNonZero) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {
        make_item("display.fullscreen", "Display", "Fullscreen", TESSIL_RUNTIME_UI_CHOICE, 0, 2),
        make_item("display.window_scale", "Display", "Window scale", TESSIL_RUNTIME_UI_RANGE, 1, 8)};
    TessilRuntimeUiDesc d = host.desc(items, 2);
    // Without the host's callback, the menu's own rule tying window scale to fullscreen is all
    // that can disable the row.
    d.is_enabled = nullptr;
    UiPtr ui(tessil_runtime_ui_create(&d));
    host.values = {{"display.window_scale", 2}};
    // The host has no value for display.fullscreen yet, and a failed read leaves the row enabled.
    EXPECT_EQ(tessil_runtime_ui_item_enabled(ui.get(), &items[1]), 1);  // fullscreen unreadable
    host.values["display.fullscreen"] = 0;
    EXPECT_EQ(tessil_runtime_ui_item_enabled(ui.get(), &items[1]), 1);
    host.values["display.fullscreen"] = 2;
    EXPECT_EQ(tessil_runtime_ui_item_enabled(ui.get(), &items[1]), 0);
    // The rule works one way: the fullscreen row itself stays usable, or the user could not switch
    // back.
    EXPECT_EQ(tessil_runtime_ui_item_enabled(ui.get(), &items[0]), 1);
    tessil_runtime_ui_open_section(ui.get(), "Display");
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    // Skipping is not on, so the greyed row can be selected, but stepping right leaves its value
    // at 2.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(host.values["display.window_scale"], 2);
}

TEST(RuntimeUiModel, TextEntryStatusAndToastCopiesAreBounded) {
    FakeHost host;
    const TessilRuntimeUiItem items[] = {make_item("name", "S", "Name", TESSIL_RUNTIME_UI_TEXT)};
    // Longer than the edit buffer, so the copy taken when editing starts is cut to 127 characters
    // and a terminator.
    host.texts["name"] = std::string(300, 'n');
    TessilRuntimeUiDesc d = host.desc(items, 1);
    UiPtr ui(tessil_runtime_ui_create(&d));
    tessil_runtime_ui_open_section(ui.get(), "S");
    EXPECT_EQ(tessil_runtime_ui_wants_text_input(ui.get()), 0);
    // Accepting a text row starts editing instead of changing a value; until then no text input is
    // wanted.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(tessil_runtime_ui_wants_text_input(ui.get()), 1);
    EXPECT_EQ(std::string(ui->edit_text), std::string(127, 'n'));
    // The text goes to the host through set_text, then the change is reported like that of any
    // other value, with the Saved status and one changed call.
    EXPECT_EQ(tessil_runtime_ui_commit_text(ui.get(), &items[0], "Ann"), 1);
    EXPECT_EQ(host.texts["name"], "Ann");
    EXPECT_STREQ(ui->status, "Saved");
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(tessil_runtime_ui_wants_text_input(ui.get()), 1);  // the caller ends text entry
    tessil_runtime_ui_close(ui.get());
    EXPECT_EQ(tessil_runtime_ui_wants_text_input(ui.get()), 0);

    const std::string long_text(1000, 'q');
    tessil_runtime_ui_set_status(ui.get(), long_text.c_str());
    // Overlong text is cut to leave room for the terminator, as it is for the toast's title of 95
    // and body of 319 characters.
    EXPECT_EQ(std::string(ui->status), std::string(TESSIL_RUNTIME_UI_STATUS_SIZE - 1, 'q'));
    // A null status clears the line and its lifetime together.
    tessil_runtime_ui_set_status(ui.get(), nullptr);
    EXPECT_EQ(ui->status_ttl, 0);
    tessil_runtime_ui_set_toast(ui.get(), long_text.c_str(), long_text.c_str());
    EXPECT_EQ(std::string(ui->toast_title), std::string(95, 'q'));
    EXPECT_EQ(std::string(ui->toast_body), std::string(319, 'q'));
    EXPECT_EQ(tessil_runtime_ui_toast_visible(ui.get()), 1);
    // With a null title and an empty body there is nothing to show, so the toast is hidden.
    tessil_runtime_ui_set_toast(ui.get(), nullptr, "");
    EXPECT_EQ(tessil_runtime_ui_toast_visible(ui.get()), 0);

    // Both values are clamped to the range 0 to 1, so 2 becomes 1 and -1 becomes 0.
    tessil_runtime_ui_set_backdrop(ui.get(), 2.0f, -1.0f);
    EXPECT_EQ(ui->backdrop_dim, 1.0f);
    EXPECT_EQ(ui->panel_opacity, 0.0f);
}

TEST(RuntimeUiModel, NullAndMissingInputsAreNoOps) {
    // Creation needs a descriptor, an item array and a count above zero; lacking any one of them
    // gives null.
    EXPECT_EQ(tessil_runtime_ui_create(nullptr), nullptr);
    TessilRuntimeUiDesc d{};
    EXPECT_EQ(tessil_runtime_ui_create(&d), nullptr);
    const TessilRuntimeUiItem item = make_item("a", "S", "A", TESSIL_RUNTIME_UI_RANGE, 0, 9);
    d.items = &item;
    EXPECT_EQ(tessil_runtime_ui_create(&d), nullptr);  // count 0
    d.item_count = 1;
    UiPtr ui(tessil_runtime_ui_create(&d));  // every callback null
    ASSERT_TRUE(ui);
    EXPECT_FLOAT_EQ(ui->backdrop_dim, 150.0f / 255.0f);
    EXPECT_EQ(ui->panel_opacity, 1.0f);
    tessil_runtime_ui_open_section(ui.get(), "S");
    // With no get_value or set_value to call, stepping the range must do nothing rather than call
    // a null pointer.
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    TessilRuntimeUiRow r;
    ASSERT_EQ(tessil_runtime_ui_view_row(ui.get(), 0, &r), 1);
    // An unreadable value shows as a question mark, yet the row counts as enabled because there is
    // no is_enabled callback to say otherwise.
    EXPECT_STREQ(r.value, "?");
    EXPECT_EQ(r.enabled, 1);
    tessil_runtime_ui_destroy(nullptr);
    EXPECT_EQ(tessil_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(tessil_runtime_ui_page_entry_count(nullptr), 0u);
    // The menu has one section, so index 5 is out of range and the current section stays 0.
    tessil_runtime_ui_enter_section(ui.get(), 5);
    EXPECT_EQ(ui->section, 0u);
}

}  // namespace
