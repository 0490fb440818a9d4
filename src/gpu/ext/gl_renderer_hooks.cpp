// The OpenGL renderer's entry as the GPU reaches it.
#include "gpu/ext/gl_renderer_hooks.h"

#include "gl/gl_internal.h"

// No render thread in this build: the direct table, once the pipeline is ready.
extern "C" const GpuRenderBackend* gl_backend_get(void) { return glr::s_raster_ok ? &GL_BACKEND : nullptr; }

extern "C" {
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int gl_renderer_texture_banks_supported(void) { return 0; }
}

extern "C" {
static gl_renderer_hd_recorder_fn s_hd_recorder = nullptr;
static void record(const char* call, long long arg) {
    if (s_hd_recorder) s_hd_recorder(call, arg);
}
void gl_renderer_hd_testing_set_recorder(gl_renderer_hd_recorder_fn recorder) { s_hd_recorder = recorder; }
void gl_renderer_render_thread_sync(const char*) { record("sync", 0); }
void gl_renderer_set_hd_texture_mode(int on) { record("mode", on); }
void gl_renderer_clear_hd_texture_cache(void) { record("clear", 0); }
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t, uint32_t* width, uint32_t* height) {
    record("cached", static_cast<long long>(key));
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
}
