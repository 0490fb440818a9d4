/* DMA controller: registers 0x1F801080..0x1F8010FF, the execution context that marks stores
 * made by a transfer, and the device-service queries. */
#ifndef CVX_MACHINE_DMA_H
#define CVX_MACHINE_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised while a transfer writes memory; a store is a guest CPU store only when this and
 * g_host_store_depth are both 0. */
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);
uint32_t dma_cycles_to_internal_event(uint32_t mask);
void dma_advance(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
