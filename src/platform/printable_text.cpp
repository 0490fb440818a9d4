#include "platform/printable_text.h"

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
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}

}  // namespace cvx::platform
