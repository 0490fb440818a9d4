/* The hook every on-screen display message goes through on its way to the front end's listener
 * (tests watch the messages there). Declared here, with the display that calls it, so the display
 * never reaches up; the front end defines it (host/frontend_hooks.cpp), and
 * present/frontend_hooks.h declares it again for the save-state service. */
#ifndef CVX_OSD_OSD_MESSAGE_HOOK_H
#define CVX_OSD_OSD_MESSAGE_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_frontend_note_osd(const char* text, int milliseconds);

#ifdef __cplusplus
}
#endif

#endif
