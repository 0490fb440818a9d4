// Upload tracking against a brute-force owner map, draw matching, and the HDT1 blob.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "hd/hd_texture_pack.h"
#include "hd/hd_texture_pack_internal.h"
#include "hd_fixture.h"

namespace {

using namespace cvx::hd;
using namespace hd_test;

// Both halves padded to eight upper-case hex digits, the long form of a pack file name; 21
// characters and the terminator fit the buffer.
std::string key_name(uint32_t crc, uint32_t clut) {
    char b[40];
    std::snprintf(b, sizeof b, "%08X-%08X.png", crc, clut);
    return b;
}

// A pack whose entries are the given keys (the files are not images: nothing decodes here).
struct Pack {
    cvx_test::TempDir tmp;
    HdTexturePack* pack = nullptr;
    // The default key is there because a root without any numeric PNG is refused; tests that only
    // track uploads need a pack that opens.
    explicit Pack(const std::vector<std::pair<uint32_t, uint32_t>>& keys = {{0xDEAD, 0}}) {
        for (const auto& [c, k] : keys) write_text(tmp / "p" / key_name(c, k), "x");
        char err[128];
        // EXPECT and not ASSERT: the fatal macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(hd_texture_pack_create((tmp / "p").c_str(), &pack, err, sizeof err), 1) << err;
    }
    ~Pack() { hd_texture_pack_destroy(pack); }
};

// Returns a copy, so a list taken before an invalidation does not show its effect and has to be
// fetched again.
std::vector<Fragment> fragments_of(const HdTexturePack* p, size_t i) { return p->uploads[i].fragments; }

// The list is x, y, w, h, src_x, src_y and must hold six values, as they are read by position
// without a size check.
bool same(const Fragment& f, std::initializer_list<uint32_t> v) {
    const uint32_t* a = v.begin();
    return f.x == a[0] && f.y == a[1] && f.w == a[2] && f.h == a[3] && f.src_x == a[4] && f.src_y == a[5];
}

TEST(HdTracking, WrapSplitAndSubtraction) {
    Pack p;
    std::vector<uint16_t> words(64 * 64, 7);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 1000, 500, 48, 20, words.data(), words.size(), nullptr), 1);
    // 1000 + 48 passes the right edge after 24 columns and 500 + 20 the bottom after 12 rows,
    // which gives four pieces. The source offsets (24 and 12) say where in the upload each piece
    // begins.
    auto f = fragments_of(p.pack, 0);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_TRUE(same(f[0], {1000, 500, 24, 12, 0, 0}));
    EXPECT_TRUE(same(f[1], {0, 500, 24, 12, 24, 0}));
    EXPECT_TRUE(same(f[2], {1000, 0, 24, 8, 0, 12}));
    EXPECT_TRUE(same(f[3], {0, 0, 24, 8, 24, 12}));
    // An upload that wraps both ways has bounds spanning the whole of VRAM, so every index cell
    // lists it, even those no fragment touches.
    for (const auto& cell : p.pack->cells) EXPECT_EQ(cell.size(), 1u);

    hd_texture_pack_reset_tracking(p.pack);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 64, 64, words.data(), words.size(), nullptr), 1);
    EXPECT_EQ(p.pack->uploads[0].serial, 2u);  // serials continue after a reset
    // Cuts a 16 x 16 hole out of the middle. What is left is a full-width band above (rows 0..23),
    // one below (40..63), then the left and right pieces of rows 24..39. Each keeps the source
    // offset of its own corner.
    hd_texture_pack_invalidate(p.pack, 24, 24, 16, 16);
    f = fragments_of(p.pack, 0);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_TRUE(same(f[0], {0, 0, 64, 24, 0, 0}));
    EXPECT_TRUE(same(f[1], {0, 40, 64, 24, 0, 40}));
    EXPECT_TRUE(same(f[2], {0, 24, 24, 16, 0, 24}));
    EXPECT_TRUE(same(f[3], {40, 24, 24, 16, 40, 24}));
    hd_texture_pack_invalidate(p.pack, 64, 0, 4, 4);  // touching the edge changes nothing
    EXPECT_EQ(fragments_of(p.pack, 0).size(), 4u);

    // Refused uploads must not use up a serial. The two oversized calls pass enough words for
    // their area (2000 for 1025 x 1, 1000 for 513), so it is the size limit that stops them and
    // not a short buffer.
    const uint64_t serial = p.pack->next_serial;
    EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 0, 4, words.data(), words.size(), nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 1025, 1, words.data(), 2000, nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 1, 513, words.data(), 1000, nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 64, 64, words.data(), 64 * 64 - 1, nullptr), 0);
    EXPECT_EQ(p.pack->next_serial, serial);

    char text[512];
    // (30, 30) lies in the hole, so no upload is listed and the text is empty. (1, 1) is in the
    // top band, whose upload has in_pack 0 because the pack holds only the key of the default
    // argument.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 30, 30, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 1, 1, text, sizeof text), 1);
    EXPECT_NE(std::strstr(text, "\"rect\":[0,0,64,24],\"src\":[0,0],\"in_pack\":0"), nullptr) << text;
}

// Random uploads, invalidations and resets against a brute-force map of which upload word each
// VRAM word holds: the fragments must reproduce the map, and every index cell must list exactly
// the uploads whose bounds touch it.
TEST(HdTracking, MatchesABruteForceOwnerMap) {
    Pack p;
    std::mt19937 rng(12345);
    // Serial 0 stands for a word no upload holds, which works because real serials start at 1. sx
    // and sy are the word's column and row inside its upload.
    struct Owner {
        uint64_t serial = 0;
        uint32_t sx = 0, sy = 0;
    };
    std::vector<Owner> owner(1024 * 512);
    std::vector<uint16_t> words(1024 * 512, 1);
    for (int step = 0; step < 1500; ++step) {
        // Starts run past 1023 and 511 on purpose, so positions that wrap are tried as well as
        // rectangles that cross an edge.
        const uint32_t x = rng() % 1100, y = rng() % 600;
        const uint32_t w = 1 + rng() % 96, h = 1 + rng() % 64;
        // Six in ten steps upload and three invalidate. The tenth resets only on multiples of 200
        // and otherwise does nothing; more resets would keep the tracked state too small to test
        // much.
        const int op = int(rng() % 10);
        if (op < 6) {
            // Read before the call, since tracking takes this serial for the new upload and moves
            // the counter on.
            const uint64_t serial = p.pack->next_serial;
            ASSERT_EQ(hd_texture_pack_track_upload(p.pack, x, y, w, h, words.data(), words.size(), nullptr), 1);
            for (uint32_t j = 0; j < h; ++j)
                for (uint32_t i = 0; i < w; ++i) owner[((y + j) & 511) * 1024 + ((x + i) & 1023)] = {serial, i, j};
        } else if (op < 9) {
            hd_texture_pack_invalidate(p.pack, x, y, w, h);
            for (uint32_t j = 0; j < h; ++j)
                for (uint32_t i = 0; i < w; ++i) owner[((y + j) & 511) * 1024 + ((x + i) & 1023)] = {};
        } else if (step % 200 == 0) {
            hd_texture_pack_reset_tracking(p.pack);
            std::fill(owner.begin(), owner.end(), Owner{});
        }
    }
    std::vector<Owner> rebuilt(1024 * 512);
    for (const Upload& u : p.pack->uploads)
        for (const Fragment& f : u.fragments)
            for (uint32_t j = 0; j < f.h; ++j)
                for (uint32_t i = 0; i < f.w; ++i) {
                    // No wrapping here: fragments are already split at the VRAM edges, so one that
                    // crossed an edge would show up as a wrong owner.
                    Owner& o = rebuilt[(f.y + j) * 1024 + f.x + i];
                    // Each VRAM word may belong to one fragment at most, across all uploads; a
                    // second claim means that an older upload was not cut back.
                    ASSERT_EQ(o.serial, 0u) << "fragments overlap";
                    o = {u.serial, f.src_x + i, f.src_y + j};
                }
    // Compares all of VRAM, so words the fragments lost and words they wrongly kept are both
    // found, as are right serials with wrong source offsets.
    for (size_t i = 0; i < owner.size(); ++i) {
        ASSERT_EQ(rebuilt[i].serial, owner[i].serial) << i;
        ASSERT_EQ(rebuilt[i].sx, owner[i].sx);
        ASSERT_EQ(rebuilt[i].sy, owner[i].sy);
    }
    for (int cell = 0; cell < 512; ++cell) {
        // 512 cells of 32 x 32 words, 32 to a row: cell 33 starts at (32, 32).
        const Rect c{uint32_t(cell % 32) * 32, uint32_t(cell / 32) * 32, 32, 32};
        std::vector<uint64_t> expect;
        // Collected in the order of uploads and compared unsorted, so this also requires uploads
        // to stay in ascending serial order. The order inside a cell is left free, which is why a
        // copy of it is sorted.
        for (const Upload& u : p.pack->uploads)
            if (overlaps(c, u.bounds)) expect.push_back(u.serial);
        std::vector<uint64_t> listed = p.pack->cells[size_t(cell)];
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed, expect) << cell;
    }
}

struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);
    Vram() {
        // The multiplier is odd, so the low 16 bits do not repeat within 65536 consecutive words.
        // Rectangles and palettes cut from different places therefore give different hashes.
        for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i * 40503u);
    }
    // Copies a rectangle row by row with wrapping at both edges, the layout
    // hd_texture_pack_track_upload expects its words in.
    std::vector<uint16_t> rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint16_t> out;
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) out.push_back(words[((y + j) & 511) * 1024 + ((x + i) & 1023)]);
        return out;
    }
};

TEST(HdMatching, Scenarios) {
    Vram v;
    const std::vector<uint16_t> up = v.rect(640, 256, 16, 64);
    const uint32_t crc = hd_texture_crc32_words_le(up.data(), up.size());
    const uint32_t clut4 = hd_texture_hash_clut(v.words.data(), v.words.size(), 0, 480, 0);
    const std::vector<uint16_t> up15 = v.rect(960, 0, 256, 8);
    const uint32_t crc15 = hd_texture_crc32_words_le(up15.data(), up15.size());
    // One upload has an image for an exact palette and an index image; the 15-bit one is keyed
    // with palette 0, as such draws have no CLUT.
    Pack p({{crc, clut4}, {crc, HD_TEXTURE_CLUT_INDEX}, {crc15, 0}});
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 640, 256, 16, 64, up.data(), up.size(), nullptr), 1);
    // The low four bits count steps of 64 words (10 gives x 640), bit 4 selects y 256, and the
    // mode sits from bit 7 up, here 0.
    const uint32_t page4 = 10 | 16;  // x 640, y 256, 4-bit
    HdTextureMatch m;
    ASSERT_EQ(hd_texture_pack_match_draw(p.pack, page4, 0, 480, 0, 63, 0, 63, v.words.data(), v.words.size(), &m), 1u);
    EXPECT_EQ(m.clut_key, clut4);
    EXPECT_EQ(m.origin_x, 0);
    EXPECT_EQ(m.origin_y, 0);
    // Another CLUT has no exact entry: the index entry serves it; a 15-bit draw never uses it.
    ASSERT_EQ(hd_texture_pack_match_draw(p.pack, page4, 16, 480, 8, 63, 4, 63, v.words.data(), v.words.size(), &m), 1u);
    EXPECT_EQ(m.clut_key, HD_TEXTURE_CLUT_INDEX);
    // The origin is in VRAM words, not texels: u 8 at four texels a word is column 2, while v 4 is
    // row 4.
    EXPECT_EQ(m.origin_x, 2);
    EXPECT_EQ(m.origin_y, 4);
    // The same words as before, read as 15-bit: u 0..15 is the upload's full width, so only the
    // lack of a palette-0 entry for this CRC prevents a match.
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, 10 | 16 | (2 << 7), 0, 0, 0, 15, 0, 63, v.words.data(),
                                         v.words.size(), &m), 0u);
    // The middle overwritten: a draw of the top band still matches, one crossing the middle does not.
    hd_texture_pack_invalidate(p.pack, 640, 280, 16, 8);
    // The page starts at y 256, so the lost rows 280..287 are v 24..31: v 0..23 ends just above
    // them and v 0..40 runs across.
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, page4, 0, 480, 0, 63, 0, 23, v.words.data(), v.words.size(), &m), 1u);
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, page4, 0, 480, 0, 63, 0, 40, v.words.data(), v.words.size(), &m), 0u);

    // A 15-bit page at x 960 sampling u 0..255 reads columns 960..1023 and 0..191: an upload that
    // wrapped the same way covers it.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 960, 0, 256, 8, up15.data(), up15.size(), nullptr), 1);
    const uint32_t page15 = 15 | (2 << 7);
    // The upload is stored as two pieces, columns 960..1023 and 0..191. Together they must count
    // as one holder of the draw, still reported with its full width of 256.
    ASSERT_EQ(hd_texture_pack_match_draw(p.pack, page15, 0, 0, 0, 255, 0, 7, v.words.data(), v.words.size(), &m), 1u);
    EXPECT_EQ(m.crc, crc15);
    EXPECT_EQ(m.upload_width, 256);

    // A mode of 3 or a VRAM one word short answers 0xFFFFFFFF, which keeps a bad query apart from
    // 0, a valid draw without a match.
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, 3u << 7, 0, 0, 0, 1, 0, 1, v.words.data(), v.words.size(), &m),
              0xFFFFFFFFu);
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, page15, 0, 0, 0, 1, 0, 1, v.words.data(), 524287, &m), 0xFFFFFFFFu);
}

// The key a draw is looked up with, for pack makers: found for any tracked upload that holds the
// whole draw, whether or not the pack has an image, and the same upload matching would use.
TEST(HdMatching, TheDrawKeyNamesTheUploadHoldingTheDrawWhetherOrNotThePackHasIt) {
    Vram v;
    const std::vector<uint16_t> up4 = v.rect(640, 256, 16, 64), up15 = v.rect(0, 0, 8, 8);
    const uint32_t crc4 = hd_texture_crc32_words_le(up4.data(), up4.size());
    const uint32_t crc15 = hd_texture_crc32_words_le(up15.data(), up15.size());
    const uint32_t clut_a = hd_texture_hash_clut(v.words.data(), v.words.size(), 0, 480, 0);
    const uint32_t clut_b = hd_texture_hash_clut(v.words.data(), v.words.size(), 16, 480, 0);
    const uint32_t clut_8 = hd_texture_hash_clut(v.words.data(), v.words.size(), 0, 480, 1);
    // With equal hashes the "another palette" case would find the exact entry and prove nothing
    // about the index image.
    ASSERT_NE(clut_a, clut_b);
    Pack p({{crc4, clut_a}, {crc4, HD_TEXTURE_CLUT_INDEX}});
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 640, 256, 16, 64, up4.data(), up4.size(), nullptr), 1);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 8, 8, up15.data(), up15.size(), nullptr), 1);
    // One draw and what it should give: result, crc and clut_key, then whether the pack has an
    // image for that exact palette and whether it has an index image.
    struct Case {
        const char* what;
        uint16_t page_x, page_y;
        uint8_t mode, u0, u1, v0, v1;
        uint16_t clut_x, clut_y;
        uint32_t result, crc, clut_key;
        uint8_t exact, index;
    };
    // The upload is 16 words wide, so its right edge is u 63 in 4-bit, 31 in 8-bit and 15 in
    // 15-bit; u 16 in the sixth case is one column too far. Draws without a key expect zeros in
    // the remaining fields.
    const Case cases[] = {
        {"4-bit, the pack's palette", 640, 256, 0, 0, 63, 0, 63, 0, 480, 1, crc4, clut_a, 1, 1},
        {"4-bit, another palette", 640, 256, 0, 8, 63, 4, 63, 16, 480, 1, crc4, clut_b, 0, 1},
        {"8-bit over the same words", 640, 256, 1, 0, 31, 0, 63, 0, 480, 1, crc4, clut_8, 0, 1},
        {"15-bit: no palette, no index image", 640, 256, 2, 0, 15, 0, 63, 0, 0, 1, crc4, 0, 0, 0},
        {"an upload the pack has nothing for", 0, 0, 2, 0, 7, 0, 7, 0, 0, 1, crc15, 0, 0, 0},
        {"past the upload's right edge", 640, 256, 2, 0, 16, 0, 7, 0, 0, 0, 0, 0, 0, 0},
        {"nothing uploaded there", 320, 0, 2, 0, 7, 0, 7, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        HdTextureDrawQuery q{c.page_x, c.page_y, c.mode, c.u0, c.u1, c.v0, c.v1, c.clut_x, c.clut_y,
                             v.words.data(), v.words.size()};
        HdTextureDrawKey k;
        ASSERT_EQ(hd_texture_pack_draw_key(p.pack, &q, &k), c.result) << c.what;
        EXPECT_EQ(k.crc, c.crc) << c.what;
        EXPECT_EQ(k.clut_key, c.clut_key) << c.what;
        EXPECT_EQ(k.exact_entry, c.exact) << c.what;
        EXPECT_EQ(k.index_entry, c.index) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(k.mode, c.mode) << c.what;
            // The width is in words and so is the same for all three modes: 16 for the first
            // upload, 8 for the second.
            EXPECT_EQ(k.upload_width, c.crc == crc4 ? 16 : 8) << c.what;
        }
        // Matching picks the same upload whenever the pack has an image the key leads to.
        HdTextureMatch m;
        // A key alone is not a match: the draw into the second upload has result 1, but with
        // neither an exact nor an index image matching must answer 0.
        const bool replaced = c.result == 1 && (c.exact || c.index);
        EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), replaced ? 1u : 0u) << c.what;
        if (replaced) {
            EXPECT_EQ(m.crc, k.crc) << c.what;
        }
    }
    // Drawn over in the middle: a band above it keeps its key, a draw across it has none.
    hd_texture_pack_invalidate(p.pack, 640, 280, 16, 8);
    // Ends at row 279, just above the invalidated rows 280..287; the copy with v_max 40 reaches
    // row 296 and so crosses them.
    HdTextureDrawQuery top{640, 256, 0, 0, 63, 0, 23, 0, 480, v.words.data(), v.words.size()};
    HdTextureDrawQuery across = top;
    across.v_max = 40;
    HdTextureDrawKey k;
    EXPECT_EQ(hd_texture_pack_draw_key(p.pack, &top, &k), 1u);
    EXPECT_EQ(hd_texture_pack_draw_key(p.pack, &across, &k), 0u);
    across.vram_words = 524287;
    EXPECT_EQ(hd_texture_pack_draw_key(p.pack, &across, &k), 0xFFFFFFFFu);
    EXPECT_EQ(hd_texture_pack_draw_key(nullptr, &top, &k), 0xFFFFFFFFu);
}

TEST(HdMatching, AmbiguousKeyAnswersTwo) {
    Vram v;
    const std::vector<uint16_t> up = v.rect(0, 0, 8, 8);
    const uint32_t crc = hd_texture_crc32_words_le(up.data(), up.size());
    cvx_test::TempDir tmp;
    char name[40];
    // Without padding, the palette part is a single 0 against eight in key_name, so these are two
    // files with one key whatever the CRC is.
    std::snprintf(name, sizeof name, "%X-0.png", crc);
    write_text(tmp / "p" / key_name(crc, 0), "x");
    write_text(tmp / "p" / name, "x");
    HdTexturePack* pack = nullptr;
    ASSERT_EQ(hd_texture_pack_create((tmp / "p").c_str(), &pack, nullptr, 0), 1);
    ASSERT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 8, 8, up.data(), up.size(), nullptr), 1);
    // The answer 2 reports the ambiguous key, and the call is made without a place to store the
    // match.
    EXPECT_EQ(hd_texture_pack_match_draw(pack, 2u << 7, 0, 0, 0, 7, 0, 7, v.words.data(), v.words.size(), nullptr), 2u);
    hd_texture_pack_destroy(pack);
}

// Each byte becomes two digits and a space, so expected strings must end with a space too.
std::string hex(const uint8_t* d, uint64_t n) {
    std::string s;
    char b[4];
    for (uint64_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x ", d[i]);
        s += b;
    }
    return s;
}

TEST(HdTrackingState, BytesAndStrictReader) {
    Pack p;
    // A value other than the starting one, so the saved bytes show that the counter itself is
    // written.
    p.pack->next_serial = 5;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(p.pack, &data, &size), 1);
    // The 24-byte header, little-endian: the tag HDT1, version 1, the next serial in eight bytes,
    // the number of uploads, and a reserved zero.
    EXPECT_EQ(hex(data, size), "48 44 54 31 01 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
    // The saved buffer belongs to the caller and is released with free.
    std::free(data);

    Pack q;
    std::vector<uint16_t> words(16 * 8, 3);
    ASSERT_EQ(hd_texture_pack_track_upload(q.pack, 64, 0, 16, 8, words.data(), words.size(), nullptr), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_save(q.pack, &data, &size), 1);
    // 24 bytes of header, 20 for the upload and 12 for its single fragment. The fragment is six
    // 16-bit values: x 64, y 0, w 16, h 8 and source (0, 0).
    ASSERT_EQ(size, 56u);
    EXPECT_EQ(hex(data + 44, 12), "40 00 00 00 10 00 08 00 00 00 00 00 ");
    const std::vector<uint8_t> good(data, data + size);
    std::free(data);

    // Round trip: load into another pack, save again, byte-identical.
    ASSERT_EQ(hd_texture_pack_tracking_state_load(p.pack, good.data(), good.size()), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_save(p.pack, &data, &size), 1);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), good);
    std::free(data);

    // Changes a fresh copy of the good blob, so each bad one differs from it by a single edit.
    const auto mutate = [&](auto fn) {
        std::vector<uint8_t> b = good;
        fn(b);
        return b;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        mutate([](auto& b) { b.push_back(0); }),
        mutate([](auto& b) { b.resize(b.size() - 1); }),
        mutate([](auto& b) { b[4] = 2; }),                  // version 2
        mutate([](auto& b) { b[20] = 1; }),                 // reserved 1
        mutate([](auto& b) { b[24] = 2; }),                 // serial equal to next serial
        mutate([](auto& b) { b[44 + 8] = 1; }),             // src_x 1: src_x + w one past the width
        mutate([](auto& b) { b[44] = 0xF9; b[45] = 3; }),   // x 1017 + w 16 past 1024
    };
    for (const auto& b : bad) {
        EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 0) << hex(b.data(), b.size());
        // A refused load must leave the pack as it was: the counter and the one upload from the
        // round trip are still there.
        const uint64_t serial = p.pack->next_serial;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(p.pack, b.data(), b.size()), 0);
        EXPECT_EQ(p.pack->next_serial, serial);
        EXPECT_EQ(p.pack->uploads.size(), 1u);
    }
    // A repeated serial and overlapping fragments of one upload, built by hand.
    std::vector<uint8_t> two = good;
    // The count is raised to match the second record appended from byte 24, so the length is
    // consistent and the reader has to look at the contents. Both records carry serial 1.
    two[16] = 2;
    two.insert(two.end(), good.begin() + 24, good.end());
    EXPECT_EQ(hd_texture_pack_tracking_state_check(two.data(), two.size()), 0);
    std::vector<uint8_t> overlap = good;
    // Byte 40 is the upload's fragment count. The 12 bytes appended repeat the first fragment, so
    // both claim the same VRAM words.
    overlap[40] = 2;  // two fragments
    overlap.insert(overlap.end(), good.begin() + 44, good.end());
    EXPECT_EQ(hd_texture_pack_tracking_state_check(overlap.data(), overlap.size()), 0);
}

}  // namespace
