#include "config/toml_read.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace CorvantixV4 {

bool utf8_well_formed(const std::string& text, size_t* bad_offset) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        if (i + len > n) {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                if (bad_offset) *bad_offset = i;
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        i += len;
    }
    return true;
}

toml::value toml_parse_text(const std::string& text, const std::string& name) {
    size_t bad = 0;
    if (!utf8_well_formed(text, &bad))
        throw toml::syntax_error(name + ": not valid UTF-8 (byte offset " + std::to_string(bad) + ")",
                                 toml::source_location());
    std::istringstream in(text);
    return toml::parse(in, name);
}

toml::value toml_parse_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream buf;
    buf << f.rdbuf();
    if (f.bad()) throw std::runtime_error("cannot read " + path.string());
    const auto u8 = path.u8string();
    return toml_parse_text(buf.str(), std::string(u8.begin(), u8.end()));
}

}  // namespace CorvantixV4
