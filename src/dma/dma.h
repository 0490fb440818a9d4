/* DMA controller: registers 0x1F801080..0x1F8010FF (seven channels, DPCR, DICR), the execution
 * context that marks stores made by a transfer, the device-service queries and the snapshot
 * section. Channels: 0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM, 4 SPU, 5 PIO, 6 OTC; the DMA
 * interrupt is line 3. */
#ifndef CVX_MACHINE_DMA_H
#define CVX_MACHINE_DMA_H

#include <stdint.h>

#include "disc/cdrom_dma.h"
#include "machine/dma_activity.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_SNAPSHOT_BYTES 253
#define DMA_GPU_LL_NODE_LIMIT 0x40000u

void dma_init(void);
uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
/* Partial write: `value` already shifted into its lane, `mask` covering that lane. */
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);

/* Device service: cycles until the DMA has work (the argument is the protocol's source mask;
 * the DMA's internal work runs whatever it is), and the advance. */
uint32_t dma_cycles_to_internal_event(uint32_t mask);
void dma_advance(uint32_t n);
/* Cycles until a completion that could raise IRQ3 (0xFFFFFFFF: none, or mask lacks bit 3). */
uint32_t dma_cycles_to_irq(uint32_t mask);
/* The same, counting only channels whose DICR enable and master enable are set. */
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);

uint32_t dma_get_dicr(void); /* read form: bit 31 computed */
uint32_t dma_get_dpcr(void);
int dma_gpu_linked_list_active(void);
/* Whether the GPU channel still has work that moves the GPU as time passes: a list walk, or a
 * transfer whose completion is still to come. */
int dma_gpu_channel_busy(void);

/* Writes into guest RAM as a CD-ROM transfer would (mods). 1 done, 0 refused (misaligned, out
 * of RAM, or no source); no channel register, flag or interrupt changes. */
int dma_host_cdrom_write(uint32_t dest, const uint32_t* src, uint32_t length_bytes, int32_t lba);

/* Registers host draw range 0 or 1 in the mod GPU-DMA arena (size 0 clears). 1 set, 0 refused. */
int psx_mod_set_host_gpu_draw_range(uint32_t index, uint32_t addr, uint32_t size);

/* Snapshot section: 253 bytes, little-endian. The reader answers 0 for another size, a null
 * pointer or an inconsistent walk, and then leaves the controller exactly as it was. */
int dma_snapshot_bytes(void);
int dma_snapshot_write(uint8_t* out);
int dma_snapshot_read(const uint8_t* in, int size);

#ifdef __cplusplus
}
#endif

#endif
