/*
 * Turns a requested scale and the GPU and memory limits into plain numbers, without any GL call or
 * kept state. The budget text is parsed to bytes first, and that figure feeds the scale choice.
 * The choice is then handed to the functions that print it or put its reason bits into words.
 */
#include "gl/gl_scale.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kDefaultBudgetMiB = 2048;
}  // namespace

uint64_t gl_parse_vram_budget(const char* text) {
    if (!text || !*text) return kDefaultBudgetMiB * kMiB;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return kDefaultBudgetMiB * kMiB;
        // Once the value is past 16 Mi MiB, more digits can only be nonsense (and would overflow).
        if (v > 16777216ull) return kDefaultBudgetMiB * kMiB;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    // At most 167772169 MiB gets here, so the product fits 64 bits.
    return v * kMiB;
}

GlScaleChoice gl_choose_scale(int requested, int max_dim, uint64_t budget, const char* hires_env) {
    GlScaleChoice c{1, 0, 0, 0};
    int n = requested;
    if (n > 32) {
        n = 32;
        c.reason |= GL_CLAMP_CEILING;
    }
    if (n < 1) n = 1;
    while (n > 1) {
        const bool dim_bad = max_dim > 0 && n * 1024 > max_dim;
        // 1024 x 512 pixels at 8 bytes (colour plus depth-stencil) make 4 MiB at 1x, growing with
        // the square: 2048 MiB allows 22x (1936) but not 23x (2116).
        const bool mem_bad = budget != 0 && static_cast<uint64_t>(n) * n * 4 * kMiB > budget;
        if (!dim_bad && !mem_bad) break;
        if (dim_bad) c.reason |= GL_CLAMP_TEXTURE_LIMIT;
        if (mem_bad) c.reason |= GL_CLAMP_MEMORY_BUDGET;
        --n;
    }
    c.full_scale = n;
    const bool forced = hires_env && std::strcmp(hires_env, "1") == 0;
    const bool forbidden = hires_env && std::strcmp(hires_env, "0") == 0;
    if (requested > 1) {
        int m = requested > 32 ? 32 : requested;
        while (m > 1) {
            // Same search for a 512 x 320 area, 1310720 bytes at 1x. With a 16384 texture limit
            // and the default budget, a request for 32 gives 16 above but 32 here.
            const bool bad = (max_dim > 0 && (m * 512 > max_dim || m * 320 > max_dim)) ||
                             (budget != 0 && static_cast<uint64_t>(m) * m * 1310720ull > budget);
            if (!bad) break;
            --m;
        }
        if (m > 1) c.window_scale = m;
    }
    // Forcing cannot conjure a window: a request of 1 or less leaves window_scale at 0.
    c.use_window = !forbidden && c.window_scale > 0 && (forced || c.window_scale > c.full_scale);
    return c;
}

void gl_note_window_choice(int requested, const GlScaleChoice& choice, int max_dim, uint64_t budget) {
    std::printf("corvantix: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                requested, choice.full_scale, max_dim, static_cast<unsigned long long>(budget / kMiB),
                choice.window_scale);
    std::fflush(stdout);
}

// Each word carries its own trailing space, and text beyond `size` is cut off.
const char* gl_clamp_reason_words(int reason, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s%s%s", (reason & GL_CLAMP_TEXTURE_LIMIT) ? "texture limit " : "",
                  (reason & GL_CLAMP_MEMORY_BUDGET) ? "memory budget " : "", (reason & GL_CLAMP_CEILING) ? "ceiling " : "");
    return buffer;
}
