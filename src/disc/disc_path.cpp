/*
 * Decides from the extension of a chosen path which file to mount and which to scan: a CHD or an
 * unknown type passes through, a cue sheet is checked or replaced, and a plain image gives way to
 * a cue sheet that lists it. resolve_disc_path fills one DiscPathResolution whose paths start at
 * the chosen file, so an early return leaves that default standing. File system queries take an
 * error_code, so a failed query reads as "no such file" instead of throwing.
 * disc_image_size_refusal shares nothing with the resolution and can be called by itself.
 */
#include "disc/disc_path.h"

#include <cctype>
#include <system_error>

#include "disc/cue_sheet.h"
#include "base/host_paths.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Network paths ("\\server\share", "//server/share") are kept as written: making them
// absolute against the current directory would point somewhere else entirely.
fs::path absolute_or_self(const fs::path& p) {
    const std::string& s = p.native();
    if (s.size() >= 3 && is_sep(s[0]) && is_sep(s[1]) && !is_sep(s[2])) return p;
    if (p.has_root_name() && p.has_root_directory()) return p;
    // An empty path has to stay empty, because resolve_disc_path tests for that to return early.
    if (p.empty()) return p;
    std::error_code ec;
    fs::path abs = host_absolute(p, ec);
    if (ec || abs.empty()) return p;
    return abs;
}

bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

// When both files exist the file system decides, so a link or another spelling of the path still
// matches. Otherwise the normalized text is compared: "a/./b.bin" equals "a/b.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
    if (exists_quiet(a) && exists_quiet(b)) {
        std::error_code ec;
        if (fs::equivalent(a, b, ec) && !ec) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

// Any FILE entry counts, not just the data track's, so choosing the .bin of an audio track also
// leads to the sheet.
bool lists_file(const CueSheet& sheet, const fs::path& image) {
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.resolved_path, image)) return true;
    return false;
}

// A sheet that owns a chosen image only when it can be mounted: one the reader would refuse
// must not replace an image that boots by itself.
bool mountable(const CueSheet& sheet) { return sheet.usable() && cue_mount_refusal(sheet).empty(); }

// The sheet with the image's own name goes first ("game.bin" tries "game.cue"), which usually
// spares parsing the others. After that the first match in directory order wins, and that order is
// unspecified. Empty when no sheet qualifies or the folder cannot be listed.
fs::path find_owning_cue(const fs::path& image) {
    fs::path candidate = image;
    candidate.replace_extension(".cue");
    if (exists_quiet(candidate)) {
        const CueSheet sheet = parse_cue_sheet(candidate);
        if (lists_file(sheet, image) && mountable(sheet)) return candidate;
    }
    const fs::path parent = image.parent_path();
    std::error_code ec;
    if (!fs::is_directory(parent, ec) || ec) return {};
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        // The same-named sheet has already been turned down above, so it is not parsed twice.
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, candidate)) continue;
        const CueSheet sheet = parse_cue_sheet(entry);
        if (lists_file(sheet, image) && mountable(sheet)) return entry;
    }
    return {};
}

// The first pass tries the exact spellings in kImageExtensions, so .bin wins over .iso. The second
// lists the folder for extensions written in another letter case, such as "game.BIN" beside
// "game.cue"; the stem must still match exactly.
fs::path find_sibling_image(const fs::path& cue) {
    for (const char* ext : kImageExtensions) {
        fs::path p = cue;
        p.replace_extension(ext);
        std::error_code ec;
        if (fs::exists(p, ec) && !ec && !fs::is_directory(p, ec)) return p;
    }
    const fs::path parent = cue.parent_path();
    std::error_code ec;
    if (!fs::is_directory(parent, ec) || ec) return {};
    const fs::path stem = cue.stem();
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (entry.stem() != stem) continue;
        for (const char* ext : kImageExtensions)
            if (path_has_extension_ci(entry, ext)) return entry;
    }
    return {};
}

// u8string gives char8_t in C++20, which does not convert to std::string, hence the copy byte by
// byte. Only the file name is shown, without its folder.
std::string quoted_name(const fs::path& p) {
    const std::u8string u = p.filename().u8string();
    return "\"" + std::string(u.begin(), u.end()) + "\"";
}

// An index past the end of the list means the sheet has no data file, and the caller's own path is
// used instead.
fs::path data_file_of(const CueSheet& sheet, const fs::path& fallback) {
    const size_t i = sheet.data_file_index();
    return i < sheet.files.size() ? sheet.files[i].resolved_path : fallback;
}

bool has_image_extension(const fs::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

// Only a usable sheet sets uses_cue. Both refusals clear data_path, so no raw scan has a file to
// open, while the explanations at the end set just the message and leave both paths naming the
// sheet.
void resolve_cue(DiscPathResolution& r) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    r.cue_warnings = sheet.warnings;
    // A track past its file's end is refused like a bad line: the drive could not mount it.
    if (sheet.usable()) {
        if (const std::string past = cue_mount_refusal(sheet); !past.empty()) {
            r.data_path.clear();
            r.message = "The cue sheet " + quoted_name(r.requested) + " is refused: " + past + ".";
            return;
        }
        r.uses_cue = true;
        r.data_path = data_file_of(sheet, r.requested);
        return;
    }
    // A refused sheet is not replaced by a guess: it may be built to reach files elsewhere.
    if (!sheet.error.empty()) {
        r.data_path.clear();
        r.message = "The cue sheet " + quoted_name(r.requested) + " is refused: " + sheet.error + ".";
        return;
    }

    fs::path replacement;
    const size_t di = sheet.data_file_index();
    // The data track's file is preferred, since it is what boots. Failing that, the first BINARY
    // file that exists is taken, in sheet order.
    if (di < sheet.files.size() && sheet.files[di].binary && sheet.files[di].exists) {
        replacement = sheet.files[di].resolved_path;
    } else {
        for (const CueFileRef& f : sheet.files)
            if (f.binary && f.exists) {
                replacement = f.resolved_path;
                break;
            }
    }
    // Same-named images are looked for only after everything the sheet itself names has failed.
    if (replacement.empty()) replacement = find_sibling_image(r.requested);

    const std::string cue = quoted_name(r.requested);
    if (!replacement.empty()) {
        r.mount_path = absolute_or_self(replacement);
        r.data_path = r.mount_path;
        r.cue_fallback = true;
        r.message = "The cue sheet " + cue + " does not resolve to a usable BINARY payload; falling back to " +
                    quoted_name(replacement) + ". CD audio tracks described by the cue will not be available.";
        return;
    }

    // The order matters: a sheet that could not be read may also have an empty file list, and
    // would otherwise be reported as naming no FILE.
    if (!sheet.ok) {
        r.message = "The cue sheet " + cue + " could not be read.";
    } else if (sheet.has_non_binary_file()) {
        size_t line = 0;
        // Testing for a zero line keeps the first non-BINARY entry, so the message points at the
        // earliest one.
        for (const CueFileRef& f : sheet.files)
            if (!f.binary && !line) line = f.line;
        r.message = "The cue sheet " + cue + " references a non-BINARY track payload (WAVE/MP3) on line " +
                    std::to_string(line) + ", which has no fixed sector geometry and cannot be mounted.";
    } else if (sheet.files.empty()) {
        r.message = "The cue sheet " + cue + " names no FILE.";
    } else {
        std::string missing;
        for (const CueFileRef& f : sheet.files) {
            if (f.exists) continue;
            if (!missing.empty()) missing += ", ";
            missing += "\"" + f.name + "\"";
        }
        r.message = "The cue sheet " + cue + " references files that are not next to it: " + missing + ".";
    }
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    r.requested = absolute_or_self(chosen);
    r.mount_path = r.requested;
    r.data_path = r.requested;
    // A CHD carries its own track layout, so no owning sheet is searched for.
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;

    if (path_has_extension_ci(r.requested, ".cue")) {
        resolve_cue(r);
        return r;
    }

    if (has_image_extension(r.requested)) {
        const fs::path owner = find_owning_cue(r.requested);
        if (owner.empty()) return r;
        // find_owning_cue hands back only the path, so the sheet is parsed again here. The data
        // file may differ from the chosen one: picking a second track's .bin still scans the file
        // the sheet gives for its data track.
        const CueSheet sheet = parse_cue_sheet(owner);
        r.mount_path = absolute_or_self(owner);
        r.data_path = data_file_of(sheet, r.requested);
        r.uses_cue = true;
        r.redirected_to_cue = true;
        // A single-track sheet is mounted without a message, as no further tracks are gained by
        // the switch.
        if (sheet.tracks.size() > 1)
            r.message = "Mounting " + quoted_name(owner) + " instead of " + quoted_name(r.requested) +
                        " so the disc's " + std::to_string(sheet.tracks.size()) +
                        " tracks (including CD audio) are available.";
    }
    return r;
}

std::string disc_image_size_refusal(const std::filesystem::path& data_path) {
    std::string ext = data_path.extension().string();
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".chd") return {};
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(data_path, ec);
    if (ec || !std::filesystem::is_regular_file(st)) return {};
    const uintmax_t size = std::filesystem::file_size(data_path, ec);
    // The limit itself passes: 90 * 60 * 75 = 405,000 sectors of 2,352 bytes make 952,560,000
    // bytes, and one byte more is refused.
    if (ec || size <= kLargestCdImageBytes) return {};
    return "The disc image " + data_path.string() + " is " + std::to_string(size) + " bytes, more than the " +
           std::to_string(kLargestCdImageBytes) + " bytes the largest CD image holds; it was not read.";
}

}  // namespace CorvantixV4
