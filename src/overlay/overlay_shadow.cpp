// The overlay loader does not place or call overlays yet, so no shadowed call is ever on the
// stack: there is nothing to clean, no reason to refuse a thread switch, and no data-shard
// recording for a switch to spoil.
#include "overlay/overlay_shadow.h"

extern "C" {

void overlay_loader_shadow_escape_fixup(uint64_t) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
void ds_note_thread_switch(void) {}

}  // extern "C"
