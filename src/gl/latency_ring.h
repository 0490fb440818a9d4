/* The latency ring: for each host frame, when input was taken, when the frame pacer released
 * the frame and when the swap to the window began and ended, so that input-to-photon latency and
 * swap blocking read as statistics. Always on; 4,096 frames.
 * The presenters and the host frame write it and the debug server reads it, so it is declared here
 * with its lowest writer; defined in debug/latency_ring.cpp. */
#ifndef CVX_GL_LATENCY_RING_H
#define CVX_GL_LATENCY_RING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LATENCY_RING_SIZE 4096u

enum { LATENCY_PACED = 1, LATENCY_SWAP_BEGIN = 2, LATENCY_SWAP_END = 3 };

/* Opens the next frame and stamps its input time. */
void latency_ring_frame_begin(void);
/* Stamps kind 1..3 of the calling thread's replay frame, else of the frame being built. */
void latency_ring_mark(int kind);
/* The same for an explicit frame: 1 when the stamp landed and the entry still holds the frame. */
int latency_ring_mark_frame(uint64_t frame, int kind);
/* The calling thread's replay frame (-1 clears it). */
void latency_ring_replay_frame(int64_t frame);
uint64_t latency_ring_current_frame(void);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
/* The summary object (window <= 0: 240 frames); returns its length. */
int latency_ring_summary_json(char* buf, size_t size, int window);
/* The per-frame array (count <= 0: 120 frames); returns its length. */
int latency_ring_dump_json(char* buf, size_t size, int count);
/* Tests: stamps come from this clock (ticks of `freq` per second) instead of SDL's; null
 * restores SDL's. Also forgets every frame. */
void latency_ring_reset_for_test(uint64_t (*clock)(void), uint64_t freq);

#ifdef __cplusplus
}
#endif

#endif
