// The save-state menu: its state record, the FONT8 table and pixel probes on its picture (also
// written as a PNG under the build tree for people to look at).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/capture.h"
#include "state/font8.h"
#include "state/overlay_draw.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state/savestate_menu_image.h"
#include "state/savestate_menu_internal.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(Font8, SampleGlyphsAndSubstitutes) {
    const struct {
        char c;
        uint8_t rows[8];
    } rows[] = {{'!', {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00}},
                {'0', {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}},
                {'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}}};
    for (const auto& r : rows) EXPECT_EQ(std::memcmp(font8_glyph(r.c), r.rows, 8), 0) << r.c;
    EXPECT_EQ(font8_glyph('f'), font8_glyph('F'));
    EXPECT_EQ(font8_glyph('~'), font8_glyph('?'));
    EXPECT_EQ(font8_glyph('\n'), font8_glyph('?'));
    EXPECT_EQ(font8_glyph('Z'), FONT8[58]);
}

// The menu's message lines: broken at spaces; what does not fit ends after a whole word with
// "...", never inside one.
TEST(OverlayWrapWords, BreaksAtSpacesAndShortensAfterAWholeWord) {
    using L = std::vector<std::string>;
    const struct {
        const char* text;
        int width, lines;
        L want;
    } rows[] = {
        {"Slot 1 is empty", 20, 2, L{"Slot 1 is empty"}},
        {"Slot 2 was saved on another disc (it carries id1)", 24, 3,
         L{"Slot 2 was saved on", "another disc (it carries", "id1)"}},
        {"one two three four five six", 10, 2, L{"one two", "three..."}},
        {"aaaa bbbbbbbbb", 10, 1, L{"aaaa..."}},
        {"abcdefghijklmnop", 6, 3, L{"abcdef", "ghijkl", "mnop"}},
        {"  spaced   out  ", 20, 1, L{"spaced out"}},
        {"", 20, 2, L{}},
    };
    for (const auto& r : rows) EXPECT_EQ(overlay_wrap_words(r.text, r.width, r.lines), r.want) << r.text;
}

// A refusal in the player's words: plain for a line whose details go to the log, with them for
// the menus and the status.
TEST(SavestateRefusalWords, NameEachKindPlainlyAndWithItsDetail) {
    const struct {
        const char* why;
        const char* plain;
        const char* words;
    } rows[] = {
        {"truncated: section 8 (id 8) declares 47460 bytes, 10735 remain", "the file is damaged",
         "the file is damaged (truncated: section 8 (id 8) declares 47460 bytes, 10735 remain)"},
        // A file of another kind (random bytes): no field of its header means anything.
        {"magic=11BF7FAC(want 50535842),version=3735928559(want 13..14),bios=22222222(want 1234ABCD)",
         "the file is not a save state", "the file is not a save state (it does not begin as a save state does)"},
        {"entry=800119BC(want 80011CC8)", "the state was made by another version, BIOS or game",
         "the state was made by another version, BIOS or game (another game's program made it (it starts at "
         "800119BC, this one at 80011CC8))"},
        // Every header field in words, each said once.
        {"version=9(want 13..14),bios=22222222(want 1234ABCD),codegen_hash=12345678(want 43565831),abi_tag=3(want "
         "40),codegen_ver=2(want 19)",
         "the state was made by another version, BIOS or game",
         "the state was made by another version, BIOS or game (its format is version 9, this build reads 13 to 14; "
         "another BIOS made it; another build of the program made it)"},
        // A list cut short by the reason's buffer still names no token.
        {"bios=22222222(want 1234ABCD),codegen_hash=1234", "the state was made by another version, BIOS or game",
         "the state was made by another version, BIOS or game"},
        {"main_ram=8MiB(want 2MiB)", "the state was made with another main RAM size",
         "the state was made with another main RAM size (it holds 8 MiB, this run has 2 MiB)"},
        {"resume_pc=80012345 is not a safe resume point",
         "the state stops where the game cannot go on from (at 80012345)",
         "the state stops where the game cannot go on from (at 80012345)"},
        {"the state was saved on another disc (it carries disc identity id1, this disc is id2)",
         "the state was saved on another disc",
         "the state was saved on another disc (it carries disc identity id1, this disc is id2)"},
        {"is not a regular file (a folder, FIFO, socket or device); not read", "its file is not a regular file",
         "its file is not a regular file (a folder, FIFO, socket or device)"},
        {"missing", "its file is missing", "its file is missing"},
        // The checker's own tokens never reach the player: the command line's words instead.
        {"missing_or_truncated", "the file is too short to be a save state", "the file is too short to be a save state"},
        {"too_large", "the file is too large to be a save state", "the file is too large to be a save state"},
        {"enhancement_memory_layout_or_execution_profile_or_host_provider",
         "the state was made with other enhancements or another execution profile",
         "the state was made with other enhancements or another execution profile"},
        {"magic=48545350(want 50535842),version=96(want 13..16)",
         "the file is a slot's thumbnail picture, not a save state",
         "the file is a slot's thumbnail picture, not a save state"},
    };
    for (const auto& r : rows) {
        char out[300];
        EXPECT_STREQ(savestate_refusal_plain_words(r.why, out, sizeof out), r.plain) << r.why;
        EXPECT_STREQ(savestate_refusal_words(r.why, out, sizeof out), r.words) << r.why;
    }
}

TEST(SavestateMenuState, ClampsAndBanner) {
    EXPECT_EQ(psx_savestate_menu_set_state(1, 20), 1);
    int open = 0, sel = 0, unavailable = 1;
    psx_savestate_menu_get_state(&open, &sel, &unavailable);
    EXPECT_EQ(sel, 11);
    psx_savestate_menu_set_state(1, -3);
    psx_savestate_menu_get_state(&open, &sel, &unavailable);
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(unavailable, 0);
    const std::string text = "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    EXPECT_EQ(psx_savestate_menu_set_unavailable(text.c_str()), text.size());
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    psx_savestate_menu_overlay_image(&px, &w, &h);  // clears the redraw mark
    EXPECT_EQ(psx_savestate_menu_dirty(), 0);
    EXPECT_EQ(psx_savestate_menu_set_unavailable(text.c_str()), 0u);
    EXPECT_EQ(psx_savestate_menu_dirty(), 0) << "the same banner marks nothing";
    EXPECT_EQ(psx_savestate_menu_set_unavailable(std::string(120, 'X').c_str()), 120u);
    EXPECT_EQ(psx_savestate_menu_set_unavailable(std::string(95, 'X').c_str()), 0u) << "stored cut to 95";
    psx_savestate_menu_set_unavailable(nullptr);
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
}

// A message stays at least as long as it takes to read, whatever shorter time it was given (none
// here): it is on the menu's picture once set, and an empty one clears the line at once.
TEST(SavestateMenuState, AMessageLastsAsLongAsItTakesToRead) {
    psx_savestate_menu_set_message("Slot 3 was made by another version of the program", 0);
    EXPECT_STREQ(savestate_menu_message(false), "Slot 3 was made by another version of the program");
    psx_savestate_menu_set_message("", 5000);
    EXPECT_STREQ(savestate_menu_message(false), "");
}

TEST(SavestateMenuImage, PageTextEmptySlotsAndThumbnails) {
    cvx_test::TempDir dir;
    cvx_test::boot_memory();
    gr_set_backend(0);
    gpu_init();
    savestate_reset_configuration();
    savestate_configure(dir.path().c_str(), 1, 0x80010000u, "openbios", 0);
    std::vector<uint16_t> red(1024 * 512, 0x001F);
    gr_vram_transfer_in(0, 0, 1024, 512, red.data());
    ASSERT_EQ(savestate_capture_thumb(1), 1);

    psx_savestate_menu_set_unavailable("");
    psx_savestate_menu_set_state(1, 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    auto at = [&](int x, int y) { return px[y * 640 + x]; };
    // The header counts the slots as their rows and messages do, from 00: at (24, 42), its text
    // as the canvas draws it over the band.
    const auto header_is = [&](const char* text) {
        std::vector<uint32_t> want(640 * 480, 0xFF171B25u);
        const OverlayCanvas cv{want.data(), 640, 480};
        const int end = cv.text(24, 42, text, 0xFF7F8796u);
        for (int y = 42; y < 46; ++y)  // the band's rows (the cards start at 58)
            for (int x = 24; x < end; ++x)
                if (px[y * 640 + x] != want[y * 640 + x]) return false;
        return true;
    };
    EXPECT_TRUE(header_is("SLOTS 00-02 OF 12"));
    // "SLOT 00" on the first card, as the header's first slot.
    EXPECT_EQ(at(46 + 5 * 8 + 1, 76), 0xFFFFD24Du) << "the '0' of SLOT 00";
    // Slot 1 (index 0) has no file: "NEW SLOT" at (306, 100) in the selected colour; 'N' row 0
    // is 0x63 (columns 0, 1, 5, 6).
    EXPECT_EQ(at(306, 100), 0xFFFFFFFFu);
    EXPECT_EQ(at(307, 100), 0xFFFFFFFFu);
    EXPECT_EQ(at(308, 100), 0xFF2B2830u);
    EXPECT_EQ(at(146, 61), 0xFF3A4352u) << "empty box border";
    EXPECT_EQ(at(28, 58), 0xFFFFD24Du) << "selected card border";
    // Slot 2 (index 1) shows its thumbnail in the 136x102 box of the second card.
    const uint32_t thumb_px = at(146 + 60, 114 + 61 + 50);
    EXPECT_EQ(thumb_px & 0xFF000000u, 0xFF000000u);
    EXPECT_NE(thumb_px, 0xFF242A35u);
    EXPECT_EQ(at(28, 114 + 58), 0xFF303746u) << "unselected card border";

    const fs::path out = fs::path(CVX_BINARY_DIR) / "state-images";
    fs::create_directories(out);
    EXPECT_EQ(psx_capture_write_argb_png((out / "savestate_menu.png").c_str(), px, w, h), 1);

    psx_savestate_menu_set_state(1, 11);
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    // Slot 11 selected: the view shows slots 09 to 11.
    EXPECT_TRUE(header_is("SLOTS 09-11 OF 12"));
    psx_savestate_menu_set_state(0, 0);
    savestate_reset_configuration();
}

// A folder where a slot's file belongs is no new slot: its row says it cannot load (as Load
// says), before Load is tried.
TEST(SavestateMenuImage, AFolderInASlotsPlaceIsMarkedNotNew) {
    cvx_test::TempDir dir;
    cvx_test::boot_memory();
    gr_set_backend(0);
    gpu_init();
    savestate_reset_configuration();
    savestate_configure(dir.path().c_str(), 1, 0x80010000u, "openbios", 0);
    char path[1024];
    ASSERT_EQ(savestate_slot_path(0, path, sizeof path), 1);
    fs::create_directories(path);
    psx_savestate_menu_set_unavailable("");
    psx_savestate_menu_set_state(1, 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    auto red_in = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += px[y * 640 + x] == 0xFFFF5A5Au;
        return n;
    };
    EXPECT_GT(red_in(150, 100, 280, 112), 0) << "the box's NOT A FILE mark";
    EXPECT_GT(red_in(306, 140, 460, 148), 0) << "the row's NOT A REGULAR FILE line";
    // No "NEW SLOT" where the time stands: 'N' row 0 would set (306, 100) and (307, 100).
    std::vector<uint32_t> want(640 * 480, 0);
    const OverlayCanvas cv{want.data(), 640, 480};
    cv.text(306, 100, "NEW SLOT", 0xFFFFFFFFu);
    int same = 0, inked = 0;
    for (int y = 100; y < 108; ++y)
        for (int x = 306; x < 306 + 8 * 8; ++x)
            if (want[y * 640 + x]) {
                ++inked;
                same += px[y * 640 + x] == 0xFFFFFFFFu;
            }
    EXPECT_LT(same, inked) << "the row does not read NEW SLOT";
    psx_savestate_menu_set_state(0, 0);
    savestate_reset_configuration();
}

}  // namespace
