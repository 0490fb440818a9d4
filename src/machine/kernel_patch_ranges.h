/* Kernel patch ranges: bytes of the RAM kernel that the BIOS itself rewrites at run time and
 * that the kernel bless therefore leaves out when it compares a body with the ROM. */
#ifndef CVX_MACHINE_KERNEL_PATCH_RANGES_H
#define CVX_MACHINE_KERNEL_PATCH_RANGES_H

#include <stdint.h>

#include "machine/bios_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compares RAM [begin, end) with the ROM (RAM byte x is ROM byte rom_off + (x - lo)), skipping
 * the ranges (sorted by begin). 0 equal, 1 different. Each skipped range adds 1 to *skips
 * when skips is given. */
int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t n, const uint8_t* ram, const uint8_t* rom,
                         uint32_t lo, uint32_t rom_off, uint32_t begin, uint32_t end, uint64_t* skips);
/* 1 when some range ends exactly at addr. */
int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, uint32_t n, uint32_t addr);
/* The same over the patch ranges the kernel bless has in force. */
int psx_kernel_patch_range_ends_at(uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
