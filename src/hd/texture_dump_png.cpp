// Stored-deflate PNG encoder for texture dumps.
#include "hd/texture_dump_png.h"

#include <new>
#include <vector>

namespace cvx::hd {

std::mutex png_writer_mutex;

namespace {

uint32_t s_png_crc_tbl[256];
bool s_png_crc_init = false;

void crc_table() {
    if (s_png_crc_init) return;
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_png_crc_tbl[n] = c;
    }
    s_png_crc_init = true;
}

uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = s_png_crc_tbl[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool chunk(std::FILE* out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    be32(head, uint32_t(size));
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(type[i]);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    crc = crc_update(crc, data, size);
    uint8_t tail[4];
    be32(tail, crc ^ 0xFFFFFFFFu);
    std::fwrite(head, 1, 8, out);
    if (size) std::fwrite(data, 1, size, out);
    std::fwrite(tail, 1, 4, out);
    return !std::ferror(out);
}

uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n) {
        const size_t run = n < 5552 ? n : 5552;
        for (size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += run;
        n -= run;
    }
    return (b << 16) | a;
}

}  // namespace

bool png_write_channels(std::FILE* out, const uint8_t* rgba, uint32_t width, uint32_t height, int channels) {
    if (!out || !rgba || width == 0 || height == 0 || channels != 4) return false;
    crc_table();
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(kSignature, 1, 8, out);
    uint8_t ihdr[13];
    be32(ihdr, width);
    be32(ihdr + 4, height);
    ihdr[8] = 8;
    ihdr[9] = 6;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!chunk(out, "IHDR", ihdr, sizeof ihdr)) return false;

    const uint64_t row = 1 + uint64_t(width) * 4;
    const uint64_t raw_size = row * height;
    const uint64_t pieces = (raw_size + 65534) / 65535;
    const uint64_t zsize = 2 + 5 * pieces + raw_size + 4;
    // The IDAT length field is 32-bit; dumps are far below that.
    if (zsize > 0x7FFFFFFFull) return false;
    std::vector<uint8_t> z;
    try {
        std::vector<uint8_t> raw(raw_size);
        for (uint32_t y = 0; y < height; ++y) {
            raw[y * row] = 0;
            std::copy(rgba + uint64_t(y) * width * 4, rgba + uint64_t(y + 1) * width * 4, raw.begin() + long(y * row + 1));
        }
        z.resize(zsize);
        size_t o = 0;
        z[o++] = 0x78;
        z[o++] = 0x01;
        for (uint64_t done = 0; done < raw_size;) {
            const uint32_t len = uint32_t(raw_size - done < 65535 ? raw_size - done : 65535);
            z[o++] = done + len == raw_size ? 1 : 0;
            z[o++] = uint8_t(len);
            z[o++] = uint8_t(len >> 8);
            z[o++] = uint8_t(~len);
            z[o++] = uint8_t(~len >> 8);
            std::copy(raw.begin() + long(done), raw.begin() + long(done + len), z.begin() + long(o));
            o += len;
            done += len;
        }
        be32(z.data() + o, adler32(raw.data(), raw.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!chunk(out, "IDAT", z.data(), z.size())) return false;
    z.clear();
    z.shrink_to_fit();
    if (!chunk(out, "IEND", nullptr, 0)) return false;
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace cvx::hd
