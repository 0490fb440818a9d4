/* The two arenas the system adds to the guest's address space for mods: the mod arena (1 MiB
 * at physical 0x1F000000) and the GPU-DMA arena (8 MiB at physical 0x00800000). */
#ifndef CVX_MACHINE_MOD_MEMORY_H
#define CVX_MACHINE_MOD_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_MEMORY_SIZE 0x100000u
#define PSX_MOD_GPU_DMA_MEMORY_SIZE 0x800000u

extern uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
extern uint32_t mod_memory_used;
extern uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_SIZE];
extern uint32_t mod_gpu_dma_memory_used;

/* A store made while a render pass is active; the pass decides what happens to it. */
void render_pass_store(uint32_t addr, uint32_t value, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
