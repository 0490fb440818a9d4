/* The second texture-pack format: a "replacements" folder of images named by XXH3 keys (see
 * duck_texture_key.h), a "dumps" folder and an optional config.yaml. Every HD texture session holds
 * one. */
#ifndef CVX_HD_DUCK_TEXTURE_PACK_H
#define CVX_HD_DUCK_TEXTURE_PACK_H

#include <stddef.h>
#include <stdint.h>

#include "hd/duck_texture_key.h"
#include "hd/hd_texture_decode_cache.h"
#include "hd/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTexturePack DuckTexturePack;

typedef struct DuckTexturePackInfo {
    const char* root;    /* valid until the next get_info on the pack or its destruction */
    const char* message; /* notes, then the run-time error, then the worker's dump error */
    /* The first replacement that failed to decode ("" when none; logged once when it happened);
     * valid as root is. */
    const char* decode_error;
    uint64_t entries;
    uint64_t duplicates;
    uint64_t notes;
    uint64_t dumps_queued;
    uint64_t pending_sources;
    uint64_t pending_records;
    uint64_t snapshot_bytes;
    uint64_t decoded;
    uint64_t evicted;
    uint64_t decoded_bytes;
} DuckTexturePackInfo;

/* config.yaml options, in the file's documented order. */
typedef struct DuckTexturePackConfig {
    uint16_t max_vram_write_splits;
    uint16_t max_vram_write_coalesce_width;
    uint16_t max_vram_write_coalesce_height;
    uint16_t dump_texture_width_threshold;
    uint16_t dump_texture_height_threshold;
    uint16_t dump_vram_write_width_threshold;
    uint16_t dump_vram_write_height_threshold;
    uint8_t dump_texture_pages;
    uint8_t dump_full_texture_pages;
    uint8_t dump_texture_force_alpha_channel;
    uint8_t dump_vram_write_force_alpha_channel;
    uint8_t dump_c16_textures;
    uint8_t reduce_palette_range;
    uint8_t convert_copies_to_writes;
    uint8_t replacement_scale_linear_filter;
} DuckTexturePackConfig;

typedef struct DuckTexturePixels {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    void* holder;
} DuckTexturePixels;

/* One replacement part of a draw, in page texels. */
typedef struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t entry_id;  /* entry position + 1 */
    const char* path;   /* owned by the pack */
    int32_t origin_u, origin_v;  /* where the replacement's texture starts (may lie outside the page) */
    uint16_t width, height;      /* the replacement's texture size */
    int32_t part_u, part_v;      /* the covered rectangle */
    int16_t part_w, part_h;
} DuckTextureMatch;

int duck_texture_pack_create(const char* root, DuckTexturePack** out_pack, char* error, size_t error_size);
void duck_texture_pack_destroy(DuckTexturePack* pack);
void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info);
void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* config);
int duck_texture_pack_linear_filter(const DuckTexturePack* pack);
uint64_t duck_texture_pack_revision(const DuckTexturePack* pack);
void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes);
int duck_texture_pack_copy_tracking(DuckTexturePack* to, const DuckTexturePack* from);
/* Queues every pending region and waits until all dumps are written: 1, or -1 with the error text. */
int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* text, size_t size);
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats);
/* 1 when the upload is now tracked; the area is invalidated first in every case. */
int duck_texture_pack_track_upload(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t* vram, size_t vram_words);
void duck_texture_pack_reset_tracking(DuckTexturePack* pack);
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w,
                                 uint32_t h, const uint16_t* vram, size_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, size_t vram_words);
/* 1 parts written (texpage parts first, then larger replacements), 0 none, 2 ambiguous, -1 refused
 * (budget, more than 64 parts, capacity too small). */
int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                  DuckTextureMatch* parts, int capacity, int* count);
/* The one part covering the whole draw: 1 found, 0 none, 2 several or ambiguous, -1 refused. */
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi,
                                 DuckTextureMatch* out);
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t entry_id);
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t entry_id, DuckTexturePixels* out);
void duck_texture_pixels_release(DuckTexturePixels* pixels);
/* Records what a textured draw used, for dumping: 1 added or changed, 0 nothing, -1 error (text). */
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi, char* text,
                                size_t size);
/* Queues every pending region now, keeping the records: 1, or -1 with the error text. */
int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* text, size_t size);
/* Starts a new, empty dump history and clears the error texts. */
void duck_texture_pack_reset_dump(DuckTexturePack* pack);

#ifdef __cplusplus
}
#endif

#endif
