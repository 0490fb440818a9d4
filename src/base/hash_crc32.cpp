#include "base/hash_crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the ordinary byte-wise table; table k advances a byte's contribution by k further
// zero bytes, which lets one step fold eight input bytes. The tables are built at compile time:
// the checksum runs over all of RAM, VRAM and SPU RAM every frame while the rollback self-check
// is active, and a constant table needs neither a first-use guard on that path nor any
// start-up ordering.
constexpr CrcTables make_tables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t prev = t[k - 1][i];
      t[k][i] = (prev >> 8) ^ t[0][prev & 0xFFu];
    }
  }
  return t;
}

constexpr CrcTables kTables = make_tables();

static_assert(kTables[0][1] == 0x77073096u, "byte-wise table does not match the polynomial");

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (length >= 8) {
    // The first four bytes are combined little-endian with the register; the register's bytes
    // then have seven to four more bytes to travel, the last four input bytes three to none.
    const std::uint32_t x = crc ^ (static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
    crc = kTables[7][x & 0xFFu] ^ kTables[6][(x >> 8) & 0xFFu] ^
          kTables[5][(x >> 16) & 0xFFu] ^ kTables[4][x >> 24] ^ kTables[3][p[4]] ^
          kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length > 0) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFFu];
    ++p;
    --length;
  }
  return crc;
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
