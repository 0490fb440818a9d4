// The start-up as the built program runs it: the disc's region picks the video standard, a disc
// of another game is refused with the sentence that says why, the game's persisted options are
// written to their ".options" file, and a renderer this build lacks falls back to software.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }

// Wraps a path in single quotes, so the shell takes spaces, $ and backslashes in it literally.
// Nothing escapes a single quote inside the path, so callers must pass paths that have none.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A disc booting `program` under the boot file name `boot` (e.g. SLES_123.45).
fs::path make_disc(const fs::path& dir, const fs::path& program, const std::string& boot = "ABCD_123.45") {
    // Backslashes are doubled for C++ only: the script receives two backslash characters after
    // "cdrom:" and a backslash followed by n between the settings, not real line breaks. The
    // single quotes around the --cnf value below stop the shell from changing them.
    const std::string cnf = "BOOT = cdrom:\\\\" + boot + ";1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFFF0\\n";
    // The boot name goes in three times, as --exe, in the BOOT line and as the name the program is
    // stored under. They have to agree, or the disc would name a file that it doesn't hold.
    const int rc = cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(dir) +
                                         " --exe " + boot + " --cnf '" + cnf + "' --file-from " + boot + "=" +
                                         q(program) + " >/dev/null");
    // EXPECT rather than ASSERT, because gtest's fatal checks only compile in functions returning
    // void. When the script fails, the test is marked failed but the path is still returned, so
    // errors about a missing disc further on are consequences of this one.
    EXPECT_EQ(rc, 0);
    return dir / "disc.cue";
}

// A guest program built from C `body` (inside main) with the kernel's printf available.
fs::path build_guest(const fs::path& dir, const std::string& body) {
    const fs::path src = dir / "guest.c";
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // guest.c before the compiler below opens it. `body` lands inside main as plain C, so it needs
    // its own semicolons, and escapes meant for the guest's strings have to be doubled in the C++
    // literal.
    std::ofstream(src) << "#include \"nk_kcall.h\"\nNK_KFN(k_printf, 0xA0, 0x3F)\nNK_START\n"
                          "int k_printf(const char* fmt, ...);\nint main(void) {\n"
                       << body << "\nreturn 0; }\n";
    const std::string g = CVX_SOURCE_DIR "/tests/guest";
    // Compiling and packing are joined with &&, so mkpsxexe.py runs only on a fresh guest.elf and
    // rc covers both steps. The code is built free-standing and with soft floats, as the console's
    // R3000 has no floating-point unit and there is no C library to link against.
    const int rc = cvx_test::run_command(
        "mipsel-linux-gnu-gcc -march=r3000 -mabi=32 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -O2 -nostdlib "
        "-static -ffreestanding -fno-builtin -I" + g + " -Wl,-T," + g + "/psx.ld -Wl,--build-id=none -o " +
        q(dir / "guest.elf") + " " + q(src) + " && python3 " CVX_SOURCE_DIR "/tools/mkpsxexe.py " +
        q(dir / "guest.elf") + " " + q(dir / "guest.exe"));
    EXPECT_EQ(rc, 0);
    return dir / "guest.exe";
}

// `out` holds standard output and standard error interleaved, since run_in joins them with 2>&1.
// Checks can therefore look for a line without knowing which stream it was printed to.
struct RunResult {
    int status;
    std::string out;
};

RunResult run_in(const fs::path& cwd, const std::string& args, const std::string& env = "") {
    RunResult r;
    // `env` holds shell assignments such as "A=1 B=2"; placed before timeout, they apply to that
    // command and are inherited by the program it starts. A run that hangs is ended after 60
    // seconds with timeout's own status, 124, so it fails the status checks instead of blocking
    // the suite.
    r.status =
        cvx_test::run_command("cd " + q(cwd) + " && " + env + " timeout 60 " + q(exe()) + " " + args + " 2>&1", &r.out);
    return r;
}

// Opening the stream truncates the file, so a second call with the same path replaces the whole
// configuration. The wrong-disc test relies on this to change only the id between its runs.
void write_game_toml(const fs::path& file, const std::string& id, const fs::path& disc) {
    std::ofstream(file) << "[game]\nname = \"Test\"\nid = \"" << id << "\"\nexe = \"x.exe\"\n"
                        << "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                        << "disc = \"" << disc.string() << "\"\n[reriduiler]\nseeds = \"seeds.txt\"\n";
}

TEST(SessionStart, DiscRegionPicksThePowerOnVideoStandard) {
    cvx_test::TempDir tmp;
    // 0x1F801814 is the GPU status register, whose bit 20 is 1 in PAL mode and 0 in NTSC. Shifting
    // by 20 and masking with 1 makes the guest print the standard the hardware really reports,
    // which checks more than the program's own log line.
    const fs::path guest = build_guest(tmp.path(), "k_printf(\"pal=%d\\n\", (int)((*(volatile unsigned*)0x1F801814 >> 20) & 1));");
    const struct {
        std::string boot, region_line, seen;
    } cases[] = {
        {"SLES_123.45", "corvantix: disc region PAL (serial SLES-12345)\n", "pal=1\n"},
        {"SCES_123.45", "corvantix: disc region PAL (serial SCES-12345)\n", "pal=1\n"},
        {"SLPS_123.45", "corvantix: disc region NTSC-J (serial SLPS-12345)\n", "pal=0\n"},
        {"ABCD_123.45", "", "pal=0\n"},  // no region known: NTSC, no region line
    };
    for (const auto& c : cases) {
        // The folder is named after the boot file, so each case gets its own image while all of
        // them share the one guest executable built above.
        const fs::path disc = make_disc(tmp / c.boot, guest, c.boot);
        const RunResult r = run_in(tmp.path(), "--headless --disc " + q(disc));
        EXPECT_EQ(r.status, 0) << c.boot << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.seen)) << c.boot << "\n" << r.out;
        // find() locates an empty string in any text, so has() would pass here without checking a
        // thing. The row without a region is turned into a check that no region line was printed
        // at all.
        if (c.region_line.empty()) {
            EXPECT_FALSE(has(r.out, "corvantix: disc region")) << r.out;
        } else {
            EXPECT_TRUE(has(r.out, c.region_line)) << c.boot << "\n" << r.out;
        }
    }
}

TEST(SessionStart, DiscOfAnotherGameIsRefusedWithTheSentence) {
    cvx_test::TempDir tmp;
    // The default boot name ABCD_123.45 gives this disc the serial ABCD-12345, which is what the
    // refusal sentence below quotes.
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    write_game_toml(tmp / "game.toml", "TKQZ-60519", disc);
    // Both the configured disc and a --disc of another game are refused.
    for (const std::string& extra : {std::string(), " --disc " + q(disc)}) {
        const RunResult r = run_in(tmp.path(), "--headless --game " + q(tmp / "game.toml") + extra);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.out, "Disc verification failed: This disc is ABCD-12345. This build needs TKQZ-60519.\n"))
            << r.out;
        EXPECT_TRUE(has(r.out, "corvantix: start refused (wrong_disc)\n")) << r.out;
        // Without the kernel's boot entry in the output, the refusal is known to have come before
        // the guest started, not after it had run for a while.
        EXPECT_FALSE(has(r.out, "native kernel boot entry")) << r.out;
    }
    // The right game's disc boots.
    write_game_toml(tmp / "game.toml", "ABCD-12345", disc);
    // The image is the same one that was refused above and only the id in game.toml differs, so
    // the refusals came from comparing serials and not from a damaged disc.
    const RunResult ok = run_in(tmp.path(), "--headless --game " + q(tmp / "game.toml"));
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(has(ok.out, "native kernel boot entry")) << ok.out;
}

// The guest stores 7 in the byte at 0x80100000, and the option table gives that one-byte address
// the name "speed". The saved file must then read speed=7, which ties guest memory, the table and
// the file together.
TEST(SessionStart, GameOptionsArePersistedToTheOptionsFile) {
    cvx_test::TempDir tmp;
    const fs::path guest = build_guest(tmp.path(), "*(volatile unsigned char*)0x80100000 = 7;");
    const fs::path disc = make_disc(tmp / "disc", guest);
    // The second row has an empty id and expects the fixed name game.options, so a game without an
    // id still gets its options saved.
    const struct {
        std::string id, file;
    } cases[] = {{"ABCD-12345", "ABCD-12345.options"}, {"", "game.options"}};
    for (const auto& c : cases) {
        const fs::path dir = tmp / ("cfg" + c.file);
        fs::create_directories(dir);
        write_game_toml(dir / "game.toml", c.id, disc);
        // The option table goes beside game.toml. The command line names only game.toml and the
        // save folder, so the program has to find this file by itself.
        std::ofstream(dir / "game_options.toml") << "[[option]]\nname = \"speed\"\naddr = \"80100000\"\nsize = 1\n";
        const RunResult r = run_in(tmp.path(), "--headless --game " + q(dir / "game.toml") + " --memcard-dir " +
                                                   q(dir / "saves"));
        EXPECT_EQ(r.status, 0) << r.out;
        const fs::path file = dir / "saves" / c.file;
        EXPECT_TRUE(has(r.out, "corvantix: game options persistence armed (1 field(s)) -> " + file.string() + "\n"))
            << r.out;
        // If the file was not written, the stream fails to open and `text` stays empty. The check
        // below then fails with the case's file name in its message.
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(has(text.str(), "speed=7\n")) << c.file << ": " << text.str();
    }
}

TEST(SessionStart, GameOptionsFileThatDoesNotParseIsIgnored) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    write_game_toml(tmp / "game.toml", "ABCD-12345", disc);
    // The header lacks its second closing bracket, which makes the file invalid TOML. The run must
    // report that and carry on to a normal exit, with no options file created.
    std::ofstream(tmp / "game_options.toml") << "[[option]\n";
    const RunResult r = run_in(tmp.path(), "--headless --game " + q(tmp / "game.toml") + " --memcard-dir " +
                                               q(tmp / "saves"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: game_options.toml ignored: ")) << r.out;
    EXPECT_FALSE(fs::exists(tmp / "saves" / "ABCD-12345.options"));
}

TEST(SessionStart, RendererThisBuildLacksFallsBackToSoftware) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    // In the first row two replacements follow each other: missing Vulkan gives way to OpenGL,
    // then --headless settles on software. It needs a build with PSX_ENABLE_VULKAN=OFF. The
    // newline ending the last row's text matters, as it tells a plain "software" request from
    // "software (headless)".
    const struct {
        std::string args;
        std::vector<std::string> lines;
    } cases[] = {
        {"--headless --renderer vulkan",
         {"corvantix: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n",
          "corvantix: renderer backend requested: software (headless)\n"}},
        {"--headless-opengl", {"corvantix: renderer backend requested: opengl (hidden context)\n"}},
        {"--headless --renderer software", {"corvantix: renderer backend requested: software\n"}},
    };
    for (const auto& c : cases) {
        const RunResult r = run_in(tmp.path(), c.args + " --disc " + q(disc));
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
        for (const std::string& line : c.lines) EXPECT_TRUE(has(r.out, line)) << c.args << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "native kernel boot entry")) << r.out;
    }
}

TEST(SessionStart, TitleValuesReachTheSubsystemsThatExist) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    // Written out here because write_game_toml has no place for the [video], [runtime] and
    // [timing] tables. Each value set in them, apart from the supersampling scale, has a matching
    // start-up line checked below.
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Test\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                     << "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                     << "disc = \"" << disc.string() << "\"\n[reriduiler]\nseeds = \"seeds.txt\"\n"
                                     << "[video]\nsupersampling = 6\ncrt_filter = \"crt\"\n"
                                     << "[runtime]\ndisc_speed = \"instant\"\ninstant_max_per_frame = 12\n"
                                     << "[timing]\nguest_cycle_scale = 2\n";
    // The player's default resolution (4x) beats the title's own scale; a code of 6x from the
    // environment reaches the software renderer's clamp.
    const RunResult r = run_in(tmp.path(), "--headless --game " + q(tmp / "game.toml"),
                               "PSX_TEXTURE_FILTER=1 PSX_INTERNAL_RESOLUTION=6x");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: supersampling 6x clamped to 4x (software maximum)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: supersampling 4x (antialiasing on, texture filter bilinear)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: screen-colour model crt\n")) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: disc speed divisor=0 (applied post-BIOS, instant budget 12/frame)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "[timing] guest_cycle_scale 2 (instructions charge 1/2 of their guest cycles; "
                           "VBlank/timers/CD/SPU/DMA unchanged)\n"))
        << r.out;
    // What the setting costs, said at the start.
    EXPECT_TRUE(has(r.out, "corvantix: [timing] guest_cycle_scale 2 turns the interpreter's fast path off while it "
                           "is in force: the game's code runs several times slower\n"))
        << r.out;
}

// The player's settings choose which disc of this program's set is mounted.
TEST(SessionStart, PlayerSettingsChooseTheProgramsDisc) {
    cvx_test::TempDir tmp;
    const char* boots[] = {"SLES_111.11", "SLES_222.22", "SLES_333.33"};
    std::string discs, serials;
    for (const char* b : boots) {
        const fs::path d = make_disc(tmp / b, CVX_GUEST_DIR "/nk_lib.exe", b);
        discs += (discs.empty() ? "\"" : ", \"") + d.string() + "\"";
        // Turns a boot name into a serial by position: from "SLES_111.11" it takes 4 characters at
        // 0, 3 at 5 and 2 at 9, skipping the underscore and the dot, which gives "SLES-11111".
        serials += (serials.empty() ? "\"" : ", \"") + std::string(b, 4) + "-" + std::string(b + 5, 3) +
                   std::string(b + 9, 2) + "\"";
    }
    cvx_test::install_program(tmp / "bin");
    // program_discs counts from 1, so [1, 2] gives this program the first two discs and leaves
    // SLES-33333 to another program of the set.
    std::ofstream(tmp / "bin" / "game.toml") << "[game]\nname = \"Set\"\nid = \"SLES-11111\"\nexe = \"x.exe\"\n"
                                             << "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                             << "discs = [" << discs << "]\ndisc_serials = [" << serials << "]\n"
                                             << "program_discs = [1, 2]\n[reriduiler]\nseeds = \"seeds.txt\"\n";
    // A selected number beyond the set, 9, ends on the program's last disc, SLES-22222. A
    // remembered path is honoured for disc two, but disc three is outside program_discs, so the
    // first disc is mounted and the reason printed.
    const struct {
        std::string settings, serial, line;
    } cases[] = {
        {"", "SLES-11111", ""},
        {"[disc]\nselected = 9\n", "SLES-22222", ""},
        {"[disc]\npath = \"" + (tmp / boots[1] / "disc.cue").string() + "\"\n", "SLES-22222", ""},
        {"[disc]\npath = \"" + (tmp / boots[2] / "disc.cue").string() + "\"\n", "SLES-11111",
         "corvantix: the remembered disc belongs to another program of this set; mounting this program's own disc "
         "instead\n"},
    };
    for (const auto& c : cases) {
        std::ofstream(tmp / "bin" / "settings.toml", std::ios::trunc) << c.settings;
        std::string out;
        // Neither --game nor --disc is passed, and the working directory is not the bin folder.
        // Both toml files must therefore be found beside the program.
        const int rc = cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(tmp / "bin" / "corvantix") +
                                                 " --headless 2>&1",
                                             &out);
        EXPECT_EQ(rc, 0) << c.settings << out;
        EXPECT_TRUE(has(out, "corvantix: disc region PAL (serial " + c.serial + ")\n")) << c.settings << out;
        if (!c.line.empty()) {
            EXPECT_TRUE(has(out, c.line)) << out;
        }
    }
}

// A homebrew disc given the README's minimal game.toml, beside a copy of the program as a player
// has it: no [reriduiler] block (this build translates nothing), the executable's values as
// discinfo prints them, an id that names the game but is no disc serial. The disc carries no
// serial and still starts on the configured road; an id in a serial's shape still asks the disc
// for that serial.
TEST(SessionStart, HomebrewDiscStartsWithTheReadmesMinimalGameToml) {
    cvx_test::TempDir tmp;
    const fs::path guest = build_guest(tmp.path(), "k_printf(\"homebrew ran\\n\");");
    const fs::path disc = make_disc(tmp / "disc", guest, "PSX.EXE");
    std::string info;
    // ASSERT stops the test here, because every value written to game.toml further down is parsed
    // from this output.
    ASSERT_EQ(cvx_test::run_command(q(CVX_BINARY_DIR "/src/discinfo") + " " + q(disc), &info), 0) << info;
    unsigned pc = 0, text = 0, size = 0;
    const size_t at = info.find("  pc ");
    ASSERT_NE(at, std::string::npos) << info;
    // %*x reads the gp value without storing or counting it, so a full match returns 3 although
    // four numbers are read. The text field has the form address+size.
    ASSERT_EQ(std::sscanf(info.c_str() + at, "  pc %x gp %*x text %x+%x", &pc, &text, &size), 3) << info;

    const fs::path bin = tmp / "bin";
    const fs::path program = cvx_test::install_program(bin);
    const auto write = [&](const std::string& id) {
        // Large enough: with eight hex digits in each value the three lines take 71 characters
        // plus the terminator.
        char values[160];
        std::snprintf(values, sizeof values, "load_address = \"%08X\"\nentry_pc = \"%08X\"\ntext_size = \"%X\"\n", text,
                      pc, size);
        std::ofstream(bin / "game.toml") << "[game]\nname = \"My homebrew\"\nid = \"" << id
                                         << "\"\nexe = \"PSX.EXE\"\n" << values << "[runtime]\nidle_skip = true\n";
    };
    const auto run = [&]() {
        RunResult r;
        r.status = cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(program) +
                                             " --no-launcher --headless --disc " + q(disc) + " 2>&1",
                                         &r.out);
        return r;
    };
    write("my-homebrew");
    const RunResult ok = run();
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(has(ok.out, "homebrew ran\n")) << ok.out;
    EXPECT_TRUE(has(ok.out, "corvantix: loaded game config " + (bin / "game.toml").string() + " (My homebrew, my-homebrew)\n"))
        << ok.out;
    EXPECT_TRUE(has(ok.out, "corvantix: idle_skip enabled\n")) << ok.out;
    EXPECT_FALSE(has(ok.out, "start refused")) << ok.out;

    // Four letters, a dash and five digits have the shape of a serial, unlike "my-homebrew". The
    // same disc, which booted a moment ago, is now refused because it has no serial to compare.
    write("SLUS-01234");
    const RunResult refused = run();
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(has(refused.out, "Disc verification failed: No serial was found on this disc. This build needs SLUS-01234.\n"))
        << refused.out;
}

}  // namespace
