// The flush callback the bus runs before stores. Data-shard notes live in data_shards.cpp, the
// loader's reactions to code writes in overlay_loader.cpp.
#include "machine/overlay_hooks.h"

extern "C" {
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
}
