// Defined in host/frontend_hooks.cpp: the declarations stay in state/, below host/ in the layers, for the callers there.
/* What save states and rewind tell the in-game menu and the on-screen display.
 *
 * The results reach the player on the on-screen display and are handed to an optional listener
 * (tests install one). Save states and rewind call these; the present step defines them
 * (present/frontend_hooks.cpp). */
#ifndef CVX_STATE_FRONTEND_HOOKS_H
#define CVX_STATE_FRONTEND_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "state/osd_message.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
/* A request that failed, told as psx_frontend_on_savestate_notify(is_load, slot, 0) tells it, with
 * `text` (its reason) shown in place of the bare failure message. */
void psx_frontend_on_savestate_failed(int is_load, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);
/* 1 once any machine state was loaded in this process (replays then refuse power-on starts). */
int psx_frontend_state_was_loaded(void);
/* Advances at every state or rewind load (the HD movie matcher's timeline epoch). */
uint64_t psx_frontend_timeline_epoch(void);
void psx_frontend_on_rb_snap_loaded(void);

typedef enum PsxFrontendEvent {
    PSX_FE_NOTIFY,
    PSX_FE_REFUSED,
    PSX_FE_LOADED,
    PSX_FE_RB_LOADED,
    PSX_FE_OSD
} PsxFrontendEvent;
/* a, b, c: is_load, slot, ok (notify); is_load, slot (refused); milliseconds (OSD). */
typedef void (*psx_frontend_listener_fn)(PsxFrontendEvent event, int a, int b, int c, const char* text);
void psx_frontend_set_listener(psx_frontend_listener_fn listener);

#ifdef __cplusplus
}
#endif

#endif
