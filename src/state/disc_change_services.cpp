#include "state/disc_change_services.h"

namespace {
int s_disc_scope = 0;
}

extern "C" {
void savestate_set_disc_scope(int scope) { s_disc_scope = scope < 0 ? 0 : scope; }
int savestate_get_disc_scope(void) { return s_disc_scope; }
int psx_rewind_discard_history(void) { return 0; }
void psx_savestate_menu_note_slots_changed(void) {}
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
}
