// The numeric-PNG pack: keys and Hashes.ini, opening layouts and their failures, the identity.
#include <gtest/gtest.h>

#include <random>

#include "hd/hd_texture_pack.h"
#include "hd/hd_texture_pack_internal.h"
#include "hd_fixture.h"

namespace {

using namespace cvx::hd;
using namespace hd_test;

// The map's size of 2 carries most of the proof: a key with a second dash, one of nine digits, a
// comment or a section line would each add an entry if accepted. Digits are hex, so 12-0 is looked
// up as 0x12, and the later of two equal keys wins. The byte-order mark is a literal of its own
// because \xBF followed directly by 1 would be read as one longer hex escape.
TEST(HdTexturePack, HashesIniLines) {
    const std::string text =
        "\xEF\xBB\xBF" "1-1=bom\n"
        "  1A2B3C4D-INDEX =  two words  \r\n"
        "abc-def-01=x\n123456789-0=x\n0x12-0=x\n12 -0=x\n12-0=\n12-0\n; 12-0=x\n"
        "# 5-5=comment\n[5-6]=section\n"
        "12-0=a\n12-0=b\n";
    const auto map = parse_hashes_ini(text);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(entry_key(0x1A2B3C4D, HD_TEXTURE_CLUT_INDEX)), "two words");
    EXPECT_EQ(map.at(entry_key(0x12, 0)), "b");
    EXPECT_EQ(map.count(entry_key(1, 1)), 0u);  // the byte-order mark is not skipped
}

// The generator has a fixed seed, so each run checks the same list of 1 to 300 words. Python's
// zlib gives the expected CRC over the words as little-endian bytes.
TEST(HdTexturePack, CrcAndClutHashAgreeWithPython) {
    std::mt19937 rng(7);
    std::vector<uint16_t> words(1 + rng() % 300);
    for (uint16_t& w : words) w = uint16_t(rng());
    std::string list;
    for (uint16_t w : words) list += std::to_string(w) + ",";
    const std::string out = py("import zlib, struct\nw=[" + list + "]\nprint(zlib.crc32(struct.pack('<%dH' % len(w), *w)))\n");
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), words.size()), std::stoul(out));
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);

    std::vector<uint16_t> vram(1024 * 512);
    // Spreads varied values over VRAM, so a CLUT read from a wrong row or column gives another
    // hash.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 7);
    std::vector<uint16_t> clut(256);
    // Columns 1016..1023, then 0..247 of the same row: a CLUT running past the right edge does not
    // move on to row 4.
    for (int i = 0; i < 256; ++i) clut[i] = vram[3 * 1024 + ((1016 + i) & 1023)];  // wraps within row 3
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1016, 3, 1), hd_texture_crc32_words_le(clut.data(), 256));
    // Mode 2 has no palette and hashes to 0. So does a VRAM one word short, even though the CLUT
    // asked for lies at its very start.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 0, 0, 0), 0u);
}

// Returns null when the pack is refused, with the reason in error if one was passed. The caller
// owns the returned pack and must destroy it.
HdTexturePack* open(const fs::path& root, std::string* error = nullptr) {
    HdTexturePack* pack = nullptr;
    char buf[256];
    hd_texture_pack_create(root.c_str(), &pack, buf, sizeof buf);
    if (error) *error = buf;
    return pack;
}

TEST(HdTexturePack, LayoutsAndFailures) {
    cvx_test::TempDir tmp;
    // Flat: PNGs in the root, Hashes.ini taken from the parent when the root has none.
    write_text(tmp / "flat" / "00000001-00000000.png", "x");
    // The same key as the file above, since leading zeros and the case of the extension do not
    // count. The two make key 1-0 ambiguous.
    write_text(tmp / "flat" / "1-0.PNG", "x");
    write_text(tmp / "flat" / "2-index.png", "x");
    write_text(tmp / "flat" / "1-0.png.png", "x");
    write_text(tmp / "flat" / "notes.png", "x");
    write_text(tmp / "Hashes.ini", "2-INDEX=from parent\n9-9=no png\n");
    HdTexturePack* pack = open(tmp / "flat");
    ASSERT_NE(pack, nullptr);
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    // Three names parse: two for 1-0 and one for 2-index; the double extension and notes.png do
    // not. The ambiguous key is counted apart from replacements, and ini_keys includes 9-9
    // although no image has that key.
    EXPECT_EQ(info.png_count, 3u);
    EXPECT_EQ(info.replacements, 1u);
    EXPECT_EQ(info.ambiguous, 1u);
    EXPECT_EQ(info.ini_keys, 2u);
    HdTextureEntryInfo e;
    EXPECT_EQ(hd_texture_pack_lookup(pack, 1, 0, &e), 2u);
    ASSERT_EQ(hd_texture_pack_lookup(pack, 2, HD_TEXTURE_CLUT_INDEX, &e), 1u);
    EXPECT_STREQ(e.ini_value, "from parent");
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 2), 1);
    // Identity: FNV-1a over the sorted keys, least significant byte first (python is the judge).
    const std::string fnv = py(
        "keys = sorted([(1<<32)|0, (2<<32)|0xFFFFFFFF])\nh = 0x811C9DC5\n"
        "for k in keys:\n  for b in range(8):\n    h ^= (k >> (8*b)) & 255\n    h = (h * 0x01000193) & 0xFFFFFFFF\n"
        "print(h or 1)\n");
    // The python list holds 1-0 once and leaves out 9-9: the identity covers distinct image keys,
    // ambiguous ones included, and not keys found only in Hashes.ini. A hash of 0 would become 1.
    EXPECT_EQ(hd_texture_pack_identity(pack), std::stoul(fnv));
    hd_texture_pack_destroy(pack);

    // Nested: Hashes.ini in the root and exactly one *-texture-replacements folder.
    write_text(tmp / "nested" / "hashes.ini", "3-0=lower-case file name\n");
    // The folder suffix is matched without regard to case, as is the name of Hashes.ini.
    write_text(tmp / "nested" / "Game-Texture-Replacements" / "3-0.png", "x");
    pack = open(tmp / "nested");
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(hd_texture_pack_lookup(pack, 3, 0, &e), 1u);
    EXPECT_STREQ(e.ini_value, "lower-case file name");
    hd_texture_pack_destroy(pack);

    // An empty Hashes.ini is enough to make a root count as this kind of pack, so the rows below
    // reach the later checks on folders and images.
    write_text(tmp / "two" / "Hashes.ini", "");
    fs::create_directories(tmp / "two" / "a-texture-replacements");
    fs::create_directories(tmp / "two" / "B-TEXTURE-REPLACEMENTS");
    fs::create_directories(tmp / "empty");
    write_text(tmp / "ini-only" / "Hashes.ini", "");
    write_text(tmp / "nopng" / "Hashes.ini", "");
    fs::create_directories(tmp / "nopng" / "x-texture-replacements");
    write_text(tmp / "file", "x");
    const struct {
        fs::path root;
        const char* error;
    } rows[] = {
        {tmp / "two", "pack root holds 2 *-texture-replacements folders; a Hashes.ini pack reads exactly one"},
        {tmp / "ini-only", "Hashes.ini pack holds no replacement image: put numeric PNGs (<upload hash>-<palette key>.png, "
                           "eight hex digits each) beside Hashes.ini, or in one folder named <name>-texture-replacements "
                           "beside it"},
        {tmp / "empty", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {tmp / "nopng", "replacement directory has no numeric PNGs"},
        {tmp / "file", "HD asset root is not a directory"},
    };
    for (const auto& r : rows) {
        std::string error;
        EXPECT_EQ(open(r.root, &error), nullptr);
        EXPECT_EQ(error, r.error);
    }
    // Starts as a non-null dummy, so the null check below proves that a failing create writes the
    // pointer itself.
    HdTexturePack* out = reinterpret_cast<HdTexturePack*>(1);
    ::unsetenv("CORVANTIX_HD_TEXTURE_ROOT");
    char buf[128];
    EXPECT_EQ(hd_texture_pack_create("", &out, buf, sizeof buf), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(buf, "HD asset root is unset (CORVANTIX_HD_TEXTURE_ROOT)");
}

}  // namespace
