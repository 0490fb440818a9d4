/*
 * Decodes a raw DEFLATE stream into a buffer whose size is fixed beforehand. inflate_deflate reads
 * each block's header, then either copies a stored block or builds the literal and distance codes
 * and lets inflate_codes expand the data, until the block flagged final is done. The steps share
 * one DeflateBits, holding bits loaded but not yet used, and one Output, whose position is both
 * the write place and the limit for back-references. A failed step ends the decode and leaves the
 * output partly filled.
 */
#include "mods/mod_zip_inflate.h"

namespace CorvantixV4 {

namespace {

// Loads whole bytes above the bits already held and stops as soon as `n` are there. After a take,
// fewer than 8 bits therefore remain, which inflate_stored relies on.
bool need(DeflateBits& b, int n) {
    while (b.count < n) {
        if (b.cursor == b.end) return false;
        b.buffer |= static_cast<uint64_t>(*b.cursor++) << b.count;
        b.count += 8;
    }
    return true;
}

// Removes the lowest `n` bits: from binary 10110, taking 3 gives 110 and leaves 10. With `n` 0 it
// yields 0 and consumes nothing, as symbols without extra bits need.
bool take(DeflateBits& b, int n, uint32_t* value) {
    if (!need(b, n)) return false;
    *value = static_cast<uint32_t>(b.buffer & ((uint64_t{1} << n) - 1));
    b.buffer >>= n;
    b.count -= n;
    return true;
}

// Indexed by symbol minus 257. Symbol 265 is index 8: base 11 plus one extra bit, so length 11 or
// 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// `pos` never passes bytes.size(), so the room left, size minus `pos`, cannot wrap around.
struct Output {
    std::vector<uint8_t>& bytes;
    size_t pos = 0;
};

// Literals and back-references until the end-of-block symbol.
bool inflate_codes(DeflateBits& bits, const DeflateHuffman& lit, const DeflateHuffman& dist, Output& out) {
    for (;;) {
        uint16_t sym = 0;
        if (!decode_symbol(bits, lit, &sym)) return false;
        if (sym < 256) {
            if (out.pos >= out.bytes.size()) return false;
            out.bytes[out.pos++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        // The fixed code also gives lengths to symbols 286 and 287, which have no table entry;
        // likewise distance symbols 30 and 31 below.
        if (sym >= 29) return false;
        uint32_t extra = 0;
        if (!take(bits, kLengthExtra[sym], &extra)) return false;
        const size_t length = kLengthBase[sym] + extra;
        uint16_t dsym = 0;
        if (!decode_symbol(bits, dist, &dsym) || dsym >= 30) return false;
        if (!take(bits, kDistExtra[dsym], &extra)) return false;
        const size_t distance = kDistBase[dsym] + extra;
        // The source must lie within bytes already written, and the whole copy must fit in the
        // room left.
        if (distance > out.pos || length > out.bytes.size() - out.pos) return false;
        // Byte by byte: an overlapping copy repeats the most recent bytes.
        uint8_t* p = out.bytes.data() + out.pos;
        for (size_t i = 0; i < length; ++i) p[i] = p[i - distance];
        out.pos += length;
    }
}

bool inflate_stored(DeflateBits& bits, Output& out) {
    bits.buffer = 0;  // the rest of the current byte; whole bytes are never held back
    bits.count = 0;
    if (bits.end - bits.cursor < 4) return false;
    const uint32_t len = bits.cursor[0] | bits.cursor[1] << 8;
    const uint32_t nlen = bits.cursor[2] | bits.cursor[3] << 8;
    bits.cursor += 4;
    // The second field must be the ones' complement of the first: length 5 goes with 0xFFFA.
    if (((len + nlen) & 0xFFFF) != 0xFFFF || len != (~nlen & 0xFFFF)) return false;
    if (static_cast<size_t>(bits.end - bits.cursor) < len || len > out.bytes.size() - out.pos) return false;
    std::copy(bits.cursor, bits.cursor + len, out.bytes.begin() + static_cast<ptrdiff_t>(out.pos));
    bits.cursor += len;
    out.pos += len;
    return true;
}

bool fixed_codes(DeflateHuffman& lit, DeflateHuffman& dist) {
    std::vector<uint8_t> lengths(288);
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    if (!build_huffman(lengths, lit)) return false;
    // All 32 five-bit codes are needed to fill the code, though inflate_codes refuses the last
    // two.
    return build_huffman(std::vector<uint8_t>(32, 5), dist);
}

bool dynamic_codes(DeflateBits& bits, DeflateHuffman& lit, DeflateHuffman& dist) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!take(bits, 5, &hlit) || !take(bits, 5, &hdist) || !take(bits, 4, &hclen)) return false;
    const size_t nlit = hlit + 257, ndist = hdist + 1;
    std::vector<uint8_t> cl(19, 0);
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t v = 0;
        if (!take(bits, 3, &v)) return false;
        // Lengths arrive in the table's order, not by symbol; symbols not sent keep length 0,
        // meaning unused.
        cl[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    DeflateHuffman clcode;
    if (!build_huffman(cl, clcode)) return false;
    // Literal and distance lengths form one run, because a repeat may cross from the first set
    // into the second; they are split only at the end.
    std::vector<uint8_t> lengths;
    lengths.reserve(nlit + ndist);
    while (lengths.size() < nlit + ndist) {
        uint16_t sym = 0;
        if (!decode_symbol(bits, clcode, &sym)) return false;
        if (sym < 16) {
            lengths.push_back(static_cast<uint8_t>(sym));
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0;
        if (sym == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first. Symbols
            // 17 and 18 repeat zero, 3 to 10 and 11 to 138 times.
            if (lengths.empty() || !take(bits, 2, &repeat)) return false;
            value = lengths.back();
            repeat += 3;
        } else if (sym == 17) {
            if (!take(bits, 3, &repeat)) return false;
            repeat += 3;
        } else {
            if (!take(bits, 7, &repeat)) return false;
            repeat += 11;
        }
        if (lengths.size() + repeat > nlit + ndist) return false;
        lengths.insert(lengths.end(), repeat, value);
    }
    return build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + static_cast<ptrdiff_t>(nlit)), lit) &&
           build_huffman(std::vector<uint8_t>(lengths.begin() + static_cast<ptrdiff_t>(nlit), lengths.end()), dist);
}

}  // namespace

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code) {
    code = DeflateHuffman{};
    for (uint8_t l : lengths) {
        if (l > 15) return false;
        ++code.counts[l];
    }
    if (code.counts[0] == lengths.size()) return false;
    // `left` counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1,
    // an over-subscribed set.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= code.counts[len];
        if (left < 0) return false;
    }
    uint16_t offsets[16] = {};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + code.counts[len]);
    code.symbols.assign(lengths.size() - code.counts[0], 0);
    // Going through symbols in ascending order keeps each length's group sorted. Lengths {2, 1, 0,
    // 2} give offsets 0 and 1 for lengths 1 and 2, and symbols {1, 0, 3}.
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) code.symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    return true;
}

// Grows the code one bit at a time; `first` is the lowest code of the current length and `index`
// its place in `symbols`. With symbols {1, 0, 3} from lengths {2, 1, 0, 2}, bits 1, 1 miss at
// length 1, then value 3, first 2 and index 1 give place 2, symbol 3.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t* symbol) {
    int value = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        uint32_t bit = 0;
        if (!take(bits, 1, &bit)) return false;
        value |= static_cast<int>(bit);
        const int count = code.counts[len];
        if (value - first < count) {
            const size_t place = static_cast<size_t>(index + value - first);
            if (place >= code.symbols.size()) return false;
            *symbol = code.symbols[place];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return false;
}

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
    out.assign(expected, 0);
    Output o{out};
    DeflateBits bits;
    bits.cursor = data;
    bits.end = data + size;
    // Block type 3 leaves `ok` false and ends the decode.
    for (uint32_t final = 0; !final;) {
        uint32_t type = 0;
        if (!take(bits, 1, &final) || !take(bits, 2, &type)) return false;
        bool ok = false;
        if (type == 0) {
            ok = inflate_stored(bits, o);
        } else if (type == 1 || type == 2) {
            DeflateHuffman lit, dist;
            ok = (type == 1 ? fixed_codes(lit, dist) : dynamic_codes(bits, lit, dist)) &&
                 inflate_codes(bits, lit, dist, o);
        }
        if (!ok) return false;
    }
    // A stream that ends early with too few bytes fails here; one with too many was already
    // stopped by the room checks.
    return o.pos == expected;
}

}  // namespace CorvantixV4
