// Raised by the overlay loader around a native callee the interpreter called
// (overlay_loader_call_native); the kernel's thread switches and the shard interrupt checks read it.
#include "machine/call_units.h"

extern "C" {
int32_t g_call_unit_depth = 0;
}
