#include "hd/stb_image_unit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// stb grows its buffers from numbers in the file (an IDAT chunk's length, a zlib stream's
// output), before it knows whether the bytes behind them exist. Every allocation it makes goes
// through these, which refuse any block above the cap the current call set for its thread.
namespace {
thread_local size_t stb_block_cap = 0;
void* stb_capped_malloc(size_t n) { return n <= stb_block_cap ? std::malloc(n) : nullptr; }
void* stb_capped_realloc(void* p, size_t n) { return n <= stb_block_cap ? std::realloc(p, n) : nullptr; }
}  // namespace

#define STBI_MALLOC(n) stb_capped_malloc(n)
#define STBI_REALLOC(p, n) stb_capped_realloc(p, n)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

// JPEG goes through libjpeg-turbo rather than stb: the packaged stb's Huffman decoder reads
// outside its tables on some corrupt files (found by fuzzing), and texture packs and HD movies
// are outside input. PNG stays with stb.
namespace {

bool is_jpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

// Pictures larger than this are refused before any pixel memory is taken.
constexpr unsigned kMaxSide = 32768;
constexpr unsigned long long kMaxPixels = 1ull << 28;

// Reads the header and, with `pixels`, the picture as RGBA8 (malloc'd). No C++ object lives
// across the setjmp: an error leaves through longjmp from inside the library.
bool jpeg_read(const uint8_t* data, size_t size, int* width, int* height, uint8_t** pixels) {
    if (size > ULONG_MAX) return false;
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_quiet;
    uint8_t* volatile out = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(out);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > kMaxSide || info.image_height > kMaxSide ||
        static_cast<unsigned long long>(info.image_width) * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (width) *width = static_cast<int>(info.image_width);
    if (height) *height = static_cast<int>(info.image_height);
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * 4;
    out = static_cast<uint8_t*>(std::malloc(stride * info.output_height));
    if (!out) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (width) *width = static_cast<int>(info.output_width);
    if (height) *height = static_cast<int>(info.output_height);
    *pixels = out;
    return true;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Every chunk before IEND must lie inside the buffer (length, type, data and CRC): a length
// that runs past the end is refused here, before stb reserves room for it.
bool png_chunks_fit(const uint8_t* data, size_t size) {
    size_t pos = 8;
    while (pos < size) {
        if (size - pos < 12) return false;
        const uint32_t length = be32(data + pos);
        if (length > size - pos - 12) return false;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + size_t(length);
    }
    return false;
}

// The largest single block a legal PNG of this size and header can need: its compressed data
// gathered in one buffer (doubling as it grows), the inflated rows (16-bit samples, a filter
// byte per row and pass) and the converted RGBA8 picture.
size_t png_block_cap(size_t size, int width, int height) {
    const uint64_t rows = uint64_t(width) * uint64_t(height) * 8 + uint64_t(height) * 8 + 64;
    const uint64_t cap = std::max<uint64_t>(2 * uint64_t(size), rows) + 65536;
    return cap > SIZE_MAX ? SIZE_MAX : size_t(cap);
}

bool png_header(const uint8_t* data, size_t size, int* width, int* height) {
    stb_block_cap = 65536;
    int w = 0, h = 0, comp = 0;
    const bool ok = stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp) != 0;
    if (ok) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return ok;
}

}  // namespace

namespace cvx::hd {

bool stb_info(const uint8_t* data, size_t size, int* width, int* height) {
    if (!data || size == 0 || size > INT_MAX) return false;
    if (is_jpeg(data, size)) return jpeg_read(data, size, width, height, nullptr);
    return png_header(data, size, width, height);
}

uint8_t* stb_load_rgba(const uint8_t* data, size_t size, int* width, int* height) {
    if (!data || size == 0 || size > INT_MAX) return nullptr;
    if (is_jpeg(data, size)) {
        uint8_t* pixels = nullptr;
        return jpeg_read(data, size, width, height, &pixels) ? pixels : nullptr;
    }
    int w = 0, h = 0, comp = 0;
    if (!png_chunks_fit(data, size) || !png_header(data, size, &w, &h) || w < 1 || h < 1) return nullptr;
    stb_block_cap = png_block_cap(size, w, h);
    uint8_t* pixels = stbi_load_from_memory(data, static_cast<int>(size), width, height, &comp, 4);
    stb_block_cap = 0;
    return pixels;
}

// Both decoders allocate with malloc (stb's default allocator).
void stb_free(uint8_t* pixels) { std::free(pixels); }

}  // namespace cvx::hd
