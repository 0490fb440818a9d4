// The disc under the plan, on images made at test time: a genisoimage ISO whose file a plugin
// replaces during activation (read back with isoinfo from the exported effective sectors), a raw
// Mode 2 image that the drive reads through the plan's sector patches, and appended extents and
// audio tracks past the end of a large sparse image.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/disc_reader_c.h"
#include "disc/iso_reader.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "support/disc_images.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace CorvantixV4;

namespace {

// Makes disc images, puts a hand-built plan over them and checks what readers then see, through
// ISOReader, the iso_ functions and isoinfo. The plugin tests register a callback, install the
// plan, activate the plugins and then enable the disc patches, in that order, before reading.
// Callbacks take no arguments, so the replacement test shares its file data and the resulting LBAs
// with its callback through globals. Tests that open a disc through iso_open clear the plan view
// at the end.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The i >> 8 term keeps the bytes from repeating every 256, so neighbouring sectors differ and
    // a swapped sector shows up in a comparison.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// A genisoimage ISO holding DATA/A.BIN (3000 bytes) and DATA/B.BIN (100 bytes).
fs::path make_iso(const cvx_test::TempDir& dir) {
    fs::create_directories(dir / "tree" / "DATA");
    cvx_test::write_file(dir / "tree" / "DATA" / "A.BIN", pattern(3000, 1));
    cvx_test::write_file(dir / "tree" / "DATA" / "B.BIN", pattern(100, 2));
    const fs::path iso = dir / "disc.iso";
    EXPECT_EQ(cvx_test::run_command("genisoimage -quiet -o " + iso.string() + " " + (dir / "tree").string()), 0);
    return iso;
}

// The runtime initialised on an empty mods root with `disc` as the stock disc, and `plan`
// installed.
void install(const cvx_test::TempDir& dir, const fs::path& disc, ModResolution plan) {
    std::string error;
    // The runtime is initialised without a disc path; the image is set directly in the state on
    // the next line.
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", 0x80010000, {}, &error)) << error;
    mod_runtime_state().disc_path = disc;
    // The plan was built by hand and not by a resolver, so it is marked as resolved here.
    plan.ok = true;
    // The default has the length of a SHA-256 in hex. The log checks further down expect this same
    // run of 64 letters.
    if (plan.fingerprint.empty()) plan.fingerprint = std::string(64, 'a');
    // A failed assertion here returns from this helper but not from the calling test, which goes
    // on with its next statement.
    ASSERT_TRUE(mod_runtime_install_plan(std::move(plan), false, &error)) << error;
}

// The id must equal the name the test registers its callback under, since that is how the plan
// refers to it.
ModResolution plan_with_plugin(const std::string& id) {
    ModResolution plan;
    plan.plugins.push_back({id, "pkg", "feat"});
    return plan;
}

std::vector<uint8_t> g_new_a;
uint32_t g_lba_first = 0, g_lba_again = 0, g_lba_b = 0;

void replace_files() {
    // 2000 bytes take one sector of 2048, the 5000 bytes of the next call take three and the 2049
    // bytes of B.BIN take two. The extents therefore start at stock, stock + 1 and stock + 4, and
    // the disc ends at stock + 6.
    EXPECT_EQ(psx_mod_replace_disc_file("/DATA/A.BIN", g_new_a.data(), 2000, &g_lba_first), 1);
    // Backslashes, lower case and a version suffix must lead to the same file as the first call.
    EXPECT_EQ(psx_mod_replace_disc_file("\\data\\a.bin;1", g_new_a.data(), static_cast<uint32_t>(g_new_a.size()), &g_lba_again), 1);
    const std::vector<uint8_t> b = pattern(2049, 9);
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/B.BIN", b.data(), 2049, &g_lba_b), 1);
    // Starting from 7 shows that a refused call really sets the output to 0.
    uint32_t lba = 7;
    EXPECT_EQ(psx_mod_replace_disc_file("/DATA", b.data(), 10, &lba), 0) << "a directory is not replaced";
    EXPECT_EQ(lba, 0u);
    EXPECT_EQ(psx_mod_replace_disc_file("/DATA/C.BIN", b.data(), 10, &lba), 0);
}

TEST(ModDiscView, EdcMatchesTheCdRomCheckValue) {
    // The length 9 leaves out the literal's closing zero byte. A fixed value is needed here
    // because the record test below takes its expected EDC from cd_edc itself and could not notice
    // an error in it.
    EXPECT_EQ(cd_edc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x6EC2EDC4u);
}

TEST(ModDiscView, AReplacedFileIsWhatTheEffectiveIsoHolds) {
    cvx_test::TempDir dir;
    const fs::path iso = make_iso(dir);
    g_new_a = pattern(5000, 40);
    ASSERT_EQ(mod_register_activation_plugin("test.disc.replace", replace_files), 1);
    install(dir, iso, plan_with_plugin("test.disc.replace"));
    uint32_t outside = 3;
    // The same function that works inside the callback must refuse before activation has begun.
    EXPECT_EQ(psx_mod_replace_disc_file("/DATA/A.BIN", g_new_a.data(), 10, &outside), 0) << "outside activation";
    std::string error;
    ASSERT_TRUE(mod_runtime_activate_plugins(&error)) << error;
    mod_runtime_enable_disc_patches();

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    // The reader opens the image on disk, so this is the count without the appended extents and
    // the base for the expected LBAs.
    const uint32_t stock = reader.GetSectorCount();
    EXPECT_EQ(g_lba_first, stock);
    EXPECT_EQ(g_lba_again, stock + 1) << "the second replacement follows the first extent";
    EXPECT_EQ(g_lba_b, stock + 4);
    // Three replacements touched two files, so two directory patches remain; the second
    // replacement of A.BIN did not add one of its own.
    EXPECT_EQ(mod_runtime_state().file_patches.size(), 2u) << "A's directory patch was reused";
    EXPECT_EQ(mod_runtime_disc_sector_count(stock), stock + 6);

    // The 2049-byte file: two records, the second holding one byte, each with its own EDC.
    const RuntimeMods::DiscExtent& e = mod_runtime_state().disc_extents.back();
    ASSERT_EQ(e.sector_count, 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        // A record is 2336 bytes: an 8-byte subheader, 2048 data bytes and then the check fields.
        // The subheader holds its four bytes twice, which is why the submode byte is checked at 2
        // and at 6.
        const uint8_t* r = e.sectors + k * 2336;
        EXPECT_EQ(r[2], 0x08);
        EXPECT_EQ(r[6], 0x08);
        // The EDC covers subheader and data, 8 + 2048 = 2056 bytes, and is stored right behind
        // them.
        const uint32_t edc = cd_edc(r, 2056);
        EXPECT_EQ(std::memcmp(r + 2056, &edc, 4), 0) << k;
    }
    // The last byte of the file, index 2048, is the first data byte of the second record: 9 + 2048
    // * 7 + 8 = 14353, or 17 in a byte. The next byte must be zero padding.
    EXPECT_EQ(e.sectors[2336 + 8], pattern(2049, 9)[2048]);
    EXPECT_EQ(e.sectors[2336 + 9], 0);

    // Lookups: the root, and one record however the path is written.
    uint32_t lba = 0, size = 0, lba2 = 0, size2 = 0;
    bool dir_flag = false;
    // The two positions start out different, so the comparison below cannot pass if neither lookup
    // sets its output.
    uint64_t rec1 = 0, rec2 = 1;
    ASSERT_TRUE(find_effective_file(reader, "/", &lba, &size, &dir_flag, nullptr));
    EXPECT_TRUE(dir_flag);
    EXPECT_EQ(lba, reader.GetRootDirectory().first);
    ASSERT_TRUE(find_effective_file(reader, "\\DATA\\A.BIN;1", &lba, &size, &dir_flag, &rec1));
    ASSERT_TRUE(find_effective_file(reader, "/data/a.bin", &lba2, &size2, &dir_flag, &rec2));
    EXPECT_EQ(rec1, rec2);
    // The lookup reads the directory as patched: it gives the second replacement's place and 5000
    // bytes, not the 3000 of the stock file or the 2000 of the first replacement.
    EXPECT_EQ(lba, g_lba_again);
    EXPECT_EQ(size, 5000u);

    // Export every effective user sector and read the file back with isoinfo.
    {
        std::ofstream out(dir / "eff.iso", std::ios::binary);
        uint8_t sector[2048];
        // Sectors are written in LBA order, 2048 bytes each, so sector l lands at l * 2048 and the
        // result is a plain ISO. The loop runs past the stock count to take in the six appended
        // sectors.
        for (uint32_t l = 0; l < stock + 6; ++l) {
            ASSERT_TRUE(read_effective_user_sector(reader, l, sector)) << l;
            out.write(reinterpret_cast<const char*>(sector), 2048);
        }
    }
    cvx_test::write_file(dir / "new.bin", g_new_a);
    // The pipeline's exit status is that of cmp, so a wrong byte or a wrong length fails the
    // check.
    EXPECT_EQ(cvx_test::run_command("isoinfo -i " + (dir / "eff.iso").string() + " -x '/DATA/A.BIN;1' | cmp - " +
                                    (dir / "new.bin").string()),
              0);
    cvx_test::write_file(dir / "b.bin", pattern(2049, 9));
    EXPECT_EQ(cvx_test::run_command("isoinfo -i " + (dir / "eff.iso").string() + " -x '/DATA/B.BIN;1' | cmp - " +
                                    (dir / "b.bin").string()),
              0);
}

// The ISO wrapped into raw Mode 2 Form 1 sectors, with LBA 20 written as a Mode 1 sector.
fs::path make_raw(const cvx_test::TempDir& dir, const fs::path& iso) {
    const fs::path bin = dir / "disc.bin";
    cvx_test::write_raw_mode2_image(iso, bin, 20);
    return bin;
}

// The expected bytes are the guard: they are compared with the stock data before the new bytes are
// applied.
ModResolution::Write write(ModPatchTarget t, uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> bytes) {
    ModResolution::Write w;
    w.target = t;
    w.address = address;
    w.expected = std::move(expected);
    w.bytes = std::move(bytes);
    w.package = "pkg";
    w.feature = "feat";
    return w;
}

TEST(ModDiscView, TheDriveReadsSectorPatchesOfARawMode2Image) {
    cvx_test::TempDir dir;
    const fs::path bin = make_raw(dir, make_iso(dir));
    const std::vector<uint8_t> raw_image = cvx_test::read_file(bin);
    auto stock_user = [&](uint32_t lba, uint32_t at, size_t n) {
        // User data begins 16 bytes into the Mode 1 sector and 24 bytes into the Mode 2 ones, so
        // stock_user(18, 100, 2) reads from 18 * 2352 + 24 + 100 = 42460 in the file.
        const size_t base = lba * 2352 + (lba == 20 ? 16 : 24) + at;
        return std::vector<uint8_t>(raw_image.begin() + base, raw_image.begin() + base + n);
    };
    auto stock_raw = [&](uint32_t lba, uint32_t at, size_t n) {
        return std::vector<uint8_t>(raw_image.begin() + lba * 2352 + at, raw_image.begin() + lba * 2352 + at + n);
    };
    ModResolution plan;
    // User addresses count 2048 bytes per sector and raw addresses 2352. The write at LBA 19
    // starts on the last user byte and has two bytes, so it would run into LBA 20. At LBA 22 the
    // first guard matches, but the second expects the stock byte with one bit flipped and so must
    // fail.
    plan.writes = {
        write(ModPatchTarget::disc_user, 18 * 2048 + 100, stock_user(18, 100, 2), {0xAA, 0xBB}),
        write(ModPatchTarget::disc_raw, 20 * 2352 + 30, stock_raw(20, 30, 1), {0xCC}),
        write(ModPatchTarget::disc_user, 20 * 2048 + 5, stock_user(20, 5, 1), {0xDD}),
        write(ModPatchTarget::disc_user, 19 * 2048 + 2047, stock_user(19, 2047, 1), {0xEE, 0xEE}),  // crosses
        write(ModPatchTarget::disc_user, 22 * 2048 + 10, stock_user(22, 10, 1), {0x11}),
        write(ModPatchTarget::disc_user, 22 * 2048 + 20, {static_cast<uint8_t>(stock_user(22, 20, 1)[0] ^ 1)}, {0x22}),
    };
    install(dir, bin, plan);
    void* r = iso_open(bin.string().c_str());
    ASSERT_NE(r, nullptr);
    uint8_t raw[2352], user[2048];

    // Stock until the host enables the plan for the session.
    ASSERT_EQ(iso_read_sector(r, 18, user, 2048), 1);
    EXPECT_EQ(user[100], stock_user(18, 100, 1)[0]);
    mod_runtime_enable_disc_patches();

    ASSERT_EQ(iso_read_raw_sector(r, 18, raw, 2352), 1);
    EXPECT_EQ(raw[24 + 100], 0xAA);
    EXPECT_EQ(raw[24 + 101], 0xBB);
    ASSERT_EQ(iso_read_sector(r, 18, user, 2048), 1);
    EXPECT_EQ(user[100], 0xAA);

    // Mode 1 read raw: only the raw write; its user data takes the user write when read cooked.
    ASSERT_EQ(iso_read_raw_sector(r, 20, raw, 2352), 1);
    EXPECT_EQ(raw[30], 0xCC);
    // The user write to this byte is in the plan, yet the raw read of the Mode 1 sector still
    // shows the stock value.
    EXPECT_EQ(raw[16 + 5], stock_user(20, 5, 1)[0]);
    ASSERT_EQ(iso_read_sector(r, 20, user, 2048), 1);
    EXPECT_EQ(user[5], 0xDD);

    ASSERT_EQ(iso_read_sector(r, 19, user, 2048), 1);
    EXPECT_EQ(user[2047], stock_user(19, 2047, 1)[0]) << "a write across a sector boundary is never applied";

    // The game has reached its entry (the RAM side of the plan is in): a later disc rejection
    // says that the plan now runs only in part.
    CorvantixV4::mod_runtime_state().entry_writes_done = true;
    // The capture surrounds a single read, so the messages checked below come from the rejection
    // at LBA 22.
    testing::internal::CaptureStderr();
    ASSERT_EQ(iso_read_sector(r, 22, user, 2048), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("corvantix: mod plan " + std::string(64, 'a') +
                       " now runs only in part: its RAM writes stay applied, its disc writes and overlays are off"),
              std::string::npos)
        << log;
    EXPECT_EQ(user[10], stock_user(22, 10, 1)[0]) << "the first write of the failing pass is not stored";
    EXPECT_EQ(user[20], stock_user(22, 20, 1)[0]);
    EXPECT_NE(log.find("corvantix: disc mod plan " + std::string(64, 'a') +
                       " rejected at LBA 22+20 (expected-byte guard failed; disc overlay disabled)"),
              std::string::npos)
        << log;
    // This sector gave 0xAA before the rejection; one failed guard turns off the patches of the
    // whole plan, not just those of LBA 22.
    ASSERT_EQ(iso_read_sector(r, 18, user, 2048), 1);
    EXPECT_EQ(user[100], stock_user(18, 100, 1)[0]) << "nothing is patched after a rejection";
    iso_close(r);
    // The view is set for the process and not per reader, so it is cleared for the tests that
    // follow.
    iso_set_plan_view(nullptr);
}

std::vector<uint8_t> g_extent_records;

void append_extent_and_audio() {
    uint32_t lba = 0;
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 2, &lba), 1u);
    EXPECT_EQ(lba, 200000u);
    // Two records from offset 2336 would need 7008 bytes, and the resource has 4672.
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 2336, 2, &lba), 0u) << "the resource holds only two records";
    // Both tracks take their data from the start of the same resource, with 3 and 2 sectors. The
    // second starts where the first ends, at 150 + 3 = 153.
    const PsxModCddaTrackSpec specs[2] = {{"pcm", 0, 3, 0}, {"pcm", 0, 2, 0}};
    uint32_t starts[2] = {9, 9}, counts[2] = {9, 9};
    EXPECT_EQ(psx_mod_append_cdda_tracks(specs, 2, starts, counts), 1);
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[1], 153u);
    // The first entry alone would fit, but the second asks for 99 sectors of a resource that holds
    // 5. The batch is refused as a whole, its start is set to 0, and the later track count of 3
    // shows that nothing of it was kept.
    const PsxModCddaTrackSpec bad[2] = {{"pcm", 0, 1, 0}, {"pcm", 0, 99, 0}};
    EXPECT_EQ(psx_mod_append_cdda_tracks(bad, 2, starts, counts), 0) << "the batch is undone";
    EXPECT_EQ(starts[0], 0u);
}

TEST(ModDiscView, AppendedExtentsAndAudioTracksFollowTheStockImage) {
    cvx_test::TempDir dir;
    const fs::path big = dir / "big.iso";
    { std::ofstream(big, std::ios::binary).put(0); }
    // Growing the file gives 409600000 bytes that read as zero without being written. It holds no
    // ISO file system, so this test looks at sectors alone.
    fs::resize_file(big, 200000ull * 2048);  // sparse
    g_extent_records.assign(2 * 2336, 0);
    for (int k = 0; k < 2; ++k) {
        uint8_t* rec = g_extent_records.data() + k * 2336;
        rec[2] = rec[6] = 0x08;
        // The first user byte follows the 8-byte subheader; 0x50 and 0x51 tell the two records
        // apart when they are read back.
        rec[8] = static_cast<uint8_t>(0x50 + k);
    }
    auto media = [](std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); };
    ModResolution plan = plan_with_plugin("test.disc.extent");
    ModResolution::Resource ext{"pkg", "feat", "ext", {}, "file", "", media(g_extent_records)};
    ModResolution::Resource pcm{"pkg", "feat", "pcm", {}, "file", "", media(std::vector<uint8_t>(5 * 2352, 0x33))};
    plan.resources = {ext, pcm};
    ASSERT_EQ(mod_register_activation_plugin("test.disc.extent", append_extent_and_audio), 1);
    install(dir, big, plan);
    std::string error;
    ASSERT_TRUE(mod_runtime_activate_plugins(&error)) << error;
    mod_runtime_enable_disc_patches();

    void* r = iso_open(big.string().c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(iso_sector_count(r), 200002u);
    EXPECT_EQ(mod_runtime_disc_extent_start(), 200000u);
    EXPECT_EQ(iso_track_count(r), 2);
    EXPECT_EQ(iso_track_start_lba(r, 2), 200000u);
    uint8_t raw[2352], user[2048];
    ASSERT_EQ(iso_read_raw_sector(r, 200000, raw, 2352), 1);
    // The header of an appended sector is made to match its place. LBA 200000 plus the 150-sector
    // offset is 200150, which at 75 sectors per second is 44 min 28 s and 50 sectors, written as
    // the BCD bytes 0x44, 0x28 and 0x50, with mode 2 behind them.
    EXPECT_EQ(raw[12], 0x44);
    EXPECT_EQ(raw[13], 0x28);
    EXPECT_EQ(raw[14], 0x50);
    EXPECT_EQ(raw[15], 2);
    ASSERT_EQ(iso_read_sector(r, 200001, user, 2048), 1);
    EXPECT_EQ(user[0], 0x51);

    // The data track counts as the first, and the two accepted audio tracks follow it.
    EXPECT_EQ(mod_runtime_cdda_track_count(), 3);
    EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
    // Asked for track 0, the call gives the end of the last track: 150 + 3 + 2 = 155.
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 155u);
    uint32_t source = 0;
    // Sector 151 lies in the first audio track, sectors 150 to 152; sector 10 below lies before
    // it.
    EXPECT_EQ(mod_runtime_read_cdda_sector(151, raw, 2352, &source), 1);
    EXPECT_EQ(raw[0], 0x33);
    EXPECT_EQ(mod_runtime_read_cdda_sector(10, raw, 2352, &source), 0) << "the data track is never served";
    iso_close(r);
    iso_set_plan_view(nullptr);
}

}  // namespace
