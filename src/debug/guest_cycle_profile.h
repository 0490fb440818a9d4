/* The guest cycle profile: every N guest cycles (PSX_GCP_PERIOD, 4,096 by default) the device
 * service (or, inside the fast interpreter's chains, the transfer between two runs, the sample
 * weighted by the periods passed) records which guest function, return address, overlay function and dispatch target
 * were current, with the execution phase and exception state; 524,288 samples are kept. Also
 * the starvation ring's interface, which records nothing in this program.
 * The pause loops' watchdog call is declared beside them, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_GUEST_CYCLE_PROFILE_H
#define CVX_DEBUG_GUEST_CYCLE_PROFILE_H

#include <stdint.h>

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GCP_CAPACITY 524288u

typedef struct GcpSample {
    uint64_t cycle;
    uint32_t frame;
    uint32_t block;
    uint32_t fn;
    uint32_t ra;
    uint32_t native;
    uint32_t disp;
    uint32_t weight;
    uint8_t phase;
    uint8_t flags;
    /* Sequence number + 1 of the sample the slot holds: a reader on another thread checks it
     * before and after copying and drops a slot that was rewritten meanwhile. */
    uint64_t marker;
} GcpSample;

/* Reads PSX_GCP_PERIOD and installs the sampling hook in the machine core. */
void guest_cycle_profile_install(void);
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
/* 1 and a copy of sample n while it is held (any thread). */
int guest_cycle_profile_get(uint64_t n, GcpSample* out);
/* The period PSX_GCP_PERIOD text asks for (null: unset): base-0 number, 4096 when empty or
 * invalid. */
uint32_t guest_cycle_profile_period_from(const char* text);
/* Test seam: forgets the samples. */
void guest_cycle_profile_reset_for_test(void);

/* The starvation watchdog keeps no state in this program: its heartbeat (declared with the host's
 * calls) does nothing, the ring is always empty. */
uint64_t starvation_ring_total(void);

void handle_gcp_ring(int id, const char* line);
void handle_starv_ring(int id, const char* line);

#ifdef __cplusplus
}

#include <string>
/* The held samples with frame in [frame_lo, frame_hi] as CSV text (a header line first), with
 * their count and summed weight. */
std::string guest_cycle_profile_csv(uint32_t frame_lo, uint32_t frame_hi, uint64_t* out_rows, uint64_t* out_weight);
#endif

#endif
