// HD replacement textures on GL: the byte-budgeted texture cache with least-recently-used
// eviction, the lookup of a textured draw, and HD texture mode (which makes the CPU copy of VRAM
// the 1x authority).
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "hd/gpu_hd_textures.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif

namespace glr {

namespace {

// A slot is free exactly when tex is 0, so resetting it to HdEntry{} is what releases it. key and
// generation together identify an image, and last_use is a clock stamp, not a time.
struct HdEntry {
    uint64_t generation, key, last_use;
    GLuint tex;
    uint64_t bytes;
    uint32_t w, h;
};
constexpr int kEntries = 4096, kHints = 8192;
HdEntry s_hd_gl_cache[kEntries];
// Holds a cache index plus one, so a zeroed table means no hint. The largest value, 4096, fits
// int16_t.
int16_t s_hd_gl_hint[kHints];
uint64_t s_hd_gl_cache_clock = 0, s_hd_gl_cache_bytes = 0;
// 0 means the setting has not been read yet, and hd_gl_budget fills it on demand.
uint64_t s_budget = 0;

gl_renderer_hd_recorder_fn s_hd_recorder = nullptr;
void record(const char* call, long long arg) {
    if (s_hd_recorder) s_hd_recorder(call, arg);
}

// Maps an image to one of 8192 hint slots: the shift by 51 leaves 64 - 51 = 13 bits, so kHints
// must stay 2^13. Different images may share a slot.
int hint_slot(uint64_t key, uint64_t generation) {
    const uint64_t h = ((generation * 0x9E3779B97F4A7C15ull) ^ key) * 0xD6E8FEB86659FD93ull;
    return static_cast<int>(h >> 51);  // top 13 bits
}

// Draws out whatever may still name an HD texture. The window queue goes last, so an entry queued
// while the two batches flush is drained as well.
void flush_for_hd(int site) {
    batch_site_note(0, site);
    flush_flat_batch();
    batch_site_note(1, site);
    flush_tex_batch();
    hiw_flush_queue();  // the window's queue names textures too
}

}  // namespace

uint64_t hd_gl_budget() {
    if (s_budget) return s_budget;
    long long mib = 2048;
    if (const char* v = std::getenv("PSX_HD_GL_CACHE_MIB")) {
        char* end = nullptr;
        const long long asked = std::strtoll(v, &end, 10);
        // An empty value or trailing text such as "512MB" is not a number and gives 2048, while
        // "32" is a number and is raised to 64.
        const bool number = end != v && *end == '\0';
        mib = number ? asked : mib;
        if (mib < 64) mib = 64;
        if (mib > 16384) mib = 16384;
        // A bound that is not taken as written is said, with the one taken instead.
        if (!number || mib != asked)
            std::fprintf(stderr, "corvantix: PSX_HD_GL_CACHE_MIB=%s is not a size from 64 to 16384 MiB; the HD texture "
                                 "cache keeps %lld MiB\n",
                         v, mib);
    }
    s_budget = static_cast<uint64_t>(mib) << 20;
    return s_budget;
}

// Returns the cache index or -1. It tries the hint, then scans every slot, and leaves last_use
// alone, so a mere query does not protect an entry from eviction.
int hd_gl_find(uint64_t key, uint64_t generation) {
    const int slot = hint_slot(key, generation);
    const int hinted = s_hd_gl_hint[slot] - 1;
    // A hint may be stale or belong to a colliding image, so the entry itself has to match before
    // it is believed.
    if (hinted >= 0 && s_hd_gl_cache[hinted].tex && s_hd_gl_cache[hinted].key == key &&
        s_hd_gl_cache[hinted].generation == generation)
        return hinted;
    for (int i = 0; i < kEntries; ++i) {
        const HdEntry& e = s_hd_gl_cache[i];
        if (e.tex && e.key == key && e.generation == generation) {
            s_hd_gl_hint[slot] = static_cast<int16_t>(i + 1);
            return i;
        }
    }
    return -1;
}

/* The GL texture of a replacement image: a cache hit, or an upload after evicting what the
 * budget needs. 0 when the image cannot be used. */
GLuint hd_gl_texture_for(const GpuHdTextureImage* img) {
    const int hit = hd_gl_find(img->key, img->generation);
    if (hit >= 0) {
        s_hd_gl_cache[hit].last_use = ++s_hd_gl_cache_clock;
        return s_hd_gl_cache[hit].tex;
    }
    // Stays -1 when every slot is taken, which forces at least one eviction below.
    int slot = -1;
    for (int i = 0; i < kEntries && slot < 0; ++i)
        if (!s_hd_gl_cache[i].tex) slot = i;
    // Rows must be tightly packed, since the upload reads them with a row length of 0.
    if (!img->pixels || !img->width || !img->height || img->source_width <= 0 || img->source_height <= 0 ||
        img->stride != img->width * 4u || static_cast<int>(img->width) > s_gl_max_dim ||
        static_cast<int>(img->height) > s_gl_max_dim)
        return 0;
    const uint64_t size = static_cast<uint64_t>(img->height) * img->stride;
    const uint64_t budget = hd_gl_budget();
    // An image larger than the whole budget is turned away before it can empty the cache for
    // nothing.
    if (size > budget) return 0;
    bool flushed = false;
    // Evicts the oldest entry until there is a slot and room: with a 64 MiB budget and 60 MiB
    // held, an 8 MiB image needs the total down to 56 MiB or less.
    while (slot < 0 || s_hd_gl_cache_bytes + size > budget) {
        int lru = -1;
        for (int i = 0; i < kEntries; ++i)
            if (s_hd_gl_cache[i].tex && (lru < 0 || s_hd_gl_cache[i].last_use < s_hd_gl_cache[lru].last_use)) lru = i;
        if (lru < 0) return 0;
        if (!flushed) {
            flush_for_hd(3662);  // a queued draw may still name the texture
            flushed = true;
        }
        HdEntry& e = s_hd_gl_cache[lru];
        glDeleteTextures(1, &e.tex);
        gpu_hd_textures_note_gl_cache(1);
        s_hd_gl_cache_bytes -= e.bytes;
        // Hints to this slot are left in place, because hd_gl_find checks the entry behind a hint.
        e = HdEntry{};
        slot = lru;
    }
    // Clears older errors so that the check after the upload reports on this texture alone.
    gl_drain_errors();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (s_tex_aniso > 1) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(s_tex_aniso));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(img->width), static_cast<GLsizei>(img->height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, img->pixels);
    // The minifying filter samples between mip levels, so the chain is built from the level just
    // uploaded.
    if (p_glGenerateMipmap) p_glGenerateMipmap(GL_TEXTURE_2D);
    const GLenum err = glGetError();
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    gl_drain_errors();
    // A failed upload leaves no entry and no byte count behind, though entries evicted for it stay
    // gone.
    if (err != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    s_hd_gl_cache_bytes += size;
    s_hd_gl_cache[slot] = HdEntry{img->generation, img->key, ++s_hd_gl_cache_clock, tex, size, img->width, img->height};
    s_hd_gl_hint[hint_slot(img->key, img->generation)] = static_cast<int16_t>(slot + 1);
    gpu_hd_textures_note_gl_cache(0);
    return tex;
}

uint64_t hd_gl_cache_bytes() { return s_hd_gl_cache_bytes; }

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_hd_testing_set_recorder(gl_renderer_hd_recorder_fn recorder) { s_hd_recorder = recorder; }

/* Callers outside the renderer that need the public VRAM copy current and the GL context: the
 * render thread is held exactly as for the renderer's own direct work. */
void gl_renderer_render_thread_sync(const char* reason) {
    record("sync", 0);
    gl_rth_acquire(reason && *reason ? reason : "?");
}

// Either output pointer may be null, and a miss writes 0 to those given.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, uint32_t* width, uint32_t* height) {
    record("cached", static_cast<long long>(key));
    const int i = hd_gl_find(key, generation);
    if (width) *width = i >= 0 ? s_hd_gl_cache[i].w : 0;
    if (height) *height = i >= 0 ? s_hd_gl_cache[i].h : 0;
    return i >= 0;
}

// Queued draws go out before the textures they name are deleted. Without a context the names are
// just forgotten.
void gl_renderer_clear_hd_texture_cache(void) {
    record("clear", 0);
    GL_RTH_HOLD("clear_hd_texture_cache");
    if (s_raster_ok) flush_for_hd(3627);
    for (HdEntry& e : s_hd_gl_cache) {
        if (e.tex && s_ctx) glDeleteTextures(1, &e.tex);
        e = HdEntry{};
    }
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    s_hd_gl_cache_bytes = 0;
    s_budget = 0;  // an emptied cache takes the budget its setting gives now
}

// Moves the authority over VRAM between the GPU and the CPU copy. The contents are brought across
// while the old mode is still set, and the flag changes after that. Asking for the current mode
// does nothing.
void gl_renderer_set_hd_texture_mode(int on) {
    record("mode", on);
    GL_RTH_HOLD("set_hd_texture_mode");
    const int want = on ? 1 : 0;
    if (want == s_hd_native_authority) return;
    if (s_raster_ok) {
        flush_for_hd(7041);
        flush_uploads_if_any();
        if (want) ensure_cpu();
        else gl_renderer_restage_vram_after_savestate();
    }
    s_hd_native_authority = want;
    // Dirty marks from the old mode do not carry over into the new one.
    s_cpu_dirty.valid = 0;
    s_gpu_dirty = 0;
}

}  // extern "C"
