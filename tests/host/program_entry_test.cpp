// The program's first steps, run as a user would: a retired precision switch, the plugin audit
// mode and command-line faults all end the process before a session is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own: what a run writes beside the program never lands
// in the build's folder.
std::string exe() {
    // Both statics are built once, on the first call, and shared by every later run. The folder
    // must be declared before the copy, whose initializer installs into it.
    static const cvx_test::TempDir dir;
    static const std::string copy = cvx_test::install_program(dir / "bin").string();
    return copy;
}

struct Outcome {
    int status;
    std::string out;
};

// The shell splits args into words, while cwd stands in single quotes and so must not contain one.
// The env assignment precedes timeout, which passes it on to the program. Relative paths in args,
// such as "mods", resolve against cwd. Standard error is merged into out, so messages are found
// whichever stream they use.
Outcome run(const fs::path& cwd, const std::string& env, const std::string& args) {
    Outcome r;
    r.status = cvx_test::run_command("cd '" + cwd.string() + "' && " + env + " timeout 20 '" + exe() + "' " + args +
                                         " 2>&1",
                                     &r.out);
    return r;
}

bool has(const std::string& text, const std::string& what) { return cvx_test::contains(text, what); }

TEST(ProgramEntry, RetiredPrecisionSwitchEndsTheStart) {
    cvx_test::TempDir tmp;
    const Outcome r = run(tmp.path(), "PSX_PGXP_DATAFLOW=1", "--headless --disc none.cue");
    // The exact 1 also rules out a hang, for which timeout would return 124.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Deprecated PGXP method: PSX_PGXP_DATAFLOW")) << r.out;
    EXPECT_FALSE(has(r.out, "main() entered")) << "checked before anything else";
    // An "off" value is no reason to stop.
    const Outcome off = run(tmp.path(), "PSX_PGXP_DATAFLOW=off", "--headless --disc");
    EXPECT_FALSE(has(off.out, "Deprecated PGXP method")) << off.out;
}

TEST(ProgramEntry, CommandLineFaultsEndStartUpWithAMessage) {
    cvx_test::TempDir tmp;
    struct Case {
        const char* args;
        const char* says;
    };
    // In the last two cases the option is the final word, so nothing follows that could be taken
    // as its value.
    const Case cases[] = {
        {"--headless --capture-size 63x480", "bad --capture-size '63x480'"},
        {"--headless --capture-out", "--capture-out needs a value"},
        {"--headless --bios", "--bios needs a value"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(tmp.path(), "", c.args);
        // A run stopped by timeout would be non-zero too, so the two message checks below are what
        // tie the exit to the refused argument.
        EXPECT_NE(r.status, 0) << c.args << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
        EXPECT_TRUE(has(r.out, "corvantix: start-up ended: ")) << r.out;
        EXPECT_FALSE(has(r.out, "loading BIOS")) << "a refused value never becomes the BIOS path";
    }
}

TEST(ProgramEntry, PluginAuditSaysWhatItChecked) {
    cvx_test::TempDir tmp;
    fs::create_directories(tmp / "mods" / "a");
    // The stream is a temporary that closes at the end of this statement, so the appends below
    // find the text already on disk. It declares five plugins and the loop adds nine, 14 in all.
    std::ofstream(tmp / "mods" / "a" / "manifest.toml")
        << "format_version = 5\nid = \"a.pkg\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\n[[plugin]]\nfeature = \"main\"\nid = \"psx.example\"\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"wendo.timing\"\n[[plugin]]\nfeature = \"main\"\nid = \"wendo.loading\"\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"wendo.widescreen\"\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"psx.playable-replays\"\n";
    // The built-in enhancement and site plugins are registered too.
    for (const char* id : {"psx.fast-loading", "psx.cd-speed", "psx.debug-server", "psx.bezel", "psx.8mb-ram",
                           "psx.hd-textures", "psx.draw-distance", "psx.immediates", "psx.gte-capture"})
        std::ofstream(tmp / "mods" / "a" / "manifest.toml", std::ios::app)
            << "[[plugin]]\nfeature = \"main\"\nid = \"" << id << "\"\n";
    // With no folder named, nothing is declared, and the audit must still report FAIL: having
    // found no manifest does not count as a pass.
    const Outcome none = run(tmp.path(), "", "--audit-mod-plugins");
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(has(none.out, "mod plugin audit: 0 manifest(s), 0 declared id(s), 13 registered id(s)\n")) << none.out;
    EXPECT_TRUE(has(none.out, "mod plugin audit: FAIL\n"));

    // psx.example is declared and registered by nothing: a plan with it would refuse the start.
    const Outcome unregistered = run(tmp.path(), "", "--audit-mod-plugins mods");
    EXPECT_EQ(unregistered.status, 1) << unregistered.out;
    EXPECT_TRUE(has(unregistered.out, "mod plugin audit: 1 manifest(s), 14 declared id(s), 13 registered id(s)"))
        << unregistered.out;
    EXPECT_TRUE(has(unregistered.out, "  UNREGISTERED (a plan with it refuses the start): psx.example\n"))
        << unregistered.out;
    EXPECT_TRUE(has(unregistered.out, "mod plugin audit: FAIL\n"));

    {
        std::ifstream in(tmp / "mods" / "a" / "manifest.toml");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string example = "[[plugin]]\nfeature = \"main\"\nid = \"psx.example\"\n";
        // The string must match the manifest byte for byte. Otherwise find returns npos and erase
        // throws std::out_of_range.
        text.erase(text.find(example), example.size());
        // Opening for writing truncates the file, so this has to come after the whole text is in
        // memory.
        std::ofstream(tmp / "mods" / "a" / "manifest.toml") << text;
    }
    const Outcome ok = run(tmp.path(), "", "--audit-mod-plugins mods");
    EXPECT_EQ(ok.status, 0) << ok.out;
    // Removing psx.example takes the declared count from 14 to 13, and each remaining id is
    // registered.
    EXPECT_TRUE(has(ok.out, "mod plugin audit: 1 manifest(s), 13 declared id(s), 13 registered id(s)")) << ok.out;
    EXPECT_TRUE(has(ok.out, "mod plugin audit: PASS\n"));
    EXPECT_FALSE(has(ok.out, "native kernel")) << "nothing else of start-up runs";

    // "mods" has just passed by itself, so the failure here comes from "gone", which was never
    // created: one bad folder fails the whole audit.
    const Outcome missing = run(tmp.path(), "", "--audit-mod-plugins mods gone --headless");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing.out, "  manifest error: gone: not a directory\n")) << missing.out;
}

TEST(ProgramEntry, HelpListsTheOptionsAndStartsNothing) {
    // The program as a user has it, alone in a fresh folder with a disc set up beside it (the
    // start that would otherwise follow plays it).
    cvx_test::TempDir tmp;
    // This local hides the exe() helper on purpose of the listing below: the shared copy lies
    // outside tmp, and its folder may already hold what other tests' runs wrote.
    const fs::path exe = cvx_test::install_program(tmp / "bin");
    std::ofstream(tmp / "bin" / "disc.cfg") << "game.iso\n";
    const auto listing = [&] {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
            files.push_back(fs::relative(e.path(), tmp.path()).string());
        // Directory iteration has no defined order, so the names are sorted to make two listings
        // comparable. Only paths are compared: a created or deleted file shows up, a rewritten one
        // does not.
        std::sort(files.begin(), files.end());
        return files;
    };
    // Taken after the program and disc.cfg are in place and before the first run, so any
    // difference later is the program's doing.
    const std::vector<std::string> before = listing();
    for (const char* word : {"--help", "-h"}) {
        std::string out;
        const int status = cvx_test::run_command("cd " + cvx_test::shell_quote(tmp.path()) +
                                                     " && env -u DISPLAY PSX_NO_LAUNCHER=1 timeout 20 " +
                                                     cvx_test::shell_quote(exe) + " " + word + " 2>&1",
                                                 &out);
        EXPECT_EQ(status, 0) << word << "\n" << out;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. With both streams merged, it also fails if anything is printed ahead of the
        // usage text.
        EXPECT_EQ(out.rfind("Usage: corvantix [options]", 0), 0u) << out;
        EXPECT_TRUE(has(out, "  --no-launcher ")) << out;
        EXPECT_FALSE(has(out, "main() entered")) << out;
        // Nothing of a start: no settings, no cards, no run report beside the program.
        EXPECT_EQ(listing(), before) << word;
    }
}

TEST(ProgramEntry, BootTimingMarksWhenAsked) {
    cvx_test::TempDir tmp;
    // An option lacking its value ends the run early, which is enough here because the mark is
    // expected before that fault stops the start.
    const Outcome quiet = run(tmp.path(), "", "--headless --bios");
    EXPECT_FALSE(has(quiet.out, "[boot-timing]"));
    const Outcome r = run(tmp.path(), "PSX_LAUNCHER_BOOT_TIMING=1", "--headless --bios");
    // Both times are expected to print as 0.0, which lets the line be matched as fixed text,
    // column padding included.
    EXPECT_TRUE(has(r.out, "[boot-timing] +    0.0 ms  total     0.0 ms  host:main_enter\n")) << r.out;
}

}  // namespace
