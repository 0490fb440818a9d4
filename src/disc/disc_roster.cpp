/*
 * Places a chosen disc image in a roster by path and serial text, and checks by SHA-256 that it is
 * an image the configuration accepts. disc_roster_index gives zero-based indexes, while the
 * position lists passed in count from one. The check takes the layout fingerprint first and the
 * content digest second, each looked up in its own list. Both lists are function-local statics
 * handed out by reference, so they must be filled before required_original_disc_matches runs;
 * while both are empty, every disc passes.
 */
#include "disc/disc_roster.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "platform/regular_file.h"
#include "base/hash_sha256.h"
#include "base/host_sha256.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 sequence in a path pass
// through untouched.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string hex(const uint8_t d[32]) {
    // Two digits for each of the 32 bytes, plus the terminating null.
    char h[65];
    psx_sha256_to_hex(d, h);
    return h;
}

constexpr const char* kSerialPrefixes[] = {"SCUS", "SLUS", "SCES", "SLES", "SCED", "SLED",
                                           "SCPS", "SLPS", "SLPM", "SCPM", "ESPM"};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Works on path text without resolving links. With /games as the working directory,
// "x/../Disc1.cue" and "disc1.chd" both become "/GAMES/DISC1", so a cue sheet and another image of
// the same name count as one disc. If the absolute path cannot be had, the path is used as given.
std::string disc_roster_key(fs::path p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (!ec) p = a;
    p = p.lexically_normal();
    p.replace_extension();
    return upper(p.generic_string());
}

int disc_roster_index(const std::vector<fs::path>& roster, const fs::path& disc) {
    if (disc.empty()) return -1;
    const std::string key = disc_roster_key(disc);
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_roster_key(roster[i]) == key) return static_cast<int>(i);
    // No entry has the same full path, so the file name alone decides; this finds an image kept in
    // another folder than the roster says.
    const std::string stem = upper(disc.stem().string());
    int found = -1;
    for (size_t i = 0; i < roster.size(); ++i) {
        if (upper(roster[i].stem().string()) != stem) continue;
        // Two entries sharing the name make the match ambiguous, and no index is better than the
        // wrong disc.
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// Brings the spellings of a serial to one form: "slus_012.34;1" loses its version suffix, then its
// punctuation, giving "SLUS01234", and comes back as "SLUS-01234". Text without that shape comes
// back whole, only in upper case.
std::string disc_roster_serial_key(const std::string& serial) {
    const std::string head = serial.substr(0, serial.find(';'));
    std::string k;
    for (char c : head)
        if (std::isalnum(static_cast<unsigned char>(c))) k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Drops an extra letter between prefix and digits, so "SLUSP01234" becomes "SLUS01234". The
    // prefix must be a known one, so that other ten-character ids keep their fifth letter.
    if (k.size() == 10 && is_letter(k[4]) &&
        std::any_of(std::begin(kSerialPrefixes), std::end(kSerialPrefixes),
                    [&](const char* p) { return k.compare(0, 4, p) == 0; }))
        k.erase(4, 1);
    if (k.size() >= 9 && std::all_of(k.begin(), k.begin() + 4, is_letter) && std::all_of(k.begin() + 4, k.begin() + 9, is_digit))
        return k.substr(0, 4) + "-" + k.substr(4, 5);
    return upper(serial);
}

std::string disc_roster_serial_list(const std::vector<std::string>& serials) {
    std::string out;
    for (const std::string& s : serials) {
        if (s.empty()) continue;
        if (!out.empty()) out += ", ";
        const std::string k = disc_roster_serial_key(s);
        // Ten characters with a dash in fifth place mean the serial was recognised; otherwise the
        // entry is listed in its own spelling.
        out += (k.size() == 10 && k[4] == '-') ? k : s;
    }
    return out;
}

std::vector<fs::path> disc_roster_program_subset(const std::vector<fs::path>& roster, const std::vector<int>& positions) {
    // No positions means no restriction, so the whole roster is returned.
    if (positions.empty()) return roster;
    std::vector<fs::path> out;
    // Positions count from one, and those outside the roster are skipped. The result follows the
    // order of the positions, not of the roster: 2, 1 gives the second disc, then the first.
    for (int n : positions)
        if (n >= 1 && static_cast<size_t>(n) <= roster.size()) out.push_back(roster[static_cast<size_t>(n) - 1]);
    return out;
}

// Three outcomes: the fallback when there are no serials or the disc sits at a position not
// listed; the disc's own serial; or an empty string when the disc is not in the roster or its
// serial is blank.
std::string disc_roster_expected_serial(const std::vector<fs::path>& roster, const std::vector<std::string>& serials,
                                        const std::vector<int>& positions, const fs::path& disc,
                                        const std::string& fallback) {
    if (serials.empty()) return fallback;
    const int idx = disc_roster_index(roster, disc);
    // The index counts from zero and the positions from one, hence the added one.
    if (!positions.empty() && idx >= 0 && std::find(positions.begin(), positions.end(), idx + 1) == positions.end())
        return fallback;
    if (idx >= 0 && static_cast<size_t>(idx) < serials.size() && !serials[static_cast<size_t>(idx)].empty())
        return serials[static_cast<size_t>(idx)];
    return {};
}

// The stripped copy serves the shape test only; an id that passes is returned in its own spelling,
// separators included.
std::string disc_serial_of_game_id(const std::string& game_id) {
    std::string letters_digits;
    for (const char c : game_id) {
        if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
        letters_digits.push_back(c);
    }
    if (letters_digits.size() != 9) return {};
    for (size_t i = 0; i < 9; ++i) {
        const unsigned char c = static_cast<unsigned char>(letters_digits[i]);
        // Setting bit 0x20 folds upper case onto lower case, so one range test covers both.
        const bool ok = i < 4 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : (c >= '0' && c <= '9');
        if (!ok) return {};
    }
    return game_id;
}

std::vector<std::string>& required_disc_sha256() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}

bool disc_content_sha256(const fs::path& disc, std::string& digest, std::string* error) {
    digest.clear();
    // An empty path succeeds with an empty digest, so a caller must handle "no disc" itself.
    if (disc.empty()) return true;
    const DiscPathResolution r = resolve_disc_path(disc);
    std::string ext = r.mount_path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // For a CHD the digest covers the decoded 2352-byte sectors in LBA order, not the container's
    // own bytes. One undecodable sector fails the whole digest, since a partial one would identify
    // nothing.
    if (ext == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(r.mount_path.string())) {
            if (error) *error = std::string(kDiscImageDamaged) + ": it cannot be opened as a CHD (" + r.mount_path.string() + ")";
            return false;
        }
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t sector[2352];
        const uint32_t n = reader.GetSectorCount();
        for (uint32_t lba = 0; lba < n; ++lba) {
            if (!reader.ReadRawSector(lba, sector)) {
                if (error)
                    *error = std::string(kDiscImageDamaged) + ": sector " + std::to_string(lba) + " of " +
                             std::to_string(n) + " cannot be decoded (" + r.mount_path.string() + ")";
                return false;
            }
            psx_sha256_update(&ctx, sector, sizeof sector);
        }
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        digest = hex(d);
        return true;
    }
    // Asked before hashing, so an oversized file is turned away without being read through.
    if (const std::string big = disc_image_size_refusal(r.data_path); !big.empty()) {
        if (error) *error = big;
        return false;
    }
    uint8_t d[32];
    // A FIFO would block the hash's open; anything but a regular file cannot be fingerprinted.
    const PsxFileHashResult res =
        cvx::platform::probe_regular_file(r.data_path.string()) == cvx::platform::RegularFileStatus::kRegular
            ? psx_sha256_file(r.data_path, d)
            : PSX_FILE_HASH_OPEN_FAILED;
    if (res != PSX_FILE_HASH_OK) {
        if (error)
            *error = std::string(res == PSX_FILE_HASH_OPEN_FAILED ? "cannot fingerprint image: "
                                                                  : "cannot finish fingerprinting image: ") +
                     r.data_path.string();
        return false;
    }
    digest = hex(d);
    return true;
}

bool disc_layout_fingerprint(const fs::path& disc, std::string& fp) {
    if (disc.empty()) return false;
    const DiscPathResolution r = resolve_disc_path(disc);
    PS1::ISOReader reader;
    if (!reader.Open(r.mount_path.string())) return false;
    uint8_t pvd[2048];
    // Sector 16 must hold a primary volume descriptor: type 1, the identifier "CD001" and version
    // 1. On any failure fp keeps its old value.
    if (!reader.ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1) return false;
    const int n = std::max(1, reader.TrackCount());
    // This text is what gets hashed, so its wording, field order and line ends are part of every
    // fingerprint; changing any of them makes the configured values stop matching. A lone data
    // track starting at 0 adds "t=1,a=0,start=0,pregap=0".
    std::string text = "corvantix-toc-v1\ntracks=" + std::to_string(n) + "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= n; ++i)
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) + ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    fp = hex(d);
    return true;
}

// A list that is empty is not checked; when both are filled, the disc must pass both. The message
// is written only on refusal and may be null.
bool required_disc_content_matches(const fs::path& disc, const std::vector<std::string>& required_sha256,
                                   std::string* message, const std::vector<std::string>& required_fps) {
    if (required_sha256.empty() && required_fps.empty()) return true;
    if (!required_fps.empty()) {
        std::string fp;
        if (!disc_layout_fingerprint(disc, fp)) {
            if (message)
                *message = "Cannot verify the required original disc layout. Select the original supported disc image.";
            return false;
        }
        // An exact text comparison, so configured values must be in the lowercase hex that the
        // fingerprint uses.
        if (std::find(required_fps.begin(), required_fps.end(), fp) == required_fps.end()) {
            if (message)
                *message = "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.";
            return false;
        }
        if (required_sha256.empty()) return true;
    }
    const std::string lead = "Cannot verify the required original disc. ";
    // Needed because disc_content_sha256 reports success for an empty path; without it the user
    // would be told of an unsupported image instead of being asked to select one.
    if (disc.empty()) {
        if (message) *message = lead + "Select the original supported disc image.";
        return false;
    }
    std::string digest, error;
    if (!disc_content_sha256(disc, digest, &error)) {
        if (message) *message = lead + (error.empty() ? "Select the original supported disc image." : error);
        return false;
    }
    if (std::find(required_sha256.begin(), required_sha256.end(), digest) != required_sha256.end()) return true;
    // The digest is included so that the refused image can be compared with the configured list.
    if (message)
        *message = "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " + digest;
    return false;
}

bool required_original_disc_matches(const fs::path& disc, std::string* message) {
    return required_disc_content_matches(disc, required_disc_sha256(), message, required_disc_fps());
}

}  // namespace CorvantixV4
