/* Writes the bound software-rasteriser VRAM (1024 x 512, 15-bit) as an RGB PNG image, for
 * replay and inspection tools. */
#ifndef CVX_GPU_SW_SW_VRAM_PNG_H
#define CVX_GPU_SW_SW_VRAM_PNG_H

#include <cstddef>
#include <string>

/* False (with a reason in *error when error is not null) when no VRAM is bound, the path is
 * missing or the file cannot be written. */
bool sw_write_vram_png(const char* path, std::string* error);

/* Writes `size` bytes to `path`; false with "cannot write <path>: <system's reason>" when the
 * open, a write or the final close fails (a full disk is often only told at the close). */
bool sw_write_file(const char* path, const void* data, size_t size, std::string* error);

#endif
