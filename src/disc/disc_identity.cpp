#include "disc/disc_identity.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "disc/toc_fingerprint.h"
#include "platform/regular_file.h"
#include "base/hash_crc32.h"

namespace CorvantixV4 {

namespace {

constexpr uint64_t kRawPvdOffset = 16ull * 2352 + 24;  // 37656: MODE2/2352, after the subheader
constexpr uint64_t kRawMode1PvdOffset = 16ull * 2352 + 16;  // 37648: MODE1/2352, after the header
constexpr uint64_t kCookedPvdOffset = 16ull * 2048;    // 32768
constexpr uint64_t kScanBytes = 16ull << 20;
constexpr uint32_t kChdScanSectors = 8192;
constexpr size_t kSystemCnfBytes = 4096;
constexpr size_t kCrcPiece = 1u << 20;

bool is_alpha(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
char upper(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool is_pvd(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string volume_id_of(const uint8_t* pvd) {
    std::string id(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

std::string region_from_serial(const std::string& text) {
    if (text.size() < 4) return {};
    std::string p;
    for (size_t i = 0; i < 4; ++i) p += upper(static_cast<uint8_t>(text[i]));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return {};
}

std::string scan_boot_serial(const uint8_t* data, size_t len) {
    if (!data || len < 6) return {};
    // Up to 16 MiB of the image at every identification: the tag is compared byte by byte with
    // ASCII case folding (what tolower does in the C locale, without a call per byte).
    static const char kTag[] = "cdrom:";
    for (size_t p = 0; p + 6 < len; ++p) {
        if (lower(data[p]) != 'c') continue;
        bool match = true;
        for (size_t k = 1; k < 6 && match; ++k)
            match = lower(data[p + k]) == static_cast<uint8_t>(kTag[k]);
        if (!match) continue;

        size_t i = p + 6;
        while (i < len && (data[i] == '\\' || data[i] == '/')) ++i;
        std::string collected;
        while (i < len && collected.size() < 33) {
            const uint8_t c = data[i];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            collected += static_cast<char>(c);
            ++i;
        }
        const size_t slash = collected.find_last_of("\\/");
        if (slash != std::string::npos) collected.erase(0, slash + 1);

        std::string s;
        for (char ch : collected) {
            const uint8_t c = static_cast<uint8_t>(ch);
            if (is_alpha(c) || is_digit(c)) s += upper(c);
        }
        // A boot file like SLPSA123.45 carries a disc letter after a known prefix.
        if (s.size() == 10 && is_alpha(static_cast<uint8_t>(s[4])) && !region_from_serial(s).empty()) s.erase(4, 1);
        if (s.size() >= 9) {
            bool ok = true;
            for (size_t k = 0; k < 4 && ok; ++k) ok = is_alpha(static_cast<uint8_t>(s[k]));
            for (size_t k = 4; k < 9 && ok; ++k) ok = is_digit(static_cast<uint8_t>(s[k]));
            if (ok) return s.substr(0, 4) + "-" + s.substr(4, 5);
        }
    }
    return {};
}

bool buffer_contains(const std::vector<uint8_t>& buf, const std::string& needle) {
    if (needle.empty() || needle.size() > buf.size()) return false;
    return std::search(buf.begin(), buf.end(), needle.begin(), needle.end(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) != buf.end();
}

bool expected_serial_matches(const std::string& expected, const std::string& serial,
                             const std::vector<uint8_t>& buf) {
    std::string e;
    for (char c : expected) e += upper(static_cast<uint8_t>(c));
    std::string f = e;
    if (e.size() == 10 && e[4] == '-') f = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    return buffer_contains(buf, e) || buffer_contains(buf, f) || (!serial.empty() && serial == e);
}

// Where the data that holds the volume ends, as an LBA: the end of the track that holds the
// volume descriptor (sector 16), and of the data tracks right after it, up to the first audio
// track (the volume's sectors are counted from LBA 0, so this is what the image holds of it). An
// audio track is no part of the volume, however long: a multi-track disc cut inside its data
// track is as cut as a one-track copy. 0 when no track holds sector 16.
uint64_t volume_track_end(PS1::ISOReader& reader) {
    const std::vector<PS1::CDTrack>& tracks = reader.Tracks();
    const uint64_t count = reader.GetSectorCount();
    if (tracks.empty()) return count > 16 ? count : 0;
    size_t holder = tracks.size();
    for (size_t i = 0; i < tracks.size() && holder == tracks.size(); ++i) {
        const uint64_t next = i + 1 < tracks.size() ? tracks[i + 1].pregap_lba : count;
        if (!tracks[i].audio && tracks[i].pregap_lba <= 16 && 16 < next) holder = i;
    }
    if (holder == tracks.size()) return 0;
    for (size_t i = holder + 1; i < tracks.size(); ++i)
        if (tracks[i].audio) return std::min<uint64_t>(tracks[i].pregap_lba, count);
    return count;
}

// Where the volume's files end, as an LBA: one past the last sector any file or directory extent
// of its tree reaches (0 when the tree cannot be read). Walked by extents, each directory once,
// bounded, so a looping or huge tree costs little.
uint64_t volume_files_end(PS1::ISOReader& reader) {
    const auto root = reader.GetRootDirectory();
    if (root.first == 0) return 0;
    std::vector<std::pair<uint32_t, uint32_t>> dirs{root};
    std::vector<uint32_t> seen{root.first};
    uint64_t end = root.first + (uint64_t(root.second) + 2047) / 2048;
    size_t entries = 0;
    for (size_t d = 0; d < dirs.size() && d < 4096 && entries < 200000; ++d) {
        for (const PS1::ISOFileEntry& e : reader.ListFilesByLBA(dirs[d].first, dirs[d].second)) {
            ++entries;
            end = std::max<uint64_t>(end, e.lba + (uint64_t(e.size) + 2047) / 2048);
            if (e.is_directory && std::find(seen.begin(), seen.end(), e.lba) == seen.end()) {
                seen.push_back(e.lba);
                dirs.emplace_back(e.lba, e.size);
            }
        }
    }
    return end;
}

// The volume's size (its sector count, little-endian at byte 80 of its descriptor) against what
// the image holds of it: a cut copy still starts like the disc, and would fail only when the game
// reads past its end. A raw data track may end before the volume's last 150 sectors (the track's
// postgap), but only where no file of the volume lies: a sector a file extent reaches is data the
// game reads (`files_end`, 0 when unknown). Every image kind is measured by this one rule.
void check_volume_size(DiscIdentity& id, const uint8_t* pvd, uint64_t sectors, bool raw, uint64_t files_end) {
    const uint32_t volume =
        uint32_t(pvd[80]) | uint32_t(pvd[81]) << 8 | uint32_t(pvd[82]) << 16 | uint32_t(pvd[83]) << 24;
    if (volume == 0 || sectors >= volume) return;
    if (sectors + (raw ? 150 : 0) >= volume && files_end <= sectors) return;
    id.truncated = true;
    id.sectors_held = sectors;
    id.sectors_declared = volume;
    id.message = disc_cut_short_reason(id);
}

std::string region_of(const DiscIdentity& id, const std::string& expected) {
    return region_from_serial(id.serial.empty() ? expected : id.serial);
}

std::string quoted_file_name(const std::filesystem::path& p) {
    const std::u8string u = p.filename().u8string();
    return "\"" + std::string(u.begin(), u.end()) + "\"";
}

// Where the mounted image's volume data ends (see volume_track_end) and where its files end (see
// volume_files_end); both 0 when the image did not mount.
struct VolumeEnds {
    uint64_t data = 0;
    uint64_t files = 0;
};

VolumeEnds toc_stage(DiscIdentity& id, const std::string& mount) {
    PS1::ISOReader reader;
    if (!reader.Open(mount)) {
        id.message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        return {};
    }
    id.toc_mounted = true;
    uint8_t sector[2048];
    if (reader.ReadSector(16, sector) && is_pvd(sector)) {
        std::vector<uint8_t> cnf(kSystemCnfBytes, 0);
        const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        id.serial = scan_boot_serial(cnf.data(), static_cast<size_t>(std::min<uint64_t>(got, cnf.size())));
    }
    const int tracks = reader.TrackCount();
    id.track_count = tracks > 0 ? tracks : 1;
    id.leadout_lba = reader.GetSectorCount();
    id.toc_fingerprint = disc_toc_fingerprint(reader);
    VolumeEnds ends;
    ends.data = volume_track_end(reader);
    ends.files = volume_files_end(reader);
    reader.Close();
    return ends;
}

void chd_stage(DiscIdentity& id, const std::string& mount, const std::string& expected_serial,
               uint32_t expected_crc, bool check_crc, bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(mount)) {
        // A file that is there but does not open as a CHD is damaged, not missing.
        const cvx::platform::RegularFileStatus status = cvx::platform::probe_regular_file(mount);
        if (status == cvx::platform::RegularFileStatus::kRegular) {
            id.damaged = true;
            id.message = "The CHD disc image was found, but it is damaged: its header or map could not be read.";
        } else if (status == cvx::platform::RegularFileStatus::kNotRegular) {
            id.refused = true;
            id.message = "The disc image " + quoted_file_name(std::filesystem::path(mount)) +
                         " is not a regular file (a folder, FIFO, socket or device); not read.";
        } else {
            id.message = "Could not open or decode the CHD disc image.";
        }
        return;
    }
    id.image_opened = true;
    uint8_t sector[2048];
    if (!reader.ReadSector(16, sector)) {
        id.damaged = true;
        id.message = "The CHD disc image is damaged: its data track could not be decoded.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    if (!is_pvd(sector)) {
        id.message = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.has_iso9660 = true;
    id.volume_id = volume_id_of(sector);

    const uint32_t count = reader.GetSectorCount();
    // A CHD made from a cut image is as short as the image was: its data track's frames end where
    // the image's data ended, whatever tracks follow.
    const uint64_t volume_end = volume_track_end(reader);
    check_volume_size(id, sector, volume_end ? volume_end : count, reader.SectorStoredRaw(16), volume_files_end(reader));
    const uint32_t n = std::min(count, kChdScanSectors);
    std::vector<uint8_t> buf(static_cast<size_t>(n) * 2048);
    bool scanned = true;
    for (uint32_t s = 0; s < n && scanned; ++s) scanned = reader.ReadSector(s, buf.data() + static_cast<size_t>(s) * 2048);
    if (!scanned) {
        id.message = "The CHD header is present, but its data track could not be scanned.";
    } else {
        if (id.serial.empty()) id.serial = scan_boot_serial(buf.data(), buf.size());
        if (id.serial_expected) id.serial_matches = expected_serial_matches(expected_serial, id.serial, buf);
    }
    id.region = region_of(id, expected_serial);

    if (compute_crc) {
        uint32_t crc = 0xFFFFFFFFu;
        uint8_t raw[2352];
        bool ok = true;
        for (uint32_t s = 0; s < count && ok; ++s) {
            ok = reader.ReadRawSector(s, raw);
            if (ok) crc = crc32_update(crc, raw, sizeof(raw));
        }
        if (!ok) {
            id.crc_computed = false;
            id.message = "The CHD opened, but a raw sector could not be decoded.";
        } else {
            id.crc_value = ~crc;
            id.crc_computed = true;
            if (check_crc) id.crc_matches = id.crc_value == expected_crc;
        }
    }
}

bool read_at(std::ifstream& in, uint64_t offset, uint8_t* out, size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
}

void file_stage(DiscIdentity& id, const DiscPathResolution& res, VolumeEnds ends,
                const std::string& expected_serial, uint32_t expected_crc, bool check_crc, bool compute_crc,
                const NetplayDiscExpect* expect) {
    // Only a regular file is opened: a FIFO would hold the launch until a writer appears.
    // A sheet that could not be used is not read as a disc image itself: its fault is the reason.
    const bool sheet_text = !res.message.empty() && !res.uses_cue && path_has_extension_ci(res.data_path, ".cue");
    std::ifstream in;
    int err = 0;
    using cvx::platform::RegularFileStatus;
    const RegularFileStatus status =
        sheet_text ? RegularFileStatus::kMissing : cvx::platform::probe_regular_file(res.data_path.string(), &err);
    if (status == RegularFileStatus::kRegular) in.open(res.data_path, std::ios::binary);
    if (!in.is_open()) {
        // What is there but is no image is named for what it is, not called missing.
        if (status == RegularFileStatus::kNotRegular) {
            id.refused = true;
            id.message = "The disc image " + quoted_file_name(res.data_path) +
                         " is not a regular file (a folder, FIFO, socket or device); not read.";
        } else if (status == RegularFileStatus::kUnreadable) {
            id.refused = true;
            id.message = "The disc image " + quoted_file_name(res.data_path) + " cannot be read (" +
                         std::strerror(err) + ").";
        } else {
            id.message = !res.message.empty() ? res.message
                                              : "Could not open the disc image or its CUE-referenced BIN file.";
        }
        if (expect) apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_mounted) id.netplay_ok = false;
        return;
    }
    id.image_opened = true;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    if (size == 0) {
        // No disc at all: said as such, not as a disc found and verified that the drive then fails.
        id.refused = true;
        id.message = "The disc image " + quoted_file_name(res.data_path) + " is empty (0 bytes).";
        id.region = region_from_serial(expected_serial);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }

    uint8_t pvd[2048];
    bool found = false, raw = true;
    if (size > kRawPvdOffset + 2047) found = read_at(in, kRawPvdOffset, pvd, sizeof(pvd)) && is_pvd(pvd);
    if (!found && size > kRawMode1PvdOffset + 2047)
        found = read_at(in, kRawMode1PvdOffset, pvd, sizeof(pvd)) && is_pvd(pvd);
    if (!found && size > kCookedPvdOffset + 2047) {
        found = read_at(in, kCookedPvdOffset, pvd, sizeof(pvd)) && is_pvd(pvd);
        raw = false;
    }
    if (!found) {
        // A cue sheet that could not be used is why, more often than not: its fault comes first.
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        if (!res.message.empty()) id.message = res.message + "\n\n" + id.message;
        id.region = region_from_serial(expected_serial);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.has_iso9660 = true;
    id.volume_id = volume_id_of(pvd);
    // The mounted table of contents says where the volume's data ends (a bin holding the audio
    // tracks too is longer than its data); an image that did not mount is measured by its file.
    check_volume_size(id, pvd, ends.data ? ends.data : size / (raw ? 2352 : 2048), raw, ends.files);

    // Bounded by kScanBytes whatever the file claims, so a huge image costs at most 16 MiB here.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(size, kScanBytes)));
    if (!read_at(in, 0, buf.data(), buf.size())) {
        id.message = "The ISO header is present, but the image could not be scanned.";
    } else {
        if (id.serial.empty()) id.serial = scan_boot_serial(buf.data(), buf.size());
        if (id.serial_expected) id.serial_matches = expected_serial_matches(expected_serial, id.serial, buf);
    }
    id.region = region_of(id, expected_serial);

    if (compute_crc) {
        in.clear();
        in.seekg(0, std::ios::beg);
        buf.assign(kCrcPiece, 0);
        uint32_t crc = 0xFFFFFFFFu;
        while (in) {
            in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            crc = crc32_update(crc, buf.data(), static_cast<uint64_t>(got));
        }
        // A read error part-way leaves a CRC of partial data: report it as not computed rather
        // than as the image's CRC.
        if (in.bad() || !in.eof()) {
            id.crc_computed = false;
        } else {
            id.crc_value = ~crc;
            id.crc_computed = true;
            if (check_crc) id.crc_matches = id.crc_value == expected_crc;
        }
    }
    if (expect) apply_netplay_disc_expect(id, *expect);
}

}  // namespace

std::string disc_cut_short_reason(const DiscIdentity& id) {
    if (!id.truncated) return {};
    return "The disc image is cut short: it holds " + std::to_string(id.sectors_held) + " sectors, its volume declares " +
           std::to_string(id.sectors_declared) + ".";
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char text[160];
    if (!id.toc_mounted) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_full_cue && (id.cue_fallback || !id.uses_cue)) {
        id.netplay_ok = false;
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.track_count > 0 && expect.track_count != id.track_count) {
        std::snprintf(text, sizeof(text),
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      static_cast<int>(id.track_count), static_cast<int>(expect.track_count));
        id.netplay_ok = false;
        id.netplay_message = text;
    } else if (expect.check_leadout && expect.leadout_lba != id.leadout_lba) {
        std::snprintf(text, sizeof(text), "Disc lead-out LBA %" PRIu32 " != required %" PRIu32 ".", id.leadout_lba,
                      expect.leadout_lba);
        id.netplay_ok = false;
        id.netplay_message = text;
    } else if (!expect.toc_fingerprint.empty() && expect.toc_fingerprint != id.toc_fingerprint) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

DiscIdentity identify_disc(const std::string& image_path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_expected = check_crc;

    const DiscPathResolution res = resolve_disc_path(std::filesystem::path(image_path));
    id.uses_cue = res.uses_cue;
    id.cue_fallback = res.cue_fallback;
    id.redirected_to_cue = res.redirected_to_cue;

    const std::u8string mount8 = res.mount_path.u8string();
    const std::string mount(mount8.begin(), mount8.end());
    const VolumeEnds volume_end = toc_stage(id, mount);

    if (path_has_extension_ci(res.mount_path, ".chd")) {
        chd_stage(id, mount, expected_serial, expected_crc, check_crc, compute_crc);
        return id;
    }
    file_stage(id, res, volume_end, expected_serial, expected_crc, check_crc, compute_crc, expect);
    return id;
}

}  // namespace CorvantixV4
