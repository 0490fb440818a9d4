// Reading a replacement image held whole in memory: the header probe checked against the limits,
// and decoding to tightly packed RGBA8. PNG and JPEG go through stb_image, WebP through libwebp.
// Reentrant; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvx::hd {

struct TextureImageProbe {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t format = 0;  // 0 PNG, 1 JPEG, 2 WebP
};

struct DecodedTextureImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

constexpr uint64_t kTextureImageLimit = 67108864;  // 64 MiB, encoded and decoded

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t decoded_budget, TextureImageProbe& probe,
                         std::string& error);
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t decoded_budget, DecodedTextureImage& image,
                          std::string& error);

// A replacement of a pack that could not be decoded. The first one of a pack (`slot` still
// empty) is kept in `slot` as "cannot decode replacement <path>: <reason>" and logged once;
// later ones only count where the caller counts them.
void note_replacement_decode_failure(std::string& slot, const std::string& path, const std::string& reason);

}  // namespace cvx::hd
