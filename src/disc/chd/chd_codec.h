// Internal pieces of the CHD reader: big-endian helpers, CRC-16, the map's bit reader and
// Huffman decoder, and the CD hunk codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chd_detail {

inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t be48(const uint8_t* p) { return (uint64_t(be16(p)) << 32) | be32(p + 2); }
inline uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// CRC-16/CCITT-FALSE (poly 0x1021, initial 0xFFFF, no reflection): the map's and the hunks'.
uint16_t crc16(const uint8_t* data, size_t len);

// MSB-first bit reader; reads past the end give zero bits and are noted as overflow.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t len) : data_(data), bits_(uint64_t(len) * 8) {}
    uint32_t peek(int count) const;
    uint32_t read(int count) { uint32_t v = peek(count); pos_ += uint64_t(count); return v; }
    void skip(int count) { pos_ += uint64_t(count); }
    bool overflowed() const { return pos_ > bits_; }

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t pos_ = 0;
};

// Canonical Huffman decoder whose code lengths arrive run-length coded in the bit stream.
class Huffman {
public:
    Huffman(int numcodes, int maxbits) : numcodes_(numcodes), maxbits_(maxbits) {}
    bool import_tree_rle(BitReader& br);
    uint32_t decode_one(BitReader& br) const;

private:
    int numcodes_;
    int maxbits_;
    std::vector<uint8_t> lengths_;
    std::vector<uint16_t> lookup_;  // symbol << 5 | length, indexed by the next maxbits bits
};

enum class CdCodec { Zlib, Lzma, Flac, Zstd };

// Decoder state for one open image; reuses codec contexts across hunks.
class CdDecoder {
public:
    explicit CdDecoder(uint32_t hunkbytes);
    ~CdDecoder();
    CdDecoder(const CdDecoder&) = delete;
    CdDecoder& operator=(const CdDecoder&) = delete;

    // Decodes one compressed hunk into dest (hunkbytes long). False on any malformed input.
    bool decode(CdCodec codec, const uint8_t* src, size_t srclen, uint8_t* dest);

private:
    bool inflate_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen);
    bool lzma_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen);
    bool zstd(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen);
    bool flac(const uint8_t* src, size_t srclen, uint8_t* dst, size_t samples, size_t* consumed);

    uint32_t hunkbytes_;
    uint32_t frames_;
    std::vector<uint8_t> work_;
    void* zlib_ = nullptr;
    void* lzma_ = nullptr;
    void* zstd_ = nullptr;
};

// Rebuilds the sync pattern and the P/Q parity of a Mode 1 sector whose encoder dropped them.
void cd_restore_sector(uint8_t* sector);

}  // namespace chd_detail
