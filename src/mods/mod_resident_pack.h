/* Resident packs: whole disc files (as the guest sees the disc under the mod plan) and blocks a
 * game hook derives from them, held in host memory so the hook can hand a file's sectors to the
 * guest at once. With a committed plan a pack is also kept in a "CRVNES01" cache file keyed by
 * the plan, the request and the stock digests, and later starts load that file instead of reading
 * the disc.
 *
 * Request fields, in the record's order (72 bytes on 64-bit hosts): `record_size` (the size the
 * caller laid out, at least 72), `title` (cache folder: no '.', '/', ':' or '\'), `format`
 * (letters, digits, '_', '-', '.'), `files`, `file_count`, `strict` (1: a file with a stock
 * digest that does not match fails), `limit` (largest file in bytes, 0 = 737,280,000),
 * `validator` (the per-file derive callback, may be null), `validator_context` (handed back to
 * it), `last` (older cache files of the same format kept, 0 = 3). A file row is `path`,
 * `size` (the stock size, 0 = not compared) and `sha256` (64 lower-case hex digits of the stock
 * file's whole sectors, or null). */
#ifndef CVX_MODS_MOD_RESIDENT_PACK_H
#define CVX_MODS_MOD_RESIDENT_PACK_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentFile {
    const char* path;    /* on the disc, "/" separated */
    uint32_t size;       /* stock size in bytes; 0: not compared */
    const char* sha256;  /* 64 lower-case hexadecimal digits, or null */
} PSXResidentFile;

/* The derive callback: (sink, file index, the file's stored bytes, their count, stock, user).
 * Non-zero accepts the file; it may add blocks for this file with psx_resident_emit(sink, ...). */
typedef int (*PSXResidentValidator)(void* sink, uint32_t file_index, const uint8_t* bytes, uint32_t length,
                                    int stock, void* user);

typedef struct PSXResidentSpec {
    uint32_t record_size; /* sizeof(PSXResidentSpec), 72 */
    const char* title;
    const char* format;
    const PSXResidentFile* files;
    uint32_t file_count;
    uint32_t strict;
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

/* The pack of the requested files, or null (the status report says why). The pointer stays
 * valid until the next preparation for the same title and format. */
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
/* Adds a derived block for `file_index` during the derive callback: 1 added, 0 refused. */
int psx_resident_emit(void* sink, uint32_t file_index, uint32_t tag, const uint8_t* params, const uint8_t* data,
                      uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* stored);
/* First sector of the pack's file `index`; 0 for a bad index or a null pack. */
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
/* Host pointer to `length` resident bytes from sector `lba` when the file holding that sector
 * covers them wholly (its index through `file_index` when not null); null otherwise. */
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t length,
                                     uint32_t* file_index);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file_index, uint32_t* tag,
                                    uint8_t params[16], uint32_t* size);
/* SHA-256 over the guest bytes of the ranges, in order, equals the lower-case hex digest. */
int psx_resident_guest_ranges_match(const PSXGuestRange* ranges, uint32_t count, const char* digest_hex);
/* Records a read event in the ring of the newest 8,192; answers `status`. */
int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int status);
/* JSON reports for tools: 1 when the text and its zero fit in `capacity`. */
int psx_resident_status_json(char* out, size_t capacity);
int psx_resident_events_json(char* out, size_t capacity, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries);

#ifdef __cplusplus
}
namespace CorvantixV4 {
/* Tests: forgets every status record and its pack. */
void mod_resident_packs_reset();
}
#endif

#endif
