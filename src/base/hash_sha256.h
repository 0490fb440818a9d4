#ifndef CVX_BASE_HASH_SHA256_H
#define CVX_BASE_HASH_SHA256_H
/* Portable SHA-256 (FIPS 180-4). Always available; the platform's implementation is preferred
 * where it can be bound (state/host_sha256.h), with this one as the fallback. C-compatible:
 * generated C code calls it too. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSha256Ctx {
  uint32_t state[8];   /* chaining value */
  uint64_t total;      /* bytes absorbed so far */
  uint8_t block[64];   /* bytes waiting for a whole block */
  uint64_t block_len;  /* 0..63 */
} PsxSha256Ctx;

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, uint64_t length);
/* Writes the 32-byte digest of everything absorbed. The context is left as it was, so a caller
 * may keep absorbing and ask again; it is not reset. */
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);

/* Renders a digest as 64 lower-case hex digits and a NUL (65 bytes). */
void psx_sha256_to_hex(const uint8_t digest[32], char out_hex[65]);

#ifdef __cplusplus
}
#endif

#endif
