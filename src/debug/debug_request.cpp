#include "debug/debug_request.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where the value of `key` starts (after the quoted key and any spaces and colons), or null.
const char* find_value(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    char pattern[128];
    std::snprintf(pattern, sizeof pattern, "\"%.125s\"", key);
    const char* p = std::strstr(line, pattern);
    if (!p) return nullptr;
    p += std::strlen(pattern);
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The first number of the running request that was given but could not be read. Per thread: the
// I/O thread reads ids of requests while the guest thread runs a command.
thread_local char t_bad_number[96];

// Where a bare token ends: the characters that may follow a value in the request line.
bool token_end(char c) {
    return c == '\0' || c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A value that is not there to be read: a key at the end of the line, one followed straight by
// the next key or the end of its object (as when a value equal to the key shadows it), an empty
// string, JSON's own words and nested values. Those keep the reader's default without a word.
bool no_value(const char* p, bool quoted) {
    if (quoted) return *p == '"' || *p == '\0';
    return token_end(*p) || *p == 't' || *p == 'f' || *p == 'n' || *p == '{' || *p == '[';
}

// Notes `key`'s value that cannot be taken as asked (its text up to the end of the value, cut
// short), first one wins: `what` says why ("is not a number", or a number past the reader's 32
// bits, which saturated would be answered as if the request had asked for another value).
void note_refused_value(const char* key, const char* value, bool quoted, const char* what) {
    if (t_bad_number[0]) return;
    size_t n = 0;
    while (value[n] && (quoted ? value[n] != '"' : !token_end(value[n])) && n < 32) ++n;
    char text[40];
    std::memcpy(text, value, n);
    text[n] = '\0';
    std::snprintf(t_bad_number, sizeof t_bad_number, "%.40s %s: %s", key, what, text);
}
void note_bad_number(const char* key, const char* value, bool quoted) {
    note_refused_value(key, value, quoted, "is not a number");
}
void note_out_of_range(const char* key, const char* value, bool quoted) {
    note_refused_value(key, value, quoted, "is out of range (32 bits)");
}

// An address value: after one optional 0x, one to eight hex digits, the whole value; a bare decimal
// token (a JSON number) is read as decimal and must fit 32 bits. 1: read; 0: no value (see
// no_value); -1: given but not an address.
int parse_address_value(const char* p, uint32_t* out) {
    const bool quoted = *p == '"';
    if (quoted) ++p;
    if (no_value(p, quoted)) return 0;
    const char* q = p;
    bool decimal = !quoted;
    while (quoted ? (*q && *q != '"') : !token_end(*q)) {
        if (*q < '0' || *q > '9') decimal = false;
        ++q;
    }
    if (quoted && *q != '"') return -1;
    const size_t len = static_cast<size_t>(q - p);
    if (decimal) {
        if (len > 10) return -1;
        uint64_t v = 0;
        for (const char* d = p; d < q; ++d) v = v * 10 + static_cast<uint64_t>(*d - '0');
        if (v > 0xFFFFFFFFull) return -1;
        *out = static_cast<uint32_t>(v);
        return 1;
    }
    const char* h = p;
    if (len > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X')) h += 2;
    if (q - h < 1 || q - h > 8) return -1;
    uint32_t v = 0;
    for (const char* d = h; d < q; ++d) {
        if (!is_hex(*d)) return -1;
        v = (v << 4) | static_cast<uint32_t>(*d <= '9' ? *d - '0' : (*d | 0x20) - 'a' + 10);
    }
    *out = v;
    return 1;
}

}  // namespace

extern "C" {

int json_get_int(const char* line, const char* key, int default_value) {
    const char* p = find_value(line, key);
    if (!p) return default_value;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    if (!((*p >= '0' && *p <= '9') || *p == '-')) {
        if (!no_value(p, quoted)) note_bad_number(key, p, quoted);
        return default_value;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 0);
    // Text the number does not take ("12ab", "0x", "08", "-") is no number: noted, though the
    // value read so far is still what a reader gets.
    if (end == p || (quoted ? *end != '"' : !token_end(*end))) note_bad_number(key, p, quoted);
    else if (errno == ERANGE || v > INT_MAX || v < INT_MIN) note_out_of_range(key, p, quoted);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

char* json_get_str_n(const char* line, const char* key, char* buf, size_t size) {
    const char* p = find_value(line, key);
    if (!p || !buf || size == 0) return nullptr;
    size_t n = 0;
    if (*p == '"') {
        ++p;
        while (p[n] && p[n] != '"' && n + 1 < size) ++n;
        std::memcpy(buf, p, n);
        buf[n] = '\0';
        return buf;
    }
    bool digits = true;
    while (p[n] && p[n] != ',' && p[n] != '}' && p[n] != ' ' && n + 1 < size) {
        if (p[n] < '0' || p[n] > '9') digits = false;
        ++n;
    }
    std::memcpy(buf, p, n);
    buf[n] = '\0';
    if (n > 0 && digits) {
        const unsigned long long v = std::strtoull(buf, nullptr, 10);
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", v);
        std::snprintf(buf, size, "%s", hex);
    }
    return buf;
}

}  // extern "C"

bool json_get_string(const char* line, const char* key, std::string* out) {
    const char* p = find_value(line, key);
    if (!p || !out) return false;
    size_t n = 0;
    if (*p == '"') {
        ++p;
        while (p[n] && p[n] != '"') ++n;
        out->assign(p, n);
        return true;
    }
    while (p[n] && p[n] != ',' && p[n] != '}' && p[n] != ' ') ++n;
    out->assign(p, n);
    return true;
}

std::string json_escaped(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", *p);
            out += esc;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

extern "C" {

int json_get_hex_u32(const char* line, const char* key, uint32_t* out) {
    const char* p = find_value(line, key);
    if (!p) return 0;
    uint32_t v = 0;
    const int r = parse_address_value(p, &v);
    if (r < 0) {
        // Not an address: answered as if absent (a command that needs it does nothing), and the
        // request's reply names it.
        note_bad_number(key, *p == '"' ? p + 1 : p, *p == '"');
        return 0;
    }
    // A key with no value reads as address 0, as it always has.
    *out = v;
    return 1;
}

int json_get_u64(const char* line, const char* key, uint64_t* out) {
    const char* p = find_value(line, key);
    if (!p) return 0;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    if (no_value(p, quoted)) {
        *out = 0;  // as an empty value always read
        return 1;
    }
    errno = 0;
    char* end = nullptr;
    // A bare run of digits is a JSON number, decimal even with a leading zero.
    bool digits = !quoted;
    for (const char* d = p; digits && !token_end(*d); ++d) digits = *d >= '0' && *d <= '9';
    const unsigned long long v = *p >= '0' && *p <= '9' ? std::strtoull(p, &end, digits ? 10 : 0) : 0;
    if (!end || end == p || errno == ERANGE || (quoted ? *end != '"' : !token_end(*end))) {
        note_bad_number(key, p, quoted);
        return 0;
    }
    *out = v;
    return 1;
}

int debug_request_id_text(const char* line, char* out, size_t size) {
    if (!out || !size) return 0;
    const char* p = find_value(line, "id");
    if (p) {
        const bool quoted = *p == '"';
        const char* v = quoted ? p + 1 : p;
        const char* d = *v == '-' ? v + 1 : v;
        const char* e = d;
        while (*e >= '0' && *e <= '9') ++e;
        if (e > d && (quoted ? *e == '"' : token_end(*e))) {
            errno = 0;
            const long long n = std::strtoll(v, nullptr, 10);
            if (errno == ERANGE || n > INT_MAX || n < INT_MIN) {
                // Echoed as written (a JSON number), or as null when it is too long to carry.
                const size_t len = static_cast<size_t>(e - v);
                if (len + 1 > size) std::snprintf(out, size, "null");
                else std::snprintf(out, size, "%.*s", static_cast<int>(len), v);
                return 0;
            }
        }
    }
    std::snprintf(out, size, "%d", json_get_int(line, "id", 0));
    return 1;
}

int debug_request_bad_number(char* out, size_t size) {
    if (!t_bad_number[0]) return 0;
    if (out && size) std::snprintf(out, size, "%s", t_bad_number);
    return 1;
}

void debug_request_bad_number_clear(void) { t_bad_number[0] = '\0'; }

int json_get_phys_addr(const char* line, const char* key, uint32_t* out) {
    uint32_t v = 0;
    if (!json_get_hex_u32(line, key, &v)) return 0;
    *out = v & 0x1FFFFFFFu;
    return 1;
}

void json_escape_string(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t w = 0;
    if (text) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && w + 1 < size; ++p) {
            char esc[8];
            size_t len;
            if (*p == '"' || *p == '\\') {
                esc[0] = '\\';
                esc[1] = static_cast<char>(*p);
                len = 2;
            } else if (*p < 0x20) {
                std::snprintf(esc, sizeof esc, "\\u%04X", *p);
                len = 6;
            } else {
                esc[0] = static_cast<char>(*p);
                len = 1;
            }
            if (w + len + 1 > size) break;  // a half-written escape would break the JSON
            std::memcpy(out + w, esc, len);
            w += len;
        }
    }
    out[w] = '\0';
}

void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, int count) {
    auto put = [&](const char* fmt, uint32_t v) {
        if (*pos >= size) return;
        const int n = std::snprintf(buf + *pos, size - *pos, fmt, v);
        if (n > 0) *pos += static_cast<size_t>(n) < size - *pos ? static_cast<size_t>(n) : size - *pos - 1;
    };
    put("[", 0);
    for (int i = 0; i < count && *pos + 16 < size; ++i) put(i ? ",\"0x%08X\"" : "\"0x%08X\"", words[i]);
    put("]", 0);
}

int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max) {
    if (!text || !out || max < 0) return -1;
    const char* p = text;
    auto skip_ws = [&] {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    };
    auto number = [&](uint32_t* v) {
        skip_ws();
        if (*p == '-' || !(*p >= '0' && *p <= '9')) return false;
        errno = 0;
        char* end = nullptr;
        const unsigned long n = std::strtoul(p, &end, 0);
        if (end == p || errno == ERANGE || n > 0xFFFFFFFFul) return false;
        *v = static_cast<uint32_t>(n);
        p = end;
        return true;
    };
    skip_ws();
    if (!*p) return 0;
    int count = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!number(&lo)) return -1;
        skip_ws();
        if (*p != ',') return -1;
        ++p;
        if (!number(&hi)) return -1;
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (lo >= hi) return -1;
        if (count >= max) return -2;
        out[count++] = TraceRange{lo, hi};
        skip_ws();
        if (!*p) return count;
        if (*p != ';') return -1;
        ++p;
    }
}

int psx_debug_parse_hex_dash_ranges(const char* text, TraceRange* out, int max, char* err, size_t err_size) {
    const char* p = text ? text : "";
    int count = 0;
    TraceRange tmp[64];
    if (max > 64) max = 64;
    auto blank = [&] {
        while (*p == ' ' || *p == '\t') ++p;
    };
    auto hex = [&](uint32_t* v) {
        blank();
        if (!is_hex(*p)) return false;
        char* end = nullptr;
        *v = static_cast<uint32_t>(std::strtoul(p, &end, 16));
        p = end;
        return true;
    };
    for (int idx = 1;; ++idx) {
        if (count >= max) {
            std::snprintf(err, err_size, "more than %d ranges", max);
            return -1;
        }
        uint32_t lo = 0, hi = 0;
        bool ok = hex(&lo);
        if (ok) {
            blank();
            ok = *p == '-';
            if (ok) ++p;
        }
        ok = ok && hex(&hi);
        if (ok) {
            blank();
            ok = *p == ',' || *p == '\0';
        }
        if (!ok) {
            std::snprintf(err, err_size, "range %d: expected hex lo-hi", idx);
            return -1;
        }
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (lo >= hi) {
            std::snprintf(err, err_size, "range %d: hi must exceed lo (physical)", idx);
            return -1;
        }
        tmp[count++] = TraceRange{lo, hi};
        if (*p == '\0') break;
        ++p;
    }
    for (int i = 0; i < count; ++i) out[i] = tmp[i];
    return count;
}

}  // extern "C"
