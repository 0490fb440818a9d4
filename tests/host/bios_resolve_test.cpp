// BIOS image look-up by console model token.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/bios_resolve.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using CorvantixV4::bios_model_token;
using CorvantixV4::resolve_bios_rom;

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(BiosResolve, ModelTokens) {
    EXPECT_EQ(bios_model_token("SCPH-1001.bin"), "1001");
    EXPECT_EQ(bios_model_token("dir/scph1001.BIN"), "SCPH1001");
    EXPECT_EQ(bios_model_token("SCPH_1001.ROM"), "SCPH_1001");
    EXPECT_EQ(bios_model_token("model-.bin"), "");
}

TEST(BiosResolve, SameModelBesideOrInBiosFolder) {
    cvx_test::TempDir tmp;
    touch(tmp / "scph1001.BIN");
    touch(tmp / "SCPH_1001.ROM");
    EXPECT_EQ(resolve_bios_rom(tmp / "SCPH-1001.bin"), tmp / "SCPH-1001.bin");  // no token match
    touch(tmp / "PSX-1001.rom");
    EXPECT_EQ(resolve_bios_rom(tmp / "SCPH-1001.bin"), tmp / "PSX-1001.rom");

    touch(tmp / "bios" / "bios" / "scph-5501.BIN");
    EXPECT_EQ(resolve_bios_rom(tmp / "bios" / "SCPH-5501.bin"), tmp / "bios" / "bios" / "scph-5501.BIN");

    touch(tmp / "x" / "SCPH-7001.img");
    fs::create_directories(tmp / "x" / "PSX-7001.bin");  // a folder named like a match
    EXPECT_EQ(resolve_bios_rom(tmp / "x" / "SCPH-7001.bin"), tmp / "x" / "SCPH-7001.bin");

    touch(tmp / "odd.dat");
    EXPECT_EQ(resolve_bios_rom(tmp / "odd.dat"), tmp / "odd.dat");
}

TEST(BiosResolve, RuntimeResolutionNeedsAnExistingFile) {
    cvx_test::TempDir tmp;
    EXPECT_TRUE(CorvantixV4::resolve_bios_for_runtime(tmp / "bios" / "openbios.bin", nullptr).empty());
    fs::create_directories(tmp / "bios");
    cvx_test::write_file(tmp / "bios" / "openbios.bin", std::vector<uint8_t>(512 * 1024));
    const fs::path exe = tmp / "bin" / "corvantix";
    // relative to the executable's parent folder
    EXPECT_EQ(CorvantixV4::resolve_bios_for_runtime("bios/openbios.bin", exe.c_str()), tmp / "bios" / "openbios.bin");
    EXPECT_TRUE(CorvantixV4::bios_image_usable(tmp / "bios" / "openbios.bin"));
    cvx_test::write_file(tmp / "short.bin", std::vector<uint8_t>(1000));
    EXPECT_FALSE(CorvantixV4::bios_image_usable(tmp / "short.bin"));
}

}  // namespace
