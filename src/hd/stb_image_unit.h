// The one place stb_image is compiled, limited to PNG and JPEG from memory, so no other image
// format stb knows ever sees the bytes of a texture pack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvx::hd {

// Header only: width and height; false when stb does not recognise a PNG or JPEG header.
bool stb_info(const uint8_t* data, size_t size, int* width, int* height);
// RGBA8 pixels allocated by stb (free with stb_free), or null.
uint8_t* stb_load_rgba(const uint8_t* data, size_t size, int* width, int* height);
void stb_free(uint8_t* pixels);

}  // namespace cvx::hd
