#ifndef CVX_BASE_HASH_CRC32_H
#define CVX_BASE_HASH_CRC32_H
/* CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the checksum used to compare machine
 * state, captured code and images. C-compatible: generated C code calls it too. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Advances a running CRC register over `length` bytes. The register is taken and returned
 * without the initial and final inversion, so pieces can be chained: start with 0xFFFFFFFF,
 * feed every piece, invert the result. A zero length returns `crc` unchanged. */
uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length);

/* The standard CRC-32 of one buffer (0 for an empty one). */
uint32_t crc32_compute(const void* data, uint64_t length);

#ifdef __cplusplus
}
#endif

#endif
