// Building and caching compositions.
#include "hd/hd_texture_composition.h"

#include <algorithm>
#include <cmath>

namespace cvx::hd {

namespace {

constexpr uint32_t kSideLimit = 8192;
// Applies twice in compose(): to one image and to the sum of all cached ones. For wide images it
// binds before the side limit: at 8192 pixels across and 4 bytes each, 2048 rows use it up.
constexpr uint64_t kByteLimit = 67108864;
constexpr size_t kEntryLimit = 256;

uint64_t composition_serial = 0;  // process-wide: keys stay unique across sessions

// The mask is part of the match because one draw yields different images while its parts are still
// decoding: with three parts, mask 3 (third missing) and mask 7 are separate entries. A hit also
// refreshes last_use, which eviction in compose() goes by.
std::shared_ptr<Composition> find(CompositionCache& cache, const std::vector<uint64_t>& keys, uint64_t mask,
                                  GpuHdTexturesDiag& counters) {
    for (const auto& c : cache.entries)
        if (c->part_mask == mask && c->part_keys == keys) {
            c->last_use = ++cache.clock;
            ++counters.composition_hits;
            return c;
        }
    return nullptr;
}

struct Rgba {
    uint8_t r, g, b, a;
};

// 0 transparent, else the output alpha (128 or 255).
int texel_class(const uint8_t* t, bool semi) {
    // c is zero only for pure black. In a semi-transparent part (0,0,0,0) and (0,0,0,255) both
    // vanish while (0,0,0,100) stays as half-transparent black; otherwise black with alpha 255
    // stays opaque.
    const int c = t[0] | t[1] | t[2], a = t[3];
    if (semi) {
        if (c == 0 && a == 0) return 0;
        if (a < 243) return 128;
        return c != 0 ? 255 : 0;  // opaque black is the transparent colour
    }
    return a >= 128 ? 255 : 0;
}

}  // namespace

// Looks in the cache twice: first for the complete image, which needs no decoded pixels, then for
// one made from just the parts decoded so far. On a second miss it paints the base layer and the
// parts. A partial image stays cached under its own mask, and later calls for the same draw move
// on to fuller ones. No lock is taken here, so calls sharing a cache must not overlap.
std::shared_ptr<Composition> compose(CompositionCache& cache, DuckTexturePack* pack, const HdTextureDrawQuery& q,
                                     const DuckTextureMatch* parts, int count, GpuHdTexturesDiag& counters) {
    if (count < 1 || count > 64 || !q.vram || q.mode > 2 || q.u_max < q.u_min || q.v_max < q.v_min) return nullptr;
    // Texels per 16-bit VRAM word: 4, 2 or 1 for modes 0, 1 and 2.
    const uint32_t s = 4u >> q.mode;
    const uint16_t* vram = q.vram;
    uint32_t n_pal = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    std::vector<uint16_t> palette(n_pal);
    // The palette row wraps at the right edge of VRAM: with clut_x 1020, entries 0 to 3 come from
    // columns 1020 to 1023 and entry 4 from column 0.
    for (uint32_t i = 0; i < n_pal; ++i) palette[i] = vram[size_t(q.clut_y & 511) * 1024 + ((q.clut_x + i) & 1023)];
    std::vector<uint64_t> keys;
    keys.reserve(5 + size_t(count) * 10);
    keys.push_back(uint64_t(q.mode) << 32 | uint64_t(q.page_y) << 16 | q.page_x);
    keys.push_back(uint64_t(q.u_min) | uint64_t(q.v_min) << 8 | uint64_t(q.u_max) << 16 | uint64_t(q.v_max) << 24);
    // Hashing the texels and the palette makes a changed VRAM content miss the cache even when the
    // draw's coordinates are the same. The width counts whole words: in mode 0, u 5 to 18 touches
    // words 1 to 4, so 4 words.
    keys.push_back(duck_texture_hash_rect(vram, 524288, uint16_t(q.page_x + q.u_min / s), uint16_t(q.page_y + q.v_min),
                                          uint16_t(q.u_max / s - q.u_min / s + 1), uint16_t(q.v_max - q.v_min + 1)));
    keys.push_back(duck_texture_hash_words_le(palette.data(), n_pal));
    const bool linear = duck_texture_pack_linear_filter(pack) != 0;
    keys.push_back(linear ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const DuckTextureMatch& p = parts[i];
        for (uint64_t v : {p.entry_id, uint64_t(uint32_t(p.origin_u)), uint64_t(uint32_t(p.origin_v)), uint64_t(p.width),
                           uint64_t(p.height), uint64_t(uint32_t(p.part_u)), uint64_t(uint32_t(p.part_v)),
                           uint64_t(uint16_t(p.part_w)), uint64_t(uint16_t(p.part_h)), uint64_t(p.key.semi_transparent)})
            keys.push_back(v);
    }
    // Shifting a 64-bit value by 64 is undefined, hence the special case. Three parts give 7.
    const uint64_t all = count == 64 ? ~0ull : (1ull << count) - 1;
    if (auto hit = find(cache, keys, all, counters)) return hit;

    std::vector<DuckTexturePixels> views(static_cast<size_t>(count), DuckTexturePixels{});
    struct Release {
        std::vector<DuckTexturePixels>& v;
        ~Release() {
            for (auto& p : v) duck_texture_pixels_release(&p);
        }
    } release{views};
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        // Asked again on each call that gets this far, so parts that were not ready have a chance
        // to join a later composition.
        duck_texture_pack_request_decode(pack, parts[i].entry_id);
        if (duck_texture_pack_acquire_decoded(pack, parts[i].entry_id, &views[size_t(i)]) == 1) ++ready;
    }
    if (ready == 0) return nullptr;
    // The base layer below indexes VRAM without wrapping, so a draw that crosses the right or
    // bottom edge gets no composition.
    if (q.u_max / s + q.page_x > 1023 || q.page_y + q.v_max > 511) return nullptr;
    uint64_t mask = 0;
    double sx = 1, sy = 1;
    for (int i = 0; i < count; ++i) {
        if (!views[size_t(i)].pixels) continue;
        mask |= 1ull << i;
        // Starting from 1, the scale never drops below native size. A 256-pixel image for a
        // 64-texel part gives 4, and the part with the largest ratio sets the scale for the whole
        // image.
        sx = std::max(sx, double(views[size_t(i)].width) / parts[i].width);
        sy = std::max(sy, double(views[size_t(i)].height) / parts[i].height);
    }
    if (auto hit = find(cache, keys, mask, counters)) return hit;
    const uint32_t eu = uint32_t(q.u_max) - q.u_min + 1, ev = uint32_t(q.v_max) - q.v_min + 1;
    const double wd = std::ceil(sx * eu), hd = std::ceil(sy * ev);
    // Compared as doubles, because converting an out-of-range double to uint32_t is undefined.
    if (wd > kSideLimit || hd > kSideLimit) return nullptr;
    const auto W = uint32_t(wd), H = uint32_t(hd);
    const uint64_t bytes = uint64_t(W) * H * 4;
    if (bytes > kByteLimit) return nullptr;

    // Drops the least recently used entries until a slot and enough bytes are free. The loop ends
    // because the new image alone fits the limit. A caller still holding a dropped composition
    // keeps it alive through its shared_ptr.
    while (!cache.entries.empty() && (cache.entries.size() > kEntryLimit - 1 || cache.bytes + bytes > kByteLimit)) {
        auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                       [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
        cache.bytes -= (*oldest)->pixels.size();
        cache.entries.erase(oldest);
    }
    auto c = std::make_shared<Composition>();
    c->part_keys = std::move(keys);
    c->part_mask = mask;
    c->width = W;
    c->height = H;
    c->pixels.assign(bytes, 0);
    ++counters.composition_builds;
    counters.composition_pixels += uint64_t(W) * H;

    // Base layer: the draw's own texture, nearest texel per output pixel.
    for (uint32_t y = 0; y < H; ++y) {
        // Samples at the pixel centre in integers, so the offset stays below ev. With ev 16 and H
        // 64, row 3 gives 7*16/128 = 0 and row 4 gives 9*16/128 = 1.
        const uint32_t v = q.v_min + uint32_t((uint64_t(2 * y + 1) * ev) / (2ull * H));
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t u = q.u_min + uint32_t((uint64_t(2 * x + 1) * eu) / (2ull * W));
            const uint16_t word = vram[size_t(q.page_y + v) * 1024 + q.page_x + u / s];
            uint16_t colour = word;
            if (q.mode == 0)
                colour = palette[(word >> ((u & 3) * 4)) & 15];
            else if (q.mode == 1)
                colour = palette[(word >> ((u & 1) * 8)) & 255];
            uint8_t* o = &c->pixels[(size_t(y) * W + x) * 4];
            // Widens 5 bits to 8 with rounding: 31 becomes 255 and 16 becomes 132.
            o[0] = uint8_t(((colour & 31) * 255 + 15) / 31);
            o[1] = uint8_t((((colour >> 5) & 31) * 255 + 15) / 31);
            o[2] = uint8_t((((colour >> 10) & 31) * 255 + 15) / 31);
            // Same three alpha values as texel_class(). Only the all-zero word is transparent;
            // black with bit 15 set stays visible at 128.
            o[3] = colour == 0 ? 0 : (colour & 0x8000) ? 128 : 255;
        }
    }
    // Parts in order; a later part paints over an earlier one.
    for (int i = 0; i < count; ++i) {
        const DuckTexturePixels& view = views[size_t(i)];
        if (!view.pixels) continue;
        const DuckTextureMatch& p = parts[i];
        const bool semi = p.key.semi_transparent != 0;
        const auto clampi = [](double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); };
        // Rounds outwards to a pixel range that may be slightly too large; the centre tests in the
        // loops decide. Clamping handles parts that reach beyond the draw.
        const auto x0 = uint32_t(clampi(std::floor(double(p.part_u - q.u_min) * W / eu), 0, W));
        const auto x1 = uint32_t(clampi(std::ceil(double(p.part_u + p.part_w - q.u_min) * W / eu), 0, W));
        const auto y0 = uint32_t(clampi(std::floor(double(p.part_v - q.v_min) * H / ev), 0, H));
        const auto y1 = uint32_t(clampi(std::ceil(double(p.part_v + p.part_h - q.v_min) * H / ev), 0, H));
        const int w = int(view.width), h = int(view.height);
        const auto texel = [&](int tx, int ty) {
            tx = std::clamp(tx, 0, w - 1);
            ty = std::clamp(ty, 0, h - 1);
            return view.pixels + size_t(ty) * view.stride + size_t(tx) * 4;
        };
        for (uint32_t y = y0; y < y1; ++y) {
            const double tv = (y + 0.5) * ev / H + q.v_min;
            // The half-open test gives a pixel on the border of two adjoining parts to just one of
            // them.
            if (!(p.part_v <= tv && tv < p.part_v + p.part_h)) continue;
            for (uint32_t x = x0; x < x1; ++x) {
                const double tu = (x + 0.5) * eu / W + q.u_min;
                if (!(p.part_u <= tu && tu < p.part_u + p.part_w)) continue;
                // Measured from the origin of the whole replaced texture, not from the part. With
                // origin 0, width 64 and a 256-pixel image, tu 10.125 gives fx 40.5, texel 40.
                const double fx = (tu - p.origin_u) * w / p.width, fy = (tv - p.origin_v) * h / p.height;
                const uint8_t* t = texel(int(std::floor(fx)), int(std::floor(fy)));
                uint8_t* o = &c->pixels[(size_t(y) * W + x) * 4];
                const int cls = texel_class(t, semi);
                if (cls == 0) {
                    // A transparent replacement texel also erases the base layer; otherwise the
                    // original texture would show through the hole.
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                o[3] = uint8_t(cls);
                if (!linear) {
                    o[0] = t[0], o[1] = t[1], o[2] = t[2];
                    continue;
                }
                // Texel centres lie at half positions: fx 40.25 gives gx 39.75, which blends texel
                // 39 at 0.25 with texel 40 at 0.75.
                const double gx = fx - 0.5, gy = fy - 0.5;
                const double bx = std::floor(gx), by = std::floor(gy), dx = gx - bx, dy = gy - by;
                const int ix = int(bx), iy = int(by);
                const uint8_t* n4[4] = {texel(ix, iy), texel(ix + 1, iy), texel(ix, iy + 1), texel(ix + 1, iy + 1)};
                const double wt[4] = {(1 - dx) * (1 - dy), dx * (1 - dy), (1 - dx) * dy, dx * dy};
                double sum = 0, ch[3] = {0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    // Neighbours of another alpha class are left out and the rest is renormalised
                    // by sum, so the hidden colour of transparent texels does not bleed into
                    // edges.
                    if (texel_class(n4[k], semi) != cls) continue;
                    sum += wt[k];
                    for (int j = 0; j < 3; ++j) ch[j] += wt[k] * n4[k][j];
                }
                for (int j = 0; j < 3; ++j)
                    o[j] = sum > 0 ? uint8_t(std::clamp(ch[j] / sum + 0.5, 0.0, 255.0)) : t[j];
            }
        }
    }
    c->key = ++composition_serial | (1ull << 63);
    c->last_use = ++cache.clock;
    // Added only once fully painted. bytes equals pixels.size(), the amount eviction subtracts
    // later.
    cache.entries.push_back(c);
    cache.bytes += bytes;
    return c;
}

}  // namespace cvx::hd
