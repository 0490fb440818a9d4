// Data-shard recording is not built, so a guest thread switch has no recording to spoil. The
// shadow escape fix-ups live with the shadow diff.
#include "overlay/overlay_shadow.h"

extern "C" void ds_note_thread_switch(void) {}
