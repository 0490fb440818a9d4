// A derived disc whose decoded image fails its checksum, started twice by the installed program:
// the first start decodes and refuses it, the second refuses it at once without decoding again;
// the first also sweeps what killed decodes left in the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

TEST(DerivedDiscProgram, AFailedChecksumIsNotDecodedAgainAtTheNextStart) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path pkg = dir / "bin" / "mods" / "installed" / "wrong" / "1.0.0";
    fs::create_directories(pkg);
    std::vector<uint8_t> out = cvx_test::read_file(kDemo);
    out.resize(65536);
    cvx_test::write_file(dir / "out.iso", out);
    ASSERT_EQ(cvx_test::run_command("xdelta3 -e -s " + cvx_test::shell_quote(kDemo) + " " +
                                    cvx_test::shell_quote(dir / "out.iso") + " " + cvx_test::shell_quote(pkg / "disc.vcdiff")),
              0);
    std::string sha;
    ASSERT_EQ(cvx_test::run_command("sha256sum " + cvx_test::shell_quote(pkg / "disc.vcdiff"), &sha), 0);
    // The right size, but not the image the delta makes.
    std::ofstream(pkg / "manifest.toml") << "format_version = 1\nid = \"wrong\"\nversion = \"1.0.0\"\nname = \"Wrong\"\n\n"
                                            "[[target]]\ngame_id = \"*\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\n"
                                            "patch_sha256 = \""
                                         << sha.substr(0, 64) << "\"\noutput_size = 65536\noutput_sha256 = \""
                                         << std::string(64, 'a') << "\"\n";
    std::ofstream(dir / "bin" / "mods" / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"wrong\"\nenabled = true\n";
    const std::string run = "cd " + cvx_test::shell_quote(dir.path()) + " && CORVANTIX_XDELTA3=/usr/bin/xdelta3 timeout 60 " +
                            cvx_test::shell_quote(exe) + " --no-launcher --headless --exit-at-frame 3 --disc " +
                            cvx_test::shell_quote(kDemo) + " 2>&1";
    // Images decodes killed half-way left in the cache: taken at the next decode once older than
    // any decode lasts, unless the start that made one still runs.
    const fs::path cache = dir / "bin" / "mods" / "cache";
    fs::create_directories(cache);
    const std::string gone = std::to_string(cvx_test::dead_pid()), alive = std::to_string(::getpid());
    const struct {
        std::string name;
        int age_seconds;
        bool kept;
    } leftovers[] = {{"0123abcd.tmp." + gone, 3600, false},
                     {"4567abcd.tmp." + gone, 5, true},
                     {"89abcdef.tmp." + alive, 3600, true},
                     // A sidecar's own temporary, cut short by a kill, goes as the image's does.
                     {std::string(64, 'c') + ".bin.verified." + gone + ".1a2b.tmp", 3600, false},
                     {std::string(64, 'd') + ".bin.verified." + alive + ".1a2b.tmp", 3600, true}};
    for (const auto& l : leftovers) {
        cvx_test::write_file(cache / l.name, std::vector<uint8_t>(4096, 0x5A));
        fs::last_write_time(cache / l.name, fs::file_time_type::clock::now() - std::chrono::seconds(l.age_seconds));
    }
    std::string first, second;
    EXPECT_NE(cvx_test::run_command(run, &first), 0) << first;
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(cache / l.name), l.kept) << l.name;
    EXPECT_TRUE(cvx_test::contains(first, "corvantix: building derived disc for wrong...")) << first;
    EXPECT_TRUE(cvx_test::contains(first, "wrong: derived disc checksum failed\n")) << first;
    EXPECT_NE(cvx_test::run_command(run, &second), 0) << second;
    EXPECT_FALSE(cvx_test::contains(second, "building derived disc")) << "decoded again\n" << second;
    EXPECT_TRUE(cvx_test::contains(second, "wrong: derived disc checksum failed (at an earlier start, from this package "
                                           "version, disc and decoder; not decoded again until one of them changes)"))
        << second;
}

}  // namespace
