/*
 * Streams a picture straight to the file through one Chunk, which writes each piece and folds it
 * into the running CRC. The IDAT length goes out ahead of its data, so it is worked out from the
 * picture's size first, and the emit lambda must then produce just that many bytes. A failed write
 * clears the chunk's ok flag, which is looked at once at the end.
 */
#include "base/png_stored.h"

#include <cstdio>
#include <cstring>

namespace {

struct CrcTable {
    uint32_t v[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One step of the bit-reflected CRC-32: entry 128 shifts down to 1 in seven steps and
            // the eighth turns it into 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

// Built on the first chunk and kept; the static's initialisation is thread-safe, so the
// texture dumper's worker and the main thread may both be first.
uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    static const CrcTable table;
    for (size_t i = 0; i < n; ++i) crc = table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Chunk writer that keeps the CRC running while data is streamed.
struct Chunk {
    FILE* f;
    uint32_t crc;
    // Sticks at false: after a failed write the && skips the later ones, though the CRC is still
    // carried on.
    bool ok;
    void begin(uint32_t length, const char type[4]) {
        uint8_t h[8];
        put_be32(h, length);
        std::memcpy(h + 4, type, 4);
        ok = ok && std::fwrite(h, 1, 8, f) == 8;
        // The CRC starts at the type, as the length field is not part of it.
        crc = crc_update(0xFFFFFFFFu, h + 4, 4);
    }
    void data(const void* p, size_t n) {
        // An empty chunk may come with null data, so nothing is touched.
        if (!n) return;
        ok = ok && std::fwrite(p, 1, n, f) == n;
        crc = crc_update(crc, static_cast<const uint8_t*>(p), n);
    }
    void end() {
        uint8_t c[4];
        put_be32(c, crc ^ 0xFFFFFFFFu);
        ok = ok && std::fwrite(c, 1, 4, f) == 4;
    }
};

}  // namespace

extern "C" void png_chunk(FILE* f, const char* type, const void* data, size_t len) {
    if (!f || !type) return;
    Chunk c{f, 0, true};
    c.begin(static_cast<uint32_t>(len), type);
    c.data(data, len);
    c.end();
}

extern "C" int png_stored_write(FILE* f, const uint8_t* rgb, int w, int h) { return png_stored_write_channels(f, rgb, w, h, 3); }

extern "C" int png_stored_write_channels(FILE* f, const uint8_t* rgb, int w, int h, int channels) {
    if (!f || !rgb || w < 1 || h < 1 || (channels != 3 && channels != 4)) return 0;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk c{f, 0, std::fwrite(sig, 1, 8, f) == 8};
    uint8_t ihdr[13];
    put_be32(ihdr, (uint32_t)w);
    put_be32(ihdr + 4, (uint32_t)h);
    ihdr[8] = 8;
    ihdr[9] = channels == 4 ? 6 : 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    c.begin(13, "IHDR");
    c.data(ihdr, 13);
    c.end();

    // One filter byte precedes the pixels of each row; 64 bits keep the products from wrapping.
    const uint64_t row = (uint64_t)w * (uint64_t)channels + 1;
    const uint64_t raw = row * (uint64_t)h;
    const uint64_t blocks = raw == 0 ? 1 : (raw + 65534) / 65535;
    // zlib header, 5 bytes of header per block, the raw bytes and the Adler-32. A 200 x 200 RGB
    // picture has rows of 601 bytes, raw 120200, 2 blocks and so 120216.
    const uint64_t idat = 2 + blocks * 5 + raw + 4;
    if (idat > 0x7FFFFFFFu) return 0;  // a PNG chunk cannot be longer
    c.begin((uint32_t)idat, "IDAT");
    static const uint8_t zhdr[2] = {0x78, 0x01};
    c.data(zhdr, 2);
    uint32_t a = 1, b = 0;  // Adler-32
    uint64_t done = 0;      // raw bytes emitted
    uint64_t block_left = 0;
    // Blocks ignore row borders: a row may start in one block and end in the next.
    auto emit = [&](const uint8_t* p, uint64_t n) {
        while (n) {
            if (block_left == 0) {
                const uint64_t len = raw - done < 65535 ? raw - done : 65535;
                // Final-block flag, then the length and its complement, low byte first. For 120200
                // raw bytes the blocks hold 65535 and 54665, and the second carries the flag.
                uint8_t bh[5] = {(uint8_t)(done + len == raw ? 1 : 0), (uint8_t)len, (uint8_t)(len >> 8),
                                 (uint8_t)~len, (uint8_t)(~len >> 8)};
                c.data(bh, 5);
                block_left = len;
            }
            const uint64_t take = n < block_left ? n : block_left;
            c.data(p, (size_t)take);
            for (uint64_t i = 0; i < take; ++i) {
                // Reduced at each byte, so neither sum can overflow.
                a = (a + p[i]) % 65521u;
                b = (b + a) % 65521u;
            }
            p += take;
            n -= take;
            done += take;
            block_left -= take;
        }
    };
    // Filter type 0: the row's bytes follow unchanged.
    static const uint8_t filter0 = 0;
    for (int y = 0; y < h; ++y) {
        emit(&filter0, 1);
        emit(rgb + (size_t)y * (size_t)w * (size_t)channels, (uint64_t)w * (uint64_t)channels);
    }
    uint8_t ad[4];
    put_be32(ad, (b << 16) | a);
    c.data(ad, 4);
    c.end();
    c.begin(0, "IEND");
    c.end();
    return c.ok && std::ferror(f) == 0 ? 1 : 0;
}

