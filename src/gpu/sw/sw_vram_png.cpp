/* PNG export of the software rasteriser's 1x VRAM. */
#include "gpu/sw/sw_vram_png.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC  // private copy: other modules may carry their own
#include <stb_image_write.h>

#include "gpu/sw/sw_internal.h"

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
        const uint32_t p = swr::to_display(swr::g_vram[i]);
        rgb[(size_t)i * 3 + 0] = (unsigned char)(p >> 16);
        rgb[(size_t)i * 3 + 1] = (unsigned char)(p >> 8);
        rgb[(size_t)i * 3 + 2] = (unsigned char)p;
    }
    if (!stbi_write_png(path, W, H, 3, rgb.data(), W * 3)) return fail("cannot write the PNG file");
    return true;
}
