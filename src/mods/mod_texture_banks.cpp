// Least answers until mod texture banks are loaded: no bank, nothing batchable.
#include "mods/mod_texture_banks.h"

extern "C" {
int mod_texture_bank_batchable(int, int, int) { return 0; }
int mod_texture_bank_pixels(int, const uint16_t** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
}
