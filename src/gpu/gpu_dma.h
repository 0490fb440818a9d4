/* The GPU's node feed for the DMA's linked-list routes. */
#ifndef CVX_GPU_GPU_DMA_H
#define CVX_GPU_GPU_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One linked-list node begins (count 0: an empty ordering-table node, counted as the rank). */
void gpu_set_gp0_linked_list_node(uint32_t node_addr, uint32_t word_count);
/* Feeds a whole node's command words (already read from guest memory) into GP0. */
void gpu_submit_gp0_node(uint32_t node_addr, uint32_t word_count, const uint32_t* words);
/* The linked-list rank counter (-1 outside a rank sequence). */
void gpu_set_linked_list_rank(int32_t rank);

#ifdef __cplusplus
}
#endif

#endif
