// Replacement names and key hashing of the second pack format, with python's XXH3 as the oracle.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "hd/duck_texture_key.h"
#include "hd_fixture.h"

namespace {

using hd_test::py;

TEST(DuckTextureKey, NamesParseFormatAndRefuse) {
    DuckTextureKey k{};
    ASSERT_EQ(duck_texture_parse_name("texupload-P4-0000000000001234-00000000000000AB-64x64-0-0-256x64-P0-15.png", &k),
              1);
    EXPECT_EQ(k.kind, 0);
    EXPECT_EQ(k.format, 0);
    EXPECT_EQ(k.texture_hash, 0x1234u);
    EXPECT_EQ(k.palette_hash, 0xABu);
    // The source size counts 16-bit words while the rectangle counts texels. A P4 word holds four
    // texels, so 64 words give a full width of 64 x 4 = 256.
    EXPECT_EQ(k.source_width, 64);
    EXPECT_EQ(k.source_height, 64);
    EXPECT_EQ(k.width, 256);
    EXPECT_EQ(k.height, 64);
    EXPECT_EQ(k.palette_min, 0);
    EXPECT_EQ(k.palette_max, 15);
    EXPECT_EQ(cvx::hd::duck::stem(k), "texupload-P4-0000000000001234-00000000000000AB-64x64-0-0-256x64-P0-15");

    ASSERT_EQ(duck_texture_parse_name("texpage-STC16-0000000000001234-256x256-16-32-64x64.webp", &k), 1);
    EXPECT_EQ(k.semi_transparent, 1);
    EXPECT_EQ(k.format, 2);
    // C16 names carry no palette part. k still held hash 0xAB and max 15 from the P4 name, so this
    // also shows that a parse clears what the previous one left.
    EXPECT_EQ(k.palette_hash | k.palette_min | k.palette_max, 0u);
    EXPECT_EQ(k.offset_x, 16);
    EXPECT_EQ(k.offset_y, 32);

    ASSERT_EQ(duck_texture_parse_name("texpage-P8-00000000000000ab-0000000000000001-128x256-0-0-256x256-P16-31", &k), 1);
    EXPECT_EQ(cvx::hd::duck::stem(k),
              "texpage-P8-00000000000000AB-0000000000000001-128x256-0-0-256x256-P16-31");
    // Leading zeros, another extension and N.anything.png all read as the same canonical text.
    ASSERT_EQ(duck_texture_parse_name("texupload-C16-00000000000000ff-010x8-0-0-010x8.x.JPEG", &k), 1);
    EXPECT_EQ(cvx::hd::duck::stem(k), "texupload-C16-00000000000000FF-10x8-0-0-10x8");

    // Each of these must be refused as a whole. In the last one the offset and width are fine
    // alone, but 60 + 8 = 68 passes the 64 texels of the source.
    const char* refused[] = {
        "texpage-P8-00000000000000ab-0000000000000001-64x256-0-0-256x256-P16-31",   // P8 page is 128 words
        "texupload-P4-0000000000001234-00000000000000AB-64x64-0-0-256x64-P0-16",   // P4 palette max 16
        "texupload-P8-0000000000001234-00000000000000AB-64x64-0-0-128x64-P15-0",   // min above max
        "texupload-P4-0000000000001234-00000000000000AB-64x64-2-0-128x64-P0-15",   // offset not /4
        "texupload-P4-0000000000001234-00000000000000AB-64x64-0-0-6x64-P0-15",     // width not /4
        "texupload-C16-0000000000001234-64X64-0-0-8x8",                            // capital X
        "texupload-C16-0000000000001234-+64x64-0-0-8x8",                           // sign
        "texupload-C16-0000000000001234-64x0-0-0-8x8",                             // zero side
        "texupload-C16-000000000001234-64x64-0-0-8x8",                             // 15 digits
        "texupload-C16-00000000000001234-64x64-0-0-8x8",                           // 17 digits
        "texupload-C16-0000000000001234-64x64-0-0-8x8-",                           // trailing dash
        "vram-write-0000000000001234-64x64-0-0-8x8",
        "TexUpload-C16-0000000000001234-64x64-0-0-8x8",
        "texupload-ST-0000000000001234-64x64-0-0-8x8",
        "texpage-STC16-0000000000001234-256x256-16-32-64x64-P0-0-0",               // C16 with 10 parts
        "texupload-C16-0000000000001234-64x64-0-0-8x8.png.txt",
        "texupload-C16-0000000000001234-64x64-0-0-8x8.",
        "a/texupload-C16-0000000000001234-64x64-0-0-8x8.png",
        "texupload-C16-0000000000001234-64x64-60-0-8x8",                           // leaves the source
    };
    for (const char* name : refused) {
        DuckTextureKey untouched{};
        // A marker value: a refused name must leave the caller's key as it was, not half filled.
        untouched.texture_hash = 77;
        EXPECT_EQ(duck_texture_parse_name(name, &untouched), 0) << name;
        EXPECT_EQ(untouched.texture_hash, 77u) << name;
    }
    // Accepted in C16: offsets and widths that P4 refuses.
    EXPECT_EQ(duck_texture_parse_name("texupload-C16-0000000000001234-64x64-2-0-6x8", &k), 1);
    // A palette maximum of 16 is refused for P4, whose indices end at 15, but fits the 8-bit
    // indices of P8.
    EXPECT_EQ(duck_texture_parse_name("texupload-P8-0000000000001234-00000000000000AB-64x64-0-0-128x64-P0-16", &k), 1);
    // 45 + 150 + 4 = 199 bytes. The N.anything.png form is accepted otherwise, so the length alone
    // refuses this name.
    std::string long_name = "texupload-C16-0000000000001234-64x64-0-0-8x8." + std::string(150, 'a') + ".png";
    EXPECT_EQ(duck_texture_parse_name(long_name.c_str(), &k), 0);  // over 192 bytes
    EXPECT_EQ(duck_texture_parse_name("texupload-C16-0000000000001234-64x64-0-0-8x8.\xff.png", &k), 0);
    EXPECT_EQ(duck_texture_parse_name(nullptr, &k), 0);
}

// Random keys are drawn inside the rules the parser enforces, so each must format and parse back
// unchanged. The fixed seed gives the same 200 keys on every run.
TEST(DuckTextureKey, ParseFormatRoundTripAndCutBuffer) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200; ++i) {
        DuckTextureKey k{};
        k.kind = 0;
        k.format = uint8_t(rng() % 3);
        // Texels per 16-bit word: four for P4, two for P8, one for C16.
        const uint32_t t = k.format == 0 ? 4 : k.format == 1 ? 2 : 1;
        k.semi_transparent = uint8_t(rng() & 1);
        k.texture_hash = rng();
        k.source_width = uint16_t(1 + rng() % 1024);
        k.source_height = uint16_t(1 + rng() % 512);
        // A multiple of t and at most t * source_width, as P4 and P8 widths must be whole words.
        // The offsets stay 0, so the rectangle cannot leave the source.
        k.width = uint16_t(t * (1 + rng() % k.source_width));
        k.height = uint16_t(1 + rng() % k.source_height);
        // A C16 name has no place for palette values, so they stay zero here; set ones would be
        // lost in the text and the comparison would fail.
        if (k.format != 2) {
            k.palette_hash = rng();
            k.palette_max = uint8_t(rng() % (k.format == 0 ? 16 : 256));
            // Drawn after the maximum and modulo maximum + 1, so the minimum never passes it.
            k.palette_min = uint8_t(rng() % (k.palette_max + 1));
        }
        char buf[192];
        ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1);
        DuckTextureKey back{};
        ASSERT_EQ(duck_texture_parse_name(buf, &back), 1) << buf;
        EXPECT_EQ(std::memcmp(&k, &back, sizeof k), 0) << buf;
    }
    DuckTextureKey k{};
    ASSERT_EQ(duck_texture_parse_name("texupload-P4-0000000000001234-00000000000000AB-64x64-0-0-256x64-P0-15", &k), 1);
    char small[20];
    // A short buffer gives 0 but still receives the start of the name: 19 characters and the
    // terminating zero.
    EXPECT_EQ(duck_texture_format_name(&k, small, sizeof small), 0);
    EXPECT_STREQ(small, "texupload-P4-000000");
    DuckTextureKey bad = k;
    bad.palette_max = 16;
    // An invalid key, unlike a short buffer, must write nothing, so this text has to survive the
    // call.
    std::strcpy(small, "keep");
    EXPECT_EQ(duck_texture_format_name(&bad, small, sizeof small), 0);
    EXPECT_STREQ(small, "keep");
}

TEST(DuckTextureKey, ImageExtensions) {
    using cvx::hd::duck::image_extension;
    // Letter case does not matter and only the last extension counts.
    for (const char* yes : {"a.png", "a.PNG", "a.Jpg", "x/a.jpeg", "a.b.webp"}) EXPECT_TRUE(image_extension(yes)) << yes;
    // A bare ".png" has no name before the dot, and in "png.d/a" the dot belongs to the folder.
    for (const char* no : {".png", "a.png.txt", "a.", "a", "a.bmp", "png.d/a"}) EXPECT_FALSE(image_extension(no)) << no;
}

// Python's XXH3 over the little-endian bytes of the words is the reference for every hash here.
uint64_t python_xxh3(const std::vector<uint16_t>& words) {
    std::ostringstream s;
    s << "import xxhash, struct\nw = [";
    for (uint16_t v : words) s << v << ",";
    // '<%dH' packs unsigned 16-bit values with the low byte first on any host. With no words it
    // becomes '<0H', which packs to empty bytes, so the empty input needs no special case.
    s << "]\nprint(xxhash.xxh3_64_intdigest(struct.pack('<%dH' % len(w), *w)))\n";
    return std::stoull(py(s.str()));
}

TEST(DuckTextureKey, HashesAgreeWithPython) {
    std::mt19937 rng(9);
    // 1024 x 512 words, the whole of VRAM.
    std::vector<uint16_t> vram(524288);
    for (auto& v : vram) v = uint16_t(rng());
    // Twice as many bytes: 0, 2, 480, 2048, 3000 and 6000. XXH3 switches to its long-input method
    // above 240 bytes, so both short and long inputs are covered.
    for (size_t n : {size_t(0), size_t(1), size_t(240), size_t(1024), size_t(1500), size_t(3000)}) {
        std::vector<uint16_t> w(vram.begin(), vram.begin() + long(n));
        EXPECT_EQ(duck_texture_hash_words_le(w.data(), n), python_xxh3(w)) << n;
    }
    // Null with no words is the empty input and has a real hash; null with a count is refused, and
    // 0 is the refusal value.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), python_xxh3({}));
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 3), 0u);
    EXPECT_NE(duck_texture_hash_words_le(vram.data(), 524288), 0u);
    // The vector ends at 524288 words, so the limit has to be checked before anything is read.
    EXPECT_EQ(duck_texture_hash_words_le(vram.data(), 524289), 0u);

    // A 4 x 2 rectangle is its two rows one after the other.
    std::vector<uint16_t> rows;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) rows.push_back(vram[size_t(7 + y) * 1024 + 3 + size_t(x)]);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 3, 7, 4, 2), python_xxh3(rows));
    // 1000 + 24 = 1024 just reaches the right edge. The refusals below pass an edge by one: column
    // 1025, then row 500 + 13 = 513.
    EXPECT_NE(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 0, 24, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 0, 25, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 500, 1, 13), 0u);
    // The rectangle is only the first word, yet a buffer one word short of full VRAM is refused.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
}

// The arguments are format, palette minimum, palette maximum and the CLUT's column. The result is
// how many words to hash, 0 when the palette cannot be used.
TEST(DuckTextureKey, PaletteWordsStartAtTheClutsFirstEntry) {
    using cvx::hd::duck::palette_hash_words;
    EXPECT_EQ(palette_hash_words(1, 16, 31, 0), 16u);     // P8 16..31: 16 words from entry 0
    // Only 1024 - 896 = 128 columns are left in the row. The full 0..255 range is shortened to
    // them, while the partial range 3..200 below gives 0 when it runs over.
    EXPECT_EQ(palette_hash_words(1, 0, 255, 896), 128u);  // full palette cut to the row
    EXPECT_EQ(palette_hash_words(0, 0, 15, 0), 16u);
    // The last entry used is in column 1018 + 5 = 1023, the final one of the row; one column
    // further on, the next case gives 0.
    EXPECT_EQ(palette_hash_words(0, 3, 5, 1018), 3u);
    EXPECT_EQ(palette_hash_words(0, 3, 5, 1019), 0u);
    EXPECT_EQ(palette_hash_words(1, 3, 200, 900), 0u);    // CLUT column + max past 1023: never matches
    EXPECT_EQ(palette_hash_words(2, 0, 0, 0), 0u);
}

}  // namespace
