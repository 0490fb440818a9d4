/* What drawing costs in guest time. Intake stays synchronous (a command runs before its writer
 * regains control and GPUSTAT keeps reporting the GPU as ready), so the time the console's GPU
 * would spend on a command is charged to the guest as the writer waiting for it. That keeps a
 * frame of guest time bounded in host work: a guest cannot draw without bound inside one frame.
 *
 * The figures are in CPU cycles, from GPU clocks (about 11 GPU clocks per 7 CPU cycles) at the
 * console's rates as far as they are known: about one pixel per GPU clock for fills and
 * untextured drawing, two for textured drawing and VRAM copies (a read and a write), and one
 * more for a pixel that must read the destination (semi-transparency, mask check). Areas are
 * clipped to the drawing area first; triangles count half their clipped bounding box. */
#ifndef CVX_GPU_GPU_DRAW_COST_H
#define CVX_GPU_GPU_DRAW_COST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CPU cycles the command in words[0..] (a complete command of the fixed-length kind) costs,
 * with the current drawing environment. 0 for commands that draw nothing. */
uint32_t gpu_draw_cost_command(const uint32_t* words);
/* CPU cycles one polyline segment from (x0, y0) to (x1, y1) costs (positions with offset). */
uint32_t gpu_draw_cost_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

/* Charges n cycles to the guest: outside device service it lands at the next commit of guest
 * time (never re-entering device service from inside GPU intake), inside it the count moves at
 * once. Render passes replay commands uncharged. Also feeds the host work poll. */
void gpu_draw_cost_charge(uint32_t n);
/* Cycles charged since start-up (statistics and tests). */
uint64_t gpu_draw_cost_total(void);

/* Called after every so much drawing (about a million pixels' worth), so the host can end a
 * run whose frame takes too long on the host even inside one long command list. */
typedef void (*gpu_work_poll_fn)(void);
void gpu_set_work_poll(gpu_work_poll_fn fn);

#ifdef __cplusplus
}
#endif

#endif
