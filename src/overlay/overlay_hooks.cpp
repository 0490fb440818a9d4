// Data-shard recording is not built: it is never armed and its notes have nothing to do. The
// loader's reactions to code writes live in overlay_loader.cpp.
#include "overlay/overlay_hooks.h"

extern "C" {
int32_t g_ds_recording = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
}
