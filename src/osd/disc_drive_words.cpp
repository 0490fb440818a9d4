/*
 * Words the drive's state for the menus; a negative `mounted` reads as empty, and long text is
 * cut.
 */
#include "osd/disc_drive_words.h"

#include <cstdio>

bool disc_drive_words(int disc_count, int mounted, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (disc_count < 2) return false;
    if (mounted >= 1) std::snprintf(out, size, "Mounted: Disc %d", mounted);
    else std::snprintf(out, size, "No disc inserted");
    return true;
}
