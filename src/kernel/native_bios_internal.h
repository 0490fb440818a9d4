/* Shared helpers of the native kernel services (private to the native_* service files). */
#ifndef CVX_MACHINE_NATIVE_BIOS_INTERNAL_H
#define CVX_MACHINE_NATIVE_BIOS_INTERNAL_H

#include <stdint.h>

#include "machine/cpu_state.h"

/* Register numbers. */
enum {
    NK_V0 = 2, NK_V1 = 3, NK_A0 = 4, NK_A1 = 5, NK_A2 = 6, NK_A3 = 7, NK_T1 = 9,
    NK_S0 = 16, NK_GP = 28, NK_SP = 29, NK_FP = 30, NK_RA = 31
};

/* Kernel words the services share (physical; reached through KSEG0). */
#define NK_KSEG0(phys) (0x80000000u | (phys))
#define NK_USER_HEAP 0xB054u
#define NK_KERNEL_HEAP 0xB070u
#define NK_I_STAT 0x1F801070u
#define NK_I_MASK 0x1F801074u
#define NK_NODE_PADCARD 0xB560u
#define NK_SEARCH_RECORD 0xB4A0u
#define NK_SEARCH_PATTERN 0xB4B0u
#define NK_FILE_RECORD_BYTES 44u
#define NK_DEVICE_BU 0xB440u

/* Guest memory through the CPU record's handlers. */
static inline uint32_t nk_rd32(CPUState* c, uint32_t a) { return c->read_word(a); }
static inline uint32_t nk_rd8(CPUState* c, uint32_t a) { return c->read_byte(a); }
static inline void nk_wr32(CPUState* c, uint32_t a, uint32_t v) { c->write_word(a, v); }
static inline void nk_wr16(CPUState* c, uint32_t a, uint32_t v) { c->write_half(a, (uint16_t)v); }
static inline void nk_wr8(CPUState* c, uint32_t a, uint32_t v) { c->write_byte(a, (uint8_t)v); }
static inline uint32_t nk_kw(CPUState* c, uint32_t phys) { return c->read_word(NK_KSEG0(phys)); }
static inline void nk_set_kw(CPUState* c, uint32_t phys, uint32_t v) { c->write_word(NK_KSEG0(phys), v); }

/* A guest address lies in RAM for n bytes: a mapped segment, below 8 MiB physical, and n bytes
 * left before the end of the active RAM. */
int nk_in_ram(uint32_t addr, uint32_t n);
/* The bytes from addr a kernel copy, fill or search may take, at most n: up to the end of RAM,
 * the scratchpad or the BIOS ROM when it starts there, else at most NK_SMALL_AREA bytes (device
 * registers). A count beyond that (a negative length, 0xFFFFFFFF) would otherwise walk the
 * whole address space one bus access at a time. */
#define NK_SMALL_AREA 4096u
uint32_t nk_bounded_count(uint32_t addr, uint32_t n);
/* Guest cycles of a library call that moves, fills or compares n bytes. */
uint32_t nk_bytes_cycles(uint32_t base, uint32_t n);
/* Offset of a RAM address inside the active RAM. */
uint32_t nk_ram_offset(uint32_t addr);
/* Scaled guest-cycle charge. */
void nk_charge(uint32_t n);

/* Byte copy in guest memory; overlap_safe copies backwards when dst starts inside src. */
void nk_copy_bytes(CPUState* cpu, uint32_t dst, uint32_t src, uint32_t count, int overlap_safe);
void nk_fill_bytes(CPUState* cpu, uint32_t dst, uint32_t value, uint32_t count);

/* Heaps (control words at `ctl`: head, start, end, terminator next, terminator size). */
void nk_heap_init(CPUState* cpu, uint32_t ctl, uint32_t addr, uint32_t size);
uint32_t nk_heap_malloc(CPUState* cpu, uint32_t ctl, uint32_t n);
void nk_heap_free(CPUState* cpu, uint32_t ctl, uint32_t p);

/* Kernel C library (A0 functions): 0 not handled, 1 done, 2 pc changed. */
int nk_service_library(CPUState* cpu, uint32_t fn);
/* The library's conversions, string searches, strtok, qsort and bsearch (A0 functions). */
int nk_service_strings(CPUState* cpu, uint32_t fn);
/* Table functions the console's kernel answers with a bare return (v0 = 0): 1 when fn is one. */
int nk_service_plain_return(CPUState* cpu, uint32_t vector, uint32_t fn);

/* The kernel's set-up calls (SetConf, SetMemSize, vectors, devices, card find mode, ...). */
int nk_service_setup(CPUState* cpu, uint32_t vector, uint32_t fn);
/* System information by index (A0:9D's and GetSystemInfo's answer). */
uint32_t nk_system_info(CPUState* cpu, uint32_t index);

/* Interrupt-chain services C0:00..03 and 0C; 0 on a failed check. */
int nk_service_irq_chain(CPUState* cpu, uint32_t fn);

/* Console, GPU, LoadExec. */
int nk_console_printf(CPUState* cpu);
int nk_console_string(CPUState* cpu, uint32_t addr, int64_t width, int64_t precision, int left);
int nk_service_console(CPUState* cpu, uint32_t vector, uint32_t fn);
int nk_service_gpu(CPUState* cpu, uint32_t fn);
int nk_gpu_sync(CPUState* cpu);
int nk_service_loadexec(CPUState* cpu);
/* LoadTest (A0:41) and Load (A0:42): an executable's header, and for Load its text, from the disc. */
int nk_service_load(CPUState* cpu, uint32_t fn);
/* Exec (A0:43): runs a loaded program to its return, the caller's registers kept. */
int nk_service_exec(CPUState* cpu);

/* Pad driver B0:12..16: 0 not handled or failed, 1 done. */
int nk_service_pad(CPUState* cpu, uint32_t fn, int* failed);
/* Card request driver functions (inside the card service). */
int nk_service_card_driver(CPUState* cpu, uint32_t vector, uint32_t fn);
/* Memory-card file layer pieces used by the vblank routine. */
int32_t nk_transfer_file_at(CPUState* cpu, uint32_t record, uint32_t buffer, int32_t length, int write,
                            uint32_t position);
int nk_initialize_volume(uint32_t port);
/* Port request state word. */
uint32_t nk_port_state_addr(uint32_t port);
uint32_t nk_port_record_addr(uint32_t port);

#endif
