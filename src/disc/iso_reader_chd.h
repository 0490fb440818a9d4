// The CHD branch of the disc image reader: track metadata into a track list and LBA layout,
// and 2352-byte frames out of decompressed hunks with a one-hunk cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/iso_reader.h"

namespace PS1 {

enum class CHDTrackMode : int {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

struct CHDSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    uint64_t first_frame = 0;
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool has_data = false;  // false: a pregap the CHD does not store (zeros)
};

struct CHDState {
    void* handle = nullptr;  // the CHD library's file handle
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t end_lba = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
    ~CHDState();
};

// The library's CHD frame: sector plus 96 bytes of subchannel.
constexpr uint32_t kCHDFrameBytes = 2448;
// Hunks beyond this are refused rather than allocated (CD hunks are a few frames).
constexpr uint32_t kMaxCHDHunkBytes = 16u << 20;

// Opens `path`; on success returns the state and fills `tracks`. Null on any failure.
std::unique_ptr<CHDState> open_chd_image(const std::string& path, std::vector<CDTrack>* tracks);
bool read_chd_raw(CHDState* state, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode);

}  // namespace PS1
