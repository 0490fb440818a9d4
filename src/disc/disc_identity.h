// What a chosen disc image really is: whether it opens, whether it carries a PlayStation data
// track, its boot serial and region, its table of contents, optionally a CRC-32 of its data,
// and whether it matches what the caller expects. Problems are reported in the record, never
// thrown.
#pragma once

#include <cstdint>
#include <string>

namespace CorvantixV4 {

struct DiscIdentity {
    bool image_opened = false;     // the data file (or CHD) was opened for raw inspection
    bool has_iso9660 = false;      // a primary volume descriptor was found
    std::string volume_id;         // trailing spaces and tabs removed
    std::string serial;            // "ABCD-12345" or empty
    std::string region;            // "NTSC-U", "PAL", "NTSC-J" or empty
    bool serial_expected = false;
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t crc_value = 0;        // standard CRC-32 of the data track file (all raw sectors for a CHD)
    bool crc_expected = false;
    bool crc_matches = false;
    bool uses_cue = false;
    bool cue_fallback = false;
    bool redirected_to_cue = false;
    bool toc_mounted = false;      // track_count, leadout_lba and toc_fingerprint are valid
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    bool damaged = false;          // a CHD that is there but cannot be opened or decoded
    bool refused = false;          // something is at the path, but no image: not a regular file,
                                   // unreadable, or empty
    bool truncated = false;        // the image holds fewer sectors than its volume declares
    uint64_t sectors_held = 0;     // with truncated: what the file holds and what the volume says
    uint32_t sectors_declared = 0;
    std::string message;           // the last problem met, or empty
};

// The disc layout a netplay session requires.
struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t track_count = 0;       // 0 or less: not checked
    bool check_leadout = false;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;   // empty: not checked
};

DiscIdentity identify_disc(const std::string& image_path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// Why an image that opened is still refused, whichever way it was chosen (the launcher's check
// and a disc named on the command line): a cut copy. Empty when nothing refuses it here.
std::string disc_cut_short_reason(const DiscIdentity& identity);

}  // namespace CorvantixV4
