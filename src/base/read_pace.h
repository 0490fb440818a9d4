/* How long a text the player is shown takes to read: the one pace of the on-screen notes and the
 * menus' status lines, so that a longer text stays up longer wherever it is shown. */
#ifndef CVX_BASE_READ_PACE_H
#define CVX_BASE_READ_PACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A second to find the text and 40 ms a character of it (a multi-byte UTF-8 character counts
 * once), never under 1.5 s: a one-line note keeps 1.5 s, three full lines of a note (114
 * characters) about 5.5 s. Null or empty: 1.5 s. */
uint32_t read_pace_ms(const char* text);

#ifdef __cplusplus
}
#endif

#endif
