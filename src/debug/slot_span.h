// The lowest and highest key among the valid slots of a ring (frames or sequence numbers,
// compared as unsigned), shared by the debug server's picture rings.
#pragma once

#include <cstdint>

struct SlotSpan {
    uint32_t lo = 0, hi = 0;
    int count = 0;
};

template <class Slots, class Key>
SlotSpan slot_span(const Slots& slots, Key key) {
    SlotSpan s;
    uint32_t lo = 0xFFFFFFFFu;
    for (const auto& slot : slots) {
        if (!slot.valid) continue;
        ++s.count;
        const uint32_t k = key(slot);
        if (k < lo) lo = k;
        if (k > s.hi) s.hi = k;
    }
    s.lo = s.count ? lo : 0;
    return s;
}
