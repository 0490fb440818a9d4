// The DMA controller is not built yet: the execution context stays idle, registers read 0,
// writes start nothing and no transfer event is ever pending.
#include "machine/dma.h"

extern "C" {
int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t, uint32_t) {}
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
uint32_t dma_cycles_to_internal_event(uint32_t) { return 0xFFFFFFFFu; }
void dma_advance(uint32_t) {}
}
