// Cue sheets: the FILE entries with their targets resolved next to the sheet, and one track
// record per TRACK that reached INDEX 01. Nothing here prints; callers read the flags and the
// refusal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

struct CueFileRef {
    std::string name;                     // as written in the sheet
    std::filesystem::path resolved_path;  // where the target was found (or would be)
    bool binary = false;                  // FILE type BINARY, any case
    bool exists = false;                  // resolved path is a regular file (never outside the sheet's folder)
    size_t line = 0;                      // the sheet's line that names it
};

struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;     // the last FILE before this track's INDEX 01
    uint32_t index1 = 0;       // sectors from the start of the file
    uint32_t index0 = 0;       // 0 when absent
    bool has_index0 = false;
    uint32_t pregap = 0;       // PREGAP sectors (not stored in the file)
    uint32_t postgap = 0;      // POSTGAP sectors (not stored in the file)
    int32_t sector_size = 0;   // 2048, 2336 or 2352 from the mode; 0 when none of these
    size_t line = 0;           // the sheet's line of its INDEX 01
    std::string mode;          // as written, in upper case ("MODE2/2352", "AUDIO")
    size_t track_line = 0;     // the sheet's line of its TRACK
};

struct CueSheet {
    bool ok = false;  // the sheet could be opened, whatever it held
    // Why the sheet is refused, with its line ("line 7: ..."); empty when it is not. A sheet is
    // refused for a FILE outside its folder (a link out of it included), not a regular file or
    // with a name no file can have, and for a time out of range.
    std::string error;
    // Values taken as they are, or lines skipped, that a player should still hear about, each
    // with its line ("line 3: ..."): a track number outside 1-99 or out of order, an unknown
    // track mode, a time that is no time, an INDEX other than 00 and 01 or going backwards, a
    // TRACK without INDEX 01, a FILE without TRACK.
    std::vector<std::string> warnings;
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);
// Why the sheet cannot be mounted although it parsed: a track whose start lies past the end of
// its file, with the INDEX line ("line 3: ..."); empty when every track starts inside its file.
std::string cue_track_past_end(const CueSheet& sheet);
// Why the disc image reader cannot lay the sheet's tracks out, with the TRACK line ("line 2:
// ..."): a track mode whose sectors it does not read (2,336- or 2,324-byte Mode 2, CD+G), or one
// FILE given tracks of two sector sizes. Empty when every file has one size the reader takes.
std::string cue_geometry_refusal(const CueSheet& sheet);
// Why the sheet's declared sector size contradicts a file's contents, with the TRACK line: a raw
// (2,352-byte) data track over a file that does not start with the CD sync pattern, or a
// 2,048-byte one over a file that does. Reads the first bytes of each file; empty when none
// contradicts its sheet.
std::string cue_mode_contradiction(const CueSheet& sheet);
// The first reason a sheet that parsed still cannot be mounted: its geometry, a mode its files
// contradict, or a track past the end of its file. Empty when it can be.
std::string cue_mount_refusal(const CueSheet& sheet);
// Empty when a FILE name stays inside the sheet's folder; otherwise why it is refused (an
// absolute path, a drive letter or a ".." component).
std::string cue_file_name_refusal(const std::string& name);
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& base, const std::string& name);
bool path_has_extension_ci(const std::filesystem::path& path, const char* ext);

}  // namespace CorvantixV4
