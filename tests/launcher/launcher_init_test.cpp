// The records' layout seen from outside, and the model's initialisation from the two records.
#include <gtest/gtest.h>

#include "launcher/launcher_model_settings.h"
#include "launcher_fixture.h"

using namespace launcher_test;

// A zero settings record normalised for a PlayStation-like game, read back by python's struct.
TEST(LauncherRecords, SettingsLayoutSeenByPython) {
  cvx_test::TempDir tmp;
  auto m = new_model();
  TessilLauncherCSettings zero{};
  const TessilLauncherCGameInfo gi = psx_info();
  launcher_model_init(m.get(), &zero, &gi, nullptr);
  // Starts as zeros, so the non-zero values Python reads below can only have come from the commit.
  TessilLauncherCSettings out{};
  launcher_model_commit(m.get(), &out);
  const auto file = tmp / "settings.bin";
  cvx_test::write_file(file, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&out),
                                                  reinterpret_cast<uint8_t*>(&out) + sizeof out));
  // The "<ii" format reads two little-endian 32-bit integers at a fixed byte offset without any
  // help from the C++ headers. A field added or resized ahead of 9420 or 2244 can therefore shift
  // the data and fail the test even though the C++ side still agrees with itself.
  const std::string py = "python3 -c \"import struct,sys;d=open(sys.argv[1],'rb').read();"
                         "print(len(d), struct.unpack_from('<ii',d,9420), struct.unpack_from('<ii',d,2244))\" ";
  EXPECT_EQ(sh(py + file.string()), "11256 (50, 15) (1, 1)");
}

// One row of the table: setup edits the two input records before initialisation, and check looks
// at the model afterwards. Both are plain function pointers, so the lambdas in the table cannot
// capture anything.
struct InitCase {
  const char* name;
  void (*setup)(TessilLauncherCGameInfo*, TessilLauncherCSettings*);
  void (*check)(const LauncherModel&);
};

// Each setup receives the psx_info record and a zeroed settings record, so a row states only what
// differs from those. Rows that assign {} to the game info drop the PlayStation defaults as well,
// which matters where the system itself is being detected.
const InitCase kInitCases[] = {
    {"zeroed record", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) { *gi = {}; },
     [](const LauncherModel& m) {
       EXPECT_STREQ(m.title, "Unknown Game");
       EXPECT_STREQ(m.media_noun, "ROM");
       EXPECT_EQ(m.players, 2);
       EXPECT_FALSE(launcher_model_bios_applies(&m));
       EXPECT_EQ(m.disc_count, 0);
       EXPECT_EQ(m.disc_selected, -1);
       // With no system name and no flags, the profile falls back to the SNES one.
       EXPECT_EQ(m.profile, &kSystemProfileSnes);
     }},
    {"max players 0", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) { gi->max_players = 0; },
     [](const LauncherModel& m) { EXPECT_EQ(m.players, 2); }},
    {"max players 12", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) { gi->max_players = 12; },
     [](const LauncherModel& m) { EXPECT_EQ(m.players, 8); }},
    {"max players -3", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) { gi->max_players = -3; },
     [](const LauncherModel& m) {
       EXPECT_EQ(m.players, 1);
       // The player count is raised from -3 to 1, but a netplay room still holds two.
       EXPECT_EQ(m.netplay_room_size, 2);
     }},
    {"lower-case system name", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) {
       *gi = {};
       // The name must match whatever its letter case; no PlayStation flag is left in the record
       // to help.
       gi->system_name = "playstation";
     },
     [](const LauncherModel& m) {
       EXPECT_TRUE(m.is_playstation);
       EXPECT_EQ(m.players, 2);
     }},
    {"unknown name with a PlayStation flag", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) {
       *gi = {};
       gi->system_name = "Some Console";
       // This flag alone is enough to make an unrecognised system count as a PlayStation.
       gi->renderer_offered = 1;
     },
     [](const LauncherModel& m) { EXPECT_TRUE(m.is_playstation); }},
    {"unknown name without flags", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) {
       *gi = {};
       gi->system_name = "Some Console";
     },
     [](const LauncherModel& m) {
       EXPECT_FALSE(m.is_playstation);
       EXPECT_EQ(m.profile, &kSystemProfileSnes);
     }},
    {"rewind 30/75", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) {
       s->rewind_interval = 30;
       s->rewind_depth = 75;
     },
     [](const LauncherModel& m) {
       // Both values are out of range and get replaced: 30 becomes 15 and 75 becomes 50. The next
       // row shows that an interval of 8 is kept as it is.
       EXPECT_EQ(m.settings.rewind_interval, 15);
       EXPECT_EQ(m.settings.rewind_depth, 50);
     }},
    {"rewind 8", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) { s->rewind_interval = 8; },
     [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 8); }},
    {"window width offered", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) { s->window_width = 1366; },
     [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 960); }},
    {"window width not offered", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings* s) {
       // The width is only corrected when the host offers the setting. The row above turns 1366
       // into 960; with the flag cleared the same 1366 passes through untouched.
       gi->window_size_offered = 0;
       s->window_width = 1366;
     },
     [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 1366); }},
    {"deadzone 37", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) { s->player_deadzone[0] = 37; },
     [](const LauncherModel& m) {
       EXPECT_EQ(m.settings.player_deadzone[0], 35);
       // The second player's value came in as 0, so the 35 here shows that the first player's
       // corrected deadzone is carried over to the second.
       EXPECT_EQ(m.settings.player_deadzone[1], 35);
     }},
    {"deadzone -5", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) { s->player_deadzone[0] = -5; },
     [](const LauncherModel& m) { EXPECT_EQ(m.settings.player_deadzone[1], 0); }},
    {"deadzone 80", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) { s->player_deadzone[0] = 80; },
     [](const LauncherModel& m) {
       // The upper limit is 50, as the lower one is 0 in the row before.
       EXPECT_EQ(m.settings.player_deadzone[0], 50);
       EXPECT_EQ(m.settings.player_deadzone[1], 50);
     }},
    {"mouse defaults", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) { gi->mouse_offered = 1; },
     [](const LauncherModel& m) {
       // The settings record is all zeros here, so these values are defaults that initialisation
       // fills in once the mouse is offered.
       EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
       EXPECT_EQ(m.settings.mouse_invert_y, 1);
       EXPECT_EQ(m.settings.player_source[0], 1);
       EXPECT_EQ(m.settings.mouse_bind[2], -1);
     }},
    {"pad mode outside the PlayStation list", [](TessilLauncherCGameInfo*, TessilLauncherCSettings* s) {
       s->pad_mode[0] = 2;
       s->pad_mode[1] = 3;
     },
     [](const LauncherModel& m) {
       // psx_info makes the mode selectable, yet neither 2 nor 3 is accepted, and both fall back
       // to 1.
       EXPECT_EQ(m.settings.pad_mode[0], 1);
       EXPECT_EQ(m.settings.pad_mode[1], 1);  // NeGcon needs negcon_offered
     }},
    {"absurd counts", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) {
       // The counts are not all treated alike. The dump count of 2 comes without a list and is
       // dropped to 0, so nothing can walk a null pointer; the filter, language and netplay mode
       // counts are also reset to 0, while the assist count of 99 is cut to 16.
       gi->known_dump_count = 2;
       gi->texture_filter_count = 4;
       gi->texture_filter_offered = 1;
       static const char* const labels[] = {"a", "b", "c", "d"};
       gi->texture_filter_labels = labels;
       gi->language_count = 9;
       gi->netplay_offered = 1;
       gi->netplay_mode_count = 40;
       gi->assist_count = 99;
     },
     [](const LauncherModel& m) {
       EXPECT_EQ(m.known_dumps, nullptr);
       EXPECT_EQ(m.known_dump_count, 0);
       EXPECT_EQ(m.texture_filter_count, 0);
       EXPECT_EQ(m.language_count, 0);
       EXPECT_FALSE(m.netplay_available);
       EXPECT_EQ(m.netplay_mode_count, 0);
       EXPECT_EQ(m.assist_count, 16);
     }},
    {"host shortcut defaults fill unbound entries", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings* s) {
       // Static, because the record keeps only pointers to these arrays and is read after this
       // lambda has returned.
       static const int32_t keys[2] = {30, 31}, pads[2] = {5, 6};
       gi->assist_count = 2;
       gi->assist_default_keys = keys;
       gi->assist_default_pad = pads;
       s->assist_key[0] = 99;
       s->assist_key[2] = 77;
     },
     [](const LauncherModel& m) {
       // Defaults go only into entries that are still 0: key 0 keeps the host's 99, while key 1
       // takes 31 and pad 0 takes 5. Entry 2 lies beyond the assist count of 2, so its saved 77
       // stays and its default reads 0.
       EXPECT_EQ(m.settings.assist_key[0], 99);
       EXPECT_EQ(m.settings.assist_key[1], 31);
       EXPECT_EQ(m.settings.assist_pad[0], 5);
       EXPECT_EQ(m.settings.assist_key[2], 77);
       EXPECT_EQ(m.assist_default_keys[1], 31);
       EXPECT_EQ(m.assist_default_keys[2], 0);
     }},
    {"setup not offered", [](TessilLauncherCGameInfo* gi, TessilLauncherCSettings*) {
       gi->setup_offered = 0;
       gi->bios_prepare_title = "T";
       gi->build_after_prepare = 1;
       gi->toolchain_step = 1;
       gi->toolchain_present = [] { return 1; };
       gi->pgo_done_text = "kept";
     },
     [](const LauncherModel& m) {
       // When setup is not offered, the fields that belong to it are cleared even though the host
       // filled them in. The pgo_done_text field is not tied to that flag and survives.
       EXPECT_EQ(m.bios_prepare_title, nullptr);
       EXPECT_FALSE(m.build_after_prepare);
       EXPECT_FALSE(m.toolchain_step);
       EXPECT_EQ(m.toolchain_present, nullptr);
       EXPECT_STREQ(m.pgo_done_text, "kept");
       EXPECT_FALSE(m.setup_active);
     }},
    {"direct join inputs", [](TessilLauncherCGameInfo*, TessilLauncherCSettings*) {},
     [](const LauncherModel& m) {
       EXPECT_STREQ(m.np_direct_host, "");
       EXPECT_STREQ(m.np_direct_port, "7777");
       EXPECT_STREQ(m.np_direct_password, "");
       EXPECT_FALSE(m.np_direct_open);
     }},
};

TEST(LauncherInit, Table) {
  for (const InitCase& c : kInitCases) {
    SCOPED_TRACE(c.name);
    TessilLauncherCGameInfo gi = psx_info();
    TessilLauncherCSettings s{};
    c.setup(&gi, &s);
    // A new zeroed model for each row keeps one row's state from reaching the next.
    auto m = new_model();
    launcher_model_init(m.get(), &s, &gi, nullptr);
    c.check(*m);
  }
}

TEST(LauncherInit, InterpolationRatesFollowTheDisplay) {
  struct Case {
    int hz;
    std::vector<int> allowed;
  };
  // The display rate caps the choice: 60 Hz leaves only 0, and 144 Hz allows up to 144. A refresh
  // rate of 0 applies no display cap, yet 360 is still refused.
  const Case cases[] = {{60, {0}}, {144, {0, 90, 120, 144}}, {0, {0, 90, 120, 144, 165, 240}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    TessilLauncherCGameInfo gi = psx_info();
    gi.frame_interpolation_offered = 1;
    gi.display_refresh_hz = c.hz;
    for (int fps : {0, 90, 120, 144, 165, 240, 360}) {
      TessilLauncherCSettings s{};
      s.interpolation_fps = fps;
      auto m = new_model();
      launcher_model_init(m.get(), &s, &gi, nullptr);
      const bool allowed = std::find(c.allowed.begin(), c.allowed.end(), fps) != c.allowed.end();
      // A refused rate becomes 0, not the nearest allowed one: 165 on a 144 Hz display gives 0,
      // not 144.
      EXPECT_EQ(m->settings.interpolation_fps, allowed ? fps : 0) << fps;
    }
  }
}

TEST(LauncherInit, DiscSetStopsAtFirstEntryWithoutPath) {
  const TessilLauncherCDisc discs[3] = {{1, nullptr, "a.cue"}, {2, nullptr, ""}, {3, nullptr, "c.cue"}};
  TessilLauncherCGameInfo gi = psx_info();
  gi.discs = discs;
  gi.disc_count = 3;
  TessilLauncherCSettings s{};
  // Disc 3 has a path but stands behind the empty entry, so it is not part of the set and the
  // selection falls back to index 0.
  s.disc_number = 3;
  auto m = new_model();
  launcher_model_init(m.get(), &s, &gi, nullptr);
  EXPECT_EQ(launcher_model_disc_count(m.get()), 1);
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);
}

TEST(LauncherInit, NullRecordsAndNullModel) {
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_EQ(m->players, 2);
  EXPECT_EQ(m->assist_capture_index, -1);
  // The calls from here on pass if they return without touching the null model; the getters must
  // also answer with neutral values.
  launcher_model_init(nullptr, nullptr, nullptr, nullptr);
  launcher_model_commit(nullptr, nullptr);
  char buf[8] = "x";
  EXPECT_EQ(launcher_model_rom_report(nullptr, buf, 0), 0);
  EXPECT_EQ(launcher_model_disc_count(nullptr), 0);
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

// Texts the host hands over without terminators must not be read past their fields.
TEST(LauncherInit, UnterminatedSettingsTexts) {
  TessilLauncherCSettings s{};
  // The fill covers the whole field and leaves no zero byte, so an unbounded string copy would run
  // on into the fields behind it.
  std::memset(s.bios_path, 'b', sizeof s.bios_path);
  std::memset(s.memcard_path, 'c', sizeof s.memcard_path);
  std::memset(s.renderer_id, 'r', sizeof s.renderer_id);
  TessilLauncherCGameInfo gi = psx_info();
  auto m = new_model();
  launcher_model_init(m.get(), &s, &gi, nullptr);
  EXPECT_EQ(std::strlen(m->settings.bios_path), 511u);
  // The input fill spans all card slots at once, so a slot is ended only if initialisation cuts it
  // at its own 511 characters.
  EXPECT_EQ(std::strlen(m->settings.memcard_path[1]), 511u);
}

TEST(LauncherInit, AspectRowPresentationAndModScreenStateStartClean) {
  TessilLauncherCGameInfo gi = psx_info();
  gi.aspect_experimental = 5;
  gi.aspect_row_label = "View mode";
  gi.aspect_row_tooltip = "Wide views can show unfinished scenery.";
  auto m = new_model();
  // new_model hands out zeroed memory, so leftovers are planted here to prove that initialisation
  // itself clears the mod screen's state.
  std::memset(m->mod_status, 'x', sizeof m->mod_status);
  m->mod_feature_selected = 9;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // Any non-zero flag is stored as 1, here from 5.
  EXPECT_EQ(m->aspect_experimental, 1);
  EXPECT_STREQ(m->aspect_row_label, "View mode");
  EXPECT_STREQ(m->aspect_row_tooltip, "Wide views can show unfinished scenery.");
  EXPECT_STREQ(m->mod_status, "");
  EXPECT_EQ(m->mod_feature_selected, 0);
}
