// Compositions: one RGBA8 image for a draw that several replacement parts of the second pack
// format cover. The draw's own PS1 texture, upscaled, is the base layer; every decoded part is
// painted over it at the largest replacement scale. Cached by everything that went into them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hd/duck_texture_pack.h"
#include "hd/gpu_hd_textures.h"

namespace cvx::hd {

struct Composition {
    std::vector<uint64_t> part_keys;
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t key = 0;  // serial | 2^63: never equal to an entry id
    uint64_t last_use = 0;
    uint64_t part_mask = 0;
};

struct CompositionCache {
    std::vector<std::shared_ptr<Composition>> entries;
    uint64_t bytes = 0;
    uint64_t clock = 0;  // survives clear()
    void clear() {
        entries.clear();
        bytes = 0;
    }
};

// The composition for the draw q covered by parts[0..count); empty when none can be made (no part
// decoded yet, the draw leaves VRAM, or the image would be too large).
std::shared_ptr<Composition> compose(CompositionCache& cache, DuckTexturePack* pack, const HdTextureDrawQuery& q,
                                     const DuckTextureMatch* parts, int count, GpuHdTexturesDiag& counters);

}  // namespace cvx::hd
