/*
 * Finds the other-segment address under which a missed PC has native code, and logs each miss
 * twice: in a ring that overwrites its oldest record, and in an open-addressed table that counts
 * per PC. Both are plain statics without locking, so calls must stay on one thread. The summary
 * ranks the table's slots, and a reset empties both stores together.
 */
#include "core/dispatch_miss.h"

#include <algorithm>
#include <cstring>

namespace {

struct UniqueSlot {
    uint32_t pc;  // 0 = empty
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};

PsxSegmentMiss s_ring[PSX_SEGMENT_MISS_RING];
UniqueSlot s_unique[PSX_SEGMENT_MISS_UNIQUE];
uint64_t s_seq = 0;
uint32_t s_unique_count = 0;

}  // namespace

extern "C" {

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    const uint64_t n = s_seq++;
    s_ring[n % PSX_SEGMENT_MISS_RING] = PsxSegmentMiss{n, pc, home, ra, sp, frame, kind};
    // PC 0 marks an empty slot, so such a miss goes into the ring and the total but is not counted
    // per PC.
    if (pc == 0) return;
    // Drops the two alignment bits, so consecutive instructions start at neighbouring slots:
    // 0x80010000 starts at 0, 0x80010004 at 1.
    uint32_t slot = (pc >> 2) % PSX_SEGMENT_MISS_UNIQUE;
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_UNIQUE; ++i, slot = (slot + 1) % PSX_SEGMENT_MISS_UNIQUE) {
        UniqueSlot& u = s_unique[slot];
        if (u.pc == pc) {
            ++u.count;
            return;
        }
        // Slots are emptied only by a full reset, so the first empty one proves the PC is absent.
        // Home and kind stay as first recorded.
        if (u.pc == 0) {
            u = UniqueSlot{pc, home, kind, 1};
            ++s_unique_count;
            return;
        }
    }
    // Table full of other PCs: the ring still has the record.
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, PSX_SEGMENT_MISS_GAME);
}

uint32_t psx_segment_miss_home(uint32_t pc, psx_has_native_fn has_native) {
    if (!has_native || has_native(pc)) return 0;
    static const uint32_t k_segments[3] = {0x00000000u, 0x80000000u, 0xA0000000u};
    // For 0x80010000 this gives 0x00010000, which is tried first; the PC's own form is skipped,
    // then 0xA0010000 is tried.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    for (uint32_t seg : k_segments) {
        const uint32_t form = phys | seg;
        if (form == pc) continue;
        if (has_native(form)) return form;
    }
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t pc, psx_has_native_fn has_native, uint32_t ra, uint32_t sp,
                               uint32_t frame) {
    const uint32_t home = psx_segment_miss_home(pc, has_native);
    if (home != 0) psx_segment_miss_record_kind(pc, home, ra, sp, frame, PSX_SEGMENT_MISS_GAME);
    return home;
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }
PsxSegmentMiss psx_segment_miss_get(uint32_t i) { return s_ring[i % PSX_SEGMENT_MISS_RING]; }

const char* psx_segment_miss_kind_name(uint32_t kind) {
    return kind == PSX_SEGMENT_MISS_BIOS ? "bios" : "game";
}

uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                                  uint32_t n) {
    if (n == 0) return 0;
    const UniqueSlot* used[PSX_SEGMENT_MISS_UNIQUE];
    uint32_t m = 0;
    for (const UniqueSlot& u : s_unique)
        if (u.pc != 0) used[m++] = &u;
    const uint32_t k = std::min(n, m);
    // Only the first k places need ordering; the PC tie-break keeps equal counts in a repeatable
    // order.
    std::partial_sort(used, used + k, used + m, [](const UniqueSlot* a, const UniqueSlot* b) {
        if (a->count != b->count) return a->count > b->count;
        return a->pc < b->pc;
    });
    for (uint32_t i = 0; i < k; ++i) {
        if (pcs) pcs[i] = used[i]->pc;
        if (homes) homes[i] = used[i]->home;
        if (counts) counts[i] = used[i]->count;
        if (kinds) kinds[i] = used[i]->kind;
    }
    return k;
}

void psx_segment_miss_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}

}  // extern "C"
