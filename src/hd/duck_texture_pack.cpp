// Least version of the second pack format: an empty pack (see the header).
#include "hd/duck_texture_pack.h"

struct DuckTexturePack {
    int unused = 0;
};

extern "C" {

int duck_texture_pack_create(const char*, DuckTexturePack** out_pack, char* error, size_t error_size) {
    if (error && error_size) error[0] = '\0';
    if (!out_pack) return 0;
    *out_pack = new DuckTexturePack;
    return 1;
}
void duck_texture_pack_destroy(DuckTexturePack* pack) { delete pack; }
void duck_texture_pack_get_info(const DuckTexturePack*, DuckTexturePackInfo* info) {
    if (!info) return;
    *info = DuckTexturePackInfo{};
    info->message = "";
}
int duck_texture_pack_copy_tracking(DuckTexturePack* to, const DuckTexturePack* from) { return to && from ? 1 : 0; }
int duck_texture_pack_flush_dumps(DuckTexturePack*, char* text, size_t size) {
    if (text && size) text[0] = '\0';
    return 0;
}
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t, uint32_t, HdTexturePreloadStats* stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    return pack ? 1 : -1;
}
void duck_texture_pack_track_upload(DuckTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*,
                                    size_t) {}
void duck_texture_pack_reset_tracking(DuckTexturePack*) {}
void duck_texture_pack_invalidate(DuckTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t) {}
int duck_texture_pack_begin_copy(DuckTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 const uint16_t*, size_t) {
    return 0;
}
int duck_texture_pack_end_copy(DuckTexturePack*, const uint16_t*, size_t) { return 0; }
int duck_texture_pack_match_parts(DuckTexturePack*, const HdTextureDrawQuery*, int, DuckTextureMatch*, int,
                                  int* count) {
    if (count) *count = 0;
    return 0;
}
int duck_texture_pack_request_decode(DuckTexturePack*, uint64_t) { return -1; }
int duck_texture_pack_acquire_decoded(DuckTexturePack*, uint64_t, DuckTexturePixels* out) {
    if (out) *out = DuckTexturePixels{};
    return -1;
}
void duck_texture_pixels_release(DuckTexturePixels* pixels) {
    if (pixels) *pixels = DuckTexturePixels{};
}
int duck_texture_pack_dump_draw(DuckTexturePack*, const HdTextureDrawQuery*, int, char* text, size_t size) {
    if (text && size) text[0] = '\0';
    return 0;
}

}  // extern "C"
