/*
 * Computes SHA-1 here and forwards CRC-32 and SHA-256 to the shared helpers, all behind C entry
 * points. SHA-1 hashes the whole 64-byte blocks straight from the caller's buffer, then one or two
 * padded blocks built on the stack. It keeps no state between calls, and the hex text is a
 * separate step on a finished digest.
 */
#include "launcher/launcher_checksums.h"

#include <cstring>

#include "base/hash_crc32.h"
#include "base/hash_sha256.h"

namespace {

// n must stay within 1 to 31: a count of 0 would shift by 32, which is undefined. The callers use
// 1, 5 and 30.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One 64-byte block into the running SHA-1 state.
void sha1_block(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  // Five rounds per step with the roles of the working variables rotated instead of moved, and
  // one loop per round function: no per-round branch and no register shuffling.
#define CVX_SHA1_R(a, b, c, d, e, f, k, i) \
  e += rol(a, 5) + (f) + (k) + w[i];       \
  b = rol(b, 30);
// After five rounds each variable is back in its own role, so a loop can repeat this step
// unchanged. It consumes w[i] to w[i + 4], which is why the round loops advance by 5.
#define CVX_SHA1_5(f, k, i)                \
  CVX_SHA1_R(a, b, c, d, e, f(b, c, d), k, i)     \
  CVX_SHA1_R(e, a, b, c, d, f(a, b, c), k, i + 1) \
  CVX_SHA1_R(d, e, a, b, c, f(e, a, b), k, i + 2) \
  CVX_SHA1_R(c, d, e, a, b, f(d, e, a), k, i + 3) \
  CVX_SHA1_R(b, c, d, e, a, f(c, d, e), k, i + 4)
#define CVX_SHA1_CH(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define CVX_SHA1_PAR(x, y, z) ((x) ^ (y) ^ (z))
#define CVX_SHA1_MAJ(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
  for (int i = 0; i < 20; i += 5) { CVX_SHA1_5(CVX_SHA1_CH, 0x5A827999u, i) }
  for (int i = 20; i < 40; i += 5) { CVX_SHA1_5(CVX_SHA1_PAR, 0x6ED9EBA1u, i) }
  for (int i = 40; i < 60; i += 5) { CVX_SHA1_5(CVX_SHA1_MAJ, 0x8F1BBCDCu, i) }
  for (int i = 60; i < 80; i += 5) { CVX_SHA1_5(CVX_SHA1_PAR, 0xCA62C1D6u, i) }
#undef CVX_SHA1_R
#undef CVX_SHA1_5
#undef CVX_SHA1_CH
#undef CVX_SHA1_PAR
#undef CVX_SHA1_MAJ
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

// The length is tested first, so an empty buffer may come with a null pointer.
extern "C" uint32_t tessilui_crc32_compute(const void* data, size_t length) {
  if (length == 0) return 0;
  return crc32_compute(data, length);
}

extern "C" void tessilui_sha1_compute(const void* data, size_t length, uint8_t digest[20]) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  const auto* p = static_cast<const uint8_t*>(data);
  size_t full = length / 64;
  for (size_t i = 0; i < full; ++i) sha1_block(h, p + i * 64);
  // The tail, the 0x80 marker and the bit length; a tail above 55 bytes spills into a second block.
  uint8_t tail[128] = {};
  const size_t rest = length % 64;
  if (rest) std::memcpy(tail, p + full * 64, rest);
  tail[rest] = 0x80;
  // The marker and the 8 length bytes need 9 bytes after the tail. With 55 left over the marker is
  // at 55 and the length at 56 to 63; with 56 they no longer fit, so the length moves to the end
  // of a second block.
  const size_t tail_len = rest > 55 ? 128 : 64;
  const uint64_t bits = uint64_t(length) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = uint8_t(bits >> (8 * i));
  sha1_block(h, tail);
  if (tail_len == 128) sha1_block(h, tail + 64);
  // The digest is big-endian whatever the host's byte order, so the words are split by shifts
  // rather than copied.
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = uint8_t(h[i] >> 24);
    digest[4 * i + 1] = uint8_t(h[i] >> 16);
    digest[4 * i + 2] = uint8_t(h[i] >> 8);
    digest[4 * i + 3] = uint8_t(h[i]);
  }
}

extern "C" void tessilui_sha1_hex(const uint8_t digest[20], char text[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  text[40] = '\0';
}

extern "C" void tessilui_sha256_compute(const void* data, size_t length, uint8_t digest[32]) {
  psx_sha256_compute(data, length, digest);
}
