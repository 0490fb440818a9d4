// Range manifests and the range check. The parser takes a manifest apart line by line with no
// trust in its shape: a malformed line, a number that does not parse or a record out of place
// rejects the whole manifest, so its library is left to the interpreter.
#include "overlay/overlay_manifest.h"

#include <cstdio>
#include <cstring>

#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "base/hash_crc32.h"

extern "C" {
uint32_t g_overlay_last_crc = 0;
}

namespace cvx_overlay {
namespace {

constexpr uint32_t kPhysLimit = 0x800000u;
constexpr char kProvenance[] = "# corvantix overlay provenance ";

bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the numbers of a record after its letter; false on any fault.
bool read_numbers(const char* p, const char* end, int count, const int* digits, uint64_t* out) {
    for (int i = 0; i < count; ++i) {
        while (p < end && is_blank(*p)) ++p;
        int n = 0;
        uint64_t v = 0;
        while (p < end && hexval(*p) >= 0) {
            if (++n > digits[i]) return false;
            v = (v << 4) | static_cast<uint64_t>(hexval(*p));
            ++p;
        }
        if (n == 0 || (p < end && !is_blank(*p))) return false;
        out[i] = v;
    }
    while (p < end && is_blank(*p)) ++p;
    return p == end;
}

bool segment_ok(uint32_t s) { return s == 0u || s == 0x80000000u || s == 0xA0000000u; }

// The per-function check of a parsed manifest.
bool function_ok(const std::vector<OverlayManifestFunction>& fs, size_t i) {
    const OverlayManifestFunction& f = fs[i];
    if (f.range_count < 1) return false;
    const uint32_t pe = f.entry & 0x1FFFFFFFu;
    bool inside = false;
    for (int r = 0; r < f.range_count; ++r) {
        const uint32_t ps = f.range_start[r] & 0x1FFFFFFFu;
        const uint64_t end = static_cast<uint64_t>(ps) + f.range_len[r];
        if (ps >= kPhysLimit || end > kPhysLimit) return false;
        if (ps <= pe && pe < end) inside = true;
    }
    if (!inside) return false;
    for (size_t j = 0; j < i; ++j)
        if ((fs[j].entry & 0x1FFFFFFFu) == pe) return false;
    return true;
}

bool is_branch(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) return (w & 63u) == 8u || (w & 63u) == 9u;
    if (op == 1) {
        const uint32_t rt = (w >> 16) & 31u;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return op >= 2 && op <= 7;
}

bool is_delay_forbidden(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) return (w & 63u) == 8u || (w & 63u) == 9u;
    if (op >= 1 && op <= 7) return true;
    if (op >= 16 && op <= 19 && ((w >> 21) & 31u) == 8u) return true;
    return op >= 20 && op <= 23;
}

bool in_some_range(uint32_t phys, const uint32_t* starts, const uint32_t* lengths, int32_t count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t ps = starts[i] & 0x1FFFFFFFu;
        if (phys >= ps && static_cast<uint64_t>(phys) + 4 <= static_cast<uint64_t>(ps) + lengths[i]) return true;
    }
    return false;
}

// A range fits the emulated RAM: start below 8 MiB, non-zero length, inside the RAM size.
bool range_in_ram(uint32_t start, uint32_t len) {
    const uint32_t ps = start & 0x1FFFFFFFu;
    if (ps >= kPhysLimit || len == 0) return false;
    const uint32_t off = ps & g_psx_ram_mask;
    return static_cast<uint64_t>(off) + len <= g_psx_ram_size;
}

}  // namespace

bool parse_manifest_text(const char* data, size_t size, ParsedManifest* out) {
    *out = ParsedManifest{};
    bool bad = false, seen_f = false, seen_s = false, seen_prov = false;
    std::vector<OverlayManifestFunction>& fs = out->functions;
    size_t pos = 0;
    while (pos < size) {
        const char* line = data + pos;
        const void* nl = std::memchr(line, '\n', size - pos);
        const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - line) : size - pos;
        pos += len + (nl ? 1 : 0);
        // Malformed lines: too long, NUL, non-ASCII, more than 128 characters before a CR.
        if (len >= 160) {
            bad = true;
            continue;
        }
        size_t before_cr = len;
        bool malformed = false;
        for (size_t i = 0; i < len; ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == 0 || c >= 0x80) malformed = true;
            if (c == '\r' && before_cr == len) before_cr = i;
        }
        if (malformed || before_cr > 128) {
            bad = true;
            continue;
        }
        const char* end = line + len;
        if (len >= sizeof kProvenance - 1 && std::memcmp(line, kProvenance, sizeof kProvenance - 1) == 0) {
            size_t n = len;
            if (n > 0 && line[n - 1] == '\r') --n;
            int prov = -1;
            if (n == 40 && std::memcmp(line + 31, "hosted-v1", 9) == 0) prov = 1;
            if (n == 40 && std::memcmp(line + 31, "orphan-v1", 9) == 0) prov = 2;
            out->provenance = seen_prov ? -1 : prov;
            seen_prov = true;
            continue;
        }
        const char* p = line;
        while (p < end && is_blank(*p)) ++p;
        if (p == end) continue;
        const char kind = *p;
        if ((kind != 'S' && kind != 'P' && kind != 'F' && kind != 'R') || (p + 1 < end && !is_blank(p[1]))) continue;
        ++p;
        uint64_t v[2] = {0, 0};
        if (kind == 'S') {
            const int d[1] = {8};
            if (seen_s || seen_f || !read_numbers(p, end, 1, d, v) || !segment_ok(static_cast<uint32_t>(v[0]))) {
                bad = true;
            } else {
                out->segment = static_cast<uint32_t>(v[0]);
            }
            seen_s = true;
        } else if (kind == 'P') {
            const int d[1] = {16};
            if (out->has_pair || !read_numbers(p, end, 1, d, v)) {
                bad = true;
            } else {
                out->pair_id = v[0];
            }
            out->has_pair = true;
        } else if (kind == 'F') {
            const int d[2] = {8, 8};
            seen_f = true;
            if (!read_numbers(p, end, 2, d, v)) {
                bad = true;
                continue;
            }
            const uint32_t entry = static_cast<uint32_t>(v[0]);
            if ((entry & 0xE0000000u) != (out->segment & 0xE0000000u)) bad = true;
            OverlayManifestFunction f{};
            f.entry = entry;
            f.crc = static_cast<uint32_t>(v[1]);
            f.valid = 1;
            if (fs.size() == fs.capacity()) fs.reserve(fs.empty() ? 1024 : fs.size() * 2);
            fs.push_back(f);
        } else {
            const int d[2] = {8, 8};
            if (!read_numbers(p, end, 2, d, v)) {
                bad = true;
                continue;
            }
            if (fs.empty()) continue;  // a range before any function has no owner
            OverlayManifestFunction& f = fs.back();
            if (v[1] == 0 || f.range_count >= OVERLAY_MAX_RANGES) {
                bad = true;
                continue;
            }
            f.range_start[f.range_count] = static_cast<uint32_t>(v[0]);
            f.range_len[f.range_count] = static_cast<uint32_t>(v[1]);
            ++f.range_count;
        }
    }
    if (fs.empty() || bad || !man_structurally_valid(&fs.back())) return false;
    for (size_t i = 0; i < fs.size(); ++i)
        if (!function_ok(fs, i)) return false;
    return true;
}

bool parse_manifest(const std::string& path, ParsedManifest* out) {
    *out = ParsedManifest{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[65536];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (text.size() + n > (16u << 20)) {
            too_big = true;
            break;
        }
        text.append(buf, n);
    }
    std::fclose(f);
    if (too_big) return false;
    return parse_manifest_text(text.data(), text.size(), out);
}

uint32_t ranges_pagegen_sum(const uint32_t* starts, const uint32_t* lengths, int32_t count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        if (range_in_ram(starts[i], lengths[i]))
            sum += overlay_watch_pagegen_sum((starts[i] & 0x1FFFFFFFu) & g_psx_ram_mask, lengths[i]);
    return sum;
}

bool ranges_crc(const uint32_t* starts, const uint32_t* lengths, int32_t count, uint32_t* crc) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        if (!ram || !range_in_ram(starts[i], lengths[i])) {
            *crc = 0;
            return false;
        }
        c = crc32_update(c, ram + ((starts[i] & 0x1FFFFFFFu) & g_psx_ram_mask), lengths[i]);
    }
    *crc = ~c;
    return true;
}

bool range_check(const uint32_t* starts, const uint32_t* lengths, int32_t count, uint32_t crc, uint8_t* state,
                 uint32_t* sum, bool fresh, bool* rehashed) {
    const uint32_t now = ranges_pagegen_sum(starts, lengths, count);
    if (!fresh && (*state == RANGE_MATCH || *state == RANGE_STALE) && now == *sum) return *state == RANGE_MATCH;
    if (rehashed) *rehashed = true;
    uint32_t live = 0;
    const bool ok = ranges_crc(starts, lengths, count, &live);
    g_overlay_last_crc = live;
    *sum = now;
    const bool match = ok && live == crc && ranges_delay_slots_hashed(starts, lengths, count);
    *state = match ? RANGE_MATCH : RANGE_STALE;
    return match;
}

}  // namespace cvx_overlay

using namespace cvx_overlay;

extern "C" {

int man_structurally_valid(const OverlayManifestFunction* f) {
    if (!f || !f->valid || f->range_count < 1 || f->range_count > OVERLAY_MAX_RANGES) return 0;
    const uint32_t pe = f->entry & 0x1FFFFFFFu;
    if ((f->entry & 3u) || pe >= kPhysLimit || !segment_ok(f->entry & 0xE0000000u)) return 0;
    bool holds_entry = false;
    for (int i = 0; i < f->range_count; ++i) {
        const uint32_t s = f->range_start[i], l = f->range_len[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3u) || (l & 3u) || l < 4) return 0;
        const uint32_t ps = s & 0x1FFFFFFFu;
        if (static_cast<uint64_t>(ps) + l > kPhysLimit) return 0;
        for (int j = 0; j < i; ++j) {
            const uint32_t qs = f->range_start[j] & 0x1FFFFFFFu;
            if (ps < qs + f->range_len[j] && qs < ps + l) return 0;
        }
        if (ps <= pe && static_cast<uint64_t>(pe) + 4 <= static_cast<uint64_t>(ps) + l) holds_entry = true;
    }
    return holds_entry ? 1 : 0;
}

int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int32_t count) {
    const uint8_t* ram = memory_get_ram_ptr();
    if (count < 1 || count > OVERLAY_MAX_RANGES || !ram) return 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] < 4 || (starts[i] & 3u) || (lengths[i] & 3u) || !range_in_ram(starts[i], lengths[i])) return 0;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t ps = starts[i] & 0x1FFFFFFFu;
        for (uint32_t off = 0; off < lengths[i]; off += 4) {
            uint32_t w;
            std::memcpy(&w, ram + ((ps + off) & g_psx_ram_mask), 4);
            const uint32_t op = w >> 26;
            if (op == 1 && !is_branch(w)) return 0;
            if (op >= 16 && op <= 19 && ((w >> 21) & 31u) == 8u) return 0;
            if (op >= 20 && op <= 23) return 0;
            if (!is_branch(w)) continue;
            const uint32_t slot = ps + off + 4;
            if (slot > 0x7FFFFCu || !in_some_range(slot, starts, lengths, count)) return 0;
            uint32_t d;
            std::memcpy(&d, ram + (slot & g_psx_ram_mask), 4);
            if (is_delay_forbidden(d)) return 0;
        }
    }
    return 1;
}

}  // extern "C"
