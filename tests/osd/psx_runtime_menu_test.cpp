// The fallback runtime menu: its items per session, opening rules, disc choice and insert, and
// the image the presenters read (also from another thread while the model changes).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "osd/psx_runtime_menu.h"
#include "osd/tessil_runtime_ui.h"
#include "state/rewind.h"

namespace {

// Tests the pause menu against a fake console: plain globals stand for the disc count, the mounted
// disc, the tray's answer, netplay and the volume, and small callbacks hand them to the menu. A
// test sets the globals, registers a host if it wants the settings rows, calls init to build the
// model, then opens the menu and checks labels, status text, return codes or pixels. Init has to
// come after the disc count and host are set, since the rows are built from them. The fixture puts
// every global back before each test, so no test relies on another's leftovers.
int g_discs = 1, g_mounted = 1, g_tray_result = 0, g_netplay = 0, g_tray_calls = 0, g_tray_disc = 0;
int g_volume = 50;

int discs() { return g_discs; }
int mounted() { return g_mounted; }
// Counts every call and keeps the last disc asked for, even when it refuses. The mounted disc
// changes only on result 0, so a refused insert leaves g_mounted as the test set it.
int tray(int disc, int) {
    ++g_tray_calls;
    g_tray_disc = disc;
    if (g_tray_result == 0) g_mounted = disc;
    return g_tray_result;
}
int netplay() { return g_netplay; }

// Setting 2 is the live volume, setting 1 is fixed at 2 and the rest read 0; every read succeeds.
int host_get(void*, int s, int* v) {
    *v = s == 2 ? g_volume : s == 1 ? 2 : 0;
    return 1;
}
// Only setting 2 is stored. Writes to the others report success but are dropped, so reading them
// back gives host_get's fixed values.
int host_set(void*, int s, int v) {
    if (s == 2) g_volume = v;
    return 1;
}
const RuntimeMenuHost kHost = {nullptr, host_get, host_set, nullptr};

class RuntimeMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops the model and registrations of an earlier test before the fakes are registered
        // again; no host is set here, so a test that wants the settings rows adds kHost itself.
        psx_runtime_menu_reset();
        g_discs = 1, g_mounted = 1, g_tray_result = 0, g_netplay = 0, g_tray_calls = 0, g_tray_disc = 0, g_volume = 50;
        const RuntimeMenuServices s = {discs, mounted, tray, netplay};
        psx_runtime_menu_set_services(&s);
    }
    void TearDown() override { psx_runtime_menu_reset(); }

    static std::vector<std::string> labels() {
        std::vector<std::string> out;
        // With no model the loop is skipped and the list comes back empty.
        const TessilRuntimeUi* ui = psx_runtime_menu_model();
        for (size_t i = 0; ui && i < ui->desc.item_count; ++i) out.push_back(ui->desc.items[i].label);
        return out;
    }
};

// Every text the fallback menu can show is in its 5x7 font: the rows' labels, descriptions,
// pages and captions, and what the renderer draws on every page with every row selected.
TEST_F(RuntimeMenuTest, EveryTextHasItsGlyphs) {
    // Two discs and a host together bring in both the disc rows and the settings rows, so one
    // model holds all the texts to check.
    g_discs = 2;
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    TessilRuntimeUi* ui = psx_runtime_menu_model();
    std::vector<std::string> missing;
    // Collects the misses instead of stopping at the first, so a failure prints every text that
    // lacks a glyph. Null texts are optional and skipped.
    const auto check = [&](const char* text) {
        if (text && !tessil_runtime_ui_font_draws(text)) missing.push_back(text);
    };
    check(ui->desc.title);
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const TessilRuntimeUiItem& it = ui->desc.items[i];
        check(it.page);
        check(it.label);
        check(it.description);
        for (size_t k = 0; it.labels && k < it.label_count; ++k) check(it.labels[k]);
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    // Drawn: the section list, then each section with each of its rows selected.
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    std::vector<uint32_t> px(640u * 480u);
    // The counter is compared with its value here rather than with zero, as glyphs may have been
    // replaced before this point.
    const uint64_t before = tessil_runtime_ui_fallback_glyphs();
    tessil_runtime_ui_render_argb8888(ui, px.data(), 640, 480, 640 * 4);
    for (size_t s = 0; s < ui->section_count; ++s) {
        tessil_runtime_ui_enter_section(ui, s);
        // The entry count belongs to the section just entered, so enter has to come first; leaving
        // afterwards returns to the section list for the next one.
        for (size_t r = 0; r < tessil_runtime_ui_page_entry_count(ui); ++r) {
            ui->row = r;
            tessil_runtime_ui_render_argb8888(ui, px.data(), 640, 480, 640 * 4);
        }
        tessil_runtime_ui_leave_section(ui);
    }
    EXPECT_EQ(tessil_runtime_ui_fallback_glyphs(), before) << "a glyph was drawn as '?'";
    // One text that passes and one that fails show that the checker used above can give both
    // answers.
    EXPECT_EQ(tessil_runtime_ui_font_draws("kept; each"), 1);
    EXPECT_EQ(tessil_runtime_ui_font_draws("a@b"), 0);
}

TEST_F(RuntimeMenuTest, ItemsFollowTheDiscCountAndTheHost) {
    // Neither a host nor two discs: nothing to offer, so no menu.
    EXPECT_EQ(psx_runtime_menu_init(), nullptr);
    EXPECT_EQ(psx_runtime_menu_open(), 0);

    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Fullscreen", "Window size", "Volume", "Rewind", "Rewind buffer", "Resume"}));
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_model()->desc.subtitle, "Paused");

    g_discs = 2;
    g_mounted = 2;
    // The new disc count reaches the rows only through another init, which is also allowed while
    // the menu is still open from above.
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Selected disc", "Insert disc and resume", "Fullscreen", "Window size",
                                                  "Volume", "Rewind", "Rewind buffer", "Resume"}));
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_model()->desc.subtitle, "Mounted: Disc 2");
    // The selection starts on the mounted disc, not on disc 1.
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);

    // A host record without its getter is no host: the settings rows go.
    const RuntimeMenuHost half = {nullptr, nullptr, host_set, nullptr};
    psx_runtime_menu_set_host(&half);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Selected disc", "Insert disc and resume", "Resume"}));
}

TEST_F(RuntimeMenuTest, RewindRowsTurnRewindOnWithTheBufferTheyShowTheCostOf) {
    psx_rewind_reset_settings();
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    const TessilRuntimeUiDesc& d = psx_runtime_menu_model()->desc;
    const TessilRuntimeUiItem *on = nullptr, *depth = nullptr;
    // Rows are found by id, so the test holds if their order changes.
    for (size_t i = 0; i < d.item_count; ++i) {
        if (!std::strcmp(d.items[i].id, "system.rewind")) on = &d.items[i];
        if (!std::strcmp(d.items[i].id, "system.rewind_depth")) depth = &d.items[i];
    }
    ASSERT_TRUE(on && depth);
    ASSERT_EQ(depth->label_count, 4u);
    for (size_t i = 0; i < 4; ++i) {
        char want[32];
        // The cost is in decimal megabytes, rounded to a whole number: a depth of 100 costing
        // 12,400,000 bytes would read "100 (12 MB)".
        std::snprintf(want, sizeof want, "%d (%.0f MB)", depth->values[i], psx_rewind_depth_bytes(depth->values[i]) / 1e6);
        EXPECT_STREQ(depth->labels[i], want);
    }
    int v = -1;
    ASSERT_EQ(d.get_value(nullptr, on, &v), 1);
    EXPECT_EQ(v, 0);
    // The depth is set while rewind is still off, and turning it on must keep that 100 rather than
    // fall back to a default.
    ASSERT_EQ(d.set_value(nullptr, depth, 100), 1);
    ASSERT_EQ(d.set_value(nullptr, on, 1), 1);
    EXPECT_EQ(psx_rewind_enabled(), 1);
    EXPECT_EQ(psx_rewind_depth(), 100u);
    ASSERT_EQ(d.get_value(nullptr, depth, &v), 1);
    EXPECT_EQ(v, 100);
    ASSERT_EQ(d.set_value(nullptr, on, 0), 1);
    EXPECT_EQ(psx_rewind_enabled(), 0);
    // Rewind settings are kept outside the menu, so they are reset here as well as at the start to
    // keep them out of later tests.
    psx_rewind_reset_settings();
}

TEST_F(RuntimeMenuTest, InsertClosesOnSuccessAndExplainsARefusal) {
    g_discs = 2;
    g_mounted = 2;
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 0);  // out of range
    ASSERT_EQ(psx_runtime_menu_select_disc(1), 1);

    g_tray_result = 4;
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_TRUE(psx_runtime_menu_is_open());
    EXPECT_STREQ(psx_runtime_menu_model()->status, "Could not open that disc. Check its image files and try again.");
    g_tray_result = 3;
    // Emptying the tray as well shows that the subtitle follows the mounted disc without another
    // init.
    g_mounted = 0;
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_STREQ(psx_runtime_menu_model()->status, "Disc changes are unavailable in this game mode.");
    EXPECT_STREQ(psx_runtime_menu_model()->desc.subtitle, "No disc inserted");

    g_tray_result = 0;
    EXPECT_EQ(psx_runtime_menu_insert(), 1);
    // Disc 1, chosen before the two refusals, is still the selection.
    EXPECT_EQ(g_tray_disc, 1);
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(psx_runtime_menu_insert(), 0);  // closed: nothing happens
    // Two refusals and one success make three; the insert on the closed menu never reached the
    // tray.
    EXPECT_EQ(g_tray_calls, 3);
}

TEST_F(RuntimeMenuTest, NetplayAndADisabledFallbackKeepItClosed) {
    g_discs = 2;
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    g_netplay = 1;
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    g_netplay = 0;
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // Netplay is asked for at the time of each action, so starting it under an open menu blocks
    // the disc choice and disables its row at once.
    g_netplay = 1;
    EXPECT_EQ(psx_runtime_menu_select_disc(1), 0);
    // With two discs the first row is "Selected disc".
    const TessilRuntimeUiItem* disc = &psx_runtime_menu_model()->desc.items[0];
    EXPECT_EQ(tessil_runtime_ui_item_enabled(psx_runtime_menu_model(), disc), 0);
    g_netplay = 0;
    psx_runtime_menu_set_fallback_enabled(0);  // a provider menu attached
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_set_fallback_enabled(1);
    // Opens again without another init, so disabling the fallback did not lose the model.
    EXPECT_EQ(psx_runtime_menu_open(), 1);
}

TEST_F(RuntimeMenuTest, ResumeAndBackClose) {
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_input(99, 0);  // not an input: ignored
    EXPECT_TRUE(psx_runtime_menu_is_open());
    psx_runtime_menu_input(TESSIL_RUNTIME_UI_INPUT_BACK, 0);
    EXPECT_FALSE(psx_runtime_menu_is_open());
}

TEST_F(RuntimeMenuTest, ImageIsTheOpaqueCanvasWhileOpen) {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 0);  // nor the save-state grid
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(px[0], 0xFF070A0Du);  // the canvas under the menu's backdrop
    // Samples 309 of the 307,200 pixels. A step of 997 moves 357 columns along the 640-pixel rows
    // each time, so the samples spread over the width instead of staying in one column.
    for (int i = 0; i < w * h; i += 997) EXPECT_EQ(px[i] >> 24, 0xFFu) << i;
    psx_runtime_menu_close();
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);
}

// A presenter thread keeps reading while the main thread opens, drives and rebuilds the menu:
// it must only ever see whole, opaque images (and never a destroyed model).
TEST_F(RuntimeMenuTest, PresenterThreadReadsWhileTheModelChanges) {
    g_discs = 3;
    psx_runtime_menu_set_host(&kHost);
    ASSERT_NE(psx_runtime_menu_init(), nullptr);
    std::atomic<bool> stop{false};
    // The thread only counts, and the main thread checks the total after the join.
    std::atomic<int> bad{0}, seen{0};
    std::thread presenter([&] {
        while (!stop.load()) {
            const uint32_t* px = nullptr;
            int w = 0, h = 0;
            if (psx_runtime_menu_overlay_image(&px, &w, &h)) {
                ++seen;
                // The first and last pixels must both be opaque, which catches an image filled
                // only part of the way.
                if (w != 640 || h != 480 || (px[0] >> 24) != 0xFF || (px[640 * 480 - 1] >> 24) != 0xFF) ++bad;
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        psx_runtime_menu_open();
        psx_runtime_menu_input(TESSIL_RUNTIME_UI_INPUT_DOWN, 0);
        psx_runtime_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT, 0);
        psx_runtime_menu_select_disc(1 + round % 3);
        // Rebuilds the model in rounds 0, 20, 40 and so on, ten times in all, before that round's
        // close, while the presenter may be reading.
        if (round % 20 == 0) psx_runtime_menu_init();
        psx_runtime_menu_close();
    }
    // The flag must be set before the join, or the presenter would loop for ever and the join
    // would never return.
    stop = true;
    presenter.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
