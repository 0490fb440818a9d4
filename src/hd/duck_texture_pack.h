/* The second texture-pack format (a "replacements" folder of images named by XXH3 keys, with
 * "dumps" and an optional config.yaml). Least version until that format is built: a pack of this
 * kind loads nothing, tracks nothing, matches nothing and dumps nothing; its information record
 * is zero with an empty message. Every HD texture session holds one, as the real format will. */
#ifndef CVX_HD_DUCK_TEXTURE_PACK_H
#define CVX_HD_DUCK_TEXTURE_PACK_H

#include <stddef.h>
#include <stdint.h>

#include "hd/hd_texture_decode_cache.h"
#include "hd/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTexturePack DuckTexturePack;

typedef struct DuckTexturePackInfo {
    const char* message;
    uint64_t entries;
    uint64_t duplicates;
    uint64_t notes;
    uint64_t dumps_queued;
    uint64_t pending_sources;
    uint64_t decoded;
    uint64_t evicted;
    uint64_t decoded_bytes;
} DuckTexturePackInfo;

typedef struct DuckTexturePixels {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    void* holder;
} DuckTexturePixels;

typedef struct DuckTextureMatch {
    uint64_t entry_id;
    int32_t origin_u, origin_v;
    int32_t width, height;
    int32_t part_u, part_v, part_w, part_h;
    int semi_transparent;
} DuckTextureMatch;

int duck_texture_pack_create(const char* root, DuckTexturePack** out_pack, char* error, size_t error_size);
void duck_texture_pack_destroy(DuckTexturePack* pack);
void duck_texture_pack_get_info(const DuckTexturePack* pack, DuckTexturePackInfo* info);
int duck_texture_pack_copy_tracking(DuckTexturePack* to, const DuckTexturePack* from);
int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* text, size_t size);
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats);
void duck_texture_pack_track_upload(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                    const uint16_t* vram, size_t vram_words);
void duck_texture_pack_reset_tracking(DuckTexturePack* pack);
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w,
                                 uint32_t h, const uint16_t* vram, size_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, size_t vram_words);
int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                  DuckTextureMatch* parts, int capacity, int* count);
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t entry_id);
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t entry_id, DuckTexturePixels* out);
void duck_texture_pixels_release(DuckTexturePixels* pixels);
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi, char* text,
                                size_t size);

#ifdef __cplusplus
}
#endif

#endif
