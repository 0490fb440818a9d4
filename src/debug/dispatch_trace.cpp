/*
 * Keeps the latest dispatch misses in a ring and counts misses per physical address in a fixed
 * hash table. Recording writes the ring first and then the table, and the running sequence number
 * serves as both the ring position and the total. Taking a summary drains the largest counts and
 * refills the table from the ring, leaving the sequence number alone.
 */
#include "machine/dispatch_trace.h"

#include "machine/debug_hooks.h"

namespace {

// An unused slot ends a lookup, so slots are not freed singly; the table is cleared as a whole.
struct UnknownSlot {
    uint32_t phys;
    uint32_t used;
    uint64_t count;
};

PsxUnknownDispatch s_unknown_ring[PSX_UNKNOWN_DISPATCH_RING];
UnknownSlot s_unknown_unique[PSX_UNKNOWN_DISPATCH_UNIQUE];
uint64_t s_unknown_seq = 0;

}  // namespace

extern "C" {

uint32_t s_unknown_unique_count = 0;


void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    s_unknown_ring[s_unknown_seq++ % PSX_UNKNOWN_DISPATCH_RING] =
        PsxUnknownDispatch{addr, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    uint32_t slot = (phys >> 2) % PSX_UNKNOWN_DISPATCH_UNIQUE;
    // Probes linearly from the word address and wraps at the end. If every slot belongs to another
    // address, the miss is not counted here, though the ring and the total already have it.
    for (uint32_t i = 0; i < PSX_UNKNOWN_DISPATCH_UNIQUE; ++i, slot = (slot + 1) % PSX_UNKNOWN_DISPATCH_UNIQUE) {
        UnknownSlot& u = s_unknown_unique[slot];
        if (u.used && u.phys == phys) {
            ++u.count;
            return;
        }
        if (!u.used) {
            u = UnknownSlot{phys, 1, 1};
            ++s_unknown_unique_count;
            return;
        }
    }
}

uint64_t psx_unknown_dispatch_total(void) { return s_unknown_seq; }

// `i` is a sequence number, not an age. Numbers older than the ring's reach return whichever later
// miss took the slot.
PsxUnknownDispatch psx_unknown_dispatch_get(uint64_t i) { return s_unknown_ring[i % PSX_UNKNOWN_DISPATCH_RING]; }

uint64_t psx_unknown_dispatch_count(uint32_t phys) {
    uint32_t slot = (phys >> 2) % PSX_UNKNOWN_DISPATCH_UNIQUE;
    for (uint32_t i = 0; i < PSX_UNKNOWN_DISPATCH_UNIQUE; ++i, slot = (slot + 1) % PSX_UNKNOWN_DISPATCH_UNIQUE) {
        const UnknownSlot& u = s_unknown_unique[slot];
        if (!u.used) return 0;
        if (u.phys == phys) return u.count;
    }
    return 0;
}

int psx_unknown_dispatch_take_summary(uint32_t* phys, uint64_t* counts, int max) {
    int n = 0;
    while (n < max) {
        // Each pass takes the largest count left and zeroes it so the next pass moves on; on a tie
        // the lower slot wins. Counts of 5, 9 and 5 come out as 9, then the two 5s in slot order.
        int best = -1;
        for (uint32_t i = 0; i < PSX_UNKNOWN_DISPATCH_UNIQUE; ++i)
            if (s_unknown_unique[i].used && s_unknown_unique[i].count > 0 &&
                (best < 0 || s_unknown_unique[i].count > s_unknown_unique[best].count))
                best = static_cast<int>(i);
        if (best < 0) break;
        phys[n] = s_unknown_unique[best].phys;
        counts[n++] = s_unknown_unique[best].count;
        s_unknown_unique[best].count = 0;
    }
    // Rebuild from the misses the ring still holds, so the table counts only those.
    for (UnknownSlot& u : s_unknown_unique) u = UnknownSlot{};
    s_unknown_unique_count = 0;
    const uint64_t held = s_unknown_seq < PSX_UNKNOWN_DISPATCH_RING ? s_unknown_seq : PSX_UNKNOWN_DISPATCH_RING;
    for (uint64_t i = s_unknown_seq - held; i < s_unknown_seq; ++i) {
        const uint32_t p = s_unknown_ring[i % PSX_UNKNOWN_DISPATCH_RING].phys;
        uint32_t slot = (p >> 2) % PSX_UNKNOWN_DISPATCH_UNIQUE;
        for (uint32_t k = 0; k < PSX_UNKNOWN_DISPATCH_UNIQUE; ++k, slot = (slot + 1) % PSX_UNKNOWN_DISPATCH_UNIQUE) {
            UnknownSlot& u = s_unknown_unique[slot];
            if (u.used && u.phys == p) {
                ++u.count;
                break;
            }
            if (!u.used) {
                u = UnknownSlot{p, 1, 1};
                ++s_unknown_unique_count;
                break;
            }
        }
    }
    return n;
}

}  // extern "C"
