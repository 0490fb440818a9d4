/* Averages each frame with the previous one, in place, on 32-bit pixels of any four-channel
 * format (all four bytes alike). Knows nothing of renderers; callers hand it frames in memory. */
#ifndef CVX_OSD_TESSIL_FRAME_BLEND_H
#define CVX_OSD_TESSIL_FRAME_BLEND_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TessilFrameBlend {
    uint32_t* history; /* previous input frame, width pixels per row */
    size_t capacity;   /* pixels the history holds; grows, never shrinks */
    int32_t width;
    int32_t height;
    int32_t valid;
} TessilFrameBlend;

TessilFrameBlend* tessil_frame_blend_create(void);
void tessil_frame_blend_destroy(TessilFrameBlend* state);
void tessil_frame_blend_reset(TessilFrameBlend* state);
/* Blends in place and remembers the unblended input; 1 when blended (0 for the first frame
 * after a reset or a size change, which is shown as it is). stride_bytes must be at least
 * width * 4 and a multiple of 4. */
int tessil_frame_blend_apply(TessilFrameBlend* state, uint32_t* pixels, int width, int height, int stride_bytes);
/* Blends in place with the history without advancing it (presenting a held frame again). */
int tessil_frame_blend_apply_holding(TessilFrameBlend* state, uint32_t* pixels, int width, int height,
                                     int stride_bytes);

#ifdef __cplusplus
}
#endif

#endif
