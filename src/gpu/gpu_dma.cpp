// Node feed of the linked-list routes. The rank counter is kept here; the node's words go to GP0
// intake's bulk path, each command tagged with its guest source.
#include "gpu/gpu_dma.h"

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"

namespace {
int32_t s_ll_rank = -1;
}

extern "C" {

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count) {
    if (word_count == 0) ++s_ll_rank;
}

void gpu_submit_gp0_node(uint32_t node_addr, uint32_t word_count, const uint32_t* words) {
    if (!words) return;
    // GP0 intake takes whole commands out of the node in one step and feeds split ones word by word.
    gpu_gp0_submit_node(node_addr, word_count, words);
}

void gpu_set_linked_list_rank(int32_t rank) { s_ll_rank = rank; }

}  // extern "C"
