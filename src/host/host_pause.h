/* Process-wide registries through which the host frame, the in-game menu, mods, the presenters
 * and the debug server cooperate without knowing each other: the host pause stack, the overlay
 * and HUD draw callbacks, the input sink, the UI-capture flag, the video-settings comparisons
 * and the menu provider registry. host/host_pause.cpp defines them all; the draw callbacks and
 * the UI-capture flag are declared in mods/host_draw_hooks.h, the menu provider registry and the
 * video settings record in osd/menu_provider.h, where the layers below the host reach them. */
#ifndef CVX_HOST_HOST_PAUSE_H
#define CVX_HOST_HOST_PAUSE_H

#include <stdint.h>

/* The parts the presenters, mods and the on-screen display reach sit with them. */
#include "mods/host_draw_hooks.h"
#include "osd/menu_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pause stack: up to 8 named reasons (string literals; null is recorded as "host"). A refuse
 * probe, when installed, sees every push first (with the reason as given) and can refuse it. */
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char* psx_host_pause_reason(void);
void psx_host_pause_set_refuse_probe(int (*probe)(const char* reason));

/* Input sink: the first consumer of every host event; 1 = consumed. */
typedef int (*PsxHostInputSinkFn)(const void* event, void* user);
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* user);
int psx_host_input_sink_dispatch(const void* event);

/* Differences that can change live: 0x1 fullscreen, 0x40 frame generation, 0x80 internal
 * resolution or supersampling, 0x100 vsync. */
unsigned psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* req);
/* Differences that need a relaunch: 0x1 renderer, 0x2 internal scale, 0x4 render or present
 * thread; the backend form adds 0x2 for a resolution change when resolution_live is 0. */
unsigned psx_host_video_restart_bits(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* req);
unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* req,
                                             int resolution_live);

#ifdef __cplusplus
}
#endif

#endif
