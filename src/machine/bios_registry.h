/* BIOS backends: one translated BIOS each (its image descriptor, its dispatcher's two entry
 * points, the kernel tables the memory guards need), the registry of at most 8 of them, the
 * active one, and the two forwarders through which the whole system runs guest code. Main
 * thread only. */
#ifndef CVX_MACHINE_BIOS_REGISTRY_H
#define CVX_MACHINE_BIOS_REGISTRY_H

#include <stdint.h>

#include "machine/cpu_state.h"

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

/* A RAM kernel function whose bytes must match the ROM before it runs natively; several rows
 * (every resume point of a function) share one body. */
typedef struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t body_begin;
    uint32_t body_end;
} PsxBiosKernelBody;

/* Kernel bytes the BIOS itself rewrites at run time, left out of the comparison. */
typedef struct PsxBiosPatchRange {
    uint32_t begin;
    uint32_t end;
} PsxBiosPatchRange;

#ifdef __cplusplus
#define PSX_BIOS_ALIGN8 alignas(8)
#else
#define PSX_BIOS_ALIGN8 _Alignas(8)
#endif

typedef void (*psx_bios_dispatch_fn)(CPUState* cpu, uint32_t pc);
typedef void (*psx_bios_dispatch_call_fn)(CPUState* cpu, uint32_t pc, uint32_t stop);

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;  /* a backend without one is refused everywhere */
    psx_bios_dispatch_fn dispatch;
    psx_bios_dispatch_call_fn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxBiosPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    /* Aligned so that the 4 bytes after the patch range count are padding, as the module
     * interface lays the record out (a module library hands this record across). */
    PSX_BIOS_ALIGN8 char expected_sha256[65];
    const char* name;
} PsxBiosBackend;

#define PSX_BIOS_REGISTRY_MAX 8u

/* The built-in backends (here the OpenBIOS translation). */
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;

extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern uint32_t psx_bios_registry_count;
/* Null until a backend is activated. */
extern const PsxBiosBackend* psx_bios_active;
/* The active backend's descriptor (all zero until a backend is activated). */
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

/* 1 when registered (or already registered: same record); 0 for null, no image, or full. */
int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
/* First registered backend whose descriptor's image_id equals the text (case-sensitive). */
const PsxBiosBackend* psx_bios_find(const char* image_id);
/* First registered backend that comes with the system. */
const PsxBiosBackend* psx_bios_bundled(void);
/* 1 when some registered backend was built from a player's image. */
int psx_bios_has_selectable(void);
/* Makes the backend active (descriptor and kernel tables copied; high-level BIOS off). */
int psx_bios_activate(const PsxBiosBackend* backend);
/* Run guest code through the active backend; nothing happens before an activation. */
void psx_dispatch(CPUState* cpu, uint32_t pc);
void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop);
void psx_bios_registry_ctor(void);

#ifdef __cplusplus
}
#endif

#endif
