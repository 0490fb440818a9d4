/* Shared state and inner routines of the software rasteriser. Only the rasteriser's own source
 * files include this header; everyone else goes through sw_renderer.h or the backend table. */
#ifndef CVX_GPU_SW_SW_INTERNAL_H
#define CVX_GPU_SW_SW_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "gpu/gpu_vram_dirty.h"
#include "gpu/sw/sw_renderer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The per-pixel routines must be inlined into the span loops: a call per pixel costs more
 * than the work it does. */
#if defined(__GNUC__)
#define SW_HOT inline __attribute__((always_inline))
#define SW_ALWAYS_INLINE __attribute__((always_inline))
#else
#define SW_HOT inline
#define SW_ALWAYS_INLINE
#endif

namespace swr {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kWideSlots = 4;

/* Module state (one instance). */
extern uint16_t* g_vram;
extern int g_scale;
extern uint16_t* g_hr;
extern int g_hr_w, g_hr_h;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled, g_semi_trans_mode;
extern int g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter_req, g_texture_filter;
extern int g_faithful_authority;
extern int g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3];
extern int g_perspective_valid;
extern float g_perspective_q[3];
extern uint32_t g_perspective_triangles;
extern int32_t g_uv_lim[4]; /* u_min, v_min, u_max, v_max */

/* Native-wide state. */
extern uint16_t* g_wide_surf[kWideSlots];
extern int g_wide_base[kWideSlots];
extern uint16_t* g_wide_cur;
extern int g_wide_cur_base;
extern int g_wide_w, g_wide_off;
extern int view_enabled, view_shift, view_pad_left, view_pad_right;

/* The destination of every raster routine. A pixel is written only inside 0..width-1,
 * 0..height-1 and the clip rectangle; nothing wraps. */
struct SwRasterTarget {
    uint16_t* pixels;
    int32_t width;
    int32_t height;
    int32_t scale;
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
};

/* Pass targets; the scaled and wide ones return false when that pass does not run. */
SwRasterTarget target_1x();
bool target_scaled(SwRasterTarget* t);
bool target_wide(SwRasterTarget* t);
/* D of the native-wide coordinate mapping. */
inline int wide_shift() { return view_shift + g_wide_off - g_wide_cur_base; }

/* Backdrop stretch of the native-wide pass for a primitive spanning VRAM columns x0..x1: asks
 * the widescreen layer once per draw (phase mode) or tests the extent against the canonical
 * band (g_ws_bd_phase_mode 0), and counts the question for the debug report. */
struct Backdrop {
    bool on;
    float k, c;
};
Backdrop backdrop_query(int x0, int x1);
/* Asks the widescreen layer whether the primitive being drawn is backdrop; replaceable so the
 * stretch can be exercised without the widescreen layer. */
extern int (*g_backdrop_probe)(void);
/* Asks the widescreen layer whether the primitive being drawn is tagged (replaceable likewise). */
extern int (*g_tagged_probe)(void);
/* Round half away from zero; saturates far outside any surface so the conversion stays defined. */
inline int round_half_away(float v) {
    if (v > 1.0e9f) return 1000000000;
    if (v < -1.0e9f) return -1000000000;
    return v >= 0.0f ? (int)(v + 0.5f) : (int)(v - 0.5f);
}

/* A zeroed surface of count pixels (scaled or native-wide), in huge pages where the system gives
 * them; released with std::free. Null when there is no memory. */
uint16_t* alloc_surface(size_t count);

void release_wide_surfaces();
uint16_t* wide_surf_for(int base);
uint16_t* wide_surf_find(int base);

/* Asks for the n pixels at p ahead of their reads. Each row of a scaled surface lies in a page
 * of its own, where the hardware does not fetch ahead, so a row loop that reads what it draws
 * over asks for the row after next while it draws one. */
inline void prefetch_pixels(const uint16_t* p, int64_t n) {
#if defined(__GNUC__)
    if (n <= 0) return;
    const char* c = reinterpret_cast<const char*>(p);
    for (int64_t b = 0; b < n * 2; b += 64) __builtin_prefetch(c + b, 1);
    __builtin_prefetch(c + n * 2 - 1, 1);
#else
    (void)p;
    (void)n;
#endif
}

/* Sets the n pixels at p to value with 16-byte stores (four to a cache line per step). A plain
 * loop of 16-bit stores costs one store per pixel, which a 4x screen clear (over a million
 * pixels) turns into the rasteriser's largest single cost. Stream says the stores go past the
 * caches: for fills larger than a core's cache, whose lines are mostly not read back before they
 * would be evicted anyway, so each line skips the read a cached store costs. */
template <bool Stream = false>
inline void fill_pixels(uint16_t* p, int64_t n, uint16_t value) {
    uint16_t* const end = p + n;
#if defined(__SSE2__)
    if constexpr (!Stream) {
        // Most fills are a primitive's row of a few dozen pixels: their unaligned ends are
        // stored as whole groups that overlap the aligned ones (the same value, so the same
        // pixels) rather than pixel by pixel.
        if (n >= 8) {
            const __m128i v8 = _mm_set1_epi16((short)value);
            // The first aligned group starts less than 8 pixels in; the pixels before it are
            // stored as one unaligned group, and so are those after the last.
            uint16_t* q = reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~(uintptr_t)15);
            if (q != p) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v8);
            for (; q + 32 <= end; q += 32) {
                _mm_store_si128(reinterpret_cast<__m128i*>(q), v8);
                _mm_store_si128(reinterpret_cast<__m128i*>(q + 8), v8);
                _mm_store_si128(reinterpret_cast<__m128i*>(q + 16), v8);
                _mm_store_si128(reinterpret_cast<__m128i*>(q + 24), v8);
            }
            for (; q + 8 <= end; q += 8) _mm_store_si128(reinterpret_cast<__m128i*>(q), v8);
            if (q != end) _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 8), v8);
            return;
        }
        if (n >= 4) {
            const uint64_t v4 = value * 0x0001000100010001ull;
            memcpy(p, &v4, 8);
            memcpy(end - 4, &v4, 8);
        } else if (n >= 2) {
            const uint32_t v2 = value * 0x00010001u;
            memcpy(p, &v2, 4);
            memcpy(end - 2, &v2, 4);
        } else if (n == 1) {
            *p = value;
        }
        return;
    }
    if (n >= 16) {
        while ((reinterpret_cast<uintptr_t>(p) & 15) != 0) *p++ = value;
        const __m128i v8 = _mm_set1_epi16((short)value);
        auto put = [&](uint16_t* q) {
            if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(q), v8);
            else _mm_store_si128(reinterpret_cast<__m128i*>(q), v8);
        };
        for (; p + 32 <= end; p += 32) {
            put(p);
            put(p + 8);
            put(p + 16);
            put(p + 24);
        }
        for (; p + 8 <= end; p += 8) put(p);
    }
#endif
    while (p < end) *p++ = value;
}

/* Orders the streaming stores of fill_pixels<true> before whatever follows them. */
inline void fill_stream_done() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

inline void mark_row(const SwRasterTarget& t, int y) {
    if (t.pixels == g_vram && g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)y);
}

inline uint32_t to_display(uint16_t p) {
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

/* to_display over n pixels of a row (eight at a time with SSE2). */
inline void to_display_row(const uint16_t* src, uint32_t* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i m5 = _mm_set1_epi16(31), alpha = _mm_set1_epi16((short)0xFF00);
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Each 5-bit channel c becomes (c << 3) | (c >> 2), as in to_display.
        auto widen = [&](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
        const __m128i r = widen(_mm_and_si128(p, m5));
        const __m128i g = widen(_mm_and_si128(_mm_srli_epi16(p, 5), m5));
        const __m128i b = widen(_mm_and_si128(_mm_srli_epi16(p, 10), m5));
        const __m128i lo = _mm_or_si128(_mm_slli_epi16(g, 8), b);  // G, B
        const __m128i hi = _mm_or_si128(alpha, r);                 // A, R
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) out[i] = to_display(src[i]);
}

/* Nearest texel for u, v already in 0..255. Reads the bound 1x VRAM only. */
SW_HOT uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    if (g_tw_mask_x | g_tw_mask_y) {
        u = (u & ~(g_tw_mask_x * 8)) | ((g_tw_off_x & g_tw_mask_x) * 8);
        v = (v & ~(g_tw_mask_y * 8)) | ((g_tw_off_y & g_tw_mask_y) * 8);
    }
    const int page_x = (texpage & 15) * 64;
    const uint16_t* row = g_vram + (((v + ((texpage & 0x10) ? 256 : 0)) & 511) * kVramW);
    switch ((texpage >> 7) & 3) {
        case 0: {
            const uint16_t word = row[(page_x + (u >> 2)) & 1023];
            const int index = (word >> ((u & 3) * 4)) & 15;
            return g_vram[(clut_y & 511) * kVramW + ((clut_x + index) & 1023)];
        }
        case 1: {
            const uint16_t word = row[(page_x + (u >> 1)) & 1023];
            const int index = (word >> ((u & 1) * 8)) & 255;
            return g_vram[(clut_y & 511) * kVramW + ((clut_x + index) & 1023)];
        }
        default:
            return row[(page_x + u) & 1023];
    }
}

uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]);
/* Sets g_uv_lim from a rectangle's texture span (end exclusive). */
void rect_uv_limits(int u0, int u1, int v0, int v1);

/* Bilinear sample offset for a destination scale. */
inline float bilinear_offset(int scale) { return 0.5f / (float)(scale > 1 ? scale : 1) - 0.015625f; }

SW_HOT uint16_t blend(uint16_t b, uint32_t f, int mode) {
    int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    int r, g, bl;
    switch (mode) {
        case 0: r = (br + fr) >> 1; g = (bg + fg) >> 1; bl = (bb + fb) >> 1; break;
        case 1:
            r = br + fr; g = bg + fg; bl = bb + fb;
            r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; bl = bl > 31 ? 31 : bl;
            break;
        case 2:
            r = br - fr; g = bg - fg; bl = bb - fb;
            r = r < 0 ? 0 : r; g = g < 0 ? 0 : g; bl = bl < 0 ? 0 : bl;
            break;
        default:
            r = br + (fr >> 2); g = bg + (fg >> 2); bl = bb + (fb >> 2);
            r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; bl = bl > 31 ? 31 : bl;
            break;
    }
    return (uint16_t)(r | (g << 5) | (bl << 10));
}

/* min((m * t) >> 4, 31) for every 5-bit modulation m and texel channel t. */
struct ModulationTable {
    uint8_t v[32][32];
    constexpr ModulationTable() : v() {
        for (int m = 0; m < 32; ++m)
            for (int t = 0; t < 32; ++t) v[m][t] = (uint8_t)((m * t) >> 4 > 31 ? 31 : (m * t) >> 4);
    }
};
inline constexpr ModulationTable kModulation{};

SW_HOT uint32_t modulate(uint16_t t, int mr, int mg, int mb) {
    return (uint32_t)kModulation.v[mr & 31][t & 31] | ((uint32_t)kModulation.v[mg & 31][(t >> 5) & 31] << 5) |
           ((uint32_t)kModulation.v[mb & 31][(t >> 10) & 31] << 10);
}

/* The pixel write sequence after the texel has been fetched (0x0000 already skipped):
 * mask test, semi-transparency, bit 15. `colour` holds the 15-bit source colour F, `semi` says
 * whether this pixel blends, `bit15` is the bit 15 it keeps when not forced. */
SW_HOT void write_pixel(uint16_t* d, uint32_t colour, bool semi, uint16_t bit15) {
    const uint16_t b = *d;
    if (g_mask_check_bit && (b & 0x8000)) return;
    uint16_t out = semi ? blend(b, colour, g_semi_trans_mode) : (uint16_t)(colour & 0x7FFF);
    out |= bit15;
    if (g_mask_set_bit) out |= 0x8000;
    *d = out;
}

/* Modulation by 16 leaves every texel channel as it is, so it can take the raw path. */
inline bool neutral_modulation() { return g_mod_r == 16 && g_mod_g == 16 && g_mod_b == 16; }

/* Textured pixel: raw or modulated texel, blended only when the texel's bit 15 is set. */
SW_HOT void write_texel(uint16_t* d, uint16_t t, bool raw, int mr, int mg, int mb) {
    const uint32_t f = raw ? (uint32_t)(t & 0x7FFF) : modulate(t, mr, mg, mb);
    write_pixel(d, f, g_semi_trans_enabled && (t & 0x8000), (uint16_t)(t & 0x8000));
}

/* Flat-coloured untextured pixel: keeps the colour's bit 15 unless blended. */
SW_HOT void write_flat(uint16_t* d, uint16_t colour) {
    if (g_semi_trans_enabled)
        write_pixel(d, colour, true, 0);
    else
        write_pixel(d, colour, false, (uint16_t)(colour & 0x8000));
}

/* 1x pixels the primitives have covered (by their bounds) since the last fill large enough to
 * be streamed: whether a frame draws over most of its screen, for the next clear's choice. */
extern int64_t g_drawn_1x;
inline void count_drawn(int64_t pixels) { g_drawn_1x += pixels; }

/* Span work. The per-pixel write sequence above is the reference; the span routines take its
 * per-primitive decisions (blend or not, mask test, mask set, raw or modulated) once per span
 * and give exactly the same pixels. `g_span_reference` makes every routine draw with the plain
 * per-pixel code instead, so the two can be compared. */
extern int g_span_reference;

/* k / d in single precision, as (float)k / (float)d gives it, without a divide per use: for
 * 0 <= k < d <= kExactRecipMax the quotient through the double reciprocal rounds to the same
 * float (the exact quotient is never within 2^-44 of a float rounding boundary there, and the
 * double product is within 2^-52 of it); beyond that the division is done as written. */
constexpr int kExactRecipMax = 32768;
/* 1.0 / d for the widths spans and edges mostly have, so a row needs no divide either. */
constexpr int kRecipTableSize = 2048;
extern const double* const g_recip_table;
/* f = k / w as ExactRecip gives it, for the narrow spans most primitives have (w < kFracW) and
 * k up to the last lane of the last group of eight a span of w pixels can start. */
constexpr int kFracW = 64;
constexpr int kFracK = kFracW + 8;
extern const float (*const g_span_frac)[kFracK];
struct ExactRecip {
    double r;
    float d;
    bool ok;
    explicit ExactRecip(int den)
        : r(den > 0 && den < kRecipTableSize ? g_recip_table[den] : 1.0 / (double)den), d((float)den),
          ok(den > 0 && den <= kExactRecipMax) {}
    float operator()(int k) const { return ok ? (float)((double)k * r) : (float)k / d; }
};

/* What the write sequence does to one pixel once the per-primitive decisions are made: Check is
 * the mask test, Set forces bit 15, Semi blends (for textures only texels with bit 15 set). */
template <bool Check, bool Set>
SW_HOT void put_opaque(uint16_t* d, uint16_t value) {
    if (Check && (*d & 0x8000)) return;
    *d = Set ? (uint16_t)(value | 0x8000) : value;
}
template <bool Check, bool Set>
SW_HOT void put_blended(uint16_t* d, uint32_t colour, uint16_t bit15, int mode) {
    const uint16_t b = *d;
    if (Check && (b & 0x8000)) return;
    uint16_t out = (uint16_t)(blend(b, colour, mode) | bit15);
    *d = Set ? (uint16_t)(out | 0x8000) : out;
}

#if defined(__SSE2__)
/* The 15-bit colours of eight texels modulated per lane by m0, m1, m2 (5-bit): each channel
 * min((m * t) >> 4, 31), as the modulation table holds it. */
SW_HOT __m128i modulate8(__m128i t8, __m128i m0, __m128i m1, __m128i m2) {
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(m0, _mm_and_si128(t8, m31)), 4), m31);
    const __m128i g =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(m1, _mm_and_si128(_mm_srli_epi16(t8, 5), m31)), 4), m31);
    const __m128i b =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(m2, _mm_and_si128(_mm_srli_epi16(t8, 10), m31)), 4), m31);
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}
#endif

#if defined(__SSE2__)
/* blend() over eight pixels: b the destination, f the source colour (bit 15 ignored). */
template <int Mode>
SW_HOT __m128i blend8(__m128i b, __m128i f) {
    const __m128i m15 = _mm_set1_epi16(0x7FFF);
    // The average and the saturating sums work on the packed 15-bit pixels: no channel is taken
    // apart. With c the channels' lowest bits (0x0421), floor((x + y) / 2) per channel is
    // (x & y) + ((x ^ y) & ~c & 0x7FFF) >> 1, which carries nothing between channels.
    auto average = [&](__m128i x, __m128i y) {
        const __m128i half = _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi16(0x7BDE)), 1);
        return _mm_add_epi16(_mm_and_si128(_mm_and_si128(x, y), m15), half);
    };
    if constexpr (Mode == 0) {
        return average(b, f);
    } else if constexpr (Mode == 1 || Mode == 3) {
        // x + y per channel, at most 31: a channel's sum passes 31 exactly when the top bit of
        // its average is set (o, bits 4, 9, 14). The plain sum of the packed pixels then holds
        // each channel modulo 32 plus the carry it passed up (o << 1), which is taken back out;
        // (o << 1) - (o >> 4) is all five bits of each channel that passed 31.
        const __m128i x = _mm_and_si128(b, m15);
        const __m128i y = Mode == 1 ? _mm_and_si128(f, m15) : _mm_and_si128(_mm_srli_epi16(f, 2), _mm_set1_epi16(0x1CE7));
        const __m128i o = _mm_and_si128(average(x, y), _mm_set1_epi16(0x4210));
        const __m128i sum = _mm_sub_epi16(_mm_add_epi16(x, y), _mm_slli_epi16(o, 1));
        return _mm_or_si128(sum, _mm_sub_epi16(_mm_slli_epi16(o, 1), _mm_srli_epi16(o, 4)));
    }
    const __m128i m5 = _mm_set1_epi16(31);
    auto ch = [&](__m128i p, int shift) { return _mm_and_si128(_mm_srli_epi16(p, shift), m5); };
    auto mix = [&](__m128i bc, __m128i fc) {
        if constexpr (Mode == 0) return _mm_srli_epi16(_mm_add_epi16(bc, fc), 1);
        else if constexpr (Mode == 1) return _mm_min_epi16(_mm_add_epi16(bc, fc), m5);
        else if constexpr (Mode == 2) return _mm_max_epi16(_mm_sub_epi16(bc, fc), _mm_setzero_si128());
        else return _mm_min_epi16(_mm_add_epi16(bc, _mm_srli_epi16(fc, 2)), m5);
    };
    const __m128i r = mix(_mm_and_si128(b, m5), _mm_and_si128(f, m5));
    const __m128i g = mix(ch(b, 5), ch(f, 5));
    const __m128i bl = mix(ch(b, 10), ch(f, 10));
    return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_slli_epi16(bl, 10));
}

/* The mask test over eight pixels: those of `old` with bit 15 set keep their value, the others
 * take `out`'s. */
SW_HOT __m128i keep_masked8(__m128i old, __m128i out) {
    const __m128i keep = _mm_srai_epi16(old, 15);
    return _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out));
}

/* put_blended<Check, Set> over the eight pixels at d, with one colour for all of them. */
template <bool Check, bool Set, int Mode>
SW_HOT void put_blended8(uint16_t* d, __m128i colour, __m128i bit15) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    __m128i out = _mm_or_si128(blend8<Mode>(b, colour), bit15);
    if (Set) out = _mm_or_si128(out, _mm_set1_epi16((short)0x8000));
    if (Check) out = keep_masked8(b, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}
#endif

/* Calls f.template operator()<Semi, Check, Set>() with the blend switch given and the module's
 * mask bits as constants. */
template <typename F>
inline void with_write_flags(bool semi, F&& f) {
    const int k = (semi ? 4 : 0) | (g_mask_check_bit ? 2 : 0) | (g_mask_set_bit ? 1 : 0);
    switch (k) {
        case 0: f.template operator()<false, false, false>(); break;
        case 1: f.template operator()<false, false, true>(); break;
        case 2: f.template operator()<false, true, false>(); break;
        case 3: f.template operator()<false, true, true>(); break;
        case 4: f.template operator()<true, false, false>(); break;
        case 5: f.template operator()<true, false, true>(); break;
        case 6: f.template operator()<true, true, false>(); break;
        default: f.template operator()<true, true, true>(); break;
    }
}

/* Calls f.template operator()<Raw, Depth>() with the raw switch and the page's colour depth
 * (0 4-bit, 1 8-bit, 2 15-bit) as constants, so a texel loop does not decide them per texel. */
template <typename F>
inline void with_raw_depth(bool raw, int depth, F&& f) {
    auto depths = [&]<bool Raw>() {
        if (depth == 0) f.template operator()<Raw, 0>();
        else if (depth == 1) f.template operator()<Raw, 1>();
        else f.template operator()<Raw, 2>();
    };
    if (raw) depths.template operator()<true>();
    else depths.template operator()<false>();
}

/* texel_fetch with the texture page, CLUT and window taken once per primitive instead of from
 * the module state at every texel (the same texel for the same u, v). */
struct TexelSampler {
    const uint16_t* vram;
    const uint16_t* clut;
    int page_x, page_y, depth, clut_x;
    bool window;
    int keep_u, set_u, keep_v, set_v;
    /* The CLUT's first entry, and whether all its entries (16 or 256) follow it in its row. */
    const uint16_t* clut_at;
    bool clut_whole;
    TexelSampler(uint16_t texpage, uint16_t clut_x_, uint16_t clut_y)
        : vram(g_vram), clut(g_vram + (size_t)(clut_y & 511) * kVramW), page_x((texpage & 15) * 64),
          page_y((texpage & 0x10) ? 256 : 0), depth(((texpage >> 7) & 3) > 2 ? 2 : (texpage >> 7) & 3), clut_x(clut_x_),
          window((g_tw_mask_x | g_tw_mask_y) != 0), keep_u(~(g_tw_mask_x * 8)), set_u((g_tw_off_x & g_tw_mask_x) * 8),
          keep_v(~(g_tw_mask_y * 8)), set_v((g_tw_off_y & g_tw_mask_y) * 8), clut_at(clut + (clut_x_ & 1023)),
          clut_whole((clut_x_ & 1023) + (depth == 0 ? 15 : 255) <= 1023) {
#if defined(__SSE2__)
        keep_u4 = _mm_set1_epi32(keep_u);
        set_u4 = _mm_set1_epi32(set_u);
        keep_v4 = _mm_set1_epi32(keep_v);
        set_v4 = _mm_set1_epi32(set_v);
        page_x4 = _mm_set1_epi32(page_x);
        page_y10_4 = _mm_set1_epi32(page_y * kVramW);
#endif
    }
#if defined(__SSE2__)
    /* The same values in four lanes, for span routines that work out texel addresses together. */
    __m128i keep_u4, set_u4, keep_v4, set_v4, page_x4, page_y10_4; /* page_y10_4: page_y's first pixel */
#endif
    /* Depth is the page's colour depth (0 4-bit, 1 8-bit, 2 15-bit), known to the caller. */
    template <int Depth>
    SW_HOT uint16_t fetch(int u, int v) const {
        if (window) {
            u = (u & keep_u) | set_u;
            v = (v & keep_v) | set_v;
        }
        const uint16_t* row = vram + (((v + page_y) & 511) * kVramW);
        if constexpr (Depth == 0) {
            const uint16_t word = row[(page_x + (u >> 2)) & 1023];
            return clut[(clut_x + ((word >> ((u & 3) * 4)) & 15)) & 1023];
        } else if constexpr (Depth == 1) {
            const uint16_t word = row[(page_x + (u >> 1)) & 1023];
            return clut[(clut_x + ((word >> ((u & 1) * 8)) & 255)) & 1023];
        } else {
            return row[(page_x + u) & 1023];
        }
    }
    SW_HOT uint16_t operator()(int u, int v) const {
        switch (depth) {
            case 0: return fetch<0>(u, v);
            case 1: return fetch<1>(u, v);
            default: return fetch<2>(u, v);
        }
    }
};

#if defined(__SSE2__)
/* Texels u .. u + 7 (each wrapped to the page) of texture row v, put together in registers:
 * eight 16-bit stores read back as one load would stall on the store forwarding. */
template <int Depth>
SW_HOT __m128i fetch8(const TexelSampler& tex, int u, int v) {
    auto at = [&](int k) SW_ALWAYS_INLINE { return (short)tex.fetch<Depth>((u + k) & 255, v); };
    return _mm_setr_epi16(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

/* The 15-bit source colours of eight texels: the texel itself when Raw, else modulated by the
 * 5-bit m0, m1, m2 per lane. */
template <bool Raw>
SW_HOT __m128i texel_colours8(__m128i t8, __m128i m0, __m128i m1, __m128i m2) {
    if constexpr (Raw) return _mm_and_si128(t8, _mm_set1_epi16(0x7FFF));
    return modulate8(t8, m0, m1, m2);
}
#endif

#if defined(__SSE2__)
/* Eight texels t8 written as opaque pixels at d: the colours, the texels' bit 15 and the forced
 * bit 15 of each lane's pixel in `colour`. Lanes whose texel is 0 (and, with Check, whose pixel
 * has bit 15 set) keep what is there; a group with no such lane is stored without reading what
 * it covers (on a scaled surface that read is mostly a cache miss). */
template <bool Check, bool Set>
SW_HOT void put_opaque8(uint16_t* d, __m128i t8, __m128i colour) {
    __m128i out = _mm_or_si128(colour, _mm_and_si128(t8, _mm_set1_epi16((short)0x8000)));
    if (Set) out = _mm_or_si128(out, _mm_set1_epi16((short)0x8000));
    __m128i keep = _mm_cmpeq_epi16(t8, _mm_setzero_si128());
    if (!Check && _mm_movemask_epi8(keep) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        return;
    }
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    if (Check) keep = _mm_or_si128(keep, _mm_srai_epi16(old, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out)));
}
#endif

/* The textured write sequence once the per-primitive decisions are made (texel 0 already
 * skipped): Semi says blending is on (it then applies to texels with bit 15 set). */
template <bool Semi, bool Check, bool Set>
SW_HOT void put_texel(uint16_t* d, uint16_t t, uint32_t colour, int mode) {
    if (Semi && (t & 0x8000)) put_blended<Check, Set>(d, colour, 0x8000, mode);
    else put_opaque<Check, Set>(d, (uint16_t)((colour & 0x7FFF) | (t & 0x8000)));
}

/* Whether the inclusive 1x rectangle x0..x1, y0..y1 of target T may meet the texture page or
 * CLUT `tex` reads: then every texel must be read before the previous pixel is written. Only the
 * 1x target holds texels. Ranges that wrap around VRAM count as meeting. */
bool may_draw_over_texels(const SwRasterTarget& T, const TexelSampler& tex, int x0, int x1, int y0, int y1);

/* Flat-coloured untextured pixels x0..x1 (inclusive) of one row, as write_flat draws them. */
void span_flat(uint16_t* row, int x0, int x1, uint16_t colour);

/* Raster routines of one pass. */
void raster_textured_rect_scaled(const SwRasterTarget& t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);

}  // namespace swr

#endif
