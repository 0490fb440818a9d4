/* The on-screen display's message line as the layers below it reach it: save states and rewind
 * tell the player what happened. The on-screen display defines it (osd/host_osd.cpp) and its own
 * header includes this one. */
#ifndef CVX_STATE_OSD_MESSAGE_H
#define CVX_STATE_OSD_MESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `text` (cut at 255 characters; null or empty is ignored) for `duration_ms` (<= 0: 2000),
 * replacing the current message. The text is also logged as "corvantix: osd: <text>". */
void host_osd_push(const char* text, int duration_ms);

#ifdef __cplusplus
}
#endif

#endif
