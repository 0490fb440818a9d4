// The host side of the launcher interface against real files: genisoimage discs, BIOS-sized
// files and card images, with the launcher's status rows read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/launcher_bridge.h"
#include "machine/bios_registry.h"
#include "host/start_refusal.h"
#include "launcher/launcher_checksums.h"
#include "platform/process.h"
#include "support/machine_fixture.h"

namespace {

using namespace CorvantixV4;
namespace fs = std::filesystem;

// Runs a program from an argument list and returns the output passed to the callback. The exit
// code is -1 when the program could not be started, which keeps that case apart from a program
// that ran and failed.
std::string run(const std::vector<std::string>& argv, int* code = nullptr) {
  std::string out;
  const auto r = cvx::platform::run_process(argv, [&](const char* p, std::size_t n) { out.append(p, n); });
  if (code) *code = r.started ? r.exit_code : -1;
  return out;
}

// An ISO9660 image whose SYSTEM.CNF boots the executable named after `serial_file`.
std::string make_iso(const fs::path& dir, const std::string& name, const std::string& serial_file) {
  // The tree gets its own folder beside the image, so several images can be made in one temporary
  // folder.
  const fs::path root = dir / (name + "_root");
  fs::create_directories(root);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the image tool reads it.
  std::ofstream(root / "SYSTEM.CNF", std::ios::binary)
      << "BOOT = cdrom:\\" << serial_file << ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
  // The executable is only zeros: these tests need its name, from which the serial is taken, and
  // not its content.
  std::ofstream(root / serial_file, std::ios::binary) << std::string(4096, '\0');
  const std::string iso = (dir / (name + ".iso")).string();
  int code = -1;
  const std::string out = run({"/usr/bin/genisoimage", "-quiet", "-o", iso, "-V", "TESTDISC", root.string()}, &code);
  EXPECT_EQ(code, 0) << out;
  return iso;
}

std::string status_json() {
  char buf[4096];
  psx_start_launcher_status_json(buf, sizeof buf);
  return buf;
}

// A profile is picked by system name without regard to case, and it replaces the display name, the
// id and the word for the medium. An unknown system such as Amiga keeps its name but still gets
// "ROM" and a null id.
TEST(LauncherBridge, ProfileApply) {
  struct Case {
    const char* name;
    const char* want_name;
    const char* want_id;
    const char* want_noun;
  } const cases[] = {
      {"psx", "PLAYSTATION", "psx", "Disc"},       {"PS1", "PLAYSTATION", "psx", "Disc"},
      {"playstation", "PLAYSTATION", "psx", "Disc"}, {"megadrive", "SEGA GENESIS", "genesis", "ROM"},
      {"Amiga", "Amiga", nullptr, "ROM"},          {"snes", "SUPER NINTENDO", nullptr, "ROM"},
  };
  for (const Case& c : cases) {
    TessilLauncherCGameInfo gi{};
    gi.system_name = c.name;
    // A preset id makes it visible that a profile without one clears the field instead of leaving
    // it.
    gi.system_id = "host";
    gi.max_players = 3;
    gi.internal_resolution_offered = 1;
    launcher_profile_apply(&gi);
    EXPECT_STREQ(gi.system_name, c.want_name) << c.name;
    if (c.want_id) EXPECT_STREQ(gi.system_id, c.want_id) << c.name;
    else EXPECT_EQ(gi.system_id, nullptr) << c.name;
    EXPECT_STREQ(gi.media_noun, c.want_noun) << c.name;
    EXPECT_EQ(gi.max_players, 3) << c.name << ": fields a row does not name stay";
  }
  TessilLauncherCGameInfo gi{};
  gi.system_name = "PlayStation";
  // These two start at 1 because the PlayStation profile must switch them off, while the remaining
  // flags start at 0 and must be switched on.
  gi.internal_resolution_offered = 1;
  gi.rewind_offered = 1;
  launcher_profile_apply(&gi);
  EXPECT_EQ(gi.pad_modes_offered, 1);
  EXPECT_EQ(gi.pad_mode_selectable, 1);
  EXPECT_EQ(gi.window_size_offered, 1);
  EXPECT_EQ(gi.renderer_offered, 1);
  EXPECT_EQ(gi.internal_resolution_offered, 0);
  EXPECT_EQ(gi.reserved_a, 1);
  EXPECT_EQ(gi.bios_offered, 1);
  EXPECT_EQ(gi.deadzone_steps, 1);
  EXPECT_EQ(gi.rewind_offered, 0);
  EXPECT_EQ(gi.vsync_offered, 1);
  EXPECT_EQ(gi.linear_filter_hidden, 1);
  EXPECT_EQ(gi.smooth_motion_hidden, 1);
  // A null pointer is accepted and ignored.
  launcher_profile_apply(nullptr);
}

// The return value says only whether an answer was filled in; a refused disc still returns 1 and
// carries its refusal in the verdict. Verdict 1 is accepted and 3 refused, while the serial
// verdict is 1 for a match and 2 for another serial.
TEST(LauncherBridge, DiscVerify) {
  cvx_test::TempDir tmp;
  const std::string good = make_iso(tmp.path(), "good", "SLUS_007.12");
  const std::string other = make_iso(tmp.path(), "other", "SCES_999.99");
  const std::string junk = (tmp.path() / "junk.bin").string();
  // An ISO9660 volume descriptor sits at sector 16, byte 32,768, so a file of 10,000 bytes ends
  // before it.
  std::ofstream(junk, std::ios::binary) << std::string(10000, 'j');

  LauncherDiscExpectation expect;
  expect.serial = "SLUS-00712";
  // The expectation stays in force for later calls, so it is set back to an empty one at the end.
  launcher_bridge_set_disc_expectation(expect);

  TessilLauncherCDiscVerify r;
  EXPECT_EQ(ae_disc_verify(nullptr, &r), 0);
  EXPECT_EQ(ae_disc_verify("", &r), 0);
  EXPECT_EQ(ae_disc_verify(good.c_str(), nullptr), 0);

  ASSERT_EQ(ae_disc_verify(good.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 1);
  EXPECT_EQ(r.recognised, 1);
  // The file name SLUS_007.12 is reported in the normal form, with a dash and no dot.
  EXPECT_STREQ(r.serial, "SLUS-00712");
  EXPECT_STREQ(r.region, "NTSC-U");
  EXPECT_EQ(r.serial_verdict, 1);
  EXPECT_EQ(r.exact_match, 1);
  EXPECT_EQ(launcher_bridge_last_disc_path(), good);
  EXPECT_NE(status_json().find("verdict=ok serial=SLUS-00712 expected=SLUS-00712 tracks=1"), std::string::npos)
      << status_json();

  ASSERT_EQ(ae_disc_verify(other.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 3);
  EXPECT_EQ(r.serial_verdict, 2);
  EXPECT_STREQ(r.serial, "SCES-99999");
  EXPECT_STREQ(r.expected_serial, "SLUS-00712");
  const std::string js = status_json();
  EXPECT_NE(js.find("verdict=refused serial=SCES-99999 expected=SLUS-00712 tracks=1; the disc does not carry the "
                    "expected serial"),
            std::string::npos)
      << js;

  // Netplay is not offered here: a refused disc's note still carries the verdict's reason.
  EXPECT_STREQ(r.note, "the disc does not carry the expected serial");

  ASSERT_EQ(ae_disc_verify(junk.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 3);
  EXPECT_EQ(r.recognised, 0);
  EXPECT_NE(std::string(r.note).find("No ISO9660 CD001 header was found"), std::string::npos) << r.note;

  // A cut copy of the right disc: refused, with the sentence the direct start gives too.
  const std::string cut = (tmp.path() / "cut.iso").string();
  std::filesystem::copy_file(good, cut);
  const uintmax_t sectors = std::filesystem::file_size(good) / 2048;
  // Cutting at a whole sector keeps the header at the front readable, so the disc is still
  // recognised and only its length is wrong. An image of 200 sectors would be cut to 100, and the
  // note would name both numbers.
  std::filesystem::resize_file(cut, (sectors / 2) * 2048);
  ASSERT_EQ(ae_disc_verify(cut.c_str(), &r), 1);
  EXPECT_EQ(r.verdict, 3);
  EXPECT_EQ(std::string(r.note), "The disc image is cut short: it holds " + std::to_string(sectors / 2) +
                                     " sectors, its volume declares " + std::to_string(sectors) + ".");
  launcher_bridge_set_disc_expectation(LauncherDiscExpectation{});
}

TEST(LauncherBridge, BiosVerify) {
  cvx_test::TempDir tmp;
  const std::string short_bios = (tmp.path() / "short.bin").string();
  const std::string bios = (tmp.path() / "b.bin").string();
  // 524,288 bytes is 512 KiB, the size of a console BIOS; the other file is one byte short of it.
  // The contents are random.
  for (const auto& [path, size] : {std::pair{short_bios, 524287}, std::pair{bios, 524288}}) {
    int code = -1;
    const std::string bytes = run({"/usr/bin/head", "-c", std::to_string(size), "/dev/urandom"}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(bytes.size(), size_t(size));
    std::ofstream(path, std::ios::binary) << bytes;
  }
  TessilLauncherCBiosVerify r;
  EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
  // This build registers only its bundled OpenBIOS and cannot build modules: any file the player
  // picks is refused in words (the launcher then blocks PLAY), whatever its size or content.
  ASSERT_EQ(psx_bios_has_selectable(), 0);
  ASSERT_GT(psx_bios_registry_seeded_count(), 0u);
  const char* const kOnlyBundled =
      "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play.";
  for (const std::string& path : {short_bios, bios, (tmp.path() / "missing.bin").string()}) {
    // 7 is a value the check never gives, so the 0 expected below must have been written by this
    // call and not left by the previous one.
    r.usable = 7;
    ASSERT_EQ(ae_bios_verify(path.c_str(), &r), 1);
    EXPECT_STREQ(r.message, kOnlyBundled) << path;
    EXPECT_EQ(r.usable, 0) << path;
    EXPECT_EQ(r.needs_prepare, 0) << path;
  }
  EXPECT_NE(status_json().find("bundled OpenBIOS only"), std::string::npos);
  // An empty path is a valid choice here, meaning the built-in BIOS, whereas the disc check gives
  // no answer for one.
  ASSERT_EQ(ae_bios_verify("", &r), 1);
  EXPECT_STREQ(r.message, "Using bundled OpenBIOS.");
  EXPECT_EQ(r.usable, 1);
}

// A card file that does not exist is still answered with 1, as an unformatted card with none of
// its 15 blocks used. An empty path or a null result gets 0.
TEST(LauncherBridge, MemcardInspectAndSources) {
  cvx_test::TempDir tmp;
  TessilLauncherCMemcard r{};
  ASSERT_EQ(ae_memcard_inspect((tmp.path() / "none.mcd").string().c_str(), &r), 1);
  EXPECT_EQ(r.formatted, 0);
  EXPECT_EQ(r.used_blocks, 0);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(r.block_used[i], 0);
  EXPECT_EQ(ae_memcard_inspect("", &r), 0);
  EXPECT_EQ(ae_memcard_inspect("x", nullptr), 0);

  struct {
    const char* text;
    bool mouse, guncon;
    int want;
  } const cases[] = {{" Keyboard ", true, true, 1}, {"Mouse", false, true, 0}, {"mouse", true, false, 3},
                     {"GUNCON", false, true, 4},    {"GunCon", true, false, 0}, {"Xbox Wireless Controller", true, true, 2},
                     {"", true, true, 0},           {"  none\t", true, true, 0}};
  // Results are 0 for none, 1 keyboard, 2 controller, 3 mouse and 4 light gun. Blanks and case are
  // ignored. Mouse and light gun need their flag and otherwise become 0; they do not fall through
  // to 2, which is where other device names end up.
  for (auto c : cases) EXPECT_EQ(launcher_source_from_device(c.text, c.mouse, c.guncon), c.want) << c.text;

  // The folder does not exist, so the two paths are worked out from the name alone.
  ae_tui_set_sidecar_paths("/nowhere/corvantix");
  EXPECT_EQ(fs::path(launcher_bridge_keybinds_path()).filename(), "keybinds.ini");
  EXPECT_EQ(fs::path(launcher_bridge_config_ini_path()).filename(), "config.ini");
  EXPECT_EQ(fs::path(launcher_bridge_keybinds_path()).parent_path(), fs::path(launcher_bridge_config_ini_path()).parent_path());
}

}  // namespace
