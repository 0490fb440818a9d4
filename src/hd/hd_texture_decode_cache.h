/* The numeric-PNG pack's decode cache: replacement PNGs decoded to RGBA8 on demand by one
 * background worker, bounded by a byte budget with least-recently-used eviction, plus a parallel
 * preload that pins images. Pixels handed out carry a shared reference, so eviction never frees
 * pixels a draw still uses. */
#ifndef CVX_HD_TEXTURE_DECODE_CACHE_H
#define CVX_HD_TEXTURE_DECODE_CACHE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#endif

#include "hd/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTexturePixels {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    void* holder; /* owns one shared reference to the decoded image; null when empty */
} HdTexturePixels;

typedef struct HdTexturePreloadStats {
    int32_t images;      /* candidates */
    int32_t preloaded;
    int32_t over_cap;
    int32_t failed;
    int32_t worker_errors;
    uint64_t bytes;      /* resident preloaded bytes */
} HdTexturePreloadStats;

/* 1 ready, 0 queued or pending (or the queue is full), -1 unknown, ambiguous, failed or budget 0. */
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t crc, uint32_t clut_key);
/* 1 filled, 0 not ready, -1 failed. */
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t crc, uint32_t clut_key, HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
/* 1 every candidate resident, 0 some are not, -1 refused or failed. */
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats);

#ifdef __cplusplus
}

namespace cvx::hd {

struct DecodedImage {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

struct DecodeItem {
    int32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<DecodedImage> image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct DecodeCache {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = 67108864;
    uint64_t used = 0;
    uint64_t clock = 0;
    bool started = false;
    bool stop = false;
    // The first replacement that failed to decode, for the log and the pack's diagnostic.
    std::string decode_error;
};

// Reads a whole replacement image file of 1 byte to 64 MiB; false otherwise.
bool read_image_file(const std::string& path, std::vector<uint8_t>& out);

// Stops and joins the worker; queued keys are abandoned.
void decode_cache_stop(DecodeCache& cache);

// The first decode failure of a pack's replacements ("" when none).
std::string decode_cache_error(DecodeCache& cache);

}  // namespace cvx::hd

namespace psx_texpreload {
// Runs job(0..count-1) on the calling thread and up to threads-1 helpers; returns the number of
// jobs that threw.
uint64_t run(uint64_t count, uint32_t threads, const std::function<void(uint64_t)>& job);
}  // namespace psx_texpreload
#endif

#endif
