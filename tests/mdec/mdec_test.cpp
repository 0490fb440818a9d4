// The MDEC decoder: commands, run-length decoding, output formats, registers and DMA feeds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/psx_cycles.h"
#include "mdec/mdec.h"
#include "mdec/mdec_dma.h"
#include "mdec/mdec_internal.h"

namespace {

constexpr uint32_t kData = 0x1F801820, kCtrl = 0x1F801824;

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 5'000'000;
        mdec_init();
    }
    void TearDown() override { psx_cycle_count = 0; }

    // An identity transform: every value passes through (transposed) and is clamped to 8 bits.
    static void identity_matrix() {
        // Written straight into the decoder state, so neither the transposition nor the shift of
        // the table command applies to these values.
        std::memset(mdec.idct_matrix, 0, sizeof(mdec.idct_matrix));
        for (int k = 0; k < 8; ++k) mdec.idct_matrix[k * 8 + k] = 32767;
    }
    // Decoding begins when the announced number of words has arrived, so the count must include
    // the padding halfword. The earlier halfword of a pair goes into the low half of the word.
    static void send(const std::vector<uint16_t>& halfwords, uint32_t cmd_flags) {
        std::vector<uint16_t> h = halfwords;
        if (h.size() % 2) h.push_back(0xFE00);
        mdec_write(kData, 0x20000000u | cmd_flags | static_cast<uint32_t>(h.size() / 2));
        for (size_t i = 0; i < h.size(); i += 2) mdec_write(kData, h[i] | (uint32_t{h[i + 1]} << 16));
    }
    static std::vector<uint8_t> drain() {
        std::vector<uint8_t> out;
        // Asks before reading, so draining does not add to the underflow count that some tests
        // check.
        while (mdec_dma_read_ready()) {
            const uint32_t w = mdec_read(kData);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        return out;
    }
    // Sends 32 words, the 64 luminance steps and then the 64 colour steps. The index wraps at 64,
    // so q0 becomes the DC step of both tables.
    static void set_quant(uint8_t q0, uint8_t rest) {
        mdec_write(kData, 0x40000001u);
        for (int i = 0; i < 32; ++i) {
            uint32_t w = 0;
            for (int b = 0; b < 4; ++b) {
                const int idx = (i * 4 + b) % 64;
                w |= uint32_t{idx == 0 ? q0 : rest} << (8 * b);
            }
            mdec_write(kData, w);
        }
    }
};

constexpr uint32_t kMono8 = 1u << 27, kMono4 = 0, kColor24 = 2u << 27, kColor15 = 3u << 27;
constexpr uint32_t kSigned = 1u << 26, kBit15 = 1u << 25;

TEST_F(Mdec, TableCommandsStoreQuantisationAndTransposedScaledMatrix) {
    // Luminance only: the colour table becomes a copy.
    mdec_write(kData, 0x40000000u);
    // Produces the bytes 1 to 64 in order: the last word is 0x04030201 + 15 * 0x04040404 =
    // 0x403F3E3D, with no carry between bytes.
    for (uint32_t i = 0; i < 16; ++i) mdec_write(kData, 0x04030201u + i * 0x04040404u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mdec.quant_luma[i], i + 1);
        EXPECT_EQ(mdec.quant_chroma[i], i + 1);
    }
    EXPECT_EQ(mdec.busy, 0);

    // Halfword 1 is row 0, column 1 and lands at index 8 after the transposition, as 0x5A82 >> 3 =
    // 0x0B50. Halfword 2 lands at 16 as -32768 >> 3 = -4096. Index 1 would be filled from halfword
    // 8, which is zero.
    std::vector<uint16_t> h(64, 0);
    h[1] = 0x5A82;
    h[2] = 0x8000;  // negative: arithmetic shift
    mdec_write(kData, 0x60000000u);
    for (int i = 0; i < 64; i += 2) mdec_write(kData, h[i] | (uint32_t{h[i + 1]} << 16));
    EXPECT_EQ(mdec.idct_matrix[8], 0x0B50);
    EXPECT_EQ(mdec.idct_matrix[16], -4096);
    EXPECT_EQ(mdec.idct_matrix[1], 0);
}

// A DC code of 1 with step 2 gives 16 * 2 - 8 = 24, and -1 mirrors it to -24. Step 0 leaves out
// the quantiser, and one code unit is then worth 32. In the last case the run leads to position 0
// + 63 + 1 = 64, so the first block stays all zero and the 24 appears at output 64.
TEST_F(Mdec, RunLengthDecodingEdgeCases) {
    identity_matrix();
    struct Case {
        const char* what;
        uint8_t q0;
        std::vector<uint16_t> stream;
        std::vector<std::pair<int, int>> expect;  // (output index, value); other values 0
        uint32_t blocks;
    };
    // Output entry q*8+k holds the coefficient at k*8+q (the identity transform transposes).
    const std::vector<Case> cases = {
        {"dc +1 q0=2", 2, {0x0001, 0xFE00}, {{0, 24}}, 1},
        {"dc +1 q0=0", 0, {0x0001, 0xFE00}, {{0, 32}}, 1},
        {"dc -1 q0=2", 2, {0x03FF, 0xFE00}, {{0, -24}}, 1},
        {"leading padding skipped", 2, {0xFE00, 0xFE00, 0x0001, 0xFE00}, {{0, 24}}, 1},
        // Scale 1, q=1: AC value 16 gives 16*((16*1)>>3)-8 = 24 at linear 8 (zig-zag 1) and 1.
        {"ac at zigzag 1 and 2", 2, {0x0400, 0x0010, 0x0010, 0xFE00}, {{1, 24}, {8, 24}}, 1},
        // Run carries past 63: block ends, halfword discarded; the next halfword is a new DC.
        {"run past 63", 2, {0x0400, 0xFC01, 0x0001, 0xFE00}, {{64, 24}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Tables and transform are set for each case, because the decoder is not initialised again
        // between cases.
        set_quant(c.q0, 1);
        identity_matrix();
        send(c.stream, kMono8 | kSigned);
        const auto out = drain();
        ASSERT_EQ(out.size(), 64u * c.blocks);
        std::vector<int8_t> want(out.size(), 0);
        for (auto [i, v] : c.expect) want[i] = static_cast<int8_t>(v);
        // The output is signed here, so bytes are compared as int8_t; -24 would otherwise read as
        // 232.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(static_cast<int8_t>(out[i]), want[i]) << i;
        EXPECT_EQ(mdec.decode_blocks, c.blocks);
    }
}

TEST_F(Mdec, BlockReachingCoefficient63EndsWithoutTerminator) {
    set_quant(2, 1);
    identity_matrix();
    // DC with scale 1, then one run of 62 zeros to index 63 (value 16 -> 16*((16)>>3)-8=24).
    std::vector<uint16_t> s = {0x0400, static_cast<uint16_t>((62 << 10) | 16), 0xFE00, 0x0001, 0xFE00};
    // The run of 62 after the DC leads to 0 + 62 + 1 = 63, the last coefficient, and the block is
    // complete there. The 0xFE00 that follows is then leading padding of the second block and not
    // the end of the first.
    send(s, kMono8 | kSigned);
    const auto out = drain();
    ASSERT_EQ(out.size(), 128u);
    EXPECT_EQ(static_cast<int8_t>(out[63]), 24);  // linear 63 is its own transpose
    EXPECT_EQ(static_cast<int8_t>(out[64]), 24);  // the second block's DC after the padding
    EXPECT_EQ(mdec.decode_blocks, 2u);
}

TEST_F(Mdec, ColourConversionEdgeValues) {
    set_quant(0, 1);
    identity_matrix();
    // DC code 4 with q0=0 gives 128, clamped to 127 by the transform; 0 gives 0.
    auto macroblock = [](uint16_t cr, uint16_t cb, uint16_t y) {
        std::vector<uint16_t> s;
        // Cr and Cb come before the four luma blocks, each block being a DC code and an end code.
        for (uint16_t dc : {cr, cb, y, y, y, y}) {
            s.push_back(dc);
            s.push_back(0xFE00);
        }
        return s;
    };
    send(macroblock(4, 0, 4), kColor24);
    auto out = drain();
    ASSERT_EQ(out.size(), 768u);
    // In numbers: 127 + 179 = 306, which reads as 306 - 512 = -206 in nine signed bits. After the
    // clamp to -128, the unsigned offset of 128 makes it 0.
    EXPECT_EQ(out[0], 0);  // 127 + 179 wraps in nine bits to negative and clamps to -128

    // Luma 127 without chroma puts all channels at 255 unsigned, so 31 in five bits, and the flag
    // adds bit 15: 0xFFFF. The signed picture of zeros must leave that bit clear; its last pixel
    // is checked too.
    send(macroblock(0, 0, 4), kColor15 | kBit15);
    out = drain();
    EXPECT_EQ(out[0] | (out[1] << 8), 0xFFFF);
    send(macroblock(0, 0, 0), kColor15 | kSigned);
    out = drain();
    EXPECT_EQ(out[0] | (out[1] << 8), 0x0000);
    EXPECT_EQ(out[510] | (out[511] << 8), 0x0000);
    EXPECT_EQ(mdec_recently_active(0), 1);
}

// A 4-bit block is 32 bytes, so eight words. Status bit 31 reports empty output and changes
// exactly with the eighth read.
TEST_F(Mdec, FourBitBlockReadsOutInEightWordsThenUnderflows) {
    set_quant(2, 1);
    identity_matrix();
    send({0x0001, 0xFE00}, kMono4);
    EXPECT_EQ(mdec_read(kCtrl) >> 31, 0u);
    std::vector<uint32_t> words;
    for (int i = 0; i < 8; ++i) words.push_back(mdec_read(kData));
    EXPECT_EQ(mdec_read(kCtrl) >> 31, 1u);
    // Pixel 0 is 24 -> (24+136)>>4 = 10; the rest 0 -> 8.
    EXPECT_EQ(words[0], 0x8888888Au);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(words[i], 0x88888888u);
    // A read from empty output returns 0. It counts as an underflow and also as a transferred
    // word, hence 9 words below.
    EXPECT_EQ(mdec_read(kData), 0u);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_read_underflows, 1u);
    EXPECT_EQ(st.dma_out_words, 9u);
    // A monochrome decode never counts as movie activity.
    EXPECT_EQ(mdec_recently_active(30), 0);
    // Signed 4-bit flips both nibbles' top bits.
    send({0x0001, 0xFE00}, kMono4 | kSigned);
    // Flipping the top bits turns 0xA into 2 and 8 into 0.
    EXPECT_EQ(mdec_read(kData), 0x0000002u);
}

TEST_F(Mdec, StatusWordFollowsIntakeAndOutput) {
    // Bit 31 says that the output is empty, and depth 3 sits in bits 25 and 26 (0x06000000). The
    // low half is the number of awaited words minus one, so with nothing awaited it reads 0xFFFF.
    EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);  // idle, 15-bit depth after init
    mdec_write(kCtrl, 0x60000000u);           // both DMA requests on
    EXPECT_EQ(mdec_read(kCtrl) & (1u << 28), 1u << 28);
    mdec_write(kData, 0x20000000u | kMono8 | 10);  // 10 parameter words
    // Ten words are awaited, which reads as 9; after two have arrived it is 10 - 2 - 1 = 7.
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 9u);
    EXPECT_TRUE(mdec_read(kCtrl) & (1u << 29));
    mdec_write(kData, 0xFE00FE00u);
    mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 7u);
    mdec_write(kCtrl, 0x80000000u);
    // The reset that drops the unfinished command also clears both DMA enables, so they are set
    // again for the request bits checked below.
    mdec_write(kCtrl, 0x60000000u);

    set_quant(2, 1);
    identity_matrix();
    send({1, 0xFE00, 1, 0xFE00, 1, 0xFE00, 1, 0xFE00}, kMono8);  // 256 bytes
    // Fourteen reads take 56 of the 256 bytes. Unread output keeps bit 30 set and the input
    // request in bit 28 clear.
    for (int i = 0; i < 14; ++i) mdec_read(kData);
    uint32_t s = mdec_read(kCtrl);  // 200 bytes left
    EXPECT_TRUE(s & (1u << 30));
    EXPECT_TRUE(s & (1u << 29));
    EXPECT_TRUE(s & (1u << 27));
    EXPECT_FALSE(s & (1u << 28));
    // Another 72 bytes go, leaving 128. Bit 29 has dropped by now although output is still
    // waiting, while bit 30 remains.
    for (int i = 0; i < 18; ++i) mdec_read(kData);  // 128 left
    s = mdec_read(kCtrl);
    EXPECT_TRUE(s & (1u << 30));
    EXPECT_FALSE(s & (1u << 29));
    EXPECT_EQ(mdec.last_status, s);
}

TEST_F(Mdec, ControlResetKeepsTablesAndSetsDmaEnables) {
    set_quant(7, 3);
    identity_matrix();
    mdec_write(kCtrl, 0x60000000u);
    mdec_write(kData, 0x20000000u | 100);
    mdec_write(kData, 0x12345678u);
    mdec_write(kCtrl, 0x80000000u);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec.input_count, 0u);
    EXPECT_EQ(mdec.enable_dma_in, 0);
    EXPECT_EQ(mdec.enable_dma_out, 0);
    EXPECT_EQ(mdec.output_depth, 3);
    EXPECT_EQ(mdec.quant_luma[0], 7);
    EXPECT_EQ(mdec.quant_chroma[5], 3);
    EXPECT_EQ(mdec.idct_matrix[9], 32767);
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 0xFFFFu);
    // Reset and both enable bits in one write: the enables are taken after the reset, or they
    // would be lost.
    mdec_write(kCtrl, 0xE0000000u);
    EXPECT_EQ(mdec.enable_dma_in, 1);
    EXPECT_EQ(mdec.enable_dma_out, 1);
}

TEST_F(Mdec, UnknownAndEmptyCommandsAreDropped) {
    // The top three bits of these words are 0, 1, 4 and 7. The second is a decode of zero words,
    // which has to end at once, or the decoder would wait for parameters that never come.
    for (uint32_t w : {0x00000005u, 0x20000000u, 0x80000010u, 0xE0000003u}) {
        mdec_write(kData, w);
        EXPECT_EQ(mdec.busy, 0) << std::hex << w;
        EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 0xFFFFu);
        EXPECT_EQ(mdec_dma_write_ready(), 1);
    }
}

TEST_F(Mdec, DmaBlockStopsAtTheEndOfTheDecodeParameters) {
    set_quant(2, 1);
    identity_matrix();
    std::vector<uint32_t> words = {0x20000000u | kMono8 | 2, 0xFE000001u, 0xFE000001u, 0x20000000u | kMono8 | 1,
                                   0xFE000001u};
    // The command and its two words are taken. The next decode stays with the caller because
    // unread output now blocks the DMA input; accepting it would throw that output away.
    EXPECT_EQ(mdec_dma_write_words(words.data(), static_cast<uint32_t>(words.size())), 3u);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    std::vector<uint32_t> out(64);
    // Two 8-bit blocks are 128 bytes or 32 words. The block read returns the short count and adds
    // no underflow, unlike mdec_read() on empty output.
    EXPECT_EQ(mdec_dma_read_words(out.data(), 64), 32u);  // two 8-bit blocks, stops dry
    EXPECT_EQ(mdec.dma_read_underflows, 0u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // A one-word decode: the word after it is left for later.
    words = {0x20000000u | kMono8 | 1, 0xFE000001u, 0xFE000001u};
    EXPECT_EQ(mdec_dma_write_words(words.data(), 3), 2u);
    // Counted in halfwords: the one parameter word holds two.
    EXPECT_EQ(mdec.decode_input_end, 2u);
    mdec_debug_dma_in_end(0, 77);
    EXPECT_EQ(mdec.dma_in_words, 77u);
}

// Plain register writes do not wait for the output as the DMA path does. The new decode replaces
// the 124 unread bytes and starts reading at position 0 again.
TEST_F(Mdec, SecondDecodeDiscardsUnreadOutput) {
    set_quant(2, 1);
    identity_matrix();
    send({0x0001, 0xFE00, 0x0001, 0xFE00}, kMono8);
    EXPECT_EQ(mdec.output_size, 128u);
    mdec_read(kData);
    send({0x0002, 0xFE00}, kMono8);
    EXPECT_EQ(mdec.output_size, 64u);
    EXPECT_EQ(mdec.output_pos, 0u);
    // Unsigned output adds 128, so the first byte is 184.
    EXPECT_EQ(mdec_read(kData) & 0xFF, 128u + 56u);  // 16*2*2-8 = 56
    EXPECT_EQ(mdec_get_decode_count(), 2u);
}

TEST_F(Mdec, TruncatedColourMacroblockIsLostAndReported) {
    set_quant(2, 1);
    identity_matrix();
    // One whole macroblock and then only Cr and Cb of a second one.
    std::vector<uint16_t> s;
    // Eight one-code blocks: six fill the first macroblock, and two leave the second without luma.
    // All eight count as decoded and all 16 halfwords as consumed, yet just the 512 bytes of the
    // whole macroblock come out.
    for (int b = 0; b < 8; ++b) {
        s.push_back(0x0001);
        s.push_back(0xFE00);
    }
    send(s, kColor15);
    EXPECT_EQ(mdec.output_size, 512u);
    EXPECT_EQ(mdec.decode_macroblocks, 1u);
    EXPECT_EQ(mdec.decode_stop_reason, 4u);  // block 2 (Y1) failed
    EXPECT_EQ(mdec.decode_blocks, 8u);
    EXPECT_EQ(mdec.decode_input_pos, 16u);
    // Trailing padding after the last macroblock ends with reason 2.
    s.resize(12);
    // Twelve halfwords are exactly the first six blocks. The two end codes added here hold no DC,
    // so no second macroblock begins and the output is one macroblock of 768 bytes.
    s.push_back(0xFE00);
    s.push_back(0xFE00);
    send(s, kColor24);
    EXPECT_EQ(mdec.decode_stop_reason, 2u);
    EXPECT_EQ(mdec.output_size, 768u);
}

}  // namespace
