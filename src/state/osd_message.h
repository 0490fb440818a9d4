/* The on-screen display's message line as the layers below it reach it: save states and rewind
 * tell the player what happened. The on-screen display defines host_osd_push (osd/host_osd.cpp)
 * and its own header includes this one. */
#ifndef CVX_STATE_OSD_MESSAGE_H
#define CVX_STATE_OSD_MESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `text` (cut at 255 characters; null or empty is ignored) for `duration_ms` (<= 0: 2000) as
 * a plain message: plain messages replace each other. The text is also logged as
 * "corvantix: osd: <text>". Every caller in the program names its subject instead (below). */
void host_osd_push(const char* text, int duration_ms);
/* A note on `subject`, the short name its call site gives ("scanlines", "fullscreen", "save
 * state"...): a newer note on one subject replaces the older at once, on screen or waiting,
 * while notes on other subjects wait their turn. A note with others waiting behind it gives way
 * once its text has been read (1.5 s for a line, longer for a longer text). */
void host_osd_push_about(const char* subject, const char* text, int duration_ms);
/* A note that cannot wait (the fatal halt's): on screen at once, ahead of every note waiting,
 * and kept for its whole time whatever is pushed after it. */
void host_osd_push_first(const char* subject, const char* text, int duration_ms);
/* Every message shown also reaches the front end's listener (tests watch them there); the front
 * end defines it (host/frontend_hooks.cpp). */
void psx_frontend_note_osd(const char* text, int milliseconds);

#ifdef __cplusplus
}
#endif

#endif
