// The MDEC's block transform and colour conversion: the plain definitions and the SSE2 forms
// the decoder uses, which must agree with them bit for bit (checked at start-up).
#include <emmintrin.h>

#include <cmath>

#include "mdec/mdec_internal.h"

namespace cvx_mdec {
namespace {

// All sums wrap in 32 bits, as the vector multiply-adds do; unsigned arithmetic keeps the
// plain form defined when they overflow.
inline int32_t round15(uint32_t sum) { return static_cast<int32_t>(sum + 0x4000u) >> 15; }
// Drops the upper bits without saturating, as the first pass of the transform requires.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// Wraps to nine signed bits first and clamps to -128..127 second, so large values can change sign:
// 200 gives 127, 300 wraps to -212 and gives -128, and 600 wraps to 88.
inline int wrap9_clamp(int32_t v) {
    int w = static_cast<int>(static_cast<uint32_t>(v) & 0x1FFu);
    if (w & 0x100) w -= 0x200;
    return w < -128 ? -128 : (w > 127 ? 127 : w);
}

// Eight sums, one per matrix row k: sum over u of x[u] * m[k][u], in two vectors (k 0-3, 4-7).
inline void row_sums(__m128i x, const __m128i* m, __m128i* lo, __m128i* hi) {
    __m128i p[8];
    // Each multiply-add leaves four partial sums for one matrix row.
    for (int k = 0; k < 8; ++k) p[k] = _mm_madd_epi16(x, m[k]);
    // Interleaving two rows and adding the halves leaves two partial sums per row. The 64-bit
    // unpacks below pair them up, so that each lane ends as the full sum of one row, in row order.
    __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(p[0], p[1]), _mm_unpackhi_epi32(p[0], p[1]));
    __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(p[2], p[3]), _mm_unpackhi_epi32(p[2], p[3]));
    __m128i s45 = _mm_add_epi32(_mm_unpacklo_epi32(p[4], p[5]), _mm_unpackhi_epi32(p[4], p[5]));
    __m128i s67 = _mm_add_epi32(_mm_unpacklo_epi32(p[6], p[7]), _mm_unpackhi_epi32(p[6], p[7]));
    *lo = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    *hi = _mm_add_epi32(_mm_unpacklo_epi64(s45, s67), _mm_unpackhi_epi64(s45, s67));
}

// Vector form of round15: adds half of 2^15, then shifts with the sign kept.
inline __m128i round15_v(__m128i s) { return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(0x4000)), 15); }

// The byte mask has all 16 bits set when all eight lanes compare equal to zero.
inline bool all_zero(__m128i x) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(x, _mm_setzero_si128())) == 0xFFFF;
}

// Transposes an 8x8 block of 16-bit values in place by interleaving 16-bit, then 32-bit, then
// 64-bit units.
inline void transpose8(__m128i r[8]) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline int16_t clamp8(int v) { return static_cast<int16_t>(v < -128 ? -128 : (v > 127 ? 127 : v)); }

}  // namespace

// Plain two-pass transform that defines the result the fast forms must match. The first pass
// stores its sums transposed, so that the second can again work along rows. Output row q therefore
// follows the input's column index, which is why the coefficients are placed with a transposed
// scan table.
void idct_block_reference(int16_t block[64], const int16_t m[64]) {
    int16_t t[64];  // T[k][r] at k * 8 + r
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            uint32_t s = 0;
            for (int u = 0; u < 8; ++u) s += static_cast<uint32_t>(int32_t{block[r * 8 + u]} * m[k * 8 + u]);
            // The intermediate keeps its low 16 bits; the nine-bit wrap and the clamp belong to
            // the second pass.
            t[k * 8 + r] = low16(round15(s));
        }
    }
    for (int q = 0; q < 8; ++q) {
        for (int k = 0; k < 8; ++k) {
            uint32_t s = 0;
            for (int r = 0; r < 8; ++r) s += static_cast<uint32_t>(int32_t{t[q * 8 + r]} * m[k * 8 + r]);
            block[q * 8 + k] = static_cast<int16_t>(wrap9_clamp(round15(s)));
        }
    }
}

// Same two passes with eight sums at a time. The loads and stores are unaligned forms, so callers
// may pass plain arrays.
void idct_block_sse2(int16_t block[64], const int16_t matrix[64]) {
    __m128i m[8], rows[8];
    for (int k = 0; k < 8; ++k) m[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + k * 8));
    // First pass: row r of X gives T[0..7][r], held as row r until the transpose.
    for (int r = 0; r < 8; ++r) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
        // Skipping a zero row is exact, as its sums are 0 and round15 of 0 is 0. Blocks with few
        // coefficients save most of the first pass this way.
        if (all_zero(x)) {
            rows[r] = _mm_setzero_si128();
            continue;
        }
        __m128i lo, hi;
        row_sums(x, m, &lo, &hi);
        // Keep the low 16 bits (not a saturation): sign-extend them before packing.
        lo = _mm_srai_epi32(_mm_slli_epi32(round15_v(lo), 16), 16);
        // After the sign extension the values fit 16 bits, so the saturating pack changes nothing.
        hi = _mm_srai_epi32(_mm_slli_epi32(round15_v(hi), 16), 16);
        rows[r] = _mm_packs_epi32(lo, hi);
    }
    // From here rows[q] holds T[q][0..7], the input of the second pass.
    transpose8(rows);
    const __m128i lo_bound = _mm_set1_epi16(-128), hi_bound = _mm_set1_epi16(127);
    for (int q = 0; q < 8; ++q) {
        __m128i out = _mm_setzero_si128();
        if (!all_zero(rows[q])) {
            __m128i lo, hi;
            row_sums(rows[q], m, &lo, &hi);
            // Shifting up and down by 23 keeps the low nine bits with their sign, the same wrap as
            // in wrap9_clamp; the min and max then clamp.
            lo = _mm_srai_epi32(_mm_slli_epi32(round15_v(lo), 23), 23);
            hi = _mm_srai_epi32(_mm_slli_epi32(round15_v(hi), 23), 23);
            out = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo_bound), hi_bound);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + q * 8), out);
    }
}

// Valid only when every coefficient but block[0] is zero: column 0 of the matrix is then the sole
// contributor in both passes. Both roundings are kept, since merging them could change the result.
void idct_block_dc_only(int16_t block[64], const int16_t m[64]) {
    const int32_t dc = block[0];
    int16_t d[8];
    for (int i = 0; i < 8; ++i) d[i] = low16(round15(static_cast<uint32_t>(dc * m[i * 8])));
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            block[i * 8 + j] = static_cast<int16_t>(wrap9_clamp(round15(static_cast<uint32_t>(int32_t{d[i]} * m[j * 8]))));
}

// Converts one pixel with factors scaled by 256 (359 is about 1.402) and leaves signed results of
// -128..127. With y = 100 and cr = 10, red is 100 + (3718 >> 8) = 114.
void emit_rgb_pixel(int y, int cr, int cb, int out[3]) {
    const int r = (cr * 359 + 128) >> 8;
    // Each green term loses its low bits before the sum, which rounds it down: cb = 1 gives -96
    // instead of -88, and cr = 1 gives -184 instead of -183. The vector form must mask the terms
    // separately too.
    const int g = (((cb * -88) & ~0x1F) + ((cr * -183) & ~7) + 128) >> 8;
    const int b = (cb * 454 + 128) >> 8;
    out[0] = wrap9_clamp(y + r);
    out[1] = wrap9_clamp(y + g);
    out[2] = wrap9_clamp(y + b);
}

// Converts eight pixels from eight luma and four chroma samples and writes exactly 24 bytes. It
// must match emit_rgb_pixel, plus 128 when the output is unsigned.
void mdec_encode_row24_sse2(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], bool is_signed,
                            uint8_t out[24]) {
    const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
    const __m128i crv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    const __m128i cbv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    // (c, 1) pairs against (factor, 128) give c * factor + 128 in 32 bits.
    __m128i r = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(crv, one), _mm_set1_epi32((128 << 16) | 359)), 8);
    __m128i b = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cbv, one), _mm_set1_epi32((128 << 16) | 454)), 8);
    // The zero partner leaves just c * factor in each lane, because the rounding term may be added
    // only after both masks.
    __m128i gb = _mm_and_si128(_mm_madd_epi16(_mm_unpacklo_epi16(cbv, zero), _mm_set1_epi32(0xFFFF & -88)),
                               _mm_set1_epi32(~0x1F));
    __m128i gr = _mm_and_si128(_mm_madd_epi16(_mm_unpacklo_epi16(crv, zero), _mm_set1_epi32(0xFFFF & -183)),
                               _mm_set1_epi32(~7));
    __m128i g = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(gb, gr), _mm_set1_epi32(128)), 8);

    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    // Pairing each value with itself and shifting down by 16 sign-extends it to 32 bits.
    const __m128i ylo = _mm_srai_epi32(_mm_unpacklo_epi16(yv, yv), 16);
    const __m128i yhi = _mm_srai_epi32(_mm_unpackhi_epi16(yv, yv), 16);
    const __m128i lo_bound = _mm_set1_epi16(-128), hi_bound = _mm_set1_epi16(127);
    auto channel = [&](__m128i c) {
        // Each chroma value serves two neighbouring pixels.
        __m128i lo = _mm_add_epi32(ylo, _mm_unpacklo_epi32(c, c));
        __m128i hi = _mm_add_epi32(yhi, _mm_unpackhi_epi32(c, c));
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
        __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo_bound), hi_bound);
        // The clamp has already brought the values into signed byte range, so this pack loses
        // nothing.
        v = _mm_packs_epi16(v, v);
        // Flipping the top bit equals adding 128: -128 becomes 0 and 127 becomes 255.
        if (!is_signed) v = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
        return v;
    };
    alignas(16) uint8_t rgb[3][16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rgb[0]), channel(r));
    _mm_store_si128(reinterpret_cast<__m128i*>(rgb[1]), channel(g));
    _mm_store_si128(reinterpret_cast<__m128i*>(rgb[2]), channel(b));
    // The pack duplicated its eight bytes, so the first half of each channel is enough.
    for (int i = 0; i < 8; ++i) {
        out[i * 3 + 0] = rgb[0][i];
        out[i * 3 + 1] = rgb[1][i];
        out[i * 3 + 2] = rgb[2][i];
    }
}

namespace {

// A fixed seed gives the same test data at every start, so a difference can be reproduced.
uint32_t lcg_next(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x;
}

bool blocks_equal(const int16_t* a, const int16_t* b) {
    for (int i = 0; i < 64; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

// Runs the fast transforms against the reference on 512 blocks and fails at the first difference.
bool self_test_idct(void) {
    // The usual scaled cosine table, as games load it, stored the way the set-table command does.
    int16_t m[64];
    for (int i = 0; i < 64; ++i) {
        const int r = i / 8, c = i % 8;
        const double s = r == 0 ? std::sqrt(0.125) : 0.5;
        // The largest entries stay below 32768 and fit int16_t. Row 0 gives 23170, stored as 2896
        // after the shift.
        const auto h = static_cast<int16_t>(std::lround(s * std::cos((2 * c + 1) * r * M_PI / 16.0) * 65536.0));
        m[c * 8 + r] = static_cast<int16_t>(h >> 3);
    }
    uint32_t x = 1;
    for (int n = 0; n < 512; ++n) {
        int16_t blk[64] = {};
        // The first eight blocks have just a DC, 0 to 700, so they can check the DC-only form as
        // well.
        if (n < 8) {
            blk[0] = static_cast<int16_t>(n * 100);
        } else {
            // Random values span the full 16 bits, wider than the decoder's clamped coefficients,
            // which also exercises the wrapping sums.
            for (auto& v : blk) v = static_cast<int16_t>(static_cast<int32_t>(lcg_next(x) >> 16) - 0x8000);
        }
        int16_t ref[64], fast[64];
        for (int i = 0; i < 64; ++i) ref[i] = fast[i] = blk[i];
        idct_block_reference(ref, m);
        idct_block_sse2(fast, m);
        if (!blocks_equal(ref, fast)) return false;
        if (n < 8) {
            // Works in place on blk, which still holds the input because ref and fast were copies.
            idct_block_dc_only(blk, m);
            if (!blocks_equal(ref, blk)) return false;
        }
    }
    return true;
}

bool self_test_rgb(void) {
    uint32_t x = 1;
    // Yields samples from -128 to 126.
    auto next = [&]() { return static_cast<int16_t>(static_cast<int32_t>(lcg_next(x) % 255u) - 128); };
    // 256 rows check unsigned output and the last 64 check signed output.
    for (int row = 0; row < 256 + 64; ++row) {
        const bool is_signed = row >= 256;
        int16_t y[8], cr[4], cb[4];
        for (auto& v : y) v = next();
        for (auto& v : cr) v = next();
        for (auto& v : cb) v = next();
        uint8_t fast[24];
        mdec_encode_row24_sse2(y, cr, cb, is_signed, fast);
        for (int i = 0; i < 8; ++i) {
            int rgb[3];
            emit_rgb_pixel(y[i], cr[i / 2], cb[i / 2], rgb);
            for (int c = 0; c < 3; ++c) {
                const auto want = static_cast<uint8_t>(is_signed ? rgb[c] : rgb[c] + 128);
                if (fast[i * 3 + c] != want) return false;
            }
        }
    }
    return true;
}

}  // namespace cvx_mdec
