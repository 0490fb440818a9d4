// Texture-pack images come from whoever made the pack: probing and decoding any bytes must end
// in an image or a message, never a crash or a huge allocation.
#include <cstdint>
#include <string>

#include "hd/texture_image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cvx::hd::TextureImageProbe probe;
    cvx::hd::DecodedTextureImage image;
    std::string error;
    (void)cvx::hd::texture_image_probe(data, size, 1 << 22, probe, error);
    (void)cvx::hd::texture_image_decode(data, size, 1 << 22, image, error);
    return 0;
}
