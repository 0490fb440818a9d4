/* What the CD-ROM drive's disc changes use of save states, rewind and netplay: the disc scope
 * of save-state file names (savestate_slots.cpp), rewind's history (rewind.cpp) and the
 * save-state menu's redraw mark (savestate_menu_state.cpp). Without a netplay library the CD
 * comparison log is never on. Declared for the drive; defined by the save states. */
#ifndef CVX_DISC_DISC_CHANGE_SERVICES_H
#define CVX_DISC_DISC_CHANGE_SERVICES_H

#include <stdint.h>

/* psx_netplay_cd_bisect_active, psx_netplay_sim_tick and psx_netplay_is_resimulating. */
#include "machine/netplay_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the disc number that scopes save-state file names; negative values become 0. */
void savestate_set_disc_scope(int scope);
int savestate_get_disc_scope(void);
/* Drops every rewind snapshot; returns how many there were. */
int psx_rewind_discard_history(void);
void psx_savestate_menu_note_slots_changed(void);

#ifdef __cplusplus
}
#endif

#endif
