/*
 * Turns a byte stream of any length into a SHA-256 digest by folding 64-byte blocks into an
 * eight-word chaining value. Init loads the starting value, update compresses each full block and
 * keeps the remainder in the context, and final pads and compresses on copies. The context must be
 * initialised first, because update and final rely on its counters. Nothing here locks, so calls
 * sharing one context have to be serialised by the caller.
 */
#include "base/hash_sha256.h"

#include <cstring>

namespace {

constexpr uint32_t kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                  0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr uint32_t kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

// `n` must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls below
// use 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads exactly 64 bytes from `block`, which needs no alignment because its words are assembled
// byte by byte.
void compress(uint32_t state[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Big-endian on every host: bytes 61 62 63 80 become 0x61626380.
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 |
           static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | static_cast<uint32_t>(block[4 * i + 3]);
  }
  // Each later word depends on words 2, 7, 15 and 16 places back, so the order is fixed; the
  // unsigned sums wrap modulo 2^32 as the algorithm requires.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    const uint32_t ch = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
    const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + maj;
    // Shifting from `h` down to `a` reads each variable before it is overwritten; `e` needs the
    // old `d`, so it is set before `d` changes.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The rounds' result is added to the old chaining value, not stored over it, which links each
  // block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

extern "C" void psx_sha256_init(PsxSha256Ctx* ctx) {
  std::memcpy(ctx->state, kInitial, sizeof kInitial);
  ctx->total = 0;
  std::memset(ctx->block, 0, sizeof ctx->block);
  ctx->block_len = 0;
}

extern "C" void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, uint64_t length) {
  // Also keeps a null `data` with zero length away from memcpy.
  if (length == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  ctx->total += length;

  if (ctx->block_len > 0) {
    // With 60 bytes buffered and 10 arriving, room is 4: four bytes complete the block and six go
    // on to the code below.
    const uint64_t room = 64 - ctx->block_len;
    const uint64_t take = length < room ? length : room;
    std::memcpy(ctx->block + ctx->block_len, p, static_cast<size_t>(take));
    ctx->block_len += take;
    p += take;
    length -= take;
    if (ctx->block_len < 64) return;
    compress(ctx->state, ctx->block);
    ctx->block_len = 0;
  }
  // Whole blocks are compressed straight from the caller's memory; copying them through the
  // block buffer would only cost time.
  while (length >= 64) {
    compress(ctx->state, p);
    p += 64;
    length -= 64;
  }
  if (length > 0) {
    std::memcpy(ctx->block, p, static_cast<size_t>(length));
    // Plain assignment is right because the buffer is empty whenever this point is reached.
    ctx->block_len = length;
  }
}

extern "C" void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
  uint32_t state[8];
  std::memcpy(state, ctx->state, sizeof state);
  uint8_t tail[128] = {};
  const size_t buffered = static_cast<size_t>(ctx->block_len);
  std::memcpy(tail, ctx->block, buffered);
  // At most 63 bytes are buffered between calls, so the marker always fits in the first block.
  tail[buffered] = 0x80;
  // The 0x80 marker and the 8-byte length need 9 bytes: more than 55 buffered bytes leave too
  // little room and spill into a second block.
  const size_t tail_len = buffered > 55 ? 128 : 64;
  // The length is stored in bits, big-endian, at the very end: 3 bytes give 24, so tail[63] is
  // 0x18 and the seven bytes before it are zero.
  const uint64_t bits = ctx->total * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(state, tail);
  if (tail_len == 128) compress(state, tail + 64);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(state[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(state[i]);
  }
}

extern "C" void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, length);
  psx_sha256_final(&ctx, out);
}

extern "C" void psx_sha256_to_hex(const uint8_t digest[32], char out_hex[65]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    out_hex[2 * i] = kDigits[digest[i] >> 4];
    out_hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  out_hex[64] = '\0';
}
