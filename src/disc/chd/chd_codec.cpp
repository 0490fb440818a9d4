// Bit-level pieces and the CD hunk codecs of the CHD reader.
#include "disc/chd/chd_codec.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace chd_detail {

namespace {

// Turns one compressed CD hunk into plain frames, and supplies the CRC and Huffman decoding that
// the hunk map needs. decode unpacks sectors and subcode as two separate streams into a work
// buffer, then interleaves them frame by frame and rebuilds dropped sync and parity where a bitmap
// asks for it. The zlib, LZMA and Zstandard contexts are created on first use and kept for later
// hunks, so one decoder handles one hunk at a time. FLAC gets a new library decoder per hunk, fed
// through callbacks that share one state struct.
constexpr uint32_t kFrame = 2448;
constexpr uint32_t kSector = 2352;
constexpr uint32_t kSubcode = 96;

}  // namespace

// Table-driven CRC with polynomial 0x1021 and start value 0xFFFF, high bit first. Empty input
// gives 0xFFFF.
uint16_t crc16(const uint8_t* data, size_t len) {
    struct Table {
        uint16_t t[256];
        Table() {
            for (int i = 0; i < 256; ++i) {
                uint16_t c = uint16_t(i << 8);
                for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
                t[i] = c;
            }
        }
    };
    // Built on the first call and shared afterwards.
    static const Table table;
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; ++i) crc = uint16_t((crc << 8) ^ table.t[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// Reads bits from the top of each byte without moving on: the byte 0xA0 gives 5 for three bits.
// Bits past the end read as 0, so a caller can look ahead near the end and must use overflowed()
// to notice a cut-off stream.
uint32_t BitReader::peek(int count) const {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        uint64_t bit = pos_ + uint64_t(i);
        uint32_t b = 0;
        if (bit < bits_) b = (data_[bit >> 3] >> (7 - (bit & 7))) & 1u;
        v = (v << 1) | b;
    }
    return v;
}

// Reads the code length of each symbol, turns the lengths into canonical codes and fills a direct
// lookup table. It fails on lengths that do not form a usable code.
bool Huffman::import_tree_rle(BitReader& br) {
    const int numbits = maxbits_ >= 16 ? 5 : (maxbits_ >= 8 ? 4 : 3);
    lengths_.assign(size_t(numcodes_), 0);
    for (int cur = 0; cur < numcodes_;) {
        uint32_t nodebits = br.read(numbits);
        // The value 1 is an escape. A second 1 means a true length of 1; any other second value is
        // a length to repeat, with the count minus 3 after it. With 4-bit fields, 1, 0, 5 gives
        // eight symbols of length 0.
        if (nodebits != 1) {
            lengths_[size_t(cur++)] = uint8_t(nodebits);
            continue;
        }
        nodebits = br.read(numbits);
        if (nodebits == 1) {
            lengths_[size_t(cur++)] = 1;
            continue;
        }
        uint32_t rep = br.read(numbits) + 3;
        // A run may not pass the last symbol, or the loop below would write beyond the array.
        if (uint64_t(cur) + rep > uint64_t(numcodes_)) return false;
        while (rep--) lengths_[size_t(cur++)] = uint8_t(nodebits);
    }
    if (br.overflowed()) return false;

    // Canonical code assignment, longest codes first.
    uint32_t histo[33] = {};
    for (uint8_t len : lengths_) {
        // Longer codes would not fit the lookup table and would make the shift below negative.
        if (len > maxbits_) return false;
        histo[len]++;
    }
    uint32_t start = 0;
    for (int len = 32; len > 0; --len) {
        // Codes of one length pair up into prefixes one bit shorter, so their number must be even.
        // Lengths 1, 2, 2 give start 0 for length 2 and start 1 for length 1: codes 1, 00 and 01.
        uint32_t next = (start + histo[len]) >> 1;
        if (len != 1 && next * 2 != start + histo[len]) return false;
        // From here on histo holds the next free code of this length instead of a count.
        histo[len] = start;
        start = next;
    }
    // Unfilled entries stay 0, which decode_one reads as a hole.
    lookup_.assign(size_t(1) << maxbits_, 0);
    bool any = false;
    for (int sym = 0; sym < numcodes_; ++sym) {
        int len = lengths_[size_t(sym)];
        if (len == 0) continue;
        uint32_t code = histo[len]++;
        int shift = maxbits_ - len;
        // A short code owns each index that begins with it. With 8-bit indexes, code 1 of length 1
        // fills 128 to 255.
        uint64_t first = uint64_t(code) << shift;
        uint64_t last = ((uint64_t(code) + 1) << shift) - 1;
        if (last >= lookup_.size()) return false;  // over-subscribed code
        // Packs symbol and length together: symbol 5 of length 3 is stored as 163.
        for (uint64_t i = first; i <= last; ++i) lookup_[i] = uint16_t((sym << 5) | len);
        any = true;
    }
    // A tree without a single code cannot decode anything, so it counts as an error.
    return any;
}

uint32_t Huffman::decode_one(BitReader& br) const {
    // Looks at the longest possible code but consumes just the length that the entry gives.
    uint16_t e = lookup_[br.peek(maxbits_)];
    int len = e & 31;
    // A hole in an incomplete code: consume one bit so the caller's overflow check ends it.
    br.skip(len ? len : 1);
    return e >> 5;
}

// ---- CD sector parity -------------------------------------------------------------------

namespace {

// Tables for the field that CD parity uses: f doubles a value, reducing by 0x11D on overflow, and
// b divides by 3, as i ^ 2i is 3i. For i = 0x80, f gives 0x1D and b[0x9D] gives 0x80.
struct EccTables {
    uint8_t f[256];
    uint8_t b[256];
    EccTables() {
        for (int i = 0; i < 256; ++i) {
            int j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            f[i] = uint8_t(j);
            b[i ^ j] = uint8_t(i);
        }
    }
};

// Computes two parity bytes for each of major_count interleaved rows, placing the second bytes in
// a block major_count after the first.
void ecc_block(uint8_t* sector, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
               uint32_t minor_inc, uint8_t* dest) {
    static const EccTables t;
    const uint8_t* src = sector + 0xC;
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        // Rows come in pairs, as the layout is made of 16-bit words: with a major_mult of 86, rows
        // 2 and 3 start at 86 and 87.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            uint8_t v = src[index];
            index += minor_inc;
            // Q rows run diagonally and wrap: row 0 goes from 2200 to 2288, which becomes 52 with
            // a size of 2236.
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            // Doubling after each byte weights it by its position, while b stays a plain XOR; the
            // two sums are what the parity bytes are solved from.
            a = t.f[a];
        }
        // Solves for the first parity byte; the second is then a ^ b, so a row XORed with its two
        // parity bytes gives 0.
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = uint8_t(a ^ b);
    }
}

}  // namespace

void cd_restore_sector(uint8_t* sector) {
    static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(sector, sync, sizeof sync);
    // P must be written first because the Q rows read it: P fills the 172 bytes from 0x81C, and Q
    // covers the 2236 bytes from offset 12 up to 0x8C8.
    ecc_block(sector, 86, 24, 2, 86, sector + 0x81C);   // P parity
    ecc_block(sector, 52, 43, 86, 88, sector + 0x8C8);  // Q parity (covers P)
}

// ---- codecs -------------------------------------------------------------------------------

CdDecoder::CdDecoder(uint32_t hunkbytes)
    : hunkbytes_(hunkbytes), frames_(hunkbytes / kFrame), work_(hunkbytes) {}

// The contexts are held as untyped pointers, so each is cast back and its library's own cleanup
// runs before the struct is deleted.
CdDecoder::~CdDecoder() {
    if (zlib_) {
        inflateEnd(static_cast<z_stream*>(zlib_));
        delete static_cast<z_stream*>(zlib_);
    }
    if (lzma_) {
        lzma_end(static_cast<lzma_stream*>(lzma_));
        delete static_cast<lzma_stream*>(lzma_);
    }
    if (zstd_) ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(zstd_));
}

// Inflates headerless deflate data and succeeds only if exactly dstlen bytes come out.
bool CdDecoder::inflate_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) {
    if (!zlib_) {
        auto* z = new z_stream{};
        // Negative window bits select raw deflate, without a zlib header or checksum.
        if (inflateInit2(z, -MAX_WBITS) != Z_OK) {
            delete z;
            return false;
        }
        // Stored only after a successful init, so the destructor does not end a stream that was
        // not set up.
        zlib_ = z;
    } else if (inflateReset(static_cast<z_stream*>(zlib_)) != Z_OK) {
        return false;
    }
    auto* z = static_cast<z_stream*>(zlib_);
    z->next_in = const_cast<Bytef*>(src);
    z->avail_in = uInt(srclen);
    z->next_out = dst;
    z->avail_out = uInt(dstlen);
    int ret = inflate(z, Z_FINISH);
    // The byte count decides. A stream that fills the output without reaching its end mark is
    // accepted, and one that ends early is not; the reset above makes total_out count this call
    // alone.
    return (ret == Z_STREAM_END || ret == Z_OK || ret == Z_BUF_ERROR) && z->total_out == dstlen;
}

bool CdDecoder::lzma_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) {
    // The stream carries no properties: the encoder's are the defaults (lc 3, lp 0, pb 2) with a
    // dictionary no larger than one hunk, and it ends without an end marker.
    lzma_options_lzma opt{};
    // Fills in the remaining options; this function returns true on failure.
    if (lzma_lzma_preset(&opt, 9)) return false;
    opt.dict_size = std::max<uint32_t>(hunkbytes_, LZMA_DICT_SIZE_MIN);
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (!lzma_) lzma_ = new lzma_stream(LZMA_STREAM_INIT);
    auto* s = static_cast<lzma_stream*>(lzma_);
    // Run for each hunk, since it sets the existing stream back to a fresh start with these
    // options.
    if (lzma_raw_decoder(s, filters) != LZMA_OK) return false;
    s->next_in = src;
    s->avail_in = srclen;
    s->next_out = dst;
    s->avail_out = dstlen;
    // LZMA_OK can come back with output still missing, so the call is repeated, at most four
    // times.
    for (int guard = 0; guard < 4 && s->avail_out > 0; ++guard) {
        lzma_ret ret = lzma_code(s, LZMA_RUN);
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) return false;
    }
    // Without an end marker, a full output buffer is the sign of success.
    return s->avail_out == 0;
}

bool CdDecoder::zstd(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) {
    if (!zstd_) {
        zstd_ = ZSTD_createDCtx();
        if (!zstd_) return false;
    }
    size_t n = ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(zstd_), dst, dstlen, src, srclen);
    // A valid frame that unpacks to fewer bytes than expected is refused too.
    return !ZSTD_isError(n) && n == dstlen;
}

namespace {

// The hunk holds bare FLAC frames; the decoder is fed a made-up stream header in front of
// them (44.1 kHz, stereo, 16 bits), and writes the samples big-endian as the image stores them.
struct FlacFeed {
    // 8 bytes of stream marker and block header, then the 34-byte STREAMINFO block.
    uint8_t header[42];
    const uint8_t* data;
    size_t len;
    size_t pos;  // position in header + data
    uint8_t* out;
    // One stereo sample is 4 bytes of output.
    size_t want;  // stereo samples expected
    size_t got;
    bool done;      // every expected sample arrived; later output is read-ahead past the frames
    uint64_t end;   // stream position just after the last expected frame
    bool error;
};

// Serves the made-up header and the hunk data as one continuous stream, crossing from one to the
// other within a call if there is room. Zero bytes left means end of stream.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* ctx) {
    auto* f = static_cast<FlacFeed*>(ctx);
    size_t total = sizeof f->header + f->len;
    size_t n = 0;
    while (n < *bytes && f->pos < total) {
        if (f->pos < sizeof f->header) {
            size_t take = std::min(*bytes - n, sizeof f->header - f->pos);
            std::memcpy(buffer + n, f->header + f->pos, take);
            n += take;
            f->pos += take;
        } else {
            size_t off = f->pos - sizeof f->header;
            size_t take = std::min(*bytes - n, f->len - off);
            std::memcpy(buffer + n, f->data + off, take);
            n += take;
            f->pos += take;
        }
    }
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Needed by FLAC__stream_decoder_get_decode_position, which starts from this offset and takes off
// the input it has buffered but not yet used.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* ctx) {
    *offset = static_cast<FlacFeed*>(ctx)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder* dec, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* ctx) {
    auto* f = static_cast<FlacFeed*>(ctx);
    // The subcode stream follows the last frame, so the decoder may go on past it: stop there.
    if (f->done) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const uint32_t n = frame->header.blocksize;
    // Checked before writing: another sample format would break the 4-byte layout, and too many
    // samples would run past the output buffer.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || f->got + n > f->want) {
        f->error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* o = f->out + f->got * 4;
    for (uint32_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // The conversion keeps the two's complement bits, so the sample -2 is written as FF
            // FE.
            uint16_t s = uint16_t(int16_t(buffer[ch][i]));
            *o++ = uint8_t(s >> 8);
            *o++ = uint8_t(s);
        }
    }
    f->got += n;
    if (f->got == f->want) {
        FLAC__uint64 pos = 0;
        // The position must be taken at this moment, because the decoder may read on into the
        // subcode and the end of the frames would be lost.
        if (!FLAC__stream_decoder_get_decode_position(dec, &pos)) {
            f->error = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        f->end = pos;
        f->done = true;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ctx) {
    auto* f = static_cast<FlacFeed*>(ctx);
    // Once the samples are complete, errors come from trying to read subcode as FLAC and do not
    // matter.
    if (!f->done) f->error = true;
}

// The encoder's fixed block size: the hunk's stereo samples, halved until at most 2352. The
// decoder places fixed-size frames by it, so it must match or frames are taken as lost and
// filled with silence.
uint32_t flac_block_size(uint32_t bytes) {
    // Eight sectors are 18816 bytes, or 4704 stereo samples, which one halving brings to 2352.
    uint32_t block = bytes / 4;
    while (block > 2352) block /= 2;
    return block;
}

}  // namespace

// Decodes the given number of stereo samples and reports in *consumed how many bytes of src the
// frames took, so decode can find the subcode behind them.
bool CdDecoder::flac(const uint8_t* src, size_t srclen, uint8_t* dst, size_t samples, size_t* consumed) {
    FlacFeed f{};
    const uint32_t block = flac_block_size(uint32_t(samples * 4));
    // The FLAC marker, then a block header flagged as the last metadata block with a length of
    // 0x22, or 34 bytes.
    static const uint8_t magic[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    std::memcpy(f.header, magic, 8);
    // Minimum and maximum block size are set equal, which marks a stream of fixed-size blocks.
    f.header[8] = uint8_t(block >> 8);
    f.header[9] = uint8_t(block);
    f.header[10] = uint8_t(block >> 8);
    f.header[11] = uint8_t(block);
    // Packs the rate in 20 bits, channels less one in 3, bits per sample less one in 5, and leaves
    // the 36-bit sample total at 0, meaning unknown.
    const uint64_t info = (uint64_t(44100) << 44) | (uint64_t(2 - 1) << 41) | (uint64_t(16 - 1) << 36);
    for (int i = 0; i < 8; ++i) f.header[18 + i] = uint8_t(info >> (56 - 8 * i));
    f.data = src;
    f.len = srclen;
    f.out = dst;
    f.want = samples;

    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    if (!dec) return false;
    bool ok = FLAC__stream_decoder_init_stream(dec, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                               nullptr, flac_error, &f) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
              FLAC__stream_decoder_process_until_end_of_metadata(dec) && !f.error;
    // Each pass handles at most one frame, and flac_write sets done when the expected samples are
    // in.
    while (ok && !f.done) {
        // A false return after the last expected frame is our own stop at the read-ahead.
        if (!FLAC__stream_decoder_process_single(dec) || f.error) {
            ok = f.done && !f.error;
            break;
        }
        FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec);
        // The input ran out or decoding stopped before enough samples arrived.
        if (!f.done && (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED)) ok = false;
    }
    // Positions count the made-up header, so its 42 bytes come off; the result must lie inside src
    // before decode uses it as an offset.
    if (ok && !f.error && f.end >= sizeof f.header && f.end - sizeof f.header <= srclen) {
        *consumed = size_t(f.end - sizeof f.header);
    } else {
        ok = false;
    }
    // Reached on success and failure alike, so the decoder is released on either path.
    FLAC__stream_decoder_finish(dec);
    FLAC__stream_decoder_delete(dec);
    return ok;
}

// Needs dest to be hunkbytes long. On failure it returns before dest is written, since unpacking
// goes to the work buffer.
bool CdDecoder::decode(CdCodec codec, const uint8_t* src, size_t srclen, uint8_t* dest) {
    const size_t base_len = size_t(frames_) * kSector;
    const size_t sub_len = size_t(frames_) * kSubcode;
    uint8_t* base = work_.data();
    // Sectors take the front of the work buffer and subcode the rest: for 8 frames, 18816 bytes
    // and then 768.
    uint8_t* sub = work_.data() + base_len;
    // Stays null for FLAC, whose hunks carry no bitmap, so no sector is rebuilt there.
    const uint8_t* ecc_map = nullptr;

    if (codec == CdCodec::Flac) {
        // Bare FLAC frames for the sectors, then deflate for the subcode; no header.
        size_t used = 0;
        if (!flac(src, srclen, base, base_len / 4, &used)) return false;
        if (!inflate_raw(src + used, srclen - used, sub, sub_len)) return false;
    } else {
        // A bitmap of sectors whose sync and parity were dropped, the base's compressed length,
        // the base stream, then the subcode stream.
        const size_t ecc_bytes = (frames_ + 7) / 8;
        // The length field grows with the hunk: a 19584-byte hunk of 8 frames has 1 bitmap byte
        // and 2 length bytes, so its streams start at byte 3.
        const size_t len_bytes = hunkbytes_ < 65536 ? 2 : 3;
        const size_t head = ecc_bytes + len_bytes;
        if (srclen < head) return false;
        const uint8_t* lp = src + ecc_bytes;
        const size_t base_clen = len_bytes == 2 ? be16(lp) : be24(lp);
        // Relies on the check of srclen against head above; without it the subtraction would wrap
        // and let any length through.
        if (base_clen > srclen - head) return false;
        const uint8_t* bsrc = src + head;
        const uint8_t* ssrc = bsrc + base_clen;
        // The subcode length is not stored; it is whatever remains after the base stream.
        const size_t sub_clen = srclen - head - base_clen;
        ecc_map = src;
        bool ok = false;
        switch (codec) {
        case CdCodec::Zlib:
            // Both calls use the same zlib context, which is reset between them, so the order is
            // free but they cannot overlap.
            ok = inflate_raw(bsrc, base_clen, base, base_len) && inflate_raw(ssrc, sub_clen, sub, sub_len);
            break;
        case CdCodec::Lzma:
            ok = lzma_raw(bsrc, base_clen, base, base_len) && inflate_raw(ssrc, sub_clen, sub, sub_len);
            break;
        case CdCodec::Zstd:
            ok = zstd(bsrc, base_clen, base, base_len) && zstd(ssrc, sub_clen, sub, sub_len);
            break;
        case CdCodec::Flac:
            break;
        }
        if (!ok) return false;
    }

    for (uint32_t f = 0; f < frames_; ++f) {
        uint8_t* frame = dest + size_t(f) * kFrame;
        std::memcpy(frame, base + size_t(f) * kSector, kSector);
        std::memcpy(frame + kSector, sub + size_t(f) * kSubcode, kSubcode);
        // Bits count from the lowest: frame 10 is bit 2 of byte 1. The sector must already be
        // copied, because parity is computed from the bytes in the frame.
        if (ecc_map && (ecc_map[f / 8] & (1u << (f % 8)))) cd_restore_sector(frame);
    }
    // Bytes past the last whole frame (none for a valid CD image) read as zeros.
    std::memset(dest + size_t(frames_) * kFrame, 0, hunkbytes_ - size_t(frames_) * kFrame);
    return true;
}

}  // namespace chd_detail
