/* Shared between the GPU module's own files only. */
#ifndef CVX_GPU_GPU_INTERNAL_H
#define CVX_GPU_GPU_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gp0_exec_polygon(uint32_t opcode);
void gp0_exec_line(uint32_t opcode);
void gp0_exec_rect(uint32_t opcode);
/* Feeds the 24-bit staging after a CPU-to-VRAM commit. */
void gpu_depth24_note_upload(unsigned x, unsigned y, unsigned w, unsigned h);
/* Restarts the 24-bit staging on a colour-depth change (row marks, upload extent, streaming). */
void gpu_depth24_reset_staging(void);
/* Hands the display mode's video standard and dot clock to the video timing record. */
void gpu_sync_video_timing(void);

#ifdef __cplusplus
}
#endif

#endif
