// The PLAY gate, a new memory card and the other consoles' features the model carries: each file
// they write must be complete or absent, never half-written.
#include "launcher/launcher_checksums.h"
#include "launcher/launcher_model_settings.h"
#include "launcher/memcard_format.h"
#include "launcher_fixture.h"
#include "sio/memcard.h"
#include "support/machine_fixture.h"

// Drives the launcher model through its cartridge, memory card, patch and save features, mostly
// against real files in a temp folder. A test fills a game info record, passes it to
// launcher_model_init, calls setters or actions, then checks the settings, the messages and the
// bytes on disk. States that would need a real, identified game are written straight into the
// model's fields after init, since init would overwrite them. Paths in the record are bare
// pointers into local strings, which have to outlive the model's use of them. The function below
// is declared by hand with C linkage, so a changed signature would not be caught by the linker.
extern "C" int lm_rom_patch_cache_path(const char* dir, const char* game_sha1, const char* patch_sha1,
                                       const char* game_path, char* out, size_t size);

namespace {

using namespace launcher_test;

// Tests that need files use this fixture. Those that don't are in suites of other names, because
// gtest does not allow TEST and TEST_F to share one suite name.
class Cartridge : public InTempDir {};

// A loaded, measurable game file without going through identification.
void fake_loaded(LauncherModel* m, const std::string& path) {
  // The path need not exist, as nothing is opened here. The size text matters as much as the flag:
  // the play gate takes "--" as a file that could not be measured.
  m->rom_loaded = 1;
  std::snprintf(m->rom_path, sizeof m->rom_path, "%s", path.c_str());
  std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "1.00 MB");
}

// Each PlayStation row that must not launch differs from the verified row in one field, so a
// failure points at the condition that broke.
TEST(PlayGate, Table) {
  struct Case {
    const char* what;
    bool psx;
    // Disc verdicts used here are 0 for none yet, 1 verified, 2 unverified and 3 refused; for
    // rom_verdict, 1 is verified and 2 is not. A PlayStation row is judged by the first and a
    // cartridge row by the second.
    int disc_verdict, rom_verdict;
    bool bios_usable, job, crc_in_record;
    const char* size_text;
    int want;
  } const cases[] = {
      {"psx refused disc", true, 3, 0, true, false, false, "1.00 MB", 0},
      {"psx no disc verdict", true, 0, 0, true, false, false, "1.00 MB", 0},
      {"psx verified, usable BIOS", true, 1, 0, true, false, false, "1.00 MB", 1},
      {"psx unverified but not refused", true, 2, 0, true, false, false, "1.00 MB", 1},
      {"psx unusable BIOS", true, 1, 0, false, false, false, "1.00 MB", 0},
      {"psx job running", true, 1, 0, true, true, false, "1.00 MB", 0},
      {"psx unmeasurable file", true, 1, 0, true, false, false, "--", 0},
      {"cart with CRC, not verified", false, 0, 2, true, false, true, "1.00 MB", 0},
      {"cart with CRC, verified", false, 0, 1, true, false, true, "1.00 MB", 1},
      {"cart naming nothing", false, 0, 2, true, false, false, "1.00 MB", 1},
  };
  for (const Case& c : cases) {
    auto m = new_model();
    TessilLauncherCGameInfo gi = c.psx ? psx_info() : cart_info();
    // This decides whether a cartridge has to verify at all. With rom_verdict 2, a record that
    // carries a CRC blocks play, while one that names nothing lets the game start.
    gi.rom_crc32_set = c.crc_in_record;
    launcher_model_init(m.get(), nullptr, &gi, nullptr);
    fake_loaded(m.get(), "/tmp/game.bin");
    // Has to follow fake_loaded, which writes "1.00 MB" itself.
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", c.size_text);
    m->disc_verdict = c.disc_verdict;
    m->rom_verdict = c.rom_verdict;
    m->bios_usable = c.bios_usable;
    m->job_running = c.job;
    EXPECT_EQ(launcher_model_can_launch(m.get()), c.want) << c.what;
  }
  EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
}

// Plays the host's inspection callback by reading the card with the real summary parser. Returning
// 0 for an absent card leaves the output untouched. A card has 16 blocks, the first being its
// directory, hence 15 to copy.
int inspect_with_summary(const char* path, TessilLauncherCMemcard* out) {
  MemcardSummary s;
  memcard_summary_path(path, &s);
  if (!s.present) return 0;
  out->formatted = s.formatted;
  out->used_blocks = s.used_blocks;
  for (int i = 0; i < 15; ++i) out->block_used[i] = s.in_use[i];
  return 1;
}

TEST_F(Cartridge, NewMemcardFormatsAndMarksTheSlot) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  gi.memcard_inspect = inspect_with_summary;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  const std::string card = at("new.mcd");
  launcher_model_new_memcard(m.get(), 1, card.c_str());
  // 16 blocks of 8192 bytes make 131072, the size of a whole card.
  EXPECT_EQ(std::filesystem::file_size(card), 131072u);
  EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
  EXPECT_EQ(m->card_fresh[1], 1);
  // No separate call asks for the inspection: creating the card also runs memcard_inspect for its
  // slot, so the counts are ready at once.
  EXPECT_EQ(m->card_inspected[1], 1);
  EXPECT_EQ(m->card_flag[1], 1);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);

  // An existing file is not replaced and the slot keeps its earlier card.
  write_text(at("other.mcd"), "mine");
  launcher_model_new_memcard(m.get(), 0, at("other.mcd").c_str());
  EXPECT_EQ(read_text(at("other.mcd")), "mine");
  EXPECT_STRNE(m->settings.memcard_path[0], at("other.mcd").c_str());
  // Slot 2 and an empty path do nothing.
  launcher_model_new_memcard(m.get(), 2, at("two.mcd").c_str());
  launcher_model_new_memcard(m.get(), 0, "");
  EXPECT_FALSE(std::filesystem::exists(at("two.mcd")));
}

TEST(CartridgeRules, SolarAndPakPorts) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.solar_offered = 1;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // Values are clamped to 300 to 1200, not refused: 100 becomes 300, 5000 becomes 1200, and 700
  // passes through.
  struct {
    int in, want;
  } const sun[] = {{100, 300}, {5000, 1200}, {700, 700}};
  for (auto c : sun) {
    launcher_model_set_solar_full_sun(m.get(), c.in);
    EXPECT_EQ(m->settings.solar_full_sun, c.want) << c.in;
  }
  launcher_model_set_solar_manual_step(m.get(), 12);
  // The manual step is held to 0 to 8 in the same way.
  EXPECT_EQ(m->settings.solar_manual_step, 8);
  launcher_model_set_solar_manual_step(m.get(), -2);
  EXPECT_EQ(m->settings.solar_manual_step, 0);
  // Blanks and tabs are trimmed at both ends before the text is stored.
  launcher_model_set_solar_zip(m.get(), " \t90210 \t");
  EXPECT_STREQ(m->settings.solar_zip, "90210");
  launcher_model_set_solar_zip(m.get(), "12345678901234567890");
  // Twenty digits are cut to the first 15. The path setters further down differ on this point:
  // they refuse what does not fit.
  EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
  // A null country must leave the zip alone, whereas a null zip clears it.
  launcher_model_set_solar_country(m.get(), nullptr);
  EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
  launcher_model_set_solar_zip(m.get(), nullptr);
  EXPECT_STREQ(m->settings.solar_zip, "");

  // Without the offer nothing changes.
  auto off = new_model();
  TessilLauncherCGameInfo plain = cart_info();
  launcher_model_init(off.get(), nullptr, &plain, nullptr);
  // Read from the model rather than written as a number, so the check does not depend on the
  // default. 900 lies inside the allowed range, so clamping cannot be what keeps the old value.
  const int before = off->settings.solar_full_sun;
  launcher_model_set_solar_full_sun(off.get(), 900);
  EXPECT_EQ(off->settings.solar_full_sun, before);

  // Four players on the PlayStation use two ports without the multitap, then cut to the paks.
  auto psx = new_model();
  TessilLauncherCGameInfo pi = psx_info();
  pi.max_players = 4;
  pi.pak_port_count = 4;
  launcher_model_init(psx.get(), nullptr, &pi, nullptr);
  // The number of ports follows the multitap setting on each call, with no new init: four players
  // get 2 ports without it and 4 with it.
  EXPECT_EQ(launcher_model_pak_ports(psx.get()), 2);
  psx->settings.multitap = 1;
  EXPECT_EQ(launcher_model_pak_ports(psx.get()), 4);
  // -1 means that no port blocks, as no Transfer Pak is offered here.
  EXPECT_EQ(launcher_model_tpak_blocking_port(psx.get()), -1);
}

TEST_F(Cartridge, PasswordCommitReplacesTheSaveWhole) {
  const std::string save = at("game.sav");
  std::string original(4096, '\0');
  // 13 is odd, so the byte values repeat only after 256 positions. A record written at the wrong
  // place, or a shifted tail, would therefore show up.
  for (size_t i = 0; i < original.size(); ++i) original[i] = char(i * 13);
  write_text(save, original);
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.password_save_path = save.c_str();
  gi.password_offset = 100;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);

  launcher_model_password_commit(m.get(), "1234-5678-1234");
  EXPECT_STREQ(m->password_text, "1234-5678-1234");
  const std::string after = read_text(save);
  ASSERT_EQ(after.size(), original.size());
  EXPECT_EQ(after.substr(0, 100), original.substr(0, 100));
  // The record takes 22 bytes from offset 100, so bytes 100 to 121 may change and everything from
  // 122 on must match the original.
  EXPECT_EQ(after.substr(122), original.substr(122));
  // A leftover .tmp would mean that the last step, putting the finished file in the save's place,
  // did not happen.
  EXPECT_FALSE(std::filesystem::exists(save + ".tmp"));

  // Refused passwords leave the file byte for byte.
  for (const char* bad : {"1234-5678-1239", "1234-5678-1230", "1234-5678-123", "1234-5678-12345", "12a4-5678-1234"}) {
    // The first two have the right shape and differ from the accepted password only in the last
    // digit, so the digits themselves are checked as well. The others are too short, too long, or
    // hold a letter.
    launcher_model_password_commit(m.get(), bad);
    EXPECT_EQ(read_text(save), after) << bad;
  }
  // A second model reads the record back.
  auto again = new_model();
  // Init alone reads the password from the save; nothing was committed through this model.
  launcher_model_init(again.get(), nullptr, &gi, nullptr);
  EXPECT_STREQ(again->password_text, "1234-5678-1234");

  // A missing save is created at the record's size.
  const std::string fresh = at("fresh.sav");
  gi.password_save_path = fresh.c_str();
  // A negative offset and a size of 0 are not usable as given, yet the commit must still create a
  // save of 2048 bytes.
  gi.password_offset = -5;
  gi.password_save_size = 0;
  auto f = new_model();
  launcher_model_init(f.get(), nullptr, &gi, nullptr);
  launcher_model_password_commit(f.get(), "8765 4321 8765");
  EXPECT_EQ(std::filesystem::file_size(fresh), 2048u);
  // Spaces are accepted between the groups, but the text kept by the model uses dashes.
  EXPECT_STREQ(f->password_text, "8765-4321-8765");
}

TEST(CartridgeRules, PatchCachePath) {
  // The file name is the game's hash, a dash, the patch's hash and the game's extension. A folder
  // that already ends in a slash or backslash gets no second separator. The dot in /g.d/game
  // belongs to a folder, so that game has no extension and gets .rom, as does one whose extension
  // is too long.
  struct Case {
    const char* dir;
    const char* game;
    const char* want;
  } const cases[] = {
      {"cache", "/g/game.sfc", "cache/AAA-BBB.sfc"},
      {"cache/", "/g/game.sfc", "cache/AAA-BBB.sfc"},
      {"C:\\cache\\", "C:\\g\\game.sfc", "C:\\cache\\AAA-BBB.sfc"},
      {"cache", "/g.d/game", "cache/AAA-BBB.rom"},
      {"cache", "/g/game.averyveryverylongext", "cache/AAA-BBB.rom"},
  };
  for (const Case& c : cases) {
    char out[600];
    ASSERT_TRUE(lm_rom_patch_cache_path(c.dir, "AAA", "BBB", c.game, out, sizeof out)) << c.game;
    EXPECT_STREQ(out, c.want);
  }
  // A deep cache folder is named whole when the buffer holds it, and refused, never cut, when not.
  const std::string deep(1500, 'd');
  char out[LAUNCHER_PATH_MAX];
  // 1500 characters of folder, a slash and the 11 of AAA-BBB.sfc make 1512, or 1513 bytes with the
  // terminator. That has to fit LAUNCHER_PATH_MAX and cannot fit the 1024 bytes of small.
  ASSERT_TRUE(lm_rom_patch_cache_path(deep.c_str(), "AAA", "BBB", "/g/x.sfc", out, sizeof out));
  EXPECT_EQ(std::string(out), deep + "/AAA-BBB.sfc");
  char small[1024];
  EXPECT_FALSE(lm_rom_patch_cache_path(deep.c_str(), "AAA", "BBB", "/g/x.sfc", small, sizeof small));
}

// The settings record's fixed path fields: a path that fits is taken whole; one a byte too long
// is refused with a line naming it, and the field keeps what it held.
TEST(CartridgeRules, RecordPathSettersTakeWholeOrRefuse) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  // One pak port is needed for the two Transfer Pak rows, which write to port 0; a port beyond the
  // count is ignored.
  gi.pak_port_count = 1;
  gi.max_players = 1;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  m->shader_offered = m->rom_patch_offered = 1;
  ASSERT_GE(launcher_model_pak_ports(m.get()), 1);
  using Set = void (*)(LauncherModel*, const char*);
  using Get = const char* (*)(const LauncherModel*);
  // The two Transfer Pak setters also take a port, so lambdas fix it at 0 to fit the common
  // signature. The label is more than a test name: it has to match the words in the refusal line.
  const struct {
    const char* what;
    Set set;
    Get get;
  } fields[] = {
      {"shader", launcher_model_set_shader_path, [](const LauncherModel* x) -> const char* { return x->settings.shader_path; }},
      {"patch", launcher_model_set_rom_patch, [](const LauncherModel* x) -> const char* { return x->settings.rom_patch_path; }},
      {"MSU-1 folder", launcher_model_set_msu1_dir, [](const LauncherModel* x) -> const char* { return x->settings.msu1_dir; }},
      {"HD pack folder", launcher_model_set_hdpack_dir, [](const LauncherModel* x) -> const char* { return x->settings.hdpack_dir; }},
      {"Transfer Pak cartridge", [](LauncherModel* x, const char* p) { launcher_model_set_tpak_rom(x, 0, p); },
       [](const LauncherModel* x) -> const char* { return x->settings.tpak_rom_path[0]; }},
      {"Transfer Pak save", [](LauncherModel* x, const char* p) { launcher_model_set_tpak_save(x, 0, p); },
       [](const LauncherModel* x) -> const char* { return x->settings.tpak_save_path[0]; }},
  };
  // 1 + 506 + 4 gives 511 bytes, which with the terminator fills a 512-byte field exactly.
  // too_long has one more f-sized byte, and its g letters make a partly copied path easy to tell
  // from the kept one.
  const std::string fits = "/" + std::string(506, 'f') + ".bin", too_long = "/" + std::string(507, 'g') + ".bin";
  ASSERT_EQ(fits.size(), 511u);
  for (const auto& f : fields) {
    SCOPED_TRACE(f.what);
    f.set(m.get(), fits.c_str());
    EXPECT_EQ(std::string(f.get(m.get())), fits);
    // Capture starts after the accepted path was set, so what it holds comes from the refusal
    // alone.
    testing::internal::CaptureStderr();
    f.set(m.get(), too_long.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(f.get(m.get())), fits);
    EXPECT_EQ(said, "corvantix: launcher: the " + std::string(f.what) + " path " + too_long +
                        " is too long (511 bytes at most); it is not taken\n");
  }
}

TEST_F(Cartridge, PreparedPatchIsPublishedWhole) {
  const std::string game = at("game.sfc");
  write_text(game, std::string(64, 'A'));
  // One IPS record: two bytes at offset 4.
  const std::string patch = at("fix.ips");
  // The length is given because the literal holds NULs that would end a C string: 5 for PATCH, 3
  // of offset, 2 of size, 2 of data and 3 for EOF make 15.
  write_text(patch, std::string("PATCH\x00\x00\x04\x00\x02ZZEOF", 15));
  std::filesystem::create_directory(at("cache"));

  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.rom_patch_offered = 1;
  const std::string cache_dir = at("cache");
  gi.rom_patch_cache_dir = cache_dir.c_str();
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  fake_loaded(m.get(), game);

  launcher_model_set_rom_patch(m.get(), patch.c_str());
  // Choosing a patch also switches it on.
  EXPECT_EQ(m->settings.rom_patch_enabled, 1);
  // Until rom_verdict is 1 the patch is not applied, as its result would rest on an unknown
  // source.
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_work_message, "The source ROM must verify before applying a patch.");
  m->rom_verdict = 1;
  // Identification was skipped, so the hash is filled in by hand; it becomes the first part of the
  // cache file's name.
  std::snprintf(m->rom_sha1_hex, sizeof m->rom_sha1_hex, "%s", "1111111111111111111111111111111111111111");

  // Puts another file in the cache beforehand, so that preparing is tested in a folder that is not
  // empty.
  write_text(at("cache") + "/stale", "x");
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  EXPECT_STREQ(m->rom_patch_work_message, "Patch prepared and checksum-verified.");
  std::string want(64, 'A');
  want[4] = want[5] = 'Z';
  EXPECT_EQ(read_text(m->rom_patch_work_path), want);
  // rfind with position 0 looks only at the start, so this is a prefix check.
  EXPECT_EQ(std::string(m->rom_patch_work_path).rfind(cache_dir + "/1111111111111111111111111111111111111111-", 0), 0u);
  EXPECT_EQ(std::string(m->rom_patch_work_path).substr(std::strlen(m->rom_patch_work_path) - 4), ".sfc");
  char crc[9];
  // Eight digits with leading zeros kept, plus the terminator, fill the 9 bytes of crc.
  std::snprintf(crc, sizeof crc, "%08x", tessilui_crc32_compute(want.data(), want.size()));
  EXPECT_STREQ(m->settings.rom_patch_crc, crc);
  // rom_patch_output holds the path of the source game; the patched file is named by
  // rom_patch_work_path.
  EXPECT_STREQ(m->settings.rom_patch_output, game.c_str());
  EXPECT_FALSE(std::filesystem::exists(std::string(m->rom_patch_work_path) + ".tmp"));

  // A patch for another source is rejected and the published cache stays as it was.
  const std::string published = m->rom_patch_work_path;
  // The path is the same but the content is new, so prepare has to read the patch again instead of
  // relying on its earlier success.
  write_text(patch, "BPS1" + std::string(20, '\x01'));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_work_message, "Patch rejected: wrong source, invalid data, or checksum failure.");
  EXPECT_EQ(read_text(published), want);

  // Toggling without a patch path asks for one.
  launcher_model_clear_rom_patch(m.get());
  launcher_model_toggle_rom_patch(m.get());
  EXPECT_STREQ(m->rom_patch_work_message, "Select a patch file first.");
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  // With the patch switched off there is nothing to prepare, and that counts as success.
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
}

// The callback ignores its arguments and returns this pointer, which borrows a local string of the
// test below. A test that installs save_for has to set it first.
const char* g_save_path = nullptr;
const char* save_for(void*, const char*) { return g_save_path; }

TEST_F(Cartridge, ClearSramKeepsTheSaveUntilItsBackupIsWritten) {
  const std::string save = at("game.srm");
  g_save_path = save.c_str();
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.native_save_path_for = save_for;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  EXPECT_STREQ(launcher_model_native_save_path(m.get()), save.c_str());

  write_text(save, "battery");
  // A backup write that fails part-way (the file-size limit stands in for a full disk) keeps
  // the save.
  {
    // "battery" has 7 bytes, so its backup breaks off after 3. The limit ends with this block,
    // which lets the second clear succeed.
    const cvx_test::FileSizeLimit full(3);
    launcher_model_clear_sram(m.get());
  }
  EXPECT_EQ(read_text(save), "battery");

  launcher_model_clear_sram(m.get());
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_EQ(read_text(save + ".bak"), "battery");
  // -1 stands for a missing save, which keeps it apart from an empty one.
  EXPECT_EQ(launcher_native_save_size(save.c_str()), -1);

  // Import copies a file over the save, keeping the old one as the backup.
  write_text(save, "old");
  write_text(at("import.srm"), "imported");
  launcher_model_import_sram(m.get(), at("import.srm").c_str());
  EXPECT_EQ(read_text(save), "imported");
  // One backup is kept: "old" takes the place of the "battery" left by the clear above.
  EXPECT_EQ(read_text(save + ".bak"), "old");
  EXPECT_EQ(launcher_native_save_size(save.c_str()), 8);
}

TEST_F(Cartridge, Msu1PatchWritesBesideTheGameAndLoadsIt) {
  const std::string game = at("quest.sfc");
  write_text(game, std::string(32, 'q'));
  const std::string patch = at("msu1.ips");
  // One record with a single byte at offset 1, 14 bytes in all, again counted because of the NULs.
  write_text(patch, std::string("PATCH\x00\x00\x01\x00\x01MEOF", 14));
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.msu1_offered = 1;
  gi.msu1_patch_path = patch.c_str();
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  launcher_model_set_rom(m.get(), game.c_str());
  // Set after set_rom, so that it overrides whatever loading the game decided.
  m->msu1_patch_applicable = 1;
  launcher_model_apply_msu1_patch(m.get());
  // .msu1 goes in before the extension, so quest.sfc becomes quest.msu1.sfc in the same folder.
  const std::string out = at("quest.msu1.sfc");
  std::string want(32, 'q');
  want[1] = 'M';
  EXPECT_EQ(read_text(out), want);
  EXPECT_EQ(m->msu1_patch_applied, 1);
  // The model moves on to the patched file, so a later launch uses it and not the game first
  // chosen.
  EXPECT_STREQ(m->rom_path, out.c_str());
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
}

}  // namespace

namespace {

// An enabled port blocks play until both its cartridge and its save are readable.
// tpak_blocking_port returns the index of such a port, or -1 when there is none.
TEST_F(Cartridge, TransferPaksBlockPlayUntilTheirFilesAreReadable) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = cart_info();
  gi.system_name = "NINTENDO 64";
  gi.max_players = 2;
  gi.pak_port_count = 2;
  gi.tpak_offered = 1;
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  ASSERT_EQ(launcher_model_pak_ports(m.get()), 2);
  write_text(at("cart.gb"), "cartridge");
  write_text(at("empty.sav"), "");

  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
  launcher_model_set_tpak_rom(m.get(), 1, at("cart.gb").c_str());
  // Choosing a cartridge also enables the port, so from here on the missing save counts.
  EXPECT_EQ(m->settings.tpak_enabled[1], 1);
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 1);
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 1) << "no save file yet";
  launcher_model_set_tpak_save(m.get(), 1, at("empty.sav").c_str());
  launcher_model_refresh_tpak_files(m.get());
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 1) << "the refresh wants at least one byte";
  write_text(at("game.sav"), "s");
  launcher_model_set_tpak_save(m.get(), 1, at("game.sav").c_str());
  // No refresh is called this time: the new save is noticed without one.
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
  // Another cartridge drops the save that belonged to the first one.
  launcher_model_set_tpak_rom(m.get(), 1, at("other.gb").c_str());
  EXPECT_STREQ(m->settings.tpak_save_path[1], "");
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 0);
  // Port 1 now names a cartridge that was not written and has no save, but a port that is off does
  // not block.
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
  launcher_model_set_tpak_rom(m.get(), 3, at("cart.gb").c_str());  // beyond the ports: nothing
  EXPECT_STREQ(m->settings.tpak_rom_path[3], "");

  // A host pak table decides instead of the settings.
  int32_t kinds[2] = {1, 0};
  tessil_launcher_set_n64_pak_options(3, kinds);
  EXPECT_EQ(launcher_model_n64_pak_options(), 3);
  // Port 0 was never enabled in the settings, so the 1 comes from kinds[0].
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1);
  launcher_model_set_n64_pak_kind(m.get(), 1, 2);
  // The choice is written straight into the host's array.
  EXPECT_EQ(kinds[1], 2);
  // Withdraws the table before kinds goes out of scope. With no table the count passed along is
  // ignored: 5 is given and 1 is reported.
  tessil_launcher_set_n64_pak_options(5, nullptr);
  EXPECT_EQ(launcher_model_n64_pak_options(), 1);
  EXPECT_EQ(launcher_model_n64_pak_kind(m.get(), 0), 0);
}

}  // namespace
