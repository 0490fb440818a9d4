/*
 * Turns translated messages into glyph codes and builds accented font cells. The catalogue parses
 * JSON into a local map, checks each message with the UTF-8 decoder and publishes the map only
 * when complete. The encoder runs the same decoder, looks code points up in the caller's glyph map
 * and marks lines and pages by ORing bits into glyphs already written. The composer edits a
 * scratch copy of a cell and writes the atlas last. Failures return false with a text in the error
 * argument.
 */
#include "present/native_text.h"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace CorvantixV4 {

namespace {

// Tested before parsing, so an oversized file never becomes a JSON tree; exactly 8 MiB still
// passes.
constexpr size_t kMaxCatalogBytes = 8u * 1024u * 1024u;
constexpr size_t kMaxIdBytes = 160;
// At two bytes per glyph this allows 32768 glyphs.
constexpr size_t kMaxGlyphBytes = 65536;

// A member of the wrong JSON type reads as the empty string, as the catalogue format says.
std::string text_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Checks the form only; an upper-case digest fails.
bool lower_hex_digest(const std::string& s) {
    if (s.size() != 64) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

}  // namespace

// The result is the whole text or nothing: a bad byte discards what was decoded before it. Empty
// text succeeds with no code points, so callers that need content must test for that.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points, std::string& error) {
    code_points.clear();
    error.clear();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t len = 0;
        uint32_t value = 0;
        // Starting at 0x01 sends a zero byte on to the invalid case below.
        if (b >= 0x01 && b <= 0x7F) {
            code_points.push_back(b);
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they are refused, as is a
        // stray continuation byte.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            value = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            value = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            value = b & 0x07u;
        } else {
            code_points.clear();
            return fail(error, "Invalid UTF-8 text");
        }
        // Must come before the loop that reads text[i + k]; since i < n, the subtraction can't
        // wrap.
        if (n - i < len) {
            code_points.clear();
            return fail(error, "Truncated UTF-8 text");
        }
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if (c < 0x80 || c > 0xBF) {
                code_points.clear();
                return fail(error, "Invalid UTF-8 continuation");
            }
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) |
            // 0x29 = 0xE9.
            value = (value << 6) | (c & 0x3Fu);
        }
        // The smallest value that needs this length. E0 80 80 decodes to 0, below 0x800, and is
        // refused as overlong; ED A0 80 gives the surrogate 0xD800 and F4 90 80 80 gives 0x110000,
        // refused by the other tests.
        const uint32_t least = len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u;
        if (value < least || value > 0x10FFFFu || (value >= 0xD800u && value <= 0xDFFFu)) {
            code_points.clear();
            return fail(error, "Invalid Unicode scalar");
        }
        code_points.push_back(value);
        i += len;
    }
    return true;
}

// Clears the old entries first, so a failed reload doesn't keep the earlier catalogue.
bool NativeTextCatalog::load(const std::string& content, const std::string& language, std::string& error) {
    entries_.clear();
    error.clear();
    if (content.size() > kMaxCatalogBytes) return fail(error, "Translation catalog exceeds 8 MiB");
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(content);
    } catch (const nlohmann::json::exception& e) {
        return fail(error, e.what());
    }
    const auto schema = root.is_object() ? root.find("schema") : root.end();
    // Any JSON number equal to one passes, so 1.0 is accepted as well as 1.
    const bool schema_one = root.is_object() && schema != root.end() && schema->is_number() && *schema == 1;
    const std::string lang = root.is_object() ? text_member(root, "language") : std::string();
    const auto list = root.is_object() ? root.find("entries") : root.end();
    if (!schema_one || lang.empty() || (!language.empty() && lang != language) || list == root.end() ||
        !list->is_array())
        return fail(error, "Expected native-text schema 1 and the selected language");

    std::map<std::string, NativeTextEntry> loaded;
    for (const nlohmann::json& element : *list) {
        NativeTextEntry e;
        if (element.is_object()) {
            e.id = text_member(element, "id");
            e.original = text_member(element, "original");
            e.translation = text_member(element, "translation");
            e.source_sha256 = text_member(element, "source_sha256");
        }
        // Looked up again because text_member returns an empty string for both a missing and an
        // empty member. An empty translation loads, though native_text_encode later refuses it.
        const auto tr = element.is_object() ? element.find("translation") : element.end();
        const bool translation_is_text = element.is_object() && tr != element.end() && tr->is_string();
        if (!element.is_object() || e.id.empty() || e.id.size() > kMaxIdBytes || e.original.empty() ||
            !translation_is_text || loaded.count(e.id) != 0)
            return fail(error, "Invalid or duplicate translation ID: " + e.id);
        NativeTextEntry& kept = loaded.emplace(e.id, e).first->second;
        if (!lower_hex_digest(kept.source_sha256)) return fail(error, "Missing source SHA-256: " + kept.id);
        std::vector<uint32_t> cps;
        std::string why;
        if (!native_text_utf8(kept.original, cps, why) || !native_text_utf8(kept.translation, cps, why))
            return fail(error, kept.id + ": " + why);
    }
    // Reached only when every element passed; one bad entry rejects the whole catalogue.
    entries_ = std::move(loaded);
    return true;
}

// The pointer refers into the map, so it is good only until the next load or the catalogue's end.
const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// Wraps greedily at spaces, while LF forces a new line and FF a new page. Breaks add no glyphs:
// their bits go into the last glyph written, which is why empty lines and pages are errors.
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyph_map,
                        const NativeTextLayout& layout, std::vector<uint16_t>& glyphs, std::string& error) {
    glyphs.clear();
    error.clear();
    auto failed = [&](const std::string& why) {
        glyphs.clear();
        return fail(error, why);
    };
    if (layout.line_width < 1 || layout.line_width > 1024 || layout.lines_per_page < 1 || layout.lines_per_page > 128)
        return failed("Invalid native text layout");
    std::vector<uint32_t> cps;
    std::string why;
    if (!native_text_utf8(text, cps, why)) return failed(why);
    if (cps.empty()) return failed("Empty translated message");

    const uint16_t attributes = static_cast<uint16_t>(layout.attribute_bits_a | layout.attribute_bits_b);
    uint32_t j = 0;      // glyphs on the current line
    uint32_t lines = 0;  // finished lines on the current page
    // Returns false once the glyph just added passes the byte limit; the caller then fails, which
    // clears the output.
    auto emit = [&](uint16_t code) {
        glyphs.push_back(static_cast<uint16_t>(code | attributes));
        ++j;
        return glyphs.size() * 2 <= kMaxGlyphBytes;
    };
    // Needs a glyph on the current line, since it changes glyphs.back(). With lines_per_page 2,
    // the first break sets the line bits and the second sets the page bits instead and restarts
    // the count.
    auto line_break = [&]() {
        ++lines;
        if (lines < layout.lines_per_page) {
            glyphs.back() |= layout.line_break_bits;
        } else {
            lines = 0;
            glyphs.back() |= layout.page_break_bits;
        }
        j = 0;
    };
    const char* too_long = "Translated message exceeds native buffer limit";
    for (size_t i = 0; i < cps.size(); ++i) {
        const uint32_t cp = cps[i];
        const bool last = i + 1 == cps.size();
        if (cp == ' ') {
            uint32_t word = 0;
            if (!last) {
                // Measures the word after the space, up to the next space, LF or FF, to decide
                // whether both fit.
                for (size_t k = i + 1; k < cps.size() && cps[k] != ' ' && cps[k] != 0x0A && cps[k] != 0x0C; ++k)
                    ++word;
                if (word > layout.line_width) return failed("A translated word exceeds the native line width");
            }
            // Spaces at the start of a line are dropped, so a run of spaces across a wrap doesn't
            // indent the next line.
            if (j == 0) {
                if (last) return failed("Translation ends with an empty line/page");
                continue;
            }
            // The space takes one column. With width 10 and five glyphs placed, a five-letter word
            // needs 5 + 1 + 5 = 11, so the line breaks and the space is not written; width 11
            // would hold it.
            if (j + 1 + word > layout.line_width) {
                line_break();
            } else if (!emit(layout.space_glyph)) {
                return failed(too_long);
            }
            continue;
        }
        if (cp == 0x0A || cp == 0x0C) {
            if (glyphs.empty() || j == 0) return failed("Empty translated line/page");
            if (cp == 0x0A) {
                line_break();
            } else {
                // A forced page break restarts the line count even when the page still had room.
                lines = 0;
                glyphs.back() |= layout.page_break_bits;
                j = 0;
            }
            continue;
        }
        // Catches a word no space led into, such as the first of the message or one after LF,
        // whose length was not measured ahead.
        if (j == layout.line_width) return failed("A translated word exceeds the native line width");
        const auto it = glyph_map.find(cp);
        if (it == glyph_map.end()) {
            char name[32];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            return failed(std::string("Unsupported native glyph ") + name);
        }
        if (!emit(it->second)) return failed(too_long);
    }
    if (j == 0) return failed("Translation ends with an empty line/page");
    // The last glyph also closes its page, however few lines that page has.
    glyphs.back() |= static_cast<uint16_t>(layout.end_bits | layout.page_break_bits);
    return true;
}

// Source and destination are cell numbers in the same atlas. The destination must be blank, so a
// second call for the same cell fails.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t dest_cell, NativeGlyphMark mark,
                         std::string& error, uint32_t trim_rows) {
    error.clear();
    const uint32_t w = atlas.width, h = atlas.height, cw = atlas.cell_width, ch = atlas.cell_height;
    // An even width makes each row start on a whole byte, and the 64-bit products keep large sizes
    // from wrapping before the comparison.
    if (w == 0 || h == 0 || cw == 0 || ch == 0 || w % cw != 0 || w % 2 != 0 || h % ch != 0 || cw > 64 || ch > 64 ||
        static_cast<uint64_t>(atlas.pixels.size()) * 2 != static_cast<uint64_t>(w) * h)
        return fail(error, "Invalid native font atlas");
    const uint32_t columns = w / cw;
    const uint64_t cells = static_cast<uint64_t>(columns) * (h / ch);
    if (trim_rows >= ch || source_cell == dest_cell || source_cell >= cells || dest_cell >= cells)
        return fail(error, "Glyph cell outside native atlas");

    // In a 128-pixel-wide atlas with 16x16 cells, cell 9 is column 1, row 1, so its first pixel is
    // 16 * 128 + 16 = 2064, in byte 1032.
    auto pixel_index = [&](uint32_t cell, uint32_t x, uint32_t y) {
        const uint64_t px = static_cast<uint64_t>(cell % columns) * cw + x;
        const uint64_t py = static_cast<uint64_t>(cell / columns) * ch + y;
        return py * w + px;
    };
    auto get = [&](uint32_t cell, uint32_t x, uint32_t y) {
        const uint64_t p = pixel_index(cell, x, y);
        const uint8_t b = atlas.pixels[p / 2];
        return static_cast<uint8_t>(p % 2 == 0 ? (b & 0x0F) : (b >> 4));
    };

    std::vector<uint8_t> work(static_cast<size_t>(cw) * ch);
    auto at = [&](uint32_t x, uint32_t y) -> uint8_t& { return work[static_cast<size_t>(y) * cw + x]; };
    std::array<uint32_t, 16> counts{};
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            if (get(dest_cell, x, y) != 0) return fail(error, "Destination glyph cell is occupied");
            at(x, y) = get(source_cell, x, y);
            ++counts[at(x, y)];
        }
    for (uint32_t y = 0; y < trim_rows; ++y)
        for (uint32_t x = 0; x < cw; ++x) at(x, y) = 0;
    int top = -1, bottom = -1;
    // Finds the first and last inked rows, which place the mark. Trimmed rows count as free space.
    for (uint32_t y = trim_rows; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x)
            if (at(x, y) != 0) {
                if (top < 0) top = static_cast<int>(y);
                bottom = static_cast<int>(y);
            }
    if (top < 0) return fail(error, "Source font glyph is blank");
    // The mark is drawn in the source cell's most frequent non-zero value, counted before
    // trimming; a tie keeps the lower value.
    uint8_t ink = 1;
    for (uint8_t v = 2; v < 16; ++v)
        if (counts[v] > counts[ink]) ink = v;

    if (mark == kNativeMarkInverted) {
        // Reversing the row-by-row buffer turns the glyph by 180 degrees: in an 8x12 cell, (0,0)
        // moves to (7,11).
        std::vector<uint8_t> turned(work.rbegin(), work.rend());
        work.swap(turned);
    } else {
        const bool cedilla = mark == kNativeMarkCedilla;
        // The marks reach from column c - 2 to c + 3; at width 8, c is 4 and c + 3 is 7, the last
        // column.
        if (ch < 12 || cw < 8)
            return fail(error, cedilla ? "No native-font room for cedilla" : "Native cell too small for an accent");
        const int c = static_cast<int>(cw / 2);
        auto set = [&](int x, int y) { at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = ink; };
        if (cedilla) {
            if (bottom + 3 >= static_cast<int>(ch)) return fail(error, "No native-font room for cedilla");
            set(c, bottom + 1);
            set(c + 1, bottom + 2);
            set(c - 1, bottom + 3);
            set(c, bottom + 3);
        } else {
            // An accent needs two rows plus a blank one above the glyph. With top 1 and bottom 10
            // in a 16-row cell, the shift is 2: the glyph then spans rows 3..12 and the accent
            // uses rows 0 and 1.
            if (top < 3) {
                const int shift = 3 - top;
                if (bottom + shift >= static_cast<int>(ch)) return fail(error, "No native-font headroom for accent");
                // Runs from the bottom up so that each source row is read before it is
                // overwritten.
                for (int y = static_cast<int>(ch) - 1; y >= 0; --y)
                    for (uint32_t x = 0; x < cw; ++x)
                        at(x, static_cast<uint32_t>(y)) = y >= shift ? at(x, static_cast<uint32_t>(y - shift)) : 0;
                top = 3;
                bottom += shift;
            }
            const int a = top - 3, b = top - 2;
            switch (mark) {
            case kNativeMarkAcute:
                set(c, a), set(c + 1, a), set(c - 1, b), set(c, b);
                break;
            case kNativeMarkTilde:
                set(c - 1, a), set(c, a), set(c + 3, a), set(c - 2, b), set(c + 1, b), set(c + 2, b);
                break;
            case kNativeMarkGrave:
                set(c - 2, a), set(c - 1, a), set(c - 1, b), set(c, b);
                break;
            case kNativeMarkCircumflex:
                set(c, a), set(c + 1, a), set(c - 1, b), set(c + 2, b);
                break;
            default:  // diaeresis, and every value not named
                set(c - 2, a), set(c - 1, a), set(c + 2, a), set(c + 3, a);
                break;
            }
        }
    }

    // No failure is possible from here on, so the atlas is never left half written.
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            const uint64_t p = pixel_index(dest_cell, x, y);
            uint8_t& byte = atlas.pixels[p / 2];
            // Keeps the other nibble, which can belong to a neighbouring cell: with 5-pixel cells,
            // byte 2 of a row holds the last pixel of one cell and the first of the next.
            byte = p % 2 == 0 ? static_cast<uint8_t>((byte & 0xF0) | at(x, y))
                              : static_cast<uint8_t>((byte & 0x0F) | (at(x, y) << 4));
        }
    return true;
}

}  // namespace CorvantixV4
