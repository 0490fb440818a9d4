// Native-text catalogue, UTF-8 decoding, glyph layout and accent composition in the 4-bit font.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "present/native_text.h"

namespace {

using namespace CorvantixV4;

// Has the form of a digest but is not the hash of the original text below. The catalogues still
// load, so load checks the form of the digest and does not compare it with the text.
const std::string kSha(64, 'a');

// The translation goes in as raw JSON, so a caller brings its own quotes: "\"\"" is an empty
// string and "3" is a number. The id and the digest are quoted here.
std::string entry(const std::string& id, const std::string& sha = kSha, const std::string& translation = "\"Bonjour\"") {
    return R"({"id":")" + id + R"(","original":"こんにちは","translation":)" + translation +
           R"(,"source_sha256":")" + sha + "\"}";
}

// The schema is raw JSON as well, which lets a case pass the text "1" where the number 1 is
// expected. The entries are joined by the caller with commas.
std::string catalogue(const std::string& entries, const std::string& language = "fr",
                      const std::string& schema = "1") {
    return R"({"schema":)" + schema + R"(,"language":")" + language + R"(","entries":[)" + entries + "]}";
}

TEST(NativeTextCatalog, LoadsOnlyWellFormedCataloguesOfTheRequestedLanguage) {
    struct Case {
        const char* what;
        std::string content;
        const char* language;
        // Compared in full, so a change to a message or to the id it names has to be made here
        // too. An entry that is not an object has no id, and its message ends after the colon.
        std::string error;  // empty: loads
    };
    const std::string id160(160, 'i'), id161(161, 'i');
    const std::vector<Case> cases = {
        {"fr for fr", catalogue(entry("m1")), "fr", ""},
        {"fr for any", catalogue(entry("m1")), "", ""},
        {"fr for de", catalogue(entry("m1")), "de", "Expected native-text schema 1 and the selected language"},
        {"schema 2", catalogue(entry("m1"), "fr", "2"), "", "Expected native-text schema 1 and the selected language"},
        {"schema as text", catalogue(entry("m1"), "fr", "\"1\""), "",
         "Expected native-text schema 1 and the selected language"},
        {"no language", catalogue(entry("m1"), ""), "", "Expected native-text schema 1 and the selected language"},
        {"root array", "[1]", "", "Expected native-text schema 1 and the selected language"},
        {"id of 160 bytes", catalogue(entry(id160)), "fr", ""},
        {"id of 161 bytes", catalogue(entry(id161)), "fr", "Invalid or duplicate translation ID: " + id161},
        {"duplicate id", catalogue(entry("m1") + "," + entry("m1")), "fr", "Invalid or duplicate translation ID: m1"},
        {"entry not an object", catalogue("7"), "fr", "Invalid or duplicate translation ID: "},
        {"translation not text", catalogue(entry("m2", kSha, "3")), "fr", "Invalid or duplicate translation ID: m2"},
        {"empty translation", catalogue(entry("m2", kSha, "\"\"")), "fr", ""},
        {"upper-case digest", catalogue(entry("m3", std::string(64, 'A'))), "fr", "Missing source SHA-256: m3"},
        {"short digest", catalogue(entry("m3", std::string(63, 'a'))), "fr", "Missing source SHA-256: m3"},
        {"NUL in translation", catalogue(entry("m4", kSha, R"("a\u0000b")")), "fr", "m4: Invalid UTF-8 text"},
    };
    for (const Case& c : cases) {
        NativeTextCatalog cat;
        std::string error = "stale";
        // Loads a good catalogue first, so that a refused load has something to discard:
        // afterwards "old" must be gone and the size zero. The error starts as "stale" to show
        // that success clears it.
        ASSERT_TRUE(cat.load(catalogue(entry("old")), "", error));
        const bool ok = cat.load(c.content, c.language, error);
        EXPECT_EQ(ok, c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(cat.find("old"), nullptr) << c.what;  // every load replaces the whole catalogue
        EXPECT_EQ(cat.size(), ok ? 1u : 0u) << c.what;
    }
}

TEST(NativeTextCatalog, FindsEntriesByExactIdAndRefusesBadJsonAndHugeFiles) {
    NativeTextCatalog cat;
    std::string error;
    // The ids are given out of order, so a lookup that relies on sorted entries has to sort them
    // itself.
    ASSERT_TRUE(cat.load(catalogue(entry("b") + "," + entry("a")), "fr", error));
    ASSERT_NE(cat.find("a"), nullptr);
    EXPECT_EQ(cat.find("a")->translation, "Bonjour");
    EXPECT_EQ(cat.find("a")->original, "こんにちは");
    EXPECT_EQ(cat.find("a")->source_sha256, kSha);
    EXPECT_EQ(cat.find("A"), nullptr);

    EXPECT_FALSE(cat.load("{\"schema\":1,", "", error));
    EXPECT_FALSE(error.empty());  // the parser's own message
    EXPECT_EQ(cat.size(), 0u);

    std::string huge = catalogue(entry("m1"));
    // Spaces after the root are legal JSON, so the padding changes nothing but the size. It comes
    // to 8388609 bytes, one over the limit; dropping one space below gives exactly 8 MiB, which
    // still loads.
    huge.append(8u * 1024u * 1024u + 1 - huge.size(), ' ');
    EXPECT_FALSE(cat.load(huge, "", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
    huge.pop_back();
    EXPECT_TRUE(cat.load(huge, "", error)) << error;
}

TEST(NativeTextUtf8, DecodesStrictUtf8) {
    struct Case {
        std::string bytes;
        const char* error;
    };
    // The scalar errors are sequences of sound shape with a forbidden value: E0 80 80 is an
    // overlong zero, ED A0 80 the surrogate U+D800, F0 8F BF BF an overlong U+FFFF, and F4 90 80
    // 80 is U+110000, one past the last code point. The NUL case gives its length because a plain
    // literal would end at the NUL.
    const std::vector<Case> cases = {
        {"\xC0\x80", "Invalid UTF-8 text"},        {"\xC1\xBF", "Invalid UTF-8 text"},
        {"\x80", "Invalid UTF-8 text"},            {"\xF5\x80\x80\x80", "Invalid UTF-8 text"},
        {std::string("a\0b", 3), "Invalid UTF-8 text"},
        {"\xE0\x80\x80", "Invalid Unicode scalar"},  {"\xED\xA0\x80", "Invalid Unicode scalar"},
        {"\xF0\x8F\xBF\xBF", "Invalid Unicode scalar"}, {"\xF4\x90\x80\x80", "Invalid Unicode scalar"},
        {"\xE2\x82", "Truncated UTF-8 text"},      {"\xC3\x28", "Invalid UTF-8 continuation"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the check below shows that a failure empties the output.
        std::vector<uint32_t> cps{1, 2};
        std::string error;
        EXPECT_FALSE(native_text_utf8(c.bytes, cps, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(cps.empty());
    }
    std::vector<uint32_t> cps;
    std::string error;
    // One character of each length from one to four bytes, then the highest code point. For
    // example, C3 A9 gives (3 << 6) | 29 hex = E9.
    ASSERT_TRUE(native_text_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", cps, error));
    EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF}));
}

// Letters a to z map to glyphs 1 to 26 and both attribute bits go on every code. Each flag has a
// bit of its own, clear of the glyph numbers, so an expected code is a plain OR of its parts.
// Tests change the layout freely, since gtest builds a new fixture for each one.
class NativeTextEncode : public ::testing::Test {
protected:
    std::map<uint32_t, uint16_t> glyphs;
    NativeTextLayout layout;
    void SetUp() override {
        for (uint32_t c = 'a'; c <= 'z'; ++c) glyphs[c] = static_cast<uint16_t>(c - 'a' + 1);
        layout.line_width = 5;
        layout.lines_per_page = 4;
        // The space has no entry in the glyph map; its code comes from the layout.
        layout.space_glyph = 0x40;
        layout.line_break_bits = 0x1000;
        layout.page_break_bits = 0x2000;
        layout.end_bits = 0x4000;
        layout.attribute_bits_a = 0x0100;
        layout.attribute_bits_b = 0x0200;
    }
    // The code expected for a character in mid-line: 'a' gives 0x0301 and a space 0x0340. Takes
    // only a to z and the space.
    static uint16_t g(char c) { return static_cast<uint16_t>(0x0300 | (c == ' ' ? 0x40 : c - 'a' + 1)); }
};

TEST_F(NativeTextEncode, WrapsAtTheLineWidthAndMarksLinesPagesAndTheEnd) {
    std::vector<uint16_t> out;
    std::string error;
    ASSERT_TRUE(native_text_encode("ab cd efg", glyphs, layout, out, error)) << error;
    // "ab cd" fills the five columns, so "efg" wraps. The space at the wrap is not written, and
    // the break is a flag on the glyph before it: 'd' becomes 0x1304. The last glyph carries the
    // page bit along with the end bit, hence 0x6000.
    EXPECT_EQ(out, (std::vector<uint16_t>{g('a'), g('b'), g(' '), g('c'), static_cast<uint16_t>(g('d') | 0x1000),
                                          g('e'), g('f'), static_cast<uint16_t>(g('g') | 0x6000)}));

    layout.lines_per_page = 2;
    ASSERT_TRUE(native_text_encode("ab\ncd\nef\fgh", glyphs, layout, out, error)) << error;
    // With two lines to a page, the newline after "cd" closes the page, so 'd' has the page bit
    // and not the line bit. The form feed after "ef" closes a page that has only one line.
    EXPECT_EQ(out, (std::vector<uint16_t>{g('a'), static_cast<uint16_t>(g('b') | 0x1000), g('c'),
                                          static_cast<uint16_t>(g('d') | 0x2000), g('e'),
                                          static_cast<uint16_t>(g('f') | 0x2000), g('g'),
                                          static_cast<uint16_t>(g('h') | 0x6000)}));
    // A space opening a line is dropped.
    ASSERT_TRUE(native_text_encode("ab\n cd", glyphs, layout, out, error)) << error;
    EXPECT_EQ(out.size(), 4u);
}

TEST_F(NativeTextEncode, RefusesWhatTheGameCannotShow) {
    struct Case {
        std::string text;
        const char* error;
    };
    // A break is a flag on the glyph before it, so an empty line or page has nothing to carry it.
    // In "abcde " the line is already full and the last space would open another one with nothing
    // in it.
    const std::vector<Case> cases = {
        {"abcdef", "A translated word exceeds the native line width"},
        {"ab abcdef", "A translated word exceeds the native line width"},
        {"ab\n", "Translation ends with an empty line/page"},
        {"abcde ", "Translation ends with an empty line/page"},
        {"ab\n ", "Translation ends with an empty line/page"},
        {"ab\n\ncd", "Empty translated line/page"},
        {"\nab", "Empty translated line/page"},
        {"ab\f\fcd", "Empty translated line/page"},
        {"caf\xC3\xA9", "Unsupported native glyph U+00E9"},
        {"", "Empty translated message"},
        {"a\xC3", "Truncated UTF-8 text"},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out{7};
        std::string error;
        EXPECT_FALSE(native_text_encode(c.text, glyphs, layout, out, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(out.empty()) << c.text;
    }
    std::vector<uint16_t> out;
    std::string error;
    // Each pair breaks one bound. The test below encodes with 1024 columns and 128 lines, so those
    // maxima themselves are allowed.
    for (const auto& [width, lines] : {std::pair{0u, 1u}, {1025u, 1u}, {5u, 0u}, {5u, 129u}}) {
        NativeTextLayout bad = layout;
        bad.line_width = width;
        bad.lines_per_page = lines;
        EXPECT_FALSE(native_text_encode("ab", glyphs, bad, out, error));
        EXPECT_EQ(error, "Invalid native text layout");
    }
}

TEST_F(NativeTextEncode, StopsAtTheNativeBufferLimit) {
    layout.line_width = 1024;
    layout.lines_per_page = 128;
    std::string text;
    // Makes 32 lines of 1024 letters, each a single word that just fits its line. Newlines take no
    // code of their own, so the result is 32 * 1024 = 32768 codes, and one more letter goes over
    // the limit.
    for (int line = 0; line < 32; ++line) text += (line ? "\n" : "") + std::string(1024, 'a');
    std::vector<uint16_t> out;
    std::string error;
    ASSERT_TRUE(native_text_encode(text, glyphs, layout, out, error)) << error;
    EXPECT_EQ(out.size(), 32768u);
    EXPECT_FALSE(native_text_encode(text + "\na", glyphs, layout, out, error));
    EXPECT_EQ(error, "Translated message exceeds native buffer limit");
    EXPECT_TRUE(out.empty());
}

// Two 9 x 12 cells side by side: columns 8 and 9 of a row share one byte between the cells.
struct Font {
    // Two pixels to a byte, so 18 * 12 pixels take 108 bytes, all zero, which means blank.
    NativeFontAtlas atlas{18, 12, 9, 12, std::vector<uint8_t>(18 * 12 / 2)};
    // An even pixel index is the low half of its byte, an odd one the high half. Column 8 of cell
    // 0 in row 3 is pixel 62, the low half of byte 31; column 0 of cell 1 is pixel 63, the high
    // half of the same byte. The value has to be 0 to 15, or it would spill into the other half.
    void set(uint32_t cell, uint32_t x, uint32_t y, uint8_t v) {
        const uint32_t p = y * 18 + cell * 9 + x;
        uint8_t& b = atlas.pixels[p / 2];
        b = p % 2 ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
    }
    uint8_t get(uint32_t cell, uint32_t x, uint32_t y) const {
        const uint32_t p = y * 18 + cell * 9 + x;
        const uint8_t b = atlas.pixels[p / 2];
        return p % 2 ? b >> 4 : b & 0x0F;
    }
    // One hexadecimal digit per pixel, top row first, so an expected glyph can be read as a
    // picture.
    std::vector<std::string> rows(uint32_t cell) const {
        std::vector<std::string> out;
        for (uint32_t y = 0; y < 12; ++y) {
            std::string r;
            for (uint32_t x = 0; x < 9; ++x) r += "0123456789ABCDEF"[get(cell, x, y)];
            out.push_back(r);
        }
        return out;
    }
};

TEST(NativeFontCompose, AcuteMovesAGlyphDownForHeadroomAndKeepsTheNeighbourCell) {
    Font f;
    for (uint32_t y = 1; y <= 5; ++y) f.set(0, 2, y, 5);  // a stroke starting at row 1, value 5
    f.set(0, 8, 3, 7);                                     // shares its byte with cell 1's column 0
    f.set(0, 6, 6, 3);
    std::string error;
    ASSERT_TRUE(native_font_compose(f.atlas, 0, 1, kNativeMarkAcute, error)) << error;
    // The accent takes two rows and leaves one blank, so the ink has to begin at row 3 or lower.
    // Here it begins at row 1 and everything moves down two rows: the 7 from row 3 to row 5, the 3
    // from row 6 to row 8. The accent is drawn in 5, the commonest ink value.
    EXPECT_EQ(f.rows(1), (std::vector<std::string>{"000055000", "000550000", "000000000", "005000000", "005000000",
                                                   "005000007", "005000000", "005000000", "000000300", "000000000",
                                                   "000000000", "000000000"}));
    EXPECT_EQ(f.get(0, 8, 3), 7);  // the source cell and its shared nibble are untouched
}

TEST(NativeFontCompose, MarksCedillaAndInversion) {
    Font f;
    for (uint32_t y = 4; y <= 6; ++y) f.set(0, 3, y, 2);
    std::string error;
    ASSERT_TRUE(native_font_compose(f.atlas, 0, 1, kNativeMarkCedilla, error)) << error;
    // The ink ends at row 6 and the cedilla takes the three rows right below it, with no gap and
    // without moving the glyph.
    EXPECT_EQ(f.rows(1)[7], "000020000");
    EXPECT_EQ(f.rows(1)[8], "000002000");
    EXPECT_EQ(f.rows(1)[9], "000220000");

    Font t;
    t.set(0, 0, 0, 1);
    t.set(0, 1, 0, 9);
    ASSERT_TRUE(native_font_compose(t.atlas, 0, 1, kNativeMarkInverted, error)) << error;
    // The cell is turned by 180 degrees: (x, y) goes to (8 - x, 11 - y), so (0, 0) lands on (8,
    // 11) and (1, 0) on (7, 11).
    EXPECT_EQ(t.get(1, 8, 11), 1);
    EXPECT_EQ(t.get(1, 7, 11), 9);

    // Diaeresis for an unnamed mark value; the row above the ink takes it once trimmed rows are gone.
    Font d;
    d.set(0, 4, 0, 1);  // trimmed away
    for (uint32_t y = 5; y <= 7; ++y) d.set(0, 4, y, 1);
    // The last argument drops one row from the top. What is left begins at row 5, so the mark
    // starts at row 2 and the glyph stays where it is. If the dot in row 0 still counted, the ink
    // would begin there.
    ASSERT_TRUE(native_font_compose(d.atlas, 0, 1, static_cast<NativeGlyphMark>(9), error, 1)) << error;
    EXPECT_EQ(d.rows(1)[0], "000000000");
    EXPECT_EQ(d.rows(1)[2], "001100110");
}

TEST(NativeFontCompose, RefusesBadAtlasesCellsAndRoom) {
    struct Case {
        const char* what;
        // Puts one flaw into a fresh font. The two-cell font is replaced whole where a case needs
        // other dimensions.
        std::function<void(Font&)> setup;
        uint16_t src, dst;
        NativeGlyphMark mark;
        uint32_t trim;
        const char* error;
    };
    // The occupied case sets only the last pixel of the destination, so the whole cell has to be
    // searched. The tall glyph has ink from row 1 to row 10, and the two rows it would have to
    // move down would push it past row 11. A cedilla under ink in row 9 would need rows 10 to 12.
    const std::vector<Case> cases = {
        {"9 pixels wide", [](Font& f) { f.atlas = {9, 12, 9, 12, std::vector<uint8_t>(54)}; }, 0, 1,
         kNativeMarkAcute, 0, "Invalid native font atlas"},
        {"short pixels", [](Font& f) { f.atlas.pixels.pop_back(); }, 0, 1, kNativeMarkAcute, 0,
         "Invalid native font atlas"},
        {"cell over 64", [](Font& f) { f.atlas = {130, 12, 65, 12, std::vector<uint8_t>(780)}; }, 0, 1,
         kNativeMarkAcute, 0, "Invalid native font atlas"},
        {"same cell", [](Font& f) { f.set(0, 1, 5, 1); }, 0, 0, kNativeMarkAcute, 0, "Glyph cell outside native atlas"},
        {"cell 2", [](Font& f) { f.set(0, 1, 5, 1); }, 0, 2, kNativeMarkAcute, 0, "Glyph cell outside native atlas"},
        {"trim all", [](Font& f) { f.set(0, 1, 5, 1); }, 0, 1, kNativeMarkAcute, 12, "Glyph cell outside native atlas"},
        {"occupied", [](Font& f) { f.set(0, 1, 5, 1), f.set(1, 8, 11, 1); }, 0, 1, kNativeMarkAcute, 0,
         "Destination glyph cell is occupied"},
        {"blank", [](Font&) {}, 0, 1, kNativeMarkAcute, 0, "Source font glyph is blank"},
        {"blank once trimmed", [](Font& f) { f.set(0, 1, 0, 1); }, 0, 1, kNativeMarkAcute, 1,
         "Source font glyph is blank"},
        {"cedilla at the bottom", [](Font& f) { f.set(0, 1, 9, 1); }, 0, 1, kNativeMarkCedilla, 0,
         "No native-font room for cedilla"},
        {"tall glyph", [](Font& f) { f.set(0, 1, 1, 1), f.set(0, 1, 10, 1); }, 0, 1, kNativeMarkGrave, 0,
         "No native-font headroom for accent"},
        {"small cell", [](Font& f) { f.atlas = {14, 12, 7, 12, std::vector<uint8_t>(84)}, f.atlas.pixels[14] = 1; },
         0, 1, kNativeMarkTilde, 0, "Native cell too small for an accent"},
        {"small cell cedilla",
         [](Font& f) { f.atlas = {14, 12, 7, 12, std::vector<uint8_t>(84)}, f.atlas.pixels[14] = 1; }, 0, 1,
         kNativeMarkCedilla, 0, "No native-font room for cedilla"},
    };
    for (const Case& c : cases) {
        Font f;
        c.setup(f);
        // Taken after the setup, so the comparison below shows that a refusal writes nothing, not
        // even part of a glyph.
        const std::vector<uint8_t> before = f.atlas.pixels;
        std::string error;
        EXPECT_FALSE(native_font_compose(f.atlas, c.src, c.dst, c.mark, error, c.trim)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(f.atlas.pixels, before) << c.what;
    }
}

TEST(NativeFontCompose, InkIsTheCommonestValueAndTheSmallestOnATie) {
    Font f;
    // Two pixels of 9 and two of 4. The 9s come first in the row, so taking the first value found
    // would draw the mark in 9 instead of 4.
    f.set(0, 1, 6, 9), f.set(0, 2, 6, 9), f.set(0, 3, 6, 4), f.set(0, 4, 6, 4);
    std::string error;
    ASSERT_TRUE(native_font_compose(f.atlas, 0, 1, kNativeMarkCircumflex, error)) << error;
    // The ink is in row 6, which leaves room above it: the mark takes rows 3 and 4, row 5 stays
    // blank, and the glyph does not move.
    EXPECT_EQ(f.rows(1)[3], "000044000");
    EXPECT_EQ(f.rows(1)[4], "000400400");
}

}  // namespace
