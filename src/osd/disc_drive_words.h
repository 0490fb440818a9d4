// What the in-game menus say of the drive: both menus (the provider's and the fallback one) read
// the drive as it is and say it in the same words, so neither can show a disc the drive let go.
#ifndef CVX_OSD_DISC_DRIVE_WORDS_H
#define CVX_OSD_DISC_DRIVE_WORDS_H

#include <stddef.h>

/* The drive's state for a set of `disc_count` discs whose drive holds roster disc `mounted`
 * (0: none): "Mounted: Disc N", or "No disc inserted" with the drive empty. Written into `out`
 * (always terminated); answers false, with `out` empty, for a single disc (the menus then show
 * no disc state). */
bool disc_drive_words(int disc_count, int mounted, char* out, size_t size);

#endif
