// The widescreen prepass is not built yet: it groups nothing. Beginning or ending a rank
// sequence still resets the GPU's linked-list rank, and a state load restores it.
#include "present/gpu_ws_hooks.h"

#include "gpu/gpu_dma.h"

extern "C" {
void gpu_ws_begin_linked_list(void) { gpu_set_linked_list_rank(-1); }
void gpu_ws_end_linked_list(void) { gpu_set_linked_list_rank(-1); }
void gpu_ws_native_list_begin(void) {}
void gpu_ws_native_list_node(uint32_t, uint32_t, const uint32_t*) {}
void gpu_ws_native_list_end(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t rank) { gpu_set_linked_list_rank(rank); }
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
}
