/* PNG files of 8-bit RGB (or RGBA) pictures written without a compressor: one IDAT chunk holding
 * a zlib stream (header 78 01) of stored deflate blocks. The one encoder of the program: the
 * headless capture, the window's screenshots, the debug server's captures and the texture
 * dumper all write through it, so identical pixels give byte-identical files. */
#ifndef CVX_BASE_PNG_STORED_H
#define CVX_BASE_PNG_STORED_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the whole file to `f` (rows of w * 3 bytes, top row first). 0 for a size below 1, a
 * picture too large for one chunk, or any write error; 1 otherwise. */
int png_stored_write(FILE* f, const uint8_t* rgb, int w, int h);
/* The same for 3 (RGB, colour type 2) or 4 (RGBA, colour type 6) bytes per pixel. */
int png_stored_write_channels(FILE* f, const uint8_t* pixels, int w, int h, int channels);
/* One chunk: big-endian data length, the four type bytes, the data, the CRC-32 of type and data.
 * A stream error shows in ferror(f). */
void png_chunk(FILE* f, const char* type, const void* data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
