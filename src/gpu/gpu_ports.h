/* The GPU's two ports as the bus and the DMA reach them. */
#ifndef CVX_GPU_GPU_PORTS_H
#define CVX_GPU_GPU_PORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
/* The status word gpu_read_gpustat answers, without counting a guest poll (debug readers). */
uint32_t gpu_peek_gpustat(void);
/* gpu_read_gpustat with the beam `unsynced` cycles past where the devices were last brought
 * (the interlaced 480-line display's line flag follows it between vblanks). */
uint32_t gpu_read_gpustat_ahead(uint32_t unsynced);
/* Whether a guest read of GPUSTAT changes nothing but its poll count (the vblank poll hack,
 * when switched on, raises the vblank from the reads). */
int gpu_gpustat_read_moves_nothing(void);
/* The cycles past the devices' time plus `unsynced` during which a read of GPUSTAT answers what
 * it answers there, no GPU command or transfer coming between (all ones: until the next vblank). */
uint64_t gpu_gpustat_cycles_held(uint64_t unsynced);
/* The poll count moved as n reads of GPUSTAT that move nothing else (gpu_gpustat_read_moves_nothing)
 * move it. */
void gpu_gpustat_polls_made(uint64_t n);
/* The same word assembled afresh from every field, ignoring the kept one (what it must equal). */
uint32_t gpu_gpustat_assembled(void);
void gpu_set_gp0_source(uint32_t guest_addr);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
