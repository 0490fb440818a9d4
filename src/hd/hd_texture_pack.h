/* The numeric-PNG texture pack: a folder of PNG files named by the 64-bit key of the PS1 texture
 * each replaces (upload CRC-32 high, CLUT key low) with an optional Hashes.ini, the tracking of
 * the uploads the game makes into VRAM, the matching of a draw to a replacement, and the HDT1
 * blob that carries the tracking through save states. Entry points accept a null pack. */
#ifndef CVX_HD_TEXTURE_PACK_H
#define CVX_HD_TEXTURE_PACK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTexturePack HdTexturePack;

typedef struct HdTexturePackInfo {
    const char* root;
    const char* replacement_dir;
    uint64_t png_count;
    uint64_t replacements; /* entries that are not ambiguous */
    uint64_t ambiguous;
    uint64_t ini_keys;
} HdTexturePackInfo;

typedef struct HdTextureEntryInfo {
    uint32_t crc;
    uint32_t clut_key;
    const char* path;
    const char* ini_value;
} HdTextureEntryInfo;

/* One textured draw as the packs see it. */
typedef struct HdTextureDrawQuery {
    uint16_t page_x;
    uint16_t page_y;
    uint8_t mode; /* 0 4-bit, 1 8-bit, 2 15-bit */
    uint8_t u_min;
    uint8_t u_max;
    uint8_t v_min;
    uint8_t v_max;
    uint16_t clut_x;
    uint16_t clut_y;
    const uint16_t* vram;
    uint64_t vram_words;
} HdTextureDrawQuery;

typedef struct HdTextureMatch {
    uint32_t crc;
    uint32_t clut_key;
    const char* path;
    const char* ini_value;
    uint64_t serial;
    uint16_t upload_width;
    uint16_t upload_height;
    uint16_t origin_x;
    uint16_t origin_y;
} HdTextureMatch;

#define HD_TEXTURE_CLUT_INDEX 0xFFFFFFFFu

/* 1 with the pack stored through out_pack; 0 with null stored and the message in `error`. */
int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, size_t error_size);
/* The same; `holds_no_image` (optional) is set to 1 when the folder was refused only because it
 * holds no replacement image yet (a Hashes.ini alone, the usual first step of a pack, or beside
 * an empty replacement folder), else 0. */
int hd_texture_pack_create_checked(const char* root, HdTexturePack** out_pack, char* error, size_t error_size,
                                   int* holds_no_image);
void hd_texture_pack_destroy(HdTexturePack* pack);
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info);
/* 1 found, 2 ambiguous, 0 none, 0xFFFFFFFF null pack. */
uint32_t hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t crc, uint32_t clut_key, HdTextureEntryInfo* info);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t crc);

/* Standard CRC-32 over 16-bit words fed low byte first; 0 for no words. */
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
/* CRC-32 of the 16 (mode 0) or 256 (mode 1) CLUT words, wrapping within the row; 0 otherwise. */
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint32_t clut_x, uint32_t clut_y, int mode);

/* Upload tracking. */
int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 const uint16_t* words, size_t word_count, uint32_t* out_crc);
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
/* JSON objects, one per upload whose fragment holds (x, y), newest first; returns the count. The
 * texts are numbers only, so nothing needs escaping. */
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, size_t size);

/* Matching: 1 matched, 0 none, 2 ambiguous, 0xFFFFFFFF the query cannot be matched. */
uint32_t hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* match);
uint32_t hd_texture_pack_match_draw(const HdTexturePack* pack, uint32_t texpage, uint16_t clut_x, uint16_t clut_y,
                                    uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                                    const uint16_t* vram, size_t vram_words, HdTextureMatch* match);

/* The key a draw is looked up with, whether or not the pack has an image for it: the CRC of the
 * one tracked upload whose intact fragments hold every sampled word, and the draw's CLUT hash (0
 * for 15-bit). 1 found, 0 no single upload holds the draw, 2 two uploads do, 0xFFFFFFFF the
 * query cannot be asked about. */
typedef struct HdTextureDrawKey {
    uint32_t crc;
    uint32_t clut_key;
    uint64_t serial;
    uint16_t upload_width;
    uint16_t upload_height;
    uint8_t mode;        /* 0 4-bit, 1 8-bit, 2 15-bit */
    uint8_t exact_entry; /* the pack has an image of exactly this key */
    uint8_t index_entry; /* the pack has the upload's palette-independent "index" image */
} HdTextureDrawKey;
uint32_t hd_texture_pack_draw_key(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureDrawKey* key);

/* HDT1 tracking-state blob; the saved buffer comes from malloc and is released with free(). */
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, uint64_t* out_size);
int hd_texture_pack_tracking_state_check(const uint8_t* data, uint64_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, uint64_t size);

#ifdef __cplusplus
}
#endif

#endif
