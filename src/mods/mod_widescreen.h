// The mod interface's entry points into the widescreen layer (its view anchor, margins and GTE
// screen-point tracking). The tagging entry points come with the layer's packet tags.
#pragma once

#include <cstdint>

extern "C" {
// Fixes the native-wide view's shift (flag 0 releases it).
void psx_mod_set_widescreen_view_anchor(int on, int shift);
// The native-wide offset per side in GPU pixels.
int psx_mod_widescreen_view_x_margin(void);
// The cull margin every widened guest test uses.
int32_t psx_mod_widescreen_x_margin(void);
// Switches the GTE screen-point tracker; answers the stored 0 or 1.
int psx_mod_set_gte_sxy_tracking(int on);
// 1 when the GTE projected a point at (x, y) within the last 8 frames.
int psx_mod_gte_sxy_recent(int x, int y);
}
