/* Resident packs: disc files a plugin wants held in memory whole (verified against the stock
 * disc), so that it can answer the game's reads of them without the CD-ROM.
 *
 * Built here: preparation from the bound disc image (mods/mod_disc_files.h) with the size and
 * SHA-256 check of every row, the validator, an in-memory cache per request, and lookups
 * by sector. Not built yet: a cache on disk, and the meaning of the request's limit and
 * last value (passed through, not interpreted). */
#ifndef CVX_MODS_MOD_RESIDENT_PACK_H
#define CVX_MODS_MOD_RESIDENT_PACK_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentFile {
    const char* path;    /* on the disc, "/" separated */
    uint32_t size;       /* bytes */
    const char* sha256;  /* 64 lower-case hexadecimal digits */
} PSXResidentFile;

/* (sink context, file index, file bytes, length, stock = size and digest matched, user). */
typedef int (*PSXResidentValidator)(void* context, uint32_t file_index, const uint8_t* bytes, uint32_t length,
                                    int stock, void* user);

typedef struct PSXResidentSpec {
    uint32_t record_size; /* sizeof(PSXResidentSpec), 72 */
    const char* title;
    const char* format;   /* letters, digits, '_', '-', '.' */
    const PSXResidentFile* files;
    uint32_t file_count;
    uint32_t strict;      /* 1: a file that differs from its row fails the preparation */
    uint32_t limit;
    PSXResidentValidator validator;
    void* validator_context;
    uint32_t last;
} PSXResidentSpec;

typedef struct PSXResidentPack PSXResidentPack;

typedef struct PSXGuestRange {
    uint32_t first;
    uint32_t end; /* excluded */
} PSXGuestRange;

/* The pack of the requested files, or null on failure (the reason goes to standard error). */
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
/* Host pointer to `length` resident bytes from sector `lba` when one file covers them wholly
 * (its index through `file_index` when not null); null otherwise. */
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t length,
                                     uint32_t* file_index);
/* First sector of the pack's file `index`; 0 for a bad index or a null pack. */
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
/* SHA-256 over the guest bytes of the ranges, in order, equals the lower-case hex digest. */
int psx_resident_guest_ranges_match(const PSXGuestRange* ranges, uint32_t count, const char* digest_hex);

#ifdef __cplusplus
}
namespace CorvantixV4 {
/* Tests: forgets every prepared pack. */
void mod_resident_packs_reset();
}
#endif

#endif
