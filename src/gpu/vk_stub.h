/* The Vulkan renderer: selectable by number, but this provider offers no backend table, so the
 * choice falls back to software. */
#ifndef CVX_GPU_VK_STUB_H
#define CVX_GPU_VK_STUB_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_render.h"

#ifdef __cplusplus
extern "C" {
#endif

const GpuRenderBackend* vk_backend_get(void);
int vk_renderer_init_context(void* window);
int vk_renderer_present_vram(void);
int vk_renderer_present_wide(void);
void vk_renderer_shutdown(void);
void vk_renderer_present_cpu(void);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
void vk_renderer_set_present_mode(int mode);
void vk_renderer_set_display_aspect(int num, int den);
/* Writes "[]" and returns 2 when capacity >= 3; otherwise writes nothing and returns 0. */
int vk_perf_json(char* buffer, size_t capacity, int count);

#ifdef __cplusplus
}
#endif

#endif
