/* Which DMA transfer is writing memory now, as the bus's store path, the load timing and the mod
 * arenas tell a guest CPU store from a transfer's. Kept by the DMA controller (dma/dma.cpp). */
#ifndef CVX_MACHINE_DMA_ACTIVITY_H
#define CVX_MACHINE_DMA_ACTIVITY_H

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

#ifdef __cplusplus
}
#endif

#endif
