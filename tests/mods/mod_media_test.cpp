// Media preparation with a preparer the test registers (the system registers none), and donor
// media loading: a genisoimage donor as psx-disc with sha256sum's digest, one N64 ROM in three
// byte orders (dd conv=swab and a word swap) with one digest, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mods/mod_media.h"
#include "mods/mod_plan.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "support/disc_images.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace CorvantixV4;

namespace {

// The digest comes from an outside tool, so the loader is not checked against its own hashing. The
// tool prints 64 hex digits before the file name, and the cut keeps just those.
std::string sha256sum(const fs::path& p) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command("sha256sum '" + p.string() + "'", &out), 0);
    return out.substr(0, 64);
}

// Loads that must succeed come first and leave `bytes` filled. The refusals then reuse the same
// variable, so a stale result would show.
TEST(ModMedia, DonorMediaLoadAndAreChecked) {
    cvx_test::TempDir dir;
    fs::create_directories(dir / "tree");
    cvx_test::write_text(dir / "tree" / "A.TXT", "donor");
    const fs::path iso = dir / "donor.iso";
    ASSERT_EQ(cvx_test::run_command("genisoimage -quiet -o " + iso.string() + " " + (dir / "tree").string()), 0);
    std::string info;
    ASSERT_EQ(cvx_test::run_command("isoinfo -d -i " + iso.string() + " | grep 'Volume size is'", &info), 0);
    // The number follows the last space of the line isoinfo prints, and stoull stops at the
    // newline. It counts sectors of 2048 bytes.
    const uint64_t volume = std::stoull(info.substr(info.rfind(' ') + 1));
    // The file must hold exactly the volume with no padding after it, otherwise a digest of the
    // whole file would not be the digest of the loaded data.
    ASSERT_EQ(volume * 2048, fs::file_size(iso));

    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::string error;
    EXPECT_TRUE(load_mod_media(iso, "psx-disc", volume * 2048, sha256sum(iso), &bytes, &error)) << error;
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), volume * 2048);

    // One ROM, three byte orders, one digest.
    std::vector<uint8_t> rom(4096);
    // Neighbouring bytes differ, for example 57 and 70 at offsets 4 and 5, so a loader that left
    // the bytes swapped would fail the comparison below.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 13 + 5);
    // These four bytes open a big-endian N64 ROM. Swapping pairs turns them into 37 80 40 12, and
    // reversing the word gives 40 12 37 80, which is how the three orders can be told apart.
    const uint8_t header[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(header, header + 4, rom.begin());
    cvx_test::write_file(dir / "rom.z64", rom);
    ASSERT_EQ(cvx_test::run_command("dd if=" + (dir / "rom.z64").string() + " of=" + (dir / "rom.v64").string() +
                                    " conv=swab status=none"),
              0);
    std::vector<uint8_t> words = rom;
    // The ROM length is a multiple of four, so the last reversal ends exactly at the end of the
    // buffer.
    for (size_t i = 0; i < words.size(); i += 4) std::reverse(words.begin() + i, words.begin() + i + 4);
    cvx_test::write_file(dir / "rom.n64", words);
    const std::string digest = sha256sum(dir / "rom.z64");
    // All three files are checked against the digest of the big-endian one, so the loader has to
    // put the bytes in that order before hashing, and it must return them in that order too.
    for (const char* name : {"rom.z64", "rom.v64", "rom.n64"}) {
        EXPECT_TRUE(load_mod_media(dir / name, "n64-rom", rom.size(), digest, &bytes, &error)) << name << error;
        EXPECT_EQ(*bytes, rom) << name;
    }

    struct Case {
        fs::path path;
        const char* format;
        uint64_t size;
        std::string sha256;
        const char* error;
    };
    // The same digest in capitals must be refused as malformed, so callers have to pass lower-case
    // hex.
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 62 bytes is even but not a multiple of four (15 words and 2 bytes over). The header is
    // intact, so the length alone causes the refusal.
    cvx_test::write_file(dir / "odd.z64", std::vector<uint8_t>(rom.begin(), rom.begin() + 62));
    std::vector<uint8_t> junk = rom;
    junk[0] = 0x12;
    cvx_test::write_file(dir / "junk.z64", junk);
    // Each row is meant to fail at one particular check. 536870913 is one byte over 512 MiB, and
    // its error shows that the limit is tested before the size of the file. The ISO rows pass the
    // ROM's digest because they are refused before any digest is compared.
    const Case cases[] = {
        {dir / "rom.z64", "n64-rom", rom.size(), upper, "invalid donor size or SHA-256"},
        {dir / "rom.z64", "file", 536870913, digest, "invalid donor size or SHA-256"},
        {dir / "rom.z64", "n64-rom", rom.size() + 1, digest, "donor file size does not match"},
        {dir / "odd.z64", "n64-rom", 62, digest, "invalid N64 ROM size"},
        {dir / "junk.z64", "n64-rom", rom.size(), digest, "unrecognized N64 ROM byte order"},
        {dir / "rom.z64", "n64-rom", rom.size(), std::string(64, '0'), "donor SHA-256 does not match"},
        {iso, "psx-mode2", volume * 2336, digest,
         "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media"},
        {iso, "psx-disc", volume * 2048 + 2048, digest, "donor data-track size does not match"},
        {iso, "tape", 10, digest, "unsupported donor media format"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load_mod_media(c.path, c.format, c.size, c.sha256, &bytes, &error)) << c.error;
        EXPECT_EQ(error, c.error);
        // `bytes` still holds the ROM from the loads above when the first case runs, so this
        // proves that a refusal clears the result and does not just leave it alone.
        EXPECT_FALSE(bytes) << c.error;
    }
}

// Builds an ordinary ISO, wraps its sectors as raw Mode-2, loads that as a donor and then looks up
// a file in the loaded sectors by path.
TEST(ModMedia, Mode2DonorFindsFilesWhateverTheCaseAndSeparators) {
    cvx_test::TempDir dir;
    fs::create_directories(dir / "tree" / "MOVIE");
    std::vector<uint8_t> movie(5000);
    for (size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<uint8_t>(i * 3);
    cvx_test::write_file(dir / "tree" / "MOVIE" / "INTRO.STR", movie);
    ASSERT_EQ(cvx_test::run_command("genisoimage -quiet -o " + (dir / "d.iso").string() + " " + (dir / "tree").string()), 0);
    cvx_test::write_raw_mode2_image(dir / "d.iso", dir / "d.bin");
    // A raw sector has 2352 bytes. Without its 12 sync bytes and 4 header bytes 2336 remain, so
    // the declared size is the sector count times 2336.
    const uint64_t size = fs::file_size(dir / "d.bin") / 2352 * 2336;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::string error;
    // The digest is that of the loaded bytes: sectors without their sync and header.
    ASSERT_FALSE(load_mod_media(dir / "d.bin", "psx-mode2", size, std::string(64, '0'), &bytes, &error));
    // Getting this message shows that the format and the size were accepted, which leaves the
    // digest as the one thing the next load has to put right.
    ASSERT_EQ(error, "donor SHA-256 does not match");
    std::vector<uint8_t> loaded;
    const std::vector<uint8_t> raw = cvx_test::read_file(dir / "d.bin");
    // Copies bytes 16 to 2351 of each sector, the same 2336 bytes the loader is expected to
    // return, so their fingerprint can be declared as the donor's digest.
    for (size_t k = 0; k < raw.size(); k += 2352) loaded.insert(loaded.end(), raw.begin() + k + 16, raw.begin() + k + 2352);
    ASSERT_TRUE(load_mod_media(dir / "d.bin", "psx-mode2", size, fingerprint_text(loaded), &bytes, &error)) << error;
    // The disc is built from a raw pointer and a length, so `bytes` has to stay alive and
    // unchanged while the reads below run.
    const ModMode2Disc disc{bytes->data(), bytes->size()};
    std::vector<uint8_t> out;
    // The 5000-byte file fills two 2048-byte sectors and 904 bytes of a third, so the read has to
    // join sectors and cut the last one to the file's length.
    EXPECT_TRUE(disc.read("movie\\intro.str", &out));
    EXPECT_EQ(out, movie);
    EXPECT_FALSE(disc.read("movie/../intro.str", &out));
    // A path made of separators alone names no file and must be refused.
    EXPECT_FALSE(disc.read("/", &out));
}

// What the test's preparer does: "good" writes the declared output, "input" also hands back the
// input-only resource.
std::string g_mode;
// A plain function is registered as the preparer, so the test hands it the output path through
// this global. It must be set before the first preparation.
fs::path g_out;

// The manager checks for a missing donor before it gets here: the test expects "Prep: select
// Donor", not the text below.
bool preparer(const ModPrepareContext& ctx, std::map<std::string, fs::path>& outputs, std::string& error) {
    if (!ctx.inputs.count("donor")) {
        error = "no donor";
        return false;
    }
    // The text is 8 bytes long, which matches the size in the manifest, and the digest there was
    // taken from the same text.
    cvx_test::write_text(g_out, "prepared");
    outputs["out"] = g_out;
    if (g_mode == "input") outputs["donor"] = g_out;
    return true;
}

// The steps build on one another: no preparer, no donor, a bad result, a canceled run and then a
// good one. The path recorded for `out` is checked after the failures that could have changed it.
TEST(ModMedia, PreparationRecordsCheckedOutputsAllOrNothing) {
    cvx_test::TempDir dir;
    // Set before the runtime is used, so that the imports folder is made inside the temporary
    // directory and not in the real user's data folder.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    g_out = dir / "out.bin";
    // The output is written ahead of time just to obtain its digest, which the manifest has to
    // declare.
    cvx_test::write_text(g_out, "prepared");
    const std::string out_sha = sha256sum(g_out);
    const fs::path pkg = dir / "mods" / "installed" / "prep" / "1.0.0";
    fs::create_directories(pkg);
    // `donor` is input-only and declares no size or digest, while `out` declares both. That makes
    // `out` the one resource a preparer may return, and lets its bytes be checked.
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 14\nid = \"prep\"\nversion = \"1.0.0\"\nname = \"Prep\"\nprepare = "
                         "\"test.prep\"\n\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
                         "default_enabled = true\n\n[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\n"
                         "input_only = true\nrequired = true\n\n[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = "
                         "\"Out\"\nrequired = true\nsize = 8\nsha256 = \"" +
                             out_sha + "\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", 0x80010000, {}, &error)) << error;
    ModPackageManager& m = mod_runtime_manager();

    // The donor is missing at this point as well, so the error also fixes the order: the preparer
    // is looked up before the inputs are checked.
    EXPECT_FALSE(m.prepare_resources("GAME", {}, dir / "imports", &error, false, {}));
    EXPECT_EQ(error, "Prep: media preparer is not installed") << "the system registers none";
    ASSERT_TRUE(mod_register_media_preparer("test.prep", preparer, {}));
    EXPECT_FALSE(m.prepare_resources("GAME", {}, dir / "imports", &error, false, {}));
    EXPECT_EQ(error, "Prep: select Donor");
    cvx_test::write_text(dir / "donor.bin", "donor");
    cvx_test::write_text(dir / "earlier.bin", "earlier");
    ASSERT_TRUE(m.set_feature_resource_path("prep", "f", "donor", dir / "donor.bin", &error)) << error;
    // This stands for the result of an earlier preparation. The path is accepted although the
    // file's 7 bytes do not fit the declared size of 8.
    ASSERT_TRUE(m.set_feature_resource_path("prep", "f", "out", dir / "earlier.bin", &error)) << error;

    // In this mode the valid `out` is returned together with `donor`. The whole result must be
    // refused, so `out` is not recorded either.
    g_mode = "input";
    EXPECT_FALSE(m.prepare_resources("GAME", {}, dir / "imports", &error, false, {}));
    EXPECT_EQ(error, "preparer returned an undeclared or unverified output");
    EXPECT_EQ(m.feature_resource_path("prep", "f", "out"), dir / "earlier.bin") << "the earlier path stays";

    g_mode = "good";
    int calls = 0;
    // Returning false asks for the run to stop. The first report is let through and the second, at
    // verification, cancels, so a count of 2 also shows that no report follows a cancel.
    auto cancel_at_verify = [&](float, const std::string& text) {
        ++calls;
        return text != "Verifying prepared content";
    };
    EXPECT_FALSE(m.prepare_resources("GAME", {}, dir / "imports", &error, false, cancel_at_verify));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m.feature_resource_path("prep", "f", "out"), dir / "earlier.bin");

    // Through the runtime: the imports folder is the private XDG one, and the output is recorded.
    mod_runtime_state().disc_path.clear();
    // The donor chosen earlier is still selected and g_mode is still "good", so this call can
    // succeed without further setup.
    EXPECT_TRUE(prepare_resources({}, &error, false)) << error;
    EXPECT_EQ(m.feature_resource_path("prep", "f", "out"), g_out);
    const fs::path imports = dir / "data" / "corvantix" / "imports";
    ASSERT_TRUE(fs::is_directory(imports));
    // The mask drops bits such as set-group-ID and compares the rest with 0700.
    EXPECT_EQ(fs::status(imports).permissions() & fs::perms::all, fs::perms::owner_all);
    // Mode 0702 must lead to a refusal that names the folder. The permissions are checked on an
    // existing folder too, and are not quietly repaired.
    fs::permissions(imports, fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(prepare_resources({}, &error, false));
    EXPECT_EQ(error, "refusing imports folder " + imports.string() + ": not a private folder of this user");

    // Generated defaults stay inside the mods root.
    EXPECT_TRUE(m.set_generated_feature_resource_default("prep", "f", "out", "sub/pack.bin", &error)) << error;
    // The relative path is joined to the mods root and made absolute. Neither `sub` nor the file
    // exists, so a default may name something that has yet to be generated.
    EXPECT_EQ(m.generated_resource_default("prep", "f", "out"), fs::absolute(dir / "mods" / "sub" / "pack.bin"));
    // The three paths climb out of the root, ignore it by being absolute, and name a directory
    // where a file is needed.
    for (const char* bad : {"../pack.bin", "/abs/pack.bin", "sub/"})
        EXPECT_FALSE(m.set_generated_feature_resource_default("prep", "f", "out", bad, &error)) << bad;
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
