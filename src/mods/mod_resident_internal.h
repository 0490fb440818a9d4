// The resident pack as it lives in memory, its cache file's writer and reader, and the build
// that fills it (shared by the preparation, the queries and the tests).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/mod_resident_pack.h"

struct PSXResidentPack {
    struct FileRec {
        uint32_t lba, size, stored, stock, blob;
    };
    struct DerivedRec {
        uint32_t file, tag;
        std::array<uint8_t, 16> params;
        uint32_t blob;
    };
    struct Blob {
        uint64_t offset;
        uint32_t size;
        std::array<uint8_t, 32> sha256;
    };
    std::vector<uint8_t> data;                       // packs read from a file
    std::vector<std::vector<uint8_t>> blob_buffers;  // packs built in memory
    uint64_t data_bytes = 0;
    bool built = false;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<uint32_t> lba_order;
    uint32_t modified = 0;

    const uint8_t* blob_bytes(uint32_t index) const {
        return built ? blob_buffers[index].data() : data.data() + blobs[index].offset;
    }
    uint64_t area_bytes() const { return built ? data_bytes : data.size(); }
};

struct PSXResidentSink {
    PSXResidentPack* pack;
    std::map<std::array<uint8_t, 32>, uint32_t> by_sha256;
    uint32_t file_limit;
    std::string error;
};

namespace CorvantixV4::resident {

using Key = std::array<uint8_t, 32>;
constexpr char kMagic[8] = {'C', 'R', 'V', 'N', 'E', 'S', '0', '1'};
constexpr uint64_t kMaxDataBytes = 0x80000000ull;  // 2^31
constexpr uint64_t kHeaderBytes = 64, kFileRecordBytes = 20, kDerivedRecordBytes = 28, kBlobRecordBytes = 48;

// Thrown for a failed step; its text becomes the status record's error.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Key sha(const uint8_t* bytes, uint64_t count);
void index_lba(PSXResidentPack& pack);
// The whole file's size for a pack: header, tables, table digest and data area.
uint64_t file_bytes(uint64_t files, uint64_t derived, uint64_t blobs, uint64_t data_bytes);
void publish(const std::string& path, const PSXResidentPack& pack, const Key& key);
std::unique_ptr<PSXResidentPack> load(const std::string& path, const Key& key, uint32_t file_count);
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string* error);
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t size, const Key* digest,
                  std::vector<uint8_t>* buffer);

}  // namespace CorvantixV4::resident
