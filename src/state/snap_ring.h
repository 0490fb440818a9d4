/* A bounded set of owned machine-state blobs keyed by a 32-bit tick, with a spare buffer that
 * captures are written into and then exchanged with the evicted slot's buffer, so a steady
 * stream of captures allocates nothing once every buffer has reached blob size. */
#ifndef CVX_STATE_SNAP_RING_H
#define CVX_STATE_SNAP_RING_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RbeSnapSlot {
    uint32_t used;
    uint32_t tick;
    uint8_t* data;
    uint64_t size;
    uint64_t capacity;
} RbeSnapSlot;

typedef struct RbeSnapRing {
    RbeSnapSlot* slots;
    uint32_t depth;
    uint32_t used;
    uint32_t cursor;
    RbeSnapSlot spare;
} RbeSnapRing;

/* Writes into (and may reallocate) the buffer it is given; non-zero on success. */
typedef int (*rbe_capture_fn)(void* user, uint32_t tick, uint8_t** data, size_t* capacity, size_t* length);
/* Produces a new owned buffer; non-zero on success. */
typedef int (*rbe_producer_fn)(void* user, uint32_t tick, uint8_t** data, size_t* length);
typedef int (*rbe_consumer_fn)(void* user, uint32_t tick, const uint8_t* data, size_t size);

/* Depth: the count, 40 for 0, at most 512. Null when an allocation fails. */
RbeSnapRing* rbe_snap_ring_create(uint32_t count);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
/* Takes ownership of `data` on success (and when the ring has no slot, which frees it). */
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, size_t length);
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, rbe_capture_fn capture, void* user);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, rbe_producer_fn producer, void* user);
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, size_t* size);
int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, rbe_consumer_fn consumer, void* user);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);

/* A raw machine-state blob captured into the ring under `tick`. */
int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);

#ifdef __cplusplus
}
#endif

#endif
