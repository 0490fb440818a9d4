/* The launcher's checksum entry points: they identify game files against known dumps and check
 * patch inputs. CRC-32 and SHA-256 are the runtime's own helpers (state/); SHA-1 lives here
 * because only the launcher compares against SHA-1 digests. */
#ifndef CVX_LAUNCHER_LAUNCHER_CHECKSUMS_H
#define CVX_LAUNCHER_LAUNCHER_CHECKSUMS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Standard CRC-32 (IEEE 802.3 / zlib); 0 for an empty buffer. */
uint32_t tessilui_crc32_compute(const void* data, size_t length);
/* SHA-1 (FIPS 180-4) of the buffer into 20 bytes. */
void tessilui_sha1_compute(const void* data, size_t length, uint8_t digest[20]);
/* 40 lower-case hexadecimal digits and a NUL (41 bytes written). */
void tessilui_sha1_hex(const uint8_t digest[20], char text[41]);
/* SHA-256 (FIPS 180-4) of the buffer into 32 bytes. */
void tessilui_sha256_compute(const void* data, size_t length, uint8_t digest[32]);

#ifdef __cplusplus
}
#endif

#endif
