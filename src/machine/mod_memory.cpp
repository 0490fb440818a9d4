// Arena storage. The allocators, the render-pass journal and the snapshot section come with
// the mod memory services; until then nothing is allocated, so both arenas are unreachable,
// and no render pass can be active to receive stores.
#include "machine/mod_memory.h"

extern "C" {
uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
uint32_t mod_memory_used = 0;
uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_SIZE];
uint32_t mod_gpu_dma_memory_used = 0;

void render_pass_store(uint32_t, uint32_t, uint32_t) {}
}
