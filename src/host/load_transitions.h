/* The load-transition ring: an edge whenever the drive's data reading, the game's loading or the
 * turbo decision changes from the previous host frame; the last 512 edges are kept for the
 * debug server. Main thread. */
#ifndef CVX_HOST_LOAD_TRANSITIONS_H
#define CVX_HOST_LOAD_TRANSITIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LoadTransitionEdge {
    uint32_t frame;
    uint32_t host_ms;  /* low 32 bits of the host's millisecond clock */
    uint16_t load_run; /* reading frames in the turbo gate's window, capped at 65535 */
    uint8_t read, load, turbo;
} LoadTransitionEdge;
#define LOAD_TRANSITION_RING 512

/* Once per host frame. The previous values start unknown, so the first call always records. */
void load_transition_note(uint64_t frame, int read, int load, int turbo, uint32_t load_run);
uint64_t load_transition_total(void);
/* 1 and the edge of sequence number `seq` while the ring still holds it; else 0, *out untouched. */
int load_transition_get(uint64_t seq, LoadTransitionEdge* out);

#ifdef __cplusplus
}
#endif

#endif
