// Least version of the HD texture layer: it keeps no tracking and loads no replacements. Its
// only state is the two session switches and an optional listener so the dispatch around it
// can be checked.
#include "gpu/ext/hd_texture_hooks.h"

extern "C" {

// Passes the bookkeeping calls on to the listener as a call code plus a small integer array, while
// the switch queries return the stored values and the residency calls report that nothing was
// saved or restored.
static int s_active = 0;
static int s_dump = 0;
static gpu_hd_hook_listener_fn s_listener = nullptr;

// The array lives on the calling hook's stack, so a listener that wants the arguments later must
// copy them.
static void notify(GpuHdHookCall call, const int* args, int count, const GpuUvBounds* bounds) {
    if (s_listener) s_listener(call, args, count, bounds);
}

// Replaces all three values together; a null listener silences the notifications.
void gpu_hd_textures_least_configure(int active, int dump, gpu_hd_hook_listener_fn listener) {
    s_active = active;
    s_dump = dump;
    s_listener = listener;
}

int gpu_hd_textures_active(void) { return s_active; }
int gpu_hd_textures_dump_enabled(void) { return s_dump; }

void gpu_hd_textures_set_vram(uint16_t*) { notify(GPU_HD_CALL_SET_VRAM, nullptr, 0, nullptr); }

void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    int a[4] = {x, y, w, h};
    notify(GPU_HD_CALL_INVALIDATE, a, 4, nullptr);
}

void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
    int a[4] = {x, y, w, h};
    notify(GPU_HD_CALL_TRACK_UPLOAD, a, 4, nullptr);
}

void gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
    int a[4] = {x, y, w, h};
    notify(GPU_HD_CALL_BEGIN_UPLOAD, a, 4, nullptr);
}

void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    int a[6] = {src_x, src_y, dst_x, dst_y, w, h};
    notify(GPU_HD_CALL_BEGIN_COPY, a, 6, nullptr);
}

void gpu_hd_textures_end_copy(void) { notify(GPU_HD_CALL_END_COPY, nullptr, 0, nullptr); }

void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                  const GpuUvBounds* bounds, uint32_t texture_window, int semi) {
    // The unsigned window is carried as an int, so a value with the top bit set arrives negative.
    int a[5] = {texpage, clut_x, clut_y, static_cast<int>(texture_window), semi};
    notify(GPU_HD_CALL_OBSERVE, a, 5, bounds);
}

// Clears whichever outputs were given, so a caller that ignores the 0 still sees a null record of
// length 0.
int gpu_hd_textures_residency_save(uint8_t** record, size_t* length) {
    if (record) *record = nullptr;
    if (length) *length = 0;
    return 0;
}

int gpu_hd_textures_residency_load(const uint8_t*, size_t) { return 0; }

}  // extern "C"
