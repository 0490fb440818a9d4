/*
 * Forwards each C-linkage mod call straight to one function of the widescreen layer, passing
 * arguments and results through unchanged and keeping no state here.
 */
#include "mods/mod_widescreen.h"

#include "widescreen/widescreen.h"

extern "C" {
void psx_mod_set_widescreen_view_anchor(int on, int shift) { gpu_ws_set_manual_view_anchor(on, shift); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
int32_t psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
}
