#include "hd/stb_image_unit.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace cvx::hd {

bool stb_info(const uint8_t* data, size_t size, int* width, int* height) {
    if (!data || size == 0 || size > INT_MAX) return false;
    int comp = 0;
    return stbi_info_from_memory(data, static_cast<int>(size), width, height, &comp) != 0;
}

uint8_t* stb_load_rgba(const uint8_t* data, size_t size, int* width, int* height) {
    if (!data || size == 0 || size > INT_MAX) return nullptr;
    int comp = 0;
    return stbi_load_from_memory(data, static_cast<int>(size), width, height, &comp, 4);
}

void stb_free(uint8_t* pixels) { stbi_image_free(pixels); }

}  // namespace cvx::hd
