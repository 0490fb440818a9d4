// The MDEC's vector kernels against the plain definitions, and a round trip through an
// independent encoder: forward DCT, quantisation and run-length codes of known pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/psx_cycles.h"
#include "mdec/mdec.h"
#include "mdec/mdec_dma.h"
#include "mdec/mdec_internal.h"

namespace {

using cvx_mdec::idct_block_dc_only;
using cvx_mdec::idct_block_reference;
using cvx_mdec::idct_block_sse2;

// A 64-bit linear congruential generator with fixed seeds, so a failing block number can be
// reproduced. The low bits of such a generator repeat quickly, hence the shift by 33, which leaves
// 31 random bits: next() never sets bit 31.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    int16_t any16() { return static_cast<int16_t>(next()); }
};

// The orthonormal DCT-II basis C[freq][pos].
double basis(int f, int x) { return (f == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * f * M_PI / 16.0); }

// The transform table as games upload it: halfword (row f, column x) = C[f][x] * 65536.
std::vector<uint16_t> cosine_table() {
    // The largest entry is 0.5 * cos(pi / 16) * 65536, about 32138, so all values fit a signed
    // halfword. Row 0 holds 0.35355 * 65536 = 23170, or 0x5A82.
    std::vector<uint16_t> h(64);
    for (int i = 0; i < 64; ++i) h[i] = static_cast<uint16_t>(static_cast<int16_t>(std::lround(basis(i / 8, i % 8) * 65536.0)));
    return h;
}

// The reference transform decides, and the SSE2 version must match it bit for bit. Matrix choice
// goes by n % 4 and block kind by n % 3, so all pairings occur within any 12 blocks in a row.
TEST(MdecKernels, VectorTransformEqualsDefinitionOnAMillionBlocks) {
    Rng rng{12345};
    int16_t cosm[64];
    {
        const auto h = cosine_table();
        // Does by hand what the table command does to an upload: transpose, then an arithmetic
        // shift right by 3, so 23170 becomes 2896. The inner cast restores the sign before the
        // shift; without it negative cosines would turn into large positive numbers.
        for (int i = 0; i < 64; ++i) cosm[(i % 8) * 8 + i / 8] = static_cast<int16_t>(static_cast<int16_t>(h[i]) >> 3);
    }
    int16_t m[64];
    for (int n = 0; n < 1'000'000; ++n) {
        // Alternate the real table with arbitrary full-range ones (32-bit sums then wrap).
        const int16_t* mat = cosm;
        if (n % 4 == 3) {
            for (auto& v : m) v = rng.any16();
            mat = m;
        }
        int16_t blk[64] = {};
        switch (n % 3) {
            case 0:  // full range everywhere
                for (auto& v : blk) v = rng.any16();
                break;
            case 1:  // decoder range, sparse, with all-zero rows
                // Positions may repeat, so up to six coefficients are set and at least two of the
                // eight rows stay zero. Values run from -0x4000 to 0x3FFF.
                for (int k = 0; k < 6; ++k) blk[rng.next() % 64] = static_cast<int16_t>(static_cast<int32_t>(rng.next() % 0x8000) - 0x4000);
                break;
            default:  // DC only
                blk[0] = static_cast<int16_t>(static_cast<int32_t>(rng.next() % 0x8000) - 0x4000);
                break;
        }
        int16_t ref[64], fast[64];
        // The transforms overwrite their argument, so each gets its own copy and blk keeps the
        // input for the third one.
        std::memcpy(ref, blk, sizeof(blk));
        std::memcpy(fast, blk, sizeof(blk));
        idct_block_reference(ref, mat);
        idct_block_sse2(fast, mat);
        ASSERT_EQ(std::memcmp(ref, fast, sizeof(ref)), 0) << "block " << n;
        // The short version looks at the DC alone and may be compared just for blocks whose other
        // 63 coefficients are zero, which is the default case above.
        if (n % 3 == 2) {
            idct_block_dc_only(blk, mat);
            ASSERT_EQ(std::memcmp(ref, blk, sizeof(ref)), 0) << "dc block " << n;
        }
    }
}

// Eight luma values share four chroma pairs, so pixels 0 and 1 use pair 0, and 6 and 7 use pair 3.
// The scalar conversion yields signed channels, and unsigned output is the same value plus 128.
TEST(MdecKernels, RowConversionEqualsPixelConversion) {
    Rng rng{99};
    for (int n = 0; n < 200'000; ++n) {
        int16_t y[8], cr[4], cb[4];
        for (auto& v : y) v = static_cast<int16_t>(static_cast<int>(rng.next() % 256) - 128);
        for (auto& v : cr) v = static_cast<int16_t>(static_cast<int>(rng.next() % 256) - 128);
        for (auto& v : cb) v = static_cast<int16_t>(static_cast<int>(rng.next() % 256) - 128);
        const bool sgn = n & 1;
        uint8_t row[24];
        cvx_mdec::mdec_encode_row24_sse2(y, cr, cb, sgn, row);
        for (int i = 0; i < 8; ++i) {
            int rgb[3];
            cvx_mdec::emit_rgb_pixel(y[i], cr[i / 2], cb[i / 2], rgb);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(row[i * 3 + c], static_cast<uint8_t>(sgn ? rgb[c] : rgb[c] + 128)) << n << " " << i << " " << c;
        }
    }
}

// ---- an independent encoder ----

constexpr uint32_t kData = 0x1F801820;

// Maps a position in the code stream to a linear coefficient index. In that index the horizontal
// frequency is L / 8 and the vertical one L % 8, so stream position 1 is L = 8, the lowest
// horizontal frequency.
const uint8_t kZigzag[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                             33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                             28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                             23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Quantisation tables in stream (zig-zag) order: a DC step of 2 and gently rising AC steps.
std::vector<uint8_t> quant_table(int base) {
    // With base 4 the AC steps run from 4 to 11, with base 6 from 6 to 13.
    std::vector<uint8_t> q(64);
    q[0] = 2;
    for (int n = 1; n < 64; ++n) q[n] = static_cast<uint8_t>(base + n / 8);
    return q;
}

// Appends one block of signed pixels p[y*8+x] as run-length codes, with the finest quantiser
// scale whose values all fit in ten bits.
void encode_block(const double p[64], const std::vector<uint8_t>& q, std::vector<uint16_t>* out) {
    // A plain forward DCT straight from basis(), slow but sharing no code with the decoder, so an
    // error in the kernels cannot cancel itself out here.
    double F[8][8];  // F[vertical freq][horizontal freq]
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) sum += basis(v, y) * basis(u, x) * p[y * 8 + x];
            F[v][u] = sum;
        }
    // Ten bits in two's complement hold -512 to 511. The clamp matters for the DC, which has no
    // scale to shrink it, and for a block that still does not fit at the largest scale.
    auto clamp10 = [](long v) { return v < -512 ? -512L : (v > 511 ? 511L : v); };
    int s = 1;
    // The scale rises by one until all AC values fit, and s stays put on the pass that succeeds. A
    // coefficient of 1000 with step 4 gives 2000, 1000, 667 and then 500, so s ends at 4. The loop
    // stops at 63 because the scale field has six bits.
    for (bool fits = false; !fits && s < 63; s += fits ? 0 : 1) {
        fits = true;
        for (int n = 1; n < 64; ++n) {
            const int L = kZigzag[n];
            if (std::fabs(std::lround(8.0 * F[L % 8][L / 8] / (q[n] * s))) > 511) fits = false;
        }
    }
    // The decoder's coefficient at linear position L is 16 x F[L % 8][L / 8].
    const long dc = clamp10(std::lround(F[0][0] / q[0]));
    // The first halfword of a block carries the scale above the ten DC bits: scale 1 with DC -1 is
    // 0x07FF. The scale does not enter the DC division.
    out->push_back(static_cast<uint16_t>((s << 10) | (dc & 0x3FF)));
    int last = 0;
    for (int n = 1; n < 64; ++n) {
        const int L = kZigzag[n];
        const long v = clamp10(std::lround(8.0 * F[L % 8][L / 8] / (q[n] * s)));
        if (v == 0) continue;
        // The upper six bits count the zeros skipped since the last coded coefficient. If the
        // first nonzero value after the DC is at n = 3, the run is 3 - 0 - 1 = 2.
        out->push_back(static_cast<uint16_t>(((n - last - 1) << 10) | (v & 0x3FF)));
        last = n;
    }
    // The end-of-block code. It looks like run 63 with value -512, but the longest run written
    // above is 62, so no AC code can be mistaken for it.
    out->push_back(0xFE00);
}

class MdecRoundTrip : public ::testing::Test {
protected:
    // The tables travel through the real commands, two quantiser bytes to a halfword with the
    // earlier one in the low byte. Bit 0 of the first command announces a colour table after the
    // luminance one. The fixture keeps both tables because encode_block() must divide by the very
    // steps that the decoder multiplies with.
    void SetUp() override {
        psx_cycle_count = 1'000'000;
        mdec_init();
        const auto ql = quant_table(4), qc = quant_table(6);
        luma = ql;
        chroma = qc;
        std::vector<uint16_t> tables;
        for (int i = 0; i < 64; i += 2) tables.push_back(static_cast<uint16_t>(ql[i] | (ql[i + 1] << 8)));
        for (int i = 0; i < 64; i += 2) tables.push_back(static_cast<uint16_t>(qc[i] | (qc[i + 1] << 8)));
        command(0x40000001u, tables);
        command(0x60000000u, cosine_table());
    }
    void TearDown() override { psx_cycle_count = 0; }

    // Delivers a command and its halfwords through DMA channel 0 and collects the output
    // through channel 1.
    std::vector<uint8_t> command(uint32_t word, std::vector<uint16_t> h) {
        // Parameters travel as words, so an odd stream gets one more 0xFE00, which the decoder
        // skips as padding.
        if (h.size() % 2) h.push_back(0xFE00);
        // A decode command (top three bits equal to 1) carries its parameter count in words, not
        // counting itself. Table commands have a fixed length and go out unchanged.
        std::vector<uint32_t> words = {word | ((word >> 29) == 1 ? static_cast<uint32_t>(h.size() / 2) : 0u)};
        for (size_t i = 0; i < h.size(); i += 2) words.push_back(h[i] | (uint32_t{h[i + 1]} << 16));
        EXPECT_EQ(mdec_dma_write_words(words.data(), static_cast<uint32_t>(words.size())), words.size());
        std::vector<uint8_t> out;
        // Reading goes on until the decoder has nothing left, lowest byte of each word first. A
        // table command has no output and returns an empty vector.
        while (mdec_dma_read_ready()) {
            const uint32_t w = mdec_dma_read_word();
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        return out;
    }

    std::vector<uint8_t> luma, chroma;
};

// A smooth picture with some detail, 32 x 16 (two macroblocks).
void picture(int x, int y, double rgb[3]) {
    // All three channels stay within 0 to 255 on the 32 x 16 area; green, for example, peaks at 40
    // + 5 * 31 + 3 * 15 = 240. The source itself is therefore never clipped.
    rgb[0] = 128 + 90 * std::sin(x * 0.15) * std::cos(y * 0.1);
    rgb[1] = 40 + 5 * x + 3 * y;
    rgb[2] = 200 - 4 * y - 2 * x + 20 * std::cos((x + y) * 0.3);
}

// The 8-bit result is held against the source pixels with a tolerance, since quantisation loses
// detail. The 4-bit result is held against the 8-bit one exactly, since both come from the same
// stream.
TEST_F(MdecRoundTrip, MonochromeBlocksDecodeWithinPrecision) {
    std::vector<uint16_t> stream;
    std::vector<double> pix(4 * 64);
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 64; ++i) {
            const int x = b * 8 + i % 8, y = i / 8;
            pix[b * 64 + i] = std::round(100 * std::sin(x * 0.2 + y * 0.35) + 10 * (y % 3) - 5);
        }
        encode_block(&pix[b * 64], luma, &stream);
    }
    const auto out8 = command(0x20000000u | (1u << 27), stream);
    ASSERT_EQ(out8.size(), 4u * 64u);
    double sum = 0, worst = 0;
    for (size_t i = 0; i < out8.size(); ++i) {
        const double e = std::fabs((out8[i] - 128) - pix[i]);
        sum += e;
        worst = std::max(worst, e);
    }
    EXPECT_LE(worst, 4.0);
    EXPECT_LE(sum / out8.size(), 1.0);

    const auto out4 = command(0x20000000u, stream);  // 4-bit
    ASSERT_EQ(out4.size(), 4u * 32u);
    for (size_t i = 0; i < 4 * 64; ++i) {
        // Two pixels share a byte, the even one in the low half.
        const int nib = (out4[i / 2] >> ((i & 1) * 4)) & 15;
        // Rounds the signed value to 16 levels. The cap is needed at the top: 255 gives (127 +
        // 136) >> 4 = 16, which does not fit four bits.
        const int want = std::min(15, (static_cast<int>(out8[i]) - 128 + 136) >> 4);
        EXPECT_EQ(nib, want) << i;
    }
}

// Follows the picture from RGB to full-size luma and half-size chroma, through the encoder in
// macroblock order, and back through two output depths. The 24-bit output is compared with the
// source within limits, the 15-bit output exactly with the 24-bit one.
TEST_F(MdecRoundTrip, ColourPictureDecodesWithinPrecisionIn24And15Bit) {
    constexpr int W = 32, H = 16;
    std::vector<double> Y(W * H), Cb(W * H / 4), Cr(W * H / 4), R(W * H), G(W * H), B(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double c[3];
            picture(x, y, c);
            R[y * W + x] = c[0];
            G[y * W + x] = c[1];
            B[y * W + x] = c[2];
            Y[y * W + x] = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        }
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x) {
            double cb = 0, cr = 0;
            for (int d = 0; d < 4; ++d) {
                // d walks the 2x2 pixels behind one chroma sample, with d / 2 as the row and d % 2
                // as the column. Their mean is stored.
                const int i = (2 * y + d / 2) * W + 2 * x + d % 2;
                cb += (B[i] - Y[i]) / 1.772;
                cr += (R[i] - Y[i]) / 1.402;
            }
            Cb[y * (W / 2) + x] = cb / 4;
            Cr[y * (W / 2) + x] = cr / 4;
        }
    std::vector<uint16_t> stream;
    for (int mb = 0; mb < W / 16; ++mb) {
        double blk[64];
        // The decoder expects Cr, Cb and then four luma blocks. Swapping the planes would still
        // decode, but with false colours.
        for (const auto* plane : {&Cr, &Cb}) {
            for (int i = 0; i < 64; ++i) blk[i] = (*plane)[(i / 8) * (W / 2) + mb * 8 + i % 8];
            encode_block(blk, chroma, &stream);
        }
        for (int b = 0; b < 4; ++b) {
            // Block b starts at column (b % 2) * 8 and row (b / 2) * 8 of its macroblock; for mb =
            // 1 and b = 3 that is x = 24, y = 8. Luma is shifted by 128 because encode_block()
            // takes signed pixels; chroma is already centred on 0.
            for (int i = 0; i < 64; ++i) blk[i] = Y[((b / 2) * 8 + i / 8) * W + mb * 16 + (b % 2) * 8 + i % 8] - 128;
            encode_block(blk, luma, &stream);
        }
    }
    const auto out24 = command(0x20000000u | (2u << 27), stream);
    ASSERT_EQ(out24.size(), 2u * 768u);
    EXPECT_EQ(mdec.decode_stop_reason, 1u);
    EXPECT_EQ(mdec_recently_active(0), 1);
    double sum = 0, worst = 0;
    for (int mb = 0; mb < 2; ++mb)
        for (int i = 0; i < 256; ++i) {
            const int x = mb * 16 + i % 16, y = i / 16;
            // The picture as 4:2:0 carries it: full luma, chroma shared by 2x2 pixels.
            const double yy = Y[y * W + x], cb = Cb[(y / 2) * (W / 2) + x / 2], cr = Cr[(y / 2) * (W / 2) + x / 2];
            const double want[3] = {yy + 1.402 * cr, yy - 0.344136 * cb - 0.714136 * cr, yy + 1.772 * cb};
            for (int c = 0; c < 3; ++c) {
                const double e = std::fabs(out24[mb * 768 + i * 3 + c] - std::clamp(want[c], 0.0, 255.0));
                sum += e;
                worst = std::max(worst, e);
            }
        }
    EXPECT_LE(worst, 6.0);
    EXPECT_LE(sum / (2 * 256 * 3), 1.5);

    const auto out15 = command(0x20000000u | (3u << 27) | (1u << 25), stream);
    ASSERT_EQ(out15.size(), 2u * 512u);
    for (int i = 0; i < 512; ++i) {
        const uint32_t px = out15[2 * i] | (out15[2 * i + 1] << 8);
        EXPECT_EQ(px >> 15, 1u);
        for (int c = 0; c < 3; ++c) {
            const int u = out24[(i / 256) * 768 + (i % 256) * 3 + c];
            // Eight bits are rounded to five. From 252 on the sum would reach 256 and the shift
            // give 32, one more than fits, so these values are held at 31.
            const uint32_t want5 = u > 251 ? 31u : static_cast<uint32_t>((u + 4) >> 3);
            EXPECT_EQ((px >> (5 * c)) & 31u, want5) << i;
        }
    }
}

}  // namespace
