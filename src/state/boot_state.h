/* The machine-state blob: one self-describing byte string holding the whole emulated machine at
 * a point where the guest can be resumed at a known PC. Slot files, the rollback copy taken
 * before every load, rewind snapshots and the boot capture all store this one format.
 *
 * Layout: a 36-byte header (nine little-endian 32-bit words) followed by exactly `sections`
 * sections, each a 16-byte head {id, compressed flag, 64-bit payload length} and its payload. A
 * compressed payload is a 32-bit uncompressed length and one zlib stream. Device payloads are
 * each device's own snapshot bytes; this module never interprets them. */
#ifndef CVX_STATE_BOOT_STATE_H
#define CVX_STATE_BOOT_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u /* "BXSP" */
#define BOOT_STATE_VERSION 13u
#define BOOT_STATE_VERSION_MODS 14u
/* Files and compressed buffers (slot files, replay anchors): the blob ends in an integrity
 * section holding the CRC-32 of every byte before it, so damage in a stored (uncompressed)
 * payload is found before anything is applied. Raw in-memory blobs keep 13 and 14, and files
 * written before the check existed carry 13 or 14 and still load. */
#define BOOT_STATE_VERSION_CHECKED 15u
#define BOOT_STATE_VERSION_CHECKED_MODS 16u
/* The integrity section: head {30, 0, 4} and the CRC-32, the last 20 bytes of a checked blob. */
#define BOOT_STATE_INTEGRITY_BYTES 20u
/* A checked blob saved while a disc identity is set carries it in a section of its own, head
 * {27, 0, 4} and the 32-bit identity, just before the integrity section. Readers that do not
 * know the id skip it; a file without one (written before the identity existed, or by a session
 * that has none) loads as before. */
#define BOOT_STATE_DISC_IDENTITY_BYTES 20u
#define BOOT_STATE_ABI_TAG 40u
#define BOOT_STATE_CODEGEN_VERSION 19u
/* Identifies the build of the translated guest code this runtime links. */
#define BOOT_STATE_CODEGEN_HASH 0x43565831u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEAD_BYTES 16u
/* No blob, prefix or inflated total of one blob may exceed this. */
#define BOOT_STATE_MAX_BYTES (64u * 1024u * 1024u)
#define BOOT_STATE_MAX_SECTIONS 256u

typedef struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;
    uint32_t layout_cookie;
} BootStateHeader;

typedef struct BootStateSectionHeader {
    uint32_t id;
    uint32_t compressed;
    uint64_t length;
} BootStateSectionHeader;

typedef enum BootStateSectionId {
    BS_SEC_CPU = 1,
    BS_SEC_RAM = 2,
    BS_SEC_SCRATCHPAD = 3,
    BS_SEC_INTERRUPTS = 4,
    BS_SEC_TIMERS = 5,
    BS_SEC_CYCLES = 6,
    BS_SEC_GPU = 7,
    BS_SEC_VRAM = 8,
    BS_SEC_SPU = 9,
    BS_SEC_SPU_RAM = 10,
    BS_SEC_CDROM = 11,
    BS_SEC_DMA = 12,
    BS_SEC_SIO = 13,
    BS_SEC_DIRTY_BITMAP = 14,
    BS_SEC_MDEC = 15,
    BS_SEC_ICACHE = 16,
    BS_SEC_MOD_MEMORY = 17,
    BS_SEC_GAME_STARTED = 18,
    BS_SEC_CYCLE_SCALE = 19,
    BS_SEC_CPU_TIMING = 20,
    BS_SEC_SPU_CD = 21,
    BS_SEC_MOD_SNAPSHOT = 22,
    BS_SEC_LOAD_DELAY = 23,
    BS_SEC_RETURN_TCB = 24,
    BS_SEC_MEMCTRL = 26,
    BS_SEC_DISC_IDENTITY = 27,
    BS_SEC_INTEGRITY = 30,
    BS_SEC_IRQ_TIMING = 31
} BootStateSectionId;

static inline int boot_state_version_known(uint32_t v) { return v >= BOOT_STATE_VERSION && v <= BOOT_STATE_VERSION_CHECKED_MODS; }
static inline int boot_state_version_has_mods(uint32_t v) {
    return v == BOOT_STATE_VERSION_MODS || v == BOOT_STATE_VERSION_CHECKED_MODS;
}
static inline int boot_state_version_checked(uint32_t v) {
    return v == BOOT_STATE_VERSION_CHECKED || v == BOOT_STATE_VERSION_CHECKED_MODS;
}

/* Output stream of the writer: a FILE, a growing compressed buffer, or a raw buffer. `crc` is
 * the CRC-32 of the bytes written so far (not kept for raw streams). */
typedef struct BootStateStream {
    FILE* file;
    uint8_t* data;
    size_t length;
    size_t capacity;
    int raw;
    uint32_t crc;
} BootStateStream;

/* Writes one blob to the stream; 0 on any failure. */
int boot_state_save_to(BootStateStream* stream, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);

typedef struct BootStateWriteArgs {
    CPUState* cpu;
    uint32_t bios_checksum;
    uint32_t entry_pc;
} BootStateWriteArgs;
typedef int (*boot_state_file_writer_fn)(FILE* file, void* user);

/* A file stream over `file` (user = BootStateWriteArgs*), then boot_state_save_to. */
int boot_state_file_writer(FILE* file, void* user);
/* Writes a private temporary beside `path` ("<path>.<pid>.<random>.tmp") through `writer`, syncs
 * it and moves it over `path` (synced folder); any failure leaves the previous file and removes
 * the temporary. */
int boot_state_write_file_atomic(const char* path, boot_state_file_writer_fn writer, void* user);
/* A compressed blob file, written atomically. */
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
/* A compressed blob in a new buffer the caller frees. */
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* length);
/* A raw (uncompressed) blob in a new buffer the caller frees. */
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data,
                               size_t* length);
/* A raw blob into the caller's reusable buffer (`data`/`capacity` both null/0 or both set);
 * the buffer as it now is comes back also after a failure. */
int boot_state_capture_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data,
                           size_t* capacity, size_t* length);

/* One-shot capture file written when the game-started mark is reached. */
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
int boot_state_resume_sections_enabled(void);
uint32_t boot_state_last_vram_dirty_rows(void);
/* The VRAM rows the last raw save copied into its payload: 512, or fewer when its buffer (handed
 * back by a snapshot ring) already held an earlier blob. */
uint32_t boot_state_last_vram_payload_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

/* The disc the session runs (0: none). Stored blobs written while it is set carry it, and a
 * blob carrying an identity loads only while the same one is set: a state never loads on
 * another disc, whatever its file is named. */
void boot_state_set_disc_identity(uint32_t identity);
uint32_t boot_state_disc_identity(void);
/* Why a blob carrying `stored` may not load in a session of `current` (null when it may); the
 * text begins with BOOT_STATE_OTHER_DISC_REASON, by which the menus tell it from damage. */
#define BOOT_STATE_OTHER_DISC_REASON "the state was saved on another disc"

const char* boot_state_disc_identity_refusal(uint32_t stored, uint32_t current, char* buf, size_t size);

/* The layout cookie this build writes now. */
uint32_t boot_state_layout_cookie(void);

/* Header check: 1 when the blob may be loaded; comma-separated reason tokens otherwise. */
int boot_state_check_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reasons, size_t reasons_size);
int boot_state_parse_header(const uint8_t* blob, size_t length, BootStateHeader* out);
/* The whole check a load makes before it changes anything: the header check, the framing, the
 * integrity section of checked versions, every section inflated and accepted, the required
 * sections present. 1 when a load would apply the blob; otherwise the reason in `reasons`.
 * Nothing is applied. */
int boot_state_verify_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                             char* reasons, size_t reasons_size);
/* Why the last load attempt was refused ("" after a successful one). */
const char* boot_state_last_reject(void);
/* What a refusal text of the checker or loader means to a player: 0 none of the kinds below (the
 * machine's own state, a resume point), 1 the file is damaged or no state at all, 2 the state was
 * made by another build, BIOS, game or memory layout, 3 the state was saved on another disc,
 * 4 the file is missing or cannot be read, 5 a folder, FIFO, socket or device stands at its name. */
int boot_state_refusal_kind(const char* why);
/* The words for a file shorter than a state's header, as every road that reads one says them:
 * "the file is too short to be a save state (N bytes; a state has at least 36)". */
const char* boot_state_too_short_text(size_t bytes, char* out, size_t size);

typedef int (*boot_state_pc_ok_fn)(uint32_t pc);
/* Checks and unpacks every section before it touches the machine, then applies them. A failure
 * after the first applied section leaves a partly loaded machine: callers hold a rollback copy. */
int boot_state_load_buffer_impl(const uint8_t* blob, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                                CPUState* cpu, boot_state_pc_ok_fn pc_ok, int notify);
int boot_state_load_buffer(const uint8_t* blob, size_t length, uint32_t bios, uint32_t entry, CPUState* cpu);
int boot_state_load_buffer_checked(const uint8_t* blob, size_t length, uint32_t bios, uint32_t entry, CPUState* cpu,
                                   boot_state_pc_ok_fn pc_ok);
int boot_state_load_buffer_quiet(const uint8_t* blob, size_t length, uint32_t bios, uint32_t entry, CPUState* cpu);
int boot_state_load_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu, boot_state_pc_ok_fn pc_ok);
int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu);

/* Bytes inflated by the last load attempt (a bound the checker keeps). */
uint64_t boot_state_last_inflated_bytes(void);

#ifdef __cplusplus
}
#endif

#endif
