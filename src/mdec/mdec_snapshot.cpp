// The MDEC's snapshot section, its movie-activity queries and its debug view.
#include <cstring>

#include "machine/published.h"
#include "machine/psx_cycles.h"
#include "mdec/mdec.h"
#include "mdec/mdec_internal.h"

namespace {

constexpr uint32_t kVersion = 2;
// Fifteen words (60 bytes), 8 flag bytes, two 64-byte quant tables, a 128-byte matrix and four
// more words: 60 + 8 + 128 + 128 + 16 = 340. A field added to the writer and the reader must
// change this sum too.
constexpr uint32_t kHeaderBytes = 340;
// Caps on the counts a section may claim, so a corrupt one cannot ask for huge buffers: 0x400000
// halfwords is 8 MiB, the same as kMaxOutput bytes.
constexpr uint32_t kMaxHalfwords = 0x400000;
constexpr uint32_t kMaxOutput = 0x800000;
constexpr uint64_t kNoAge = ~uint64_t{0};
// One hundredth of a second of guest time, and half of one.
constexpr uint64_t kWindowCycles = 338688;
constexpr uint64_t kWindowSlack = 169344;

MdecTraceEvent mdec_trace[MDEC_TRACE_CAPACITY];
uint64_t mdec_trace_seq = 0;

// Bounded little-endian readers: running past the section's end marks the read failed.
struct SectionReader {
    const uint8_t* p;
    uint64_t size;
    uint64_t off = 0;
    bool ok = true;
};

// A failed read leaves ok false and makes later reads return 0 as well, so a caller can read a run
// of fields and test ok once at the end.
uint32_t pst_r_u32(SectionReader& r) {
    if (!r.ok || r.size - r.off < 4 || r.off > r.size) {
        r.ok = false;
        return 0;
    }
    const uint8_t* b = r.p + r.off;
    r.off += 4;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The result points into the section itself and is not a copy, so it lives only as long as the
// source bytes do.
const uint8_t* pst_r_bytes(SectionReader& r, uint64_t n) {
    if (!r.ok || r.off > r.size || r.size - r.off < n) {
        r.ok = false;
        return nullptr;
    }
    const uint8_t* b = r.p + r.off;
    r.off += n;
    return b;
}

void put_u32(uint8_t*& d, uint32_t v) {
    for (int i = 0; i < 4; ++i) *d++ = static_cast<uint8_t>(v >> (8 * i));
}

// A parsed section: every value checked before any of it reaches the decoder.
struct Section {
    uint32_t version;
    MdecState s;  // buffer pointers and capacities unused
    uint64_t color_age;
    const uint8_t* input;
    const uint8_t* output;
};

// Answers false at the first value it refuses, and *out may then be half filled, so callers use it
// only on true. Bytes beyond the payload are accepted.
bool parse(const uint8_t* src, uint64_t size, Section* out) {
    if (!src || size < kHeaderBytes) return false;
    SectionReader r{src, size};
    Section& sec = *out;
    // Leaves the buffer pointers null and the capacities 0; mdec_snapshot_read has to put the live
    // ones back after copying s.
    std::memset(&sec, 0, sizeof(sec));
    MdecState& s = sec.s;
    sec.version = pst_r_u32(r);
    // Both versions are read with the same layout; the number only changes how the colour age is
    // taken in mdec_snapshot_read.
    if (sec.version != 1 && sec.version != 2) return false;
    s.command = pst_r_u32(r);
    s.expected_halfwords = pst_r_u32(r);
    s.last_status = pst_r_u32(r);
    s.decode_macroblocks = pst_r_u32(r);
    s.decode_blocks = pst_r_u32(r);
    s.decode_stop_reason = pst_r_u32(r);
    s.decode_input_pos = pst_r_u32(r);
    s.decode_input_end = pst_r_u32(r);
    s.dma_in_words = pst_r_u32(r);
    s.dma_out_words = pst_r_u32(r);
    s.dma_read_underflows = pst_r_u32(r);
    s.output_pos = pst_r_u32(r);
    // These two words, at offsets 52 and 56, are read only to step over them; the writer fills
    // them with 0.
    pst_r_u32(r);
    pst_r_u32(r);
    const uint8_t* flags = pst_r_bytes(r, 8);
    const uint8_t* ql = pst_r_bytes(r, 64);
    const uint8_t* qc = pst_r_bytes(r, 64);
    const uint8_t* mat = pst_r_bytes(r, 128);
    s.input_count = pst_r_u32(r);
    s.output_size = pst_r_u32(r);
    const uint32_t age_lo = pst_r_u32(r);
    const uint32_t age_hi = pst_r_u32(r);
    // Must come before the copies below, since a failed pst_r_bytes has returned null.
    if (!r.ok) return false;
    s.output_bit15 = flags[0];
    s.output_signed = flags[1];
    s.output_depth = flags[2];
    s.current_block = flags[3];
    s.busy = flags[4];
    s.input_full = flags[5];
    s.enable_dma_in = flags[6];
    s.enable_dma_out = flags[7];
    std::memcpy(s.quant_luma, ql, 64);
    std::memcpy(s.quant_chroma, qc, 64);
    for (int i = 0; i < 64; ++i)
        s.idct_matrix[i] = static_cast<int16_t>(static_cast<uint16_t>(mat[2 * i] | (mat[2 * i + 1] << 8)));
    sec.color_age = uint64_t{age_lo} | uint64_t{age_hi} << 32;
    if (s.input_count > kMaxHalfwords || s.expected_halfwords > kMaxHalfwords) return false;
    // output_pos may equal output_size, which means no output is pending, but must not pass it:
    // the unread part is output_size - output_pos.
    if (s.output_size > kMaxOutput || s.output_size < s.output_pos) return false;
    // A decoder never holds more parameters than its command asks for, nor a depth beyond
    // two bits; such a section did not come from this decoder.
    if (s.input_count > s.expected_halfwords || s.output_depth > 3) return false;
    // The subtraction cannot wrap because size was checked against the header first. With 3
    // halfwords and 10 output bytes, 16 bytes must follow the header, so size must be at least
    // 356.
    if (size - kHeaderBytes < 2ull * s.input_count + s.output_size) return false;
    sec.input = pst_r_bytes(r, 2ull * s.input_count);
    sec.output = pst_r_bytes(r, s.output_size);
    return r.ok;
}

}  // namespace

extern "C" {

// 2ull widens the sum to 64 bits. An answer of 0 means the section would not fit a 32-bit length,
// and mdec_snapshot_write then writes nothing.
uint64_t mdec_snapshot_bytes(void) {
    const uint64_t n = kHeaderBytes + 2ull * mdec.input_count + mdec.output_size;
    return n > 0xFFFFFFFFull ? 0 : n;
}

// dst must have room for mdec_snapshot_bytes() bytes. The field order must match parse exactly, as
// nothing in the section names its fields.
void mdec_snapshot_write(uint8_t* dst) {
    if (!dst || mdec_snapshot_bytes() == 0) return;
    uint8_t* d = dst;
    put_u32(d, kVersion);
    put_u32(d, mdec.command);
    put_u32(d, mdec.expected_halfwords);
    put_u32(d, mdec.last_status);
    put_u32(d, mdec.decode_macroblocks);
    put_u32(d, mdec.decode_blocks);
    put_u32(d, mdec.decode_stop_reason);
    put_u32(d, mdec.decode_input_pos);
    put_u32(d, mdec.decode_input_end);
    put_u32(d, mdec.dma_in_words);
    put_u32(d, mdec.dma_out_words);
    put_u32(d, mdec.dma_read_underflows);
    put_u32(d, mdec.output_pos);
    put_u32(d, 0);
    put_u32(d, 0);
    *d++ = mdec.output_bit15;
    *d++ = mdec.output_signed;
    *d++ = mdec.output_depth;
    *d++ = mdec.current_block;
    *d++ = mdec.busy;
    *d++ = mdec.input_full;
    *d++ = mdec.enable_dma_in;
    *d++ = mdec.enable_dma_out;
    std::memcpy(d, mdec.quant_luma, 64);
    d += 64;
    std::memcpy(d, mdec.quant_chroma, 64);
    d += 64;
    for (int i = 0; i < 64; ++i) {
        const auto v = static_cast<uint16_t>(mdec.idct_matrix[i]);
        *d++ = static_cast<uint8_t>(v);
        *d++ = static_cast<uint8_t>(v >> 8);
    }
    put_u32(d, mdec.input_count);
    put_u32(d, mdec.output_size);
    // An age, not a stamp, so a state loaded at another guest time keeps its distance.
    const uint64_t age = mdec_color_age_cycles();
    put_u32(d, static_cast<uint32_t>(age));
    put_u32(d, static_cast<uint32_t>(age >> 32));
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        *d++ = static_cast<uint8_t>(mdec.input_buffer[i]);
        *d++ = static_cast<uint8_t>(mdec.input_buffer[i] >> 8);
    }
    if (mdec.output_size) std::memcpy(d, mdec.output_buffer, mdec.output_size);
}

int mdec_snapshot_validate(const uint8_t* src, uint64_t size) {
    Section sec;
    return parse(src, size, &sec) ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t* src, uint64_t size) {
    Section sec;
    if (!parse(src, size, &sec)) return 0;
    const MdecState& s = sec.s;
    // Make room first, so a failed allocation refuses the section with the decoder untouched.
    const uint32_t in_need = s.expected_halfwords > s.input_count ? s.expected_halfwords : s.input_count;
    // Sizing for expected_halfwords leaves room for the parameters still to come when the state
    // was saved in mid-command. A need of 0 is raised to 1.
    if (!mdec_grow_input(in_need ? in_need : 1)) return 0;
    if (!mdec_grow_output(s.output_size ? s.output_size : 1)) return 0;

    // Taken after the growth, which may have moved the buffers, and before mdec = s, which
    // overwrites the pointers with nulls.
    uint16_t* in_buf = mdec.input_buffer;
    uint8_t* out_buf = mdec.output_buffer;
    const uint32_t in_cap = mdec.input_capacity, out_cap = mdec.output_capacity;
    mdec = s;
    mdec.input_buffer = in_buf;
    mdec.input_capacity = in_cap;
    mdec.output_buffer = out_buf;
    mdec.output_capacity = out_cap;
    for (uint32_t i = 0; i < s.input_count; ++i)
        in_buf[i] = static_cast<uint16_t>(sec.input[2 * i] | (sec.input[2 * i + 1] << 8));
    if (s.output_size) std::memcpy(out_buf, sec.output, s.output_size);

    // kNoAge, and 1000 in a version 1 section, count as no decode, as does an age that would put
    // the stamp before cycle 0. Otherwise an age of 500 loaded at cycle 2000 gives the stamp 1500.
    const uint64_t a = sec.color_age;
    if (a == kNoAge || (sec.version == 1 && a == 1000) || a > psx_cycle_count)
        published_set(mdec_last_color_decode_cycle, kMdecNeverDecoded);
    else
        published_set(mdec_last_color_decode_cycle, static_cast<int64_t>(psx_cycle_count - a));
    return 1;
}

uint64_t mdec_color_age_cycles(void) {
    const uint64_t now = psx_cycle_count;
    // kMdecNeverDecoded is -1000, which as an unsigned value is 2^64 - 1000, far above any real
    // cycle count, so the comparison below catches it without a separate test.
    const auto stamp = static_cast<uint64_t>(mdec_last_color_decode_cycle);
    return now < stamp ? kNoAge : now - stamp;
}

// The freeze heartbeat asks from its own thread while the emulator thread moves both counts.
int mdec_recently_active(uint32_t window) {
    const uint64_t now = published_get(psx_cycle_count);
    const auto stamp = static_cast<uint64_t>(published_get(mdec_last_color_decode_cycle));
    if (now < stamp) return 0;
    // A window of 10 accepts ages up to 10 * 338688 + 169344 = 3556224 cycles. Widening window to
    // 64 bits first keeps the product from wrapping.
    return now - stamp <= uint64_t{window} * kWindowCycles + kWindowSlack ? 1 : 0;
}

// The values are matched to the fields of MdecDebugState by position, so a change to that type's
// order must be repeated here.
MdecDebugState* mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return out;
    *out = MdecDebugState{mdec.command,          mdec.expected_halfwords, mdec.input_count,
                          mdec.output_size,      mdec.output_pos,         mdec.output_depth,
                          mdec.output_signed,    mdec.output_bit15,       mdec.busy,
                          mdec.input_full,       mdec.enable_dma_in,      mdec.enable_dma_out,
                          mdec.last_status,      mdec.decode_macroblocks, mdec.decode_blocks,
                          mdec.decode_stop_reason, mdec.decode_input_pos, mdec.decode_input_end,
                          mdec.dma_in_words,     mdec.dma_out_words,      mdec.dma_read_underflows};
    return out;
}

uint64_t mdec_debug_get_event_total(void) { return mdec_trace_seq; }

uint32_t mdec_debug_copy_events(uint64_t first_seq, uint64_t end_seq, MdecTraceEvent* dst, uint32_t max_count) {
    if (!dst || max_count == 0) return 0;
    const uint64_t total = mdec_trace_seq;
    uint64_t lo = total > MDEC_TRACE_CAPACITY ? total - MDEC_TRACE_CAPACITY : 0;
    if (first_seq > lo) lo = first_seq;
    const uint64_t hi = end_seq < total ? end_seq : total;
    uint32_t n = 0;
    for (uint64_t s = lo; s < hi && n < max_count; ++s) dst[n++] = mdec_trace[s % MDEC_TRACE_CAPACITY];
    return n;
}

void mdec_debug_clear(void) {
    std::memset(mdec_trace, 0, sizeof(mdec_trace));
    mdec_trace_seq = 0;
}

}  // extern "C"
