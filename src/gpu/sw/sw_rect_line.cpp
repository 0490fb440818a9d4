/* Software rasteriser rectangles (flat, sprites, stretched or mirrored sprites) and lines, each
 * drawn once per pass (1x VRAM, scaled surface, native-wide surface). */
#include "gpu/sw/sw_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#endif

using namespace swr;

namespace swr {

void span_flat(uint16_t* row, int x0, int x1, uint16_t colour) {
    if (x0 > x1) return;
    if (g_span_reference) {
        for (int x = x0; x <= x1; ++x) write_flat(row + x, colour);
        return;
    }
    const int mode = g_semi_trans_mode;
    with_write_flags(g_semi_trans_enabled != 0, [&]<bool S, bool C, bool M>() {
        if constexpr (!S && !C) {
            const uint16_t value = (uint16_t)(M ? (colour | 0x8000) : colour);
            fill_pixels(row + x0, x1 - x0 + 1, value);
        } else {
            int x = x0;
#if defined(__SSE2__)
            if constexpr (!S) {
                // The mask test: pixels with bit 15 set keep their value.
                const __m128i v8 = _mm_set1_epi16((short)(M ? (colour | 0x8000) : colour));
                for (; x + 7 <= x1; x += 8) {
                    __m128i* d = reinterpret_cast<__m128i*>(row + x);
                    _mm_storeu_si128(d, keep_masked8(_mm_loadu_si128(d), v8));
                }
            } else {
                const __m128i f = _mm_set1_epi16((short)colour), zero = _mm_setzero_si128();
                auto run = [&]<int Mode>() {
                    for (; x + 7 <= x1; x += 8) put_blended8<C, M, Mode>(row + x, f, zero);
                };
                switch (mode) {
                    case 0: run.template operator()<0>(); break;
                    case 1: run.template operator()<1>(); break;
                    case 2: run.template operator()<2>(); break;
                    default: run.template operator()<3>(); break;
                }
            }
#endif
            for (; x <= x1; ++x) {
                if constexpr (S) put_blended<C, M>(row + x, colour, 0, mode);
                else put_opaque<C, M>(row + x, colour);
            }
        }
    });
}

}  // namespace swr

namespace {

/* Inclusive pixel range of a target, from the clip rectangle and the surface size. */
struct Bounds {
    int64_t x1, y1, x2, y2;
};

inline Bounds target_bounds(const SwRasterTarget& T) {
    Bounds b{T.clip_x1, T.clip_y1, T.clip_x2, T.clip_y2};
    if (b.x1 < 0) b.x1 = 0;
    if (b.y1 < 0) b.y1 = 0;
    if (b.x2 > T.width - 1) b.x2 = T.width - 1;
    if (b.y2 > T.height - 1) b.y2 = T.height - 1;
    return b;
}

/* Flat block over columns x0..x1-1 and rows y0..y1-1 (exclusive ends), clipped to the target. */
void flat_block(const SwRasterTarget& T, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint16_t colour) {
    if (!T.pixels) return;
    const Bounds b = target_bounds(T);
    if (x0 < b.x1) x0 = b.x1;
    if (y0 < b.y1) y0 = b.y1;
    if (x1 > b.x2 + 1) x1 = b.x2 + 1;
    if (y1 > b.y2 + 1) y1 = b.y2 + 1;
    if (x0 >= x1) return;
    if (!g_span_reference && !g_semi_trans_enabled && !g_mask_check_bit) {
        // Opaque and unmasked, the common case: the write decisions once for the block, and the
        // rows stored straight (span_flat's pixels, without its per-row set-up).
        const uint16_t value = (uint16_t)(g_mask_set_bit ? (colour | 0x8000) : colour);
        const bool track = T.pixels == g_vram && g_psx_vram_dirty_tracking;
        for (int64_t y = y0; y < y1; ++y) {
            if (track) gpu_vram_dirty_mark_row_impl((unsigned)y);
            fill_pixels(T.pixels + (size_t)y * T.width + x0, x1 - x0, value);
        }
        return;
    }
    // A blend reads every pixel it writes. A scaled surface is far larger than the caches, and
    // its rows lie a surface's width apart, so each row's first lines would come from memory
    // one after another: the next row's are fetched while this one blends. (The 1x VRAM mostly
    // stays cached, where the fetches would only cost.)
    const bool fetch_ahead = T.pixels != g_vram;
    for (int64_t y = y0; y < y1; ++y) {
        uint16_t* row = T.pixels + (size_t)y * T.width;
        if (fetch_ahead && y + 1 < y1) prefetch_pixels(row + T.width + x0, x1 - x0);
        mark_row(T, (int)y);
        span_flat(row, (int)x0, (int)(x1 - 1), colour);
    }
}

/* Copies n pixels (a short run: a sprite row's drawn part) eight at a time; the last group
 * overlaps the one before it rather than going pixel by pixel. */
inline void copy_pixels(uint16_t* d, const uint16_t* src, int n) {
#if defined(__SSE2__)
    if (n >= 8) {
        int i = 0;
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 8),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 8)));
        return;
    }
#endif
    for (int i = 0; i < n; ++i) d[i] = src[i];
}

/* A 4-bit sprite's sixteen CLUT entries taken once, with what each draws: a sprite reads its
 * texels through these only where its pixels cannot land on the CLUT (a scaled pass, or a 1x
 * sprite clear of its page and CLUT), so the CLUT does not change under it. Per texel that
 * leaves picking the index out of its texture word: the CLUT read and the modulation, which cost
 * more than the rest of a sprite pixel, are done sixteen times per sprite instead of per texel. */
struct Palette16 {
    alignas(16) uint16_t t[16];       // the CLUT entry: 0 is transparent, bit 15 says it blends
    alignas(16) uint16_t colour[16];  // its 15-bit colour, modulated unless Raw
    alignas(16) uint16_t value[16];   // what an opaque unmasked write stores (0 where transparent)
    alignas(16) uint16_t keep[16];    // 0xFFFF where transparent: the pixel keeps what it holds
    uint64_t value4[16];              // value four times over: a whole 4x texel's pixels in a row
    uint8_t drawn[16];                // 1 where the entry is not transparent

    template <bool Raw, bool Set>
    void build(const TexelSampler& tex, int mr, int mg, int mb) {
        for (int k = 0; k < 16; ++k) t[k] = tex.clut[(tex.clut_x + k) & 1023];
#if defined(__SSE2__)
        const __m128i m0 = _mm_set1_epi16((short)(mr & 31)), m1 = _mm_set1_epi16((short)(mg & 31)),
                      m2 = _mm_set1_epi16((short)(mb & 31)), top = _mm_set1_epi16((short)0x8000);
        for (int k = 0; k < 16; k += 8) {
            const __m128i t8 = _mm_load_si128(reinterpret_cast<const __m128i*>(t + k));
            const __m128i c8 = texel_colours8<Raw>(t8, m0, m1, m2);
            __m128i v8 = _mm_or_si128(c8, _mm_and_si128(t8, top));
            if (Set) v8 = _mm_or_si128(v8, top);
            const __m128i clear = _mm_cmpeq_epi16(t8, _mm_setzero_si128());
            _mm_store_si128(reinterpret_cast<__m128i*>(colour + k), c8);
            _mm_store_si128(reinterpret_cast<__m128i*>(value + k), _mm_andnot_si128(clear, v8));
            _mm_store_si128(reinterpret_cast<__m128i*>(keep + k), clear);
        }
#else
        for (int k = 0; k < 16; ++k) {
            colour[k] = (uint16_t)(Raw ? (t[k] & 0x7FFF) : modulate(t[k], mr, mg, mb));
            value[k] = t[k] ? (uint16_t)(colour[k] | (t[k] & 0x8000) | (Set ? 0x8000 : 0)) : 0;
            keep[k] = t[k] ? 0 : 0xFFFF;
        }
#endif
        for (int k = 0; k < 16; ++k) {
            value4[k] = value[k] * 0x0001000100010001ull;
            drawn[k] = t[k] != 0;
        }
    }
};

/* Calls f(k, index) with the 4-bit CLUT index of texel (u + k) & 255 of texture row tv (before
 * the window), k = 0 .. n - 1, as TexelSampler::fetch<0> picks it. A run that neither wraps at
 * the page's edge nor passes through a texture window reads its words in a straight line. */
template <typename F>
SW_HOT void for_each_index4(const TexelSampler& tex, int u, int n, int tv, F&& f) {
    u &= 255;
    if (!tex.window && u + n <= 256) {
        // page_x + 63 is at most column 1023: the page's words never wrap round the VRAM row.
        const uint16_t* words = tex.vram + (size_t)((tv + tex.page_y) & 511) * kVramW + tex.page_x;
        int k = 0;
        for (; k < n && ((u + k) & 3) != 0; ++k) f(k, (words[(u + k) >> 2] >> (((u + k) & 3) * 4)) & 15);
        // Whole words: their four indices at fixed shifts.
        for (; k + 4 <= n; k += 4) {
            const unsigned w = words[(u + k) >> 2];
            f(k, w & 15);
            f(k + 1, (w >> 4) & 15);
            f(k + 2, (w >> 8) & 15);
            f(k + 3, w >> 12);
        }
        for (; k < n; ++k) f(k, (words[(u + k) >> 2] >> (((u + k) & 3) * 4)) & 15);
        return;
    }
    for (int k = 0; k < n; ++k) {
        int uu = (u + k) & 255, vv = tv;
        if (tex.window) {
            uu = (uu & tex.keep_u) | tex.set_u;
            vv = (vv & tex.keep_v) | tex.set_v;
        }
        const uint16_t* row = tex.vram + (size_t)((vv + tex.page_y) & 511) * kVramW;
        f(k, (row[(tex.page_x + (uu >> 2)) & 1023] >> ((uu & 3) * 4)) & 15);
    }
}

#if defined(__SSE2__)
/* put_texel<true, Check, Set> over pixels d[0 .. n - 1] eight at a time, pixel k from texel t[k]
 * (0: left as it is) and its colour colour[k]; returns how many it drew (n rounded down to
 * eights), the rest left to the per-pixel code. A group of texels none of which blends or is
 * transparent is stored without reading what it covers, and one of transparent texels only is
 * not touched: on a scaled surface the read is mostly a cache miss. */
template <bool Check, bool Set, int Mode>
SW_HOT int put_texels8(uint16_t* d, const uint16_t* t, const uint16_t* colour, int n) {
    const __m128i top = _mm_set1_epi16((short)0x8000), zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i t8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i c8 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i)),
                                         _mm_set1_epi16(0x7FFF));
        const __m128i semi = _mm_srai_epi16(t8, 15);  // the texels that blend
        __m128i keep = _mm_cmpeq_epi16(t8, zero);
        const int clear = _mm_movemask_epi8(keep);
        if (clear == 0xFFFF) continue;
        // A lane's bit 15 is its texel's (a blended pixel's is set, an opaque one's copied), or
        // set for all under Set.
        const __m128i bit15 = Set ? top : _mm_and_si128(t8, top);
        if (!Check && (clear | _mm_movemask_epi8(semi)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(c8, bit15));
            continue;
        }
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i out = _mm_or_si128(_mm_and_si128(semi, blend8<Mode>(b, c8)), _mm_andnot_si128(semi, c8));
        out = _mm_or_si128(out, bit15);
        if (Check) keep = _mm_or_si128(keep, _mm_srai_epi16(b, 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, out)));
    }
    return i;
}

/* The same with the blend mode decided once per row rather than per group. */
template <bool Check, bool Set>
SW_HOT int put_texels8(uint16_t* d, const uint16_t* t, const uint16_t* colour, int n, int mode) {
    switch (mode) {
        case 0: return put_texels8<Check, Set, 0>(d, t, colour, n);
        case 1: return put_texels8<Check, Set, 1>(d, t, colour, n);
        case 2: return put_texels8<Check, Set, 2>(d, t, colour, n);
        default: return put_texels8<Check, Set, 3>(d, t, colour, n);
    }
}
#endif

/* Columns i0..i1-1 and rows j0..j1-1 of a sprite magnified s times into a surface other than the
 * 1x VRAM, as textured_block's per-pixel loop draws them. The s rows that sample one texture row
 * share one expanded row of texels, fetched and modulated once per source texel (a 4-bit page's
 * through its CLUT taken once). */
template <bool S, bool C, bool M, bool Raw, int Depth>
void magnified_block(const SwRasterTarget& T, int64_t X, int64_t Y, int64_t i0, int64_t i1, int64_t j0, int64_t j1,
                     int u, int v, int s, const TexelSampler& tex, int mode) {
    const int n = (int)(i1 - i0);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    // (Fetching and modulating a row's texels eight at a time into a buffer first was tried:
    // slower on a sprite-heavy program than this loop with the page depth fixed.)
    thread_local std::vector<uint16_t> texels, values;
    // Begin, end pairs of the pixels the built row draws (its 0 texels leave the others), so
    // the rows sharing it store them without reading the pixels around them: on a 4x surface
    // those reads miss the caches.
    thread_local std::vector<int> runs;
    // (values also holds a row built a texel to s pixels from the first texel's first pixel:
    // up to s - 1 pixels before column i0 and the last texel's 8-pixel store past the end.)
    const size_t need = (size_t)n + 2 * (size_t)s + 8;
    if (texels.size() < need) {
        texels.resize(need);
        values.resize(need);
        runs.resize(need);
    }
    uint16_t* const et = texels.data();
    uint16_t* const ev = values.data();
    int* const er = runs.data();
    int n_runs = 0;
    bool any_skip = false;
    Palette16 pal;
    if constexpr (Depth == 0) pal.build<Raw, M>(tex, mr, mg, mb);
    // The texels the columns sample: c0 .. c0 + nt - 1.
    const int64_t c0 = i0 / s;
    const int nt = (int)((i1 - 1) / s - c0 + 1);
    const int k0 = (int)(i0 % s);  // the first texel's pixels left of column i0
    const uint16_t* src = ev;       // column i0's pixel in the built row
    const size_t pitch = (size_t)T.width;
    // Rows are taken a texture row at a time: its row of pixels is built once and stored into
    // the (up to) s rows that sample it in one tight loop. Each of those rows lies in a page of
    // its own on a scaled surface, so the next texture row's rows are asked for while these are
    // written (and the first ones while the first row is built).
    auto ask_rows = [&](int64_t a, int64_t b) SW_ALWAYS_INLINE {
        for (int64_t q = a; q < b; ++q) prefetch_pixels(T.pixels + (size_t)(Y + q) * pitch + X + i0, n);
    };
    ask_rows(j0, std::min(j1, j0 + (s - j0 % s)));
    for (int64_t j = j0, sj = j0 / s; j < j1; ++sj) {
        const int64_t jn = std::min(j1, (sj + 1) * s);  // rows j .. jn - 1 sample texture row sj
        ask_rows(jn, std::min(j1, jn + s));
        if (Depth == 0 && !S && !C && nt <= 64) {
            // Built without a branch per texel (those on transparency mispredict at every sprite
            // edge): each texel's value stored s times in 8-byte stores, whose overhang the next
            // texel's stores overwrite, and its opacity one bit of a mask, from which the runs
            // follow a run at a time.
            const int tv = (v + (int)sj) & 255;
            uint64_t opaque = 0;
            // Sc is s as a constant (0: not one of the scales the surface is made at), so the
            // stores of a texel are not a loop.
            auto build = [&]<int Sc>() SW_ALWAYS_INLINE {
                const int step = Sc ? Sc : s;
                for_each_index4(tex, u + (int)c0, nt, tv, [&](int c, int x) SW_ALWAYS_INLINE {
                    for (int r = 0; r < step; r += 4) std::memcpy(ev + (size_t)c * step + r, &pal.value4[x], 8);
                    opaque |= (uint64_t)pal.drawn[x] << c;
                });
            };
            switch (s) {
                case 2: build.template operator()<2>(); break;
                case 3: build.template operator()<3>(); break;
                case 4: build.template operator()<4>(); break;
                default: build.template operator()<0>(); break;
            }
            src = ev + k0;
            any_skip = opaque != (nt == 64 ? ~0ull : (1ull << nt) - 1);
            n_runs = 0;
            while (opaque) {
                const int a = __builtin_ctzll(opaque);
                const uint64_t filled = opaque | ((1ull << a) - 1);  // the texels below a as if opaque
                const int b = ~filled ? __builtin_ctzll(~filled) : 64;
                opaque = b < 64 ? opaque & ~((1ull << b) - 1) : 0;
                er[n_runs++] = std::max(a * s - k0, 0);
                er[n_runs++] = std::min(b * s - k0, n);
            }
        } else {
            any_skip = false;
            n_runs = 0;
            src = ev;
            const int tv = (v + (int)sj) & 255;
            int i = 0;
            int k = k0;
            // Texel t covers the next s - k pixels (k of its first s are left of column i0).
            auto texel = [&](uint16_t t, uint32_t colour, uint16_t value) SW_ALWAYS_INLINE {
                const int run = std::min(s - k, n - i);
                k = 0;
                if constexpr (!S && !C) {
                    // (The blending and masked stores go by the texels themselves: no runs.)
                    if (t == 0) {
                        any_skip = true;
                    } else if (n_runs > 0 && er[n_runs - 1] == i) {
                        er[n_runs - 1] = i + run;
                    } else {
                        er[n_runs++] = i;
                        er[n_runs++] = i + run;
                    }
                }
                if constexpr (S || C) {
                    if (run == 4) {
                        // A whole 4x texel: its four texels and four colours in a store each.
                        const uint64_t t4 = t * 0x0001000100010001ull, c4 = (uint16_t)colour * 0x0001000100010001ull;
                        std::memcpy(et + i, &t4, sizeof t4);
                        std::memcpy(ev + i, &c4, sizeof c4);
                        i += 4;
                    } else {
                        for (int r = 0; r < run; ++r, ++i) {
                            et[i] = t;
                            ev[i] = (uint16_t)colour;
                        }
                    }
                } else if (run == 4) {
                    // A whole 4x texel: its four pixels in one store.
                    const uint64_t four = value * 0x0001000100010001ull;
                    std::memcpy(ev + i, &four, sizeof four);
                    i += 4;
                } else {
                    for (int r = 0; r < run; ++r, ++i) ev[i] = value;
                }
            };
            if constexpr (Depth == 0) {
                for_each_index4(tex, u + (int)c0, nt, tv, [&](int, int x) SW_ALWAYS_INLINE {
                    texel(pal.t[x], pal.colour[x], pal.value[x]);
                });
            } else {
                for (int c = 0; c < nt; ++c) {
                    const uint16_t t = tex.fetch<Depth>((u + (int)c0 + c) & 255, tv);
                    const uint32_t colour = Raw ? (uint32_t)(t & 0x7FFF) : modulate(t, mr, mg, mb);
                    // What an opaque unmasked write stores.
                    texel(t, colour, (uint16_t)((colour & 0x7FFF) | (t & 0x8000) | (M ? 0x8000 : 0)));
                }
            }
        }
        uint16_t* row = T.pixels + (size_t)(Y + j) * pitch + X + i0;
        for (; j < jn; ++j, row += pitch) {
            mark_row(T, (int)(Y + j));
            if constexpr (!S && !C) {
                if (!any_skip) {
                    std::memcpy(row, src, sizeof(uint16_t) * (size_t)n);
                    continue;
                }
                for (int r = 0; r < n_runs; r += 2) copy_pixels(row + er[r], src + er[r], er[r + 1] - er[r]);
            } else {
                int i = 0;
#if defined(__SSE2__)
                if constexpr (S) i = put_texels8<C, M>(row, et, ev, n, mode);
#endif
                for (; i < n; ++i) {
                    const uint16_t t = et[i];
                    if (t == 0) continue;
                    put_texel<S, C, M>(row + i, t, ev[i], mode);
                }
            }
        }
    }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
/* The opaque store of a 4-bit palette row (pixel = (pixel & keep) | value, by index) for groups
 * of 16 pixels whose indices start a texture word, with byte shuffles as the 16-entry lookups:
 * value's low and high bytes and keep's byte, each one shuffle per 16 pixels. `words` is the
 * first word's address. The same stores as the plain loop, pixel for pixel. */
struct PaletteBytes16 {
    __m128i value_lo, value_hi, keep;
    explicit PaletteBytes16(const Palette16& pal) {
        const __m128i lo_byte = _mm_set1_epi16(0x00FF);
        const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pal.value));
        const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pal.value + 8));
        const __m128i k0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pal.keep));
        const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pal.keep + 8));
        value_lo = _mm_packus_epi16(_mm_and_si128(v0, lo_byte), _mm_and_si128(v1, lo_byte));
        value_hi = _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8));
        keep = _mm_packs_epi16(k0, k1);  // 0 or 0xFFFF: 0 or 0xFF a byte
    }
};

__attribute__((target("ssse3"))) void palette_groups16_ssse3(uint16_t* row, const uint16_t* words, int groups,
                                                               const PaletteBytes16& t) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (int g = 0; g < groups; ++g, row += 16, words += 4) {
        // Four words: byte b holds the indices of pixels 2b (low nibble) and 2b + 1 (high).
        const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words));
        const __m128i idx = _mm_unpacklo_epi8(_mm_and_si128(packed, nibble), _mm_and_si128(_mm_srli_epi16(packed, 4), nibble));
        const __m128i lo = _mm_shuffle_epi8(t.value_lo, idx), hi = _mm_shuffle_epi8(t.value_hi, idx);
        const __m128i keep = _mm_shuffle_epi8(t.keep, idx);
        __m128i* d = reinterpret_cast<__m128i*>(row);
        const __m128i p0 = _mm_loadu_si128(d), p1 = _mm_loadu_si128(d + 1);
        _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(p0, _mm_unpacklo_epi8(keep, keep)), _mm_unpacklo_epi8(lo, hi)));
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_and_si128(p1, _mm_unpackhi_epi8(keep, keep)), _mm_unpackhi_epi8(lo, hi)));
    }
}

bool palette_shuffles() { return cvx::platform::cpu_has_ssse3(); }
#endif

/* Columns i0..i1-1 and rows j0..j1-1 of a 4-bit 1x sprite (pixel (X + i, Y + j) samples texel
 * (u + i, v + j)) whose rectangle misses its texture page and CLUT, through the CLUT taken once. */
template <bool S, bool C, bool M, bool Raw>
void palette_rows(const SwRasterTarget& T, int64_t X, int64_t Y, int64_t i0, int64_t i1, int64_t j0, int64_t j1,
                  int u, int v, const TexelSampler& tex, int mode) {
    Palette16 pal;
    pal.build<Raw, M>(tex, g_mod_r, g_mod_g, g_mod_b);
    const int n = (int)(i1 - i0);
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    // Rows read their words in a straight line (no texture window, no wrap at the page's edge)
    // and hold at least one group of 16 pixels from a word boundary: the shuffled lookups.
    const int u0 = (u + (int)i0) & 255;
    const int head = std::min(n, (4 - (u0 & 3)) & 3);
    const int groups = (n - head) / 16;
    const bool shuffled = !S && !C && groups > 0 && !tex.window && u0 + n <= 256 && palette_shuffles();
    const PaletteBytes16 bytes(pal);
#endif
#if defined(__SSE2__)
    constexpr int kGatherRow = 1024;
    alignas(16) uint16_t et[S ? kGatherRow : 1], ev[S ? kGatherRow : 1];
#endif
    for (int64_t j = j0; j < j1; ++j) {
        uint16_t* row = T.pixels + (size_t)(Y + j) * T.width + X + i0;
        mark_row(T, (int)(Y + j));
        const int tv = (v + (int)j) & 255;
        if constexpr (!S && !C) {
            // A transparent texel's keep mask returns what the pixel held, without a branch on
            // the texel (one that mispredicts at every sprite edge).
            auto put = [&](int k, int x) SW_ALWAYS_INLINE { row[k] = (uint16_t)((row[k] & pal.keep[x]) | pal.value[x]); };
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
            if (shuffled) {
                // The columns up to the first word boundary and after the last whole group of
                // 16 the plain way, the groups between with the shuffles.
                const uint16_t* words = tex.vram + (size_t)((tv + tex.page_y) & 511) * kVramW + tex.page_x;
                auto index = [&](int k) { return (words[(u0 + k) >> 2] >> (((u0 + k) & 3) * 4)) & 15; };
                for (int k = 0; k < head; ++k) put(k, index(k));
                palette_groups16_ssse3(row + head, words + ((u0 + head) >> 2), groups, bytes);
                for (int k = head + 16 * groups; k < n; ++k) put(k, index(k));
                continue;
            }
#endif
            for_each_index4(tex, u + (int)i0, n, tv, put);
        } else {
#if defined(__SSE2__)
            if constexpr (S) {
                // Blending rows: the texels and colours of the row first, then eight pixels at a
                // time as a magnified row draws them, the last few the plain way.
                if (n <= kGatherRow) {
                    for_each_index4(tex, u + (int)i0, n, tv, [&](int k, int x) SW_ALWAYS_INLINE {
                        et[k] = pal.t[x];
                        ev[k] = pal.colour[x];
                    });
                    for (int k = put_texels8<C, M>(row, et, ev, n, mode); k < n; ++k)
                        if (et[k] != 0) put_texel<S, C, M>(row + k, et[k], ev[k], mode);
                    continue;
                }
            }
#endif
            for_each_index4(tex, u + (int)i0, n, tv, [&](int k, int x) SW_ALWAYS_INLINE {
                const uint16_t t = pal.t[x];
                if (t != 0) put_texel<S, C, M>(row + k, t, pal.colour[x], mode);
            });
        }
    }
}

/* Sprite whose texel steps once every `s` pixels: pixel (X + i, Y + j), i < W, j < H, samples
 * texel (u + i / s, v + j / s). */
void textured_block(const SwRasterTarget& T, int64_t X, int64_t Y, int64_t W, int64_t H, int u, int v,
                    int s, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!T.pixels || W <= 0 || H <= 0) return;
    const Bounds b = target_bounds(T);
    int64_t i0 = b.x1 - X > 0 ? b.x1 - X : 0, j0 = b.y1 - Y > 0 ? b.y1 - Y : 0;
    int64_t i1 = b.x2 + 1 - X < W ? b.x2 + 1 - X : W, j1 = b.y2 + 1 - Y < H ? b.y2 + 1 - Y : H;
    if (i0 >= i1) return;
    const bool filter = g_texture_filter != 0, raw = g_raw_texture != 0 || neutral_modulation();
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    if (!filter && !g_span_reference) {
        const TexelSampler tex(texpage, clut_x, clut_y);
        const int mode = g_semi_trans_mode;
        if (s > 1 && T.pixels != g_vram) {
            // The scaled passes read texels from the 1x VRAM they never write: each texel is
            // fetched and modulated once per s x s block.
            with_write_flags(g_semi_trans_enabled != 0, [&]<bool S, bool C, bool M>() {
                with_raw_depth(raw, tex.depth, [&]<bool Raw, int Depth>() {
                    magnified_block<S, C, M, Raw, Depth>(T, X, Y, i0, i1, j0, j1, u, v, s, tex, mode);
                });
            });
            return;
        }
        // A sprite that cannot draw over its own texels or CLUT reads eight texels before it
        // writes their pixels, and a group with no transparent texel is stored without reading
        // what it covers.
        const bool grouped =
            s == 1 && !may_draw_over_texels(T, tex, (int)(X + i0), (int)(X + i1 - 1), (int)(Y + j0), (int)(Y + j1 - 1));
        with_write_flags(g_semi_trans_enabled != 0, [&]<bool S, bool C, bool M>() {
            auto rows = [&]<bool Raw, int Depth>() {
                if constexpr (Depth == 0) {
                    if (grouped) {
                        palette_rows<S, C, M, Raw>(T, X, Y, i0, i1, j0, j1, u, v, tex, mode);
                        return;
                    }
                }
#if defined(__SSE2__)
                const __m128i m0 = _mm_set1_epi16((short)(mr & 31)), m1 = _mm_set1_epi16((short)(mg & 31)),
                              m2 = _mm_set1_epi16((short)(mb & 31));
#endif
                for (int64_t j = j0; j < j1; ++j) {
                    uint16_t* row = T.pixels + (size_t)(Y + j) * T.width + X;
                    mark_row(T, (int)(Y + j));
                    const int tv = (v + (int)(s == 1 ? j : j / s)) & 255;
                    int64_t i = i0;
#if defined(__SSE2__)
                    if (!S && grouped) {
                        for (; i + 8 <= i1; i += 8) {
                            const __m128i t8 = fetch8<Depth>(tex, u + (int)i, tv);
                            put_opaque8<C, M>(row + i, t8, texel_colours8<Raw>(t8, m0, m1, m2));
                        }
                    }
#endif
                    for (; i < i1; ++i) {
                        const uint16_t t = tex.fetch<Depth>((u + (int)(s == 1 ? i : i / s)) & 255, tv);
                        if (t == 0) continue;
                        const uint32_t colour = Raw ? (uint32_t)(t & 0x7FFF) : modulate(t, mr, mg, mb);
                        put_texel<S, C, M>(row + i, t, colour, mode);
                    }
                }
            };
            with_raw_depth(raw, tex.depth, rows);
        });
        return;
    }
    const float o = bilinear_offset(s);
    for (int64_t j = j0; j < j1; ++j) {
        uint16_t* row = T.pixels + (size_t)(Y + j) * T.width;
        mark_row(T, (int)(Y + j));
        const int tv = v + (int)(j / s);
        const float fv = (float)v + (float)j / (float)s + o;
        for (int64_t i = i0; i < i1; ++i) {
            uint16_t t;
            if (filter)
                t = texel_fetch_bilinear((float)u + (float)i / (float)s + o, fv, texpage, clut_x, clut_y);
            else
                t = texel_fetch((u + (int)(i / s)) & 255, tv & 255, texpage, clut_x, clut_y);
            if (t == 0) continue;
            write_texel(row + (X + i), t, raw, mr, mg, mb);
        }
    }
}

/* Horizontal columns of a backdrop-stretched primitive spanning 1x columns x..x2. */
inline void stretch_columns(const Backdrop& bd, int x, int x2, int* L, int* R) {
    *L = round_half_away(((float)x - bd.c) * bd.k + bd.c);
    *R = round_half_away(((float)x2 - bd.c) * bd.k + bd.c);
}

/* One point of a line in every pass. */
struct LinePasses {
    SwRasterTarget t1, ts, tw;
    bool scaled, wide;
    int s, d;
};

inline void point_block(const SwRasterTarget& T, int64_t X, int64_t Y, int n, uint32_t colour, bool flat) {
    const Bounds b = target_bounds(T);
    for (int64_t y = Y; y < Y + n; ++y) {
        if (y < b.y1 || y > b.y2) continue;
        uint16_t* row = T.pixels + (size_t)y * T.width;
        bool marked = false;
        for (int64_t x = X; x < X + n; ++x) {
            if (x < b.x1 || x > b.x2) continue;
            if (!marked) {
                mark_row(T, (int)y);
                marked = true;
            }
            if (flat)
                write_flat(row + x, (uint16_t)colour);
            else
                write_pixel(row + x, colour, g_semi_trans_enabled != 0, 0);
        }
    }
}

void draw_line_points(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, bool shaded) {
    if (!g_vram) return;
    LinePasses p{};
    p.t1 = target_1x();
    p.scaled = target_scaled(&p.ts);
    p.wide = target_wide(&p.tw);
    p.s = g_scale;
    p.d = wide_shift();
    int64_t x = x0, y = y0;
    const int64_t dx = x1 > x0 ? (int64_t)x1 - x0 : (int64_t)x0 - x1;
    const int64_t dy = y1 > y0 ? (int64_t)y1 - y0 : (int64_t)y0 - y1;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t e = dx - dy;
    const int64_t n = dx > dy ? (dx > 0 ? dx : 1) : (dy > 0 ? dy : 1);
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    for (int64_t k = 0;; ++k) {
        uint32_t colour = c0;
        if (shaded) {
            colour = (uint32_t)((r0 + (int)(k * dr / n)) | ((g0 + (int)(k * dg / n)) << 5) |
                                ((b0 + (int)(k * db / n)) << 10));
        }
        point_block(p.t1, x, y, 1, colour, !shaded);
        if (p.scaled) point_block(p.ts, p.s * x, p.s * y, p.s, colour, !shaded);
        if (p.wide) point_block(p.tw, p.s * (x + p.d), p.s * y, p.s, colour, !shaded);
        if (x == x1 && y == y1) break;
        const int64_t e2 = 2 * e;
        if (e2 >= -dy) {
            e -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            e += dx;
            y += sy;
        }
    }
}

}  // namespace

namespace swr {

void raster_textured_rect_scaled(const SwRasterTarget& T, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!T.pixels || w <= 0 || h <= 0) return;
    const Bounds b = target_bounds(T);
    const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0;
    const bool filter = g_texture_filter != 0, raw = g_raw_texture != 0 || neutral_modulation();
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const float o = bilinear_offset(T.scale);
    const int64_t i0 = b.x1 - x > 0 ? b.x1 - x : 0, i1 = b.x2 + 1 - x < w ? b.x2 + 1 - x : w;
    const int64_t j0 = b.y1 - y > 0 ? b.y1 - y : 0, j1 = b.y2 + 1 - y < h ? b.y2 + 1 - y : h;
    if (!filter && !g_span_reference) {
        // The column's texel u0 + trunc(i du / w), stepped along the row as a quotient and a
        // remainder instead of a division per pixel (for du < 0 the truncation is that of
        // i |du| / w, negated); the page's depth, the raw or modulated colour and the write
        // mode decided once. Where the rectangle cannot draw over the texels it reads, a texel
        // (and its colour) is read once for the pixels it covers; elsewhere each is read before
        // the pixel before it is written, as the plain loop reads it.
        const TexelSampler tex(texpage, clut_x, clut_y);
        const int64_t adu = du < 0 ? -du : du, step_q = adu / w, step_r = adu % w;
        const int64_t q0 = i0 * adu / w, r0 = i0 * adu % w;
        const int sign = du < 0 ? -1 : 1;
        const bool reuse = !may_draw_over_texels(T, tex, (int)(x + i0), (int)(x + i1 - 1), (int)(y + j0), (int)(y + j1 - 1));
        const int mode = g_semi_trans_mode;
        with_write_flags(g_semi_trans_enabled != 0, [&]<bool S, bool C, bool M>() {
            with_raw_depth(raw, tex.depth, [&]<bool Raw, int Depth>() {
                for (int64_t j = j0; j < j1; ++j) {
                    const int64_t py = (int64_t)y + j;
                    uint16_t* row = T.pixels + (size_t)py * T.width;
                    bool marked = false;
                    const int tv = (int)(v0 + (j * dv) / h) & 255;
                    int64_t q = q0, r = r0;
                    int last_u = -1;
                    uint16_t t = 0;
                    uint32_t colour = 0;
                    for (int64_t i = i0; i < i1; ++i) {
                        const int u = (int)(u0 + sign * q) & 255;
                        q += step_q;
                        r += step_r;
                        if (r >= w) {
                            r -= w;
                            ++q;
                        }
                        if (u != last_u || !reuse) {
                            t = tex.fetch<Depth>(u, tv);
                            colour = Raw ? (uint32_t)(t & 0x7FFF) : modulate(t, mr, mg, mb);
                            last_u = u;
                        }
                        if (t == 0) continue;
                        if (!marked) {
                            mark_row(T, (int)py);
                            marked = true;
                        }
                        put_texel<S, C, M>(row + x + i, t, colour, mode);
                    }
                }
            });
        });
        return;
    }
    for (int64_t j = j0; j < j1; ++j) {
        const int64_t py = (int64_t)y + j;
        uint16_t* row = T.pixels + (size_t)py * T.width;
        bool marked = false;
        const int tv = (int)(v0 + (j * dv) / h);
        const float fv = (float)v0 + (float)dv * (float)j / (float)h + o;
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t px = (int64_t)x + i;
            uint16_t t;
            if (filter)
                t = texel_fetch_bilinear((float)u0 + (float)du * (float)i / (float)w + o, fv, texpage, clut_x, clut_y);
            else
                t = texel_fetch((int)(u0 + (i * du) / w) & 255, tv & 255, texpage, clut_x, clut_y);
            if (t == 0) continue;
            if (!marked) {
                mark_row(T, (int)py);
                marked = true;
            }
            write_texel(row + px, t, raw, mr, mg, mb);
        }
    }
}

}  // namespace swr

extern "C" {

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_vram || w <= 0 || h <= 0) return;
    count_drawn((int64_t)w * h);
    const int64_t X = x, Y = y, W = w, H = h;
    flat_block(target_1x(), X, Y, X + W, Y + H, colour);
    SwRasterTarget t;
    const int s = g_scale;
    if (target_scaled(&t)) flat_block(t, s * X, s * Y, s * (X + W), s * (Y + H), colour);
    if (target_wide(&t)) {
        const Backdrop bd = backdrop_query(x, (int)(X + W > 0x3FFFFFFF ? 0x3FFFFFFF : X + W));
        const int64_t d = wide_shift(), n = (int64_t)g_wide_w - 2 * (int64_t)g_wide_off;
        const int64_t base = g_wide_cur_base;
        if (X <= base && n > 0 && X + W - base >= n) {
            flat_block(t, INT64_MIN / 8, s * Y, INT64_MAX / 8, s * (Y + H), colour);
        } else if (bd.on) {
            int L, R;
            stretch_columns(bd, x, (int)(X + W > 0x3FFFFFFF ? 0x3FFFFFFF : X + W), &L, &R);
            flat_block(t, s * (d + L), s * Y, s * (d + R), s * (Y + H), colour);
        } else {
            flat_block(t, s * (X + d), s * Y, s * (X + W + d), s * (Y + H), colour);
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    if (!g_vram) return;
    if (g_texture_filter) rect_uv_limits(u, u + w, v, v + h);
    if (w <= 0 || h <= 0) return;
    count_drawn((int64_t)w * h);
    textured_block(target_1x(), x, y, w, h, u, v, 1, clut_x, clut_y, texpage);
    SwRasterTarget t;
    const int64_t s = g_scale;
    if (target_scaled(&t)) textured_block(t, s * x, s * y, s * w, s * h, u, v, (int)s, clut_x, clut_y, texpage);
    if (target_wide(&t)) {
        const Backdrop bd = backdrop_query(x, (int)((int64_t)x + w > 0x3FFFFFFF ? 0x3FFFFFFF : (int64_t)x + w));
        const int64_t d = wide_shift();
        if (bd.on) {
            int L, R;
            stretch_columns(bd, x, (int)((int64_t)x + w > 0x3FFFFFFF ? 0x3FFFFFFF : (int64_t)x + w), &L, &R);
            const int64_t ww = s * ((int64_t)R - L), hh = s * h;
            if (ww > 0 && hh > 0 && ww < 0x40000000 && hh < 0x40000000)
                raster_textured_rect_scaled(t, (int)(s * (d + L)), (int)(s * y), (int)ww, (int)hh, u, v, u + w,
                                            v + h, clut_x, clut_y, texpage);
        } else {
            textured_block(t, s * (x + d), s * y, s * w, s * h, u, v, (int)s, clut_x, clut_y, texpage);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!g_vram || w <= 0 || h <= 0) return;
    count_drawn((int64_t)w * h);
    if (g_texture_filter) rect_uv_limits(u0, u1, v0, v1);
    raster_textured_rect_scaled(target_1x(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    SwRasterTarget t;
    const int64_t s = g_scale;
    // Positions beyond any surface are skipped rather than overflowing int.
    auto fits = [](int64_t v) { return v > -0x40000000 && v < 0x40000000; };
    if (target_scaled(&t) && fits(s * x) && fits(s * y) && fits(s * w) && fits(s * h))
        raster_textured_rect_scaled(t, (int)(s * x), (int)(s * y), (int)(s * w), (int)(s * h), u0, v0, u1, v1,
                                    clut_x, clut_y, texpage);
    if (target_wide(&t)) {
        const Backdrop bd = backdrop_query(x, (int)((int64_t)x + w > 0x3FFFFFFF ? 0x3FFFFFFF : (int64_t)x + w));
        const int64_t d = wide_shift();
        int64_t X, W;
        if (bd.on) {
            int L, R;
            stretch_columns(bd, x, (int)((int64_t)x + w > 0x3FFFFFFF ? 0x3FFFFFFF : (int64_t)x + w), &L, &R);
            X = s * (d + L);
            W = s * ((int64_t)R - L);
        } else {
            X = s * (d + x);
            W = s * w;
        }
        if (W > 0 && s * h > 0 && fits(X) && fits(W) && fits(s * y) && fits(s * h))
            raster_textured_rect_scaled(t, (int)X, (int)(s * y), (int)W, (int)(s * h), u0, v0, u1, v1, clut_x,
                                        clut_y, texpage);
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    draw_line_points(x0, y0, colour, x1, y1, colour, false);
}

void sw_draw_shaded_line(int x0, int y0, uint16_t colour0, int x1, int y1, uint16_t colour1) {
    draw_line_points(x0, y0, colour0, x1, y1, colour1, true);
}

}  // extern "C"
