// Code-set and code-log texts of replays. This build compiles no native units, so its own code
// set is always empty; the grammar still has to hold for files recorded elsewhere.
#include "state/replay_code_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/hash_sha256.h"
#include "state/replay_file.h"
#include "state/replay_identity.h"

// Empty lines are dropped and a last line without a line feed is kept: "a\n\nb" gives "a" and "b".
// Null gives an empty list.
std::vector<std::string> replay_code_lines(const char* lines) {
    std::vector<std::string> out;
    if (!lines) return out;
    const char* p = lines;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        const size_t n = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        if (n) out.emplace_back(p, n);
        if (!nl) break;
        p = nl + 1;
    }
    return out;
}

// `count` is printed as the caller gave it and is not compared with the number of lines. The
// digest is taken over sorted lines, so the order in which units were listed does not matter.
std::string replay_code_set_text(const char* lines, uint32_t count) {
    std::vector<std::string> units = replay_code_lines(lines);
    std::sort(units.begin(), units.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    bool printable = true;
    for (const std::string& u : units) {
        psx_sha256_update(&ctx, u.data(), u.size());
        // The line feed keeps boundaries in the digest: "ab", "c" and "a", "bc" hash differently.
        psx_sha256_update(&ctx, "\n", 1);
        for (char c : u) printable = printable && c >= 0x20 && c <= 0x7E;
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    char hex[65];
    psx_sha256_to_hex(d, hex);
    char head[128];
    std::snprintf(head, sizeof head, "count=%u\ndigest=%s\n", count, hex);
    std::string text = head;
    if (printable) {
        std::string with = text;
        for (const std::string& u : units) with += "unit=" + u + "\n";
        // All unit lines or none: when one line is unprintable or the text would be too long, only
        // count and digest remain.
        if (with.size() <= REPLAY_MAX_TEXT) text = with;
    }
    return text;
}

bool replay_code_set_parse(const char* text, ReplayCodeSetSummary* out) {
    ReplayCodeSetSummary s{};
    // `s` starts zeroed, so a value that was not filled in has length 0 and fails the length test
    // below.
    replay_identity_line_value(text, "count", s.count, sizeof s.count);
    replay_identity_line_value(text, "digest", s.digest, sizeof s.digest);
    const size_t cn = std::strlen(s.count), dn = std::strlen(s.digest);
    bool ok = cn >= 1 && cn <= 9 && dn == 64;
    for (size_t i = 0; ok && i < cn; ++i) ok = s.count[i] >= '0' && s.count[i] <= '9';
    for (size_t i = 0; ok && i < dn; ++i)
        ok = (s.digest[i] >= '0' && s.digest[i] <= '9') || (s.digest[i] >= 'a' && s.digest[i] <= 'f');
    if (!ok) return false;
    if (out) *out = s;
    return true;
}

// An empty text is a valid log without events. Otherwise each line, the last included, needs its
// line feed, and `out` is replaced only once the whole text has passed.
bool replay_code_log_parse(const std::string& text, uint32_t frame_count, std::vector<ReplayCodeEvent>* out) {
    std::vector<ReplayCodeEvent> events;
    // The names are checked as C strings, so a NUL would hide whatever follows it.
    if (text.find('\0') != std::string::npos) return false;
    size_t pos = 0;
    uint32_t last_frame = 0;
    bool other_seen = false;  // a kind other than S
    bool a_seen = false;
    char previous = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return false;
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        size_t i = 0;
        uint64_t frame = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 10) frame = frame * 10 + (line[i++] - '0');
        // The loop takes up to ten digits so that ten or more can be told from the nine allowed.
        // Frames may repeat but not go back, and may equal frame_count.
        if (i == 0 || i >= 10 || frame > frame_count || frame < last_frame) return false;
        // In "12 R -" i is 2: spaces at 2 and 4, the kind at 3, the name from 5. The length test
        // comes first and leaves room for a name of one character.
        if (i + 4 > line.size() || line[i] != ' ' || line[i + 2] != ' ') return false;
        const char kind = line[i + 1];
        const std::string name = line.substr(i + 3);
        if (name.empty()) return false;
        switch (kind) {
        case 'S':
            // S lines form a block at frame 0 ahead of every other kind.
            if (frame != 0 || other_seen || !code_unit_name_ok(name.c_str())) return false;
            break;
        case 'A':
            // At most one A, at frame 0, with nothing but S lines before it.
            if (frame != 0 || a_seen || other_seen || name != "-") return false;
            a_seen = true;
            break;
        case 'K':
            // K has to be the line directly after A, hence `previous`.
            if (frame != 0 || previous != 'A' || name != "-") return false;
            break;
        case 'C':
            // C is valid at any later point once an A has been seen.
            if (!a_seen || name != "-") return false;
            break;
        case 'R':
            if (name != "-") return false;
            break;
        case 'I':
        case 'L':
            if (!code_unit_name_ok(name.c_str())) return false;
            break;
        default:
            return false;
        }
        if (kind != 'S') other_seen = true;
        previous = kind;
        last_frame = static_cast<uint32_t>(frame);
        events.push_back({static_cast<uint32_t>(frame), kind, name});
    }
    if (out) *out = std::move(events);
    return true;
}
