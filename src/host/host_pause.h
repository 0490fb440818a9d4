/* Process-wide registries through which the host frame, the in-game menu, mods, the presenters
 * and the debug server cooperate without knowing each other: the host pause stack, the overlay
 * and HUD draw callbacks, the input sink, the UI-capture flag, the video-settings comparisons
 * and the menu provider registry. */
#ifndef CVX_HOST_HOST_PAUSE_H
#define CVX_HOST_HOST_PAUSE_H

#include <stdint.h>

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

/* Overlay draw callback (the in-game menu's picture). Once the setter returns, no draw runs the
 * old callback any more, unless the setter is called from inside that callback, where it
 * returns at once (and the replaced record stays allocated). */
typedef void (*PsxHostDrawFn)(int width, int height, void* user);
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int width, int height);

/* HUD draw callback (a mod's head-up display), with the same guarantee. */
void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user);
void psx_host_hud_draw(int width, int height);

/* Input sink: the first consumer of every host event; 1 = consumed. */
typedef int (*PsxHostInputSinkFn)(const void* event, void* user);
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* user);
int psx_host_input_sink_dispatch(const void* event);

void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

/* The video settings callers exchange (nine 32-bit integers, in this order). */
typedef struct PsxHostVideoSettings {
    int32_t fullscreen;          /* 0 windowed, 1 borderless, 2 exclusive */
    int32_t frame_generation;    /* 0 off, 1 on */
    int32_t renderer;            /* 0 software, 1 OpenGL, 2 Vulkan */
    int32_t internal_resolution; /* resolution code; -2 while dynamic resolution is on */
    int32_t window_scale;        /* the video scale */
    int32_t render_thread;
    int32_t present_thread;
    int32_t supersample_milli;   /* 1000..4000 */
    int32_t vsync;               /* -1 adaptive, 0 immediate, 1 on, 2 variable refresh */
} PsxHostVideoSettings;

/* Differences that can change live: 0x1 fullscreen, 0x40 frame generation, 0x80 internal
 * resolution or supersampling, 0x100 vsync. */
unsigned psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* req);
/* Differences that need a relaunch: 0x1 renderer, 0x2 internal scale, 0x4 render or present
 * thread; the backend form adds 0x2 for a resolution change when resolution_live is 0. */
unsigned psx_host_video_restart_bits(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* req);
unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* req,
                                             int resolution_live);

/* Menu provider registry: a provider's first field is its version, which must be 2. Every slot
 * takes `user` first and may be null; the host tests each before calling it. */
struct PsxMenuHost;
typedef struct PsxMenuProvider {
    uint32_t version;
    const char* name;
    void* user;
    int (*attach)(void* user, void* window, void* gl_context, const struct PsxMenuHost* host);
    int (*event)(void* user, const void* sdl_event); /* 1: consumed, keep it from the game */
    int (*is_open)(void* user);
    int (*set_open)(void* user, int open);
    int (*draw)(void* user, int width, int height);
    int (*detach)(void* user);
} PsxMenuProvider;
int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider(void);
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops(void);

#ifdef __cplusplus
}
#endif

#endif
