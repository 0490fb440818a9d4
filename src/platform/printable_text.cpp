/*
 * Escapes control bytes for output and measures UTF-8 sequences; the two functions share no state
 * and neither calls the other.
 */
#include "platform/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace cvx::platform {

std::string printable_text(std::string_view text, bool keep_newlines) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 0x20 && b != 0x7F) || (keep_newlines && b == 0x0A)) {
            out.push_back(c);
            continue;
        }
        char hex[5];
        // Backslash, x, two digits and the NUL fill the five bytes exactly: 0x1B becomes \x1B.
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}

size_t utf8_sequence_length(std::string_view text, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // Read before any bounds check, so i must be below text.size().
    const unsigned char c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses a value that a shorter form could hold: E0 80 AF decodes to 0x2F, below 0x800. F4 90
    // 80 80 gives 0x110000 and fails too.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace cvx::platform
