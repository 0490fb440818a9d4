// The MDEC: commands arrive as words on the data register (or DMA channel 0), run to completion
// inside the write that delivers their last parameter halfword, and leave decoded pixels in an
// output buffer that the data register (or DMA channel 1) drains.
#include "machine/published.h"
#include "mdec/mdec.h"

#include <cstdlib>
#include <cstring>

#include "machine/psx_cycles.h"
#include "mdec/mdec_internal.h"

// One state shared by the registers, the DMA feeds and the decode loops.
MdecState mdec;
uint32_t g_mdec_decode_count = 0;
int64_t mdec_last_color_decode_cycle = kMdecNeverDecoded;

// Maps a coefficient's scan position to its index in the block. It is the transpose of the usual
// zigzag, because the transform swaps the axes: position 1 goes to index 8 (row 1, column 0) and
// ends up varying along an output row.
const uint8_t mdec_zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

namespace {

enum : uint32_t { kOpDecode = 1, kOpQuant = 2, kOpIdct = 3 };

// Capacities only grow, so steady playback allocates nothing.
template <typename T>
bool grow(T** buf, uint32_t* cap, uint32_t need, uint32_t first) {
    if (*cap >= need && *buf) return true;
    // Counted in 64 bits so that doubling cannot wrap. With first 256, a need of 1000 goes 256,
    // 512, 1024.
    uint64_t n = *cap ? *cap : first;
    while (n < need) n *= 2;
    if (n > 0xFFFFFFFFull) return false;
    void* p = std::realloc(*buf, static_cast<size_t>(n) * sizeof(T));
    // A failed realloc leaves the old block valid, and *buf and *cap still describe it.
    if (!p) return false;
    *buf = static_cast<T*>(p);
    *cap = static_cast<uint32_t>(n);
    return true;
}

// Returns the input side to idle, so the next data word is taken as a command. Decoded output is
// left for the reader.
void end_command() {
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
    mdec.input_full = 0;
}

// Sign-extends the low ten bits: 0x1FF is 511, 0x200 is -512 and 0x3FF is -1.
int sign10(uint16_t h) {
    int v = h & 0x3FF;
    return (v & 0x200) ? v - 0x400 : v;
}

// Limits a coefficient to -0x4000..0x3FFF, which also makes the narrowing to int16_t lossless.
int32_t clamp_coef(int32_t e) { return e >= 0x4000 ? 0x3FFF : (e < -0x4000 ? -0x4000 : e); }

// Shifts e by 8 against the sign of the code v. A DC code of 3 with table entry 2 gives 16 * 3 * 2
// = 96, then 88.
int32_t round_away(int32_t e, int v) { return v > 0 ? e - 8 : (v < 0 ? e + 8 : e); }

// Run-length decodes one block at *pos (of `end` halfwords) and transforms it; false when the
// input ends before its DC code.
bool decode_rle_block(int16_t blk[64], const uint8_t q[64], uint32_t* pos, uint32_t end) {
    // The run codes skip zero coefficients without writing them, so the block has to start
    // cleared.
    std::memset(blk, 0, 64 * sizeof(int16_t));
    const uint16_t* in = mdec.input_buffer;
    uint32_t p = *pos;
    while (p < end && in[p] == 0xFE00) ++p;
    if (p >= end) {
        *pos = p;
        return false;
    }
    // The first halfword holds the DC value in its low ten bits and, in the top six, a scale that
    // applies to the block's AC codes but not to the DC.
    const uint16_t h = in[p++];
    const int dc = sign10(h);
    const int scale = h >> 10;
    ++mdec.decode_blocks;
    // A zero table entry bypasses quantisation and takes the code times 32.
    int32_t e = q[0] ? round_away(16 * dc * q[0], dc) : 32 * dc;
    blk[0] = static_cast<int16_t>(clamp_coef(e));
    bool has_ac = false;
    int n = 0;
    // A block that fills position 63 ends without reading an end code. If 0xFE00 follows, the skip
    // loop of the next call passes over it. Input that runs out here still yields a block, made
    // from the codes read so far.
    while (n != 63 && p < end) {
        const uint16_t f = in[p++];
        if (f == 0xFE00) break;
        // The top six bits count the zeros skipped. From n = 0, the code 0x0805 has run 2 and
        // value 5, so n becomes 3 and the value lands at index 2.
        n += (f >> 10) + 1;
        // A run past the last position ends the block, and its value is dropped before it can
        // index the tables.
        if (n > 63) break;
        const int v = sign10(f);
        const int32_t g = q[n] * scale;
        // g is zero when either the table entry or the block's scale is zero, and the code is then
        // used unquantised, as for the DC.
        e = g ? round_away(16 * ((v * g) >> 3), v) : 32 * v;
        const int16_t c = static_cast<int16_t>(clamp_coef(e));
        blk[mdec_zigzag_to_linear[n]] = c;
        has_ac |= c != 0;
    }
    *pos = p;
    // An AC value decoded as 0 leaves the block equal to a DC-only one, so either path fits.
    if (has_ac)
        cvx_mdec::idct_block_sse2(blk, mdec.idct_matrix);
    else
        cvx_mdec::idct_block_dc_only(blk, mdec.idct_matrix);
    return true;
}

// Makes room but does not advance output_size; the caller adds the size after writing. The pointer
// holds only until the next call, which may move the buffer. On failure it is null, and the
// callers drop those pixels but go on consuming input.
uint8_t* reserve_output(uint32_t bytes) {
    if (!grow(&mdec.output_buffer, &mdec.output_capacity, mdec.output_size + bytes, 4096u)) return nullptr;
    return mdec.output_buffer + mdec.output_size;
}

// Each luma block becomes 64 bytes at 8 bits per pixel or 32 bytes at 4 bits. There is no
// macroblock grouping, so decode_macroblocks counts single blocks here.
void decode_mono() {
    const uint32_t end = mdec.decode_input_end;
    uint32_t pos = 0;
    int16_t blk[64];
    const bool bits8 = mdec.output_depth == 1;
    const bool is_signed = mdec.output_signed != 0;
    while (pos < end) {
        if (!decode_rle_block(blk, mdec.quant_luma, &pos, end)) break;
        const uint32_t unit = bits8 ? 64 : 32;
        if (uint8_t* out = reserve_output(unit)) {
            if (bits8) {
                // Samples are -128..127, so adding 128 gives 0..255 for unsigned output.
                for (int i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(is_signed ? blk[i] : blk[i] + 128);
            } else {
                for (int i = 0; i < 32; ++i) {
                    // 136 is the 128 offset plus 8 for rounding to 16 levels. A sample of 0 gives
                    // 8, while 127 gives 263 >> 4 = 16, which is why the cap at 15 is needed. The
                    // even pixel takes the low nibble.
                    int lo = (blk[2 * i] + 136) >> 4, hi = (blk[2 * i + 1] + 136) >> 4;
                    if (lo > 15) lo = 15;
                    if (hi > 15) hi = 15;
                    uint8_t b = static_cast<uint8_t>(lo | (hi << 4));
                    // Flips the top bit of both nibbles, which turns offset values into signed
                    // ones: 8 becomes 0.
                    out[i] = is_signed ? b ^ 0x88 : b;
                }
            }
            mdec.output_size += unit;
        }
        ++mdec.decode_macroblocks;
    }
    mdec.decode_stop_reason = 1;
    mdec.decode_input_pos = pos;
}

// Rounds a sample to five bits. From u = 252 on, (u + 4) >> 3 would be 32 and spill into the next
// colour field, hence the cap.
inline uint32_t to5(int c) {
    const int u = c + 128;
    return u > 251 ? 31u : static_cast<uint32_t>((u + 4) >> 3);
}

// Six blocks make one 16x16 macroblock, written row by row as 768 bytes (24 bit) or 512 bytes (15
// bit). It is emitted after all six are decoded, so an incomplete one at the end of the input
// produces no pixels.
void decode_color() {
    const uint32_t end = mdec.decode_input_end;
    uint32_t pos = 0;
    int16_t blk[6][64];  // Cr, Cb, Y1, Y2, Y3, Y4
    const bool is_signed = mdec.output_signed != 0;
    const bool depth24 = mdec.output_depth == 2;
    while (pos < end) {
        bool ok = true;
        for (int k = 0; k < 6 && ok; ++k) {
            if (!decode_rle_block(blk[k], k < 2 ? mdec.quant_chroma : mdec.quant_luma, &pos, end)) {
                // Reasons 2 to 7 name the block, Cr to Y4, at which the input ran out; 1 means the
                // input ended on a macroblock boundary.
                mdec.decode_stop_reason = static_cast<uint32_t>(k + 2);
                ok = false;
            }
        }
        if (!ok) break;
        const uint32_t unit = depth24 ? 768 : 512;
        if (uint8_t* out = reserve_output(unit)) {
            for (int i = 0; i < 16; ++i) {
                // Chroma is half size in both directions. Row 11, for example, uses chroma row 5
                // and row 3 of Y3 and Y4.
                const int16_t* cr = &blk[0][(i / 2) * 8];
                const int16_t* cb = &blk[1][(i / 2) * 8];
                const int16_t* yl = &blk[i < 8 ? 2 : 4][(i % 8) * 8];
                const int16_t* yr = &blk[i < 8 ? 3 : 5][(i % 8) * 8];
                if (depth24) {
                    cvx_mdec::mdec_encode_row24_sse2(yl, cr, cb, is_signed, out + i * 48);
                    // The right eight pixels use the second four chroma samples and start 24 bytes
                    // into the row.
                    cvx_mdec::mdec_encode_row24_sse2(yr, cr + 4, cb + 4, is_signed, out + i * 48 + 24);
                } else {
                    for (int j = 0; j < 16; ++j) {
                        int rgb[3];
                        cvx_mdec::emit_rgb_pixel(j < 8 ? yl[j] : yr[j - 8], cr[j / 2], cb[j / 2], rgb);
                        uint32_t px = to5(rgb[0]) | (to5(rgb[1]) << 5) | (to5(rgb[2]) << 10);
                        // 0x4210 is the top bit of each five-bit field, so this makes all three
                        // colours signed.
                        if (is_signed) px ^= 0x4210;
                        if (mdec.output_bit15) px |= 0x8000;
                        out[i * 32 + j * 2] = static_cast<uint8_t>(px);
                        out[i * 32 + j * 2 + 1] = static_cast<uint8_t>(px >> 8);
                    }
                }
            }
            mdec.output_size += unit;
        }
        ++mdec.decode_macroblocks;
    }
    mdec.decode_input_pos = pos;
    if (mdec.decode_stop_reason == 0) mdec.decode_stop_reason = 1;
    // Stamped after every colour decode, even one that produced no macroblock.
    published_set(mdec_last_color_decode_cycle, static_cast<int64_t>(psx_cycle_count));
}

void execute_decode() {
    ++g_mdec_decode_count;
    mdec.decode_input_end = mdec.input_count;
    // A new decode discards output not yet read and writes from the start of the buffer.
    mdec.output_size = mdec.output_pos = 0;
    mdec.dma_out_words = mdec.dma_read_underflows = 0;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;
    if (mdec.output_depth <= 1)
        decode_mono();
    else
        decode_color();
}

uint32_t status_word() {
    const bool pending = mdec_output_pending();
    const bool collecting = mdec.busy && mdec.input_count < mdec.expected_halfwords;
    const bool all_in = mdec.busy && mdec.input_count >= mdec.expected_halfwords;
    // The low half is the number of parameter words still missing, minus one: with 64 halfwords
    // expected and none received it is 31. It reads 0xFFFF when nothing is being collected.
    uint32_t s = collecting ? (((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1) & 0xFFFFu : 0xFFFFu;
    s |= (mdec.current_block & 7u) << 16;
    s |= uint32_t{mdec.output_bit15 & 1u} << 23;
    s |= uint32_t{mdec.output_signed & 1u} << 24;
    s |= (mdec.output_depth & 3u) << 25;
    // The two DMA request bits exclude each other: output needs pixels waiting, input needs none
    // waiting.
    if (pending && mdec.enable_dma_out) s |= 1u << 27;
    if (!pending && mdec.enable_dma_in && !all_in) s |= 1u << 28;
    // Still reports busy after a decode while more than 128 output bytes remain.
    if (mdec.busy || (pending && mdec.output_size - mdec.output_pos > 128)) s |= 1u << 29;
    if (pending || all_in) s |= 1u << 30;
    if (!pending) s |= 1u << 31;
    return s;
}

void write_control(uint32_t value) {
    if (value & 0x80000000u) {
        // Reset: back to idle with output discarded; buffers and tables survive.
        MdecState keep = mdec;
        // The buffer pointers must be restored after this clear, or the allocations would be lost.
        // The enable bits are then taken from the same control word, so one write can both reset
        // and enable.
        std::memset(&mdec, 0, sizeof(mdec));
        mdec.input_buffer = keep.input_buffer;
        mdec.input_capacity = keep.input_capacity;
        mdec.output_buffer = keep.output_buffer;
        mdec.output_capacity = keep.output_capacity;
        std::memcpy(mdec.quant_luma, keep.quant_luma, 64);
        std::memcpy(mdec.quant_chroma, keep.quant_chroma, 64);
        std::memcpy(mdec.idct_matrix, keep.idct_matrix, sizeof(mdec.idct_matrix));
        mdec.output_depth = 3;
        mdec.current_block = 4;
    }
    mdec.enable_dma_out = (value >> 29) & 1;
    mdec.enable_dma_in = (value >> 30) & 1;
}

}  // namespace

bool mdec_grow_input(uint32_t need) { return grow(&mdec.input_buffer, &mdec.input_capacity, need, 256u); }
bool mdec_grow_output(uint32_t need) { return grow(&mdec.output_buffer, &mdec.output_capacity, need, 4096u); }

// Expects the full parameter list in input_buffer. Every opcode reaches end_command, so the
// decoder cannot stay busy.
void mdec_execute_command(void) {
    switch (mdec.command >> 29) {
        case kOpQuant: {
            const auto* bytes = reinterpret_cast<const uint8_t*>(mdec.input_buffer);
            // The halfwords are little-endian byte pairs on the host too (x86).
            std::memcpy(mdec.quant_luma, bytes, 64);
            // Bit 0 says that a chroma table follows the luma one; mdec_write_data uses the same
            // bit to expect 64 halfwords instead of 32.
            if (mdec.command & 1)
                std::memcpy(mdec.quant_chroma, bytes + 64, 64);
            else
                std::memcpy(mdec.quant_chroma, mdec.quant_luma, 64);
            break;
        }
        case kOpIdct:
            // Stores the table transposed and divided by 8, so that each matrix row holds the
            // factors for one output sample, as the transform's row sums need. Input 1 goes to
            // index 8.
            for (int i = 0; i < 64; ++i)
                mdec.idct_matrix[(i % 8) * 8 + i / 8] = static_cast<int16_t>(static_cast<int16_t>(mdec.input_buffer[i]) >> 3);
            break;
        case kOpDecode:
            execute_decode();
            break;
        default:
            break;
    }
    end_command();
}

// A word is a parameter while a command is collecting and a new command otherwise. The write that
// completes the list runs the command before it returns.
void mdec_write_data(uint32_t word) {
    if (mdec.busy && mdec.input_count < mdec.expected_halfwords) {
        mdec.input_buffer[mdec.input_count++] = static_cast<uint16_t>(word);
        if (mdec.input_count < mdec.expected_halfwords) mdec.input_buffer[mdec.input_count++] = static_cast<uint16_t>(word >> 16);
        if (mdec.input_count == mdec.expected_halfwords) mdec_execute_command();
        return;
    }
    mdec.command = word;
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.input_full = 0;
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.input_count = 0;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = (word >> 27) & 3;
    uint32_t need = 0;
    switch (word >> 29) {
        // The count is in words and the buffer in halfwords: 0x30000010 is a decode at depth 2
        // with 16 words, so 32 halfwords.
        case kOpDecode: need = 2 * (word & 0xFFFFu); break;
        case kOpQuant: need = (word & 1) ? 64 : 32; break;
        case kOpIdct: need = 64; break;
        default: break;
    }
    // With no parameters or no memory the command is dropped and the next word starts a new one.
    // The output format set above stays changed.
    if (need == 0 || !mdec_grow_input(need)) {
        mdec.expected_halfwords = 0;
        mdec.busy = 0;
        return;
    }
    mdec.expected_halfwords = need;
}

uint32_t mdec_read_data(void) {
    ++mdec.dma_out_words;
    if (!mdec_output_pending()) {
        ++mdec.dma_read_underflows;
        // A read with nothing waiting returns 0 and is counted, so a reader that runs ahead gets
        // no stale pixels.
        mdec.output_size = mdec.output_pos = 0;
        return 0;
    }
    const uint32_t left = mdec.output_size - mdec.output_pos;
    const uint32_t n = left < 4 ? left : 4;
    uint32_t w = 0;
    // Bytes are packed lowest first; if fewer than four remain, the upper ones read as 0.
    for (uint32_t i = 0; i < n; ++i) w |= uint32_t{mdec.output_buffer[mdec.output_pos + i]} << (8 * i);
    mdec.output_pos += n;
    if (mdec.output_pos >= mdec.output_size) mdec.output_pos = mdec.output_size = 0;
    return w;
}

extern "C" {

void mdec_init(void) {
    // Freed before the clear below wipes the pointers, which lets init run again for a new
    // session.
    std::free(mdec.input_buffer);
    std::free(mdec.output_buffer);
    std::memset(&mdec, 0, sizeof(mdec));
    mdec_debug_clear();
    g_mdec_decode_count = 0;
    mdec.output_depth = 3;
    mdec.current_block = 4;
    std::memset(mdec.quant_luma, 1, 64);
    std::memset(mdec.quant_chroma, 1, 64);
    published_set(mdec_last_color_decode_cycle, kMdecNeverDecoded);
    // The fast kernels must equal the plain definitions; a difference is a build fault.
    if (!cvx_mdec::self_test_idct()) std::abort();
    // No picture until the game loads its transform table.
    std::memset(mdec.idct_matrix, 0, sizeof(mdec.idct_matrix));
    if (!cvx_mdec::self_test_rgb()) std::abort();
    mdec.output_signed = 0;
    mdec.output_depth = 3;
}

uint32_t mdec_read(uint32_t addr) {
    if ((addr & 7u) == 0) return mdec_read_data();
    mdec.last_status = status_word();
    return mdec.last_status;
}

void mdec_write(uint32_t addr, uint32_t value) {
    if ((addr & 7u) == 0)
        mdec_write_data(value);
    else
        write_control(value);
}

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

}  // extern "C"
