// How many rasteriser workers a software OpenGL (Mesa's llvmpipe) starts for this process. The
// driver reads LP_NUM_THREADS when the first OpenGL window opens it and otherwise starts one
// worker per hardware thread, up to sixteen. Each scene it draws wakes every worker and joins them
// twice, whatever the scene holds; a present at 1x hands it two small scenes back to back (the
// VRAM surface, then the window), and there the wake-ups of more than eight workers cost more time
// than their hands save. At 2x and above the scenes hold four to sixteen times the pixels and every
// worker pays for itself, so those runs keep the driver's own count. A hardware driver never reads
// the variable, and a player's own LP_NUM_THREADS stands. The count is the driver's from the
// moment it opens: a driver the launcher's window already opened keeps the count it started with.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "gl/gl_renderer.h"

namespace {

constexpr int kSmallSceneWorkers = 8;
int s_workers_set = 0;  // LP_NUM_THREADS is this program's, not the player's

/* The count to ask for, from the start scale and the machine's hardware threads; 0 leaves the
 * driver's own. */
int software_workers(int start_scale, int hardware_threads) {
    if (start_scale != 1 || hardware_threads <= kSmallSceneWorkers) return 0;
    return kSmallSceneWorkers;
}

}  // namespace

extern "C" {

void gl_renderer_prepare_driver(int start_scale) {
    if (std::getenv("LP_NUM_THREADS")) return;
    const int workers = software_workers(start_scale, SDL_GetCPUCount());
    if (workers <= 0) return;
    char value[16];
    std::snprintf(value, sizeof value, "%d", workers);
    if (setenv("LP_NUM_THREADS", value, 0) != 0) return;
    s_workers_set = 1;
    std::printf("corvantix: a software OpenGL opened now starts %d rasteriser workers for %dx (LP_NUM_THREADS)\n",
                workers, start_scale);
}

/* Once the context exists the driver has read the count: the variable goes, so a program this
 * one starts (itself again from the launcher, a compiler) is not handed a count meant for a 1x
 * start and taken as the player's own. */
void gl_renderer_driver_opened(void) {
    if (!s_workers_set) return;
    unsetenv("LP_NUM_THREADS");
    s_workers_set = 0;
}

}  // extern "C"
