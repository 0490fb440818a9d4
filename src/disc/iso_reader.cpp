/*
 * Maps a disc image onto one run of LBAs and answers sector, track and subchannel Q requests from
 * it. Open turns each image file into a segment with its own stream, then lays out spans that tie
 * LBAs to segment sectors or to gaps. The sector reads find the span, work out the file position
 * and read there; a CHD image has its own state and bypasses segments and spans. Reads move shared
 * streams, so two of them must not run at once on one reader.
 */
#include "disc/iso_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "disc/cue_sheet.h"
#include "disc/iso_reader_chd.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace PS1 {

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Two decimal digits in one byte, 59 giving 0x59; callers keep values below 100.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

uint16_t crc16_ccitt(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The sector size the cue tracks of one file agree on: 0 when none declares one, -1 when they
// disagree or declare 2336-byte sectors (which this reader does not take).
int declared_size(const CorvantixV4::CueSheet& sheet, size_t file_index) {
    int size = 0;
    for (const CorvantixV4::CueTrack& t : sheet.tracks) {
        if (t.file_index != file_index || t.sector_size == 0) continue;
        // One segment has one sector size over its whole length, so a 2048 track and a 2352 track
        // in the same file give -1.
        if (size != 0 && size != t.sector_size) return -1;
        size = t.sector_size;
    }
    return size == 2336 ? -1 : size;
}

// Raw when the first 12 bytes are the sync pattern (or, for a tiny file, by its size).
bool sniff_raw(std::ifstream& in, uint64_t size) {
    uint8_t head[12] = {};
    in.clear();
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const bool got = in.gcount() == static_cast<std::streamsize>(sizeof head);
    // A file shorter than 12 bytes sets the end and fail bits, which would break later seeks.
    in.clear();
    if (got) return std::memcmp(head, kSync, sizeof kSync) == 0;
    return size % 2352 == 0;
}

uint64_t stream_size(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure; that becomes size 0, which both callers refuse.
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

}  // namespace

// Times are minute, second and frame at 75 frames a second. The absolute one is 150 frames ahead
// of the LBA, so LBA 0 reads 00:02:00 and LBA 4350 reads 01:00:00. The index is stored unconverted
// and has to be a single digit.
void make_subq_record(uint8_t out[12], uint8_t control_adr, int track, int index, uint32_t relative,
                      uint32_t lba) {
    const uint64_t abs = static_cast<uint64_t>(lba) + 150;
    out[0] = control_adr;
    out[1] = bcd(static_cast<uint32_t>(track) % 100);
    out[2] = static_cast<uint8_t>(index);
    out[3] = bcd((relative / 4500) % 100);
    out[4] = bcd((relative / 75) % 60);
    out[5] = bcd(relative % 75);
    out[6] = 0;
    out[7] = bcd(static_cast<uint32_t>((abs / 4500) % 100));
    out[8] = bcd(static_cast<uint32_t>((abs / 75) % 60));
    out[9] = bcd(static_cast<uint32_t>(abs % 75));
    const uint16_t crc = static_cast<uint16_t>(~crc16_ccitt(out, 10));
    out[10] = static_cast<uint8_t>(crc >> 8);
    out[11] = static_cast<uint8_t>(crc);
}

ISOReader::ISOReader() = default;
ISOReader::~ISOReader() { Close(); }

// Also closes the CHD handle and the segment streams. Pointers obtained from SpanForLBA dangle
// afterwards.
void ISOReader::Close() {
    chd_.reset();
    segments_.clear();
    spans_.clear();
    tracks_.clear();
    sector_count_ = 0;
    bin_path_.clear();
    volume_id_.clear();
    root_ = {0, 0};
    open_ = false;
}

// Drops the image already open, so a failure leaves the reader closed. The files are opened and
// measured first and laid out second, because the layout needs their sector counts. A plain image
// is handled as one file with no sheet tracks.
bool ISOReader::Open(const std::string& path) {
    Close();
    const fs::path p(path);
    // Only regular files: a FIFO would block the open until some writer appears.
    if (cvx::platform::probe_regular_file(path) != cvx::platform::RegularFileStatus::kRegular) return false;

    if (CorvantixV4::path_has_extension_ci(p, ".chd")) return OpenCHD(path);

    CorvantixV4::CueSheet sheet;
    std::vector<fs::path> files;
    const bool is_cue = CorvantixV4::path_has_extension_ci(p, ".cue");
    if (is_cue) {
        sheet = CorvantixV4::parse_cue_sheet(p);
        if (!sheet.ok || !sheet.error.empty() || sheet.files.empty() || sheet.has_non_binary_file() ||
            !CorvantixV4::cue_geometry_refusal(sheet).empty())
            return false;
        for (const auto& f : sheet.files) {
            if (!f.exists) return false;
            files.push_back(f.resolved_path);
        }
    } else {
        files.push_back(p);
    }

    for (size_t i = 0; i < files.size(); ++i) {
        BinSegment seg;
        seg.path = files[i].string();
        seg.stream.open(files[i], std::ios::binary);
        if (!seg.stream.is_open()) {
            Close();
            return false;
        }
        const uint64_t size = stream_size(seg.stream);
        if (size < 1) {
            Close();
            return false;
        }
        const int declared = is_cue ? declared_size(sheet, i) : 0;
        if (declared < 0) {
            Close();
            return false;
        }
        seg.raw = declared == 0 ? sniff_raw(seg.stream, size) : declared == 2352;
        // An incomplete last sector is dropped: 23620 raw bytes count as 10 sectors.
        const uint64_t count = size / (seg.raw ? 2352 : 2048);
        if (count > 0xFFFFFFFFull) {
            Close();
            return false;
        }
        seg.sector_count = static_cast<uint32_t>(count);
        segments_.push_back(std::move(seg));
    }

    // Lay the files and the inserted gaps out in LBA space. The running LBA is kept in 64 bits:
    // a sheet whose gaps push it past 32 bits cannot be addressed and is refused.
    uint64_t sum = 0;
    bool overflow = false;
    auto add_span = [&](uint64_t count, int32_t segment, uint32_t first_sector) {
        if (count == 0) return;
        if (sum + count > 0xFFFFFFFFull) {
            overflow = true;
            return;
        }
        spans_.push_back({static_cast<uint32_t>(sum), static_cast<uint32_t>(count), segment, first_sector});
        sum += count;
    };
    // Each file continues at the LBA where the previous one and its gaps ended. Here w is the
    // first file sector without an LBA yet; a plain image has no sheet tracks and gets its span
    // after the inner loop.
    for (size_t s = 0; s < segments_.size() && !overflow; ++s) {
        segments_[s].first_lba = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFull));
        const uint32_t n = segments_[s].sector_count;
        uint32_t w = 0;
        for (size_t ti = 0; ti < sheet.tracks.size() && !overflow; ++ti) {
            const CorvantixV4::CueTrack& tr = sheet.tracks[ti];
            if (tr.file_index != s) continue;
            uint32_t t = tr.has_index0 ? tr.index0 : tr.index1;
            // Sectors already placed cannot be placed again, so a start before w is pulled up to
            // it; a start past the file's end is cut to n.
            if (t < w) {
                t = std::min(w, n);
            } else {
                t = std::min(t, n);
                if (w < t) add_span(t - w, static_cast<int32_t>(s), w);
            }
            const uint64_t pregap_lba = sum;
            if (tr.pregap) add_span(tr.pregap, -1, 0);
            // In a first file with INDEX 00 at 1000 and INDEX 01 at 1150, the pregap begins at LBA
            // 1000 and the track at 1150. With INDEX 01 alone at 1000 and a 150-sector PREGAP,
            // LBAs 1000 to 1149 read zeros and the start is again 1150.
            const uint64_t start = tr.index1 > t ? sum + (tr.index1 - t) : sum;
            if (start > 0xFFFFFFFFull) overflow = true;
            tracks_.push_back({tr.number, tr.audio, static_cast<uint32_t>(start), static_cast<uint32_t>(pregap_lba)});
            w = t;
            // The gap comes after the track's data, so that data must be laid out first, up to the
            // next track in this file or to the file's end.
            if (tr.postgap) {
                uint32_t e = n;
                for (size_t nj = ti + 1; nj < sheet.tracks.size(); ++nj) {
                    const CorvantixV4::CueTrack& nx = sheet.tracks[nj];
                    if (nx.file_index != s) continue;
                    const uint32_t next_start = nx.has_index0 ? nx.index0 : nx.index1;
                    e = next_start < t ? t : std::min(next_start, n);
                    break;
                }
                if (t < e) add_span(e - t, static_cast<int32_t>(s), t);
                add_span(tr.postgap, -1, 0);
                w = e;
            }
        }
        if (w < n) add_span(n - w, static_cast<int32_t>(s), w);
    }
    if (overflow) {
        Close();
        return false;
    }
    sector_count_ = static_cast<uint32_t>(sum);
    if (tracks_.empty()) tracks_.push_back({1, false, 0, 0});

    bin_path_ = segments_.front().path;
    // Set before parsing because the sector reads refuse while it is false. The parse result is
    // not tested, so Open succeeds whatever it returns.
    open_ = true;
    ParseVolumeDescriptor();
    return true;
}

// Counts on Open having emptied segments_ and spans_. From here on a non-null chd_ sends the reads
// and the sector count to the CHD state.
bool ISOReader::OpenCHD(const std::string& path) {
    std::vector<CDTrack> tracks;
    std::unique_ptr<CHDState> state = open_chd_image(path, &tracks);
    if (!state) return false;
    chd_ = std::move(state);
    tracks_ = std::move(tracks);
    bin_path_ = path;
    open_ = true;
    ParseVolumeDescriptor();
    return true;
}

// Null past the end, and also for a CHD image, whose spans are kept in its own state. The pointer
// holds until the next Open or Close.
const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
    for (const BinSpan& s : spans_)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) return &s;
    return nullptr;
}

bool ISOReader::SectorStoredRaw(uint32_t lba) const {
    if (!open_) return false;
    if (chd_) {
        for (const CHDSpan& s : chd_->spans)
            if (lba >= s.first_lba && lba - s.first_lba < s.count)
                return s.mode == CHDTrackMode::Mode1Raw || s.mode == CHDTrackMode::Mode2Raw ||
                       s.mode == CHDTrackMode::Audio;
        return false;
    }
    const BinSpan* span = SpanForLBA(lba);
    return span && span->segment >= 0 && static_cast<size_t>(span->segment) < segments_.size() &&
           segments_[static_cast<size_t>(span->segment)].raw;
}

uint32_t ISOReader::GetSectorCount() {
    if (!open_) return 0;
    if (chd_) return chd_->end_lba;
    return sector_count_;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) {
    if (!open_ || !buffer) return false;
    if (chd_) {
        // Every CHD frame comes back as a whole sector: its mode byte says where the data is.
        uint8_t frame[2352];
        if (!read_chd_raw(chd_.get(), lba, frame, nullptr)) return false;
        std::memcpy(buffer, frame + (frame[15] == 1 ? 16 : 24), 2048);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, 2048);
        return true;
    }
    BinSegment& seg = segments_[static_cast<size_t>(span->segment)];
    if (seg.raw) {
        // The user data sits after the header of the sector's own mode: at 16 for Mode 1, after
        // the subheader at 24 for Mode 2 (a MODE1/2352 image is as common as a MODE2/2352 one).
        uint8_t frame[2352];
        if (!ReadRawSector(lba, frame)) return false;
        std::memcpy(buffer, frame + (frame[15] == 1 ? 16 : 24), 2048);
        return true;
    }
    // The offset within the span is added to the span's first file sector: with a span at LBA 1150
    // starting at file sector 1000, LBA 1160 is sector 1010, byte 2068480.
    const uint64_t k = static_cast<uint64_t>(lba - span->first_lba) + span->first_file_sector;
    const uint64_t pos = k * 2048;
    seg.stream.clear();
    seg.stream.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
    if (!seg.stream) {
        seg.stream.clear();
        return false;
    }
    seg.stream.read(reinterpret_cast<char*>(buffer), 2048);
    const bool ok = seg.stream.gcount() == 2048;
    seg.stream.clear();
    return ok;
}

// A 2048-byte image file gives false, since it holds no headers to return, while CHD frames of any
// track mode come back as 2352 bytes.
bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
    if (!open_ || !buffer) return false;
    if (chd_) return read_chd_raw(chd_.get(), lba, buffer, nullptr);
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, 2352);
        return true;
    }
    BinSegment& seg = segments_[static_cast<size_t>(span->segment)];
    if (!seg.raw) return false;
    const uint64_t k = static_cast<uint64_t>(lba - span->first_lba) + span->first_file_sector;
    seg.stream.clear();
    seg.stream.seekg(static_cast<std::streamoff>(k * 2352), std::ios::beg);
    if (!seg.stream) {
        seg.stream.clear();
        return false;
    }
    seg.stream.read(reinterpret_cast<char*>(buffer), 2352);
    const bool ok = seg.stream.gcount() == 2352;
    seg.stream.clear();
    return ok;
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* buffer, bool* valid) const {
    if (!open_ || !buffer || !valid) return false;
    int number = 1;
    // Picks the last track whose pregap begins at or before the LBA; the early stop needs tracks_
    // in LBA order.
    for (const CDTrack& t : tracks_) {
        if (t.pregap_lba > lba) break;
        number = t.number;
    }
    const CDTrack* track = FindTrack(number);
    int index = 1;
    uint32_t relative = lba;
    bool audio = false;
    if (track) {
        // In the pregap the relative time counts down: for a track starting at 1150, LBA 1149
        // gives index 0 and time 1, LBA 1150 index 1 and time 0.
        index = track->start_lba <= lba ? 1 : 0;
        relative = track->start_lba <= lba ? lba - track->start_lba : track->start_lba - lba;
        audio = track->audio;
    }
    make_subq_record(buffer, audio ? 0x01 : 0x41, number, index, relative, lba);
    *valid = true;
    return true;
}

// Looks up the track number, not the list position. The queries below turn null into 0 or false.
const CDTrack* ISOReader::FindTrack(int number) const {
    for (const CDTrack& t : tracks_)
        if (t.number == number) return &t;
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->audio : false;
}

// Judges an image without mounting it, by the declared size or the sniffing that Open uses. For a
// cue sheet the first file decides. When it returns false, *raw is untouched; true does not
// promise that Open takes the whole sheet.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
    if (!raw) return false;
    fs::path file(path);
    int declared = 0;
    if (CorvantixV4::path_has_extension_ci(file, ".cue")) {
        const CorvantixV4::CueSheet sheet = CorvantixV4::parse_cue_sheet(file);
        if (!sheet.ok || !sheet.error.empty() || sheet.files.empty() || !sheet.files.front().exists) return false;
        file = sheet.files.front().resolved_path;
        declared = declared_size(sheet, 0);
        if (declared < 0) return false;
    }
    if (cvx::platform::probe_regular_file(file.string()) != cvx::platform::RegularFileStatus::kRegular) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return false;
    const uint64_t size = stream_size(in);
    if (size == 0) return false;
    *raw = declared == 0 ? sniff_raw(in, size) : declared == 2352;
    return true;
}

}  // namespace PS1
