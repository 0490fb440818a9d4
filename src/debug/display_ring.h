/* The display ring: a copy of VRAM and of the display description for each of the last 64
 * vblanks, so the picture of a past frame can be written out after the fact. PSX_DISPLAY_RING
 * "1" (or any value not starting with "0") records always, "0" never; unset or empty records
 * from the first display ring command a debug client sends. The 64 MiB block is allocated at the first recording.
 * The host frame's call is declared beside it, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_DISPLAY_RING_H
#define CVX_DEBUG_DISPLAY_RING_H

#include <stdint.h>

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DISPLAY_RING_SLOTS 64

/* A client asked for the ring: record from the next vblank on. 1 when recording starts now, 0
 * when it already ran or PSX_DISPLAY_RING keeps it on or off. */
int display_ring_arm(void);
/* 1 while frames are recorded. */
int display_ring_armed(void);
/* Lowest and highest frame held (0, 0 when none); returns the number of valid slots. */
int display_ring_frame_span(uint32_t* oldest, uint32_t* newest);
void handle_display_ring_stats(int id, const char* line);
void handle_display_ring_get(int id, const char* line);
void handle_display_ring_aux(int id, const char* line);
/* Tests: forget the environment decision, every slot and the pixel block. */
void display_ring_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
