/* The emulated console's physical memory and the bus every guest load and store goes through:
 * main RAM (2 or 8 MiB, mirrored), the scratchpad, the BIOS ROM, the memory- and cache-control
 * registers, the I/O ports and the two mod arenas. The six bus operations are the default load
 * and store handlers of CPUState. */
#ifndef CVX_MACHINE_MEMORY_H
#define CVX_MACHINE_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_MAX_BYTES 0x800000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_BYTES 0x80000u
#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u

extern uint8_t* g_psx_ram;
extern uint32_t g_psx_ram_size;
extern uint32_t g_psx_ram_mask;
extern uint8_t* g_psx_scratchpad;
extern uint32_t* g_psx_memory_sr_ptr;

/* Store origin: a store is a guest CPU store when both depths are 0. */
extern int32_t g_host_store_depth;

/* Non-zero while the interpreter's verify mode replays stores another road already made: the
 * write and parity traces and the card-data watch keep the first copy only. */
extern int32_t g_psx_store_diag_replay;

/* Diagnostic counters. */
extern uint64_t g_guest_store_count;
extern int32_t g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;
extern uint32_t g_guest_last_store_val;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_mmio_access_count;
extern int32_t g_shadow_mmio_watch;
extern uint64_t g_shadow_mmio_hits;
/* Guest word reads of GPUSTAT (the one register whose reads the bus answers without bringing
 * the devices up) that moved nothing but the bus's and the GPU's counts: the register answers
 * as it did until a device event or the beam moves it. */
extern uint64_t g_io_quiet_reads;
/* The cycles from now during which such a read answers what one `since` cycles ago answered
 * and takes the same road (0: the next one may not). */
uint64_t psx_io_quiet_read_cycles_left(uint64_t since);
/* The records n such reads make, one by one. */
void psx_io_quiet_reads_made(uint64_t n);
extern uint64_t g_vblank_ack_count;
/* [3 groups][4 regions][3 widths]: group 0 direct loads of translated code, 1 bus reads,
 * 2 bus writes; region 0 RAM, 1 scratchpad, 2 I/O, 3 other; width 0 byte, 1 half, 2 word. */
extern uint64_t g_psx_memory_width_stats[36];
/* Direct-access statistics kept by the memory routines of translated code. */
extern uint64_t g_psx_direct_memory_stats[12];

enum {
    PSX_DMS_LOAD_INLINE_RAM = 0,
    PSX_DMS_LOAD_INLINE_SCRATCH = 1,
    PSX_DMS_LOAD_HELPER_RAM = 2,
    PSX_DMS_LOAD_HELPER_SCRATCH = 3,
    PSX_DMS_LOAD_HELPER_MMIO = 4,
    PSX_DMS_LOAD_HELPER_OTHER = 5,
    PSX_DMS_STORE_INLINE_RAM = 6,
    PSX_DMS_STORE_INLINE_SCRATCH = 7,
    PSX_DMS_STORE_HELPER_RAM = 8,
    PSX_DMS_STORE_HELPER_SCRATCH = 9,
    PSX_DMS_STORE_HELPER_MMIO = 10,
    PSX_DMS_STORE_HELPER_OTHER = 11
};

/* Keys under which the direct-access statistics are reported, in index order. */
extern const char* const psx_direct_memory_stat_keys[12];

typedef struct PsxImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t bit7_set;
    uint8_t bit7_clear;
    uint8_t in_exception;
} PsxImaskTraceRecord;

#define PSX_IMASK_TRACE_SIZE 4096

typedef struct PsxD44Record {
    uint64_t seq;
    uint32_t value;
    uint32_t previous;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxD44Record;

extern PsxD44Record g_d44_ring[32];
extern uint64_t g_d44_seq;

/* The record handed to compiled overlay shards so they can reach RAM and the bus state. */
typedef struct PsxDirectMemoryHostView {
    uint32_t size;
    uint32_t version;
    uint64_t reserved;
    uint8_t** ram;
    uint8_t** scratchpad;
    uint32_t* ram_mask;
    uint32_t* text_write_lo;
    uint32_t* text_write_hi;
    uint32_t** memory_sr_ptr;
    int32_t* parity_trace_armed;
    int32_t* card_data_write_armed;
    int32_t* host_store_depth;
    int32_t* dma_exec_depth;
    int32_t* render_pass_active;
    int32_t* ls_mode;
    int32_t* ls_replay_active;
    int32_t* ds_recording;
    int32_t* ram_read_watch_active;
    uint64_t* guest_store_count;
    int32_t* track_last_store;
    uint32_t* guest_last_store_addr;
    uint32_t* guest_last_store_val;
    uint64_t* direct_memory_stats;
    uint32_t* overlay_watch_bitmap;
    uint32_t* exec_page_bitmap;
    void (**overlay_flush_pending_cycles)(void);
    uint64_t* memory_width_stats;
    void (*trace_write_check)(uint32_t, uint32_t, uint32_t, uint32_t);
} PsxDirectMemoryHostView;

/* Bus operations (default CPUState handlers). */
uint32_t psx_read_word(uint32_t addr);
uint16_t psx_read_half(uint32_t addr);
uint8_t psx_read_byte(uint32_t addr);
/* n bus byte reads at addr, addr + 1, ... (wrapping at 2^32) into out: the bytes and counts of n
 * psx_read_byte calls, main RAM copied in spans. */
void psx_read_bytes(uint32_t addr, uint8_t* out, size_t n);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint16_t value);
void psx_write_byte(uint32_t addr, uint8_t value);
/* The same stores for an address the caller knows is main RAM (KUSEG, KSEG0 or KSEG1 below
 * 8 MiB) aligned to the width: every step the bus stores make there, without their region
 * decoding and call chain (the interpreter's pre-decoded runs store through these). */
void psx_write_ram_word(uint32_t addr, uint32_t value);
void psx_write_ram_half(uint32_t addr, uint16_t value);
void psx_write_ram_byte(uint32_t addr, uint8_t value);
/* A DMA's word stores: value i to address i, each as psx_write_word stores it, with
 * g_dma_cur_madr at the word's address while it is stored. */
void psx_dma_write_words(const uint32_t* addrs, const uint32_t* values, uint32_t count);

uint32_t psx_read_word_raw(uint32_t addr);
uint16_t psx_read_half_raw(uint32_t addr);
uint8_t psx_read_byte_raw(uint32_t addr);
void psx_write_word_raw(uint32_t addr, uint32_t value);
void psx_write_half_raw(uint32_t addr, uint16_t value);
void store_byte(uint32_t addr, uint8_t value);

uint32_t psx_guest_read_word(uint32_t addr);
uint16_t psx_guest_read_half(uint32_t addr);
uint8_t psx_guest_read_byte(uint32_t addr);

void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint16_t value);
void psx_host_write_byte(uint32_t addr, uint8_t value);

int psx_peek_word(uint32_t addr, uint32_t* out);
/* Nonzero while the cache control register runs the data cache as a cache (not scratchpad). */
extern int32_t g_psx_dcache_fill;
/* The CPU loaded from `addr`: its word fills the data cache's line in the scratchpad. */
void psx_dcache_fill_word(uint32_t addr);
uint32_t psx_peek_word_untraced(uint32_t addr);

void mmio_write32(uint32_t phys, uint32_t value);
void mmio_write16(uint32_t phys, uint16_t value);
void mmio_write8(uint32_t phys, uint8_t value);
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits);
void interrupt_write_stat_masked(uint32_t value, uint32_t mask);
void isc_store(uint32_t addr, uint32_t value, uint32_t width);
int scph1001_relocated_store(uint32_t ram_pc, uint32_t rom_pc);

/* Set-up and state. */
void memory_init(const char* bios_path);
/* The same with a BIOS image already in memory: `size` bytes are copied (at most 512 KiB) and
 * the rest of the ROM is zero. For boots whose ROM never runs (the native kernel). */
void memory_init_image(const uint8_t* image, size_t size);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint8_t* memory_get_bios_ptr(void);
uint32_t memory_get_bios_checksum(void);
void memory_control_get(uint32_t out[18]);
void memory_control_set(const uint32_t in[18]);
const PsxImaskTraceRecord* memory_get_imask_trace(int32_t* index, uint32_t* count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
void psx_memory_get_width_stats(uint64_t* out);
void psx_direct_memory_get_stats(uint64_t* out);
const PsxDirectMemoryHostView* psx_direct_memory_host_view(void);

/* RAM size selection (takes effect at the next memory_init). */
int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

/* Guest TTY: console output of the guest, kept in a ring and echoed line by line. */
void psx_guest_tty_putchar(int c);
uint64_t psx_guest_tty_snapshot(char* buffer, uint64_t size, uint64_t* total);
void psx_guest_tty_reset(void);

#ifdef __cplusplus
}
#endif

#endif
