/*
 * Decides whether an option's text is acceptable for its type, whether an integer option's range
 * fits a patch encoding, and how two package versions order. valid_option_value branches on the
 * option type and hands decimals and bindings to file-local checks and integers to
 * parse_canonical_int64. compare_semver parses both texts with parse_semver and turns to plain
 * text order when either is not a version. Nothing is kept between calls except a C locale made on
 * first use.
 */
#include "mods/mod_values.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace CorvantixV4 {

bool parse_canonical_int64(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    int64_t v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto r = std::from_chars(first, last, v);
    // from_chars stops at the first character it cannot use, so an end short of `last` means
    // trailing text, as in "12a"; overflow sets ec.
    if (r.ec != std::errc() || r.ptr != last) return false;
    // Printing back must give the same text: refuses leading zeros and "-0".
    char buf[24];
    // The longest int64 text is 20 characters, so the buffer suffices. "007" parses as 7 but
    // prints back as one character, not three, and is refused.
    const auto w = std::to_chars(buf, buf + sizeof buf, v);
    if (static_cast<size_t>(w.ptr - buf) != text.size() || std::memcmp(buf, first, text.size()) != 0) return false;
    *out = v;
    return true;
}

namespace {

// Decimal values are read the same way whatever LC_NUMERIC the process runs under.
double strtod_c_locale(const char* text, char** end) {
    // Created once and kept for the process. Plain strtod would follow LC_NUMERIC, and under a
    // comma locale "1.5" would stop at the dot.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, end, c_locale);
}

bool valid_decimal(const ModOption& option, const std::string& value) {
    // The word passes only when it is also the option's own default; this must precede the digit
    // test, which would refuse it.
    if (value == "default" && option.default_value == "default") return true;
    if (value.empty() || value.size() > 32) return false;
    // Shuts out what strtod would otherwise take: signs, leading blanks, ".5", "inf" and "nan". A
    // negative value is therefore refused whatever the option's minimum.
    if (value[0] < '0' || value[0] > '9') return false;
    char* end = nullptr;
    const double d = strtod_c_locale(value.c_str(), &end);
    if (end != value.c_str() + value.size()) return false;
    // A text such as "1e999" reads as infinity.
    if (!std::isfinite(d)) return false;
    return d >= static_cast<double>(option.min) && d <= static_cast<double>(option.max);
}

// A decimal number of 1 to 3 digits, first 1-9, within [lo, hi].
bool small_number(const std::string& s, int lo, int hi) {
    // The three-digit cap also keeps `v` at 999 or less, so the sum below cannot overflow.
    if (s.empty() || s.size() > 3 || s[0] < '1' || s[0] > '9') return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v >= lo && v <= hi;
}

bool valid_binding_token(const std::string& t, bool allow_wheel) {
    if (t.empty() || t.size() > 23) return false;
    if (t == "none") return true;
    if (t == "wheel:up" || t == "wheel:down") return allow_wheel;
    if (t.rfind("key:", 0) == 0) return small_number(t.substr(4), 1, 511);
    if (t.rfind("mouse:", 0) == 0) return small_number(t.substr(6), 1, 5);
    return false;
}

bool valid_binding(const ModOption& option, const std::string& value) {
    int tokens = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string token = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // One to three tokens pass. An empty value, a doubled comma or a trailing comma yields an
        // empty token, which is refused.
        if (++tokens > 3 || !valid_binding_token(token, option.allow_wheel)) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

bool valid_option_value(const ModOption& option, const std::string& value) {
    switch (option.type) {
        case ModOptionType::boolean: return value == "true" || value == "false";
        case ModOptionType::choice:
            for (const ModChoice& c : option.choice)
                if (c.value == value) return true;
            return false;
        case ModOptionType::integer: {
            int64_t v = 0;
            if (!parse_canonical_int64(value, &v)) return false;
            // A step of zero must be turned away here, before the remainder below divides by it.
            if (v < option.min || v > option.max || option.step <= 0) return false;
            // Unsigned subtraction gives the true distance even where v - min would overflow
            // int64_t. With min 10 and step 5, 25 is 15 away and passes; 27 is 17 away, leaves 2
            // and fails.
            const uint64_t diff = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
            return diff % static_cast<uint64_t>(option.step) == 0;
        }
        case ModOptionType::decimal: return valid_decimal(option, value);
        case ModOptionType::binding: return valid_binding(option, value);
    }
    return false;
}

int mod_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
        case ModValueEncoding::u8: return 1;
        case ModValueEncoding::u16le: return 2;
        case ModValueEncoding::u32le: return 4;
        case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 1;
}

uint64_t mod_encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
        case ModValueEncoding::u8: return 255;
        case ModValueEncoding::u16le: return 65535;
        // The lui/ori pair takes 8 bytes, two instructions, yet still carries a 32-bit value, so
        // it shares the u32le limit.
        default: return 4294967295u;
    }
}

bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Both ends are tested against the int64_t limits before the addend is applied, because signed
    // overflow is undefined.
    if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend)) return false;
    if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend)) return false;
    const int64_t lo = option.min + addend;
    const int64_t hi = option.max + addend;
    if (lo < 0) return false;
    // For u8 with max 250, an addend of 5 gives 255 and fits; 6 gives 256 and does not.
    return hi < 0 || static_cast<uint64_t>(hi) <= mod_encoding_max(encoding);
}

// `valid` is set only at the very end. An early return leaves the numbers read so far in place, so
// callers must test `valid` before using them.
SemverParts parse_semver(const std::string& text) {
    SemverParts out;
    std::string rest = text;
    // The split is at the first dash, so "1.2.0-rc-1" has the prerelease "rc-1".
    const size_t dash = rest.find('-');
    if (dash != std::string::npos) {
        out.prerelease = rest.substr(dash + 1);
        rest.resize(dash);
    }
    int64_t* parts[3] = {&out.major, &out.minor, &out.patch};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = (i < 2) ? rest.find('.', at) : rest.find('.', at);
        const size_t stop = end == std::string::npos ? rest.size() : end;
        if (stop == at) return out;
        int64_t v = 0;
        for (size_t k = at; k < stop; ++k) {
            const char c = rest[k];
            if (c < '0' || c > '9') return out;
            // Tested before multiplying, so a number too large for int64_t makes the version
            // invalid instead of overflowing.
            if (v > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return out;
            v = v * 10 + (c - '0');
        }
        *parts[i] = v;
        if (i < 2) {
            if (end == std::string::npos) return out;  // fewer than three numbers
            at = end + 1;
        } else if (end != std::string::npos) {
            return out;  // a fourth part, or a trailing dot
        }
    }
    out.valid = true;
    return out;
}

int compare_semver(const std::string& a, const std::string& b) {
    const SemverParts pa = parse_semver(a);
    const SemverParts pb = parse_semver(b);
    if (!pa.valid || !pb.valid) {
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const int64_t na[3] = {pa.major, pa.minor, pa.patch};
    const int64_t nb[3] = {pb.major, pb.minor, pb.patch};
    for (int i = 0; i < 3; ++i)
        if (na[i] != nb[i]) return na[i] < nb[i] ? -1 : 1;
    // With equal numbers, a release orders after its prereleases: 1.0.0-rc comes before 1.0.0.
    if (pa.prerelease.empty() != pb.prerelease.empty()) return pa.prerelease.empty() ? 1 : -1;
    const int c = pa.prerelease.compare(pb.prerelease);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace CorvantixV4
