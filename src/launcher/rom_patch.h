/* Patch files a player picks (translations, fixes) applied to a game image in memory: IPS, its
 * 32-bit-offset form IPS32, and BPS. The source is never changed; a successful call hands out a
 * new buffer the caller releases with free(). Patches are outside input: every offset and length
 * is checked before use and the output is capped, so a hostile header cannot drive a huge
 * allocation. */
#ifndef CVX_LAUNCHER_ROM_PATCH_H
#define CVX_LAUNCHER_ROM_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest patched image any format may produce; larger is refused like invalid data. */
#define ROM_PATCH_MAX_OUTPUT ((uint64_t)256 * 1024 * 1024)

/* 0 unknown, 1 IPS, 2 IPS32, 3 BPS. */
int ips_detect_format(const uint8_t* patch, size_t patch_length);
/* IPS and IPS32. 1 on success with *out / *out_length set, 0 on failure (nothing handed out). */
int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length);
int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length);
/* Picks the format by the patch's magic; an unknown kind fails. */
int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** out, size_t* out_length);

#ifdef __cplusplus
}
#endif

#endif
