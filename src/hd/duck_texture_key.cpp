// Replacement names of the second pack format: parsing, canonical text and the XXH3 hashes.
#include "hd/duck_texture_key.h"

#include "config/toml_read.h"

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack, no allocation
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace cvx::hd::duck {

namespace {

// Converts between replacement names and keys, and computes the hashes they contain. Parsing
// splits a name at its dashes, reads the fields and accepts the key only if valid_key does; the
// formatting functions put keys through the same check, so both directions keep the same rules.
// Numbers go through small strict readers that refuse signs, blanks and overflow. The two hash
// functions feed words to XXH3 as little-endian bytes, so names do not depend on the host's byte
// order.
constexpr size_t kNameLimit = 192;
// The whole of VRAM: 1024 words by 512 rows.
constexpr size_t kVramWords = 524288;

uint32_t texels_per_word(uint8_t format) { return format == 0 ? 4u : format == 1 ? 2u : 1u; }

bool decimal(const std::string& t, uint64_t limit, uint64_t& out) {
    if (t.empty()) return false;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        // Testing after every digit keeps v far below the 64-bit range, however long the text is.
        // Leading zeros are accepted, so 007 reads as 7.
        if (v > limit) return false;
    }
    out = v;
    return true;
}

bool dimensions(const std::string& t, uint16_t& w, uint16_t& h) {
    const size_t x = t.find('x');
    if (x == std::string::npos) return false;
    // Splits at the first x. A zero on either side is refused, but w may have been written by
    // then, so the results count only on success.
    return number16(t.substr(0, x), w) && number16(t.substr(x + 1), h) && w != 0 && h != 0;
}

// Returns the length the name needs, as snprintf does, and not what fitted; callers compare it
// with the size. Direct colour gets 7 fields and no palette part, the indexed formats get 10.
int format_into(const DuckTextureKey& k, char* buffer, size_t size) {
    const char* kind = k.kind == 0 ? "texupload" : "texpage";
    const char* st = k.semi_transparent ? "ST" : "";
    if (k.format == 2)
        return std::snprintf(buffer, size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, st, "C16",
                             static_cast<unsigned long long>(k.texture_hash), unsigned(k.source_width),
                             unsigned(k.source_height), unsigned(k.offset_x), unsigned(k.offset_y), unsigned(k.width),
                             unsigned(k.height));
    return std::snprintf(buffer, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind, st,
                         k.format == 0 ? "P4" : "P8", static_cast<unsigned long long>(k.texture_hash),
                         static_cast<unsigned long long>(k.palette_hash), unsigned(k.source_width),
                         unsigned(k.source_height), unsigned(k.offset_x), unsigned(k.offset_y), unsigned(k.width),
                         unsigned(k.height), unsigned(k.palette_min), unsigned(k.palette_max));
}

bool parse(const char* name, DuckTextureKey& out) {
    const size_t n = std::strlen(name);
    if (n > kNameLimit) return false;
    if (std::memchr(name, '/', n) || std::memchr(name, '\\', n)) return false;
    std::string text(name, n);
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        // The extension is judged at the last dot but the name is cut at the first, so x.y.png is
        // parsed as x. A name without a dot is accepted too, which lets alias keys leave the
        // extension out.
        if (!valid_utf8(text) || !image_extension(text)) return false;
        text.resize(dot);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dash = text.find('-', start);
        // Empty fields are kept, so a doubled dash shifts the count or fails in a number reader
        // instead of being skipped.
        parts.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (parts.size() != 7 && parts.size() != 10) return false;
    DuckTextureKey k{};
    if (parts[0] == "texupload")
        k.kind = 0;
    else if (parts[0] == "texpage")
        k.kind = 1;
    else
        return false;
    std::string fmt = parts[1];
    // The marker is glued to the format: STP4 is semi-transparent P4. A bare ST is left alone and
    // refused below as an unknown format.
    if (fmt.size() > 2 && fmt.compare(0, 2, "ST") == 0) {
        fmt.erase(0, 2);
        k.semi_transparent = 1;
    }
    if (fmt == "P4")
        k.format = 0;
    else if (fmt == "P8")
        k.format = 1;
    else if (fmt == "C16")
        k.format = 2;
    else
        return false;
    if (!number64_hex(parts[2], k.texture_hash)) return false;
    // Index of the source dimensions, which stand one field later when a palette hash comes before
    // them.
    size_t p = 3;
    if (k.format == 2) {
        if (parts.size() != 7) return false;
    } else {
        if (parts.size() != 10) return false;
        if (!number64_hex(parts[3], k.palette_hash)) return false;
        p = 4;
    }
    if (!dimensions(parts[p], k.source_width, k.source_height)) return false;
    if (!number16(parts[p + 1], k.offset_x) || !number16(parts[p + 2], k.offset_y)) return false;
    if (!dimensions(parts[p + 3], k.width, k.height)) return false;
    if (k.format != 2) {
        // The palette range takes the last two fields: P0-15 arrives as P0 and 15.
        const std::string& lo = parts[8];
        uint32_t mn = 0, mx = 0;
        if (lo.size() < 2 || lo[0] != 'P' || !number32(lo.substr(1), mn) || !number32(parts[9], mx)) return false;
        if (mn > 255 || mx > 255) return false;
        k.palette_min = uint8_t(mn);
        k.palette_max = uint8_t(mx);
    }
    if (!valid_key(k)) return false;
    // Assigned only here, so a refused name leaves the caller's key untouched.
    out = k;
    return true;
}

}  // namespace

bool number16(const std::string& text, uint16_t& out) {
    uint64_t v = 0;
    if (!decimal(text, 0xFFFF, v)) return false;
    out = uint16_t(v);
    return true;
}

bool number32(const std::string& text, uint32_t& out) {
    uint64_t v = 0;
    if (!decimal(text, 0xFFFFFFFFull, v)) return false;
    out = uint32_t(v);
    return true;
}

bool number64_hex(const std::string& text, uint64_t& out) {
    // Exactly 16 digits in either case and no prefix; the length also rules out overflow.
    if (text.size() != 16) return false;
    uint64_t v = 0;
    for (char c : text) {
        uint64_t d;
        if (c >= '0' && c <= '9')
            d = uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint64_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint64_t(c - 'A' + 10);
        else
            return false;
        v = (v << 4) | d;
    }
    out = v;
    return true;
}

bool valid_utf8(const std::string& text) { return CorvantixV4::utf8_well_formed(text); }

bool image_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    // A name whose only dot is its first character (".png") has no extension; "." and ".." neither.
    if (dot == std::string::npos || dot == 0 || last == "..") return false;
    std::string ext = last.substr(dot);
    // Folds ASCII letters only, so A.PNG is accepted as well.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

bool valid_key(const DuckTextureKey& k) {
    if (k.kind > 1 || k.format > 2 || k.semi_transparent > 1) return false;
    if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512) return false;
    if (k.width == 0 || k.height == 0) return false;
    const uint32_t t = texels_per_word(k.format);
    // A region must start and end on whole 16-bit words: in format 0 an offset of 6 texels is
    // refused, while 8 is fine.
    if (k.format != 2 && (k.offset_x % t != 0 || k.width % t != 0)) return false;
    // Source sizes are in words and regions in texels. A source 64 words wide holds 256 texels in
    // format 0, so offset 128 with width 128 just fits.
    if (uint32_t(k.offset_x) + k.width > uint32_t(k.source_width) * t) return false;
    if (uint32_t(k.offset_y) + k.height > k.source_height) return false;
    if (k.kind == 1) {
        // A page is 256 texels square, which takes 64, 128 or 256 words across depending on the
        // format.
        if (k.source_height != 256 || k.source_width != 256 / t) return false;
        if (uint32_t(k.offset_x) + k.width > 256 || uint32_t(k.offset_y) + k.height > 256) return false;
    }
    // A direct-colour name has no place for palette fields, so a key with any of them set could
    // not be read back from its name.
    if (k.format == 2) return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
    if (k.palette_min > k.palette_max) return false;
    return k.format != 0 || k.palette_max <= 15;
}

std::string stem(const DuckTextureKey& key) {
    if (!valid_key(key)) return {};
    char buf[kNameLimit];
    const int n = format_into(key, buf, sizeof buf);
    // A key that is invalid or whose text does not fit gives an empty string, never a shortened
    // name.
    if (n < 0 || size_t(n) >= sizeof buf) return {};
    return std::string(buf, size_t(n));
}

uint32_t palette_hash_words(uint8_t format, uint8_t palette_min, uint8_t palette_max, uint32_t clut_x) {
    if (format > 1 || clut_x > 1023) return 0;
    const uint32_t last = format == 0 ? 15u : 255u;
    // The full range is clipped at the right edge of VRAM, so 256 entries at column 960 count as
    // 64. A reduced range must fit entirely, or the result is 0; indices 3 to 9 give 7.
    if (palette_min == 0 && palette_max == last) {
        const uint32_t full = last + 1, room = 1024 - clut_x;
        return full < room ? full : room;
    }
    if (palette_min > palette_max || clut_x + palette_max > 1023) return 0;
    return uint32_t(palette_max) - palette_min + 1;
}

}  // namespace cvx::hd::duck

using namespace cvx::hd::duck;

extern "C" {

int duck_texture_parse_name(const char* name, DuckTextureKey* key) {
    if (!name || !key) return 0;
    try {
        return parse(name, *key) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int duck_texture_format_name(const DuckTextureKey* key, char* buffer, size_t size) {
    if (!key || !buffer || size == 0 || !valid_key(*key)) return 0;
    const int n = format_into(*key, buffer, size);
    // On 0 for lack of room, the buffer still holds the cut-off name.
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

uint64_t duck_texture_hash_words_le(const uint16_t* words, size_t count) {
    // A null pointer is accepted with a count of 0, which returns the digest of empty input rather
    // than 0.
    if (!words && count != 0) return 0;
    if (count > kVramWords) return 0;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    uint8_t buf[2048];
    for (size_t done = 0; done < count;) {
        // The stack buffer takes 1024 words at a time; XXH3 streaming gives the same digest
        // however the input is divided.
        const size_t run = count - done < 1024 ? count - done : 1024;
        for (size_t i = 0; i < run; ++i) {
            buf[2 * i] = uint8_t(words[done + i]);
            buf[2 * i + 1] = uint8_t(words[done + i] >> 8);
        }
        XXH3_64bits_update(&state, buf, 2 * run);
        done += run;
    }
    return XXH3_64bits_digest(&state);
}

uint64_t duck_texture_hash_rect(const uint16_t* vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height) {
    if (!vram || vram_words < kVramWords || width == 0 || height == 0) return 0;
    // Refuses rectangles that leave VRAM, with no wrapping. It also bounds the width to 1024
    // words, which is what one row may fill in the buffer below.
    if (uint32_t(x) + width > 1024 || uint32_t(y) + height > 512) return 0;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    uint8_t buf[2048];
    for (uint32_t row = 0; row < height; ++row) {
        const uint16_t* src = vram + size_t(y + row) * 1024 + x;
        for (uint32_t i = 0; i < width; ++i) {
            buf[2 * i] = uint8_t(src[i]);
            buf[2 * i + 1] = uint8_t(src[i] >> 8);
        }
        // Hashing row after row gives the digest of the same words packed together, so it agrees
        // with duck_texture_hash_words_le on a copied region.
        XXH3_64bits_update(&state, buf, 2 * size_t(width));
    }
    return XXH3_64bits_digest(&state);
}

}  // extern "C"
