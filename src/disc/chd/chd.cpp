// CHD version 5 reader: header, hunk map, hunk reads and the metadata chain.
#include "disc/chd/chd.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "disc/chd/chd_codec.h"
#include "disc/chd/chd_extra.h"

using namespace chd_detail;

namespace {

// Opens a version 5 image from a file or from memory and serves its hunks, metadata and hash check
// through C functions. Opening parses the header, then loads one of two map forms, picked by
// whether the first codec slot is filled, and gives out the handle once both steps pass. A hunk
// read goes through a one-hunk cache to a map lookup, then to a plain read for an uncompressed
// image, or to a stored copy or the CD decoder plus a CRC check. Calls on one handle share its
// file position, cache and buffers, so they must not overlap.
constexpr uint32_t kHeaderV5 = 124;
// Limits that keep a lying header from asking for huge buffers. Real CD images use 19584-byte
// hunks and tens of thousands of hunks.
constexpr uint32_t kMaxHunkBytes = 4u << 20;
// Loading costs memory per hunk: at 4194304 hunks, the 12-byte entries rebuilt to check a
// compressed map take 50331648 bytes.
constexpr uint64_t kMaxHunks = 1u << 22;
// Entries link by file offset, so a chain can point back into itself; this count ends such a walk.
constexpr uint32_t kMaxMetadataEntries = 65536;

enum MapType : uint8_t {
    // Types 0 to 3 double as indexes into the header's compression slots and the handle's codecs,
    // so their values must stay as they are.
    kType0 = 0, kType1, kType2, kType3,
    kNone = 4, kSelf = 5, kParent = 6,
    // Run markers of the coded type list; they are used up while it is read and do not reach a map
    // entry.
    kRleSmall = 7, kRleLarge = 8,
    // Short forms without offset bits. read_compressed_map rewrites them as kSelf or kParent, so
    // the read path has two reference types to handle.
    kSelf0 = 9, kSelf1 = 10, kParentSelf = 11, kParent0 = 12, kParent1 = 13,
};

struct MapEntry {
    uint8_t type;
    uint32_t length;
    // The unit depends on type: a file offset in bytes for stored data, a hunk number for kSelf, a
    // unit number for kParent.
    uint64_t offset;
    // Covers the hunk after decoding, not its compressed bytes; 0 for references.
    uint16_t crc;
};

}  // namespace

// The state behind a handle. Data comes from either fp or mem, and the destructor closes fp, so a
// failed open and chd_close release the file the same way.
struct chd_file {
    FILE* fp = nullptr;
    // Borrowed from the caller and read in place, so it must outlive the handle; when set, fp is
    // not used.
    const uint8_t* mem = nullptr;
    uint64_t size = 0;

    chd_header header{};
    bool compressed_map = false;
    std::vector<MapEntry> map;       // compressed images
    std::vector<uint32_t> raw_map;   // uncompressed images: offset / hunkbytes, 0 for zeros
    // Runs parallel to header.compression; an element means something only where the slot's tag is
    // nonzero.
    CdCodec codecs[4] = {};
    // Null for an uncompressed image.
    std::unique_ptr<CdDecoder> decoder;
    std::vector<uint8_t> compressed;  // one compressed hunk
    std::vector<uint8_t> cache;       // the last hunk decoded
    // Hunk number held in cache, or -1 for none. The 64-bit type keeps -1 apart from any 32-bit
    // hunk number.
    int64_t cached_hunk = -1;

    bool read_at(uint64_t offset, void* dst, uint64_t len) {
        // Compares by subtraction because offset + len could wrap. With size 100, offset 90 and
        // len 20, 20 > 10 refuses the read.
        if (offset > size || len > size - offset) return false;
        if (mem) {
            std::memcpy(dst, mem + offset, size_t(len));
            return true;
        }
        // Seeking before each read lets hunk and metadata reads mix in any order.
        if (fseeko(fp, off_t(offset), SEEK_SET) != 0) return false;
        return fread(dst, 1, size_t(len), fp) == size_t(len);
    }

    ~chd_file() {
        if (fp) fclose(fp);
    }
};

namespace {

// Leaves *out untouched for an unknown tag; parse_header then refuses the image at open instead of
// at the first hunk that needs the codec.
bool codec_for_tag(uint32_t tag, CdCodec* out) {
    switch (tag) {
    case CHD_MAKE_TAG('c', 'd', 'z', 'l'): *out = CdCodec::Zlib; return true;
    case CHD_MAKE_TAG('c', 'd', 'l', 'z'): *out = CdCodec::Lzma; return true;
    case CHD_MAKE_TAG('c', 'd', 'f', 'l'): *out = CdCodec::Flac; return true;
    case CHD_MAKE_TAG('c', 'd', 'z', 's'): *out = CdCodec::Zstd; return true;
    default: return false;
    }
}

chd_error parse_header(chd_file* chd) {
    uint8_t h[kHeaderV5];
    // The first 16 bytes hold the magic, header length and version, enough to tell another version
    // apart before 124 bytes are asked for.
    if (chd->size < 16 || !chd->read_at(0, h, 16)) return CHDERR_INVALID_FILE;
    if (std::memcmp(h, "MComprHD", 8) != 0) return CHDERR_INVALID_FILE;
    if (be32(h + 12) != 5) return CHDERR_UNSUPPORTED_VERSION;
    if (be32(h + 8) != kHeaderV5 || !chd->read_at(0, h, kHeaderV5)) return CHDERR_INVALID_FILE;

    chd_header& hd = chd->header;
    hd.length = kHeaderV5;
    hd.version = 5;
    for (int i = 0; i < 4; ++i) hd.compression[i] = be32(h + 16 + 4 * i);
    hd.logicalbytes = be64(h + 32);
    hd.mapoffset = be64(h + 40);
    hd.metaoffset = be64(h + 48);
    hd.hunkbytes = be32(h + 56);
    hd.unitbytes = be32(h + 60);
    std::memcpy(hd.rawsha1, h + 64, 20);
    std::memcpy(hd.sha1, h + 84, 20);
    std::memcpy(hd.parentsha1, h + 104, 20);

    static const uint8_t zero[20] = {};
    if (std::memcmp(hd.parentsha1, zero, 20) != 0) {
        hd.flags |= 1;
        return CHDERR_REQUIRES_PARENT;
    }
    // Later code divides by both sizes and counts whole units per hunk, so zero or an uneven ratio
    // must stop here.
    if (hd.hunkbytes == 0 || hd.hunkbytes > kMaxHunkBytes || hd.unitbytes == 0 || hd.hunkbytes % hd.unitbytes != 0)
        return CHDERR_INVALID_FILE;
    // Rounds up without adding to logicalbytes, which could overflow. With 19584-byte hunks, 19585
    // logical bytes give 1 + 1 = 2 hunks.
    const uint64_t hunks = hd.logicalbytes / hd.hunkbytes + (hd.logicalbytes % hd.hunkbytes ? 1 : 0);
    if (hunks > kMaxHunks) return CHDERR_INVALID_FILE;
    hd.totalhunks = uint32_t(hunks);
    hd.unitcount = hd.logicalbytes / hd.unitbytes + (hd.logicalbytes % hd.unitbytes ? 1 : 0);
    // The map must start after the header and inside the file; the map readers rely on this when
    // they subtract mapoffset from size.
    if (hd.mapoffset < kHeaderV5 || hd.mapoffset >= chd->size) return CHDERR_INVALID_FILE;
    if (hd.metaoffset != 0 && hd.metaoffset >= chd->size) return CHDERR_INVALID_FILE;

    // The first slot alone decides the map form, so an image with slot 0 empty and a later slot
    // filled is refused below.
    chd->compressed_map = hd.compression[0] != 0;
    for (int i = 0; i < 4; ++i) {
        if (hd.compression[i] == 0) continue;
        if (!chd->compressed_map) return CHDERR_INVALID_FILE;
        if (!codec_for_tag(hd.compression[i], &chd->codecs[i])) return CHDERR_UNSUPPORTED_FORMAT;
        // The CD codecs work on whole 2448-byte frames.
        if (hd.hunkbytes % CD_FRAME_SIZE != 0) return CHDERR_INVALID_FILE;
    }
    return CHDERR_NONE;
}

// Loads one big-endian 32-bit entry per hunk. The size check comes before the allocation, so the
// buffer cannot exceed what the file holds.
chd_error read_uncompressed_map(chd_file* chd) {
    const chd_header& hd = chd->header;
    const uint64_t bytes = uint64_t(hd.totalhunks) * 4;
    if (bytes > chd->size - hd.mapoffset) return CHDERR_INVALID_FILE;
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (!chd->read_at(hd.mapoffset, raw.data(), bytes)) return CHDERR_READ_ERROR;
    chd->raw_map.resize(hd.totalhunks);
    for (uint32_t i = 0; i < hd.totalhunks; ++i) chd->raw_map[i] = be32(&raw[size_t(i) * 4]);
    return CHDERR_NONE;
}

// Decodes the map in two passes over one bit stream: first the types of all hunks, then the
// lengths, offsets and CRCs those types call for. The passes cannot be merged, as the second group
// of bits starts where the first ends.
chd_error read_compressed_map(chd_file* chd) {
    const chd_header& hd = chd->header;
    uint8_t mh[16];
    if (hd.mapoffset > chd->size - 16 || !chd->read_at(hd.mapoffset, mh, 16)) return CHDERR_INVALID_FILE;
    // Map header: 4 bytes of coded length, 6 of first data offset, 2 of CRC, then three field
    // widths in bits.
    const uint32_t maplen = be32(mh);
    uint64_t curoffset = be48(mh + 4);
    const uint16_t mapcrc = be16(mh + 10);
    const int lengthbits = mh[12], hunkbits = mh[13], parentunitbits = mh[14];
    // Fields are read into 32-bit values, so wider ones cannot be represented.
    if (lengthbits > 32 || hunkbits > 32 || parentunitbits > 32) return CHDERR_INVALID_FILE;
    if (maplen > chd->size - hd.mapoffset - 16) return CHDERR_INVALID_FILE;
    // The densest coding spends about one bit per 91 hunks; more hunks cannot be in the map.
    if (uint64_t(hd.totalhunks) > uint64_t(maplen) * 8 * 91 + 1) return CHDERR_INVALID_FILE;

    std::vector<uint8_t> bits(maplen);
    if (!chd->read_at(hd.mapoffset + 16, bits.data(), maplen)) return CHDERR_READ_ERROR;
    BitReader br(bits.data(), maplen);

    Huffman huff(16, 8);
    if (!huff.import_tree_rle(br)) return CHDERR_DECOMPRESSION_ERROR;

    const uint32_t n = hd.totalhunks;
    std::vector<uint8_t> types(n);
    // A run marker that comes first repeats type 0.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t h = 0; h < n; ++h) {
        if (repeat > 0) {
            types[h] = last;
            --repeat;
            continue;
        }
        uint32_t v = huff.decode_one(br);
        if (v == kRleSmall) {
            types[h] = last;
            // This hunk takes the last type too, so a small run covers 3 to 18 hunks: itself plus
            // 2 to 17 repeats.
            repeat = 2 + huff.decode_one(br);
        } else if (v == kRleLarge) {
            types[h] = last;
            // Two more symbols give the high and low four bits of the count. With 15 and 15,
            // repeat is 18 + 240 + 15 = 273, so the run covers 274 hunks. Repeats left over after
            // the final hunk are dropped.
            repeat = 2 + 16 + (huff.decode_one(br) << 4);
            repeat += huff.decode_one(br);
        } else {
            types[h] = last = uint8_t(v);
        }
        // Past its end the reader supplies zero bits, which could decode as valid types; without
        // this test a cut-off map would pass as data.
        if (br.overflowed()) return CHDERR_DECOMPRESSION_ERROR;
    }

    chd->map.resize(n);
    // The map's CRC covers plain 12-byte entries, not the coded bits, so they are rebuilt here:
    // type, 3 bytes of length, 6 of offset, 2 of CRC.
    std::vector<uint8_t> raw(size_t(n) * 12);
    uint64_t last_self = 0, last_parent = 0;
    // For example, 19584 / 2448 = 8 units.
    const uint64_t units_per_hunk = hd.hunkbytes / hd.unitbytes;
    for (uint32_t h = 0; h < n; ++h) {
        // Stored hunks lie back to back, so offsets are running sums. At curoffset 1000, a hunk of
        // length 300 gets offset 1000 and the next stored hunk gets 1300; references do not move
        // it.
        MapEntry e{types[h], 0, curoffset, 0};
        switch (types[h]) {
        case kType0: case kType1: case kType2: case kType3:
            e.length = br.read(lengthbits);
            curoffset += e.length;
            e.crc = uint16_t(br.read(16));
            break;
        case kNone:
            // An uncompressed hunk has a known size, so the stream holds just its CRC.
            e.length = hd.hunkbytes;
            curoffset += e.length;
            e.crc = uint16_t(br.read(16));
            break;
        case kSelf:
            e.offset = last_self = br.read(hunkbits);
            break;
        case kParent:
            e.offset = last_parent = br.read(parentunitbits);
            break;
        case kSelf1:
            // Refers to the hunk after the previous target, so a repeated stretch needs one full
            // reference: after target 7 comes 8.
            ++last_self;
            [[fallthrough]];
        case kSelf0:
            e.type = kSelf;
            e.offset = last_self;
            break;
        case kParentSelf:
            e.type = kParent;
            // The same position in the parent, counted in units: hunk 5 with 8 units per hunk
            // gives 40.
            e.offset = last_parent = uint64_t(h) * units_per_hunk;
            break;
        case kParent1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case kParent0:
            e.type = kParent;
            e.offset = last_parent;
            break;
        default:
            // Types 14 and 15 end here; the tree can code them but they have no meaning.
            return CHDERR_DECOMPRESSION_ERROR;
        }
        if (br.overflowed()) return CHDERR_DECOMPRESSION_ERROR;
        chd->map[h] = e;
        uint8_t* r = &raw[size_t(h) * 12];
        // Takes the rewritten type, not the short form that was read; the CRC would not match
        // otherwise.
        r[0] = e.type;
        r[1] = uint8_t(e.length >> 16);
        r[2] = uint8_t(e.length >> 8);
        r[3] = uint8_t(e.length);
        for (int i = 0; i < 6; ++i) r[4 + i] = uint8_t(e.offset >> (40 - 8 * i));
        r[10] = uint8_t(e.crc >> 8);
        r[11] = uint8_t(e.crc);
    }
    // Checks the whole decoded map at once, so a wrong type, offset or length is caught at open.
    if (crc16(raw.data(), raw.size()) != mapcrc) return CHDERR_DECOMPRESSION_ERROR;
    return CHDERR_NONE;
}

// Owns the handle until the last step, so an error return or a failed allocation frees it and
// closes its file, and *out is set on success alone.
chd_error finish_open(std::unique_ptr<chd_file> chd, chd_file** out) {
    chd_error err = parse_header(chd.get());
    if (err == CHDERR_NONE) err = chd->compressed_map ? read_compressed_map(chd.get()) : read_uncompressed_map(chd.get());
    if (err != CHDERR_NONE) return err;
    const uint32_t hb = chd->header.hunkbytes;
    chd->cache.resize(hb);
    if (chd->compressed_map) {
        // One hunk's size is enough because read_compressed_hunk refuses longer compressed data.
        chd->compressed.resize(hb);
        chd->decoder = std::make_unique<CdDecoder>(hb);
    }
    *out = chd.release();
    return CHDERR_NONE;
}

// Decodes hunk h of a compressed image into dest, following references to earlier hunks.
chd_error read_compressed_hunk(chd_file* chd, uint32_t h, uint8_t* dest) {
    const uint32_t hb = chd->header.hunkbytes;
    for (;;) {
        const MapEntry& e = chd->map[h];
        if (e.type == kSelf) {
            // Copies always refer back, so following them ends.
            if (e.offset >= h) return CHDERR_INVALID_DATA;
            // The number strictly falls on each step, so a chain such as 9 to 4 to 1 needs no
            // depth limit. The CRC checked in the end is that of the hunk finally reached.
            h = uint32_t(e.offset);
            continue;
        }
        if (e.type == kParent) return CHDERR_REQUIRES_PARENT;
        if (e.type == kNone) {
            if (!chd->read_at(e.offset, dest, hb)) return CHDERR_READ_ERROR;
        } else {
            // A map entry may name a slot the header left empty, whose codec was not set at open.
            if (chd->header.compression[e.type] == 0) return CHDERR_INVALID_DATA;
            // The upper bound protects the compressed buffer, which is one hunk long.
            if (e.length == 0 || e.length > hb) return CHDERR_INVALID_DATA;
            if (!chd->read_at(e.offset, chd->compressed.data(), e.length)) return CHDERR_READ_ERROR;
            if (!chd->decoder->decode(chd->codecs[e.type], chd->compressed.data(), e.length, dest))
                return CHDERR_DECOMPRESSION_ERROR;
        }
        // Runs on the finished hunk, so it also covers rebuilt sync and parity bytes, and plain
        // copies.
        if (crc16(dest, hb) != e.crc) return CHDERR_DECOMPRESSION_ERROR;
        return CHDERR_NONE;
    }
}

chd_error read_hunk_uncached(chd_file* chd, uint32_t h, uint8_t* dest) {
    if (chd->compressed_map) return read_compressed_hunk(chd, h, dest);
    const uint32_t hb = chd->header.hunkbytes;
    const uint32_t entry = chd->raw_map[h];
    // Offset 0 is the file header and cannot be hunk data, so 0 is free to mark a hunk of zeros
    // with nothing stored.
    if (entry == 0) {
        std::memset(dest, 0, hb);
        return CHDERR_NONE;
    }
    // Entries count in hunk sizes: entry 3 with 19584-byte hunks reads at 58752. The product needs
    // 64 bits.
    return chd->read_at(uint64_t(entry) * hb, dest, hb) ? CHDERR_NONE : CHDERR_READ_ERROR;
}

}  // namespace

extern "C" {

chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    *chd = nullptr;
    if (!filename || mode != CHD_OPEN_READ || parent) return CHDERR_INVALID_PARAMETER;
    // The nothrow form is needed because this allocation sits outside the try block, and no
    // exception may leave a function called from C.
    std::unique_ptr<chd_file> f(new (std::nothrow) chd_file());
    if (!f) return CHDERR_OUT_OF_MEMORY;
    f->fp = fopen(filename, "rb");
    if (!f->fp) return CHDERR_FILE_NOT_FOUND;
    if (fseeko(f->fp, 0, SEEK_END) != 0) return CHDERR_READ_ERROR;
    off_t end = ftello(f->fp);
    if (end < 0) return CHDERR_READ_ERROR;
    f->size = uint64_t(end);
    try {
        return finish_open(std::move(f), chd);
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// Reads straight from data without copying it, so the caller must keep it unchanged and alive
// until chd_close.
chd_error chd_open_memory(const void* data, size_t size, chd_file** chd) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    *chd = nullptr;
    if (!data && size) return CHDERR_INVALID_PARAMETER;
    std::unique_ptr<chd_file> f(new (std::nothrow) chd_file());
    if (!f) return CHDERR_OUT_OF_MEMORY;
    f->mem = static_cast<const uint8_t*>(data);
    f->size = size;
    try {
        return finish_open(std::move(f), chd);
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

const chd_header* chd_get_header(chd_file* chd) { return chd ? &chd->header : nullptr; }

chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    if (hunknum >= chd->header.totalhunks) return CHDERR_HUNK_OUT_OF_RANGE;
    const uint32_t hb = chd->header.hunkbytes;
    if (int64_t(hunknum) != chd->cached_hunk) {
        // Cleared before decoding, since a failure can leave the cache half overwritten; a later
        // read of the old hunk would otherwise return damaged bytes.
        chd->cached_hunk = -1;
        chd_error err = read_hunk_uncached(chd, hunknum, chd->cache.data());
        if (err != CHDERR_NONE) return err;
        chd->cached_hunk = hunknum;
    }
    std::memcpy(buffer, chd->cache.data(), hb);
    return CHDERR_NONE;
}

// Walks the chain from its start on each call. The result pointers are written only when the entry
// is found and copied.
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output,
                           uint32_t outputlen, uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    uint64_t offset = chd->header.metaoffset;
    for (uint32_t seen = 0; offset != 0; ++seen) {
        if (seen >= kMaxMetadataEntries) return CHDERR_INVALID_METADATA;
        uint8_t mh[16];
        // A 16-byte entry header holds tag, flags, 24-bit length and the next entry's offset; the
        // payload follows. The subtraction cannot wrap, as an open image is at least 124 bytes
        // long.
        if (offset > chd->size - 16 || !chd->read_at(offset, mh, 16)) return CHDERR_INVALID_METADATA;
        const uint32_t tag = be32(mh);
        const uint8_t flags = mh[4];
        const uint32_t len = be24(mh + 5);
        const uint64_t next = be64(mh + 8);
        if (uint64_t(len) > chd->size - offset - 16) return CHDERR_INVALID_METADATA;
        if (searchtag == CHDMETATAG_WILDCARD || tag == searchtag) {
            if (searchindex == 0) {
                // An outputlen of 0 copies nothing and allows a null output, which lets a caller
                // learn the length first and then call again.
                const uint32_t copy = std::min(len, outputlen);
                if (copy && (!output || !chd->read_at(offset + 16, output, copy))) return CHDERR_READ_ERROR;
                if (resultlen) *resultlen = len;
                if (resulttag) *resulttag = tag;
                if (resultflags) *resultflags = flags;
                return CHDERR_NONE;
            }
            --searchindex;
        }
        offset = next;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

void chd_close(chd_file* chd) { delete chd; }

// Hashes the image through chd_read, compares the raw hash, then rebuilds the overall hash from
// the metadata. It replaces the cached hunk as it goes.
chd_error chd_verify(chd_file* chd) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    const chd_header& hd = chd->header;
    std::vector<uint8_t> hunk;
    uint8_t raw[20];
    std::vector<std::array<uint8_t, 24>> records;
    try {
        hunk.resize(hd.hunkbytes);
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr)) return CHDERR_OUT_OF_MEMORY;
        uint64_t left = hd.logicalbytes;
        // Runs before the test for missing hashes, so even an image that ends in
        // CHDERR_CANT_VERIFY has had its hunks read.
        for (uint32_t h = 0; h < hd.totalhunks; ++h) {
            chd_error err = chd_read(chd, h, hunk.data());
            if (err != CHDERR_NONE) return err;
            // The last hunk may be padded, and padding is not hashed: 20000 logical bytes in
            // 19584-byte hunks take 19584, then 416.
            const uint64_t take = std::min<uint64_t>(left, hd.hunkbytes);
            EVP_DigestUpdate(ctx.get(), hunk.data(), size_t(take));
            left -= take;
        }
        EVP_DigestFinal_ex(ctx.get(), raw, nullptr);
        // Images written without compression carry no hashes: nothing to check against.
        static const uint8_t zero[20] = {};
        if (std::memcmp(hd.rawsha1, zero, 20) == 0 && std::memcmp(hd.sha1, zero, 20) == 0) return CHDERR_CANT_VERIFY;
        if (std::memcmp(raw, hd.rawsha1, 20) != 0) return CHDERR_DECOMPRESSION_ERROR;

        // The overall hash covers the raw hash and, sorted, the tag and hash of every metadata
        // entry flagged as checksummed.
        std::vector<uint8_t> data;
        // The wildcard makes i count entries of any tag, so the second call below fetches the
        // entry just measured.
        for (uint32_t i = 0;; ++i) {
            uint32_t len = 0, tag = 0;
            uint8_t flags = 0;
            chd_error err = chd_get_metadata(chd, CHDMETATAG_WILDCARD, i, nullptr, 0, &len, &tag, &flags);
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) return err;
            if (!(flags & 1)) continue;
            data.resize(len);
            err = chd_get_metadata(chd, CHDMETATAG_WILDCARD, i, data.data(), len, nullptr, nullptr, nullptr);
            if (err != CHDERR_NONE) return err;
            std::array<uint8_t, 24> rec{};
            // The tag goes in most significant byte first, so comparing records byte by byte
            // orders them by tag, then by hash.
            for (int b = 0; b < 4; ++b) rec[size_t(b)] = uint8_t(tag >> (24 - 8 * b));
            EVP_Digest(data.data(), data.size(), rec.data() + 4, nullptr, EVP_sha1(), nullptr);
            records.push_back(rec);
        }
        std::sort(records.begin(), records.end());
        EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
        EVP_DigestUpdate(ctx.get(), raw, 20);
        for (const auto& r : records) EVP_DigestUpdate(ctx.get(), r.data(), r.size());
        uint8_t overall[20];
        EVP_DigestFinal_ex(ctx.get(), overall, nullptr);
        if (std::memcmp(overall, hd.sha1, 20) != 0) return CHDERR_DECOMPRESSION_ERROR;
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
    return CHDERR_NONE;
}

}  // extern "C"
