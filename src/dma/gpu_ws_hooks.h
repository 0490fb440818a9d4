/* The widescreen UI prepass as the DMA's linked-list routes feed it.
 * The DMA's linked-list routes call them; widescreen defines them (widescreen/ws_prepass.cpp). */
#ifndef CVX_DMA_GPU_WS_HOOKS_H
#define CVX_DMA_GPU_WS_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_native_list_begin(void);
void gpu_ws_native_list_node(uint32_t node_addr, uint32_t header, const uint32_t* words);
void gpu_ws_native_list_end(void);
void gpu_ws_prepass_linked_list(uint32_t first_node);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t node_addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_addr, uint32_t word_count);

#ifdef __cplusplus
}
#endif

#endif
