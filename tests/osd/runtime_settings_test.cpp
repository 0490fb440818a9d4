/*
 * Checks the menu that tessil_runtime_ui_create_standard builds from a 64-bit option mask, value
 * limits and extra items given by the host. The tests fill a descriptor through standard(), create
 * the menu, then either read its item and section arrays directly or drive it with input codes and
 * look at what reached the FakeHost. The host is declared ahead of the menu, so the menu is
 * destroyed first and its callbacks still find a live host. Item ids are the keys that tie a menu
 * row to the value the host stores.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "osd/runtime_ui_fixture.h"
#include "osd/tessil_runtime_settings.h"

namespace {

using namespace cvx::osd::test;
using Strings = std::vector<std::string>;

// The base descriptor carries the address of host as its callback pointer, so host must outlive a
// menu made from the result. It brings no items of its own: rows come from the option bits or from
// extras the caller adds.
TessilRuntimeUiStandardDesc standard(FakeHost& host, uint64_t options) {
    TessilRuntimeUiStandardDesc d{};
    d.base = host.desc(nullptr, 0);
    d.options = options;
    return d;
}

// Returns a pointer into the menu's item array, or nullptr for an unknown id. Rows with a null id
// are passed over, because a std::string cannot be built from a null pointer.
const TessilRuntimeUiItem* find(const TessilRuntimeUi* ui, const char* id) {
    for (size_t i = 0; i < ui->desc.item_count; ++i)
        if (ui->desc.items[i].id && std::string(ui->desc.items[i].id) == id) return &ui->desc.items[i];
    return nullptr;
}

// A null id becomes an empty string instead of being dropped, so positions in the result match
// item indexes.
Strings all_ids(const TessilRuntimeUi* ui) {
    Strings out;
    for (size_t i = 0; i < ui->desc.item_count; ++i) out.push_back(ui->desc.items[i].id ? ui->desc.items[i].id : "");
    return out;
}

TEST(RuntimeSettings, CatalogueOrderSectionsAndCounts) {
    FakeHost host;
    // Sets bits 0 to 21. They yield 23 ids, since one of the bits stands for two items.
    TessilRuntimeUiStandardDesc d = standard(host, (uint64_t{1} << 22) - 1);
    UiPtr ui(tessil_runtime_ui_create_standard(&d));
    ASSERT_TRUE(ui);
    EXPECT_EQ(all_ids(ui.get()),
              (Strings{"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
                       "display.menu_dim", "display.menu_opacity", "graphics.integer_scale", "graphics.linear_filter",
                       "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                       "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume",
                       "system.resume", "system.state_slot", "system.save_state", "system.load_state",
                       "system.pause_in_menu", "system.reset", "system.return_to_launcher", "system.quit"}));
    // Fatal on a mismatch, because sections[3] below would otherwise be read past the end.
    ASSERT_EQ(ui->section_count, 4u);
    EXPECT_STREQ(ui->sections[0], "Display");
    EXPECT_STREQ(ui->sections[3], "System");
    const TessilRuntimeUiItem* vol = find(ui.get(), "audio.volume");
    EXPECT_EQ(vol->kind, TESSIL_RUNTIME_UI_RANGE);
    EXPECT_EQ(vol->max, 100);
    EXPECT_EQ(vol->step, 5);
    EXPECT_STREQ(vol->description, "Set the in-game mixer volume.");
    const TessilRuntimeUiItem* fmv = find(ui.get(), "graphics.fmv_filter");
    ASSERT_EQ(fmv->label_count, 4u);
    EXPECT_STREQ(fmv->labels[3], "Bicubic");
    EXPECT_EQ(fmv->min, 0);
}

TEST(RuntimeSettings, BitsPastTheCatalogueAddNoRows) {
    FakeHost host;
    TessilRuntimeUiStandardDesc d = standard(host, ~uint64_t{0});
    UiPtr ui(tessil_runtime_ui_create_standard(&d));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->desc.item_count, 23u);  // 22 bits, the second item of bit 19
    EXPECT_EQ(ui->section_count, 4u);  // no nameless "Settings" section of empty toggles
    // Bit 40 alone selects no row, and a menu without rows is not created: the result is null,
    // just as for an empty mask.
    TessilRuntimeUiStandardDesc high = standard(host, uint64_t{1} << 40);
    EXPECT_EQ(tessil_runtime_ui_create_standard(&high), nullptr);
    TessilRuntimeUiStandardDesc none = standard(host, 0);
    EXPECT_EQ(tessil_runtime_ui_create_standard(&none), nullptr);
    EXPECT_EQ(tessil_runtime_ui_create_standard(nullptr), nullptr);
}

TEST(RuntimeSettings, ViewModeCaptionsFollowTheOfferedModes) {
    // view_modes is a bit mask and the stored value is the bit's index: 4 is bit 2, so it offers
    // value 2. Native, value 0, is offered even when bit 0 is clear, as the masks 0, 2 and 4 show.
    struct Case {
        uint32_t view_modes;
        Strings captions;
        std::vector<int> values;
    };
    const Case cases[] = {
        {0, {"Native"}, {0}},
        {4, {"Native", "Adaptive"}, {0, 2}},
        {2, {"Native", "16:9 fixed"}, {0, 1}},
        {7, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_modes);
        FakeHost host;
        TessilRuntimeUiStandardDesc d = standard(host, 1u << TESSIL_RUNTIME_SETTING_VIEW_MODE);
        d.view_modes = c.view_modes;
        UiPtr ui(tessil_runtime_ui_create_standard(&d));
        const TessilRuntimeUiItem* vm = find(ui.get(), "display.view_mode");
        ASSERT_TRUE(vm);
        EXPECT_EQ(vm->kind, TESSIL_RUNTIME_UI_CHOICE);
        Strings caps;
        std::vector<int> vals;
        for (size_t i = 0; i < vm->label_count; ++i) {
            // labels and values are parallel arrays of label_count entries. Caption position and
            // stored value differ when a mode is left out: with mask 4, Adaptive sits at position
            // 1 but stores 2.
            caps.push_back(vm->labels[i]);
            vals.push_back(vm->values[i]);
        }
        EXPECT_EQ(caps, c.captions);
        EXPECT_EQ(vals, c.values);
    }
    // Stepping right from Native with modes 4 selects Adaptive; replacement captions show.
    FakeHost host;
    TessilRuntimeUiStandardDesc d = standard(host, 1u << TESSIL_RUNTIME_SETTING_VIEW_MODE);
    d.view_modes = 4;
    // Replacement captions are indexed by mode value, not by position among the offered modes,
    // hence 2 here although the row has just two choices.
    d.view_mode_labels[2] = "Fit window";
    UiPtr ui(tessil_runtime_ui_create_standard(&d));
    // The host needs a readable starting value, because FakeHost reports an id that is not in its
    // map as unreadable.
    host.values["display.view_mode"] = 0;
    tessil_runtime_ui_open_section(ui.get(), "Display");
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(host.values["display.view_mode"], 2);
    TessilRuntimeUiRow r;
    tessil_runtime_ui_view_row(ui.get(), 0, &r);
    EXPECT_STREQ(r.value, "Fit window");
}

TEST(RuntimeSettings, RangeMaximaDefaultWhenNotPositive) {
    struct Case {
        int32_t window, resolution, slots;
        int expect_window, expect_resolution, expect_slots;
    };
    const uint64_t bits = (1u << TESSIL_RUNTIME_SETTING_WINDOW_SCALE) | (1u << TESSIL_RUNTIME_SETTING_RESOLUTION_SCALE) |
                          (1u << TESSIL_RUNTIME_SETTING_STATE_SLOT);
    // Zero and negative maxima both fall back to 8 for the two scales and 10 for the slots, while
    // positive ones pass through unchanged, even 99 slots. The minimum stays 1 in either case.
    for (const Case& c : {Case{0, 0, -1, 8, 8, 10}, Case{4, 16, 99, 4, 16, 99}, Case{-3, -1, 0, 8, 8, 10}}) {
        FakeHost host;
        TessilRuntimeUiStandardDesc d = standard(host, bits);
        d.window_scale_max = c.window;
        d.resolution_scale_max = c.resolution;
        d.state_slot_max = c.slots;
        UiPtr ui(tessil_runtime_ui_create_standard(&d));
        EXPECT_EQ(find(ui.get(), "display.window_scale")->min, 1);
        EXPECT_EQ(find(ui.get(), "display.window_scale")->max, c.expect_window);
        EXPECT_EQ(find(ui.get(), "graphics.resolution_scale")->max, c.expect_resolution);
        EXPECT_EQ(find(ui.get(), "system.state_slot")->min, 1);
        EXPECT_EQ(find(ui.get(), "system.state_slot")->max, c.expect_slots);
    }
}

TEST(RuntimeSettings, QuitNeedsTwoAcceptsWithinThreeSecondsAndResumeActsAtOnce) {
    FakeHost host;
    TessilRuntimeUiStandardDesc d = standard(host, (1u << TESSIL_RUNTIME_SETTING_RESUME) | (1u << TESSIL_RUNTIME_SETTING_QUIT));
    UiPtr ui(tessil_runtime_ui_create_standard(&d));
    tessil_runtime_ui_open_section(ui.get(), "System");
    uint32_t frame = 7;
    // The first tick gives the countdown its starting frame; later ticks count from there.
    tessil_runtime_ui_frame_tick(ui.get(), frame);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);  // resume
    EXPECT_EQ(host.activated, (Strings{"system.resume"}));
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_STREQ(ui->status, "Press again to quit");
    // The prompt lives 180 frames, so at frame 187 it has just run out and the next accept shows
    // it again instead of quitting. The tick at frame 357 is 170 frames after that second prompt,
    // which leaves 10 frames, so the last accept goes through.
    tessil_runtime_ui_frame_tick(ui.get(), frame += 180);  // three seconds at 60 frames
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.activated.size(), 1u);
    tessil_runtime_ui_frame_tick(ui.get(), frame += 170);
    tessil_runtime_ui_handle_input(ui.get(), TESSIL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(host.activated, (Strings{"system.resume", "system.quit"}));
}

TEST(RuntimeSettings, ExtraItemsJoinCatalogueSectionsAndAreCopied) {
    FakeHost host;
    std::vector<TessilRuntimeUiItem> extra = {make_item("host.shader", "Graphics", "Shader", TESSIL_RUNTIME_UI_TOGGLE),
                                              make_item("host.cheats", "Cheats", "Cheats", TESSIL_RUNTIME_UI_TOGGLE)};
    TessilRuntimeUiStandardDesc d = standard(host, (1u << TESSIL_RUNTIME_SETTING_INTEGER_SCALE) |
                                                       (1u << TESSIL_RUNTIME_SETTING_VOLUME));
    d.extra_items = extra.data();
    d.extra_count = extra.size();
    UiPtr ui(tessil_runtime_ui_create_standard(&d));
    // Emptying the caller's vector shows that the item array was copied. The id, page and label
    // strings are literals and stay alive, so this says nothing about copies of the strings.
    extra.clear();  // the object holds its own copy
    extra.shrink_to_fit();
    // Catalogue sections come first, then sections that extras introduce. Shader joins the
    // existing Graphics section behind its catalogue row, so just Cheats adds a new one.
    ASSERT_EQ(ui->section_count, 3u);
    EXPECT_STREQ(ui->sections[0], "Graphics");
    EXPECT_STREQ(ui->sections[1], "Audio");
    EXPECT_STREQ(ui->sections[2], "Cheats");
    tessil_runtime_ui_open_section(ui.get(), "Graphics");
    EXPECT_EQ(view_labels(ui.get()), (Strings{"Integer scaling", "Shader"}));
    // Extra items only.
    std::vector<TessilRuntimeUiItem> only = {make_item("x", "Mine", "X", TESSIL_RUNTIME_UI_TOGGLE)};
    // An empty mask is accepted here because the extra item supplies a row; without it the same
    // descriptor yields null.
    TessilRuntimeUiStandardDesc d2 = standard(host, 0);
    d2.extra_items = only.data();
    d2.extra_count = 1;
    UiPtr ui2(tessil_runtime_ui_create_standard(&d2));
    ASSERT_TRUE(ui2);
    EXPECT_EQ(ui2->desc.item_count, 1u);
    // With no catalogue rows there are no prompts and no captions to own, so both pointers stay
    // null.
    EXPECT_EQ(ui2->confirm_prompts, nullptr);
    EXPECT_EQ(ui2->owned_labels, nullptr);
}

}  // namespace
