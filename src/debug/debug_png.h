/* The debug server's picture files: 8-bit RGB pictures encoded by the program's one PNG writer
 * (present/png_stored.h) and written whole into the dump folder (a failed write leaves no
 * partial file), and the native-wide picture. */
#ifndef CVX_DEBUG_DEBUG_PNG_H
#define CVX_DEBUG_DEBUG_PNG_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

/* Writes rgb (h rows of w * 3 bytes) as a PNG at the client path (or default_name) below the
 * dump folder. 0 written, -2 path refused, -1 the file could not be written, -3 encoding failed. */
int debug_png_save(const char* client_path, const char* default_name, const uint8_t* rgb, int w, int h);
/* Renders the native-wide display at the internal scale and saves it at `path` (below the dump
 * folder); null on success (sizes through the non-null pointers), else the error text. */
const char* write_wide_png(const char* path, int* out_width, int* out_height);
/* 0x00RRGGBB words (rows `stride` words apart) to RGB bytes; null when allocation fails. The
 * caller frees with free(). alpha_grey != 0 writes each pixel's alpha byte as grey. */
uint8_t* debug_argb_to_rgb(const uint32_t* px, int w, int h, int stride, int alpha_grey);

#ifdef __cplusplus
}

/* The encoded file in memory; false when encoding failed. */
bool debug_png_encode(const uint8_t* rgb, int w, int h, std::string* out);
#endif

#endif
