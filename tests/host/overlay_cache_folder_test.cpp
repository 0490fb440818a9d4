// The overlay shard cache's game folder when game.toml names no id: a folder of its own ("game"),
// not an empty path component, through the built program on the demo disc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

// Runs the installed program headless on the demo disc and judges the overlay shard cache by exit
// status and printed text. Each test installs the program in its own temporary directory and
// writes game.toml beside it before the first run. The second test depends on run order: one run
// reveals the cache folder, then a shard is planted there and the same command is repeated under
// two sets of file permissions.
TEST(OverlayCacheFolder, AGameWithoutAnIdGetsAGameFolder) {
    cvx_test::TempDir tmp;
    const fs::path exe = cvx_test::install_program(tmp / "bin");
    const fs::path demo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program starts and reads it.
    std::ofstream(tmp / "bin" / "game.toml") << "[game]\nname = \"Demo\"\nexe = \"DEMO.EXE\"\nload_address = \"80010000\"\n"
                                                "text_size = \"1000\"\ndisc = \"" << demo.string() << "\"\n"
                                                "[reriduiler]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\n";
    std::string out;
    EXPECT_EQ(cvx_test::run_command(exe.string() + " --no-launcher --headless --disc " + demo.string() +
                                        " --exit-at-frame 5 2>&1",
                                    &out),
              0)
        << out;
    // The braces are literal text in the start-up line, not a shell pattern.
    EXPECT_NE(out.find("corvantix: overlay shard cache " + (tmp / "bin" / "cache").string() + "/game/{gcc,tcc}/"),
              std::string::npos)
        << out;
    // An empty id joined as a path component would show up as a doubled slash.
    EXPECT_EQ(out.find("cache//"), std::string::npos) << out;
}

// A shard the loader would refuse (writable by others) is named at start-up and not counted among
// those that run natively; once it is the user's own, it is.
TEST(OverlayCacheFolder, AnUntrustedShardIsNamedAndNotCountedAsNative) {
    cvx_test::TempDir tmp;
    const fs::path exe = cvx_test::install_program(tmp / "bin");
    const fs::path demo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    std::ofstream(tmp / "bin" / "game.toml") << "[game]\nname = \"Demo\"\nid = \"DEMO\"\nexe = \"DEMO.EXE\"\n"
                                                "load_address = \"80010000\"\ntext_size = \"1000\"\ndisc = \""
                                             << demo.string() << "\"\n[reriduiler]\nseeds = \"seeds.txt\"\n"
                                                "[runtime]\noverlay_cache = true\n";
    // The backend is set in the command itself, so it applies to these runs and leaves the test
    // process's environment alone.
    const std::string run = "PSX_OVERLAY_BACKEND=tcc " + exe.string() + " --no-launcher --headless --disc " +
                            demo.string() + " --exit-at-frame 3 2>&1";
    std::string out;
    ASSERT_EQ(cvx_test::run_command(run, &out), 0) << out;
    // The folder this build reads, from its own start-up line.
    const std::string key = "/{gcc,tcc}/linux-x64/";
    const size_t at = out.find(key);
    ASSERT_NE(at, std::string::npos) << out;
    // Takes the text between the key and the next space. With the 21-character key at 50 and a
    // space at 79, that is 79 - 21 - 50 = 8 characters starting at 71.
    const std::string folder = out.substr(at + key.size(), out.find(' ', at) - at - key.size());
    const fs::path shard = tmp / "bin" / "cache" / "DEMO" / "tcc" / "linux-x64" / folder / "00098000_12345678.so";
    fs::create_directories(shard.parent_path());
    // Builds a real shared library; -x c is needed because gcc cannot tell the language of
    // standard input.
    ASSERT_EQ(cvx_test::run_command("echo 'int overlay_abi = 0;' | gcc -shared -fPIC -x c - -o " + shard.string()), 0);
    // Replaces the whole mode with 0666, whatever the umask gave the compiled file.
    fs::permissions(shard, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_read |
                               fs::perms::others_write | fs::perms::group_read);
    ASSERT_EQ(cvx_test::run_command(run, &out), 0) << out;
    EXPECT_NE(out.find("corvantix: overlay shard " + shard.string() +
                       " refused: the file is writable by every user; its code runs in the interpreter"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("0 cached shard libraries still run natively"), std::string::npos) << out;

    // Mode 0644 drops write access for group and others; the file's content and path stay the
    // same, so only permissions can change the outcome.
    fs::permissions(shard, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(cvx_test::run_command(run, &out), 0) << out;
    EXPECT_EQ(out.find(" refused: "), std::string::npos) << out;
    // The count is part of the wording: one shard reads "library still runs", zero reads
    // "libraries still run".
    EXPECT_NE(out.find("1 cached shard library still runs natively"), std::string::npos) << out;
}
