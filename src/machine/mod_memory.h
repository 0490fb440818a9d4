/* The two arenas the system adds to the guest's address space for mods: the mod arena (1 MiB
 * at physical 0x1F000000) and the GPU-DMA arena (8 MiB at physical 0x00800000); their bump
 * allocators, their machine-state section, and the store path of a render pass, which journals
 * arena pages so the pass can be undone. Main thread only. */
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

extern uint64_t g_render_pass_mod_pages;
extern uint64_t g_render_pass_dropped_writes[6];

/* What a render-pass store hands to the render-pass layer for RAM, scratchpad and devices. */
typedef struct PsxRenderPassStoreContext {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint32_t cache_isolated;
    void (*mmio_write)(uint32_t phys, uint32_t value, uint32_t width);
} PsxRenderPassStoreContext;

/* The render-pass layer's decision on a store: a reason index >= 0 when it refused it. */
int render_pass_store_to(const PsxRenderPassStoreContext* ctx, uint32_t addr, uint32_t value, uint32_t width);

/* Bump allocation; answers the KSEG0 guest address or 0 (length 0, alignment not a power of
 * two or above 4096, no room). */
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t align);
int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t length);
const uint8_t* psx_mod_gpu_dma_read_view(uint32_t addr, uint32_t length);
int psx_mod_write_gpu_draw_memory(uint32_t addr, const void* src, uint32_t length);
/* The physical address a GPU DMA address reads: the arena when 4 used bytes remain there,
 * else RAM. */
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);
/* The address the GPU keys a packet by (the same mapping over the 29-bit address). */
uint32_t psx_gpu_packet_key(uint32_t addr);
int psx_mod_memory_begin_session(int reset);
/* Empties and zeroes both arenas; refused (0) during a render pass. */
int psx_mod_memory_reset_session(void);

uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t* buffer);
int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t size);

/* A store made while a render pass is active; the pass decides what happens to it. */
void render_pass_store(uint32_t addr, uint32_t value, uint32_t width);
void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t width);
/* Undoes the pass's arena writes. */
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

#ifdef __cplusplus
}
#endif

#endif
