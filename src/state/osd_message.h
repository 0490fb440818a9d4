/* The on-screen display's message line as the layers below it reach it: save states and rewind
 * tell the player what happened. The on-screen display defines host_osd_push (osd/host_osd.cpp)
 * and its own header includes this one. */
#ifndef CVX_STATE_OSD_MESSAGE_H
#define CVX_STATE_OSD_MESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `text` (cut at 255 characters; null or empty is ignored) for `duration_ms` (<= 0: 2000),
 * replacing the current message. The text is also logged as "corvantix: osd: <text>". */
void host_osd_push(const char* text, int duration_ms);
/* The same for a note on `subject` (a short name, null for the note's own label): a newer note on
 * one subject replaces the older, on screen or waiting, where other notes wait their turn. */
void host_osd_push_about(const char* subject, const char* text, int duration_ms);
/* Every message shown also reaches the front end's listener (tests watch them there); the front
 * end defines it (host/frontend_hooks.cpp). */
void psx_frontend_note_osd(const char* text, int milliseconds);

#ifdef __cplusplus
}
#endif

#endif
