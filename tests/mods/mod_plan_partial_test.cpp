// What a plan that applies only in part says, through the built program on the demo disc: a RAM
// guard that fails names the disc side that stays applied, and raw-sector changes on an image
// that has no raw sectors are named as changing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

// One package, on by default, with the given [[patch]] tables.
void write_package(const fs::path& bin, const std::string& patches) {
    const fs::path pkg = bin / "mods" / "installed" / "partial" / "1.0.0";
    fs::create_directories(pkg);
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 5\nid = \"partial\"\nversion = \"1.0.0\"\nname = \"Partial\"\n\n"
                         "[[target]]\ngame_id = \"*\"\n\n"
                         "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" +
                             patches);
}

std::string boot(const fs::path& exe) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command(exe.string() + " --no-launcher --headless --disc " + kDemo.string() +
                                        " --exit-at-frame 10 2>&1",
                                    &out),
              0)
        << out;
    return out;
}

// The primary volume descriptor's "CD001" at user byte 16 * 2048 + 1: a disc write whose guard
// holds on every ISO9660 image and that changes nothing the demo reads.
const char* const kDiscWrite =
    "\n[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 32769\nexpected = \"4344303031\"\n"
    "replace = \"4344303031\"\n";

TEST(ModPlanPartial, AFailedRamGuardSaysTheDiscSideStaysApplied) {
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    // The boot executable's first word is never 0xFFFFFFFF.
    write_package(dir / "bin", std::string(kDiscWrite) +
                                   "\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                                   "expected = \"ffffffff\"\nreplace = \"00000000\"\n");
    const std::string out = boot(exe);
    EXPECT_NE(out.find("(expected-byte guard failed; booting unmodified)"), std::string::npos) << out;
    EXPECT_NE(out.find(": only its RAM writes are dropped; its disc side stays applied (1 disc write, 0 disc overlays)"),
              std::string::npos)
        << out;
}

TEST(ModPlanPartial, RawSectorChangesOnACookedImageAreNamedAsChangingNothing) {
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    write_package(dir / "bin", "\n[[patch]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = 0\nexpected = \"00\"\n"
                               "replace = \"ff\"\n");
    const std::string out = boot(exe);
    EXPECT_NE(out.find(": 1 disc_raw change targets 2352-byte sectors, which " + kDemo.string() +
                       " does not have (it holds 2048-byte sectors): it changes nothing; a package for this image "
                       "uses disc_user"),
              std::string::npos)
        << out;
    // Nor is it counted as applied: the plan's line says it was skipped, and why.
    EXPECT_NE(out.find(": nothing; skipped 1 disc_raw write (the image holds 2048-byte sectors only, so raw-sector "
                       "changes reach nothing)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(": 1 disc write"), std::string::npos) << out;

    // A plan of user-data changes alone says nothing of the kind.
    cvx_test::TempDir other;
    const fs::path plain = cvx_test::install_program(other / "bin");
    write_package(other / "bin", kDiscWrite);
    EXPECT_EQ(boot(plain).find("disc_raw"), std::string::npos);
}

}  // namespace
