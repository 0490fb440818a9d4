/* The rewind browser's picture: a 640x176 ARGB panel laid over the bottom of the game picture,
 * and its slide in and out. */
#ifndef CVX_STATE_REWIND_OVERLAY_H
#define CVX_STATE_REWIND_OVERLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
float psx_rewind_slide(void);
void psx_rewind_present_tick(uint64_t now_ms);
int psx_rewind_needs_present(void);

#ifdef __cplusplus
}
#endif

#endif
