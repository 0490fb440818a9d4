// CHD reader against images made by chdman from a generated three-track disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/chd/chd.h"
#include "disc/chd/chd_extra.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using cvx_test::TempDir;
using cvx_test::read_file;
using cvx_test::write_file;

// A CHD frame holds the 2,352 raw sector bytes followed by 96 bytes of subcode.
constexpr uint32_t kFrame = 2448;
constexpr uint32_t kSector = 2352;

// One track of the generated disc: its length in frames, whether its samples need swapping, the
// bin file it came from and the metadata text expected in the image.
struct Track {
    int frames;
    bool audio;
    std::string bin;
    std::string meta;
};

// The order matters, since the position in this list is the metadata index and sets where a track
// starts in the image. 301 and 10 are not multiples of 4, so the padding between tracks is
// exercised. The 150 pregap frames of track 3 are part of its 300.
const std::vector<Track> kTracks = {
    {301, false, "t1.bin", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:301 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
    {10, false, "t2.bin", "TRACK:2 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
    {300, true, "t3.bin", "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:300 PREGAP:150 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0"},
};

// Asks the shell whether chdman is on the path. Exit status 0 means found; the tests skip
// otherwise.
bool have_chdman() { return std::system("command -v chdman >/dev/null 2>&1") == 0; }

// Writes the cue/bin fixture into dir and makes dir/<name>.chd with the given codec list.
fs::path make_chd(const TempDir& dir, const std::string& name, const std::string& codecs) {
    // Several images can be made in one folder from the same disc, so the generator runs only when
    // the cue is not there yet.
    if (!fs::exists(dir / "disc.cue")) {
        std::string gen = "python3 '" + std::string(CVX_SOURCE_DIR) + "/tests/disc/chd_make_fixture.py' '" +
                          dir.path().string() + "'";
        EXPECT_EQ(std::system(gen.c_str()), 0);
    }
    fs::path out = dir / (name + ".chd");
    // With an empty codec list the -c option is left out and chdman chooses its own mix.
    std::string cmd = "chdman createcd -f -i '" + (dir / "disc.cue").string() + "' -o '" + out.string() + "'" +
                      (codecs.empty() ? "" : " -c " + codecs) + " >/dev/null 2>&1";
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the path is still returned, and opening it then fails in the caller.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

// Reads the whole image in hunk order. A hunk that fails stays in the list as an empty vector, so
// indexes keep matching those of another read and of the error list. The errors pointer may be
// null, and the caller still has to close the image.
std::vector<std::vector<uint8_t>> read_all_hunks(chd_file* chd, std::vector<chd_error>* errors) {
    const chd_header* h = chd_get_header(chd);
    std::vector<std::vector<uint8_t>> hunks;
    for (uint32_t i = 0; i < h->totalhunks; ++i) {
        std::vector<uint8_t> buf(h->hunkbytes);
        chd_error err = chd_read(chd, i, buf.data());
        if (errors) errors->push_back(err);
        if (err != CHDERR_NONE) buf.clear();
        hunks.push_back(std::move(buf));
    }
    return hunks;
}

// Every frame of every track equals the bin it came from (audio after swapping each 16-bit
// word back from the image's big-endian order); the metadata reads back as written.
void check_image(const TempDir& dir, const fs::path& chd_path) {
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open(chd_path.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    const chd_header* h = chd_get_header(chd);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->version, 5u);
    ASSERT_GT(h->hunkbytes, 0u);
    // The frame arithmetic below depends on a hunk holding a whole number of frames.
    ASSERT_EQ(h->hunkbytes % kFrame, 0u);
    const uint32_t per_hunk = h->hunkbytes / kFrame;

    std::vector<uint8_t> hunk(h->hunkbytes);
    // Runs on across all tracks, while f starts again at 0 in each bin file.
    uint64_t frame = 0;
    for (size_t t = 0; t < kTracks.size(); ++t) {
        char text[256] = {};
        uint32_t len = 0;
        // The buffer is zeroed and one byte longer than the 255 passed, so the text is terminated
        // in any case. The reported length counts the terminator, hence the + 1 below.
        ASSERT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, uint32_t(t), text, 255, &len, nullptr, nullptr),
                  CHDERR_NONE);
        EXPECT_STREQ(text, kTracks[t].meta.c_str());
        EXPECT_EQ(len, kTracks[t].meta.size() + 1);

        std::vector<uint8_t> bin = read_file(dir / kTracks[t].bin);
        ASSERT_EQ(bin.size(), size_t(kTracks[t].frames) * kSector);
        for (int f = 0; f < kTracks[t].frames; ++f, ++frame) {
            // With 8 frames in a hunk, for example, frame 304 would be the first one of hunk 38.
            const uint32_t hn = uint32_t(frame / per_hunk);
            ASSERT_EQ(chd_read(chd, hn, hunk.data()), CHDERR_NONE) << "hunk " << hn;
            const uint8_t* got = hunk.data() + (frame % per_hunk) * kFrame;
            // The bin files hold bare 2,352-byte sectors without subcode, so the steps differ from
            // the image's 2,448, and the 96 bytes after each sector are not compared.
            const uint8_t* want = bin.data() + size_t(f) * kSector;
            if (kTracks[t].audio) {
                for (uint32_t i = 0; i < kSector; i += 2) {
                    ASSERT_EQ(got[i], want[i + 1]) << "track " << t + 1 << " frame " << f << " byte " << i;
                    ASSERT_EQ(got[i + 1], want[i]) << "track " << t + 1 << " frame " << f << " byte " << i;
                }
            } else {
                ASSERT_EQ(std::memcmp(got, want, kSector), 0) << "track " << t + 1 << " frame " << f;
            }
        }
        // Rounds up to the next multiple of 4. Track 1 ends at 301, so track 2 starts at 304; that
        // ends at 314, so track 3 starts at 316 and ends at 616, which needs no padding.
        frame = (frame + 3) / 4 * 4;  // tracks start on 4-frame boundaries in the image
    }
    // The three tracks use indexes 0 to 2, so 3 is the first one missing. The older tag is not
    // found even at index 0.
    EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 3, nullptr, 0, nullptr, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, 0, nullptr, 0, nullptr, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    // The padding counts as well, so the image must report 616 units.
    EXPECT_EQ(h->unitcount, frame);
    // chdman records no hashes in an uncompressed image.
    EXPECT_EQ(chd_verify(chd), h->compression[0] ? CHDERR_NONE : CHDERR_CANT_VERIFY);

    std::vector<uint8_t> scratch(h->hunkbytes);
    // Valid hunks run from 0 to totalhunks - 1, so the count itself is the first number that must
    // be refused.
    EXPECT_EQ(chd_read(chd, h->totalhunks, scratch.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(chd);
}

// The parameter is the codec list given to make_chd().
class ChdImage : public ::testing::TestWithParam<const char*> {};

TEST_P(ChdImage, FramesAndMetadataMatchTheSourceDisc) {
    if (!have_chdman()) GTEST_SKIP() << "chdman (mame-tools) not installed";
    TempDir dir;
    check_image(dir, make_chd(dir, "img", GetParam()));
}

// "none" stores hunks raw behind an uncompressed map; "" is chdman's default codec mix with
// copies of earlier hunks.
INSTANTIATE_TEST_SUITE_P(Codecs, ChdImage, ::testing::Values("none", "cdzl", "cdlz", "cdfl", ""),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // GoogleTest does not accept an empty name for a parameterised test,
                             // so the empty codec list needs one.
                             std::string s = i.param;
                             return s.empty() ? std::string("default_mix") : s;
                         });

// Opens a modified copy of an image in memory; every hunk either fails to read or reads back
// exactly as in the intact image. Returns how many hunk reads failed, or -1 when open failed.
int damaged_reads(const std::vector<uint8_t>& bytes, const std::vector<std::vector<uint8_t>>& good) {
    // Three outcomes matter to the callers: -1 when the image was refused on opening, 0 when
    // nothing was noticed, and a positive count of failed hunks. A hunk that reads as success with
    // different bytes fails the test right here.
    chd_file* chd = nullptr;
    if (chd_open_memory(bytes.data(), bytes.size(), &chd) != CHDERR_NONE) {
        EXPECT_EQ(chd, nullptr);
        return -1;
    }
    std::vector<chd_error> errors;
    auto hunks = read_all_hunks(chd, &errors);
    chd_close(chd);
    int failed = 0;
    // Bounded by both lists, because a damaged image may report a different number of hunks than
    // the intact one.
    for (size_t i = 0; i < hunks.size() && i < good.size(); ++i) {
        if (errors[i] != CHDERR_NONE) {
            ++failed;
            continue;
        }
        EXPECT_EQ(hunks[i], good[i]) << "hunk " << i << " read as success with wrong data";
    }
    return failed;
}

TEST(ChdDamage, FlippedByteInCompressedHunkIsAReadError) {
    if (!have_chdman()) GTEST_SKIP() << "chdman (mame-tools) not installed";
    for (const char* codec : {"cdzl", "cdlz", "cdfl"}) {
        SCOPED_TRACE(codec);
        TempDir dir;
        std::vector<uint8_t> bytes = read_file(make_chd(dir, "img", codec));
        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open_memory(bytes.data(), bytes.size(), &chd), CHDERR_NONE);
        auto good = read_all_hunks(chd, nullptr);
        chd_close(chd);

        // Hunk data fills the middle of the file; a flip anywhere there must be caught.
        int caught = 0;
        // Steps through the file from 5 to 75 percent of its length, one flip per copy.
        for (int k = 1; k < 16; ++k) {
            std::vector<uint8_t> bad = bytes;
            // XOR with a non-zero value always changes the byte, so no round can pass with an
            // intact image.
            bad[bad.size() * size_t(k) / 20] ^= 0x5A;
            int failed = damaged_reads(bad, good);
            if (failed > 0) ++caught;
            // A refused open (-1) is accepted too. The check on caught after the loop demands that
            // at least one flip is found while reading hunks.
            EXPECT_NE(failed, 0) << "flip at " << bad.size() * size_t(k) / 20 << " went unnoticed";
        }
        EXPECT_GT(caught, 0);
    }
}

// A raw image has no per-hunk CRC; with the hashes in its header (taken from a compressed
// image of the same disc) the whole-image check catches a flipped byte.
TEST(ChdDamage, RawImageFlipIsCaughtBySha1Check) {
    if (!have_chdman()) GTEST_SKIP() << "chdman (mame-tools) not installed";
    TempDir dir;
    const std::vector<uint8_t> zl = read_file(make_chd(dir, "z", "cdzl"));
    std::vector<uint8_t> bytes = read_file(make_chd(dir, "img", "none"));
    // Bytes 64 to 103 hold two 20-byte hashes. They can be taken over because both images store
    // the same disc data.
    std::copy(zl.begin() + 64, zl.begin() + 104, bytes.begin() + 64);  // raw and overall SHA-1
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        std::vector<uint8_t> b = bytes;
        // The middle of the file is hunk data, so the image still opens and only the hash
        // comparison can notice the change.
        if (flip) b[b.size() / 2] ^= 0x01;
        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open_memory(b.data(), b.size(), &chd), CHDERR_NONE);
        EXPECT_EQ(chd_verify(chd), flip ? CHDERR_DECOMPRESSION_ERROR : CHDERR_NONE);
        chd_close(chd);
    }
}

TEST(ChdDamage, TruncatedFileFailsCleanly) {
    if (!have_chdman()) GTEST_SKIP() << "chdman (mame-tools) not installed";
    for (const char* codec : {"none", "cdzl"}) {
        SCOPED_TRACE(codec);
        TempDir dir;
        fs::path path = make_chd(dir, "img", codec);
        std::vector<uint8_t> bytes = read_file(path);
        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open_memory(bytes.data(), bytes.size(), &chd), CHDERR_NONE);
        auto good = read_all_hunks(chd, nullptr);
        chd_close(chd);
        // The header is 124 bytes long, so 123 and 124 test both sides of that limit. The later
        // lengths cut into the data or take off just the end.
        for (size_t len : {size_t(0), size_t(8), size_t(16), size_t(123), size_t(124), size_t(200),
                           bytes.size() / 3, bytes.size() / 2, bytes.size() - 100, bytes.size() - 1}) {
            SCOPED_TRACE(len);
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(len));
            int failed = damaged_reads(cut, good);
            // Without a full header the open itself must fail. From 124 bytes on, either the open
            // or some hunk read may report the loss.
            if (len < 124) EXPECT_EQ(failed, -1);
            else EXPECT_NE(failed, 0);  // something is missing: the map or some hunks
            // Same through the file path.
            write_file(dir / "cut.chd", cut);
            ASSERT_EQ(damaged_reads(read_file(dir / "cut.chd"), good), failed);
        }
        // chd still holds the value of the image closed above, so the null check proves that a
        // failed open overwrites it.
        EXPECT_EQ(chd_open((dir / "missing.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_FILE_NOT_FOUND);
        EXPECT_EQ(chd, nullptr);
    }
}

// Stores the highest byte first: 0x01020304 becomes 01 02 03 04. The vector must already reach at
// + 4, as nothing is resized.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// The high half goes first, which keeps all eight bytes in big-endian order.
void put_be64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    put_be32(b, at, uint32_t(v >> 32));
    put_be32(b, at + 4, uint32_t(v));
}

// Header fields that promise more than the file holds are refused before anything is sized
// from them.
TEST(ChdDamage, LyingHeaderIsRefused) {
    if (!have_chdman()) GTEST_SKIP() << "chdman (mame-tools) not installed";
    TempDir dir;
    const std::vector<uint8_t> cdzl = read_file(make_chd(dir, "z", "cdzl"));
    // Two images are needed because a raw image and a compressed one store their hunk maps
    // differently, so the size checks differ as well.
    const std::vector<uint8_t> none = read_file(make_chd(dir, "n", "none"));
    struct Case {
        const char* what;
        bool raw_image;
        size_t at;
        int width;  // 4 or 8 bytes
        uint64_t value;
        chd_error want;
    };
    // Each case overwrites one field at its byte offset in the header. 4,096 is refused as a hunk
    // size because it leaves 1,648 bytes over after one 2,448-byte frame, and map offset 16 would
    // point inside the 124-byte header.
    const Case cases[] = {
        {"huge logical size", false, 32, 8, ~0ull, CHDERR_INVALID_FILE},
        {"huge logical size, raw map", true, 32, 8, 1ull << 40, CHDERR_INVALID_FILE},
        {"logical size past the raw map", true, 32, 8, 1ull << 33, CHDERR_INVALID_FILE},
        {"logical size past the compressed map", false, 32, 8, 1ull << 34, CHDERR_INVALID_FILE},
        {"map offset past the end", false, 40, 8, 1ull << 62, CHDERR_INVALID_FILE},
        {"map offset inside the header", false, 40, 8, 16, CHDERR_INVALID_FILE},
        {"metadata offset past the end", false, 48, 8, ~0ull, CHDERR_INVALID_FILE},
        {"zero hunk size", false, 56, 4, 0, CHDERR_INVALID_FILE},
        {"huge hunk size", false, 56, 4, 0xFFFFFFF0u, CHDERR_INVALID_FILE},
        {"hunk size not whole frames", false, 56, 4, 4096, CHDERR_INVALID_FILE},
        {"zero unit size", false, 60, 4, 0, CHDERR_INVALID_FILE},
        {"header length", false, 8, 4, 0xFFFFFFFFu, CHDERR_INVALID_FILE},
        {"version 4", false, 12, 4, 4, CHDERR_UNSUPPORTED_VERSION},
        {"unknown codec", false, 16, 4, 0x7A6C6962u /* zlib */, CHDERR_UNSUPPORTED_FORMAT},
        {"parent hash", false, 104, 4, 1, CHDERR_REQUIRES_PARENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so changes never add up.
        std::vector<uint8_t> b = c.raw_image ? none : cdzl;
        if (c.width == 8) put_be64(b, c.at, c.value);
        else put_be32(b, c.at, uint32_t(c.value));
        // Starts with a non-null value that is no image, so the null check below proves that the
        // failed open cleared it. chd_close() is then called with that null and has to accept it.
        chd_file* chd = reinterpret_cast<chd_file*>(&b);
        EXPECT_EQ(chd_open_memory(b.data(), b.size(), &chd), c.want);
        EXPECT_EQ(chd, nullptr);
        chd_close(chd);
    }
}

// Metadata entries whose length runs past the file, or whose chain loops, end the search with
// an error instead of an over-read or a hang.
TEST(ChdDamage, BrokenMetadataChain) {
    if (!have_chdman()) GTEST_SKIP() << "chdman (mame-tools) not installed";
    TempDir dir;
    const std::vector<uint8_t> good = read_file(make_chd(dir, "z", "cdzl"));
    uint64_t meta = 0;
    // Builds the big-endian offset of the first metadata entry from header bytes 48 to 55.
    for (int i = 0; i < 8; ++i) meta = (meta << 8) | good[48 + size_t(i)];
    // An offset of 0 would mean no metadata, and the edits below would then hit the header.
    ASSERT_GT(meta, 0u);

    std::vector<uint8_t> longer = good;
    // The three bytes after the tag and flag are the entry's length. Setting all of them to 0xFF
    // claims 16,777,215 bytes, far more than the file has left.
    longer[meta + 5] = longer[meta + 6] = longer[meta + 7] = 0xFF;
    std::vector<uint8_t> loop = good;
    // The link to the next entry is at offset 8. Pointing it back at its own entry makes a chain
    // without an end.
    put_be64(loop, meta + 8, meta);
    char text[256];
    for (auto* b : {&longer, &loop}) {
        chd_file* chd = nullptr;
        // The open must still succeed: the chain is checked when it is searched.
        ASSERT_EQ(chd_open_memory(b->data(), b->size(), &chd), CHDERR_NONE);
        // Searches for the older tag, which these images do not contain, so no early match can end
        // the walk before it meets the broken entry.
        EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, 0, text, 255, nullptr, nullptr, nullptr),
                  CHDERR_INVALID_METADATA);
        chd_close(chd);
    }
}

}  // namespace
