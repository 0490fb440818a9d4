// Overlay capture and loading are not built yet: recording is never armed, no shard is loaded
// and code writes need no reaction.
#include "overlay/overlay_hooks.h"

extern "C" {
int32_t g_ds_recording = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
}
