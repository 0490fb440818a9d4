#include "disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

std::string upper_copy(const std::string& s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// mm:ss:ff as sectors. Negative fields or a count past 32 bits would wrap the layout, so such
// a time counts as malformed and its line is skipped.
bool msf_sectors(long long mm, long long ss, long long ff, uint32_t* out) {
    if (mm < 0 || ss < 0 || ff < 0) return false;
    const long long v = (mm * 60 + ss) * 75 + ff;
    if (mm > 0xFFFFFFFFLL || v > 0xFFFFFFFFLL) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool read_msf(const char* text, const char* pattern, uint32_t* out) {
    long long mm = 0, ss = 0, ff = 0;
    if (std::sscanf(text, pattern, &mm, &ss, &ff) != 3) return false;
    return msf_sectors(mm, ss, ff, out);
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

}  // namespace

bool CueSheet::usable() const {
    if (!ok || files.empty()) return false;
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

CueSheet parse_cue_sheet(const fs::path& cue_path) {
    CueSheet sheet;
    std::ifstream in(cue_path);
    if (!in.is_open()) return sheet;
    sheet.ok = true;
    const fs::path base = cue_path.parent_path();

    int pending = -1;
    bool pending_audio = false;
    int32_t pending_size = 0;
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;
    int last_completed = -1;

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper_copy(line);

        const size_t file_kw = up.find("FILE");
        if (file_kw != std::string::npos) {
            const size_t pos = file_kw + 4;
            std::string name;
            size_t rest = std::string::npos;
            const size_t q1 = line.find('"', pos);
            if (q1 != std::string::npos) {
                const size_t q2 = line.find('"', q1 + 1);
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
                ref.binary = upper_copy(type) == "BINARY";
                ref.resolved_path = resolve_cue_relative_file(base, name);
                std::error_code ec;
                const fs::file_status st = fs::status(ref.resolved_path, ec);
                ref.exists = fs::status_known(st) && st.type() != fs::file_type::not_found &&
                             st.type() != fs::file_type::directory;
                sheet.files.push_back(std::move(ref));
            }
            pending = -1;
            last_completed = -1;
            index0 = 0;
            has_index0 = false;
            pregap = 0;
            continue;
        }

        int number = 0;
        char mode[32] = {};
        int index_no = 0;
        long long mm = 0, ss = 0, ff = 0;
        uint32_t sectors = 0;
        if (std::sscanf(up.c_str(), " TRACK %d %31s", &number, mode) == 2) {
            pending = number;
            const std::string m(mode);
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
        } else if (read_msf(up.c_str(), " PREGAP %lld:%lld:%lld", &sectors)) {
            if (pending > 0) pregap = sectors;
        } else if (read_msf(up.c_str(), " POSTGAP %lld:%lld:%lld", &sectors)) {
            if (last_completed != -1 && !sheet.tracks.empty() && sheet.tracks.back().number == last_completed)
                sheet.tracks.back().postgap = sectors;
        } else if (std::sscanf(up.c_str(), " INDEX %d %lld:%lld:%lld", &index_no, &mm, &ss, &ff) == 4 &&
                   msf_sectors(mm, ss, ff, &sectors)) {
            if (pending <= 0 || sheet.files.empty()) continue;
            if (index_no == 0) {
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
                sheet.tracks.push_back(t);
                last_completed = pending;
                pending = -1;
            }
        }
    }
    return sheet;
}

}  // namespace CorvantixV4
