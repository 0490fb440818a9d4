/* Shared between the bus's decode (memory.cpp) and its I/O register dispatch (bus/memory_io.cpp). */
#ifndef CVX_MACHINE_MEMORY_INTERNAL_H
#define CVX_MACHINE_MEMORY_INTERNAL_H

#include <stdint.h>

#define PSX_IO_BASE 0x1F801000u
#define PSX_IO_SIZE 0x3000u

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t mem_ctrl[16];
extern uint32_t ram_size_reg;
extern uint32_t cache_ctrl;

/* n guest bus reads of `width` bytes at `addr` in the bus's width counts. */
void psx_bus_reads_counted(uint32_t addr, uint32_t width, uint64_t n);
/* I/O read of `width` bytes at physical address `phys` (may be unaligned). */
uint32_t psx_io_read(uint32_t phys, uint32_t width);
/* The current GP0 store comes from the SCPH-1001 BIOS's packet-send routine copied to RAM. */
int psx_gp0_source_is_scph1001_packet_send(void);

#ifdef __cplusplus
}
#endif

#endif
