// Runtime files beside the executable: the executable's folder, the upward search, the
// remembered-path sidecars and the small start-up helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/runtime_files.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// Exercises the path helpers on real folders: temporary ones for the searches, and the test
// program's own folder for the sidecar and the anchoring, which take their base from the running
// executable. Environment variables, the launcher globals and the sidecar file are shared with the
// rest of the process or the disk, so the tests that touch them reset or remove them at the end.
// slurp() returns the sidecar's raw bytes, so the stored text is checked apart from what the
// reader makes of it.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RuntimeFiles, ExecutableFolderComesFromTheRunningProgramNotArgv0) {
    // Linux keeps /proc/self/exe pointing at the running program, so this finds the folder without
    // argv0.
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not deduce.
    for (const char* argv0 : {"corvantix", "/elsewhere/corvantix", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(exe_dir_from_argv(argv0), self) << (argv0 ? argv0 : "(null)");
}

TEST(RuntimeFiles, UpwardSearchFindsTheNearestFolder) {
    cvx_test::TempDir tmp;
    fs::create_directories(tmp / "a/b/c");
    std::ofstream(tmp / "a/game.toml") << "x";
    std::ofstream(tmp / "a/b/c/file") << "x";
    // The result is the folder that holds the name, not the file itself: from c the search passes
    // b and stops at a.
    EXPECT_EQ(find_upward(tmp / "a/b/c", "game.toml"), tmp / "a");
    EXPECT_EQ(find_upward(tmp / "a/b/c/file", "game.toml"), tmp / "a") << "a file start searches from its folder";
    // Nothing tells the search where the temporary folder begins, so the name must be one that no
    // folder above it holds either.
    EXPECT_EQ(find_upward(tmp / "a/b/c", "no-such-file-anywhere.toml"), fs::path());
    // Absolute names exist or not; they are never searched for.
    EXPECT_EQ(resolve_existing_runtime_path((tmp / "a/game.toml").c_str(), nullptr), tmp / "a/game.toml");
    EXPECT_EQ(resolve_existing_runtime_path((tmp / "a/none.toml").c_str(), nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path(nullptr, nullptr), fs::path());
}

// The program's own "<name>.game.toml" first, then game.toml beside it or above it, each skipped
// (and named with its reason) where another user may have put it; the search goes on above.
TEST(RuntimeFiles, GameTomlIsTakenOnlyWhereNoOtherUserMayWrite) {
    cvx_test::TempDir tmp;
    const fs::path bin = tmp / "a/shared/bin";
    fs::create_directories(bin);
    std::ofstream(tmp / "a/game.toml") << "x";
    std::ofstream(tmp / "a/shared/game.toml") << "x";
    std::ofstream(bin / "corvantix.game.toml") << "x";
    // Set after creation, because the umask may take write bits away from newly made files and
    // folders.
    fs::permissions(tmp / "a/shared", fs::perms::all);                    // 0777
    fs::permissions(bin / "corvantix.game.toml", fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::others_write);  // the file writable by anyone
    std::vector<std::string> refused;
    // The file named after the program is refused for its own mode, bin holds no game.toml, the
    // one in shared is refused for its folder, and a/game.toml is taken. Only files that exist and
    // were refused are listed, in search order, hence two entries.
    EXPECT_EQ(find_game_config_from(bin, "corvantix", &refused), tmp / "a/game.toml");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], (bin / "corvantix.game.toml").string() + " (the file is writable by every user)");
    EXPECT_EQ(refused[1], (tmp / "a/shared/game.toml").string() + " (its folder is writable by every user)");

    // The folder stays writable by everyone and gains the sticky bit, which changes the reason
    // given but not the refusal. This search looks for one name only, so the program's own file
    // does not appear in the list.
    fs::permissions(tmp / "a/shared", fs::perms::all | fs::perms::sticky_bit);
    refused.clear();
    EXPECT_EQ(find_trusted_config_upward(tmp / "a/shared", "game.toml", &refused), tmp / "a/game.toml");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("(its folder is a shared folder (sticky, like /tmp))"), std::string::npos) << refused[0];

    // The program's own file, once only its owner may write it, comes first.
    fs::permissions(bin / "corvantix.game.toml", fs::perms::owner_read | fs::perms::owner_write);
    refused.clear();
    // The first candidate is now taken, so the list stays empty although the shared folder above
    // is still open to everyone.
    EXPECT_EQ(find_game_config_from(bin, "corvantix", &refused), bin / "corvantix.game.toml");
    EXPECT_TRUE(refused.empty());
    fs::permissions(tmp / "a/shared", fs::perms::owner_all);
}

TEST(RuntimeFiles, SidecarRoundTripsRelativeInsideAndAbsoluteOutside) {
    const fs::path dir = exe_dir_from_argv(nullptr);
    // This file lands beside the test program, so that folder must be writable.
    const fs::path sidecar = dir / "test-sidecar.cfg";
    struct Case {
        fs::path given;
        std::string line;     // what the file holds
        fs::path read_back;   // what a reader gets
    };
    // A path inside the program's folder is stored relative to it and one outside is stored whole.
    // Backslashes become forward slashes, so rel\game.cue is read back as rel/game.cue under the
    // folder.
    const Case cases[] = {
        {dir / "discs" / "game.cue", "discs/game.cue\n", dir / "discs" / "game.cue"},
        {"/somewhere/else/game.cue", "/somewhere/else/game.cue\n", "/somewhere/else/game.cue"},
        {"rel\\game.cue", "rel/game.cue\n", dir / "rel/game.cue"},
    };
    for (const Case& c : cases) {
        write_cached_path(nullptr, "test-sidecar.cfg", c.given);
        EXPECT_EQ(slurp(sidecar), c.line) << c.given;
        EXPECT_EQ(read_cached_path(nullptr, "test-sidecar.cfg"), c.read_back) << c.given;
    }
    // Only the first line counts, and both carriage returns before its newline are dropped.
    std::ofstream(sidecar, std::ios::trunc) << "disc.cue\r\r\nsecond line\n";
    EXPECT_EQ(read_cached_path(nullptr, "test-sidecar.cfg"), dir / "disc.cue");
    std::ofstream(sidecar, std::ios::trunc) << "\n";
    EXPECT_EQ(read_cached_path(nullptr, "test-sidecar.cfg"), fs::path()) << "an empty line is no path";
    fs::remove(sidecar);
    EXPECT_EQ(read_cached_path(nullptr, "test-sidecar.cfg"), fs::path());
}

TEST(RuntimeFiles, AnchoringAndCardPaths) {
    const fs::path dir = exe_dir_from_argv(nullptr);
    EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "/abs/bios.bin"), fs::path("/abs/bios.bin"));
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "bios/x.bin"), dir / "bios/x.bin");
    // A relative card path is normalised after anchoring, so the detour through ".." disappears.
    EXPECT_EQ(anchor_card_path(nullptr, "cards/../cards/one.mcd"), (dir / "cards/one.mcd").lexically_normal());
    EXPECT_EQ(anchor_card_path(nullptr, "/abs/../one.mcd"), fs::path("/abs/../one.mcd")) << "absolute stays as given";
}

TEST(RuntimeFiles, RegionLabelsAndSmallHelpers) {
    // The leading letters decide. Lower case and an underscore are accepted and SLPM needs no
    // digits, while SL is too short and ABCD is unknown, so both give an empty label.
    const std::pair<const char*, const char*> labels[] = {
        {"slps_123.45", "(Japan)"}, {"LSP-99", "(USA)"}, {"SCUS-94163", "(USA)"}, {"SLES-00001", "(Europe)"},
        {"SL", ""},                 {"ABCD-12345", ""},  {"SLPM", "(Japan)"},
    };
    for (const auto& [serial, label] : labels) EXPECT_EQ(region_label_from_serial(serial), label) << serial;
    EXPECT_EQ(trim_copy("  a b\t\n"), "a b");
    EXPECT_EQ(trim_copy(" \t "), "");

    // The base follows the prefix as in C, so 010 is octal and gives 8. Empty text, trailing
    // characters and 0x100000000, one past the largest 32-bit value, give the default of 7.
    const std::pair<const char*, uint32_t> values[] = {
        {"0x800CD3F8", 0x800CD3F8u}, {"010", 8u}, {"42", 42u}, {"", 7u}, {"12junk", 7u}, {"0x100000000", 7u},
    };
    for (const auto& [text, want] : values) {
        setenv("CVX_TEST_ENV_UINT", text, 1);
        EXPECT_EQ(env_uint_or("CVX_TEST_ENV_UINT", 7u), want) << text;
    }
    unsetenv("CVX_TEST_ENV_UINT");
    EXPECT_EQ(env_uint_or("CVX_TEST_ENV_UINT", 0xA000E35Cu), 0xA000E35Cu);
}

TEST(RuntimeFiles, PickerNamesTheOptionToSupply) {
    // Preset so that the last check can tell an untouched output from one cleared on failure.
    fs::path out = "unchanged";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Select Game disc image", "--disc", &out));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvantix: headless — cannot prompt for 'Select Game disc image'.\n  Supply it on the command line:  "
              "--disc <path>   (or set it in game.toml).\n");
    EXPECT_EQ(out, fs::path("unchanged"));
}

TEST(RuntimeFiles, InteractiveStart) {
    unsetenv("PSX_NO_LAUNCHER");
    // Both globals and the variable above affect the answer, so they are put into a known state
    // before the first check.
    g_headless = g_hidden_window = 0;
    EXPECT_TRUE(start_is_interactive(false, false, false));
    EXPECT_FALSE(start_is_interactive(false, false, true)) << "a further reason to skip the launcher";
    EXPECT_FALSE(start_is_interactive(false, true, false));
    EXPECT_TRUE(start_is_interactive(true, true, true)) << "a requested launcher wins";
    setenv("PSX_NO_LAUNCHER", "", 1);
    EXPECT_FALSE(start_is_interactive(false, false, false)) << "set, even empty";
    EXPECT_TRUE(start_is_interactive(true, false, false));
    unsetenv("PSX_NO_LAUNCHER");
    g_headless = 1;
    // Headless outranks even a requested launcher, which wins over the other reasons checked
    // above.
    EXPECT_FALSE(start_is_interactive(true, false, false));
    g_headless = 0;
}

}  // namespace
