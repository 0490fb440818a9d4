/*
 * Checks how UserSettings is read from settings.toml, written back, merged with an editor's
 * changes and set aside when broken. Most values pair with a has_ flag telling whether the file
 * holds the key, and catalogue rows live as text in extra_settings under "section.key". Tests of
 * the reader go through load_text; tests of the writer compare the saved bytes and let Python's
 * tomllib confirm them. A save also takes comments and value forms from the file already at the
 * path, so whatever an earlier step left there is part of the input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "config/user_settings.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace CorvantixV4;

namespace {

// An absent file reads as an empty string here, so tests pair this with fs::exists where absence
// matters.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// The text stays on disk after loading. A later save to the same path therefore works against it,
// which the tests on comments and value forms depend on.
UserSettings load_text(const cvx_test::TempDir& dir, const std::string& text) {
    spit(dir / "settings.toml", text);
    return load_user_settings(dir / "settings.toml");
}

// Python's own TOML reader must accept what we write; returns what the expression prints.
std::string python_reads(const fs::path& p, const std::string& expr) {
    // Standard error is folded into out, so a Python traceback shows up in the failure message.
    // The expression sits in a double-quoted shell argument and must quote its own strings with
    // single quotes.
    std::string out;
    const std::string cmd = "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); print(" + expr +
                            ")\" '" + p.string() + "' 2>&1";
    const int rc = cvx_test::run_command(cmd, &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// The head of a freshly saved file; several tests append their expected sections to it.
// settings_format is written though no test sets it, because the reader drops the boot keys of a
// file without format 2.
const char* kEmptyFile =
    "# corvantix user settings. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "settings_format = 2\n";

TEST(UserSettings, EmptyRecordWritesExactlyTheHeader) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "sub" / "settings.toml";  // parent folder is created
    ASSERT_TRUE(save_user_settings(p, UserSettings{}));
    EXPECT_EQ(slurp(p), kEmptyFile);
    python_reads(p, "d");
    // What a disc change in the game writes into a folder without the file: its own section
    // only (no empty [video]), under a header that names no launcher.
    UserSettings disc;
    disc.has_disc_path = disc.has_disc_selected = true;
    // The disc lies beside the folder sub, not inside it, so its absolute path is written. In
    // FullRecordRoundTripsAndPythonReadsIt the disc is below the settings folder and the path
    // becomes relative.
    disc.disc_path = dir / "discs" / "two.cue";
    disc.disc_selected = 2;
    // Removed so that the save starts without a file, as in a folder that has none.
    fs::remove(p);
    ASSERT_TRUE(save_user_settings(p, disc));
    EXPECT_EQ(slurp(p), std::string(kEmptyFile) + "\n[disc]\npath = " + toml_quote(disc.disc_path.string()) +
                            "\nselected = 2\n");
    EXPECT_EQ(python_reads(p, "d['disc']['selected']"), "2\n");

    // Missing file, empty path, empty file: defaults without the broken mark.
    for (const fs::path& q : {dir / "none.toml", fs::path()}) {
        // 1280 is the default width. An absent file and an empty path must look like a first
        // start, not like a broken file, or the player would be warned for no reason.
        const UserSettings s = load_user_settings(q);
        EXPECT_FALSE(s.parse_failed);
        EXPECT_EQ(s.window_width, 1280);
    }
    EXPECT_FALSE(load_text(dir, "").parse_failed);
}

TEST(UserSettings, FullRecordRoundTripsAndPythonReadsIt) {
    cvx_test::TempDir dir;
    UserSettings s;
    // Every member set below needs its has_ flag as well: the writer goes by the flag, since 0 and
    // false are proper choices.
    s.has_volume = true, s.volume = 55;
    s.legacy_builtin_settings_migrated = true;
    s.has_renderer = true, s.renderer = 0;
    s.has_window_width = true, s.window_width = 1920;
    s.has_fov_scale = true, s.fov_scale = 1.25;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = false;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_render_thread = true, s.render_thread = true;
    s.has_present_thread = true, s.present_thread = true;
    s.has_frame_generation = true, s.frame_generation = true;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_aspect_ratio = true, s.aspect_ratio_num = 16, s.aspect_ratio_den = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    s.has_rewind_pad = true, s.rewind_pad = 5;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 2098151;
    // Zero is a stored value here; the flag is checked again after loading to show that the key
    // was written.
    s.has_fast_forward_pad = true, s.fast_forward_pad = 0;
    s.has_fast_forward_speed = true, s.fast_forward_speed = 2.5;
    // This bool has no key of its own name: the file holds it as the word "toggle" under
    // hotkeys.fast_forward_mode, as the Python check at the end shows.
    s.has_fast_forward_toggle = true, s.fast_forward_toggle = true;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 101;
    s.has_skip_launcher = true, s.skip_launcher = true;
    // Quotes, a backslash, a tab and a two-byte character together exercise the escaping; the text
    // must come back the same from both readers.
    s.has_player_name = true, s.player_name = "Ann \"the\" \\ Tab\there \xC3\xA9";
    s.has_lobby_url = true, s.lobby_url = "wss://lobby.example/x";
    s.has_bios_path = true, s.bios_path = "/opt/bios/scph1001.bin";
    s.has_disc_path = true, s.disc_path = dir / "discs" / "game.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_memcard_enable1 = true, s.memcard_enable1 = false;
    s.has_memcard_enable2 = true, s.memcard_enable2 = true;
    s.has_pad_device[0] = true, s.pad_device[0] = "gamepad:0";
    s.has_pad_mode[1] = true, s.pad_mode[1] = kPadModeNegcon;
    // Port index 2 gets its own number so that mixed-up ports, or the shared deadzone of 4000
    // overwriting a port's own, would show after loading.
    for (int i = 0; i < 5; ++i) s.has_pad_deadzone[i] = true, s.pad_deadzone[i] = i == 2 ? 100 : 4000;
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_mouse_sensitivity = true, s.mouse_sensitivity = 0.75;
    s.has_mouse_capture = true, s.mouse_capture = false;
    s.has_jogcon_force_feedback = true, s.jogcon_force_feedback = true;
    s.has_deadzone = true, s.deadzone = 4000;
    s.has_language = true, s.language = "de";
    s.has_timing_mode = true, s.timing_mode = "easy";
    s.has_extra_early = true, s.extra_early = 3;
    s.has_extra_late = true, s.extra_late = 60;
    // Catalogue rows are held as text whatever their type in the file: "8x" is written as a quoted
    // word, "0.5" and "16" as numbers, "true" as a boolean.
    s.extra_settings["video.internal_resolution"] = "8x";
    s.extra_settings["video.bloom"] = "0.5";
    s.extra_settings["video.post_shader"] = "C:\\fx\\a.pfx";
    s.extra_settings["video.anisotropic_filtering"] = "16";
    s.extra_settings["runtime.bios_hle_keep_intro"] = "true";
    s.extra_settings["audio.buffer_ms"] = "120";
    s.extra_settings["controller.anti_deadzone"] = "2000";
    s.extra_settings["video.dynamic_resolution_min"] = "1080P";

    const fs::path p = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(p, s));
    const std::string first = slurp(p);
    // [runtime] exists just for a catalogue row, while buffer_ms joins the [audio] section that
    // the volume member already opened. A section must not appear twice, as TOML forbids defining
    // a table again.
    EXPECT_NE(first.find("\n[runtime]\nbios_hle_keep_intro = true\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\n[audio]\nvolume = 55\nbuffer_ms = 120\n"), std::string::npos) << first;
    EXPECT_NE(first.find("path = \"discs/game.cue\"\n"), std::string::npos) << first;  // inside the folder
    // Keys of plain members are padded so that their equals signs line up, and the spaces are part
    // of the expected text.
    EXPECT_NE(first.find("fov_scale         = 1.25\n"), std::string::npos);
    EXPECT_NE(first.find("p2_mode   = \"negcon\"\n"), std::string::npos);

    const UserSettings r = load_user_settings(p);
    EXPECT_FALSE(r.parse_failed);
    EXPECT_EQ(r.settings_format, 2);
    EXPECT_TRUE(r.legacy_builtin_settings_migrated);
    EXPECT_TRUE(r.has_fast_boot && r.fast_boot);  // format 2 keeps the boot keys
    EXPECT_EQ(r.volume, 55);
    EXPECT_EQ(r.renderer, 0);
    EXPECT_EQ(r.window_width, 1920);
    EXPECT_EQ(r.fov_scale, 1.25);
    EXPECT_EQ(r.fullscreen, 2);
    EXPECT_EQ(r.vsync, -1);
    EXPECT_EQ(r.frame_interpolation_fps, 120);
    EXPECT_EQ(r.aspect_ratio_num, 16);
    EXPECT_EQ(r.aspect_ratio_den, 9);
    EXPECT_EQ(r.save_state_menu_pad, 2098151u);
    EXPECT_TRUE(r.has_fast_forward_pad);
    EXPECT_EQ(r.fast_forward_speed, 2.5);
    EXPECT_TRUE(r.fast_forward_toggle);
    EXPECT_EQ(r.fast_forward_toggle_pad, 101);
    EXPECT_EQ(r.player_name, s.player_name);
    EXPECT_EQ(r.lobby_url, s.lobby_url);
    EXPECT_EQ(r.bios_path, s.bios_path);
    // The path comes back as the file has it, relative, and is not joined to the settings folder.
    // The loaded record thus differs from s here although both mean the same disc.
    EXPECT_EQ(r.disc_path, fs::path("discs/game.cue"));
    EXPECT_EQ(r.disc_selected, 2);
    EXPECT_EQ(r.memcard_dir, fs::path("cards"));
    EXPECT_FALSE(r.memcard_enable1);
    EXPECT_EQ(r.pad_device[0], "gamepad:0");
    EXPECT_EQ(r.pad_mode[1], kPadModeNegcon);
    EXPECT_EQ(r.pad_deadzone[2], 100);
    EXPECT_EQ(r.pad_deadzone[0], 4000);
    EXPECT_EQ(r.mouse_sensitivity, 0.75);
    EXPECT_TRUE(r.jogcon_force_feedback);
    EXPECT_EQ(r.language, "de");
    EXPECT_EQ(r.timing_mode, "easy");
    EXPECT_EQ(r.extra_late, 60);
    auto expect_extra = s.extra_settings;
    // Comparing whole maps catches an added row as well as a lost one.
    EXPECT_EQ(r.extra_settings, expect_extra);

    // The second save of what was read is byte for byte the first.
    ASSERT_TRUE(save_user_settings(p, r));
    EXPECT_EQ(slurp(p), first);

    EXPECT_EQ(python_reads(p, "d['netplay']['player_name']"), s.player_name + "\n");
    EXPECT_EQ(python_reads(p, "d['video']['post_shader'], d['video']['bloom'], d['hotkeys']['fast_forward_mode']"),
              "C:\\fx\\a.pfx 0.5 toggle\n");
}

// A value the reader dislikes meets one of three fates, and which one is part of each key's
// contract. It may be refused, leaving the flag false and the default in place (window_width 319
// or 7681). It may be clamped (volume 150 to 100, disc -3 to 1). Or it may fall back with the flag
// set (fullscreen 7 to 0, pad mode "weird" to 1).
TEST(UserSettings, ReaderAcceptsAndRejectsPerKey) {
    cvx_test::TempDir dir;
    // Some rows concern two keys at once. The boot keys count only under settings_format 2;
    // otherwise they are dropped and legacy_boot_keys_dropped records it. For a pad, p2_mode wins
    // over the older p2_analog, which alone gives mode 2 when false.
    struct Case {
        const char* toml;
        std::function<void(const UserSettings&)> check;
    } cases[] = {
        {"[video]\nwindow_width = 319\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); EXPECT_EQ(s.window_width, 1280); }},
        {"[video]\nwindow_width = 320\n", [](const UserSettings& s) { EXPECT_TRUE(s.has_window_width); }},
        {"[video]\nwindow_width = 7680\n", [](const UserSettings& s) { EXPECT_EQ(s.window_width, 7680); }},
        {"[video]\nwindow_width = 7681\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nfullscreen = true\n", [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen); EXPECT_EQ(s.fullscreen, 1); }},
        {"[video]\nfullscreen = 7\n", [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen); EXPECT_EQ(s.fullscreen, 0); }},
        {"settings_format = 1\n[video]\nfast_boot = true\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_boot); EXPECT_TRUE(s.legacy_boot_keys_dropped); }},
        {"[video]\nbios_hle = true\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_bios_hle); EXPECT_TRUE(s.legacy_boot_keys_dropped); }},
        {"settings_format = 2\n[video]\nfast_boot = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fast_boot && s.fast_boot); EXPECT_FALSE(s.legacy_boot_keys_dropped); }},
        {"settings_format = 1000\n", [](const UserSettings& s) { EXPECT_EQ(s.settings_format, 0); }},
        {"[video]\nframe_interpolation_fps = 60\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 90\n", [](const UserSettings& s) { EXPECT_EQ(s.frame_interpolation_fps, 90); }},
        {"[video]\nframe_interpolation_fps = 0\n", [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 240\n", [](const UserSettings& s) { EXPECT_EQ(s.frame_interpolation_fps, 240); }},
        {"[video]\nrenderer = \"OpenGL\"\nvsync = \"vrr\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_renderer); EXPECT_EQ(s.vsync, 2); }},
        {"[video]\naspect_ratio = \"21:9\"\n", [](const UserSettings& s) { EXPECT_EQ(s.aspect_ratio_num, 21); }},
        {"[video]\naspect_ratio = \"3:4\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_aspect_ratio); }},
        {"[hotkeys]\nfast_forward_speed = 2.26\n", [](const UserSettings& s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3); }},
        {"[hotkeys]\nfast_forward_speed = 5\n", [](const UserSettings& s) { EXPECT_EQ(s.fast_forward_speed, 5.0); }},
        {"[hotkeys]\nfast_forward_speed = 5.5\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = 0.5\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_mode = \"Toggle\"\nrewind_pad = -1\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_toggle); EXPECT_FALSE(s.has_rewind_pad); }},
        {"[flimbor_timing]\nmode = \"EASY\"\nextra_early = 61\n",
         [](const UserSettings& s) { EXPECT_EQ(s.timing_mode, "easy"); EXPECT_FALSE(s.has_extra_early); }},
        {"[audio]\nvolume = 150\n", [](const UserSettings& s) { EXPECT_EQ(s.volume, 100); }},
        {"[disc]\nselected = -3\n", [](const UserSettings& s) { EXPECT_EQ(s.disc_selected, 1); }},
        {"[netplay]\nplayer_name = \"\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_player_name); }},
        {"[controller]\np2_analog = false\np2_mode = \"negcon\"\n",
         [](const UserSettings& s) { EXPECT_EQ(s.pad_mode[1], 3); }},
        {"[controller]\np2_analog = false\n", [](const UserSettings& s) { EXPECT_EQ(s.pad_mode[1], 2); }},
        {"[controller]\np1_mode = \"HYBRID\"\np3_mode = \"weird\"\n",
         [](const UserSettings& s) { EXPECT_EQ(s.pad_mode[0], 1); EXPECT_TRUE(s.has_pad_mode[2]); EXPECT_EQ(s.pad_mode[2], 1); }},
        {"[controller]\nmouse_sensitivity = 0.01\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_mouse_sensitivity); }},
        {"[controller]\nmouse_sensitivity = 10\n", [](const UserSettings& s) { EXPECT_EQ(s.mouse_sensitivity, 10.0); }},
        {"[video]\nrewind_depth = 75\nbloom = 0.5\nsupersample = 2\n",
         [](const UserSettings& s) {
             // 75 is a whole number but not one of the accepted depths, so the row is absent
             // instead of rounded to a neighbour; 100 is taken in the next case.
             EXPECT_EQ(s.extra_settings.count("video.rewind_depth"), 0u);
             EXPECT_EQ(s.extra_settings.at("video.bloom"), "0.5");
             EXPECT_EQ(s.extra_settings.at("video.supersample"), "2");
         }},
        {"[video]\nrewind_depth = 100\n", [](const UserSettings& s) { EXPECT_EQ(s.extra_settings.at("video.rewind_depth"), "100"); }},
        {"[video]\ndynamic_resolution_min = \"1080P\"\n",
         [](const UserSettings& s) { EXPECT_EQ(s.extra_settings.at("video.dynamic_resolution_min"), "1080P"); }},
        {"[video]\ndynamic_resolution_min = \"auto\"\n", [](const UserSettings& s) { EXPECT_TRUE(s.extra_settings.empty()); }},
        {"[video]\ndynamic_resolution_min = \"1\"\n", [](const UserSettings& s) { EXPECT_TRUE(s.extra_settings.empty()); }},
        {"[video]\ndynamic_resolution_min = 720\n",
         [](const UserSettings& s) { EXPECT_EQ(s.extra_settings.at("video.dynamic_resolution_min"), "720"); }},
        {"[video]\nmatch_display_max_lines = 100\nsupersample_disable_at_lines = 240\nscanlines = \"true\"\n",
         [](const UserSettings& s) {
             // Three keys go in and one comes out: 100 lines is too low a maximum, and "true" in
             // quotes is a text where a boolean is wanted.
             EXPECT_EQ(s.extra_settings.size(), 1u);
             EXPECT_EQ(s.extra_settings.at("video.supersample_disable_at_lines"), "240");
         }},
        // A section name holding a plain value is ignored like any other mistyped key.
        {"video = 3\n[audio]\nvolume = 10\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.parse_failed); EXPECT_EQ(s.volume, 10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        const UserSettings s = load_text(dir, c.toml);
        // Holds for the whole table: a refused value costs its own key and must not mark the file
        // as broken.
        EXPECT_FALSE(s.parse_failed);
        c.check(s);
    }
}

TEST(UserSettings, WriterNormalisesAndDropsStaleKeys) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "settings.toml";
    {
        // load_text writes to the same path as p, so the save below meets the old keys on disk and
        // must leave them out.
        UserSettings s = load_text(dir,
                                   "[video]\nturbo_loads = true\n[controller]\np2_analog = false\n"
                                   "deadzone = 4000\np3_deadzone = 100\n");
        EXPECT_TRUE(s.has_turbo_loads);
        // The shared deadzone is every other port's, but only p3 has a line of its own.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s.has_pad_deadzone[i], i == 2) << i;
        EXPECT_EQ(s.pad_deadzone[2], 100);
        // The value is filled in from the shared deadzone while has_pad_deadzone stays false. Code
        // that needs the effective number reads the value; the writer reads the flag.
        EXPECT_EQ(s.pad_deadzone[4], 4000);
        ASSERT_TRUE(save_user_settings(p, s));
    }
    // turbo_loads was read but is not written, so no [video] section remains. p2_analog = false
    // comes back as its successor p2_mode = "digital", and the port's deadzone precedes the shared
    // one, in the writer's order and not the player's.
    EXPECT_EQ(slurp(p), std::string(kEmptyFile) +
                            "\n[controller]\n"
                            "p2_mode   = \"digital\"\n"
                            "p3_deadzone = 100\n"
                            "deadzone  = 4000\n");

    UserSettings s;
    s.has_fast_forward_speed = true;
    // Where the reader refuses a speed outside 1 to 5, the writer clamps it: 0.5 becomes 1 and 7
    // becomes 5. Inside the range it rounds to tenths, so 2.26 gives 2.3.
    for (auto [in, out] : {std::pair<double, const char*>{0.5, "1"}, {7, "5"}, {2.26, "2.3"}}) {
        s.fast_forward_speed = in;
        ASSERT_TRUE(save_user_settings(p, s));
        EXPECT_NE(slurp(p).find(std::string("\n[hotkeys]\nfast_forward_speed = ") + out + "\n"), std::string::npos) << in;
    }

    // Stored catalogue text that no longer passes is not written, but its section header is.
    UserSettings t;
    // "yes" is no boolean to the catalogue. Such text can only come from code that fills the map
    // directly, since the reader does not store it.
    t.extra_settings["runtime.bios_hle_keep_intro"] = "yes";
    t.extra_settings["video.rewind_depth"] = "100";
    t.extra_settings["video.scanline_strength"] = "0.1";
    ASSERT_TRUE(save_user_settings(p, t));
    // The rows were added as keep_intro, rewind_depth, scanline_strength, and come out in another
    // order that is not alphabetical either: the sequence is set by the writer, not by the map.
    EXPECT_EQ(slurp(p), std::string(kEmptyFile) + "\n[video]\nscanline_strength = 0.1\nrewind_depth = 100\n\n[runtime]\n");
    python_reads(p, "d");
}

TEST(UserSettings, MemoryCardPathsRelativeToTheInstallRoot) {
    cvx_test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "app");
    fs::create_directories(root / "saves");
    // The root is shared by later saves in the process, so it is reset at the end of the test.
    set_user_settings_install_root(root);
    UserSettings s;
    s.has_memcard_card1 = true, s.memcard_card1 = root / "saves" / "card1.mcd";
    s.has_memcard_card2 = true, s.memcard_card2 = "/elsewhere/card2.mcd";
    s.has_bios_path = true, s.bios_path = root / "saves" / "bios.bin";  // not a memory card: stays absolute
    // The file sits in app and the card in saves, both under the root, so the path climbs once:
    // "../saves/card1.mcd". The second card is outside the root and stays absolute.
    const fs::path p = root / "app" / "settings.toml";
    ASSERT_TRUE(save_user_settings(p, s));
    const std::string text = slurp(p);
    EXPECT_NE(text.find("card1   = \"../saves/card1.mcd\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("card2   = \"/elsewhere/card2.mcd\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("path = \"" + (root / "saves" / "bios.bin").string() + "\"\n"), std::string::npos) << text;
    set_user_settings_install_root({});
}

TEST(UserSettings, PathsThatAreNotUtf8KeepTheirBytes) {
    // An old archive's Latin-1 names: TOML text cannot hold them, so they are kept in hexadecimal
    // beside the UTF-8 ones and read back byte for byte; Python's TOML reader takes the file.
    cvx_test::TempDir dir;
    UserSettings s;
    // A \x escape takes in every hex digit that follows, so the character after \xe9 must not be
    // one; here it is a space, and in the card's name a 't' and a dot.
    s.has_disc_path = true, s.disc_path = "/discs/caf\xe9 disc.iso";
    s.has_memcard_card1 = true, s.memcard_card1 = "/cards/\xe9t\xe9.mcd";
    s.has_bios_path = true, s.bios_path = "/bios/caf\xc3\xa9.bin";  // UTF-8: written as text
    const fs::path p = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(p, s));
    const std::string text = slurp(p);
    // Two lowercase digits stand for each byte: 2f is the slash, and the lone e9 stays e9 instead
    // of turning into the UTF-8 pair c3 a9. The key changes to path_bytes so that a reader can
    // tell hexadecimal from text.
    EXPECT_NE(text.find("path_bytes = \"2f64697363732f636166e920646973632e69736f\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("card1_bytes = \"2f63617264732fe974e92e6d6364\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("path = \"/bios/caf\xc3\xa9.bin\"\n"), std::string::npos) << text;
    const UserSettings r = load_user_settings(p);
    EXPECT_EQ(r.disc_path.string(), "/discs/caf\xe9 disc.iso");
    EXPECT_EQ(r.memcard_card1.string(), "/cards/\xe9t\xe9.mcd");
    EXPECT_EQ(r.bios_path.string(), "/bios/caf\xc3\xa9.bin");
    EXPECT_EQ(python_reads(p, "d['disc']['path_bytes']"), "2f64697363732f636166e920646973632e69736f\n");
    // Hexadecimal that is no path (odd, not hex, a zero byte) is not taken.
    for (const char* bad : {"2f6", "zz", "2f00"}) {
        // The three inputs fail for different reasons: "2f6" ends in half a byte, "zz" has no hex
        // digits, and "2f00" decodes but holds a zero byte, which would end a path early in system
        // calls.
        const UserSettings b = load_text(dir, std::string("[disc]\npath_bytes = \"") + bad + "\"\n");
        EXPECT_FALSE(b.has_disc_path) << bad;
    }
}

TEST(UserSettings, BrokenFileIsSetAsideWithTheWarning) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "settings.toml";
    // Occupies the first choice of name, so the file set aside next has to move on to .bad.1
    // instead of overwriting it.
    spit(dir / "settings.toml.bad", "older broken file\n");
    // The width is well formed and stands before the faulty line, yet it must not be used: a
    // half-applied file would be harder to notice than an ignored one.
    const UserSettings s = load_text(dir, "[video]\nwindow_width = 1920\nrenderer = \n");
    EXPECT_TRUE(s.parse_failed);
    EXPECT_FALSE(s.has_window_width);  // nothing of a broken file is used

    // The older broken file stays; this one takes the next free number.
    std::string title, text;
    ASSERT_TRUE(set_aside_broken_user_settings(p, &title, &text));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(slurp(dir / "settings.toml.bad"), "older broken file\n");
    // The contents are moved unchanged, so the player can repair the line and put the file back.
    EXPECT_EQ(slurp(dir / "settings.toml.bad.1"), "[video]\nwindow_width = 1920\nrenderer = \n");
    EXPECT_EQ(title, "Settings file ignored");
    EXPECT_EQ(text,
              "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
              "BIOS/disc paths, everything).\n\nThe broken file was preserved as:\n" +
                  (dir / "settings.toml.bad.1").string() +
                  "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                  "fresh settings.toml will be written).");

    // When the rename fails the message names the file where it was left.
    ASSERT_FALSE(set_aside_broken_user_settings(dir / "gone.toml", &title, &text));
    EXPECT_NE(text.find("The broken file was left at:\n" + (dir / "gone.toml").string() + "\n\n"), std::string::npos);

    // A file that exists but cannot be opened is treated as broken too.
    spit(p, "[video]\n");
    ::chmod(p.c_str(), 0);
    // Permission bits do not stop a privileged user such as root, who could still read the file;
    // the check is run only where the open would really fail.
    if (::access(p.c_str(), R_OK) != 0) {
        EXPECT_TRUE(load_user_settings(p).parse_failed);
    }
    ::chmod(p.c_str(), 0644);
}

TEST(UserSettings, SaveReplacesTheFileWhole) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "settings.toml";
    spit(p, "[video]\nwindow_width = 640\n");
    // The link is a second name for the same inode. Truncating settings.toml in place would change
    // previous.toml too, while a rename over it leaves the old contents reachable there.
    fs::create_hard_link(p, dir / "previous.toml");
    UserSettings s;
    s.has_window_width = true, s.window_width = 800;
    ASSERT_TRUE(save_user_settings(p, s));
    // The old inode is untouched: the new contents arrived by a rename, not an in-place truncation.
    EXPECT_EQ(slurp(dir / "previous.toml"), "[video]\nwindow_width = 640\n");
    EXPECT_EQ(load_user_settings(p).window_width, 800);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) ++files, (void)e;
    // The two are settings.toml and previous.toml; a leftover temporary would make three.
    EXPECT_EQ(files, 2);  // no temporary left behind

    // A save that cannot happen reports false, leaves nothing and says the system's reason.
    spit(dir / "blocker", "x");
    std::string why;
    // A regular file stands where the parent folder should be, so the folder cannot be created;
    // this fails even for a privileged user, unlike a test by permission bits.
    EXPECT_FALSE(save_user_settings(dir / "blocker" / "settings.toml", s, &why));
    EXPECT_EQ(why, "Not a directory");
    // On a read-only file system (a tmpfs mounted so, where this test may mount one).
    fs::create_directories(dir / "ro");
    // Mounting needs privileges. Where the command fails, this part is skipped and the test still
    // passes.
    if (std::system(("mount -t tmpfs -o size=1m,ro tmpfs " + (dir / "ro").string() + " 2>/dev/null").c_str()) == 0) {
        // Emptied so that the reason from the save above cannot be taken for this one's.
        why.clear();
        EXPECT_FALSE(save_user_settings(dir / "ro" / "settings.toml", s, &why));
        // Unmounted before the reason is compared, so the mount is gone by the time the temporary
        // folder is removed.
        EXPECT_EQ(std::system(("umount " + (dir / "ro").string()).c_str()), 0);
        EXPECT_EQ(why, "Read-only file system");
    }
}

// A save keeps a value in the form the player wrote it when the writer's form means the same to
// the program (the speed is taken in tenths, a catalogue number as a double), with its comment;
// a changed value is written in the writer's shortest form.
TEST(UserSettings, ASaveKeepsThePlayersFormOfAnUnchangedValue) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "settings.toml";
    // 2.25 is read as 2.3, the nearest tenth the reader uses. Saving the untouched record must
    // still leave 2.25 in the file, because both read back as the same speed.
    UserSettings s = load_text(dir,
                               "[video]\nwindow_width = 640\nscanline_strength = 0.35\n"
                               "[hotkeys]\n# how fast\nfast_forward_speed = 2.25  # mine\n"
                               "[controller]\ndeadzone = 5000\n");
    EXPECT_EQ(s.fast_forward_speed, 2.3);
    ASSERT_TRUE(save_user_settings(p, s));
    const std::string kept = slurp(p);
    // What is kept is the form of the value, not the spacing before it: window_width gains the
    // writer's padding, while 2.25 and both comments stay.
    for (const char* line : {"window_width      = 640\n", "scanline_strength = 0.35\n", "# how fast\n",
                             "fast_forward_speed = 2.25  # mine\n", "deadzone  = 5000\n"})
        EXPECT_NE(kept.find(line), std::string::npos) << line << kept;
    // The shared deadzone filled in the ports' values on loading; without their flags it must not
    // turn into lines for single ports.
    EXPECT_EQ(kept.find("p1_deadzone"), std::string::npos) << kept;
    s.fast_forward_speed = 3.0;
    s.extra_settings["video.scanline_strength"] = "0.45";
    ASSERT_TRUE(save_user_settings(p, s));
    const std::string changed = slurp(p);
    // The new value takes the old one's place and the comment behind it stays. 3.0 is written as
    // 3, the shortest form, which Python reads as an integer.
    EXPECT_NE(changed.find("fast_forward_speed = 3  # mine\n"), std::string::npos) << changed;
    EXPECT_NE(changed.find("scanline_strength = 0.45\n"), std::string::npos) << changed;
    EXPECT_EQ(python_reads(p, "d['hotkeys']['fast_forward_speed']"), "3\n");
}

TEST(UserSettings, InternalResolutionTakesALineCount) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "settings.toml";
    // Written as a number or as text, a count of lines reads as its digits and is written back
    // as a number, as game.toml takes it; a preset stays a word.
    using Case = std::tuple<const char*, const char*, const char*>;
    // Each case gives the line as the player wrote it, the text stored in the record and the line
    // expected after a save. The quoted "960" shows the change of form: stored as 960, written
    // without quotes.
    for (auto [line, stored, written] :
         {Case{"internal_resolution = 480\n", "480", "internal_resolution = 480\n"},
          Case{"internal_resolution = \"960\"\n", "960", "internal_resolution = 960\n"},
          Case{"internal_resolution = \"720p\"\n", "720p", "internal_resolution = \"720p\"\n"}}) {
        UserSettings s = load_text(dir, std::string("[video]\n") + line);
        EXPECT_EQ(s.extra_settings["video.internal_resolution"], stored) << line;
        ASSERT_TRUE(save_user_settings(p, s));
        EXPECT_NE(slurp(p).find(written), std::string::npos) << slurp(p);
        // The line just written must read back as the same text, so a second load cannot turn a
        // count into something else.
        EXPECT_EQ(load_user_settings(p).extra_settings["video.internal_resolution"], stored);
    }
    // The loop reuses one path, so the file now holds the last case, the preset.
    EXPECT_EQ(python_reads(p, "d['video']['internal_resolution']"), "720p\n");
    // One line is no resolution: refused, the default stays.
    EXPECT_EQ(load_text(dir, "[video]\ninternal_resolution = 1\n").extra_settings.count("video.internal_resolution"), 0u);
}

TEST(UserSettings, PlayersCommentsSurviveASave) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "settings.toml";
    // The first line is a header in other words than the one the writer uses. It is recognised and
    // replaced, not kept as the player's note, or files would collect old headers.
    UserSettings s = load_text(dir,
                               "# corvantix user settings - written by the launcher. Safe to hand-edit.\n"
                               "# Overrides the bundled game.toml; the command line overrides this file.\n"
                               "# my own note at the top\n"
                               "settings_format = 2\n"
                               "\n"
                               "[video]\n"
                               "# 4x keeps the frame rate on my laptop\n"
                               "\n"
                               "# (checked again in May)\n"
                               "internal_resolution = \"4x\"   # was 2x\n"
                               "post_shader = \"presets/a#b.pfx\"\n"
                               "# wide enough for the bezel\n"
                               "window_width = 800\n"
                               "\n"
                               "# the old section\n"
                               "[audio] # loud\n"
                               "volume = 50\n"
                               "# left at the end\n");
    // The two changes test two different moves: a changed value must keep its comments in place,
    // and a section that is no longer written must hand its comments on.
    s.extra_settings["video.internal_resolution"] = "720p";
    s.has_volume = false;
    ASSERT_TRUE(save_user_settings(p, s));
    // Each comment above the line it stood above, the value's comment after the new value, a '#'
    // inside a text left alone, and the comments of the table no longer written at the end.
    EXPECT_EQ(slurp(p), std::string(kEmptyFile).insert(std::string(kEmptyFile).find("settings_format"),
                                                       "# my own note at the top\n") +
                            "\n[video]\n"
                            "# wide enough for the bezel\n"
                            "window_width      = 800\n"
                            "# 4x keeps the frame rate on my laptop\n"
                            "\n"
                            "# (checked again in May)\n"
                            "internal_resolution = \"720p\"  # was 2x\n"
                            "post_shader = \"presets/a#b.pfx\"\n"
                            "\n"
                            "# the old section\n"
                            "# loud\n"
                            "# left at the end\n");
    python_reads(p, "d['video']['post_shader']");
    // A second save keeps them where the first put them.
    const std::string once = slurp(p);
    // Comments moved to the end now belong to no key; without this check they could be doubled or
    // shifted by the next save.
    ASSERT_TRUE(save_user_settings(p, load_user_settings(p)));
    EXPECT_EQ(slurp(p), once);
}

TEST(UserSettings, TextsThatAreNotUtf8StillGiveValidToml) {
    cvx_test::TempDir dir;
    UserSettings s;
    s.has_memcard_dir = true, s.memcard_dir = fs::path("cards\xFF\x01/x");
    // 7F is a control character that TOML allows only escaped, and C3 starts a two-byte sequence
    // that never ends, so it is replaced by U+FFFD.
    s.has_language = true, s.language = "\x7F\xC3";
    const fs::path p = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(p, s));
    // A text stays readable; a path keeps its bytes (in hexadecimal).
    EXPECT_EQ(python_reads(p, "d['memcard']['dir_bytes'], ascii(d['localization']['language'])"),
              "6361726473ff012f78 '\\x7f\\ufffd'\n");
    const UserSettings r = load_user_settings(p);
    EXPECT_FALSE(r.parse_failed);
    // The path comes back exactly, while the language text lost its stray byte for good: the
    // program opens files by path bytes, but a text only has to be legible.
    EXPECT_EQ(r.memcard_dir.string(), "cards\xFF\x01/x");
}

TEST(UserSettings, PadModeWords) {
    // 9 is a fallback that belongs to no mode, so getting it back proves that the word was not
    // recognised. Case does not matter.
    EXPECT_EQ(pad_mode_from_settings_string("NegCon", 9), 3);
    EXPECT_EQ(pad_mode_from_settings_string("hybrid", 9), 1);
    EXPECT_EQ(pad_mode_from_settings_string("Digital", 9), 2);
    EXPECT_EQ(pad_mode_from_settings_string("x", 9), 9);
    // This stricter parser takes fewer words: negcon falls back, while hybrid is not merely
    // unknown but throws, so a fallback cannot hide it.
    EXPECT_EQ(pad_mode_from_string("ANALOG", 9), 1);
    EXPECT_EQ(pad_mode_from_string("negcon", 9), 9);
    try {
        // Given as "Hybrid", but the message quotes it in lowercase, so the text is compared after
        // folding.
        pad_mode_from_string("Hybrid", 1);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                     "game.toml value. Use \"analog\" or \"digital\" here.");
    }
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(3), "negcon");
    // Mode 0 gives "analog", the same word that pad_mode_from_string reads as 1, so number to word
    // and back need not return the same number.
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
}

TEST(PlayerSettingCatalogue, RowsAndValidity) {
    // The count and the two end rows pin the table: adding, removing or moving rows at the ends
    // has to be matched here.
    EXPECT_EQ(kExtraPlayerSettings.size(), 42u);
    EXPECT_EQ(player_setting_id(kExtraPlayerSettings[0]), "video.internal_resolution");
    EXPECT_EQ(player_setting_id(kExtraPlayerSettings[41]), "video.rewind_interval");
    const std::string long_text(256, 'a');
    // Pairs sit on either side of a limit where there is one: 32x and 33x, 2 and 2.0001, 8640 and
    // 8641 lines. "nan" and "1e999" look like numbers but give no finite value, and "0.5x" has a
    // tail after the number. Letter case is a matter of the row: "Display" passes for one, "True"
    // and "4K" fail for others.
    struct Case {
        const char* id;
        const char* text;
        bool ok;
    } cases[] = {
        {"video.internal_resolution", "32x", true}, {"video.internal_resolution", "33x", false},
        {"video.internal_resolution", "4K", false}, {"video.internal_resolution", "", false},
        {"video.bloom", "2", true},                 {"video.bloom", "2.0001", false},
        {"video.bloom", "nan", false},              {"video.bloom", "1e999", false},
        {"video.bloom", "0.5x", false},             {"video.anisotropic_filtering", "2.5", false},
        {"video.rewind_interval", "12", true},      {"video.rewind_interval", "13", false},
        {"video.rewind_depth", "150", true},        {"video.match_display_max_lines", "239", false},
        {"video.match_display_max_lines", "0", true}, {"video.dynamic_resolution_min", "8640", true},
        {"video.dynamic_resolution_min", "8641", false}, {"video.dynamic_resolution_min", "Display", true},
        {"video.post_shader", long_text.c_str(), false}, {"video.post_shader", "a\nb", false},
        {"video.scanlines", "True", false},
        // A number of lines, as a live change to a count that is no preset leaves it.
        {"video.internal_resolution", "480", true}, {"video.internal_resolution", "8640", true},
        {"video.internal_resolution", "1", false}, {"video.internal_resolution", "8641", false},
        {"video.internal_resolution", "480p", false}, {"video.crt_filter", "480", false},
    };
    for (const auto& c : cases) {
        const PlayerSettingSpec* row = find_player_setting(c.id);
        // ASSERT, since the pointer is dereferenced on the next line.
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(player_setting_valid(*row, c.text), c.ok) << c.id << " " << c.text;
    }
}

}  // namespace

// An editor's save (the launcher's) writes the file the start loaded with what the editor changed:
// a member it does not model survives (the migration's mark, a catalogue row), a value it took from
// elsewhere and the player left alone stays as the file has it (an entry the file lacks stays out),
// a removed entry is removed, and a changed one is written whether or not the file held it.
TEST(UserSettings, AnEditorsSaveChangesOnlyWhatTheEditorChanged) {
    cvx_test::TempDir dir;
    const fs::path path = dir / "settings.toml";
    // base is what the file held at the start: renderer 0, volume 40, a catalogue row and the
    // mark, with no entry for skip_launcher or fullscreen.
    const UserSettings base = load_text(dir,
                                        "legacy_builtin_settings_migrated = true\n[video]\nrenderer = \"software\"\n"
                                        "crt_filter = \"trinitron\"\n[audio]\nvolume = 40\n");
    ASSERT_TRUE(base.legacy_builtin_settings_migrated);
    // before plays the editor's starting point. Its renderer is 1 where the file has 0, and it has
    // entries the file lacks. The merge compares before with after and applies just the
    // differences to base, so without this record a difference from the file would look like the
    // player's choice.
    UserSettings before;  // as the editor took the session: the command line's renderer, no mark
    before.has_renderer = true;
    before.renderer = 1;
    before.has_volume = true;
    before.volume = 40;
    before.has_skip_launcher = true;
    before.skip_launcher = false;
    before.has_fullscreen = true;
    before.fullscreen = 0;
    struct Case {
        const char* name;
        std::function<void(UserSettings&)> change;
        std::function<void(const UserSettings&)> check;
    };
    const Case cases[] = {
        {"nothing changed",
         [](UserSettings&) {},
         [](const UserSettings& s) {
             // The editor held 1 from start to end, which is no change, so the file's 0 stands. In
             // "renderer chosen" the step from 1 to 2 is a change, and 2 is written.
             EXPECT_EQ(s.renderer, 0);
             EXPECT_EQ(s.volume, 40);
             EXPECT_FALSE(s.has_skip_launcher);  // the file lacked it and nobody chose it: still absent
         }},
        {"volume changed",
         [](UserSettings& u) { u.volume = 70; },
         [](const UserSettings& s) {
             EXPECT_EQ(s.volume, 70);
             EXPECT_EQ(s.renderer, 0);
         }},
        {"renderer chosen",
         [](UserSettings& u) { u.renderer = 2; },
         [](const UserSettings& s) { EXPECT_EQ(s.renderer, 2); }},
        {"skip launcher ticked",
         [](UserSettings& u) { u.skip_launcher = true; },
         [](const UserSettings& s) {
             // The file has no such entry, but false to true is a change, so both the flag and the
             // value are added.
             EXPECT_TRUE(s.has_skip_launcher);
             EXPECT_TRUE(s.skip_launcher);
         }},
        {"fullscreen removed",
         [](UserSettings& u) { u.has_fullscreen = false; },
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fullscreen); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a copy of before makes the case's own change the one difference the merge
        // can find.
        UserSettings after = before;
        c.change(after);
        const UserSettings merged = user_settings_changed_over(path, base, before, after);
        EXPECT_TRUE(merged.legacy_builtin_settings_migrated);
        ASSERT_TRUE(merged.extra_settings.count("video.crt_filter"));
        EXPECT_EQ(merged.extra_settings.at("video.crt_filter"), "trinitron");
        // None of the three records has a width, so the merge must not turn the default of 1280
        // into an entry of the file.
        EXPECT_FALSE(merged.has_window_width);
        c.check(merged);
    }
}
