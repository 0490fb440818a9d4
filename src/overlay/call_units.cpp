// No compiled overlay code runs yet, so the depth stays 0 until the loader raises it.
#include "overlay/call_units.h"

extern "C" {
int32_t g_call_unit_depth = 0;
}
