// The DEFLATE decoder (RFC 1951) of the mod package installer. Package archives are outside
// input, so the decoder never writes past the size the archive declares for an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorvantixV4 {

// Bits of one entry's compressed bytes, least significant first.
struct DeflateBits {
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;
    uint64_t buffer = 0;
    int count = 0;
};

// One canonical Huffman code: counts[n] codes of length n (counts[0]: unused symbols), and the
// coded symbols ordered by length, then value.
struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// False for a length above 15, a set of all-zero lengths or an over-subscribed set; an
// incomplete set is accepted.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code);
// False when the input ends, no code matches within 15 bits, or the code has no such symbol.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t* symbol);
// Decodes one raw DEFLATE stream into exactly `expected` bytes; false for bad, short or longer
// data. `out` is sized once to `expected`.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

}  // namespace CorvantixV4
