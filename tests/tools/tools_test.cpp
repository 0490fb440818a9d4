// The command-line tools people use to look at what the runtime does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "disc/disc_fixture.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string tool(const char* name) { return std::string(CVX_BINARY_DIR) + "/src/" + name; }

TEST(GpuReplay, DrawsTheSampleStreamIntoAPng) {
    cvx_test::TempDir dir;
    const std::string png = (dir / "vram.png").string();
    std::string out;
    ASSERT_EQ(cvx_test::run_command(tool("gpu_replay") + " " + CVX_SOURCE_DIR + "/tools/samples/shaded_triangle.gpu " + png,
                                    &out),
              0)
        << out;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    auto at = [&](int x, int y) { return px + 3 * (y * w + x); };
    // The fill (command colour 0xFF0000 is blue) covers 320x240 at the origin; outside it VRAM is black.
    EXPECT_EQ(at(300, 230)[2], 255);
    EXPECT_EQ(at(300, 230)[0], 0);
    EXPECT_EQ(at(400, 300)[2], 0);
    // Near the red corner of the triangle the picture is mostly red.
    const unsigned char* red = at(24, 18);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 60);
    stbi_image_free(px);
}

TEST(GpuReplay, RejectsAMalformedWord) {
    cvx_test::TempDir dir;
    const auto cmds = dir / "bad.gpu";
    cvx_test::write_file(cmds, {'z', 'z', '\n'});
    std::string out;
    EXPECT_EQ(cvx_test::run_command(tool("gpu_replay") + " " + cmds.string() + " " + (dir / "o.png").string() + " 2>&1",
                                    &out),
              1);
    EXPECT_NE(out.find("bad.gpu:1: not a 32-bit hexadecimal word"), std::string::npos) << out;
}

// A failed write (a full disk is often told only at the close) and an input that never ends are
// failures with the system's reason, never "words replayed".
TEST(GpuReplay, AFailedWriteOrASpecialInputIsAFailure) {
    cvx_test::TempDir dir;
    const std::string sample = std::string(CVX_SOURCE_DIR) + "/tools/samples/shaded_triangle.gpu";
    struct Case {
        std::string args, said;
    } const cases[] = {
        {sample + " /dev/full", "gpu_replay: cannot write /dev/full: No space left on device"},
        {"--raw /dev/full " + sample, "gpu_replay: cannot write /dev/full: No space left on device"},
        {"/dev/zero " + (dir / "o.png").string(), "gpu_replay: cannot read /dev/zero: is not a regular file"},
        {dir.path().string() + " " + (dir / "o.png").string(), "is not a regular file"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(cvx_test::run_command("timeout 20 " + tool("gpu_replay") + " " + c.args + " 2>&1", &out), 1) << c.args;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("words replayed"), std::string::npos) << c.args << "\n" << out;
    }
}

// Its help promises status 2 for a mods folder that cannot be read: a missing folder, a file or a
// FIFO is not an empty mods folder.
TEST(ModplanDump, AModsRootThatIsNoFolderIsAUsageError) {
    cvx_test::TempDir dir;
    cvx_test::write_text(dir / "file", "x");
    ASSERT_EQ(cvx_test::run_command("mkfifo " + (dir / "fifo").string()), 0);
    const struct {
        const char* name;
        const char* said;
    } cases[] = {{"missing", "No such file or directory"}, {"file", "not a folder"}, {"fifo", "not a folder"}};
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(cvx_test::run_command("timeout 20 " + tool("modplan-dump") + " --mods-root " + (dir / c.name).string() +
                                            " --game-id GAME --disc-sha256 " + std::string(64, 'c') + " 2>&1",
                                        &out),
                  2)
            << c.name << "\n" << out;
        EXPECT_NE(out.find("modplan-dump: cannot read the mods folder " + (dir / c.name).string() + ": " + c.said),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("fingerprint="), std::string::npos) << out;
    }
}

// The game id comes from the game.toml the program takes by its own name: --program names the
// program, and without it the one program beside the mods folder with its own <name>.game.toml.
TEST(ModplanDump, TheGameIdIsTheOneTheNamedProgramTakes) {
    cvx_test::TempDir dir;
    const std::string demo = std::string(CVX_BINARY_DIR) + "/demo/demo.iso";
    const auto game_toml = [](const char* id) {
        return std::string("[game]\nname = \"G\"\nid = \"") + id +
               "\"\nexe = \"DEMO.EXE\"\nload_address = \"80010000\"\ntext_size = \"800\"\n";
    };
    fs::create_directories(dir / "bin" / "mods");
    const auto program = [&](const char* name, const char* id) {
        cvx_test::write_text(dir / "bin" / name, "#!/bin/sh\n");
        fs::permissions(dir / "bin" / name, fs::perms::owner_exec, fs::perm_options::add);
        cvx_test::write_text(dir / "bin" / (std::string(name) + ".game.toml"), game_toml(id));
    };
    const auto game_id = [&](const std::string& extra) {
        std::string out;
        EXPECT_EQ(cvx_test::run_command("timeout 20 " + tool("modplan-dump") + " --mods-root " +
                                            (dir / "bin" / "mods").string() + " --disc " + demo + extra + " 2>/dev/null",
                                        &out),
                  0)
            << out;
        const size_t at = out.find("game_id=");
        return at == std::string::npos ? std::string("?") : out.substr(at + 8, out.find('\n', at) - at - 8);
    };
    program("mygame", "MYGAME");
    EXPECT_EQ(game_id(""), "MYGAME") << "the one program there with its own game.toml";
    program("other", "OTHER");
    EXPECT_EQ(game_id(""), "") << "two such programs: the dump takes corvantix's, which has none";
    EXPECT_EQ(game_id(" --program " + (dir / "bin" / "other").string()), "OTHER");
    EXPECT_EQ(game_id(" --program " + (dir / "bin" / "mygame").string()), "MYGAME");
}

TEST(GameConfigCheck, PrintsTheLoadErrorText) {
    cvx_test::TempDir dir;
    const auto cfg = dir / "game.toml";
    const std::string text = "[runtime]\n";
    cvx_test::write_file(cfg, std::vector<uint8_t>(text.begin(), text.end()));
    std::string out;
    EXPECT_EQ(cvx_test::run_command(tool("game_config_check") + " " + cfg.string(), &out), 1);
    EXPECT_NE(out.find("missing [game] (or [program]) block"), std::string::npos) << out;
}

// [video] fov_scale as the program reads it, or why it is ignored, in one line on the error
// stream (standard output stays the JSON record).
TEST(GameConfigCheck, SaysTheFieldOfViewScaleTheProgramReads) {
    cvx_test::TempDir dir;
    const std::string base = "[game]\nname = \"G\"\nexe = \"x.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n";
    const struct {
        const char* video;
        const char* said;  // empty: no fov_scale line
    } cases[] = {
        {"", ""},
        {"[video]\nfov_scale = 1.25\n", "[video] fov_scale 1.25: the program's field-of-view scale (a wider field of view)"},
        {"[video]\nfov_scale = 2\n", "[video] fov_scale 2: the program's field-of-view scale (a wider field of view)"},
        {"[video]\nfov_scale = 0.5\n", "[video] fov_scale 0.5: the program's field-of-view scale (a narrower field"},
        {"[video]\nfov_scale = 9\n", "[video] fov_scale ignored (must be > 0 and <= 8); the program uses 1.0 (faithful)"},
        {"[video]\nfov_scale = \"wide\"\n", "[video] fov_scale ignored (must be a number); the program uses 1.0"},
    };
    for (const auto& c : cases) {
        const auto cfg = dir / "game.toml";
        const std::string text = base + c.video;
        cvx_test::write_file(cfg, std::vector<uint8_t>(text.begin(), text.end()));
        std::string err, out;
        EXPECT_EQ(cvx_test::run_command(tool("game_config_check") + " " + cfg.string() + " 2>&1 >/dev/null", &err), 0)
            << err;
        EXPECT_EQ(cvx_test::run_command(tool("game_config_check") + " " + cfg.string() + " 2>/dev/null", &out), 0);
        EXPECT_EQ(out.find("fov_scale"), std::string::npos) << "the JSON stays the whole of standard output\n" << out;
        if (*c.said)
            EXPECT_NE(err.find(cfg.string() + ": " + c.said), std::string::npos) << c.video << err;
        else
            EXPECT_EQ(err.find("fov_scale"), std::string::npos) << err;
    }
}

// The shard folder the configuration's hash names, as autocompile and the cache scan use it; the
// hash follows what enters it (here the mod immediate sites).
TEST(GameConfigCheck, NamesTheOverlayShardFolder) {
    cvx_test::TempDir dir;
    const std::string base = "[game]\nname = \"G\"\nexe = \"x.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
                             "[reriduiler]\nseeds = \"seeds.txt\"\n";
    auto folder_of = [&](const std::string& text) {
        const auto cfg = dir / "game.toml";
        cvx_test::write_file(cfg, std::vector<uint8_t>(text.begin(), text.end()));
        std::string out;
        EXPECT_EQ(cvx_test::run_command(tool("game_config_check") + " " + cfg.string() + " 2>&1 >/dev/null", &out), 0)
            << out;
        const size_t at = out.find("overlay shard folder: cg19_f401f067_gc");
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? std::string() : out.substr(at + 22, 27);
    };
    const std::string plain = folder_of(base);
    EXPECT_EQ(plain.size(), 27u);
    EXPECT_EQ(plain.substr(24), "_f4") << plain;
    EXPECT_EQ(folder_of(base), plain);
    EXPECT_NE(folder_of(base + "[[mod_immediate.sites]]\naddress = \"80010000\"\nexpected = \"24020001\"\n"
                               "group = 1\nvalues = [2]\n"),
              plain);
}

TEST(DiscInfo, RawImagesListTheSameRootAsTheIso) {
    // The user data of a raw sector follows the header of its own mode: a MODE1/2352 and a
    // MODE2/2352 cue/bin of one ISO both list its root directory.
    for (const char* mode : {"--mode1", ""}) {
        cvx_test::TempDir dir;
        ASSERT_GT(disc_test::make_disc(dir.path(), std::string("--file DATA/LEVEL.DAT=5000 ") + mode), 0u);
        std::string iso, cue;
        ASSERT_EQ(cvx_test::run_command(tool("discinfo") + " " + (dir / "disc.iso").string() + " 2>&1", &iso), 0) << iso;
        ASSERT_EQ(cvx_test::run_command(tool("discinfo") + " " + (dir / "disc.cue").string() + " 2>&1", &cue), 0) << cue;
        auto root = [](const std::string& text) {
            const size_t at = text.find("root:");
            return at == std::string::npos ? std::string() : text.substr(at);  // root, boot file, SYSTEM.CNF
        };
        ASSERT_NE(root(iso).find("dir  DATA"), std::string::npos) << iso;
        EXPECT_EQ(root(cue), root(iso)) << mode << "\n" << cue;
    }
}

// A cut copy lists like the whole disc and a file larger than any CD is no disc: both are named
// and fail, and a file that will not open says why (a cue sheet that cannot be used, its reason).
TEST(DiscInfo, NamesACutOrOversizeImageAndWhyAFileWillNotOpen) {
    cvx_test::TempDir dir;
    ASSERT_GT(disc_test::make_disc(dir.path(), "--file DATA/LEVEL.DAT=500000"), 0u);
    const auto iso = dir / "disc.iso";
    const uintmax_t whole = std::filesystem::file_size(iso) / 2048;
    std::filesystem::copy_file(iso, dir / "cut.iso");
    std::filesystem::resize_file(dir / "cut.iso", (whole / 2) * 2048);
    std::filesystem::copy_file(iso, dir / "big.iso");
    std::filesystem::resize_file(dir / "big.iso", 2ull << 30);  // sparse: costs no disk
    ASSERT_EQ(cvx_test::run_command("mkfifo " + (dir / "fifo.iso").string()), 0);
    cvx_test::write_text(dir / "self.cue", "FILE \"self.cue\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    struct Case {
        const char* name;
        std::string said;
    } const cases[] = {
        {"cut.iso", "The disc image is cut short: it holds " + std::to_string(whole / 2) + " sectors, its volume declares"},
        {"big.iso", "is 2147483648 bytes, more than the 952560000 bytes the largest CD image holds; it was not read"},
        {"none.iso", "cannot open disc image: No such file or directory"},
        {"fifo.iso", "cannot open disc image: not a regular file"},
        {"self.cue", "cannot open disc image: The cue sheet \"self.cue\" is refused: line 1: FILE \"self.cue\" names "
                     "this cue sheet itself; it must name the track's image file."},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(cvx_test::run_command("timeout 20 " + tool("discinfo") + " " + (dir / c.name).string() + " 2>&1", &out), 1)
            << c.name << "\n" << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.name << "\n" << out;
    }
    std::string out;
    EXPECT_EQ(cvx_test::run_command(tool("discinfo") + " " + iso.string() + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("cut short"), std::string::npos) << out;
}

}  // namespace
