#include "debug/dispatch_trace.h"

#include "debug/debug_hooks.h"

namespace {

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

}  // extern "C"
