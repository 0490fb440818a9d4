// The resident pack's cache file ("CRVNES01"): the writer and the reader. Cache folders move
// between machines, so the reader treats a file as outside input: the size equation is checked
// in 64 bits before anything is allocated, and every record is checked against the tables and
// the data area before the pack is used.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/host_sha256.h"
#include "mods/mod_resident_internal.h"
#include "platform/atomic_file.h"
#include "platform/writable_folder.h"

namespace CorvantixV4::resident {
namespace {

// Writes a pack as a 64-byte header, three tables, a digest over both and then the data area, and
// reads it back. Integers go out byte by byte, lowest first, so the file does not depend on the
// host's byte order. publish() builds everything before the data area in memory, writes to a
// temporary and commits it last, throwing on failure. load() answers null for a file it refuses
// and checks in a fixed order: sizes, header, table digest, records, blob digests. The hashing,
// size and sector-order helpers also serve build().
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t{get32(p)} | uint64_t{get32(p + 4)} << 32; }

// Closes the stream on every early return in load().
struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// An empty vector's data() may be null, so a zero count never reaches fread.
bool read_exact(std::FILE* f, uint8_t* out, uint64_t count) {
    return count == 0 || std::fread(out, 1, static_cast<size_t>(count), f) == count;
}

}  // namespace

Key sha(const uint8_t* bytes, uint64_t count) {
    Key out{};
    host_sha256_compute(bytes, count, out.data());
    return out;
}

// Needs the complete file list. Sorts indexes and leaves `files` in request order, because derived
// records name files by position: sectors 500, 20, 300 give the order 1, 2, 0.
void index_lba(PSXResidentPack& pack) {
    pack.lba_order.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_order.size(); ++i) pack.lba_order[i] = i;
    std::sort(pack.lba_order.begin(), pack.lba_order.end(),
              [&pack](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = 0;
    // `stock` is also 0 for a file requested without a digest, so such a file counts here too.
    for (const auto& f : pack.files) pack.modified += f.stock == 0 ? 1 : 0;
}

// The 32 is the table digest. One file of 2048 bytes with no derived blocks takes 64 + 20 + 48 +
// 32 + 2048 = 2212 bytes.
uint64_t file_bytes(uint64_t files, uint64_t derived, uint64_t blobs, uint64_t data_bytes) {
    return kHeaderBytes + kFileRecordBytes * files + kDerivedRecordBytes * derived + kBlobRecordBytes * blobs + 32 +
           data_bytes;
}

void publish(const std::string& path, const PSXResidentPack& pack, const Key& key) {
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        cvx::platform::make_player_folders(target.parent_path().string(), ec);
        if (ec) throw std::filesystem::filesystem_error("cannot create the folder", target.parent_path(), ec);
    }

    // load() reads these fields at fixed offsets: magic 0, the constant 1 at 8, counts at 12, 16
    // and 20, key at 24, data size at 56. Changing the order here means changing it there.
    std::vector<uint8_t> head(kMagic, kMagic + 8);
    put32(head, 1);
    put32(head, static_cast<uint32_t>(pack.files.size()));
    put32(head, static_cast<uint32_t>(pack.derived.size()));
    put32(head, static_cast<uint32_t>(pack.blobs.size()));
    head.insert(head.end(), key.begin(), key.end());
    put64(head, pack.data_bytes);
    for (const auto& f : pack.files) {
        put32(head, f.lba), put32(head, f.size), put32(head, f.stored), put32(head, f.stock), put32(head, f.blob);
    }
    for (const auto& d : pack.derived) {
        put32(head, d.file), put32(head, d.tag);
        head.insert(head.end(), d.params.begin(), d.params.end());
        put32(head, d.blob);
    }
    for (const auto& b : pack.blobs) {
        // The zero word fills the record to 48 bytes; load() skips it.
        put64(head, b.offset), put32(head, b.size), put32(head, 0);
        head.insert(head.end(), b.sha256.begin(), b.sha256.end());
    }
    const Key table_digest = sha(head.data(), head.size());
    head.insert(head.end(), table_digest.begin(), table_digest.end());

    cvx::platform::PrivateTemporary out;
    std::string error;
    if (!out.create(path, &error)) throw Failure("cannot write " + path + ": " + error);
    std::FILE* f = out.stream();
    bool ok = f && std::fwrite(head.data(), 1, head.size(), f) == head.size();
    static const uint8_t zeros[16] = {};
    uint64_t at = 0;
    for (uint32_t i = 0; ok && i < pack.blobs.size(); ++i) {
        const auto& b = pack.blobs[i];
        // Fills the gap left by add_blob()'s alignment, at most 15 bytes: a 100-byte blob is
        // followed by 12 zeros. Blobs must be in ascending offset order. Nothing is padded after
        // the last one, so the file ends where data_bytes says.
        if (b.offset > at) ok = std::fwrite(zeros, 1, static_cast<size_t>(b.offset - at), f) == b.offset - at;
        if (ok && b.size) ok = std::fwrite(pack.blob_bytes(i), 1, b.size, f) == b.size;
        at = b.offset + b.size;
    }
    if (!ok) throw Failure("cannot write " + out.path());  // the temporary goes with `out`
    if (!out.commit(true, &error)) throw Failure("cannot publish " + path + ": " + error);
}

std::unique_ptr<PSXResidentPack> load(const std::string& path, const Key& key, uint32_t file_count) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size < kHeaderBytes || size > kMaxDataBytes) return nullptr;
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (!file.f) return nullptr;
    std::vector<uint8_t> head(kHeaderBytes);
    if (!read_exact(file.f, head.data(), kHeaderBytes)) return nullptr;
    // The file count and the key must be the caller's own; a file made for another request is
    // refused before its tables are read.
    if (std::memcmp(head.data(), kMagic, 8) != 0 || get32(&head[8]) != 1 || get32(&head[12]) != file_count ||
        std::memcmp(&head[24], key.data(), 32) != 0)
        return nullptr;
    const uint64_t F = get32(&head[12]), D = get32(&head[16]), B = get32(&head[20]), data_bytes = get64(&head[56]);
    // Every term fits in 64 bits: counts are 32-bit, so the table is below 2^38.
    const uint64_t T = kFileRecordBytes * F + kDerivedRecordBytes * D + kBlobRecordBytes * B;
    // The 96 is the header plus the table digest. Subtracting after the first test cannot wrap,
    // whereas adding a data_bytes read from the file could. For the 2212-byte file T is 68, and
    // 2212 - 164 leaves 2048. Passing also bounds the counts by the real file size, which limits
    // the allocations below.
    if (size < T + 96 || size - (T + 96) != data_bytes) return nullptr;
    // Growing `head` keeps the header in front, so one hash covers header and tables together.
    head.resize(kHeaderBytes + T + 32);
    if (!read_exact(file.f, head.data() + kHeaderBytes, T + 32)) return nullptr;
    if (sha(head.data(), kHeaderBytes + T) != *reinterpret_cast<const Key*>(&head[kHeaderBytes + T])) return nullptr;

    auto pack = std::make_unique<PSXResidentPack>();
    const uint8_t* p = head.data() + kHeaderBytes;
    pack->files.resize(F);
    for (auto& f : pack->files) {
        f = {get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)};
        p += kFileRecordBytes;
    }
    pack->derived.resize(D);
    for (auto& d : pack->derived) {
        d.file = get32(p), d.tag = get32(p + 4);
        std::memcpy(d.params.data(), p + 8, 16);
        d.blob = get32(p + 24);
        p += kDerivedRecordBytes;
    }
    pack->blobs.resize(B);
    for (auto& b : pack->blobs) {
        b.offset = get64(p), b.size = get32(p + 8);
        std::memcpy(b.sha256.data(), p + 16, 32);
        p += kBlobRecordBytes;
        // Written as a subtraction because offset + size could wrap for a huge offset.
        if (b.offset > data_bytes || b.size > data_bytes - b.offset) return nullptr;
    }
    for (const auto& f : pack->files) {
        // The blob index is tested before it is used, and size against stored before they are
        // subtracted. Together the tests make `stored` the size rounded up to whole sectors: 5000
        // bytes need 6144, and 8192 would be refused.
        if (f.blob >= B || f.stored != pack->blobs[f.blob].size || f.stored % 2048 != 0 || f.size > f.stored ||
            f.stored - f.size > 2047)
            return nullptr;
    }
    // Only the two indexes are checked; tag and params are carried as read.
    for (const auto& d : pack->derived)
        if (d.blob >= B || d.file >= F) return nullptr;
    pack->data.resize(data_bytes);
    if (!read_exact(file.f, pack->data.data(), data_bytes)) return nullptr;
    // The table digest does not cover the data area, so each blob is hashed against its own
    // record.
    for (const auto& b : pack->blobs)
        if (sha(pack->data.data() + b.offset, b.size) != b.sha256) return nullptr;
    // The sector order and the modified count are not in the file and are worked out again here.
    index_lba(*pack);
    return pack;
}

}  // namespace CorvantixV4::resident
