/* PNG files of 8-bit RGB pictures written without a compressor: one IDAT chunk holding a zlib
 * stream (header 78 01) of stored deflate blocks. Used by the headless capture and by the
 * window's screenshots, so both write byte-identical files for identical pixels. */
#ifndef CVX_PRESENT_PNG_STORED_H
#define CVX_PRESENT_PNG_STORED_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the whole file to `f` (rows of w * 3 bytes, top row first). 0 for a size below 1, a
 * picture too large for one chunk, or any write error; 1 otherwise. */
int png_stored_write(FILE* f, const uint8_t* rgb, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
