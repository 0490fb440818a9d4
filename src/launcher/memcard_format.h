/* A freshly formatted PlayStation memory-card image (128 KiB: 16 blocks of 64 frames of 128
 * bytes) and the new card file the launcher creates from it. */
#ifndef CVX_LAUNCHER_MEMCARD_FORMAT_H
#define CVX_LAUNCHER_MEMCARD_FORMAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TESSILUI_MEMCARD_BYTES = 131072 };

/* Fills `image` with an empty formatted card. */
void tessilui_memcard_format_image(uint8_t image[TESSILUI_MEMCARD_BYTES]);
/* Creates a new card file at `path`: 0 on success, -1 when the path is null, empty or not UTF-8,
 * when a file already exists there (it is left as it was) or when writing fails (nothing is left
 * at the path then). */
int tessilui_memcard_format_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif
