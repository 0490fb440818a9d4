// BIOS image look-up by console model token.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/bios_resolve.h"
#include "host/runtime_files.h"
#include "base/hash_crc32.h"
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

// Relative requests are looked for beside the executable and in the folders above it; absolute
// ones that do not exist come back unchanged, as do relative ones found nowhere.
TEST(BiosResolve, RequestsAreFoundBesideAndAboveTheExecutable) {
    cvx_test::TempDir tmp;
    cvx_test::write_file(tmp / "given.bin", std::vector<uint8_t>(16));
    EXPECT_EQ(CorvantixV4::resolve_bios_path((tmp / "given.bin").c_str(), nullptr), tmp / "given.bin");
    EXPECT_EQ(CorvantixV4::resolve_bios_path((tmp / "absent.bin").c_str(), nullptr), tmp / "absent.bin");
    EXPECT_EQ(CorvantixV4::resolve_bios_path("cvx-no-such-folder/absent.bin", nullptr),
              fs::path("cvx-no-such-folder/absent.bin"));
    EXPECT_EQ(CorvantixV4::resolve_bios_path("", nullptr), fs::path());

    // One folder above the executable's (the test binary's) folder.
    const fs::path above = CorvantixV4::exe_dir_from_argv(nullptr).parent_path() / "cvx-bios-above-test";
    fs::create_directories(above);
    cvx_test::write_file(above / "SCPH-1001.bin", std::vector<uint8_t>(16));
    EXPECT_EQ(CorvantixV4::resolve_bios_path("cvx-bios-above-test/SCPH-1001.bin", nullptr),
              above / "SCPH-1001.bin");
    // A same-model image under another name, in a folder above.
    EXPECT_EQ(CorvantixV4::resolve_bios_path("cvx-bios-above-test/PSX-1001.bin", nullptr), above / "SCPH-1001.bin");
    fs::remove_all(above);
}

// A file is a BIOS this build accepts only by size and CRC-32; the player is told the size and
// CRC of one that is not.
TEST(BiosResolve, MismatchNamesTheSizeAndCrc) {
    cvx_test::TempDir tmp;
    std::vector<uint8_t> random(512 * 1024);
    uint32_t x = 12345;
    for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    cvx_test::write_file(tmp / "random.bin", random);
    cvx_test::write_file(tmp / "short.bin", std::vector<uint8_t>(524287, 0x5A));
    cvx_test::write_file(tmp / "empty.bin", {});
    char crc_random[9], crc_short[9];
    std::snprintf(crc_random, sizeof crc_random, "%08X", crc32_compute(random.data(), random.size()));
    const std::vector<uint8_t> short_bytes(524287, 0x5A);
    std::snprintf(crc_short, sizeof crc_short, "%08X", crc32_compute(short_bytes.data(), short_bytes.size()));
    const struct {
        fs::path file;
        std::string says;
    } cases[] = {
        {tmp / "random.bin", std::string("That BIOS (524288 bytes, CRC32 ") + crc_random + ")"},
        {tmp / "short.bin", std::string("That BIOS (524287 bytes, CRC32 ") + crc_short + ")"},
        {tmp / "empty.bin", "That BIOS (0 bytes, CRC32 00000000)"},
        {tmp / "missing.bin", "That BIOS (0 bytes, CRC32 00000000)"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(CorvantixV4::validate_bios_for_launch(c.file)) << c.file;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("corvantix: BIOS Mismatch: " + c.says + " is not an image this build was compiled from."),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("This build accepts: "), std::string::npos) << err;
    }
}

// A backend registered for an image: the file matching it activates it; a wrong file given on
// the command line is reported and the start falls back to the built-in backend, which in this
// build needs no file; with the fall-back forbidden there is no BIOS and the picker's hint shows.
TEST(BiosResolve, RuntimeChoiceAndFallBack) {
    cvx_test::TempDir tmp;
    std::vector<uint8_t> image(512 * 1024);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    cvx_test::write_file(tmp / "retail.bin", image);
    cvx_test::write_file(tmp / "wrong.bin", std::vector<uint8_t>(512 * 1024, 1));
    static PsxBiosImage desc{};
    desc.size = static_cast<uint32_t>(image.size());
    desc.crc32 = crc32_compute(image.data(), image.size());
    desc.image_id = "TESTRETAIL";
    static PsxBiosBackend backend{};
    backend.image = &desc;
    backend.name = "TESTRETAIL";
    const uint32_t saved_count = psx_bios_registry_count;
    ASSERT_EQ(psx_bios_register(&backend), 1);

    EXPECT_EQ(CorvantixV4::bios_backend_for_file(tmp / "retail.bin", nullptr, nullptr), &backend);
    EXPECT_EQ(CorvantixV4::bios_accepted_images().rfind("TESTRETAIL (512 KB)", 0), 0u)
        << CorvantixV4::bios_accepted_images();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CorvantixV4::resolve_bios_for_runtime((tmp / "retail.bin").c_str(), nullptr, true), tmp / "retail.bin");
    EXPECT_EQ(psx_bios_active, &backend);

    // The remembered choice decides when the request is not to be used.
    CorvantixV4::write_cached_path(nullptr, "bios.cfg", tmp / "retail.bin");
    EXPECT_EQ(CorvantixV4::resolve_bios_for_runtime((tmp / "wrong.bin").c_str(), nullptr, false), tmp / "retail.bin");
    fs::remove(CorvantixV4::sidecar_cfg_path(nullptr, "bios.cfg"));

    EXPECT_TRUE(CorvantixV4::resolve_bios_for_runtime((tmp / "wrong.bin").c_str(), nullptr, true).empty());
    EXPECT_TRUE(CorvantixV4::bios_runtime_builtin_without_image()) << "fell back to the built-in backend";
    EXPECT_EQ(psx_bios_active, psx_bios_bundled());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("BIOS Mismatch: That BIOS (524288 bytes, CRC32 "), std::string::npos) << err;

    CorvantixV4::bios_set_openbios_allowed(false);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(CorvantixV4::resolve_bios_for_runtime(nullptr, nullptr, false).empty());
    EXPECT_FALSE(CorvantixV4::bios_runtime_builtin_without_image());
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Corvantix — PlayStation BIOS needed: Corvantix requires a PlayStation BIOS."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Supply it on the command line:  --bios <path>"), std::string::npos) << err;
    CorvantixV4::bios_set_openbios_allowed(true);

    psx_bios_registry[saved_count] = nullptr;
    psx_bios_registry_count = saved_count;
    psx_bios_activate(psx_bios_bundled());
    EXPECT_EQ(CorvantixV4::bios_accepted_images(), "(this build ships its own BIOS)");
}

}  // namespace
