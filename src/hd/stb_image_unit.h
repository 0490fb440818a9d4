// The one place texture-pack and movie images are decoded, from memory: PNG by stb_image (built
// for PNG only, so no other format stb knows ever sees the bytes) and JPEG by libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvx::hd {

// Header only: width and height; false for anything but a readable PNG or JPEG header.
bool stb_info(const uint8_t* data, size_t size, int* width, int* height);
// RGBA8 pixels (free with stb_free), or null.
uint8_t* stb_load_rgba(const uint8_t* data, size_t size, int* width, int* height);
void stb_free(uint8_t* pixels);

}  // namespace cvx::hd
