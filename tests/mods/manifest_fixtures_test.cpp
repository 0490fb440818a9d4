// The manifest reader against the fixtures in tests/mods/manifests: each file's first line says
// the message it must fail with ("# expect: <message>"), "ok", "@toml" (the TOML library's own
// message for a well-formed file) or "@syntax" (not TOML at all). Python's tomllib is the outside
// judge of which fixtures are well-formed TOML.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_manifest.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// Runs read_manifest over the .toml fixtures and compares its result and error text with the
// expectation on each fixture's first line. expectation and fixtures supply the first test with
// its cases, and a second test has a Python script sort the same directory into loadable and
// unloadable TOML. The last test reads a few valid manifests into one reused record and checks the
// fields they fill.
const fs::path kFixtures = fs::path(CVX_SOURCE_DIR) / "tests" / "mods" / "manifests";

// A file that cannot be opened, is empty or lacks the prefix gives an empty string, which the
// caller reports as a failure, so a fixture without an expectation cannot slip through.
std::string expectation(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    const std::string prefix = "# expect: ";
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test; "# expect: ok" loses its 10-character prefix and gives "ok".
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "";
}

std::vector<fs::path> fixtures() {
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(kFixtures))
        if (e.path().extension() == ".toml") all.push_back(e.path());
    // Directory iteration has no defined order; sorting makes failures appear in the same order on
    // each run.
    std::sort(all.begin(), all.end());
    return all;
}

TEST(ManifestFixtures, EachFixtureGivesItsMessage) {
    const std::vector<fs::path> all = fixtures();
    // With a wrong or empty directory the loop below would check nothing and pass, so at least 101
    // fixtures must be found.
    ASSERT_GT(all.size(), 100u);
    for (const fs::path& f : all) {
        const std::string expect = expectation(f);
        ASSERT_FALSE(expect.empty()) << f;
        ModPackage pkg;
        std::string error;
        const bool ok = ModPackageManager::read_manifest(f, pkg, &error);
        if (expect == "ok") {
            EXPECT_TRUE(ok) << f.filename() << ": " << error;
        } else if (expect[0] == '@') {
            EXPECT_FALSE(ok) << f.filename();
            // For the "@" kinds the wording after the path is left open; the error must still
            // begin with the fixture's full path and ": ".
            EXPECT_EQ(error.rfind(f.string() + ": ", 0), 0u) << error;
        } else {
            EXPECT_FALSE(ok) << f.filename();
            EXPECT_EQ(error, f.string() + ": " + expect) << f.filename();
        }
    }
}

// The script lists a fixture when loading succeeds although it is marked "@syntax", or fails
// although it is not. Fixtures marked "@toml" or with a plain message must therefore load in
// Python, since what the reader rejects there is not the basic syntax.
TEST(ManifestFixtures, TomllibAgreesWhichFixturesAreToml) {
    const std::string script =
        "import sys, tomllib, pathlib\n"
        "bad = []\n"
        "for p in sorted(pathlib.Path(sys.argv[1]).glob('*.toml')):\n"
        "    syntax = p.read_text().splitlines()[0].endswith('@syntax')\n"
        "    try:\n"
        "        tomllib.loads(p.read_text()); loads = True\n"
        "    except tomllib.TOMLDecodeError:\n"
        "        loads = False\n"
        "    if loads == syntax: bad.append(p.name)\n"
        "print(' '.join(bad))\n";
    cvx_test::TempDir tmp;
    std::ofstream(tmp / "check.py") << script;
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 '" + (tmp / "check.py").string() + "' '" + kFixtures.string() + "'", &out),
              0);
    // Joining an empty list prints just the newline, so this output means that no fixture was
    // listed.
    EXPECT_EQ(out, "\n");
}

TEST(ManifestFixtures, ValidManifestsFillTheRecord) {
    ModPackage p;
    std::string error;
    // The record p is reused by the later reads. Exact sizes further down, such as 4 options after
    // ok_v4_fields.toml has already filled at least one, hold only if a read replaces what the
    // previous one left.
    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_v1_legacy.toml", p, &error)) << error;
    ASSERT_EQ(p.feature.size(), 1u);
    EXPECT_EQ(p.feature[0].id, "legacy");
    EXPECT_EQ(p.feature[0].name, "Test");
    EXPECT_TRUE(p.feature[0].legacy);
    ASSERT_EQ(p.patch.size(), 1u);
    EXPECT_EQ(p.patch[0].feature, "legacy");
    EXPECT_EQ(p.patch[0].offset, 0x80010000);
    EXPECT_EQ(p.patch[0].replace, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(p.root, kFixtures);

    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_v4_fields.toml", p, &error)) << error;
    ASSERT_EQ(p.patch[0].fields.size(), 2u);
    EXPECT_EQ(p.patch[0].fields[1].replace, (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_TRUE(p.patch[0].has_when_integer);
    EXPECT_EQ(p.patch[0].when_integer_op, ModIntegerPredicateOp::lt);
    EXPECT_EQ(p.option[0].default_value, "2");

    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_v6_channel.toml", p, &error)) << error;
    EXPECT_EQ(p.feature[0].channel, ModChannel::experimental);  // inherits the package's channel
    EXPECT_EQ(p.feature[1].channel, ModChannel::developer);

    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_v7_requirement.toml", p, &error)) << error;
    EXPECT_EQ(p.requirement[0].version, "*");
    EXPECT_EQ(p.requirement[0].conditions.at("n"), "2");

    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_v10_resource_overlay.toml", p, &error)) << error;
    ASSERT_EQ(p.overlay.size(), 1u);
    EXPECT_EQ(p.overlay[0].size, 20);
    EXPECT_TRUE(p.overlay[0].has_when_feature);
    // Together with the flag above, this tells a condition that wants the feature off from an
    // overlay with no condition.
    EXPECT_FALSE(p.overlay[0].when_feature_enabled);

    // A boolean default written as a TOML boolean or as text means the same.
    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_bool_defaults.toml", p, &error)) << error;
    ASSERT_EQ(p.option.size(), 4u);
    for (const auto& [index, value] : std::vector<std::pair<size_t, std::string>>{{0, "true"}, {1, "false"}, {2, "true"}, {3, "false"}})
        EXPECT_EQ(p.option[index].default_value, value) << p.option[index].id;

    ASSERT_TRUE(ModPackageManager::read_manifest(kFixtures / "ok_v11_vsync_host_only.toml", p, &error)) << error;
    EXPECT_TRUE(p.feature[0].host_only);
    EXPECT_FALSE(p.feature[1].host_only);
    EXPECT_TRUE(p.feature[1].vsync_off);
}

}  // namespace
