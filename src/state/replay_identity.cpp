// Replay identity: the disc digest is cached per session because hashing a whole image takes a
// while; a failed digest leaves the cache empty so the next call tries again.
#include "state/replay_identity.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/hash_sha256.h"
#include "base/host_sha256.h"
#include "platform/regular_file.h"

#ifndef CVX_BUILD_ID
#define CVX_BUILD_ID ""
#endif

namespace {

// The product names are set by replay_identity_set_product, and the digest below is filled on the
// first replay_identity_current that needs it. s_digest and s_digest_kind mean something only
// while s_digest_valid is true, so whatever changes s_disc_path must clear that flag.
std::string s_serial, s_disc_path, s_bios_name;
bool s_digest_valid = false;
uint32_t s_digest_kind = 0;
uint8_t s_digest[32];

// Cuts long text to fit and always terminates it. A null buffer or zero size is accepted, which
// lets callers pass no error buffer.
void copy_text(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

bool ends_with_cue(const char* p) {
    // The length test keeps p + n - 4 from pointing before the start of a short name.
    const size_t n = std::strlen(p);
    return n >= 4 && strcasecmp(p + n - 4, ".cue") == 0;
}

bool file_hex_digest(const std::string& path, char hex[65]) {
    uint8_t d[32];
    if (psx_sha256_file(path, d) != PSX_FILE_HASH_OK) return false;
    psx_sha256_to_hex(d, hex);
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Worked out on the first call and kept in a static buffer, so the pointer stays valid for the
// process. The result always has 40 characters, which is why an empty first byte can mean "not
// computed yet". Upper-case hex digits are not accepted.
const char* replay_identity_build(void) {
    static char build[41];
    if (!build[0]) {
        const char* id = CVX_BUILD_ID;
        bool ok = std::strlen(id) == 40;
        for (int i = 0; ok && i < 40; ++i) ok = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
        std::snprintf(build, sizeof build, "%s", ok ? id : "0000000000000000000000000000000000000000");
    }
    return build;
}

void replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path) {
    s_serial = std::string(serial ? serial : "").substr(0, 127);
    s_disc_path = std::string(disc_path ? disc_path : "").substr(0, 4095);
    std::string name = bios_path ? bios_path : "";
    // Both separators count, and only the last extension is dropped: "bios/main.v2.bin" becomes
    // "main.v2". A name whose only dot comes first, such as ".bin", is kept whole.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name = name.substr(0, dot);
    s_bios_name = name.substr(0, 127);
    s_digest_valid = false;
}

const char* replay_identity_bios_name(void) { return s_bios_name.c_str(); }

// Returns null on success or a fixed reason text, and writes kind and digest only on success. A
// plain image is kind 2, the SHA-256 of its bytes. A cue sheet is kind 1, the SHA-256 of the
// sheet's hex digest followed by a newline and a hex digest for each track in sheet order, so two
// tracks hash 64 + 65 + 65 = 194 characters. Editing the sheet, even only a track's name,
// therefore changes the digest.
const char* replay_identity_disc_digest(const char* disc_path, uint32_t* kind, uint8_t digest[32]) {
    if (!disc_path || !disc_path[0]) return "no disc is mounted";
    char cue_hex[65];
    uint8_t whole[32];
    if (psx_sha256_file(disc_path, whole) != PSX_FILE_HASH_OK) return "cannot read the disc image";
    if (!ends_with_cue(disc_path)) {
        if (kind) *kind = 2;
        if (digest) std::memcpy(digest, whole, 32);
        return nullptr;
    }
    psx_sha256_to_hex(whole, cue_hex);
    std::FILE* f = cvx::platform::open_regular_file(disc_path);
    if (!f) return "cannot read the cue sheet";
    std::string sheet;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return "cannot read the cue sheet";
    }
    const long size = std::ftell(f);
    // A sheet of exactly 1048576 bytes is still read; the cap bounds the buffer allocated next.
    if (size < 0 || size > 1048576 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return "cannot read the cue sheet";
    }
    sheet.resize(static_cast<size_t>(size));
    const bool read_ok = std::fread(sheet.data(), 1, sheet.size(), f) == sheet.size();
    std::fclose(f);
    if (!read_ok) return "cannot read the cue sheet";
    const std::string path = disc_path;
    const size_t slash = path.find_last_of("/\\");
    // Keeps the trailing separator, so track names resolve beside the sheet: "games/a.cue" gives
    // "games/". A bare file name gives no prefix.
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (prefix.size() >= 4096) return "cue track path too long";

    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, cue_hex, 64);
    // A UTF-8 byte order mark is skipped for parsing only; left in place, it would hide a FILE
    // keyword on the first line.
    size_t pos = sheet.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int tracks = 0;
    while (pos < sheet.size()) {
        // CR and LF each end a line, so CRLF yields an extra empty line, which the keyword test
        // passes over.
        size_t end = sheet.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = sheet.size();
        std::string line = sheet.substr(pos, end - pos);
        pos = end + 1;
        size_t i = 0;
        while (i < line.size() && is_space(line[i])) ++i;
        // Lines with other keywords are skipped here; their text already counts through the
        // sheet's own digest.
        if (line.size() - i < 4 || strncasecmp(line.c_str() + i, "FILE", 4) != 0) continue;
        if (i + 4 < line.size()) {
            // A longer word such as "FILES" or "FILE_A" is another keyword. From here on the line
            // is a FILE line, and anything unexpected fails the whole digest instead of leaving a
            // track out.
            const unsigned char next = static_cast<unsigned char>(line[i + 4]);
            if (std::isalnum(next) || next == '_') continue;
        }
        const char* bad = "cue FILE line is not a quoted BINARY track";
        i += 4;
        size_t j = i;
        while (j < line.size() && is_space(line[j])) ++j;
        // At least one blank must separate FILE from the opening quote.
        if (j == i || j >= line.size() || line[j] != '"') return bad;
        const size_t close = line.find('"', j + 1);
        // Refuses an unclosed quote, an empty name and a name above 4095 characters.
        if (close == std::string::npos || close == j + 1 || close - j - 1 > 4095) return bad;
        const std::string name = line.substr(j + 1, close - j - 1);
        size_t k = close + 1;
        const size_t type_at = k;
        while (k < line.size() && is_space(line[k])) ++k;
        // The type needs a blank before it, and BINARY is the only one accepted.
        if (k == type_at || line.size() - k < 6 || strncasecmp(line.c_str() + k, "BINARY", 6) != 0) return bad;
        k += 6;
        while (k < line.size() && is_space(line[k])) ++k;
        // Only blanks may follow, so "BINARY2" is refused here.
        if (k != line.size()) return bad;
        if (prefix.size() + name.size() >= 4096) return "cue track path too long";
        char track_hex[65];
        if (!file_hex_digest(prefix + name, track_hex)) return "cannot read a cue track";
        // The newline separates the fixed-length digests; the order of the FILE lines matters to
        // the result.
        psx_sha256_update(&ctx, "\n", 1);
        psx_sha256_update(&ctx, track_hex, 64);
        ++tracks;
    }
    if (tracks == 0) return "cue sheet has no tracks";
    if (kind) *kind = 1;
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    if (digest) std::memcpy(digest, out, 32);
    return nullptr;
}

const char* replay_identity_boot_mode(int hle_calls, int hle_boot) {
    if (hle_calls && hle_boot) return "hle";
    if (hle_calls) return "hle-calls";
    if (hle_boot) return "hle-boot";
    return "lle";
}

// Returns 1 with the identity filled, or 0 with a reason in error. A null out still runs every
// check and fills the digest cache, so it can serve as a test of whether an identity is available.
int replay_identity_current(ReplayIdentity* out, int hle_calls, int hle_boot, char* error, size_t error_size) {
    // The host gives a disc without a boot serial the name of its boot file and executable
    // digest; only a disc without a readable boot executable is left without one.
    if (s_serial.empty()) {
        copy_text(error, error_size, "the disc has no boot serial and no readable boot executable to identify it");
        return 0;
    }
    if (s_bios_name.empty()) {
        copy_text(error, error_size, "no BIOS is named for this session");
        return 0;
    }
    // The slow hash runs once per product; set_product forces it to run again.
    if (!s_digest_valid) {
        if (s_disc_path.empty()) {
            copy_text(error, error_size, "no disc is mounted");
            return 0;
        }
        if (const char* e = replay_identity_disc_digest(s_disc_path.c_str(), &s_digest_kind, s_digest)) {
            copy_text(error, error_size, e);
            return 0;
        }
        s_digest_valid = true;
    }
    if (!out) return 1;
    // Zeroed first so that the bytes after each text are defined.
    std::memset(out, 0, sizeof *out);
    copy_text(out->build, sizeof out->build, replay_identity_build());
    copy_text(out->serial, sizeof out->serial, s_serial.c_str());
    copy_text(out->bios, sizeof out->bios, s_bios_name.c_str());
    copy_text(out->boot_mode, sizeof out->boot_mode, replay_identity_boot_mode(hle_calls, hle_boot));
    out->digest_kind = s_digest_kind;
    std::memcpy(out->digest, s_digest, 32);
    return 1;
}

void replay_identity_line_value(const char* text, const char* key, char* value, size_t value_size) {
    if (!value || value_size == 0) return;
    // Emptied before the search, so a key that is not found, or null text, reads as "".
    value[0] = 0;
    if (!text || !key) return;
    const size_t klen = std::strlen(key);
    const char* line = text;
    while (*line) {
        const char* nl = std::strchr(line, '\n');
        const size_t len = nl ? static_cast<size_t>(nl - line) : std::strlen(line);
        // The "=" must follow the key directly, so key "exe" does not match "exe_sha256=...". The
        // first matching line wins, and a long value is cut to the buffer.
        if (len > klen && std::strncmp(line, key, klen) == 0 && line[klen] == '=') {
            std::snprintf(value, value_size, "%.*s", static_cast<int>(len - klen - 1), line + klen + 1);
            return;
        }
        if (!nl) break;
        line = nl + 1;
    }
}

// Tests run from the gravest difference down, and the first one found gives the reason. Either
// product text may be null; its values then read as empty.
int replay_identity_check(const ReplayIdentity* recorded, const char* recorded_product, const ReplayIdentity* player,
                          const char* player_product, char* reason, size_t reason_size) {
    char rec_crc[64], ply_crc[64], rec_exe[80], ply_exe[80];
    replay_identity_line_value(recorded_product, "bios_crc32", rec_crc, sizeof rec_crc);
    replay_identity_line_value(player_product, "bios_crc32", ply_crc, sizeof ply_crc);
    replay_identity_line_value(recorded_product, "exe_sha256", rec_exe, sizeof rec_exe);
    replay_identity_line_value(player_product, "exe_sha256", ply_exe, sizeof ply_exe);
    if (!recorded || !player || std::strcmp(recorded->serial, player->serial) != 0 ||
        recorded->digest_kind != player->digest_kind || std::memcmp(recorded->digest, player->digest, 32) != 0) {
        copy_text(reason, reason_size, "it was recorded on a different game or disc image");
        return 0;
    }
    // When both sides name a BIOS checksum it alone decides, so a renamed BIOS file still matches.
    // Otherwise the names are compared without regard to case.
    const bool bios_same = (rec_crc[0] && ply_crc[0]) ? strcasecmp(rec_crc, ply_crc) == 0
                                                      : strcasecmp(recorded->bios, player->bios) == 0;
    if (!bios_same) {
        copy_text(reason, reason_size, "it was recorded with a different BIOS");
        return 0;
    }
    if (std::strcmp(recorded->boot_mode, player->boot_mode) != 0) {
        copy_text(reason, reason_size, "it was recorded with a different boot mode");
        return 0;
    }
    copy_text(reason, reason_size, "");
    if (std::strcmp(recorded->build, player->build) != 0) return 2;
    // The same build id with another executable digest also counts as another build. A digest
    // absent on either side is no evidence and leaves the result at 1.
    if (rec_exe[0] && ply_exe[0] && std::strcmp(rec_exe, ply_exe) != 0) return 2;
    return 1;
}
