/* The GPU linked-list walker: steps a chain of GP0 packets one word per guest cycle. Each node
 * starts with a header (bits 24-31 the command words that follow, bits 0-23 the link; a link
 * with bit 23 set ends the chain, as on the console, 0xFFFFFF being the usual one). The walker is generic over a table of operations, so the DMA and
 * the tests plug in their own memory and GPU. */
#ifndef CVX_MACHINE_DMA_GPU_LL_H
#define CVX_MACHINE_DMA_GPU_LL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DMA_GPU_LL_PHASE_IDLE = 0, DMA_GPU_LL_PHASE_HEADER = 1, DMA_GPU_LL_PHASE_NODE = 2, DMA_GPU_LL_PHASE_WORDS = 3 };

typedef struct DmaGpuLinkedList {
    uint8_t active;
    uint8_t phase;
    uint8_t emit;
    uint8_t fault;
    uint32_t start;
    uint32_t node;
    uint32_t next;
    uint32_t count;
    uint32_t index;
    uint32_t step_wait;
    uint32_t nodes;
    uint32_t limit; /* kept for the record; the walker does not consult it */
    uint32_t words;
    int32_t rank;
} DmaGpuLinkedList;

/* Every operation takes the caller's context first; all but read_word may be null. */
typedef struct DmaGpuLlOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t addr);
    uint32_t (*read_word)(void* ctx, uint32_t addr);
    void (*observe_header)(void* ctx, uint32_t node_addr, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t node_addr, uint32_t word_count);
    void (*emit_word)(void* ctx, uint32_t addr, uint32_t word);
    void (*complete)(void* ctx, int fault);
} DmaGpuLlOps;

/* Whether a header's link (bits 0-23) ends the chain: 0xFFFFFF, or any other with bit 23 set
 * that does not point into the part of the mods' GPU-DMA arena (physical 0x800000) in use. */
int dma_gpu_ll_is_end(uint32_t link);

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t first_node, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll);
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll);
void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t cycles, const DmaGpuLlOps* ops, void* ctx);

#ifdef __cplusplus
}
#endif

#endif
