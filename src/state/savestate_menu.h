/* The save-state menu's state record (open flag, selected slot, "unavailable" banner, redraw
 * mark), set by the in-game menu code and read by the menu image. */
#ifndef CVX_STATE_SAVESTATE_MENU_H
#define CVX_STATE_SAVESTATE_MENU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_savestate_menu_set_state(int open, int selected);
size_t psx_savestate_menu_set_unavailable(const char* text);
void psx_savestate_menu_get_state(int* open, int* selected, int* unavailable);
void psx_savestate_menu_note_slots_changed(void);
/* A message the menu shows in its own picture for `ms` milliseconds, or for as long as it takes
 * to read when that is longer (the on-screen display's corner lies under the menu while it is
 * open). */
void psx_savestate_menu_set_message(const char* text, int ms);
int psx_savestate_menu_needs_present(void);
/* The redraw mark (cleared only by a redraw of the image). */
int psx_savestate_menu_dirty(void);

#ifdef __cplusplus
}
#endif

#endif
