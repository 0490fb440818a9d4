// Per-channel pixel arithmetic on whole 32-bit words, written once for a single pixel and for four
// pixels in a vector register, so the per-pixel loops of the menu renderer and the frame filters
// run four pixels at a time without relying on the optimiser to find that on its own. Two 8-bit
// channels share one word in 16-bit lanes (0x00RR00BB and 0x00AA00GG), so products of two bytes
// never carry into the neighbouring lane.
#pragma once

#include <cstdint>
#include <cstring>

// The eight-pixel helpers are always inlined into the loops that use them, so no 256-bit vector is
// ever passed between functions built for different instruction sets; the compiler's note about
// that calling convention does not apply to the files that include this one (internal to the
// pixel loops), which is why it stays off for them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define CVX_PIXEL_INLINE inline __attribute__((always_inline))

namespace cvx::osd::px {

typedef uint32_t V4 __attribute__((vector_size(16)));
typedef uint16_t V8h __attribute__((vector_size(16)));
// Eight pixels: one register where the processor has 256-bit integer operations (the hot loops are
// built twice, for AVX2 and for the baseline, and the loader picks one), two otherwise.
typedef uint32_t V8 __attribute__((vector_size(32)));
typedef uint16_t V16h __attribute__((vector_size(32)));

template <typename V>
CVX_PIXEL_INLINE V loadv(const uint32_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
CVX_PIXEL_INLINE void storev(uint32_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

CVX_PIXEL_INLINE V4 load4(const uint32_t* p) { return loadv<V4>(p); }
CVX_PIXEL_INLINE void store4(uint32_t* p, const V4& v) { storev(p, v); }

// Multiplies every 16-bit lane by k (k and each lane at most 255, so no product leaves its lane).
// The vector forms multiply in 16-bit lanes, which every x86-64 processor does in one step.
CVX_PIXEL_INLINE uint32_t mul_lanes(uint32_t x, uint32_t k) { return x * k; }
CVX_PIXEL_INLINE V4 mul_lanes(const V4& x, uint32_t k) {
    return reinterpret_cast<V4>(reinterpret_cast<V8h>(x) * static_cast<uint16_t>(k));
}
CVX_PIXEL_INLINE V8 mul_lanes(const V8& x, uint32_t k) {
    return reinterpret_cast<V8>(reinterpret_cast<V16h>(x) * static_cast<uint16_t>(k));
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CVX_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define CVX_PIXEL_LOOP
#endif

// Per-byte average of a and b, rounding down.
template <typename T>
CVX_PIXEL_INLINE T average(const T& a, const T& b) {
    return (a & b) + ((a ^ b) >> 1 & 0x7F7F7F7Fu);
}

// Exact division by 255 of each 16-bit lane holding at most 255 * 255.
template <typename T>
CVX_PIXEL_INLINE T div255_lanes(const T& x) {
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Over-blend: each colour channel becomes (alpha * new + (255 - alpha) * old) / 255, truncated;
// the result is opaque. `src_rb` and `src_g` are alpha * (rgb & 0xFF00FF) and alpha * green.
template <typename T>
CVX_PIXEL_INLINE T blend_over(const T& old, uint32_t src_rb, uint32_t src_g, uint32_t inv_alpha) {
    const T rb = div255_lanes(mul_lanes(old & 0x00FF00FFu, inv_alpha) + src_rb);
    const T g = div255_lanes(mul_lanes((old >> 8) & 0xFFu, inv_alpha) + src_g);
    return 0xFF000000u | rb | (g << 8);
}

// Mix of a colour towards the input by f / 256: per colour byte h + (((i - h) * f) >> 8) with the
// signed difference shifted arithmetically, which equals (h * (256 - f) + i * f) >> 8 on
// non-negative lanes (at most 255 * 256). Byte 3 comes from the input.
template <typename T>
CVX_PIXEL_INLINE T mix_towards(const T& hist, const T& in, uint32_t f) {
    const uint32_t nf = 256u - f;
    const T rb = ((mul_lanes(hist & 0x00FF00FFu, nf) + mul_lanes(in & 0x00FF00FFu, f)) >> 8) & 0x00FF00FFu;
    const T g = ((mul_lanes((hist >> 8) & 0xFFu, nf) + mul_lanes((in >> 8) & 0xFFu, f)) >> 8) & 0xFFu;
    return (in & 0xFF000000u) | rb | (g << 8);
}

}  // namespace cvx::osd::px
