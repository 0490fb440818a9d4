/*
 * Keeps up to a fixed number of machine-state blobs, each found by a linear search for its tick.
 * Blobs arrive in two ways: a capture is written into the spare buffer and then swapped with a
 * slot's buffer, while a producer hands over a finished heap buffer that the slot simply adopts.
 * Both paths ask the same helper for a slot, so a tick is held at most once. The count of used
 * slots is kept by hand and has to change with each slot that is filled or freed. Buffers are
 * released with free, so they must come from the malloc family.
 */
#include "state/snap_ring.h"

#include <cstdlib>
#include <cstring>

#include "state/boot_state.h"
#include "state/vram_payload_history.h"

namespace {

// Every buffer the ring lets go of, or fills from elsewhere, loses the writer's record of it.
void release(uint8_t* data) {
    // Records are keyed by address, and the allocator may hand the same address out again, so the
    // record goes before the memory does.
    cvx_state::vram_history_drop(data);
    std::free(data);
}

void free_slot(RbeSnapSlot& s) {
    release(s.data);
    s = RbeSnapSlot{};
}

// The slot a new entry for `tick` goes to: its own slot, a free one from the cursor on, or the
// oldest (among equal oldest ticks the highest index). -1 when the ring has no slot.
int choose_slot(RbeSnapRing* r, uint32_t tick, bool* fresh) {
    *fresh = false;
    // Reusing the tick's own slot keeps ticks unique, which is why the lookups below can stop at
    // the first match.
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) return static_cast<int>(i);
    if (r->depth == 0) return -1;
    if (r->used < r->depth) {
        // The probe wraps: with depth 4 and the cursor at 3 it tries 3, 0, 1, 2.
        for (uint32_t k = 0; k < r->depth; ++k) {
            const uint32_t i = (r->cursor + k) % r->depth;
            if (!r->slots[i].used) {
                *fresh = true;
                r->cursor = (i + 1) % r->depth;
                return static_cast<int>(i);
            }
        }
    }
    int oldest = -1;
    // The new tick plays no part in the choice: a full ring holding 10, 11 and 12 gives up 10 even
    // for tick 5.
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && (oldest < 0 || r->slots[i].tick <= r->slots[oldest].tick)) oldest = static_cast<int>(i);
    if (oldest >= 0) r->cursor = (static_cast<uint32_t>(oldest) + 1) % r->depth;
    return oldest;
}

struct CaptureArgs {
    CPUState* cpu;
    uint32_t bios;
    uint32_t entry;
};

int capture_blob(void* user, uint32_t, uint8_t** data, size_t* capacity, size_t* length) {
    auto* a = static_cast<CaptureArgs*>(user);
    return boot_state_capture_raw(a->cpu, a->bios, a->entry, data, capacity, length);
}

}  // namespace

extern "C" {

RbeSnapRing* rbe_snap_ring_create(uint32_t count) {
    const uint32_t depth = count == 0 ? 40u : (count > 512u ? 512u : count);
    // Zeroed memory makes each slot and the spare start unused with a null buffer, which the
    // release path accepts.
    auto* r = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!r) return nullptr;
    r->slots = static_cast<RbeSnapSlot*>(std::calloc(depth, sizeof(RbeSnapSlot)));
    if (!r->slots) {
        std::free(r);
        return nullptr;
    }
    r->depth = depth;
    return r;
}

// The slot array and the depth stay, so the ring can be filled again afterwards.
void rbe_snap_ring_clear(RbeSnapRing* r) {
    if (!r) return;
    for (uint32_t i = 0; i < r->depth; ++i) free_slot(r->slots[i]);
    free_slot(r->spare);
    r->used = 0;
    r->cursor = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing* r) {
    if (!r) return;
    rbe_snap_ring_clear(r);
    std::free(r->slots);
    std::free(r);
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* r) { return r ? r->depth : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* r) { return r ? r->used : 0; }

int rbe_snap_ring_has(const RbeSnapRing* r, uint32_t tick) {
    if (!r) return 0;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) return 1;
    return 0;
}

int rbe_snap_ring_store(RbeSnapRing* r, uint32_t tick, uint8_t* data, size_t length) {
    if (!r || !data || length == 0) return 0;
    bool fresh;
    const int i = choose_slot(r, tick, &fresh);
    if (i < 0) {
        std::free(data);
        return 0;
    }
    RbeSnapSlot& s = r->slots[i];
    // The old buffer is freed before the new one is stored, so `data` must be a separate
    // allocation.
    release(s.data);
    cvx_state::vram_history_drop(data);  // a producer's blob, not the writer's
    s = RbeSnapSlot{1, tick, data, length, length};
    if (fresh) ++r->used;
    return 1;
}

int rbe_snap_ring_capture(RbeSnapRing* r, uint32_t tick, rbe_capture_fn capture, void* user) {
    if (!r || !capture) return 0;
    RbeSnapSlot& sp = r->spare;
    size_t cap = static_cast<size_t>(sp.capacity);
    size_t len = 0;
    // The spare buffer holds the blob the writer last left in it (a slot's, swapped out), or none.
    cvx_state::vram_history_offer(sp.data);
    // The callback may move or grow the buffer, so pointer and capacity are both taken back from
    // it, even on failure.
    const int ok = capture(user, tick, &sp.data, &cap, &len);
    // Withdraws an offer the callback left unused, so that it cannot reach a later save.
    cvx_state::vram_history_offer(nullptr);
    sp.capacity = cap;
    if (!ok || len == 0 || len > sp.capacity) cvx_state::vram_history_drop(sp.data);  // half written
    if (!ok) {
        sp.size = 0;
        if (!sp.data) sp.capacity = 0;
        return 0;
    }
    if (!sp.data) {
        sp.size = sp.capacity = 0;
        return 0;
    }
    if (len == 0 || len > sp.capacity) {
        sp.size = 0;
        return 0;
    }
    bool fresh;
    // Chosen only after the capture succeeded, so a failed one evicts nothing.
    const int i = choose_slot(r, tick, &fresh);
    if (i < 0) return 0;
    RbeSnapSlot& s = r->slots[i];
    const RbeSnapSlot old = s;
    s = RbeSnapSlot{1, tick, sp.data, len, sp.capacity};
    // The evicted buffer keeps its history record because its bytes are untouched, so the next
    // capture may copy just the changed rows. With ticks 5 and 6 in a ring of depth 2, capturing 7
    // makes 5's buffer the spare. A fresh slot yields a null spare instead.
    sp = RbeSnapSlot{0, old.tick, old.data, 0, old.capacity};
    if (fresh) ++r->used;
    return 1;
}

int rbe_snap_ring_save(RbeSnapRing* r, uint32_t tick, rbe_producer_fn producer, void* user) {
    if (!r || !producer) return 0;
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!producer(user, tick, &data, &len)) return 0;
    if (!data || len == 0) {
        std::free(data);
        return 0;
    }
    // Ring, data and length are already checked, so store takes the buffer whichever way it
    // returns.
    return rbe_snap_ring_store(r, tick, data, len);
}

// The pointer is borrowed: it is good only until the slot is replaced, dropped or cleared.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* r, uint32_t tick, size_t* size) {
    if (size) *size = 0;
    if (!r) return nullptr;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) {
            if (size) *size = static_cast<size_t>(r->slots[i].size);
            return r->slots[i].data;
        }
    return nullptr;
}

int rbe_snap_ring_load(const RbeSnapRing* r, uint32_t tick, rbe_consumer_fn consumer, void* user) {
    size_t n = 0;
    const uint8_t* d = rbe_snap_ring_peek(r, tick, &n);
    if (!d || n == 0 || !consumer) return 0;
    return consumer(user, tick, d, n);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* r, uint32_t tick) {
    if (!r) return 0;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) {
            free_slot(r->slots[i]);
            if (r->used) --r->used;
            return 1;
        }
    return 0;
}

// The given tick itself stays: with 3, 5 and 8 held, passing 5 drops 8 and returns 1.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* r, uint32_t tick) {
    if (!r) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick > tick) {
            free_slot(r->slots[i]);
            if (r->used) --r->used;
            ++n;
        }
    return n;
}

// 0 is returned for an empty ring but is also a valid tick; the count tells them apart.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* r) {
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->slots[i].used && (!any || r->slots[i].tick < t)) t = r->slots[i].tick, any = true;
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* r) {
    uint32_t t = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick > t) t = r->slots[i].tick;
    return t;
}

// The arguments can live on the stack because the capture runs before this returns.
int psx_capture_ring_save(RbeSnapRing* r, uint32_t tick, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    CaptureArgs a{cpu, bios_checksum, entry_pc};
    return rbe_snap_ring_capture(r, tick, capture_blob, &a);
}

}  // extern "C"
