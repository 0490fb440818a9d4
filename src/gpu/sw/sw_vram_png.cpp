/* PNG export of the software rasteriser's 1x VRAM. */
#include "gpu/sw/sw_vram_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC  // private copy: other modules may carry their own
#include <stb_image_write.h>

#include "gpu/sw/sw_internal.h"

// Converts the bound VRAM to packed RGB, encodes the PNG wholly in memory, then hands the bytes to
// sw_write_file, so a failure before that last step leaves any existing file at the path
// untouched.
bool sw_write_vram_png(const char* path, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!path || !*path) return fail("no output path");
    if (!swr::g_vram) return fail("no VRAM bound");
    constexpr int W = swr::kVramW, H = swr::kVramH;
    std::vector<unsigned char> rgb((size_t)W * H * 3);
    for (int i = 0; i < W * H; ++i) {
        // The display value holds red in bits 16-23, green in 8-15 and blue in 0-7; each cast
        // keeps the low byte, so 0x00F80810 is stored as F8, 08, 10.
        const uint32_t p = swr::to_display(swr::g_vram[i]);
        rgb[(size_t)i * 3 + 0] = (unsigned char)(p >> 16);
        rgb[(size_t)i * 3 + 1] = (unsigned char)(p >> 8);
        rgb[(size_t)i * 3 + 2] = (unsigned char)p;
    }
    int png_size = 0;
    unsigned char* png = stbi_write_png_to_mem(rgb.data(), W * 3, W, H, 3, &png_size);
    if (!png) return fail("cannot encode the PNG image");
    const bool ok = sw_write_file(path, png, static_cast<size_t>(png_size), error);
    // The encoder's buffer belongs to the caller and is released whether or not the write
    // succeeded.
    STBIW_FREE(png);
    return ok;
}

bool sw_write_file(const char* path, const void* data, size_t size, std::string* error) {
    auto fail = [error, path](int err) {
        if (error) *error = std::string("cannot write ") + path + ": " + std::strerror(err);
        return false;
    };
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return fail(errno);
    int err = 0;
    // The first error is kept and later steps don't overwrite it; EIO stands in when errno is
    // zero, so a failure can't pass as success.
    if (size && std::fwrite(data, 1, size, f) != size) err = errno ? errno : EIO;
    if (!err && std::fflush(f) != 0) err = errno ? errno : EIO;
    // Runs even after an earlier error, so the handle is not leaked.
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    return err ? fail(err) : true;
}
