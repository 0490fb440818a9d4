// The HDT1 blob: the upload tracking of a pack as bytes for save states, and its strict reader.
// Blobs arrive inside save states players share: everything is checked and decoded into a
// separate list before the pack's tracking is replaced.
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "hd/hd_texture_pack_internal.h"

using namespace cvx::hd;

namespace {

// The two count caps bind before the byte cap: a blob at both of them takes 24 + 8192 * 20 +
// 262144 * 12 = 3309592 bytes, under kMaxBytes. Reader and writer share all three, so raising one
// changes what both accept.
constexpr uint32_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 0x40000;
constexpr uint64_t kMaxBytes = 0x800000;

struct Cursor {
    const uint8_t* p;
    uint64_t left;
    bool take(uint64_t n) {
        if (left < n) return false;
        left -= n;
        return true;
    }
};

// The readers assemble little-endian values byte by byte, so the host's byte order and the
// alignment of p don't matter: bytes 34 12 give 0x1234. They check no length; the caller must have
// done so.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t u64(const uint8_t* p) { return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32; }

// Both ends are checked: the placed rectangle against the 1024 x 512 area, the source rectangle
// against the upload's own size. With x = 1000 a width of 24 just fits and 25 is refused. Values
// read from a blob are at most 65535, so the sums can't wrap.
bool fragment_ok(const Fragment& f, uint32_t width, uint32_t height) {
    return f.w >= 1 && f.h >= 1 && f.x <= 1023 && f.y <= 511 && f.x + f.w <= 1024 && f.y + f.h <= 512 &&
           f.src_x < width && f.src_y < height && f.src_x + f.w <= width && f.src_y + f.h <= height;
}

// Writes its results only once the whole blob has passed, so a refusal leaves next_serial and out
// as they were. A null out runs the same checks without keeping the uploads.
bool parse_tracking_state(const uint8_t* data, uint64_t size, uint64_t* next_serial, std::vector<Upload>* out) {
    if (!data || size < 24 || size > kMaxBytes) return false;
    if (std::memcmp(data, "HDT1", 4) != 0 || u32(data + 4) != 1 || u32(data + 20) != 0) return false;
    const uint64_t next = u64(data + 8);
    const uint32_t count = u32(data + 16);
    if (count > kMaxUploads || next == 0) return false;
    const uint8_t* p = data + 24;
    uint64_t left = size - 24;
    uint64_t total_fragments = 0, largest = 0;
    std::set<uint64_t> serials;
    std::vector<Upload> uploads;
    for (uint32_t i = 0; i < count; ++i) {
        // p and left must move together: each record's length is tested before its bytes are read,
        // and both then advance by the same amount.
        if (left < 20) return false;
        Upload u;
        u.serial = u64(p);
        u.crc = u32(p + 8);
        const uint32_t w = u16(p + 12), h = u16(p + 14), n = u32(p + 16);
        p += 20;
        left -= 20;
        if (u.serial == 0 || w < 1 || w > 1024 || h < 1 || h > 512 || n < 1) return false;
        total_fragments += n;
        // Tested before the fragments are read, so a huge n ends here and not in the loop below.
        if (total_fragments > kMaxFragments) return false;
        u.width = uint16_t(w);
        u.height = uint16_t(h);
        for (uint32_t k = 0; k < n; ++k) {
            if (left < 12) return false;
            const Fragment f{u16(p), u16(p + 2), u16(p + 4), u16(p + 6), u16(p + 8), u16(p + 10)};
            p += 12;
            left -= 12;
            if (!fragment_ok(f, w, h)) return false;
            // Only fragments of the same upload are compared; different uploads may cover the same
            // area.
            for (const Fragment& earlier : u.fragments)
                if (overlaps(rect_of(earlier), rect_of(f))) return false;
            u.fragments.push_back(f);
        }
        if (!serials.insert(u.serial).second) return false;
        largest = std::max(largest, u.serial);
        // The bounds aren't stored in the blob but derived from the fragments, so the two can't
        // disagree.
        u.bounds = bounds_of(u.fragments);
        if (out) uploads.push_back(std::move(u));
    }
    // The next serial must lie above every one in use, or a later upload could repeat one. With no
    // uploads largest stays 0 and any nonzero next passes. Bytes left over after the last record
    // are refused too.
    if (largest >= next || left != 0) return false;
    *next_serial = next;
    if (out) *out = std::move(uploads);
    return true;
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, uint32_t(v));
    put32(b, uint32_t(v >> 32));
}

}  // namespace

extern "C" {

// A null pack saves as an empty state: next serial 1, no uploads, 24 bytes. On success the caller
// owns a malloc'd buffer; on failure the outputs stay null and 0.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, uint64_t* out_size) {
    if (!out_data || !out_size) return 0;
    *out_data = nullptr;
    *out_size = 0;
    try {
        const uint64_t next = pack ? pack->next_serial : 1;
        static const std::vector<Upload> none;
        const std::vector<Upload>& uploads = pack ? pack->uploads : none;
        if (next == 0 || uploads.size() > kMaxUploads) return 0;
        uint64_t fragments = 0;
        for (const Upload& u : uploads) {
            // Holds the pack to the ranges the reader enforces, before anything is written.
            if (u.serial == 0 || u.serial >= next || u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 ||
                u.fragments.empty())
                return 0;
            fragments += u.fragments.size();
            if (fragments > kMaxFragments) return 0;
            for (const Fragment& f : u.fragments)
                if (!fragment_ok(f, u.width, u.height)) return 0;
        }
        // One upload with two fragments takes 24 + 20 + 2 * 12 = 68 bytes. The field order written
        // below has to match the offsets in parse_tracking_state.
        const uint64_t size = 24 + 20 * uint64_t(uploads.size()) + 12 * fragments;
        if (size > kMaxBytes) return 0;
        std::vector<uint8_t> b;
        b.reserve(size);
        b.insert(b.end(), {'H', 'D', 'T', '1'});
        put32(b, 1);
        put64(b, next);
        put32(b, uint32_t(uploads.size()));
        put32(b, 0);
        for (const Upload& u : uploads) {
            put64(b, u.serial);
            put32(b, u.crc);
            put16(b, u.width);
            put16(b, u.height);
            put32(b, uint32_t(u.fragments.size()));
            for (const Fragment& f : u.fragments) {
                put16(b, f.x);
                put16(b, f.y);
                put16(b, f.w);
                put16(b, f.h);
                put16(b, f.src_x);
                put16(b, f.src_y);
            }
        }
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(b.size()));
        if (!buffer) return 0;
        std::memcpy(buffer, b.data(), b.size());
        *out_data = buffer;
        *out_size = b.size();
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const uint8_t* data, uint64_t size) {
    try {
        uint64_t next = 0;
        return parse_tracking_state(data, size, &next, nullptr) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// A blob that fails parsing leaves the pack untouched. With a null pack a valid blob still returns
// 1, and nothing is stored.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, uint64_t size) {
    try {
        uint64_t next = 0;
        std::vector<Upload> uploads;
        if (!parse_tracking_state(data, size, &next, &uploads)) return 0;
        if (!pack) return 1;
        pack->uploads = std::move(uploads);
        pack->next_serial = next;
        // Has to follow the assignment, because the index is rebuilt from the uploads just moved
        // in.
        upload_index_rebuild(*pack);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // extern "C"
