// Least shadow-diff state: never running (see the header).
#include "overlay/overlay_shadow_diff.h"

extern "C" int psx_overlay_shadow_diff_active(void) { return 0; }
