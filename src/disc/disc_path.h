// Turns the disc image a player chose into the file that should really be mounted: the cue
// sheet that owns a chosen .bin (so CD audio tracks are kept), or a single image when a chosen
// cue sheet cannot be mounted. Never refuses; what it changed, or why it could not help, is
// said in `message`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

struct DiscPathResolution {
    std::filesystem::path requested;   // the chosen path, made absolute
    std::filesystem::path mount_path;  // what the disc image reader opens
    std::filesystem::path data_path;   // the file holding the data track (raw scans, checksums)
    bool uses_cue = false;             // mounted through a usable cue sheet
    bool redirected_to_cue = false;    // a chosen image was replaced by the sheet that owns it
    bool cue_fallback = false;         // an unusable sheet was replaced by a single image
    std::string message;               // a sentence for the player, or empty
    std::vector<std::string> cue_warnings;  // the mounted sheet's doubtful lines ("line 3: ..."), to be said once
};

// Single-image extensions, in the order a sibling image is looked for.
inline constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

// The most bytes a CD image file can hold: 90 minutes of raw 2,352-byte sectors (an 80-minute
// disc with 2,448-byte subchannel sectors fits too). A larger "disc" is refused by its size before
// anything reads or hashes it whole.
inline constexpr unsigned long long kLargestCdImageBytes = 90ull * 60 * 75 * 2352;

// A sentence naming `data_path` and its size when the file is larger than any CD image (a CHD is
// judged by what it decodes to elsewhere); empty when the size is fine or cannot be read.
std::string disc_image_size_refusal(const std::filesystem::path& data_path);

// Reads the file system only (existence, listings, cue sheets); never throws for bad files.
DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace CorvantixV4
