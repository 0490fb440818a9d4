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

}  // namespace

extern "C" {

int json_get_int(const char* line, const char* key, int default_value) {
    const char* p = find_value(line, key);
    if (!p) return default_value;
    if (*p == '"') ++p;
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return default_value;
    errno = 0;
    const long v = std::strtol(p, nullptr, 0);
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

int json_get_hex_u32(const char* line, const char* key, uint32_t* out) {
    char buf[32];
    if (!json_get_str(line, key, buf)) return 0;
    const char* s = buf;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    *out = static_cast<uint32_t>(std::strtoul(s, nullptr, 16));
    return 1;
}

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
