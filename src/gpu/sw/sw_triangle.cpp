/* Software rasteriser triangles: one edge-walking rule for flat, Gouraud, textured and shaded
 * textured triangles, drawn once per pass (1x VRAM, scaled surface, native-wide surface). */
#include "gpu/sw/sw_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace swr;

namespace {

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured };

/* Beyond this magnitude the 32.32 edge arithmetic could overflow 64 bits; no console primitive
 * comes anywhere near it. */
constexpr int kCoordLimit = 1 << 28;

// Eight 16-bit lanes from `get(0)` .. `get(7)`: the texels a span fetches one at a time.
template <typename Get>
SW_ALWAYS_INLINE inline __m128i gather8(Get&& get) {
    __m128i t = _mm_cvtsi32_si128(get(0));
    t = _mm_insert_epi16(t, get(1), 1);
    t = _mm_insert_epi16(t, get(2), 2);
    t = _mm_insert_epi16(t, get(3), 3);
    t = _mm_insert_epi16(t, get(4), 4);
    t = _mm_insert_epi16(t, get(5), 5);
    t = _mm_insert_epi16(t, get(6), 6);
    return _mm_insert_epi16(t, get(7), 7);
}

struct TriVertex {
    int x, y;
    float r, g, b;  // 5-bit channels
    float u, v;
    float q;        // perspective weight
};

struct TexSource {
    uint16_t clut_x, clut_y, texpage;
    bool raw;
};

/* Edge walker: x(y) = floor((xa * 2^32 + 0xFFFFF800 + q (y - ya)) / 2^32). */
struct Edge {
    int64_t base;
    int64_t q;
    int ya;
    void init(int xa, int ya_, int xb, int yb) {
        const int64_t num = (int64_t)(xb - xa) * ((int64_t)1 << 32);
        const int64_t den = yb - ya_;
        q = num / den;
        if (num % den != 0) q += (xb < xa) ? -1 : 1;
        base = (int64_t)xa * ((int64_t)1 << 32) + 0xFFFFF800ll;
        ya = ya_;
    }
};

/* Attribute values at one end of a span. */
struct SpanEnd {
    float r, g, b;  // Gouraud: integral values; shaded textured: floats
    float u, v, q, uq, vq;
};

/* The attributes along one edge from a to b: the start values and the differences the walk
 * would otherwise form again on every row (the same values, so the same results). */
template <Kind K, bool Persp>
struct EdgeLerp {
    float r, g, b, u, v, q, uq, vq;
    float dr, dg, db, du, dv, dq, duq, dvq;
    EdgeLerp(const TriVertex& a, const TriVertex& e) {
        r = a.r, g = a.g, b = a.b, u = a.u, v = a.v, q = a.q;
        dr = e.r - a.r, dg = e.g - a.g, db = e.b - a.b, du = e.u - a.u, dv = e.v - a.v, dq = e.q - a.q;
        uq = a.u * a.q, vq = a.v * a.q;
        duq = e.u * e.q - uq, dvq = e.v * e.q - vq;
    }
    /* The span end at fraction t of the edge. */
    SW_HOT void at(float t, SpanEnd* e) const {
        if constexpr (K == kGouraud) {
            e->r = r + (float)(int)(dr * t);
            e->g = g + (float)(int)(dg * t);
            e->b = b + (float)(int)(db * t);
        }
        if constexpr (K == kShadedTextured) {
            e->r = r + dr * t;
            e->g = g + dg * t;
            e->b = b + db * t;
        }
        if constexpr (K == kTextured || K == kShadedTextured) {
            e->u = u + du * t;
            e->v = v + dv * t;
            if constexpr (Persp) {
                e->q = q + dq * t;
                e->uq = uq + duq * t;
                e->vq = vq + dvq * t;
            }
        }
    }
};

inline int clamp31(int c) { return c < 0 ? 0 : (c > 31 ? 31 : c); }

/* Span of one row handed to the span routines: pixels xa..xb (clipped), f measured from the
 * unclipped left end over the unclipped width. */
struct Span {
    uint16_t* row;
    int xa, xb, left;
    ExactRecip f;
    const float* frac;  // f for k = 0 .. kFracK - 1 when the span is that narrow, else null
};

#if defined(__SSE2__)
/* Eight lanes of f = (x - left) / width for x = x0 .. x0 + 7, each exactly as ExactRecip gives it. */
inline void span_f8(const Span& s, int x0, __m128* f_lo, __m128* f_hi) {
    if (s.frac) {
        *f_lo = _mm_loadu_ps(s.frac + (x0 - s.left));
        *f_hi = _mm_loadu_ps(s.frac + (x0 - s.left) + 4);
        return;
    }
    const __m128d r = _mm_set1_pd(s.f.r);
    const __m128i k0 = _mm_add_epi32(_mm_set1_epi32(x0 - s.left), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i k1 = _mm_add_epi32(k0, _mm_set1_epi32(4));
    auto four = [&](__m128i k) {
        const __m128 a = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(k), r));
        const __m128 b = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(k, 0xEE)), r));
        return _mm_movelh_ps(a, b);
    };
    *f_lo = four(k0);
    *f_hi = four(k1);
}

#endif

/* Spans at least this wide, whose width gives each colour step this many pixels on average, are
 * drawn as runs of one colour (gouraud_runs); narrower or steeper ones pixel by pixel. */
constexpr int kRunSpanMin = 32;
constexpr int kRunPixelsPerStep = 16;

/* An opaque Gouraud span drawn run by run. Along a span f never decreases as x grows, so each
 * channel, l + trunc(d * f) (for d < 0, l - trunc(|d| * f): the product's rounding is the same
 * either side of zero), is a monotone step function of x with at most |d| steps: the span is a
 * few runs of one colour. Each channel's next step is found from where f reaches the next whole
 * multiple of 1 / |d|, then moved onto the first pixel whose value, worked out exactly as the
 * per-pixel code works it out (f as span_f8 and ExactRecip give it), differs; so every pixel
 * gets the colour the per-pixel code gives it. */
SW_HOT void gouraud_runs(const Span& s, int lr, int lg, int lb, float dr, float dg, float db) {
    const int k0 = s.xa - s.left, k1 = s.xb - s.left;
    const float w = s.f.d;
    // f at k (x - left) as span_f8 gives it.
    auto f_at = [&](int k) SW_ALWAYS_INLINE { return s.frac ? s.frac[k] : (float)((double)k * s.f.r); };
    struct Channel {
        float a;      // |d|
        int sign, l;  // the channel is l + sign * m
        int m;        // trunc(a * f) over the run in progress
        int next;     // the first k past it whose m differs (k1 + 1: none in the span)
    };
    auto trunc_at = [&](const Channel& c, int k) SW_ALWAYS_INLINE { return (int)(c.a * f_at(k)); };
    // The first k after `from` (whose value is c.m) with a larger m.
    auto next_step = [&](const Channel& c, int from) SW_ALWAYS_INLINE {
        if (c.a == 0.0f) return k1 + 1;
        int k = (int)((float)(c.m + 1) * w / c.a);
        k = k <= from ? from + 1 : (k > k1 + 1 ? k1 + 1 : k);
        while (k - 1 > from && trunc_at(c, k - 1) > c.m) --k;
        while (k <= k1 && trunc_at(c, k) <= c.m) ++k;
        return k;
    };
    Channel ch[3] = {{dr < 0 ? -dr : dr, dr < 0 ? -1 : 1, lr, 0, 0},
                     {dg < 0 ? -dg : dg, dg < 0 ? -1 : 1, lg, 0, 0},
                     {db < 0 ? -db : db, db < 0 ? -1 : 1, lb, 0, 0}};
    for (Channel& c : ch) {
        c.m = trunc_at(c, k0);
        c.next = next_step(c, k0);
    }
    for (int k = k0;;) {
        const int end = std::min({ch[0].next, ch[1].next, ch[2].next});
        const uint16_t colour = (uint16_t)((ch[0].l + ch[0].sign * ch[0].m) | ((ch[1].l + ch[1].sign * ch[1].m) << 5) |
                                           ((ch[2].l + ch[2].sign * ch[2].m) << 10));
        span_flat(s.row, s.left + k, s.left + end - 1, colour);
        if (end > k1) return;
        k = end;
        for (Channel& c : ch)
            if (c.next == k) {
                c.m = trunc_at(c, k);
                c.next = next_step(c, k);
            }
    }
}

/* Gouraud span: channel = clamp31(l + trunc((r - l) * f)) per pixel. */
template <bool Semi, bool Check, bool Set>
SW_HOT void span_gouraud(const Span& s, int lr, int lg, int lb, float dr, float dg, float db) {
    if (!Semi && s.f.ok && s.xb - s.xa + 1 >= kRunSpanMin &&
        s.f.d >= (float)(kRunPixelsPerStep * (1 + (int)(std::abs(dr) + std::abs(dg) + std::abs(db))))) {
        gouraud_runs(s, lr, lg, lb, dr, dg, db);
        return;
    }
    int x = s.xa;
#if defined(__SSE2__)
    if (!Semi && s.f.ok) {
        const __m128i vlr = _mm_set1_epi32(lr), vlg = _mm_set1_epi32(lg), vlb = _mm_set1_epi32(lb);
        const __m128 vdr = _mm_set1_ps(dr), vdg = _mm_set1_ps(dg), vdb = _mm_set1_ps(db);
        // Eight pixels' 15-bit colours from x on.
        auto pix8 = [&](int at) SW_ALWAYS_INLINE {
            __m128 f0, f1;
            span_f8(s, at, &f0, &f1);
            // No clamp: with both ends in 0..31 and 0 <= f <= 1, trunc(d * f) lies between 0 and
            // d (rounding cannot carry the product past d), so l + trunc(d * f) lies between the
            // ends, where clamp31 leaves it as it is.
            auto pix = [&](__m128 f) {
                const __m128i r = _mm_add_epi32(vlr, _mm_cvttps_epi32(_mm_mul_ps(vdr, f)));
                const __m128i g = _mm_add_epi32(vlg, _mm_cvttps_epi32(_mm_mul_ps(vdg, f)));
                const __m128i b = _mm_add_epi32(vlb, _mm_cvttps_epi32(_mm_mul_ps(vdb, f)));
                return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi32(g, 5), _mm_slli_epi32(b, 10)));
            };
            return _mm_packs_epi32(pix(f0), pix(f1));
        };
        for (; x + 7 <= s.xb; x += 8) {
            __m128i out = pix8(x);
            if (Set) out = _mm_or_si128(out, _mm_set1_epi16((short)0x8000));
            uint16_t* d = s.row + x;
            if (Check) out = keep_masked8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), out);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        }
        if (x <= s.xb) {
            // The last, partial group: worked out whole, stored pixel by pixel.
            alignas(16) uint16_t c[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(c), pix8(x));
            for (int i = 0; x <= s.xb; ++x, ++i) put_opaque<Check, Set>(s.row + x, c[i]);
        }
        return;
    }
#endif
    const int mode = g_semi_trans_mode;
    for (; x <= s.xb; ++x) {
        const float f = s.f(x - s.left);
        const int r = clamp31(lr + (int)(dr * f));
        const int g = clamp31(lg + (int)(dg * f));
        const int b = clamp31(lb + (int)(db * f));
        const uint16_t c = (uint16_t)(r | (g << 5) | (b << 10));
        if (Semi) put_blended<Check, Set>(s.row + x, c, 0, mode);
        else put_opaque<Check, Set>(s.row + x, c);
    }
}

#if defined(__SSE2__)
/* What an opaque write of each entry of a 4- or 8-bit page's CLUT stores: the entry's colour (raw
 * or modulated by the primitive's colour), its bit 15 and the forced one. A textured span then
 * takes a texel's pixel from its index in one read, without the CLUT read and the modulation per
 * texel. The transparent entry 0 holds `clear`, a value no drawn entry stores (0 unless a dark
 * entry modulates to black with neither bit 15 set). The last one built is kept with the CLUT
 * entries and colour it was built from (one for each way of writing, raw or not and with the
 * mask bit forced or not): the next primitive with the same page colours (most of a model's
 * faces) only compares them. */
struct TexelValues {
    alignas(16) uint16_t value[256];
    alignas(16) uint16_t entry[256];  // the CLUT entries value was built from
    int count = 0;                    // 16 or 256; 0 while none is built
    int mr = -1, mg = -1, mb = -1;
    uint16_t clear = 0;

    /* The values for sampler tex's CLUT (Depth 0 or 1) as put_opaque8<false, Set> writes them
     * with the colours texel_colours8<Raw> gives. */
    template <bool Raw, bool Set, int Depth>
    const TexelValues& get(const TexelSampler& tex, int mr_, int mg_, int mb_) {
        constexpr int n = Depth == 0 ? 16 : 256;
        alignas(16) uint16_t now[n];
        if (tex.clut_whole) {
            std::memcpy(now, tex.clut_at, sizeof now);
        } else {
            for (int k = 0; k < n; ++k) now[k] = tex.clut[(tex.clut_x + k) & 1023];
        }
        if (Raw) mr_ = mg_ = mb_ = 0;  // the colour plays no part
        if (count == n && mr == mr_ && mg == mg_ && mb == mb_ &&
            std::memcmp(entry, now, sizeof now) == 0)
            return *this;
        std::memcpy(entry, now, sizeof now);
        count = n, mr = mr_, mg = mg_, mb = mb_;
        const __m128i m0 = _mm_set1_epi16((short)(mr_ & 31)), m1 = _mm_set1_epi16((short)(mg_ & 31)),
                      m2 = _mm_set1_epi16((short)(mb_ & 31)), top = _mm_set1_epi16((short)0x8000),
                      zero = _mm_setzero_si128();
        // Whether a drawn entry stores `c`.
        auto stored = [&](uint16_t c) {
            const __m128i c8 = _mm_set1_epi16((short)c);
            __m128i hit = zero;
            for (int k = 0; k < n; k += 8) {
                const __m128i none = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(now + k)), zero);
                const __m128i v8 = _mm_load_si128(reinterpret_cast<const __m128i*>(value + k));
                hit = _mm_or_si128(hit, _mm_andnot_si128(none, _mm_cmpeq_epi16(v8, c8)));
            }
            return _mm_movemask_epi8(hit) != 0;
        };
        for (int k = 0; k < n; k += 8) {
            const __m128i t8 = _mm_load_si128(reinterpret_cast<const __m128i*>(now + k));
            __m128i v8 = _mm_or_si128(texel_colours8<Raw>(t8, m0, m1, m2), _mm_and_si128(t8, top));
            if (Set) v8 = _mm_or_si128(v8, top);
            _mm_store_si128(reinterpret_cast<__m128i*>(value + k), v8);
        }
        // At most n values are stored, so one of the first n + 1 is free.
        clear = 0;
        while (stored(clear)) ++clear;
        for (int k = 0; k < n; ++k)
            if (now[k] == 0) value[k] = clear;
        return *this;
    }
};

/* A triangle of fewer pixels than this with an 8-bit page has its texels modulated one by one:
 * building the values of 256 entries costs more than it saves there. */
constexpr int64_t kTexelValuesMinPixels8 = 512;
#endif

/* Affine textured span (flat modulation or, with Shaded, the interpolated one). Coordinates and
 * colours of eight pixels are worked out together; texels are then fetched one by one and, where
 * the span cannot draw over what it reads, written eight at a time. */
template <bool Shaded, bool Raw, int Depth, bool Semi, bool Check, bool Set>
SW_HOT void span_textured(const Span& s, const TexelSampler& tex, float lu, float du, float lv, float dv,
                          const float* lc, const float* dc, int mr, int mg, int mb, bool batch, bool raw_groups,
                          const TexelValues* pal) {
    const int mode = g_semi_trans_mode;
    alignas(16) int ms[3][8];
    auto put = [&](int x, int i, uint16_t t) SW_ALWAYS_INLINE {
        if constexpr (Raw && !Semi && !Check) {
            // Transparent texels are common and unpredictable: select instead of branching.
            uint16_t* d = s.row + x;
            const uint16_t drawn = Set ? (uint16_t)(t | 0x8000) : t;
            *d = t ? drawn : *d;
            return;
        }
        if (t == 0) return;
        uint32_t colour;
        if (Raw) colour = t & 0x7FFFu;
        else if (Shaded) colour = modulate(t, ms[0][i], ms[1][i], ms[2][i]);
        else colour = modulate(t, mr, mg, mb);
        put_texel<Semi, Check, Set>(s.row + x, t, colour, mode);
    };
#if defined(__SSE2__)
    if (s.f.ok) {
        // A row along which v does not change (sprites, most quads) reads one texture row: with
        // dv zero, lv + dv * f is lv in every lane, as in a lane with f = 0.
        auto body = [&](auto flat_v) SW_ALWAYS_INLINE {
            constexpr bool kFlatV = decltype(flat_v)::value;
            // Eight lanes at a time. Each lane's texel address (window, page, row, column and index
            // shift) is worked out with the lanes; only the VRAM reads are made one by one. Lanes past
            // the span are worked out too (every lane's address stays inside VRAM) but never drawn.
            const __m128 vlu = _mm_set1_ps(lu), vdu = _mm_set1_ps(du), vlv = _mm_set1_ps(lv), vdv = _mm_set1_ps(dv);
            const __m128i m255 = _mm_set1_epi32(255), m1023 = _mm_set1_epi32(1023);
            const bool window = tex.window;
            const __m128 vlc[3] = {_mm_set1_ps(lc[0]), _mm_set1_ps(lc[1]), _mm_set1_ps(lc[2])};
            const __m128 vdc[3] = {_mm_set1_ps(dc[0]), _mm_set1_ps(dc[1]), _mm_set1_ps(dc[2])};
            alignas(16) int off[8], sh[8];
            // v stays below 256, so the page's row stays below 512: the row needs no wrap.
            auto row_of = [&](__m128 fh) SW_ALWAYS_INLINE {
                __m128i v = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(vlv, _mm_mul_ps(vdv, fh))), m255);
                if (window) v = _mm_or_si128(_mm_and_si128(v, tex.keep_v4), tex.set_v4);
                return _mm_add_epi32(_mm_slli_epi32(v, 10), tex.page_y10_4);
            };
            const __m128i flat_row = kFlatV ? row_of(_mm_setzero_ps()) : _mm_setzero_si128();
            // One half (four lanes) of a group: h = 0 or 1, f its four fractions.
            auto half = [&](__m128 fh, int h) SW_ALWAYS_INLINE {
                __m128i u = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(vlu, _mm_mul_ps(vdu, fh))), m255);
                if (window) u = _mm_or_si128(_mm_and_si128(u, tex.keep_u4), tex.set_u4);
                const __m128i row = kFlatV ? flat_row : row_of(fh);
                __m128i col;
                if constexpr (Depth == 0) {
                    // At most 960 + 63: the column needs no wrap either.
                    col = _mm_add_epi32(tex.page_x4, _mm_srli_epi32(u, 2));
                    _mm_store_si128(reinterpret_cast<__m128i*>(sh + 4 * h),
                                    _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2));
                } else if constexpr (Depth == 1) {
                    col = _mm_and_si128(_mm_add_epi32(tex.page_x4, _mm_srli_epi32(u, 1)), m1023);
                    _mm_store_si128(reinterpret_cast<__m128i*>(sh + 4 * h),
                                    _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3));
                } else {
                    col = _mm_and_si128(_mm_add_epi32(tex.page_x4, u), m1023);
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(off + 4 * h), _mm_add_epi32(row, col));
                if (Shaded && !Raw) {
                    // No clamp: both ends lie in 0..31 (each a vertex value plus part of the
                    // difference to the next) and l + (r - l) f strays from them by rounding
                    // only, far less than 1, so its truncation already lies in 0..31.
                    auto channel = [&](int c) SW_ALWAYS_INLINE {
                        const __m128i m = _mm_cvttps_epi32(_mm_add_ps(vlc[c], _mm_mul_ps(vdc[c], fh)));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(ms[c] + 4 * h), m);
                    };
                    channel(0);
                    channel(1);
                    channel(2);
                }
            };
            // The lanes of the group at x, the upper half only when more than four are drawn (n).
            auto lanes = [&](int x, int n) SW_ALWAYS_INLINE {
                __m128 f0, f1;
                span_f8(s, x, &f0, &f1);
                half(f0, 0);
                if (n > 4) half(f1, 1);
            };
            auto fetch = [&](int i) SW_ALWAYS_INLINE -> uint16_t {
                if constexpr (Depth == 0)
                    return tex.clut[(tex.clut_x + ((tex.vram[off[i]] >> sh[i]) & 15)) & 1023];
                else if constexpr (Depth == 1)
                    return tex.clut[(tex.clut_x + ((tex.vram[off[i]] >> sh[i]) & 255)) & 1023];
                else
                    return tex.vram[off[i]];
            };
            // fetch for a CLUT that does not wrap around its VRAM row.
            auto fetch_whole = [&](int i) SW_ALWAYS_INLINE -> uint16_t {
                if constexpr (Depth == 0) return tex.clut_at[(tex.vram[off[i]] >> sh[i]) & 15];
                else if constexpr (Depth == 1) return tex.clut_at[(tex.vram[off[i]] >> sh[i]) & 255];
                else return tex.vram[off[i]];
            };
            // The eight texels of the lanes worked out last (all eight are read: reading is harmless);
            // `whole` (std::true_type) when the CLUT does not wrap.
            auto texels8 = [&](auto whole) SW_ALWAYS_INLINE {
                constexpr bool kWhole = decltype(whole)::value;
                return gather8([&](int i) SW_ALWAYS_INLINE -> uint16_t { return kWhole ? fetch_whole(i) : fetch(i); });
            };
            const bool clut_whole = Depth == 2 || tex.clut_whole;
            // The 15-bit source colours of eight texels: the texel itself, or min((m * t) >> 4, 31)
            // per channel as the modulation table holds it.
            auto colours8 = [&](__m128i t8) SW_ALWAYS_INLINE {
                if constexpr (Raw) return _mm_and_si128(t8, _mm_set1_epi16(0x7FFF));
                auto lanes = [&](int c) SW_ALWAYS_INLINE {
                    if constexpr (Shaded) {
                        const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(ms[c]));
                        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(ms[c] + 4));
                        return _mm_and_si128(_mm_packs_epi32(lo, hi), _mm_set1_epi16(31));
                    } else
                        return _mm_set1_epi16((short)((c == 0 ? mr : c == 1 ? mg : mb) & 31));
                };
                return modulate8(t8, lanes(0), lanes(1), lanes(2));
            };
            int x = s.xa;
            if constexpr (Depth < 2 && (!Shaded || Raw) && !Semi) {
                // The span's pixels straight from the page's indices through `values` (built for
                // a primitive that cannot draw over its texels, so read before any is written).
                // An 8-bit index is the byte of its texture word the texel's u picks.
                if (pal) {
                    const uint16_t* const values = pal->value;
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(tex.vram);
                    alignas(16) int at[8], sh[8];
                    auto addresses = [&](__m128 fh, int h) SW_ALWAYS_INLINE {
                        __m128i u = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(vlu, _mm_mul_ps(vdu, fh))), m255);
                        if (window) u = _mm_or_si128(_mm_and_si128(u, tex.keep_u4), tex.set_u4);
                        const __m128i row = kFlatV ? flat_row : row_of(fh);
                        if constexpr (Depth == 0) {
                            _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * h),
                                            _mm_add_epi32(row, _mm_add_epi32(tex.page_x4, _mm_srli_epi32(u, 2))));
                            _mm_store_si128(reinterpret_cast<__m128i*>(sh + 4 * h),
                                            _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2));
                        } else {
                            const __m128i col = _mm_and_si128(_mm_add_epi32(tex.page_x4, _mm_srli_epi32(u, 1)), m1023);
                            _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * h),
                                            _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(row, col), 1),
                                                         _mm_and_si128(u, _mm_set1_epi32(1))));
                        }
                    };
                    auto get = [&](int i) SW_ALWAYS_INLINE -> int {
                        if constexpr (Depth == 0) return values[(tex.vram[at[i]] >> sh[i]) & 15];
                        else return values[bytes[at[i]]];
                    };
                    const __m128i clear = _mm_set1_epi16((short)pal->clear);
                    for (; x + 7 <= s.xb; x += 8) {
                        __m128 f0, f1;
                        span_f8(s, x, &f0, &f1);
                        addresses(f0, 0);
                        addresses(f1, 1);
                        const __m128i v8 = gather8(get);
                        uint16_t* d = s.row + x;
                        __m128i keep = _mm_cmpeq_epi16(v8, clear);
                        if (!Check && _mm_movemask_epi8(keep) == 0) {
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v8);
                            continue;
                        }
                        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
                        if (Check) keep = _mm_or_si128(keep, _mm_srai_epi16(old, 15));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                         _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, v8)));
                    }
                }
            }
            if ((!Raw || raw_groups) && batch && !Semi) {
                // Nothing the span writes is read by it: a whole group's texels are read before its
                // pixels are written, and the group is written with one store. (At 1x raw texels go
                // one by one below: their write is a select per pixel, cheaper than gathering the
                // lanes; on a scaled surface the rows are long and a group with no transparent
                // texel is stored without reading the pixels it covers.)
                auto groups = [&](auto whole) SW_ALWAYS_INLINE {
                    for (; x + 7 <= s.xb; x += 8) {
                        lanes(x, 8);
                        const __m128i t8 = texels8(whole);
                        put_opaque8<Check, Set>(s.row + x, t8, colours8(t8));
                    }
                };
                if (clut_whole) groups(std::true_type{});
                else groups(std::false_type{});
            }
            for (; x <= s.xb; x += 8) {
                const int n = s.xb - x + 1 < 8 ? s.xb - x + 1 : 8;
                if (Raw || !batch) {
                    lanes(x, n);
                    // Each texel read before the pixel before it is written: a primitive may draw over
                    // the texels or CLUT it reads.
                    if (clut_whole) {
                        for (int i = 0; i < n; ++i) put(x + i, i, fetch_whole(i));
                    } else {
                        for (int i = 0; i < n; ++i) put(x + i, i, fetch(i));
                    }
                } else {
                    lanes(x, 8);  // texels8 reads all eight lanes
                    const __m128i t8 = clut_whole ? texels8(std::true_type{}) : texels8(std::false_type{});
                    alignas(16) uint16_t tx[8], col[8];
                    _mm_store_si128(reinterpret_cast<__m128i*>(tx), t8);
                    _mm_store_si128(reinterpret_cast<__m128i*>(col), colours8(t8));
                    for (int i = 0; i < n; ++i)
                        if (tx[i]) put_texel<Semi, Check, Set>(s.row + x + i, tx[i], col[i], mode);
                }
            }
        };
        if (dv == 0.0f) body(std::true_type{});
        else body(std::false_type{});
        return;
    }
#endif
    for (int x = s.xa; x <= s.xb; ++x) {
        const float f = s.f(x - s.left);
        const int u = (int)(lu + du * f), v = (int)(lv + dv * f);
        if (Shaded && !Raw)
            for (int c = 0; c < 3; ++c) ms[c][0] = clamp31((int)(lc[c] + dc[c] * f));
        put(x, 0, tex.fetch<Depth>(u & 255, v & 255));
    }
}

/* One row's span with the reciprocal of its width (span routines) and its unclipped right end. */
struct SpanCtx {
    Span s;
    int right;
};

/* Rows of a scaled surface lie a page or more apart, past what the hardware fetches ahead: a flat
 * or Gouraud walk there, whose pixels cost little to work out, mostly waits on the lines of each
 * new row (read for the mask test or a blend, or fetched for the store). It asks for the lines
 * this many rows down while it draws a row. (Textured spans cost enough to work out that the
 * lines come in time; asking for them there measured slower.) */
constexpr int kAheadRows = 2;
/* The edge walk shared by every triangle kind: for each row inside the clip it works out the two
 * edge positions and the attributes at both ends, and hands the span (left to right) to
 * `draw`. Fast walks take the edge parameters through the exact reciprocals. */
template <Kind K, bool Persp>
struct Walk {
    const SwRasterTarget& T;
    const TriVertex &top, &mid, &bot;
    const Edge &long_e, &upper_e, &lower_e;
    int y0, y1, cx1, cx2;

    template <bool Fast, typename Draw>
    SW_HOT void run(Draw&& draw) const {
        const ExactRecip r_long(bot.y - top.y), r_upper(mid.y - top.y), r_lower(bot.y - mid.y);
        const EdgeLerp<K, Persp> lerp_long(top, bot), lerp_upper(top, mid), lerp_lower(mid, bot);
        const EdgeLerp<K, Persp>* lerp_s = &lerp_upper;
        const bool track = T.pixels == g_vram && g_psx_vram_dirty_tracking;
        const bool ahead = (K == kFlat || K == kGouraud) && T.pixels != g_vram;
        // The edges are stepped a row at a time: base + q (y - ya) as a running sum, no multiply.
        int64_t acc_l = long_e.base + long_e.q * (int64_t)(y0 - long_e.ya);
        // The short edge: the upper one above the middle vertex, the lower one from it on.
        const Edge* se = &upper_e;
        const TriVertex *sa = &top, *sb = &mid;
        const ExactRecip* rs = &r_upper;
        if (y0 >= mid.y) se = &lower_e, sa = &mid, sb = &bot, rs = &r_lower, lerp_s = &lerp_lower;
        int64_t acc_s = se->base + se->q * (int64_t)(y0 - se->ya);
        for (int y = y0; y <= y1; ++y, acc_l += long_e.q, acc_s += se->q) {
            if (y == mid.y && se != &lower_e) {
                se = &lower_e, sa = &mid, sb = &bot, rs = &r_lower, lerp_s = &lerp_lower;
                acc_s = lower_e.base + lower_e.q * (int64_t)(y - lower_e.ya);
            }
            const int xl = (int)(acc_l >> 32), xs = (int)(acc_s >> 32);
            if (xl == xs) continue;
            const bool long_left = xl < xs;
            const int left = long_left ? xl : xs, right = long_left ? xs : xl;
            const int xa = left > cx1 ? left : cx1;
            const int xb = right - 1 < cx2 ? right - 1 : cx2;
            if (xa > xb) continue;
            const float tl = Fast ? r_long(y - top.y) : (float)(y - top.y) / (float)(bot.y - top.y);
            const float ts = Fast ? (*rs)(y - sa->y) : (float)(y - sa->y) / (float)(sb->y - sa->y);
            SpanEnd el, es;
            lerp_long.at(tl, &el);
            lerp_s->at(ts, &es);
            uint16_t* row = T.pixels + (size_t)y * T.width;
            if (track) gpu_vram_dirty_mark_row_impl((unsigned)y);
            if (ahead && y + kAheadRows <= y1) prefetch_pixels(row + kAheadRows * (size_t)T.width + xa, xb - xa + 1);
            const int w = Fast ? right - left : 1;
            const SpanCtx sp{Span{row, xa, xb, left, ExactRecip(w), w < kFracW ? g_span_frac[w] : nullptr}, right};
            draw(sp, long_left ? el : es, long_left ? es : el);
        }
    }
};

/* Whether a triangle's rows and columns (inside the clip) may meet the texels it reads. */
template <Kind K, bool Persp>
bool may_draw_over_texels(const SwRasterTarget& T, const TexelSampler& tex, const Walk<K, Persp>& w) {
    const int xmin = std::max(std::min({w.top.x, w.mid.x, w.bot.x}), w.cx1);
    const int xmax = std::min(std::max({w.top.x, w.mid.x, w.bot.x}), w.cx2);
    return may_draw_over_texels(T, tex, xmin, xmax, w.y0, w.y1);
}

template <Kind K, bool Filter, bool Persp>
void raster_triangle(const SwRasterTarget& T, const TriVertex in[3], uint16_t flat_colour,
                     const TexSource& tex) {
    if (!T.pixels) return;
    for (int i = 0; i < 3; ++i)
        if (in[i].x > kCoordLimit || in[i].x < -kCoordLimit || in[i].y > kCoordLimit || in[i].y < -kCoordLimit)
            return;
    // Order by y; ties keep their order (they do not change the covered pixels).
    const TriVertex* v[3] = {&in[0], &in[1], &in[2]};
    if (v[1]->y < v[0]->y) { const TriVertex* t = v[0]; v[0] = v[1]; v[1] = t; }
    if (v[2]->y < v[1]->y) { const TriVertex* t = v[1]; v[1] = v[2]; v[2] = t; }
    if (v[1]->y < v[0]->y) { const TriVertex* t = v[0]; v[0] = v[1]; v[1] = t; }
    const TriVertex &top = *v[0], &mid = *v[1], &bot = *v[2];
    if (top.y == bot.y) return;

    Edge long_e, upper_e{}, lower_e{};
    long_e.init(top.x, top.y, bot.x, bot.y);
    if (mid.y > top.y) upper_e.init(top.x, top.y, mid.x, mid.y);
    if (bot.y > mid.y) lower_e.init(mid.x, mid.y, bot.x, bot.y);

    int y0 = top.y, y1 = bot.y - 1;
    if (y0 < T.clip_y1) y0 = T.clip_y1;
    if (y0 < 0) y0 = 0;
    if (y1 > T.clip_y2) y1 = T.clip_y2;
    if (y1 > T.height - 1) y1 = T.height - 1;
    int cx1 = T.clip_x1 > 0 ? T.clip_x1 : 0;
    int cx2 = T.clip_x2 < T.width - 1 ? T.clip_x2 : T.width - 1;
    if (cx1 > cx2) return;

    const float o = bilinear_offset(T.scale);
    const bool semi_on = g_semi_trans_enabled != 0;
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const bool raw = tex.raw || neutral_modulation();

    // The span routines serve the affine, unfiltered kinds, with the blend and mask decisions
    // and the raw/modulated choice made once per triangle; filtering and perspective (host
    // enhancements) and the reference switch draw pixel by pixel.
    const bool fast = !Filter && !Persp && !g_span_reference;
    const Walk<K, Persp> walk{T, top, mid, bot, long_e, upper_e, lower_e, y0, y1, cx1, cx2};
    if (fast) {
        if constexpr (K == kFlat) {
            walk.template run<true>([&](const SpanCtx& sp, const SpanEnd&, const SpanEnd&) SW_ALWAYS_INLINE {
                span_flat(sp.s.row, sp.s.xa, sp.s.xb, flat_colour);
            });
        } else if constexpr (K == kGouraud) {
            with_write_flags(semi_on, [&]<bool S, bool C, bool M>() {
                walk.template run<true>([&](const SpanCtx& sp, const SpanEnd& L, const SpanEnd& R) SW_ALWAYS_INLINE {
                    const int lr = (int)L.r, lg = (int)L.g, lb = (int)L.b;
                    const float dr = (float)((int)R.r - lr), dg = (float)((int)R.g - lg), db = (float)((int)R.b - lb);
                    span_gouraud<S, C, M>(sp.s, lr, lg, lb, dr, dg, db);
                });
            });
        } else {
            constexpr bool kShaded = K == kShadedTextured;
            const bool use_raw = kShaded ? tex.raw : raw;
            const TexelSampler sampler(tex.texpage, tex.clut_x, tex.clut_y);
            const bool batch = !may_draw_over_texels(T, sampler, walk);
            const bool raw_groups = T.scale > 1;
            // Its pixel count, for whether an 8-bit page's values are worth building.
            const int64_t area2 = std::abs(((int64_t)mid.x - top.x) * ((int64_t)bot.y - top.y) -
                                           ((int64_t)bot.x - top.x) * ((int64_t)mid.y - top.y));
            with_write_flags(semi_on, [&]<bool S, bool C, bool M>() {
                auto rows = [&]<bool Raw, int Depth>() {
                    const TexelValues* pal = nullptr;
#if defined(__SSE2__)
                    if constexpr (Depth < 2 && (!kShaded || Raw) && !S) {
                        thread_local TexelValues kept;
                        if (batch && (Depth == 0 || area2 >= 2 * kTexelValuesMinPixels8))
                            pal = &kept.template get<Raw, M, Depth>(sampler, mr, mg, mb);
                    }
#endif
                    walk.template run<true>([&](const SpanCtx& sp, const SpanEnd& L, const SpanEnd& R) SW_ALWAYS_INLINE {
                        float lc[3] = {0, 0, 0}, dc[3] = {0, 0, 0};
                        if constexpr (kShaded) {
                            lc[0] = L.r, lc[1] = L.g, lc[2] = L.b;
                            dc[0] = R.r - L.r, dc[1] = R.g - L.g, dc[2] = R.b - L.b;
                        }
                        span_textured<kShaded, Raw, Depth, S, C, M>(sp.s, sampler, L.u, R.u - L.u, L.v, R.v - L.v, lc,
                                                                   dc, mr, mg, mb, batch, raw_groups, pal);
                    });
                };
                with_raw_depth(use_raw, sampler.depth, rows);
            });
        }
        return;
    }
    walk.template run<false>([&](const SpanCtx& sp, const SpanEnd& L, const SpanEnd& R) {
        uint16_t* row = sp.s.row;
        const int xa = sp.s.xa, xb = sp.s.xb, left = sp.s.left, right = sp.right;
        const float span = (float)(right - left);

        if constexpr (K == kFlat) {
            for (int x = xa; x <= xb; ++x) write_flat(row + x, flat_colour);
        } else if constexpr (K == kGouraud) {
            const int lr = (int)L.r, lg = (int)L.g, lb = (int)L.b;
            const float dr = (float)((int)R.r - lr), dg = (float)((int)R.g - lg), db = (float)((int)R.b - lb);
            for (int x = xa; x <= xb; ++x) {
                const float f = (float)(x - left) / span;
                const int r = clamp31(lr + (int)(dr * f));
                const int g = clamp31(lg + (int)(dg * f));
                const int b = clamp31(lb + (int)(db * f));
                write_pixel(row + x, (uint32_t)(r | (g << 5) | (b << 10)), semi_on, 0);
            }
        } else {
            const float du = R.u - L.u, dv = R.v - L.v;
            for (int x = xa; x <= xb; ++x) {
                const float f = (float)(x - left) / span;
                float u = L.u + du * f, vv = L.v + dv * f;
                if constexpr (Persp) {
                    const float q = L.q + (R.q - L.q) * f;
                    if (q > 1e-12f) {
                        const float pu = (L.uq + (R.uq - L.uq) * f) / q;
                        const float pv = (L.vq + (R.vq - L.vq) * f) / q;
                        // Far outside any texel range only extreme weights at an edge pixel;
                        // keep the affine values there so the conversion to int stays defined.
                        if (pu > -65536.0f && pu < 65536.0f && pv > -65536.0f && pv < 65536.0f) {
                            u = pu;
                            vv = pv;
                        }
                    }
                }
                uint16_t t;
                if constexpr (Filter)
                    t = texel_fetch_bilinear(u + o, vv + o, tex.texpage, tex.clut_x, tex.clut_y);
                else
                    t = texel_fetch((int)u & 255, (int)vv & 255, tex.texpage, tex.clut_x, tex.clut_y);
                if (t == 0) continue;
                if constexpr (K == kShadedTextured) {
                    write_texel(row + x, t, tex.raw, clamp31((int)(L.r + (R.r - L.r) * f)),
                                clamp31((int)(L.g + (R.g - L.g) * f)), clamp31((int)(L.b + (R.b - L.b) * f)));
                } else {
                    write_texel(row + x, t, raw, mr, mg, mb);
                }
            }
        }
    });
}

template <Kind K>
void raster_dispatch(const SwRasterTarget& T, const TriVertex in[3], uint16_t flat_colour,
                     const TexSource& tex, bool filter, bool persp) {
    if constexpr (K == kFlat || K == kGouraud) {
        raster_triangle<K, false, false>(T, in, flat_colour, tex);
    } else {
        if (filter) {
            if (persp) raster_triangle<K, true, true>(T, in, flat_colour, tex);
            else raster_triangle<K, true, false>(T, in, flat_colour, tex);
        } else {
            if (persp) raster_triangle<K, false, true>(T, in, flat_colour, tex);
            else raster_triangle<K, false, false>(T, in, flat_colour, tex);
        }
    }
}

/* Pass coordinates are worked out in 64 bits and saturated just past the limit, so absurd input
 * is rejected by the rasteriser instead of overflowing. */
inline int sat(int64_t v) {
    const int64_t lim = (int64_t)kCoordLimit + 1;
    return (int)(v > lim ? lim : (v < -lim ? -lim : v));
}

/* round(s * p / 65536), half away from zero. */
inline int precise_scaled(int32_t p, int s) {
    const int64_t sp = (int64_t)s * p;
    return sp >= 0 ? (int)((sp + 0x8000) >> 16) : -(int)((0x8000 - sp) >> 16);
}

/* Runs the three passes of one triangle and ends its per-triangle extras. */
template <Kind K>
void draw_passes(const TriVertex in[3], uint16_t flat_colour, const TexSource& tex) {
    const bool textured = (K == kTextured || K == kShadedTextured);
    const bool persp = textured && g_perspective_valid;
    const bool filter = textured && g_texture_filter;
    bool sane = true;
    for (int i = 0; i < 3; ++i)
        sane &= in[i].x >= -kCoordLimit && in[i].x <= kCoordLimit && in[i].y >= -kCoordLimit && in[i].y <= kCoordLimit;
    if (g_vram && sane) {
        const int64_t a = ((int64_t)in[1].x - in[0].x) * ((int64_t)in[2].y - in[0].y);
        const int64_t b = ((int64_t)in[2].x - in[0].x) * ((int64_t)in[1].y - in[0].y);
        count_drawn((a > b ? a - b : b - a) / 2);
        if (textured) {
            if (a == b) goto done;
            if (filter) {
                const int xs[3] = {in[0].x, in[1].x, in[2].x}, ys[3] = {in[0].y, in[1].y, in[2].y};
                const int us[3] = {(int)in[0].u, (int)in[1].u, (int)in[2].u};
                const int vs[3] = {(int)in[0].v, (int)in[1].v, (int)in[2].v};
                sw_tri_uv_limits(xs, ys, us, vs);
            }
        }
        raster_dispatch<K>(target_1x(), in, flat_colour, tex, filter, persp);

        SwRasterTarget t;
        const int s = g_scale;
        if (target_scaled(&t)) {
            TriVertex sv[3] = {in[0], in[1], in[2]};
            for (int i = 0; i < 3; ++i) {
                if (g_precise_valid) {
                    sv[i].x = precise_scaled(g_precise_x16[i], s);
                    sv[i].y = precise_scaled(g_precise_y16[i], s);
                } else {
                    sv[i].x = sat((int64_t)in[i].x * s);
                    sv[i].y = sat((int64_t)in[i].y * s);
                }
            }
            raster_dispatch<K>(t, sv, flat_colour, tex, filter, persp);
        }
        if (target_wide(&t)) {
            const int d = wide_shift();
            TriVertex wv[3] = {in[0], in[1], in[2]};
            const Backdrop bd = backdrop_query(std::min(in[0].x, std::min(in[1].x, in[2].x)),
                                               std::max(in[0].x, std::max(in[1].x, in[2].x)));
            for (int i = 0; i < 3; ++i) {
                if (g_precise_valid) {
                    wv[i].x = sat((int64_t)precise_scaled(g_precise_x16[i], s) + (int64_t)s * d);
                    wv[i].y = precise_scaled(g_precise_y16[i], s);
                } else if (bd.on) {
                    wv[i].x = sat((int64_t)s * ((int64_t)d + round_half_away(((float)in[i].x - bd.c) * bd.k + bd.c)));
                    wv[i].y = sat((int64_t)s * in[i].y);
                } else {
                    wv[i].x = sat((int64_t)s * ((int64_t)d + in[i].x));
                    wv[i].y = sat((int64_t)s * in[i].y);
                }
            }
            raster_dispatch<K>(t, wv, flat_colour, tex, filter, persp);
        }
    }
done:
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

inline TriVertex vtx(int x, int y) {
    TriVertex v{};
    v.x = x;
    v.y = y;
    return v;
}

inline void set_rgb15(TriVertex* v, uint16_t c) {
    v->r = (float)(c & 31);
    v->g = (float)((c >> 5) & 31);
    v->b = (float)((c >> 10) & 31);
}

inline void set_rgb24(TriVertex* v, uint32_t c) {
    v->r = (float)((c & 0xFF) >> 3);
    v->g = (float)(((c >> 8) & 0xFF) >> 3);
    v->b = (float)(((c >> 16) & 0xFF) >> 3);
}

}  // namespace

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    draw_passes<kFlat>(v, colour, TexSource{});
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t colour0, int x1, int y1, uint16_t colour1,
                              int x2, int y2, uint16_t colour2) {
    TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    set_rgb15(&v[0], colour0);
    set_rgb15(&v[1], colour1);
    set_rgb15(&v[2], colour2);
    draw_passes<kGouraud>(v, 0, TexSource{});
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage) {
    TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    for (int i = 0; i < 3; ++i) {
        v[i].u = (float)us[i];
        v[i].v = (float)vs[i];
        v[i].q = g_perspective_q[i];
    }
    draw_passes<kTextured>(v, 0, TexSource{clut_x, clut_y, texpage, g_raw_texture != 0});
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw_texture) {
    TriVertex v[3] = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        v[i].u = (float)us[i];
        v[i].v = (float)vs[i];
        v[i].q = g_perspective_q[i];
        set_rgb24(&v[i], cs[i]);
    }
    draw_passes<kShadedTextured>(v, 0, TexSource{clut_x, clut_y, texpage, raw_texture != 0});
}

}  // extern "C"
