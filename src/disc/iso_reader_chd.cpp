/*
 * Builds a track list and LBA layout from a CHD's metadata and reads its frames back as whole
 * 2352-byte sectors. Opening yields a state that owns the library handle, the spans and one
 * decompressed hunk; each read finds the span, turns the LBA into a hunk and a frame within it,
 * then restores the byte order or the headers its track mode lacks. Reads share that one hunk
 * buffer, so calls on the same state must not overlap.
 */
#include "disc/iso_reader_chd.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "disc/chd/chd.h"

namespace PS1 {

namespace {

// The match is exact, case included; an unknown type makes the whole open fail.
bool mode_from_type(const char* type, CHDTrackMode* mode) {
    static const struct {
        const char* name;
        CHDTrackMode mode;
    } kModes[] = {
        {"MODE1", CHDTrackMode::Mode1},           {"MODE1_RAW", CHDTrackMode::Mode1Raw},
        {"MODE2", CHDTrackMode::Mode2},           {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
        {"MODE2_FORM2", CHDTrackMode::Mode2Form2}, {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
        {"MODE2_RAW", CHDTrackMode::Mode2Raw},     {"AUDIO", CHDTrackMode::Audio},
    };
    for (const auto& m : kModes) {
        if (std::strcmp(type, m.name) == 0) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// A CHD stores a track's frames as the track's own sector size: 2352 bytes for the raw modes and
// audio, only the data part for the cooked ones (2048 for MODE1 and MODE2_FORM1, 2336 for MODE2
// and MODE2_FORM_MIX, 2324 for MODE2_FORM2), from the frame's first byte. A cooked frame is
// given back as the whole sector a drive reads: sync, header with its address and mode, the
// Mode 2 subheader where the data has none, then the data (error-correction bytes zero).
void cook_to_raw(uint8_t* frame, uint32_t lba, CHDTrackMode mode) {
    // Mode2 and Mode2FormMix data already begins with the subheader, so it goes right after the
    // header: 16 + 2336 fills all 2352 bytes. The form 1 and form 2 data has none and starts at
    // 24.
    uint32_t data_bytes = 0, data_at = 0;
    uint8_t sector_mode = 2, submode = 0;
    switch (mode) {
    case CHDTrackMode::Mode1: data_bytes = 2048, data_at = 16, sector_mode = 1; break;
    case CHDTrackMode::Mode2Form1: data_bytes = 2048, data_at = 24, submode = 0x08; break;
    case CHDTrackMode::Mode2Form2: data_bytes = 2324, data_at = 24, submode = 0x20; break;
    case CHDTrackMode::Mode2:
    case CHDTrackMode::Mode2FormMix: data_bytes = 2336, data_at = 16; break;
    default: return;  // stored whole
    }
    // The data lies at the front of the same buffer that is about to be cleared and rebuilt, hence
    // the copy.
    uint8_t data[2336];
    std::memcpy(data, frame, data_bytes);
    std::memset(frame, 0, 2352);
    std::memset(frame + 1, 0xFF, 10);
    const uint32_t a = lba + 150;
    frame[12] = bcd(a / (60 * 75));
    frame[13] = bcd((a / 75) % 60);
    frame[14] = bcd(a % 75);
    frame[15] = sector_mode;
    // The four-byte subheader is stored twice, at 16 and at 20, so its third byte is set in both.
    if (data_at == 24) frame[18] = frame[22] = submode;
    std::memcpy(frame + data_at, data, data_bytes);
}

}  // namespace

CHDState::~CHDState() {
    if (handle) chd_close(static_cast<chd_file*>(handle));
}

std::unique_ptr<CHDState> open_chd_image(const std::string& path, std::vector<CDTrack>* tracks) {
    auto state = std::make_unique<CHDState>();
    chd_file* file = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &file) != CHDERR_NONE || !file) return nullptr;
    state->handle = file;  // closed by the state's destructor on every failure below
    const chd_header* header = chd_get_header(file);
    // Hunks must hold whole frames, as read_chd_raw finds a frame by division: 19584 bytes make 8
    // frames.
    if (!header || header->hunkbytes == 0 || header->hunkbytes % kCHDFrameBytes != 0 ||
        header->hunkbytes > kMaxCHDHunkBytes)
        return nullptr;
    state->hunk_bytes = header->hunkbytes;
    state->frames_per_hunk = header->hunkbytes / kCHDFrameBytes;
    state->hunk.assign(header->hunkbytes, 0);

    std::vector<CDTrack> out;
    // Two counters that drift apart: a gap the CHD does not store moves only lba, the padding
    // between tracks moves only frame.
    uint64_t lba = 0;
    uint64_t frame = 0;
    for (uint32_t i = 0; i < 99; ++i) {
        char text[256];
        std::memset(text, 0, sizeof text);
        int number = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        bool from_cht2 = false;
        if (chd_get_metadata(file, CDROM_TRACK_METADATA2_TAG, i, text, 255, nullptr, nullptr, nullptr) ==
            CHDERR_NONE) {
            if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return nullptr;
            from_cht2 = true;
        } else {
            std::memset(text, 0, sizeof text);
            const chd_error err =
                chd_get_metadata(file, CDROM_TRACK_METADATA_TAG, i, text, 255, nullptr, nullptr, nullptr);
            // Neither metadata form exists for this index, so the previous track was the last.
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) return nullptr;
            if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type, subtype, &frames) != 4)
                return nullptr;
            pregap = 0;
        }
        CHDTrackMode mode;
        if (number != static_cast<int>(i) + 1 || frames < 1 || !mode_from_type(type, &mode)) return nullptr;

        const uint64_t pregap_lba = lba;
        uint64_t stored = 0;
        if (pregap >= 1) {
            // A type starting with V means the pregap is part of FRAMES. With 1000 frames and a
            // pregap of 150 the track starts 150 in and the next follows at 1000; otherwise a
            // zero-filled gap comes first and the next follows at 1150.
            if (from_cht2 && (pgtype[0] == 'V' || pgtype[0] == 'v')) {
                stored = std::min<uint64_t>(static_cast<uint64_t>(frames), static_cast<uint64_t>(pregap));
            } else {
                state->spans.push_back({static_cast<uint32_t>(lba), static_cast<uint32_t>(pregap), 0, mode, false});
                lba += static_cast<uint64_t>(pregap);
            }
        }
        state->spans.push_back({static_cast<uint32_t>(lba), static_cast<uint32_t>(frames), frame, mode, true});
        out.push_back({number, mode == CHDTrackMode::Audio, static_cast<uint32_t>(lba + stored),
                       static_cast<uint32_t>(pregap_lba)});
        lba += static_cast<uint64_t>(frames);
        // Tracks begin on a multiple of four frames in the CHD: 1001 frames push the next one to
        // 1004.
        frame = (frame + static_cast<uint64_t>(frames) + 3) / 4 * 4;
        // 99 tracks of at most 2^31 frames each could pass 32 bits of LBA; such metadata lies.
        if (lba > 0xFFFFFFFFull) return nullptr;
    }
    if (out.empty()) return nullptr;
    state->end_lba = static_cast<uint32_t>(lba);
    *tracks = std::move(out);
    return state;
}

bool read_chd_raw(CHDState* state, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode) {
    if (!state || !buffer) return false;
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state->spans) {
        if (lba >= s.first_lba && lba - s.first_lba < s.count) {
            span = &s;
            break;
        }
    }
    if (!span) return false;
    if (mode) *mode = span->mode;
    if (!span->has_data) {
        std::memset(buffer, 0, 2352);
        return true;
    }
    // With 8 frames per hunk, frame 1009 is frame 1 of hunk 126.
    const uint64_t f = span->first_frame + (lba - span->first_lba);
    const uint64_t h = f / state->frames_per_hunk;
    const uint64_t k = f % state->frames_per_hunk;
    if (h > 0xFFFFFFFFull) return false;
    if (state->hunk.size() < k * kCHDFrameBytes + 2352) return false;
    if (static_cast<int64_t>(h) != state->cached_hunk) {
        if (chd_read(static_cast<chd_file*>(state->handle), static_cast<uint32_t>(h), state->hunk.data()) !=
            CHDERR_NONE) {
            // The failed read may have overwritten part of the buffer, so the old hunk no longer
            // counts as cached.
            state->cached_hunk = -1;
            return false;
        }
        state->cached_hunk = static_cast<int32_t>(h);
    }
    std::memcpy(buffer, state->hunk.data() + k * kCHDFrameBytes, 2352);
    // Audio is stored with the bytes of each 16-bit sample in the opposite order to a CD sector.
    if (span->mode == CHDTrackMode::Audio) {
        for (size_t i = 0; i + 1 < 2352; i += 2) std::swap(buffer[i], buffer[i + 1]);
    }
    cook_to_raw(buffer, lba, span->mode);
    return true;
}

}  // namespace PS1
