/* BIOS backends: the image descriptor of the active backend. */
#ifndef CVX_MACHINE_BIOS_REGISTRY_H
#define CVX_MACHINE_BIOS_REGISTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    uint32_t bundled;
} PsxBiosImage;

/* CRC-32 of the SCPH-1001 retail image, whose relocated routines some guards recognise. */
#define PSX_BIOS_CRC32_SCPH1001 0x37157331u

/* The active backend's descriptor (all zero until a backend is activated). */
extern PsxBiosImage psx_bios_image;

#ifdef __cplusplus
}
#endif

#endif
