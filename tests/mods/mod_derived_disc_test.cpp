// Derived discs with Debian's xdelta3 run by argument vector: a package's VCDIFF delta (made at
// test time with xdelta3 -e) turns the stock image into the cached derived disc at commit; later
// commits reuse it without a decoder, a damaged cache is rebuilt, and decoder failures and wrong
// outputs leave no temporary behind. Also the stock-range hashing behind overlay checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_counters.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace CorvantixV4;

namespace {

// Builds a stock image and a changed copy, installs a package holding the delta between them, and
// drives mod_runtime_commit with CORVANTIX_XDELTA3 naming the real decoder, a counting wrapper,
// failing shell scripts or a missing file. The first test is one long sequence: its steps rely on
// the cache, the state file and the environment variable as the steps before left them. The second
// test resolves a cue sheet to its image and hashes ranges of it against sha256sum.
std::string sha256sum(const fs::path& p) {
    std::string out;
    // The path enters the command unquoted, so callers must pass one without spaces or shell
    // characters.
    EXPECT_EQ(cvx_test::run_command("sha256sum " + p.string(), &out), 0);
    // The hex digest is the first 64 characters of the output; the file name follows it.
    return out.substr(0, 64);
}

// A linear congruential generator, so the same size and seed give the same bytes on each run. The
// 32-bit product wraps by design, and the top byte is taken because the low bits of such a
// generator repeat after short periods. With seed 7 the first state is 1025555898 and the first
// byte 61.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

void script(const fs::path& p, const std::string& body) {
    cvx_test::write_text(p, "#!/bin/sh\n" + body + "\n");
    // The decoder is started as a program, so the script needs the owner's execute bit.
    fs::permissions(p, fs::perms::owner_all);
}

bool no_temporaries(const fs::path& cache) {
    std::error_code ec;
    // With the error code overload a missing cache directory yields an empty iteration instead of
    // an exception, and so counts as having no temporaries.
    for (const auto& e : fs::directory_iterator(cache, ec))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) return false;
    return true;
}

TEST(ModDerivedDisc, RealDecoderBuildsOnceRebuildsDamageAndReportsFailures) {
    cvx_test::TempDir dir;
    const fs::path stock = dir / "stock.bin", modded = dir / "mod.bin";
    std::vector<uint8_t> bytes = pattern(300 * 2352, 7);
    cvx_test::write_file(stock, bytes);
    // XOR with a nonzero value changes each of these 4000 bytes, which lie in sectors 2 and 3.
    for (size_t i = 5000; i < 9000; ++i) bytes[i] ^= 0x5A;
    // One more sector makes the output 301 * 2352 = 707952 bytes against 705600 in the stock
    // image, so the two sizes cannot be mixed up unnoticed. From here on bytes holds the modded
    // image, and its size is what the manifest declares.
    bytes.resize(bytes.size() + 2352, 0x11);
    cvx_test::write_file(modded, bytes);
    const fs::path root = dir / "mods", pkg = root / "installed" / "dd" / "1.0.0";
    fs::create_directories(pkg);
    ASSERT_EQ(cvx_test::run_command("xdelta3 -e -s " + stock.string() + " " + modded.string() + " " +
                                    (pkg / "disc.vcdiff").string()),
              0);
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 14\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"dd\"\n\n[[target]]\ngame_id = "
                         "\"GAME\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                             sha256sum(pkg / "disc.vcdiff") + "\"\noutput_size = " + std::to_string(bytes.size()) +
                             "\noutput_sha256 = \"" + sha256sum(modded) + "\"\n");
    // The package starts disabled, so the first commits work on a plan without a derived disc.
    cvx_test::write_text(root / "state.toml", "format_version = 2\n\n[[package]]\nid = \"dd\"\nenabled = false\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, stock, &error)) << error;
    // The test compares against this starting value, not against zero, because the counter may
    // have moved before the commits.
    const int64_t hashed = psx_mod_counter_value("startup.disc_hash");
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_EQ(psx_mod_counter_value("startup.disc_hash"), hashed + 1) << "the same disc is measured once";
    // Kept to show below that a failed commit leaves this plan in place.
    const std::string empty_fp = mod_runtime_state().committed.fingerprint;
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());

    // The selection save fails after the build: the old plan stays committed.
    ASSERT_TRUE(mod_runtime_manager().set_enabled("dd", true, &error)) << error;
    fs::remove(root / "state.toml");
    // A directory under the name of the state file makes the save fail, while the real decoder set
    // next keeps the build itself working.
    fs::create_directories(root / "state.toml");
    setenv("CORVANTIX_XDELTA3", "/usr/bin/xdelta3", 1);
    EXPECT_FALSE(mod_runtime_commit(stock, &error, true));
    EXPECT_EQ(mod_runtime_state().committed.fingerprint, empty_fp);
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    fs::remove_all(root / "state.toml");

    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    const std::string fp = mod_runtime_state().committed.fingerprint;
    const fs::path cached = root / "cache" / (fp + ".bin");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_EQ(cvx_test::run_command("cmp " + cached.string() + " " + modded.string()), 0);

    // Later commits start no decoder; a damaged cache of the right size is rebuilt.
    const fs::path count = dir / "count", counting = dir / "counting.sh";
    // The wrapper adds one line to the count file per start and then hands its arguments unchanged
    // to the real decoder, so the file's content tells how often a decoder ran.
    script(counting, "echo run >> " + count.string() + "\nexec /usr/bin/xdelta3 \"$@\"");
    setenv("CORVANTIX_XDELTA3", counting.c_str(), 1);
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_FALSE(fs::exists(count)) << "the cached image is reused";
    std::vector<uint8_t> damaged = cvx_test::read_file(cached);
    // One flipped bit leaves the size as it was, so only a check of the content can notice the
    // damage.
    damaged[1234] ^= 1;
    cvx_test::write_file(cached, damaged);
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_EQ(cvx_test::read_text(count), "run\n");
    EXPECT_EQ(cvx_test::run_command("cmp " + cached.string() + " " + modded.string()), 0);

    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    // The scripts write to their seventh argument, which is where the decoder's command line must
    // carry the output path; a change in the argument order breaks these cases.
    const Case cases[] = {
        {"exit code", "exit 3", "trusted xdelta3 decoder failed with exit code 3"},
        {"wrong size", "printf abc > \"$7\"",
         "dd: derived disc has the wrong output size (the delta makes 3 bytes, the manifest declares " +
             std::to_string(bytes.size()) + ")"},
        {"wrong content", "head -c " + std::to_string(bytes.size()) + " /dev/zero > \"$7\"",
         "dd: derived disc checksum failed"},
        // Stopped at the declared size (not after 1 GB has reached the disk) and removed.
        {"past the declared size", "exec head -c 1000000000 /dev/zero > \"$7\"",
         "dd: derived disc has the wrong output size (the delta writes more than the declared " +
             std::to_string(bytes.size()) + " bytes)"},
    };
    for (const Case& c : cases) {
        // With a good image in the cache the commit would reuse it and not start the script at
        // all.
        fs::remove(cached);
        script(dir / "decoder.sh", c.body);
        setenv("CORVANTIX_XDELTA3", (dir / "decoder.sh").c_str(), 1);
        EXPECT_FALSE(mod_runtime_commit(stock, &error, true)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(no_temporaries(root / "cache")) << c.name;
        EXPECT_FALSE(fs::exists(cached)) << c.name;
    }
    // A wrong image is not decoded again at the next start of the same package, disc and decoder.
    fs::remove(count);
    // The script writes exactly the declared number of zero bytes, so the size check passes and
    // the checksum is what fails.
    script(dir / "wrong.sh", "echo run >> " + count.string() + "\nhead -c " + std::to_string(bytes.size()) +
                                 " /dev/zero > \"$7\"");
    setenv("CORVANTIX_XDELTA3", (dir / "wrong.sh").c_str(), 1);
    EXPECT_FALSE(mod_runtime_commit(stock, &error, true));
    EXPECT_EQ(error, "dd: derived disc checksum failed");
    EXPECT_FALSE(mod_runtime_commit(stock, &error, true));
    EXPECT_EQ(error, "dd: derived disc checksum failed (at an earlier start, from this package version, disc and "
                     "decoder; not decoded again until one of them changes)");
    // Two failed commits but one line: the second error came from the remembered result, without a
    // decoder start.
    EXPECT_EQ(cvx_test::read_text(count), "run\n");
    // Another decoder is tried, and an image that comes out right clears the memory.
    setenv("CORVANTIX_XDELTA3", "/usr/bin/xdelta3", 1);
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_FALSE(fs::exists(root / "cache" / (fp + ".bin.failed")));
    EXPECT_EQ(cvx_test::run_command("cmp " + cached.string() + " " + modded.string()), 0);

    // The good image has to go first, or its reuse would hide that the decoder is missing.
    fs::remove(cached);
    setenv("CORVANTIX_XDELTA3", (dir / "missing").c_str(), 1);
    EXPECT_FALSE(mod_runtime_commit(stock, &error, true));
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir / "missing").string());
    // The variable belongs to the whole process, so it is cleared for the tests that run later.
    unsetenv("CORVANTIX_XDELTA3");
}

TEST(ModDerivedDisc, CueSourceAndStockRangeHashing) {
    cvx_test::TempDir dir;
    const fs::path bin = dir / "stock image.bin";
    std::vector<uint8_t> raw = pattern(4 * 2352, 3);
    cvx_test::write_file(bin, raw);
    // Indentation, a lower-case keyword and a quoted name with a space must all be accepted, and
    // the name is resolved against the cue sheet's own directory.
    cvx_test::write_text(dir / "disc.cue", "  file \"stock image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    std::string error;
    EXPECT_EQ(raw_image_path(dir / "disc.cue", &error), bin.lexically_normal()) << error;
    // A path that is not a cue sheet comes back unchanged; this file was not even created.
    EXPECT_EQ(raw_image_path(dir / "x.iso", &error), dir / "x.iso");

    // A user range on a raw image starts at byte 24 of its sector.
    cvx_test::write_file(dir / "expect.bin", std::vector<uint8_t>(raw.begin() + 2352 + 24 + 10, raw.begin() + 2352 + 24 + 110));
    std::string hex;
    // User offset 2058 is byte 10 of user sector 1, which lies at raw offset 2352 + 24 + 10 =
    // 2386; the 100 bytes from there are what expect.bin holds.
    ASSERT_TRUE(sha256_disc_range(dir / "disc.cue", ModPatchTarget::disc_user, 2048 + 10, 100, &hex, &error)) << error;
    EXPECT_EQ(hex, sha256sum(dir / "expect.bin"));
    // The image has 9408 bytes: 5 bytes from 9403 end exactly at its end and are accepted, while 6
    // would reach one byte past it.
    ASSERT_TRUE(sha256_disc_range(bin, ModPatchTarget::disc_raw, raw.size() - 5, 5, &hex, &error)) << error;
    EXPECT_FALSE(sha256_disc_range(bin, ModPatchTarget::disc_raw, raw.size() - 5, 6, &hex, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
}

}  // namespace
