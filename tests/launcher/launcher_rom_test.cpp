// Game-file identification, disc slots, the host's disc check, sidecars and the atomic import.
#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_window_entry.h"
#include "launcher_fixture.h"

using namespace launcher_test;
namespace fs = std::filesystem;

namespace {

// The same seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low 8 bits of one generator output.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

std::string headline(const LauncherModel* m) {
  char buf[128];
  launcher_model_rom_headline(m, buf, sizeof buf);
  return buf;
}

std::string report(const LauncherModel* m) {
  char buf[4096];
  launcher_model_rom_report(m, buf, sizeof buf);
  return buf;
}

// The file is identified within the init call, so callers can read verdict, hashes and messages
// straight from the returned model.
std::unique_ptr<LauncherModel> cart_model(const TessilLauncherCGameInfo& gi, const std::string& path) {
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, path.c_str());
  return m;
}

class LauncherRom : public InTempDir {};

}  // namespace

TEST_F(LauncherRom, KnownDumpMatchedBySha256AgreesWithTools) {
  const std::string rom = at("game.sfc");
  cvx_test::write_file(rom, random_bytes(100000, 1));
  // The expected hashes come from command-line tools and not from the launcher's own code, so an
  // error in its hashing cannot confirm itself. The cut keeps the hash and drops the file name
  // that follows it.
  const std::string sha256 = sh("sha256sum " + rom + " | cut -d' ' -f1");
  const std::string sha1 = sh("sha1sum " + rom + " | cut -d' ' -f1");
  // Printed as eight upper-case digits with leading zeros, the form the report uses.
  const std::string crc = sh("python3 -c \"import zlib,sys;print('%08X'%zlib.crc32(open(sys.argv[1],'rb').read()))\" " + rom);
  std::string upper = sha256;
  // The table's hash is given in upper case while the report prints lower case, so a match here
  // shows that the comparison ignores case.
  for (auto& c : upper) c = char(std::toupper(c));
  // The first entry cannot match, which makes sure that the search goes on to the second and that
  // its name is the one reported.
  const TessilLauncherCKnownDump dumps[2] = {{"Rev 0", "00", nullptr, nullptr, 1, nullptr},
                                             {"Rev 1", upper.c_str(), nullptr, nullptr, 1, nullptr}};
  TessilLauncherCGameInfo gi = cart_info();
  gi.known_dumps = dumps;
  gi.known_dump_count = 2;
  auto m = cart_model(gi, rom);
  EXPECT_EQ(m->rom_verdict, 1);
  EXPECT_EQ(headline(m.get()), "ROM verified");
  EXPECT_STREQ(m->rom_identified_as, "Rev 1");
  const std::string r = report(m.get());
  EXPECT_NE(r.find("SHA-256: " + sha256 + "\n"), std::string::npos) << r;
  EXPECT_NE(r.find("SHA-1: " + sha1 + "\n"), std::string::npos) << r;
  EXPECT_NE(r.find("CRC32: " + crc + "\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Identified as: Rev 1\n"), std::string::npos) << r;
  // 100,000 bytes round to 0.10 MB, but are only about 0.8 Mbit, shown as 0: whole megabits are
  // cut, not rounded.
  EXPECT_STREQ(m->rom_size_text, "0.10 MB (0 Mbit)");
}

TEST_F(LauncherRom, CopierHeaderIsSkippedSmallFilesAreNot) {
  struct Case {
    size_t size;
    size_t skip;
  };
  // The first size is 512 KiB plus 512 bytes, and its hash must leave out the first 512. The
  // 16-byte file is hashed from its first byte.
  for (Case c : {Case{512 * 1024 + 512, 512}, Case{16, 0}}) {
    SCOPED_TRACE(c.size);
    const std::string rom = at("h.bin");
    cvx_test::write_file(rom, random_bytes(c.size, unsigned(c.size)));
    // The slice in the script drops the header before hashing: [512:] for the large file and [0:],
    // the whole content, for the small one.
    const std::string want = sh("python3 -c \"import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()[" +
                                std::to_string(c.skip) + ":]).hexdigest())\" " + rom);
    auto m = cart_model(cart_info(), rom);
    EXPECT_STREQ(m->rom_sha256_hex, want.c_str());
  }
}

TEST_F(LauncherRom, ArchivesAreNamed) {
  cvx_test::write_file(at("inner.sfc"), random_bytes(5000, 3));
  // The commands use bare names, so they rely on the test's temporary folder being the working
  // folder. The -k option keeps inner.sfc, which the 7z command after it still needs.
  ASSERT_EQ(std::system("zip -q a.zip inner.sfc && gzip -k inner.sfc && 7z a -bd -bso0 a.7z inner.sfc >/dev/null"), 0);
  // Just the opening signature with no archive behind it: the first bytes are enough to name the
  // kind.
  std::vector<uint8_t> rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  cvx_test::write_file(at("a.rar"), rar);
  struct Case {
    const char* file;
    const char* kind;
  };
  for (Case c : {Case{"a.zip", "ZIP"}, Case{"inner.sfc.gz", "gzip"}, Case{"a.7z", "7-Zip"}, Case{"a.rar", "RAR"}}) {
    SCOPED_TRACE(c.file);
    auto m = cart_model(cart_info(), at(c.file));
    EXPECT_EQ(m->rom_verdict, 5);
    EXPECT_EQ(std::string(m->rom_message), std::string("This is a ") + c.kind +
                                                " archive, not a ROM. Extract it first, then select the ROM file that "
                                                "was inside.");
    EXPECT_EQ(headline(m.get()), "Archive, not a ROM");
  }
}

TEST_F(LauncherRom, VerdictsWithoutAMatch) {
  const std::string rom = at("x.sfc");
  cvx_test::write_file(rom, random_bytes(4096, 9));
  // The two tables differ in name and in the fifth field, which says whether a dump is accepted. A
  // file matching neither gets verdict 2 when no accepted dump is listed and verdict 4 when there
  // is one.
  const TessilLauncherCKnownDump unaccepted[1] = {{"Beta", "ab", nullptr, nullptr, 0, nullptr}};
  const TessilLauncherCKnownDump accepted[1] = {{"Retail", "ab", nullptr, nullptr, 1, nullptr}};
  TessilLauncherCGameInfo gi = cart_info();
  gi.known_dumps = unaccepted;
  gi.known_dump_count = 1;
  auto m = cart_model(gi, rom);
  EXPECT_EQ(m->rom_verdict, 2);
  EXPECT_EQ(headline(m.get()), "ROM not verified");
  gi.known_dumps = accepted;
  gi.identify_hint = "See the manual.";
  m = cart_model(gi, rom);
  EXPECT_EQ(m->rom_verdict, 4);
  // The message is put together from the game's title, the accepted dump's name and hash as
  // written in the table, and the host's hint at the end.
  EXPECT_EQ(std::string(m->rom_message),
            "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
            "dump. Cart Game needs Retail (SHA-256 ab). See the manual.");
  // A record CRC-32 that differs, with the file matching an accepted dump: still verified.
  const std::string sha = sh("sha256sum " + rom + " | cut -d' ' -f1");
  const TessilLauncherCKnownDump match[1] = {{"Retail", sha.c_str(), nullptr, nullptr, 1, nullptr}};
  gi.known_dumps = match;
  // Set to a value that is not the file's own, so the verdict below shows that the SHA-256 match
  // decides.
  gi.rom_crc32 = 0x12345678;
  gi.rom_crc32_set = 1;
  m = cart_model(gi, rom);
  EXPECT_EQ(m->rom_verdict, 1);
  // Unreadable and empty files.
  cvx_test::write_file(at("empty.sfc"), {});
  m = cart_model(cart_info(), at("empty.sfc"));
  // An empty file and a missing one share verdict 6; the message tells them apart.
  EXPECT_EQ(m->rom_verdict, 6);
  EXPECT_STREQ(m->rom_message, "This file is empty.");
  m = cart_model(cart_info(), at("missing.sfc"));
  EXPECT_EQ(m->rom_verdict, 6);
  EXPECT_EQ(headline(m.get()), "ROM unreadable");
  // A path is its bytes: a name that is not UTF-8 reads like any other.
  const std::string latin1 = at("caf\xe9.sfc");
  cvx_test::write_file(latin1, random_bytes(64, 2));
  m = cart_model(cart_info(), latin1);
  EXPECT_NE(m->rom_verdict, 6) << m->rom_message;
  // The size text differs from the placeholder only if the file was really opened and measured.
  EXPECT_STRNE(m->rom_size_text, "--");
}

namespace {

const TessilLauncherCDisc kTwoDiscs[2] = {{1, nullptr, "Game (Disc 1).bin"}, {2, nullptr, "Game (Disc 2).bin"}};

// Takes the record by value, so that setting the discs does not alter the caller's copy.
std::unique_ptr<LauncherModel> disc_model(TessilLauncherCGameInfo gi, const TessilLauncherCDisc* discs, int count) {
  gi.discs = discs;
  gi.disc_count = count;
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  return m;
}

}  // namespace

TEST_F(LauncherRom, DiscSlots) {
  auto m = disc_model(psx_info(), kTwoDiscs, 2);
  // No such file exists: the slot is found by name alone, ignoring folder and letter case. Slots
  // count from 0, so disc 2 is slot 1.
  launcher_model_set_rom(m.get(), "D:/x/GAME (DISC 2).BIN");
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
  EXPECT_EQ(m->settings.disc_number, 2);
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Disc 2");
  // A slot past the end gives an empty text and not a null pointer.
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 5), "");
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 0), "Game (Disc 1).bin");

  // Autofill from an existing first disc; "Disc 12" is not disc 1.
  const TessilLauncherCDisc titled[2] = {{1, nullptr, "none1.cue"}, {2, nullptr, "none2.cue"}};
  // The expected names deliberately do not fit the files on disk, so the second disc can be found
  // only from the name in slot 0.
  m = disc_model(psx_info(), titled, 2);
  write_text(at("Title (Disc 1).cue"), "x");
  write_text(at("Title (Disc 2).cue"), "x");
  launcher_model_set_disc_path(m.get(), 0, at("Title (Disc 1).cue").c_str());
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
  EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 1)), at("Title (Disc 2).cue"));
  m = disc_model(psx_info(), titled, 2);
  write_text(at("Other (Disc 12).cue"), "x");
  // This file is the bait: changing the first digit after "Disc" from 1 to 2 would turn "Disc 12"
  // into "Disc 22" and wrongly fill the slot.
  write_text(at("Other (Disc 22).cue"), "x");
  launcher_model_set_disc_path(m.get(), 0, at("Other (Disc 12).cue").c_str());
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);

  // A locked game file ignores another choice.
  TessilLauncherCGameInfo gi = psx_info();
  gi.rom_locked = 1;
  auto locked = new_model();
  launcher_model_init(locked.get(), nullptr, &gi, "fixed.cue");
  launcher_model_set_rom(locked.get(), "other.cue");
  EXPECT_STREQ(launcher_model_rom_path(locked.get()), "fixed.cue");
}

// A game in an install folder of 1,015 characters: its discs are held and matched whole; a path
// longer than any the system opens is refused with a line that names it, and nothing is cut.
TEST_F(LauncherRom, LongDiscPathsAreHeldWholeOrRefused) {
  std::string folder = at("");
  while (folder.size() + 201 < 1015) folder += std::string(200, 'f') + "/";
  // The loop stops with 1 to 201 characters left to add, so this last folder name brings the path
  // to exactly 1,015 while staying below the usual limit of 255 bytes for one name.
  folder += std::string(1015 - folder.size(), 'g');
  ASSERT_EQ(folder.size(), 1015u);
  fs::create_directories(folder);
  const std::string one = folder + "/Title (Disc 1).cue", two = folder + "/Title (Disc 2).cue";
  write_text(one, "x");
  write_text(two, "x");
  const TessilLauncherCDisc titled[2] = {{1, nullptr, "none1.cue"}, {2, nullptr, "none2.cue"}};
  auto m = disc_model(psx_info(), titled, 2);
  launcher_model_set_disc_path(m.get(), 0, one.c_str());
  EXPECT_EQ(std::string(launcher_model_rom_path(m.get())), one);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
  EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 1)), two);
  launcher_model_set_rom(m.get(), two.c_str());
  // Choosing a path already held in a slot selects that slot, which needs the comparison to cover
  // the whole long path: the two differ only near the end.
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);

  // The last part alone already has more than LAUNCHER_PATH_MAX characters, so the path is refused
  // whatever the folder's length.
  const std::string too_long = folder + "/" + std::string(LAUNCHER_PATH_MAX, 'z') + ".cue";
  testing::internal::CaptureStderr();
  launcher_model_set_rom(m.get(), too_long.c_str());
  launcher_model_set_disc_path(m.get(), 0, too_long.c_str());
  const std::string said = testing::internal::GetCapturedStderr();
  // Both refused calls leave the earlier values standing: the second disc stays the game file and
  // slot 0 keeps the first.
  EXPECT_EQ(std::string(launcher_model_rom_path(m.get())), two);
  EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 0)), one);
  EXPECT_NE(said.find("the game file path " + too_long + " is too long (4095 bytes at most); it is not taken"),
            std::string::npos) << said.substr(0, 200);
  EXPECT_NE(said.find("the disc path " + too_long + " is too long"), std::string::npos);

  // PLAY's patch step hands nothing over cut: the settings record's 512-byte field of the game
  // file stays empty for this disc (the disc itself goes over whole).
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  EXPECT_STREQ(m->settings.rom_patch_output, "");
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), two);

  // The report names the disc whole, or, in a buffer too small for that line, not at all.
  EXPECT_NE(report(m.get()).find("File: " + two + "\n"), std::string::npos);
  // Too small for the folder name alone, so the line naming the file cannot fit.
  char small[512];
  const int n = launcher_model_rom_report(m.get(), small, sizeof small);
  // The return value is the length actually written, unlike snprintf, which would give the length
  // needed.
  EXPECT_EQ(size_t(n), std::strlen(small));
  EXPECT_EQ(std::string(small).find("File:"), std::string::npos) << small;
  // Ending in a newline shows that the report was shortened by leaving out whole lines.
  EXPECT_EQ(std::string(small).back(), '\n');
}

namespace {

TessilLauncherCDiscVerify g_verify;
int g_verify_answer = 1;
// Copies the whole record as it stands, including texts without a terminator, and answers
// separately, so a test can pair a filled record with a failed check.
int fake_disc_verify(const char*, TessilLauncherCDiscVerify* out) {
  *out = g_verify;
  return g_verify_answer;
}

}  // namespace

TEST_F(LauncherRom, DiscCheck) {
  write_text(at("game.cue"), "FILE x");
  TessilLauncherCGameInfo gi = psx_info();
  gi.disc_verify = fake_disc_verify;

  // A filled result is copied field by field, every text cut to its field even unterminated.
  std::memset(&g_verify, 'S', sizeof g_verify);
  // The numbers are set after the fill because it would leave each of them non-zero, and a
  // non-zero handover would ask the launcher to exit.
  g_verify.recognised = 5;
  g_verify.verdict = 2;
  g_verify.exact_match = 1;
  g_verify.handover = 0;
  g_verify.serial_verdict = 0;
  g_verify_answer = 1;
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, at("game.cue").c_str());
  // The source texts have no end of their own, so these lengths show where each copy was cut and
  // terminated: 15, 7, 159 and 64 characters.
  EXPECT_EQ(std::strlen(m->disc_serial), 15u);
  EXPECT_EQ(std::strlen(m->disc_region), 7u);
  EXPECT_EQ(std::strlen(m->disc_note), 159u);
  EXPECT_EQ(std::strlen(m->disc_fingerprint), 64u);
  // The host answered 5; the model keeps any non-zero answer as 1.
  EXPECT_EQ(m->disc_recognised, 1);
  EXPECT_EQ(m->disc_verdict, 2);
  EXPECT_FALSE(m->handover_requested);

  std::memset(&g_verify, 0, sizeof g_verify);
  g_verify.verdict = 1;
  g_verify.handover = 1;
  launcher_model_set_rom(m.get(), at("game.cue").c_str());
  EXPECT_TRUE(m->handover_requested);
  // A handover asked for by the check also ends the window, with request 2.
  EXPECT_EQ(m->exit_request, 2);

  // A check that answers 0 never reads as verified.
  g_verify_answer = 0;
  m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, at("game.cue").c_str());
  EXPECT_EQ(m->disc_verdict, 0);
  EXPECT_STREQ(m->disc_serial, "");

  // Without any check the fixed identity stands in.
  gi.disc_verify = nullptr;
  gi.region_label = "PAL";
  m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, at("game.cue").c_str());
  EXPECT_EQ(m->disc_verdict, 1);
  EXPECT_STREQ(m->disc_serial, "TKQZ-60527");
  EXPECT_STREQ(m->disc_region, "PAL");
  // The six-byte file is far below the two decimals shown, yet its size is still measured without
  // a disc check.
  EXPECT_STREQ(m->rom_size_text, "0.00 MB (0 Mbit)");
}

namespace {

// The host's answer for a disc: "other.cue" starts as another game than the one the window opened
// with; the disc check runs after the host was asked (it expects that game's disc).
TessilLauncherCGameInfo g_other_game;
// One list for both callbacks, so it records the order between them as well as how often each was
// called.
std::vector<std::string> g_asked;
// A null answer means that the disc brings no other game, and the configured record stays in use.
const TessilLauncherCGameInfo* game_for_disc(const char* path) {
  g_asked.push_back(fs::path(path).filename().string());
  return g_asked.back() == "other.cue" ? &g_other_game : nullptr;
}
int verify_after_asked(const char*, TessilLauncherCDiscVerify* out) {
  g_asked.push_back("verify");
  out->verdict = 1;
  out->recognised = 1;
  return 1;
}

}  // namespace

TEST_F(LauncherRom, ThePickedDiscShowsTheGameItStartsAs) {
  write_text(at("game.cue"), "FILE x");
  write_text(at("other.cue"), "FILE y");
  static const char* const kLanguages[2] = {"English", "Deutsch"};
  TessilLauncherCGameInfo gi = psx_info();
  gi.title = "Configured";
  gi.region_label = "NTSC-U";
  gi.language_labels = kLanguages;
  gi.language_count = 2;
  gi.disc_verify = verify_after_asked;
  // Starts as a copy and then loses title, region and languages. Empty values must replace the
  // configured ones; falling back to the old ones would show another game's name.
  g_other_game = gi;
  g_other_game.title = "";
  g_other_game.region_label = "";
  g_other_game.language_labels = nullptr;
  g_other_game.language_count = 0;
  // The list is global and must be empty before the init, which already asks about the first disc.
  g_asked.clear();
  tessil_launcher_set_game_info_for_disc(game_for_disc);
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, at("game.cue").c_str());
  EXPECT_STREQ(m->title, "Configured");
  EXPECT_EQ(m->language_count, 2);
  launcher_model_set_rom(m.get(), at("other.cue").c_str());
  EXPECT_STREQ(m->title, "");
  EXPECT_STREQ(m->region_label, "");
  EXPECT_EQ(m->language_count, 0);
  // Asked once per disc, each time before the check.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"game.cue", "verify", "other.cue", "verify"}));
  // The hook is global too. Left in place, it would answer for the discs of later tests.
  tessil_launcher_set_game_info_for_disc(nullptr);
}

TEST_F(LauncherRom, SerialNoteRevealsTwice) {
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  safe_copy(m->disc_serial, "SLUS-00001");
  safe_copy(m->disc_expected_serial, "SLUS-00002");
  // Verdict 2, set by hand with the two serials, is the mismatch that makes the note compare them.
  m->disc_serial_verdict = 2;
  char note[256];
  int is_serial = 0;
  launcher_model_disc_note(m.get(), note, sizeof note, &is_serial);
  EXPECT_STREQ(note, "This disc is SLUS-00001. This build needs SLUS-00002.");
  EXPECT_EQ(is_serial, 1);
  EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
  // The limit goes with the serial: twice for this one, then no more, until a different serial
  // starts the count again.
  EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
  EXPECT_FALSE(launcher_model_disc_note_reveal(m.get()));
  safe_copy(m->disc_serial, "SLUS-00003");
  EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
}

TEST_F(LauncherRom, VerdictReasonShowsWhetherOrNotNetplayIsOffered) {
  // The note is hidden only when the verdict is 1 and the match is exact, with or without netplay.
  // Verdict 1 without an exact match still shows it.
  const struct {
    int netplay, verdict, exact;
    bool shown;
  } cases[] = {
      {0, 3, 1, true}, {1, 3, 1, true}, {0, 2, 1, true}, {1, 2, 0, true}, {1, 1, 0, true}, {0, 1, 1, false}, {1, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "netplay " << c.netplay << " verdict " << c.verdict << " exact " << c.exact);
    auto m = new_model();
    TessilLauncherCGameInfo gi = psx_info();
    launcher_model_init(m.get(), nullptr, &gi, nullptr);
    m->netplay_available = c.netplay;
    m->disc_verdict = c.verdict;
    m->disc_exact_match = c.exact;
    safe_copy(m->disc_note, "The disc image is cut short: it holds 88 sectors, its volume declares 177.");
    char note[256];
    // Starts at 1 so that the 0 checked below must have been written by the call.
    int is_serial = 1;
    launcher_model_disc_note(m.get(), note, sizeof note, &is_serial);
    EXPECT_STREQ(note, c.shown ? m->disc_note : "");
    EXPECT_EQ(is_serial, 0);
  }
}

TEST_F(LauncherRom, SidecarsAreReplacedNeverWrittenInPlace) {
  const std::string prog = lm_program_dir();
  ASSERT_FALSE(prog.empty());
  auto m = new_model();
  TessilLauncherCGameInfo gi = psx_info();
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // Paths that exist nowhere: other tests that read the program folder's sidecars ignore them.
  launcher_model_set_rom(m.get(), "/nonexistent/game-51.cue");
  safe_copy(m->settings.bios_path, "/nonexistent/bios-51.bin");
  lm_persist_setup_sidecars(m.get());
  write_text(at("want_rom"), "/nonexistent/game-51.cue\n");
  write_text(at("want_bios"), "/nonexistent/bios-51.bin\n");
  // Compared byte for byte, with the closing newline. The game path goes into both rom.cfg and
  // disc.cfg.
  EXPECT_EQ(std::system("cmp -s rom.cfg want_rom && cmp -s disc.cfg want_rom && cmp -s bios.cfg want_bios"), 0);

  // A second save that cannot write its temporaries whole (the file-size limit stands in for a
  // full disk) keeps the first files whole and leaves no temporary.
  launcher_model_set_rom(m.get(), "/nonexistent/other-51.cue");
  {
    // Eight bytes are fewer than any path written here, so every write falls short. The limit ends
    // with this block, before the checks and the next save.
    const cvx_test::FileSizeLimit full(8);
    lm_persist_setup_sidecars(m.get());
  }
  EXPECT_EQ(read_text(at("rom.cfg")), "/nonexistent/game-51.cue\n");
  EXPECT_EQ(read_text(at("disc.cfg")), "/nonexistent/game-51.cue\n");
  // A failed save has to remove its temporary files too, so the folder is searched for what may be
  // left.
  for (const auto& e : fs::directory_iterator(fs::path(at("rom.cfg")).parent_path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  // The same call without the limit: the new path had been kept in the model and now reaches the
  // file.
  lm_persist_setup_sidecars(m.get());
  EXPECT_EQ(read_text(at("disc.cfg")), "/nonexistent/other-51.cue\n");

  // An empty value deletes the sidecar.
  launcher_model_set_rom(m.get(), nullptr);
  m->settings.bios_path[0] = '\0';
  lm_persist_setup_sidecars(m.get());
  EXPECT_FALSE(fs::exists(at("rom.cfg")));
  EXPECT_FALSE(fs::exists(at("bios.cfg")));
  // The program folder's copies went the same way; they are not checked here because the
  // sanitized run of this test writes the same folder at the same time.
}

// The remembered disc is read beside the program only: one in the working folder (anyone's) does
// not choose the launcher's first disc; the program folder's is found.
TEST_F(LauncherRom, RomCfgInProgramFolderIsFound) {
  write_text(at("real.cue"), "x");
  // The process number keeps two runs at the same time from sharing one file in the program
  // folder.
  const std::string name = "cvx-rom-test-" + std::to_string(::getpid()) + ".cfg";
  // Written with a Windows line ending, which has to be stripped before the text is a usable path.
  write_text(at(name), at("real.cue") + "\r\n");
  TessilLauncherCGameInfo gi = psx_info();
  gi.rom_sidecar_name = name.c_str();
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, at("missing.cue").c_str());
  // The start path stays although it does not exist, since the only sidecar so far lies in the
  // working folder.
  EXPECT_EQ(std::string(m->rom_path), at("missing.cue"));
  // The name is appended directly, as lm_program_dir ends its result with a separator.
  const std::string beside = lm_program_dir() + name;
  ASSERT_FALSE(lm_program_dir().empty());
  write_text(beside, at("real.cue") + "\r\n");
  m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, at("missing.cue").c_str());
  // The init has already read the sidecar, so it can go before the check and nothing stays behind
  // in the shared program folder.
  fs::remove(beside);
  EXPECT_EQ(std::string(m->rom_path), at("real.cue"));
}

TEST_F(LauncherRom, ImportFileAtomic) {
  write_text(at("src"), "new bytes");
  // Over a missing destination: created, no backup.
  lm_import_file_atomic(at("src").c_str(), at("dst").c_str());
  EXPECT_EQ(read_text(at("dst")), "new bytes");
  EXPECT_FALSE(fs::exists(at("dst.bak")));
  // Over an existing one: the old bytes are kept in the backup.
  write_text(at("dst"), "old bytes");
  write_text(at("src"), "newer bytes");
  lm_import_file_atomic(at("src").c_str(), at("dst").c_str());
  EXPECT_EQ(std::system("printf 'old bytes' > want && cmp -s dst.bak want"), 0);
  EXPECT_EQ(read_text(at("dst")), "newer bytes");
  // The import goes through this temporary name, and none may remain after a completed import: the
  // next one would take it for an import under way.
  EXPECT_FALSE(fs::exists(at("dst.import.tmp")));
  // A link planted as the backup is replaced by the backup, never written through.
  write_text(at("victim"), "precious");
  fs::remove(at("dst.bak"));
  // Writing through this link would overwrite the file it points to, so the test looks at both the
  // victim's bytes and the link itself.
  fs::create_symlink(at("victim"), at("dst.bak"));
  write_text(at("src"), "newest bytes");
  lm_import_file_atomic(at("src").c_str(), at("dst").c_str());
  EXPECT_EQ(read_text(at("victim")), "precious");
  EXPECT_FALSE(fs::is_symlink(at("dst.bak")));
  // The backup holds what the destination had just before this import, not the older bytes of the
  // first backup.
  EXPECT_EQ(read_text(at("dst.bak")), "newer bytes");
  EXPECT_EQ(read_text(at("dst")), "newest bytes");
  write_text(at("dst"), "newer bytes");
  // An import already under way is left alone.
  write_text(at("dst.import.tmp"), "busy");
  // The existing temporary file blocks the import: neither the destination nor that file may
  // change, even though a new source is ready.
  write_text(at("src"), "ignored");
  lm_import_file_atomic(at("src").c_str(), at("dst").c_str());
  EXPECT_EQ(read_text(at("dst")), "newer bytes");
  EXPECT_EQ(read_text(at("dst.import.tmp")), "busy");
}

namespace {
// Holds copies, so the values can be compared after the callback has returned.
struct PersistCall {
  std::vector<std::string> paths;
  std::string bios, joined;
};
PersistCall g_persist;
}  // namespace

TEST_F(LauncherRom, HostPersistsTheDiscSet) {
  write_text(at("a.cue"), "x");
  write_text(at("b.cue"), "x");
  const std::string a = at("a.cue"), b = at("b.cue");
  const TessilLauncherCDisc discs[2] = {{1, nullptr, a.c_str()}, {2, nullptr, b.c_str()}};
  TessilLauncherCGameInfo gi = psx_info();
  gi.discs = discs;
  gi.disc_count = 2;
  gi.host_persists_paths = 1;
  // A lambda without captures converts to a plain function pointer, which the record needs; that
  // is why the results go to a global.
  gi.persist_disc_set = [](void*, const char* const* paths, int32_t count, const char* bios, const char* joined) {
    g_persist.paths.assign(paths, paths + count);
    g_persist.bios = bios;
    g_persist.joined = joined;
    return int32_t(7);
  };
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, a.c_str());
  // The host's answer is handed back unchanged. 7 is used because a plain success or failure value
  // would not show that.
  EXPECT_EQ(lm_persist_setup_sidecars(m.get()), 7);
  EXPECT_EQ(g_persist.paths, (std::vector<std::string>{a, b}));
  // Paths are joined by a newline, with none after the last.
  EXPECT_EQ(g_persist.joined, a + "\n" + b);
  EXPECT_EQ(g_persist.bios, "");
  EXPECT_FALSE(fs::exists(at("rom.cfg")));  // the host keeps the paths: no sidecars
}

TEST(LauncherPaths, KeysStemsAndCandidates) {
  struct KeyCase {
    const char* path;
    const char* key;
  };
  // Backslashes become slashes, letters become lower case and only the last extension goes:
  // "a/b.tar.gz" keeps ".tar". A leading dot in the name, or a dot in a folder's name, starts no
  // extension.
  for (KeyCase c : {KeyCase{"C:\\Games\\Foo (Disc 1).BIN", "c:/games/foo (disc 1)"}, KeyCase{"dir.v2/.hidden", "dir.v2/.hidden"},
                    KeyCase{"a/b.tar.gz", "a/b.tar"}}) {
    char key[512];
    ASSERT_TRUE(lm_path_key(c.path, key, sizeof key)) << c.path;
    EXPECT_STREQ(key, c.key);
  }
  char key[512];
  // As many characters as the buffer has bytes leave no room for the terminator. The call fails,
  // because a cut key could equal that of another file.
  EXPECT_FALSE(lm_path_key(std::string(sizeof key, 'a').c_str(), key, sizeof key));
  EXPECT_EQ(lm_path_stem("x/GAME (DISC 2).BIN"), "game (disc 2)");
  // Long names keep their ending, which matters because the disc number stands at the end.
  EXPECT_EQ(lm_path_stem((std::string(200, 'Q') + " (Disc 1).bin").c_str()), std::string(200, 'q') + " (disc 1)");

  EXPECT_EQ(lm_cache_candidate_path("dir", "rom.cfg"), "dir/rom.cfg");
  // A name with a drive letter already says where it lies, so the folder is not put in front of
  // it.
  EXPECT_EQ(lm_cache_candidate_path("dir", "C:rom.cfg"), "C:rom.cfg");
  // Without a folder the name stands alone. A slash in front would make it a path from the root.
  EXPECT_EQ(lm_cache_candidate_path("", "rom.cfg"), "rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("dir", ""), "");
  const std::string deep(1500, 'd');
  EXPECT_EQ(lm_cache_candidate_path(deep.c_str(), "rom.cfg"), deep + "/rom.cfg");
}

// A folder deeper than every buffer these helpers once had (1,024 to 1,100 bytes): the sidecar
// is written and read back whole at its own name, the current folder is its whole name, and an
// import keeps its backup beside the destination; nothing lands anywhere else.
TEST_F(LauncherRom, SidecarsAndImportsOfADeepFolderAreWhole) {
  std::string folder = at("");
  while (folder.size() + 201 < 2000) folder += std::string(200, 'f') + "/";
  // As in the shorter case above, between 1 and 201 characters are left here, so no single name is
  // too long for the file system.
  folder += std::string(2000 - folder.size(), 'g');
  ASSERT_EQ(folder.size(), 2000u);
  fs::create_directories(folder);
  const std::string game = folder + "/game.cue";
  write_text(game, "FILE x");

  // With and without a closing slash the folder must lead to the same file, so the second round
  // replaces the first one's sidecar.
  for (const std::string& dir : {folder, folder + "/"}) {
    ASSERT_TRUE(lm_write_sidecar_in_dir(dir.c_str(), "disc.cfg", game.c_str()));
    EXPECT_EQ(read_text(folder + "/disc.cfg"), game + "\n");
    char found[LAUNCHER_PATH_MAX] = "";
    // Reading back succeeds with the whole path and without the newline that the file ends with.
    ASSERT_TRUE(lm_try_cached_rom_name((folder + "/disc.cfg").c_str(), found, sizeof found));
    EXPECT_EQ(std::string(found), game);
  }

  const std::string save = folder + "/game.srm", source = at("new.srm");
  write_text(save, "old");
  write_text(source, "new");
  lm_import_file_atomic(source.c_str(), save.c_str());
  EXPECT_EQ(read_text(save), "new");
  EXPECT_EQ(read_text(save + ".bak"), "old");

  const std::string here = fs::current_path().string();
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  // The working folder belongs to the whole process, so the result is only kept here and compared
  // after the change back.
  const std::string current = lm_current_dir();
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_EQ(current, folder + "/");

  std::vector<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(at(""))) {
    if (e.is_regular_file()) made.push_back(e.path().string());
  }
  std::vector<std::string> want = {folder + "/disc.cfg", game, save, save + ".bak", source};
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  // Equal lists mean no temporary file and no file under a shortened name.
  std::sort(made.begin(), made.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(made, want);
}
