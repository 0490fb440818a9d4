/*
 * Identifies an encoded image by its leading bytes, checks its header against the size limits and,
 * for a decode, produces RGBA8 pixels. Probe and decode both start in read_header, so they refuse
 * the same headers with the same texts. Decode then sends WebP to libwebp and the other two
 * formats to stb_load_rgba, and fills the caller's image only after everything has succeeded.
 * Failures come back as false plus an error text, including a failed allocation.
 */
#include "hd/texture_image_decode.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "hd/stb_image_unit.h"
#include "platform/printable_text.h"

namespace cvx::hd {

namespace {

// Steps shared by probe and decode: kind, header, limits. Nothing is allocated for pixels here.
bool read_header(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe, std::string& error) {
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    probe = TextureImageProbe{};
    const auto fail = [&](const char* message) {
        error = message;
        return false;
    };
    if (!data || size == 0) return fail("texture image is empty");
    // This bound comes before the narrowing casts of size further on, which therefore lose
    // nothing.
    if (size > kTextureImageLimit) return fail("texture image exceeds 64 MiB encoded limit");
    int w = 0, h = 0;
    // Each signature test checks the length first, so a very short buffer falls through to the
    // last refusal without being read past its end.
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        if (!stb_info(data, size, &w, &h)) return fail("malformed PNG texture image header");
        probe.format = 0;
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        if (!stb_info(data, size, &w, &h)) return fail("malformed JPEG texture image header");
        probe.format = 1;
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, static_cast<size_t>(size), &features) != VP8_STATUS_OK)
            return fail("malformed WebP texture image header");
        if (features.has_animation) return fail("animated WebP texture images are unsupported");
        w = features.width;
        h = features.height;
        probe.format = 2;
    } else {
        return fail("texture image must be PNG, JPEG, or WebP");
    }
    if (w < 1 || h < 1 || w > 8192 || h > 8192) return fail("texture image dimensions exceed 8192 pixels per side");
    // The caller's budget can lower the limit but not raise it. 4096 x 4096 * 4 is exactly
    // 67108864 and passes; 8192 x 8192 is within the side limit but needs 268435456 bytes and is
    // refused.
    if (uint64_t(w) * uint64_t(h) * 4 > std::min(budget, kTextureImageLimit))
        return fail("texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    // Set last, so a refused header leaves width and height at 0, though format may already be
    // set.
    probe.width = w;
    probe.height = h;
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t decoded_budget, TextureImageProbe& probe,
                         std::string& error) {
    error.clear();
    return read_header(data, size, decoded_budget, probe, error);
}

bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t decoded_budget, DecodedTextureImage& image,
                          std::string& error) {
    error.clear();
    image = DecodedTextureImage{};
    TextureImageProbe probe;
    if (!read_header(data, size, decoded_budget, probe, error)) return false;
    const size_t bytes = size_t(probe.width) * size_t(probe.height) * 4;
    try {
        std::vector<uint8_t> pixels;
        if (probe.format == 2) {
            pixels.assign(bytes, 0);
            // The last argument is the row stride: rows are packed without padding, so 100 pixels
            // take 400 bytes.
            if (!WebPDecodeRGBAInto(data, static_cast<size_t>(size), pixels.data(), bytes, probe.width * 4)) {
                error = "malformed WebP texture image payload";
                return false;
            }
        } else {
            int w = 0, h = 0;
            uint8_t* decoded = stb_load_rgba(data, static_cast<size_t>(size), &w, &h);
            if (!decoded) {
                error = "malformed PNG/JPEG texture image payload";
                return false;
            }
            // The copy below reads `bytes`, computed from the probed size; a picture of another
            // size would make that length wrong.
            if (w != probe.width || h != probe.height) {
                stb_free(decoded);
                error = "texture dimensions changed during decode";
                return false;
            }
            try {
                // The decoder's buffer has no owner that frees it, so a throwing copy must release
                // it before the outer handler reports the failure.
                pixels.assign(decoded, decoded + bytes);
            } catch (...) {
                stb_free(decoded);
                throw;
            }
            stb_free(decoded);
        }
        image.width = probe.width;
        image.height = probe.height;
        image.pixels = std::move(pixels);
        return true;
    } catch (const std::bad_alloc&) {
        error = "texture image allocation failed";
        return false;
    }
}

// A filled slot doubles as the "already logged" mark, so clearing it lets the next failure be
// logged again.
void note_replacement_decode_failure(std::string& slot, const std::string& path, const std::string& reason) {
    if (!slot.empty()) return;
    slot = cvx::platform::printable_text("cannot decode replacement " + path + ": " +
                                         (reason.empty() ? "decode failed" : reason));
    std::fprintf(stderr, "corvantix: texture pack: %s; the original texture is drawn\n", slot.c_str());
}

}  // namespace cvx::hd
