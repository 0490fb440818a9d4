/* The HD texture session: the one front door of texture replacement. It owns at most one loaded
 * texture-pack folder and answers the GPU front end, the OpenGL renderer, save states, the mod
 * runtime and the debug server. The diagnostics record holds raw texts (the pack root and pack
 * messages can contain quotes and backslashes): whoever turns it into JSON escapes them. */
#ifndef CVX_HD_GPU_HD_TEXTURES_H
#define CVX_HD_GPU_HD_TEXTURES_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/ext/hd_texture_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuHdTexturesDiag {
    const char* root;
    uint32_t active;
    uint32_t replacements;
    uint32_t dump;
    uint32_t format; /* 1 Hashes.ini pack present, 2 second format only */
    uint64_t draw_queries;
    uint64_t matched_draws;
    uint64_t ready_draws;
    uint64_t applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char* diagnostic;
    uint64_t pending_dump_sources;
    uint64_t composition_hits;
    uint64_t composition_builds;
    uint64_t composition_pixels;
    uint64_t gl_uploads;
    uint64_t gl_evictions;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
} GpuHdTexturesDiag;

typedef struct GpuHdTextureImage {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint64_t key;
    uint64_t generation;
    int32_t u_origin;
    int32_t v_origin;
    int32_t source_width;
    int32_t source_height;
    int32_t kind; /* 1 exact key, 5 index key, 2/3 second format single part, 4 composition */
    void* owner;
} GpuHdTextureImage;

int gpu_hd_textures_configure(const char* root, int replacements, int dumps, char* error, size_t error_size);
int gpu_hd_textures_reload(char* error, size_t error_size);
void gpu_hd_textures_shutdown(void);
int gpu_hd_textures_replacements_enabled(void);
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_suppress_dumps(int flag);
void gpu_hd_textures_get_diag(GpuHdTexturesDiag* out);
uint64_t gpu_hd_textures_generation(void);

void gpu_hd_textures_reset_tracking(void);
void gpu_hd_textures_restage(void);
void gpu_hd_textures_bind_vram(const uint16_t* vram);
int gpu_hd_textures_debug_uploads_at(int32_t x, int32_t y, char* text, size_t size);

/* The Hashes.ini keys of the textured draws the OpenGL renderer offered since the first call,
 * as JSON objects ("key", "file", "index_file" for 4- and 8-bit, "bits", "upload", "draws",
 * "in_pack"), in the order first seen, at most 256. The first call starts the recording; `clear`
 * empties it after the answer. Returns the objects written, -1 without a Hashes.ini pack. */
int gpu_hd_textures_debug_draw_keys(int clear, char* text, size_t size, int* was_armed, uint64_t* dropped);

/* uv: u0, v0, u1, v1, inclusive, before the texture window. */
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv,
                                    uint32_t texture_window, int semi, GpuHdTextureImage* out);
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv,
                                 uint32_t texture_window, int semi, GpuHdTextureImage* out);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);

#ifdef __cplusplus
}
#endif

#endif
