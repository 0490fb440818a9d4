/* Names of the second texture-pack format: every replacement image is named after the PS1
 * texture it replaces (source kind, pixel format, XXH3-64 texel and palette hashes, the hashed VRAM
 * rectangle, the texture's place inside it and the palette range it uses). Packs and tools of the
 * program that defined the format depend on these names bit for bit, so the grammar, the format
 * strings and the hashed words are kept exactly, quirks included. Pure text and arithmetic. */
#ifndef CVX_HD_DUCK_TEXTURE_KEY_H
#define CVX_HD_DUCK_TEXTURE_KEY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTextureKey {
    uint64_t texture_hash;
    uint64_t palette_hash;   /* 0 for direct-colour keys */
    uint16_t source_width;   /* VRAM words, 1..1024 */
    uint16_t source_height;  /* rows, 1..512 */
    uint16_t offset_x;       /* texels */
    uint16_t offset_y;
    uint16_t width;          /* texels */
    uint16_t height;
    uint8_t kind;            /* 0 texupload, 1 texpage */
    uint8_t format;          /* 0 P4, 1 P8, 2 C16 */
    uint8_t semi_transparent;
    uint8_t palette_min;
    uint8_t palette_max;
} DuckTextureKey;

/* 1 and *key filled when name is a valid replacement name (optionally with an image extension);
 * 0 and *key untouched otherwise. Never throws. */
int duck_texture_parse_name(const char* name, DuckTextureKey* key);
/* Canonical name (no extension) of key into buffer. 1 when key is valid and the text fitted; 0
 * otherwise (an invalid key leaves buffer untouched, a cut text stays cut). */
int duck_texture_format_name(const DuckTextureKey* key, char* buffer, size_t size);

/* XXH3-64 (seed 0) of count 16-bit words, each low byte first. 0 for null words with a non-zero
 * count and for more than the whole of VRAM (524,288 words). */
uint64_t duck_texture_hash_words_le(const uint16_t* words, size_t count);
/* The same over a VRAM rectangle, row by row; 0 for a rectangle that leaves VRAM (no wrap). */
uint64_t duck_texture_hash_rect(const uint16_t* vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height);

#ifdef __cplusplus
}

#include <string>

namespace cvx::hd::duck {

bool valid_key(const DuckTextureKey& key);
bool valid_utf8(const std::string& text);
// The canonical text, the identity of a pack entry; empty for an invalid key.
std::string stem(const DuckTextureKey& key);
// ".png", ".jpg", ".jpeg" or ".webp" as the extension of the last path component, any ASCII case.
bool image_extension(const std::string& path);
bool number16(const std::string& text, uint16_t& out);
bool number32(const std::string& text, uint32_t& out);
bool number64_hex(const std::string& text, uint64_t& out);

// Palette words a key's palette hash covers for a CLUT at column clut_x: 0 when the CLUT row cannot
// hold them. The count always starts at the CLUT's first entry, not at palette_min (kept as the
// format's packs expect).
uint32_t palette_hash_words(uint8_t format, uint8_t palette_min, uint8_t palette_max, uint32_t clut_x);

}  // namespace cvx::hd::duck
#endif

#endif
