// A disc image on the host as a CD: table of contents, sectors by LBA, subchannel Q, and the
// ISO9660 file system on it. Opens cue sheets (one or more BIN files), single-file images
// (.bin/.iso/.img/...) and CHD images.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PS1 {

// One table-of-contents entry.
struct CDTrack {
    int32_t number = 0;     // as written in the cue sheet or CHD metadata
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // where the pregap / INDEX 00 begins; start_lba when none
};

// One file of a cue sheet, or the single image file.
struct BinSegment {
    std::string path;
    std::ifstream stream;
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;  // whole sectors only
    bool raw = false;           // 2352-byte sectors; else 2048
};

// A run of LBAs mapped onto a segment's file, or an inserted gap (segment -1, reads zeros).
struct BinSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    int32_t segment = -1;
    uint32_t first_file_sector = 0;
};

struct ISOFileEntry {
    std::string name;  // without the ";1" version suffix
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

struct CHDState;

// The 12-byte Q record: control/ADR, track and index, relative and absolute times in BCD and
// the inverted CRC-16 (0x1021, initial 0) of the first ten bytes, high byte first.
void make_subq_record(uint8_t out[12], uint8_t control_adr, int track, int index, uint32_t relative,
                      uint32_t lba);

// A sane upper bound for one directory extent; an image claiming more is lying.
constexpr uint32_t kMaxDirectoryBytes = 4u << 20;

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return open_; }

    bool ReadSector(uint32_t lba, uint8_t* buffer);
    bool ReadRawSector(uint32_t lba, uint8_t* buffer);
    bool ReadSubChannelQ(uint32_t lba, uint8_t* buffer, bool* valid) const;
    const BinSpan* SpanForLBA(uint32_t lba) const;
    // Whether the image stores the sector whole (2,352 bytes: a raw file, or a raw or audio CHD
    // track) rather than only its user data; false outside the image.
    bool SectorStoredRaw(uint32_t lba) const;
    uint32_t GetSectorCount();

    int TrackCount() const { return static_cast<int>(tracks_.size()); }
    uint32_t TrackStartLBA(int track) const;
    uint32_t TrackPregapLBA(int track) const;
    bool TrackIsAudio(int track) const;
    const std::vector<CDTrack>& Tracks() const { return tracks_; }

    std::string GetBinPath() const { return bin_path_; }
    std::string GetVolumeID() const { return volume_id_; }

    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    // ISO9660
    bool ParseVolumeDescriptor();
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry* entry);
    uint64_t ReadFile(const ISOFileEntry& entry, uint32_t offset, uint8_t* buffer, uint64_t length);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t length);
    uint32_t GetFileSize(const std::string& path);
    std::pair<uint32_t, uint32_t> GetRootDirectory() const { return root_; }
    uint32_t Read733(const uint8_t* field) const;

private:
    bool OpenCHD(const std::string& path);
    const CDTrack* FindTrack(int number) const;

    bool open_ = false;
    std::string volume_id_;
    std::string bin_path_;
    std::pair<uint32_t, uint32_t> root_{0, 0};
    std::vector<CDTrack> tracks_;
    std::vector<BinSegment> segments_;
    std::vector<BinSpan> spans_;
    uint32_t sector_count_ = 0;
    std::unique_ptr<CHDState> chd_;
};

}  // namespace PS1
