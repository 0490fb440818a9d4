// No Vulkan renderer is built: every entry answers as unavailable or does nothing.
#include "gpu/vk_stub.h"

extern "C" {
// Answers Vulkan renderer calls with fixed results and keeps no state, so the calls may come in
// any order.
const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
int vk_renderer_init_context(void*) { return 0; }
int vk_renderer_present_vram(void) { return 0; }
int vk_renderer_present_wide(void) { return 0; }
void vk_renderer_shutdown(void) {}
void vk_renderer_present_cpu(void) {}
void vk_renderer_present_blank(void) {}
void vk_renderer_sync_cpu(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(int, int) {}
int vk_perf_json(char* buffer, size_t capacity, int) {
    // Three bytes hold both brackets and the terminator; the returned length leaves the terminator
    // out, as strlen would.
    if (!buffer || capacity < 3) return 0;
    buffer[0] = '[';
    buffer[1] = ']';
    buffer[2] = '\0';
    return 2;
}
}
