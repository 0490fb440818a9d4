#pragma once
/* Desktop icon files for a shortcut to the game: launcher-icon.ico (16, 32, 48 and 256 pixels,
 * 32-bit) and launcher-icon.png (256 x 256), made from the cover or from the icon of the game's
 * save on a memory card. Both formats are written by hand; files are replaced atomically. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 and the 16 x 16 RGBA icon (1,024 bytes) of the first save on the card that belongs to one of
 * the serials, and its directory slot 1..15 when slot_out is given; else 0. */
int launcher_icon_from_memcard(const char* card_path, const char* const* serials, int count, uint8_t* rgba16,
                               int* slot_out);
/* Fits an RGBA picture into a transparent side x side square (out: side * side * 4 bytes). */
void launcher_icon_square(const uint8_t* rgba, int w, int h, int side, int nearest, uint8_t* out);
int launcher_icon_write_ico(const char* path, const uint8_t* rgba, int w, int h, int nearest);
int launcher_icon_write_png(const char* path, const uint8_t* rgba, int w, int h, int side, int nearest);
/* Writes path + ".part", syncs it and renames it over path; 1 on success. Never deletes the old
 * file first: on any failure only the part file goes. */
int icon_save(const char* path, const void* data, size_t length);

#ifdef __cplusplus
}
#endif
