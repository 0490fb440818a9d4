// Translation of text the game keeps as its own 16-bit glyph codes rather than as Shift-JIS: a
// JSON catalogue of translated messages keyed by message id, an encoder that lays a translated
// UTF-8 message out in the game's glyph codes (lines and pages), and a composer that builds
// accented letters inside the game's 4-bit font atlas from glyphs it already holds.
//
// No caller in the program uses this path yet; it is a library of value types. Every function
// empties its outputs first and, on failure, leaves them empty (the atlas unchanged) with an error
// text; nothing throws for bad input and nothing is logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace CorvantixV4 {

struct NativeTextEntry {
    std::string id;
    std::string original;
    std::string translation;
    std::string source_sha256;  // 64 lower-case hexadecimal digits
};

class NativeTextCatalog {
public:
    // `content` is the whole catalogue file (schema 1); an empty language accepts any. A failed
    // load leaves the catalogue empty.
    bool load(const std::string& content, const std::string& language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, NativeTextEntry> entries_;  // ids ordered byte-wise
};

struct NativeTextLayout {
    uint32_t line_width = 0;      // glyphs per line, 1..1024
    uint32_t lines_per_page = 0;  // 1..128
    uint16_t space_glyph = 0;
    uint16_t line_break_bits = 0;  // ORed into the last glyph of a line
    uint16_t page_break_bits = 0;  // ORed into the last glyph of a page
    uint16_t end_bits = 0;         // ORed into the last glyph of the message
    uint16_t attribute_bits_a = 0;  // ORed into every glyph
    uint16_t attribute_bits_b = 0;
};

// 4-bit pixels, two per byte (the even pixel in the low nibble), rows of `width` pixels; cell n
// sits at column n % (width / cell_width), row n / (width / cell_width). Pixel 0 is empty.
struct NativeFontAtlas {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cell_width = 0;
    uint32_t cell_height = 0;
    std::vector<uint8_t> pixels;
};

enum NativeGlyphMark : uint32_t {
    kNativeMarkAcute = 0,
    kNativeMarkTilde = 1,
    kNativeMarkDiaeresis = 2,  // also every value not listed
    kNativeMarkInverted = 3,
    kNativeMarkGrave = 4,
    kNativeMarkCircumflex = 5,
    kNativeMarkCedilla = 6,
};

bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points, std::string& error);
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyph_map,
                        const NativeTextLayout& layout, std::vector<uint16_t>& glyphs, std::string& error);
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t dest_cell, NativeGlyphMark mark,
                         std::string& error, uint32_t trim_rows = 0);

}  // namespace CorvantixV4
