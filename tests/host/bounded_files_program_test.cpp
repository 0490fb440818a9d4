// Files the installed program parses at every start hold a bounded count of keys and tables: a
// translation table or a game.toml past its bound is refused by name before the parser spends
// seconds and hundreds of megabytes on it, and one within its bound still loads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

void write_entries(const fs::path& file, int count) {
    std::ofstream out(file);
    for (int i = 0; i < count; ++i)
        out << "[[entry]]\nsrc_hex = \"" << std::hex << (0x10000000 + i) << std::dec << "\"\nen = \"text " << i << "\"\n";
}

void write_game(const fs::path& file, int tables) {
    std::ofstream out(file);
    out << "[game]\nname = \"Demo\"\nexe = \"x.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\ndisc = \""
        << kDemo.string() << "\"\n";
    for (int i = 0; i < tables; ++i) out << "[extra" << i << "]\n";
}

TEST(BoundedFilesProgram, TablesPastTheirBoundAreRefusedByName) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    fs::create_directories(dir / "bin" / "translations");
    fs::create_directories(dir / "cfg");
    const struct {
        const char* name;
        int entries, tables;  // translation entries, game.toml tables (-1: no game.toml)
        int status;
        std::string said;
    } cases[] = {
        {"translation past its bound", 20000, -1, 0,
         "[xlate] skipped " + (dir / "bin" / "translations" / "t.toml").string() +
             ": holds more than 16384 tables, more than a translation table may have; not read\n"},
        {"translation within it", 2000, -1, 0, "[xlate] loaded 2000 entries"},
        {"game.toml past its bound", 0, 5000, 1,
         "corvantix: failed to load --game " + (dir / "cfg" / "game.toml").string() +
             ": holds more than 4096 tables, more than a game configuration may have; not read\n"},
        {"game.toml within it", 0, 1000, 0, "corvantix: loaded game config " + (dir / "cfg" / "game.toml").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "bin" / "translations" / "t.toml");
        if (c.entries) write_entries(dir / "bin" / "translations" / "t.toml", c.entries);
        std::string args = "--disc " + cvx_test::shell_quote(kDemo);
        if (c.tables >= 0) {
            write_game(dir / "cfg" / "game.toml", c.tables);
            args = "--game " + cvx_test::shell_quote(dir / "cfg" / "game.toml");
        }
        std::string out;
        const int status = cvx_test::run_command("cd " + cvx_test::shell_quote(dir.path()) + " && timeout 60 " +
                                                     cvx_test::shell_quote(exe) +
                                                     " --no-launcher --headless --exit-at-frame 3 " + args + " 2>&1",
                                                 &out);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_TRUE(cvx_test::contains(out, c.said)) << out;
    }
}

// A mod selection of dotted keys makes two tables a key (k1 and k1.x for k1.x.y = 1): 250,000
// of them cost the parser over ten seconds at every start. It is refused by name, once, as the
// same count of [[package]] tables is, and the start costs next to nothing more than without it.
TEST(BoundedFilesProgram, AModSelectionOfDottedKeysIsRefusedByNameOnce) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path state = dir / "bin" / "mods" / "state.toml";
    auto start = [&](std::string* out) {
        const auto t0 = std::chrono::steady_clock::now();
        const int status = cvx_test::run_command("cd " + cvx_test::shell_quote(dir.path()) + " && timeout 120 " +
                                                     cvx_test::shell_quote(exe) +
                                                     " --no-launcher --headless --exit-at-frame 3 --disc " +
                                                     cvx_test::shell_quote(kDemo) + " 2>&1",
                                                 out);
        EXPECT_EQ(status, 0) << *out;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::string out;
    const double without = start(&out);
    fs::create_directories(state.parent_path());
    {
        std::ofstream f(state);
        f << "format_version = 2\n";
        for (int i = 0; i < 250000; ++i) f << "k" << i << ".x.y = 1\n";
    }
    const std::string text = cvx_test::read_text(state);
    const double with = start(&out);
    const std::string said = "corvantix: " + state.string() +
                             ": holds more than 32768 tables, more than a mod selection may have; not read (no mod is "
                             "selected from it, and it is kept as it is)\n";
    EXPECT_TRUE(cvx_test::contains(out, said)) << out;
    size_t named = 0;
    for (size_t at = out.find(state.string()); at != std::string::npos; at = out.find(state.string(), at + 1)) ++named;
    EXPECT_EQ(named, 1u) << out;
    EXPECT_EQ(cvx_test::read_text(state), text);  // kept as it is
    // The count stops at the bound, so the refusal costs milliseconds; two seconds is far past that
    // on any machine and far below the parse it spares.
    EXPECT_LT(with, without + 2.0) << "with " << with << " s, without " << without << " s";
    std::printf("[BENCH] start with a 250,000-dotted-key mods/state.toml: %.3f s, without: %.3f s\n", with, without);
}

}  // namespace
