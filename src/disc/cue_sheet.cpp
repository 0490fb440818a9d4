#include "disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

std::string upper_copy(const std::string& s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

enum class TimeRead { kMalformed, kOutOfRange, kOk };

// One decimal field of a time; false past 32 bits (digits are read one by one, so no length of
// input can overflow).
bool read_field(const char*& p, uint64_t* out) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t v = 0;
    bool big = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull) {
            big = true;
            v = 0xFFFFFFFFull + 1;
        }
    }
    *out = v;
    return !big;
}

// "mm:ss:ff" as sectors, (mm * 60 + ss) * 75 + ff. Text that is not three decimal fields is
// malformed (its line is skipped, as any unrecognised line); seconds past 59, frames past 74
// or a count past 32 bits are refused, as they would place the track somewhere else.
TimeRead read_time(const char* text, uint32_t* out) {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    uint64_t f[3] = {};
    bool fits = true;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *p++ != ':') return TimeRead::kMalformed;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return TimeRead::kMalformed;
        fits = read_field(p, &f[i]) && fits;
    }
    if (!fits || f[1] >= 60 || f[2] >= 75) return TimeRead::kOutOfRange;
    const uint64_t v = (f[0] * 60 + f[1]) * 75 + f[2];
    if (v > 0xFFFFFFFFull) return TimeRead::kOutOfRange;
    *out = static_cast<uint32_t>(v);
    return TimeRead::kOk;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// First whitespace-delimited word at or after `from`; `end` receives the index just past it.
std::string first_word(const std::string& s, size_t from, size_t* end) {
    size_t i = from;
    while (i < s.size() && is_blank(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !is_blank(s[j])) ++j;
    if (end) *end = j;
    return s.substr(i, j - i);
}

bool same_name_ci(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upper_copy(a) == upper_copy(b);
}

std::string time_text(uint32_t sectors) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return buf;
}

// Where a track file really is must stay inside the sheet's folder: a link there that leads
// elsewhere would read any file on the machine as a track.
bool resolves_inside(const fs::path& base, const fs::path& file) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(base.empty() ? fs::path(".") : base, ec);
    if (ec) return true;  // nothing to compare with: the open decides
    const fs::path real = fs::weakly_canonical(file, ec);
    if (ec) return true;
    const fs::path rel = real.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

bool CueSheet::usable() const {
    if (!ok || !error.empty() || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

size_t CueSheet::data_file_index() const {
    for (const CueTrack& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

bool path_has_extension_ci(const fs::path& path, const char* ext) {
    if (!ext) return false;
    const std::string e = path.extension().string();
    const size_t n = std::strlen(ext);
    if (e.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(e[i])) != std::toupper(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

fs::path resolve_cue_relative_file(const fs::path& base, const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    const fs::path p(n);
    const bool network = n.size() >= 3 && (n[0] == '/' || n[0] == '\\') && (n[1] == '/' || n[1] == '\\') &&
                         n[2] != '/' && n[2] != '\\';
    const bool absolute = p.has_root_name() && p.has_root_directory();
    const fs::path candidate = (absolute || network) ? p : base / p;

    std::error_code ec;
    const fs::file_status st = fs::status(candidate, ec);
    if (fs::status_known(st) && fs::exists(st)) return candidate;

    // Sheets written on case-insensitive systems often name the file in another case.
    const fs::path parent = candidate.parent_path();
    ec.clear();
    if (fs::is_directory(parent, ec)) {
        const std::string want = candidate.filename().string();
        fs::directory_iterator it(parent, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (same_name_ci(it->path().filename().string(), want)) return it->path();
        }
    }
    return candidate;
}

std::string cue_file_name_refusal(const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    const fs::path p(n);
    const bool drive = n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':';
    if (n[0] == '/' || drive || p.is_absolute() || p.has_root_name())
        return "names an absolute path; track files must be inside the cue sheet's folder";
    for (const fs::path& part : p)
        if (part == "..") return "leaves the cue sheet's folder (\"..\"); track files must be inside it";
    return {};
}

CueSheet parse_cue_sheet(const fs::path& cue_path) {
    CueSheet sheet;
    std::string text, read_error;
    const cvx::platform::BoundedRead read =
        cvx::platform::read_text_file(cue_path.string(), cvx::platform::TextFileKind::kCueSheet, &text, &read_error);
    if (read == cvx::platform::BoundedRead::kRefused) {
        // Opened, but too large or not a file: usable as a sheet it is not, and the player hears why.
        sheet.ok = true;
        const std::string prefix = cue_path.string() + ": ";
        sheet.error = "the sheet " + (read_error.rfind(prefix, 0) == 0 ? read_error.substr(prefix.size()) : read_error);
        return sheet;
    }
    if (read != cvx::platform::BoundedRead::kOk) return sheet;
    sheet.ok = true;
    // A sheet saved on Windows may start with a UTF-8 byte-order mark: not part of the first
    // command word. UTF-16 text cannot be read line by line at all.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
        (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'))) {
        sheet.error = "line 1: the sheet is UTF-16 text; save it as UTF-8 or plain ASCII";
        return sheet;
    }
    std::istringstream in(text);
    const fs::path base = cue_path.parent_path();

    int pending = -1;
    bool pending_audio = false;
    int32_t pending_size = 0;
    std::string pending_mode;
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;
    int last_completed = -1;
    size_t line_no = 0;

    // The first refusal names its line; the sheet is then unusable as a whole.
    auto refuse = [&](const std::string& why) {
        if (sheet.error.empty()) sheet.error = "line " + std::to_string(line_no) + ": " + why;
    };
    // A time field of a PREGAP, POSTGAP or INDEX line; false when the line is to be skipped.
    auto warn = [&](const std::string& what) {
        // A sheet of thousands of bad lines says the first few.
        if (sheet.warnings.size() < 16) sheet.warnings.push_back("line " + std::to_string(line_no) + ": " + what);
    };
    auto time_of = [&](const char* text, const char* what, uint32_t* out) {
        const TimeRead r = read_time(text, out);
        if (r == TimeRead::kOutOfRange) refuse(std::string(what) + " time out of range (seconds 0-59, frames 0-74)");
        if (r == TimeRead::kMalformed) warn(std::string(what) + " time \"" + text + "\" is not mm:ss:ff; line skipped");
        return r == TimeRead::kOk;
    };
    int last_track_number = 0;
    size_t tracks_in_file = 0;  // TRACK lines since the last FILE
    size_t pending_line = 0;    // the line of the pending TRACK
    uint32_t last_index = 0;    // the file position the last INDEX of this file reached
    bool any_index = false;
    auto warn_at = [&](size_t at, const std::string& what) {
        if (sheet.warnings.size() < 16) sheet.warnings.push_back("line " + std::to_string(at) + ": " + what);
    };

    std::string line;
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper_copy(line);
        size_t word_end = 0;
        const std::string command = first_word(up, 0, &word_end);

        // Only the command word counts: FILE inside a TITLE, PERFORMER or REM text is text.
        if (command == "FILE") {
            const size_t pos = word_end;
            std::string name;
            size_t rest = std::string::npos;
            const size_t q1 = line.find('"', pos);
            if (q1 != std::string::npos) {
                const size_t q2 = line.find('"', q1 + 1);
                if (q2 == std::string::npos) refuse("FILE name has no closing quote");
                if (q2 != std::string::npos && q2 > q1 + 1) {
                    name = line.substr(q1 + 1, q2 - q1 - 1);
                    rest = q2 + 1;
                }
            } else {
                size_t end = 0;
                name = first_word(line, pos, &end);
                if (!name.empty()) rest = end;
            }
            if (rest != std::string::npos) {
                const std::string type = first_word(line, rest, nullptr);
                CueFileRef ref;
                ref.name = name;
                ref.line = line_no;
                ref.binary = upper_copy(type) == "BINARY";
                const std::string refusal = cue_file_name_refusal(name);
                bool long_part = false;
                for (const fs::path& part : fs::path(name)) long_part = long_part || part.native().size() > 255;
                if (name.find('\0') != std::string::npos) {
                    // No file name holds a NUL: the path would silently end at it.
                    refuse("FILE name holds a NUL byte");
                    ref.name = name.substr(0, name.find('\0'));
                    ref.resolved_path = base / fs::path(ref.name).filename();
                } else if (!refusal.empty()) {
                    refuse("FILE \"" + name + "\" " + refusal);
                    ref.resolved_path = base / fs::path(name).filename();
                } else if (long_part) {
                    refuse("FILE name is longer than any file name can be (255 bytes a part)");
                    ref.resolved_path = base / "?";
                } else {
                    ref.resolved_path = resolve_cue_relative_file(base, name);
                    const auto st = cvx::platform::probe_regular_file(ref.resolved_path.string());
                    ref.exists = st == cvx::platform::RegularFileStatus::kRegular;
                    if (st == cvx::platform::RegularFileStatus::kNotRegular)
                        refuse("FILE \"" + name + "\" is not a regular file");
                    else if (ref.exists && !resolves_inside(base, ref.resolved_path)) {
                        refuse("FILE \"" + name + "\" is a link that leads out of the cue sheet's folder; track files "
                               "must be inside it");
                        ref.exists = false;
                    } else if (std::error_code same_ec; ref.exists && fs::equivalent(ref.resolved_path, cue_path, same_ec)) {
                        // The sheet's own text read as sectors is no track: a disc of nothing.
                        refuse("FILE \"" + name + "\" names this cue sheet itself; it must name the track's image file");
                        ref.exists = false;
                    }
                }
                if (!sheet.files.empty() && tracks_in_file == 0)
                    warn_at(sheet.files.back().line, "FILE \"" + sheet.files.back().name + "\" holds no TRACK");
                if (pending > 0) warn_at(pending_line, "TRACK " + std::to_string(pending) + " has no INDEX 01; left out");
                tracks_in_file = 0;
                sheet.files.push_back(std::move(ref));
            }
            pending = -1;
            last_completed = -1;
            index0 = 0;
            has_index0 = false;
            pregap = 0;
            any_index = false;
            last_index = 0;
            continue;
        }

        int number = 0;
        char mode[32] = {};
        char time[64] = {};
        int index_no = 0;
        uint32_t sectors = 0;
        if (std::sscanf(up.c_str(), " TRACK %d %31s", &number, mode) == 2) {
            if (pending > 0) warn_at(pending_line, "TRACK " + std::to_string(pending) + " has no INDEX 01; left out");
            pending = number;
            pending_line = line_no;
            ++tracks_in_file;
            const std::string m(mode);
            // Taken as written (the drive numbers tracks by their order), but said.
            if (number < 1 || number > 99)
                warn("TRACK " + std::to_string(number) + " is outside 1-99");
            else if (number <= last_track_number)
                warn("TRACK " + std::to_string(number) + " does not follow TRACK " + std::to_string(last_track_number));
            last_track_number = number;
            static const char* const kModes[] = {"AUDIO",      "CDG",        "MODE1/2048", "MODE1/2352", "MODE2/2048",
                                                 "MODE2/2324", "MODE2/2336", "MODE2/2352", "CDI/2336",   "CDI/2352"};
            bool known = false;
            for (const char* k : kModes) known = known || m == k;
            if (!known) warn("TRACK " + std::to_string(number) + " mode " + m + " is not a CD track mode");
            pending_mode = m;
            pending_audio = m.find("AUDIO") != std::string::npos;
            pending_size = 0;
            if (pending_audio) {
                pending_size = 2352;
            } else {
                const size_t slash = m.find('/');
                if (slash != std::string::npos) {
                    const int v = std::atoi(m.c_str() + slash + 1);
                    if (v == 2048 || v == 2336 || v == 2352) pending_size = v;
                }
            }
            index0 = 0;
            has_index0 = false;
            pregap = 0;
            last_completed = -1;
        } else if (std::sscanf(up.c_str(), " PREGAP %63s", time) == 1) {
            if (time_of(time, "PREGAP", &sectors) && pending > 0) pregap = sectors;
        } else if (std::sscanf(up.c_str(), " POSTGAP %63s", time) == 1) {
            if (time_of(time, "POSTGAP", &sectors) && last_completed != -1 && !sheet.tracks.empty() &&
                sheet.tracks.back().number == last_completed)
                sheet.tracks.back().postgap = sectors;
        } else if (std::sscanf(up.c_str(), " INDEX %d %63s", &index_no, time) == 2) {
            if (!time_of(time, "INDEX", &sectors)) continue;
            if (sheet.files.empty()) continue;
            if (pending <= 0 && last_completed == -1) {
                warn("INDEX " + std::to_string(index_no) + " outside any TRACK; line skipped");
                continue;
            }
            if (index_no < 0 || index_no > 99) {
                warn("INDEX " + std::to_string(index_no) + " is outside 0-99; line skipped");
                continue;
            }
            // A track's indexes, and the tracks of one file, lie in file order.
            if (any_index && sectors < last_index)
                warn("INDEX " + std::to_string(index_no) + " " + time_text(sectors) + " goes back before " +
                     time_text(last_index));
            any_index = true;
            last_index = sectors;
            if (index_no > 1) {
                warn("INDEX " + std::to_string(index_no) + " is not used (only INDEX 00 and 01 place a track)");
            } else if (pending <= 0) {
                continue;  // a second INDEX 00 or 01 of a track already placed
            } else if (index_no == 0) {
                index0 = sectors;
                has_index0 = true;
            } else if (index_no == 1) {
                CueTrack t;
                t.number = pending;
                t.audio = pending_audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = sectors;
                t.index0 = index0;
                t.has_index0 = has_index0;
                t.pregap = pregap;
                t.sector_size = pending_size;
                t.line = line_no;
                t.mode = pending_mode;
                t.track_line = pending_line;
                if (sheet.tracks.size() == 99) warn("more than 99 tracks; a CD holds at most 99");
                sheet.tracks.push_back(t);
                last_completed = pending;
                pending = -1;
            }
        }
    }
    if (pending > 0) warn_at(pending_line, "TRACK " + std::to_string(pending) + " has no INDEX 01; left out");
    if (!sheet.files.empty() && tracks_in_file == 0)
        warn_at(sheet.files.back().line, "FILE \"" + sheet.files.back().name + "\" holds no TRACK");
    return sheet;
}

std::string cue_track_past_end(const CueSheet& sheet) {
    // A track that starts past the end of its file cannot be read at all: said with its line.
    for (const CueTrack& t : sheet.tracks) {
        if (t.file_index >= sheet.files.size() || !sheet.files[t.file_index].exists) continue;
        std::error_code ec;
        const uintmax_t size = fs::file_size(sheet.files[t.file_index].resolved_path, ec);
        if (ec) continue;
        const uintmax_t sector = t.sector_size > 0 ? static_cast<uintmax_t>(t.sector_size) : 2352;
        const uintmax_t held = size / sector;
        if (held == 0) continue;  // not one whole sector: no disc at all, which the reader says itself
        const uint32_t start = t.has_index0 && t.index0 < t.index1 ? t.index0 : t.index1;
        if (start >= held)
            return "line " + std::to_string(t.line) + ": TRACK " + std::to_string(t.number) + " INDEX " +
                   time_text(t.index1) + " lies past the end of \"" + sheet.files[t.file_index].name + "\" (it holds " +
                   std::to_string(held) + " sectors)";
    }
    return {};
}

namespace {

std::string track_at(const CueTrack& t) {
    return "line " + std::to_string(t.track_line) + ": TRACK " + std::to_string(t.number) + " " + t.mode;
}

std::string size_text(int32_t bytes) {
    const std::string n = std::to_string(bytes);
    return n.size() > 3 ? n.substr(0, n.size() - 3) + "," + n.substr(n.size() - 3) : n;
}

// Whether the file starts with the CD sync pattern, and the sector mode byte that follows it.
bool starts_with_sync(const fs::path& file, bool* read, int* mode) {
    static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    uint8_t head[16] = {};
    *read = false;
    // One descriptor, checked as a regular file: a FIFO put there is never waited on.
    std::FILE* in = cvx::platform::open_regular_file(file.string());
    if (!in) return false;
    *read = std::fread(head, 1, sizeof head, in) == sizeof head;
    std::fclose(in);
    *mode = head[15];
    return *read && std::memcmp(head, kSync, sizeof kSync) == 0;
}

}  // namespace

std::string cue_geometry_refusal(const CueSheet& sheet) {
    // Sectors the reader has no layout for: it would hand the game the wrong bytes of each one.
    for (const CueTrack& t : sheet.tracks) {
        const char* size = t.mode == "MODE2/2336" || t.mode == "CDI/2336" ? "2,336-byte"
                           : t.mode == "MODE2/2324"                      ? "2,324-byte"
                           : t.mode == "CDG"                             ? "2,448-byte CD+G"
                                                                         : nullptr;
        if (size)
            return track_at(t) + " has " + size +
                   " sectors, which cannot be read; a track must be MODE1/2048, MODE2/2048, MODE1/2352, MODE2/2352 "
                   "or AUDIO";
    }
    // One file is one run of sectors of one size: two sizes in it leave no way to find a sector.
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& a = sheet.tracks[i];
        if (a.sector_size == 0) continue;
        for (size_t j = i + 1; j < sheet.tracks.size(); ++j) {
            const CueTrack& b = sheet.tracks[j];
            if (b.file_index != a.file_index || b.sector_size == 0 || b.sector_size == a.sector_size) continue;
            const std::string file = a.file_index < sheet.files.size() ? sheet.files[a.file_index].name : "";
            return track_at(b) + " gives \"" + file + "\" " + size_text(b.sector_size) +
                   "-byte sectors, but TRACK " + std::to_string(a.number) + " " + a.mode + " (line " +
                   std::to_string(a.track_line) + ") gives it " + size_text(a.sector_size) +
                   "-byte sectors; one FILE holds sectors of one size";
        }
    }
    return {};
}

std::string cue_mode_contradiction(const CueSheet& sheet) {
    for (size_t f = 0; f < sheet.files.size(); ++f) {
        if (!sheet.files[f].exists) continue;
        // The file's first track says what its first sector is; an audio track has no sync.
        const CueTrack* first = nullptr;
        for (const CueTrack& t : sheet.tracks)
            if (t.file_index == f) {
                first = &t;
                break;
            }
        if (!first || first->audio || (first->sector_size != 2048 && first->sector_size != 2352)) continue;
        // Only a data track that starts the file says what the file's first bytes must be (a
        // stored pregap before it may be anything).
        if (first->has_index0 || first->index1 != 0) continue;
        bool read = false;
        int mode = 0;
        const bool sync = starts_with_sync(sheet.files[f].resolved_path, &read, &mode);
        if (!read) continue;
        std::error_code ec;
        const uintmax_t size = fs::file_size(sheet.files[f].resolved_path, ec);
        const std::string name = "\"" + sheet.files[f].name + "\"";
        const std::string bytes = ec ? std::string() : " (" + std::to_string(size) + " bytes)";
        if (first->sector_size == 2352 && !sync)
            return track_at(*first) + " declares raw 2,352-byte sectors, but " + name + bytes +
                   " does not start with the CD sync pattern" +
                   (!ec && size % 2048 == 0 && size % 2352 != 0 ? ": it holds 2,048-byte sectors (MODE1/2048)" : "");
        if (first->sector_size == 2048 && sync)
            return track_at(*first) + " declares 2,048-byte sectors, but " + name + bytes +
                   " starts with the CD sync pattern of raw sectors" +
                   (!ec && size % 2352 == 0
                        ? std::string(": it holds 2,352-byte sectors (") + (mode == 1 ? "MODE1" : "MODE2") + "/2352)"
                        : std::string());
    }
    return {};
}

std::string cue_mount_refusal(const CueSheet& sheet) {
    if (std::string why = cue_geometry_refusal(sheet); !why.empty()) return why;
    if (std::string why = cue_mode_contradiction(sheet); !why.empty()) return why;
    return cue_track_past_end(sheet);
}

}  // namespace CorvantixV4
