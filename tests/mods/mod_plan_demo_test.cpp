// The player's mods change the game end to end: the built program, installed with a mods folder
// beside it, boots the demo disc headless. A package's guarded main_exe write turns the
// background's top colour green (its address and stock bytes are read from the built demo with
// the cross binutils); a wrong guard leaves the run exactly as an unmodified one; a state saved
// under the plan and loaded in a new boot brings the write back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/program_run.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace fs = std::filesystem;

namespace {

// Runs the installed program as a child process and judges it by its exit status, the text it
// prints and the PNG frames it captures. Each test installs into its own temporary directory, so a
// package or cached file left by one cannot reach another. The package files must be in place
// under the install folder before the program starts, since the plan is settled during boot.
// Helpers read the stock colour from the built ELF, write a one-patch package, start the program
// and pick a pixel or a fingerprint out of the result. The demo image and its ELF must be built
// beforehand; both paths point into the build tree.
const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
const fs::path kElf = fs::path(CVX_BINARY_DIR) / "demo" / "demo.elf";

// The address and the four stock bytes of the demo's background top colour.
struct Constant {
    uint32_t address = 0;
    std::string stock_hex;  // as the manifest writes bytes
};

// Asks nm for the symbol's address, then has objdump print the bytes stored there. Reading them
// from the build keeps the tests valid when a rebuild moves the variable.
Constant demo_background_top() {
    Constant c;
    std::string out;
    EXPECT_EQ(cvx_test::run_command("mipsel-linux-gnu-nm " + kElf.string() + " | grep ' demo_background_top$'", &out), 0);
    // Some nm builds print a MIPS kernel-segment address sign-extended to 16 digits. Skipping the
    // leading f digits turns ffffffff80012340 into 80012340, while a plain 80012340 is read from
    // position 0. The 8-digit substr then leaves out the symbol type and name.
    c.address = static_cast<uint32_t>(std::stoull(out.substr(out.size() > 25 ? out.find_first_not_of('f') : 0, 8), nullptr, 16));
    char range[96];
    // The stop address is exclusive, so address + 4 dumps exactly the four bytes of the constant.
    std::snprintf(range, sizeof range, " --start-address=0x%x --stop-address=0x%x ", c.address, c.address + 4);
    // objdump -s prints the address first and then the bytes in memory order, so awk's second
    // field is the four bytes as one hex group, with no little-endian swap to undo.
    EXPECT_EQ(cvx_test::run_command("mipsel-linux-gnu-objdump -s -j .data" + std::string(range) + kElf.string() +
                                        " | tail -n 1 | awk '{print $2}'",
                                    &out),
              0);
    // Keeps the eight hex digits and drops the newline, because the string is pasted into a quoted
    // manifest value and compared exactly.
    c.stock_hex = out.substr(0, 8);
    return c;
}

// Writes a package with one feature and one main_exe patch, plus the state file that enables it.
// bin must be the folder the program was installed into, as the mods folder has to sit beside the
// executable. expected and replace are hex strings of equal length, two digits per byte, and
// address is a guest address, not a file offset.
void write_mod(const fs::path& bin, const std::string& expected, const std::string& replace, uint32_t address) {
    const fs::path pkg = bin / "mods" / "installed" / "sky" / "1.0.0";
    fs::create_directories(pkg);
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", address);
    cvx_test::write_text(pkg / "manifest.toml", "format_version = 14\nid = \"sky\"\nversion = \"1.0.0\"\nname = \"Green sky\"\n\n"
                                                "[[target]]\ngame_id = \"*\"\n\n"
                                                "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n\n"
                                                "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
                                                    std::string(addr) + "\nexpected = \"" + expected +
                                                    "\"\nreplace = \"" + replace + "\"\n");
    cvx_test::write_text(bin / "mods" / "state.toml",
                         "format_version = 2\n\n[[feature]]\npackage_id = \"sky\"\nid = \"main\"\nenabled = true\n");
}

// Boots the stock demo disc and stops at frame `to`, capturing every tenth frame on the way, so a
// caller may only open frames whose number is a multiple of 10. env is a shell prefix such as
// NAME=value and may be empty. A non-zero exit fails the test, so cases that expect a refused
// launch build their own command.
std::string run(const fs::path& exe, const std::string& env, const fs::path& frames, int to) {
    std::string out;
    const std::string cmd = env + " " + exe.string() + " --no-launcher --headless --disc " + kDemo.string() +
                            " --capture-out " + frames.string() + " --capture-to " + std::to_string(to) +
                            " --capture-every 10 --exit-at-frame " + std::to_string(to) + " 2>&1";
    EXPECT_EQ(cvx_test::run_command(cmd, &out), 0) << out;
    return out;
}

// The top-left pixel of a captured frame.
std::array<int, 3> corner(const fs::path& png) {
    int w = 0, h = 0, n = 0;
    // Asking for 3 channels makes stb convert any PNG layout to RGB, so px[0] to px[2] are red,
    // green and blue even when the file has alpha.
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    EXPECT_NE(px, nullptr) << png;
    // EXPECT_NE does not stop the function, so a missing frame must return here before px is read.
    // Black then also fails the callers' checks for a bright green.
    if (!px) return {0, 0, 0};
    std::array<int, 3> rgb{px[0], px[1], px[2]};
    stbi_image_free(px);
    return rgb;
}

// Returns the 64 characters after the first occurrence of prefix, the length of a SHA-256 in hex,
// or an empty string when the prefix is absent. The text is not checked for being hex; callers
// that depend on it assert the size first.
std::string fingerprint_in(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    return at == std::string::npos ? std::string() : out.substr(at + prefix.size(), 64);
}

TEST(ModPlanDemo, GuardedWriteChangesTheDemoAndAWrongGuardBootsUnmodified) {
    ASSERT_TRUE(fs::exists(kDemo) && fs::exists(kElf));
    const Constant c = demo_background_top();
    // The later colour checks rest on this stock value: green starts at 0x10 = 16, far below the
    // 150 that the modded frame must pass. The fourth byte, 00, is not part of the colour but is
    // still covered by the guard.
    ASSERT_EQ(c.stock_hex, "10104800") << "the demo's background top is rgb(16, 16, 72)";
    cvx_test::TempDir dir;

    const fs::path plain = cvx_test::install_program(dir / "plain");
    // This run is the reference for the rejected case below, so it uses the same length and the
    // same capture step.
    run(plain, "", dir / "plain_frames", 30);
    const auto stock = corner(dir / "plain_frames" / "frame_000030.png");
    EXPECT_GT(stock[2], stock[1]) << "unmodified: dark blue";

    const fs::path modded = cvx_test::install_program(dir / "modded");
    // The replacement 10 c8 10 00 is rgb(16, 200, 16). Only green and blue change, so the corner
    // turns from mainly blue to mainly green.
    write_mod(dir / "modded", c.stock_hex, "10c81000", c.address);
    const std::string out = run(modded, "", dir / "modded_frames", 30);
    const std::string fp = fingerprint_in(out, "corvantix: applied mod plan ");
    ASSERT_EQ(fp.size(), 64u) << out;
    const auto green = corner(dir / "modded_frames" / "frame_000030.png");
    // 200 is written, and the limit of 150 leaves room for the drawn pixel to differ a little from
    // the stored value.
    EXPECT_GT(green[1], 150) << "the mod's green top";
    EXPECT_LT(green[2], green[1]);

    const fs::path wrong = cvx_test::install_program(dir / "wrong");
    // The guard differs from the stock 10104800 in its last byte only, 01 against 00. Three bytes
    // match before the mismatch, which shows that the whole range is compared and that one wrong
    // byte is enough to refuse the write.
    write_mod(dir / "wrong", "10104801", "10c81000", c.address);
    const std::string wrong_out = run(wrong, "", dir / "wrong_frames", 30);
    char line[160];
    // The message names the first byte that differs, not the start of the write, hence address +
    // 3.
    std::snprintf(line, sizeof line, " rejected at 0x%08X (expected-byte guard failed; booting unmodified)", c.address + 3);
    // This prefix does not match the "applied mod plan" line, so a fingerprint found here comes
    // from the rejection. If none is found, the string is empty and the search for the full line
    // fails.
    const std::string wrong_fp = fingerprint_in(wrong_out, "corvantix: mod plan ");
    EXPECT_NE(wrong_out.find("corvantix: mod plan " + wrong_fp + line), std::string::npos) << wrong_out;
    EXPECT_EQ(wrong_out.find("applied mod plan"), std::string::npos);
    // Compares whole PNG files, not just the corner, so a change anywhere in the picture is
    // caught. This needs headless runs to be repeatable frame by frame.
    for (const char* name : {"frame_000010.png", "frame_000020.png", "frame_000030.png"})
        EXPECT_EQ(cvx_test::read_file(dir / "wrong_frames" / name), cvx_test::read_file(dir / "plain_frames" / name))
            << name;
}

// A main_exe write must lie inside the boot executable's text as its PS-X EXE header places it:
// one in the kernel's RAM below it, or one running past its end, refuses the whole plan with the
// write's address, and the demo runs as an unmodified one.
TEST(ModPlanDemo, AWriteOutsideTheExecutableImageIsRefusedWithItsAddress) {
    const std::vector<unsigned char> exe_header = cvx_test::read_file(fs::path(CVX_BINARY_DIR) / "demo" / "disc" / "DEMO.EXE");
    // The two header fields read below end at offset 0x1F, so 0x20 bytes must be there before le32
    // indexes the vector.
    ASSERT_GE(exe_header.size(), 0x20u);
    // Builds the value from the highest byte down: the bytes 00 00 01 80 become 0x80010000
    // whatever the byte order of the host.
    const auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | exe_header[at + i];
        return v;
    };
    // Offset 0x18 holds the load address and 0x1C the size of the text. last is inclusive, so a
    // load address of 0x80010000 with size 0x1000 gives 0x80010FFF.
    const uint32_t text = le32(0x18), last = text + le32(0x1C) - 1;
    cvx_test::TempDir dir;
    const fs::path plain = cvx_test::install_program(dir / "plain");
    run(plain, "", dir / "plain_frames", 10);
    // The second write starts inside the image: it covers last - 1, last, last + 1 and last + 2,
    // two bytes in and two out. A check of the start address alone would let it through.
    const uint32_t outside[] = {0x80000000u, last - 1};  // kernel RAM; four bytes over the end
    for (const uint32_t address : outside) {
        const fs::path bin = dir / ("at" + std::to_string(address));
        const fs::path exe = cvx_test::install_program(bin);
        write_mod(bin, "00000000", "10c81000", address);
        const std::string out = run(exe, "", bin / "frames", 10);
        char line[200];
        // Here the address is the start of the write, unlike the guard message, which points at
        // the differing byte. The range is printed with its inclusive end.
        std::snprintf(line, sizeof line,
                      " rejected at 0x%08X (the write lies outside the boot executable's image, 0x%08X to 0x%08X; "
                      "booting unmodified)",
                      address, text, last);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(out.find("applied mod plan"), std::string::npos) << out;
        EXPECT_EQ(cvx_test::read_file(bin / "frames" / "frame_000010.png"),
                  cvx_test::read_file(dir / "plain_frames" / "frame_000010.png"));

        // The modder's dump of the same folder refuses the same plan, in the program's words.
        const std::string fp = fingerprint_in(out, "corvantix: mod plan ");
        std::string dump;
        // stderr is thrown away, so the checks below hold only if the dump prints its verdict and
        // error on stdout. Exit status 1 marks the refused plan.
        EXPECT_EQ(cvx_test::run_command(std::string(CVX_BINARY_DIR) + "/src/modplan-dump --mods-root " +
                                            (bin / "mods").string() + " --disc " + kDemo.string() + " 2>/dev/null",
                                        &dump),
                  1)
            << dump;
        std::snprintf(line, sizeof line,
                      "error: mod plan %s rejected at 0x%08X (the write lies outside the boot executable's image, "
                      "0x%08X to 0x%08X; booting unmodified)\n",
                      fp.c_str(), address, text, last);
        EXPECT_NE(dump.find("rejected\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find(line), std::string::npos) << dump;
        // A refused plan must not be listed with a fingerprint as if it could be applied.
        EXPECT_EQ(dump.find("fingerprint="), std::string::npos) << dump;
    }
}

// An overlay that finds other stock bytes on the disc than it names is refused by the program's
// commit; the modder's dump of the same folder, given the disc, refuses it with the same words.
TEST(ModPlanDemo, AnOverlayOnOtherStockBytesIsRefusedByTheProgramAndTheDump) {
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path pkg = dir / "bin" / "mods" / "installed" / "ovl" / "1.0.0";
    fs::create_directories(pkg);
    // No state file is written in this test; the feature takes part through default_enabled = true
    // in its manifest.
    cvx_test::write_text(pkg / "one.bin", "\x10");
    const std::string one_sha = "c555eab45d08845ae9f10d452a99bfcb06f74a50b988fe7e48dd323789b88ee3";  // of 0x10
    std::string demo_sha;
    ASSERT_EQ(cvx_test::run_command("sha256sum " + kDemo.string(), &demo_sha), 0);
    // sha256sum prints the digest followed by the file name; cutting at 64 characters leaves the
    // digest alone.
    demo_sha.resize(64);
    // The target names the demo disc by its real digest and one.bin carries its true checksum, so
    // both of those match. Only expected_sha256, 64 times the letter a, disagrees with the disc,
    // which ties the refusal to the stock bytes.
    cvx_test::write_text(pkg / "manifest.toml", "format_version = 14\nid = \"ovl\"\nversion = \"1.0.0\"\nname = \"O\"\n\n"
                                                "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + demo_sha + "\"\n\n"
                                                "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n\n"
                                                "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 0\n"
                                                "file = \"one.bin\"\nsha256 = \"" + one_sha + "\"\nexpected_sha256 = \"" +
                                                    std::string(64, 'a') + "\"\n");
    const std::string why = "ovl/main: stock overlay range checksum failed";
    std::string out;
    // run() would fail on the exit status of 1 that is wanted here, so the command is written out.
    // The frame limit ends the process even if it launched by mistake.
    EXPECT_EQ(cvx_test::run_command(exe.string() + " --no-launcher --headless --disc " + kDemo.string() +
                                        " --exit-at-frame 3 2>&1",
                                    &out),
              1);
    EXPECT_NE(out.find("corvantix: cannot launch with selected mods: " + why), std::string::npos) << out;
    std::string dump;
    EXPECT_EQ(cvx_test::run_command(std::string(CVX_BINARY_DIR) + "/src/modplan-dump --mods-root " +
                                        (dir / "bin" / "mods").string() + " --disc " + kDemo.string() + " 2>/dev/null",
                                    &dump),
              1)
        << dump;
    EXPECT_NE(dump.find("rejected\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("error: " + why + "\n"), std::string::npos) << dump;
}

TEST(ModPlanDemo, AStateSavedUnderThePlanReappliesItInANewBoot) {
    const Constant c = demo_background_top();
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    write_mod(dir / "bin", c.stock_hex, "10c81000", c.address);
    // The state is saved at frame 20 and the run goes on to 25, so the save happens before the
    // exit. The 3 after the colon is the slot the second boot loads.
    const std::string first = run(exe, "CORVANTIX_TEST_SAVE_AT=20:3", dir / "a", 25);
    const std::string fp = fingerprint_in(first, "corvantix: applied mod plan ");
    ASSERT_EQ(fp.size(), 64u) << first;

    // A new boot loads the state before the game reaches its entry: RAM holds the plan's own
    // bytes, so the guard passes and the plan is applied again.
    const std::string second = run(exe, "PSX_LOAD_SLOT=3", dir / "b", 10);
    // The same install and manifest are used for both boots, so the plan must come back under the
    // same fingerprint.
    EXPECT_NE(second.find("corvantix: reapplied mod plan " + fp + " after savestate restore"), std::string::npos) << second;
    EXPECT_GT(corner(dir / "b" / "frame_000010.png")[1], 150);
}

TEST(ModPlanDemo, ADerivedDiscIsWhatTheDemoBoots) {
    const Constant c = demo_background_top();
    cvx_test::TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path exe = cvx_test::install_program(bin);
    // The derived disc: the demo disc with the colour changed inside DEMO.EXE (its file sector
    // from isoinfo, its load address from the PS-X EXE header).
    std::string listing;
    ASSERT_EQ(cvx_test::run_command("isoinfo -l -i " + kDemo.string() + " | grep 'DEMO.EXE;1'", &listing), 0);
    // isoinfo prints the start sector in square brackets, as in [ 24 00]. stoul skips the blanks
    // after the bracket and stops at the next one, giving 24.
    const uint32_t lba = static_cast<uint32_t>(std::stoul(listing.substr(listing.find('[') + 1)));
    std::vector<uint8_t> disc = cvx_test::read_file(kDemo);
    const size_t exe_at = size_t(lba) * 2048;
    // The top byte is widened to uint32_t before the shift, because 0x80 shifted by 24 does not
    // fit in a signed int.
    const uint32_t load = disc[exe_at + 0x18] | disc[exe_at + 0x19] << 8 | disc[exe_at + 0x1A] << 16 |
                          uint32_t(disc[exe_at + 0x1B]) << 24;
    // The PS-X EXE header fills the first 0x800 bytes of the file and the text follows. With a
    // load address of 0x80010000, a variable at 0x80010100 lies 0x900 bytes into the file.
    const size_t at = exe_at + 0x800 + (c.address - load);
    // Checks that the computed offset really lands on 10 10 48 before anything is changed; a wrong
    // sector or load address would otherwise corrupt some other part of the disc.
    ASSERT_EQ(disc[at], 0x10);
    ASSERT_EQ(disc[at + 2], 0x48);
    // Changing two bytes turns 10 10 48 into 10 C8 10, the same green the patch tests use, and
    // leaves the image size as it was.
    disc[at + 1] = 0xC8;
    disc[at + 2] = 0x10;
    cvx_test::write_file(dir / "mod.iso", disc);
    const fs::path pkg = bin / "mods" / "installed" / "derived" / "1.0.0";
    fs::create_directories(pkg);
    // Encodes mod.iso as a delta against the demo disc, so decoding needs that same disc as its
    // source.
    ASSERT_EQ(cvx_test::run_command("xdelta3 -e -s " + kDemo.string() + " " + (dir / "mod.iso").string() + " " +
                                    (pkg / "disc.vcdiff").string()),
              0);
    auto sha = [](const fs::path& p) {
        std::string out;
        cvx_test::run_command("sha256sum " + p.string(), &out);
        return out.substr(0, 64);
    };
    // Both digests are taken from finished files, so this must come after the delta is written:
    // one covers the patch, the other the image it must produce.
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 1\nid = \"derived\"\nversion = \"1.0.0\"\nname = \"Derived\"\n\n[[target]]\n"
                         "game_id = \"*\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                             sha(pkg / "disc.vcdiff") + "\"\noutput_size = " + std::to_string(disc.size()) +
                             "\noutput_sha256 = \"" + sha(dir / "mod.iso") + "\"\n");
    cvx_test::write_text(bin / "mods" / "state.toml", "format_version = 2\n\n[[package]]\nid = \"derived\"\nenabled = true\n");
    // run() still passes the stock demo disc on the command line, so a green corner can only come
    // from the derived image having taken its place.
    const std::string out = run(exe, "CORVANTIX_XDELTA3=/usr/bin/xdelta3", dir / "frames", 30);
    EXPECT_NE(out.find("corvantix: cached derived disc "), std::string::npos) << out;
    EXPECT_GT(corner(dir / "frames" / "frame_000030.png")[1], 150) << "the derived disc's program runs";
}

// A delta bomb: 2-3 KB of VCDIFF that expands the demo disc into 400 MB of zeros while the
// manifest declares a 1000-byte image. The decoder is stopped at the declared size, its partial
// output removed, the refusal said, and the stock disc boots.
TEST(ModPlanDemo, ADeltaBombStopsAtTheDeclaredSize) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path exe = cvx_test::install_program(bin);
    const fs::path pkg = bin / "mods" / "installed" / "bomb" / "1.0.0";
    fs::create_directories(pkg);
    ASSERT_EQ(cvx_test::run_command("head -c 400000000 /dev/zero > " + (dir / "big.iso").string() + " && xdelta3 -e -s " +
                                    kDemo.string() + " " + (dir / "big.iso").string() + " " +
                                    (pkg / "disc.vcdiff").string()),
              0);
    // The 400 MB input is needed only for encoding, so its disk space is given back before the
    // program runs.
    fs::remove(dir / "big.iso");
    // Confirms that the zeros were really compressed, so the patch is small while its output is
    // huge.
    ASSERT_LT(fs::file_size(pkg / "disc.vcdiff"), 100000u);
    std::string digest;
    cvx_test::run_command("sha256sum " + (pkg / "disc.vcdiff").string(), &digest);
    // The patch digest is the true one, so the patch passes that check and decoding starts. The
    // declared size of 1000 bytes is what the output then breaks.
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 1\nid = \"bomb\"\nversion = \"1.0.0\"\nname = \"Bomb\"\n\n[[target]]\n"
                         "game_id = \"*\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                             digest.substr(0, 64) + "\"\noutput_size = 1000\noutput_sha256 = \"" + std::string(64, 'a') +
                             "\"\n");
    cvx_test::write_text(bin / "mods" / "state.toml", "format_version = 2\n\n[[package]]\nid = \"bomb\"\nenabled = true\n");
    std::string out;
    const std::string cmd = "CORVANTIX_XDELTA3=/usr/bin/xdelta3 " + exe.string() + " --no-launcher --headless --disc " +
                            kDemo.string() + " --exit-at-frame 5 2>&1";
    cvx_test::run_command(cmd, &out);
    EXPECT_NE(out.find("bomb: derived disc has the wrong output size (the delta writes more than the declared 1000 bytes)"),
              std::string::npos)
        << out;
    uint64_t cached = 0;
    std::error_code ec;
    // With the error code, a cache folder that does not exist gives an empty listing instead of an
    // exception, and the sum stays 0.
    for (const auto& e : fs::directory_iterator(bin / "mods" / "cache", ec)) cached += fs::file_size(e.path(), ec);
    EXPECT_LT(cached, 4096u) << "the partial output is removed";
}

// The built-in Fast Loading plugin, selected as a player's mod, switches the host's load
// acceleration on at the session start; a title that opts out in its game.toml keeps it off.
TEST(ModPlanDemo, FastLoadingModSwitchesLoadAccelerationUnlessTheTitleOptsOut) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path exe = cvx_test::install_program(bin);
    const fs::path pkg = bin / "mods" / "installed" / "psx.enhancement.fast-loading" / "1.0.0";
    fs::create_directories(pkg);
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 14\nid = \"psx.enhancement.fast-loading\"\nversion = \"1.0.0\"\n"
                         "name = \"Fast Loading (host pacing)\"\n\n[[target]]\ngame_id = \"*\"\n\n"
                         "[[feature]]\nid = \"fast-loading\"\nname = \"Fast Loading\"\ndefault_enabled = true\n\n"
                         "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\nnetplay = \"host_output\"\n");
    // The package is enabled as a whole here, by its id, while write_mod enables a single feature
    // of a package.
    cvx_test::write_text(bin / "mods" / "state.toml", "format_version = 2\n\n[[package]]\nid = "
                                                     "\"psx.enhancement.fast-loading\"\nenabled = true\n");
    const std::string on = run(exe, "", dir / "on", 10);
    EXPECT_NE(on.find("corvantix: mod selected 4x load acceleration (0 release frames)\n"), std::string::npos) << on;
    EXPECT_EQ(on.find("fast_loading_optout"), std::string::npos) << on;

    cvx_test::write_text(dir / "game.toml", "[game]\nname = \"Demo\"\nexe = \"DEMO.EXE\"\nload_address = \"80010000\"\n"
                                            "text_size = \"1000\"\n[reriduiler]\nseeds = \"seeds.txt\"\n"
                                            "[runtime]\nfast_loading_optout = true\n");
    std::string off;
    // The package and its state stay as they were, so game.toml makes the difference between the
    // two runs. The command is written out because run() has no way to pass --game or a memory
    // card folder.
    EXPECT_EQ(cvx_test::run_command("cd " + dir.path().string() + " && " + exe.string() + " --no-launcher --headless --game " +
                                        (dir / "game.toml").string() + " --disc " + kDemo.string() + " --memcard-dir " +
                                        (dir / "saves").string() + " --exit-at-frame 10 2>&1",
                                    &off),
              0)
        << off;
    EXPECT_NE(off.find("corvantix: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n"),
              std::string::npos)
        << off;
    // The text stops before the number of release frames and leaves out the 4x, so a line
    // announcing any other factor would be caught too.
    EXPECT_EQ(off.find("load acceleration ("), std::string::npos) << off;
}

}  // namespace
