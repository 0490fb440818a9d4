/* The in-game menu's provider registry and the video settings record the menu exchanges with the
 * host. The on-screen display's PS1 menu registers its provider here; the host keeps the
 * registry and defines it (host/host_pause.cpp), and host/host_pause.h includes this header. */
#ifndef CVX_OSD_MENU_PROVIDER_H
#define CVX_OSD_MENU_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
