// PGXP statistics, the store, triangle and word-miss rings, and the debug and test entry points.
#include <stdlib.h>
#include <string.h>

#include "gte/pgxp_internal.h"

namespace pgxp_detail {

// Counts PGXP events and keeps three rings of recent ones, which debug readers get by pointer. A
// ring slot is the sequence number masked by the ring size, and the sequence keeps counting past
// the size, so the oldest entries are overwritten. The store ring is on the heap and takes notes
// only once ensure_store_ring has allocated it; the triangle and miss rings are static arrays. The
// remaining functions expose the shadow registers and the generation counter to debugging and
// tests.
uint64_t s_hook_stats[17] = {};
uint64_t s_stats[27] = {};
PGXPStoreRingEntry* s_store_ring = nullptr;
uint64_t s_store_seq = 0;
const uint32_t* s_trace_pc = nullptr;
const uint64_t* s_trace_frame = nullptr;

namespace {
// Must stay a power of two, as the index is made with a mask. 0x10000 records of 80 bytes take 5
// MiB.
constexpr uint32_t kTriRingSize = 0x10000u;
constexpr uint32_t kTriRecord = 80u;
constexpr uint32_t kMissRingSize = 0x2000u;
uint8_t s_tri_ring[kTriRingSize * kTriRecord];
uint64_t s_tri_seq = 0;
PGXPMissRingEntry s_miss_ring[kMissRingSize];
uint64_t s_miss_seq = 0;
}  // namespace

bool ensure_store_ring() {
    // After a failed allocation the pointer stays null, so the next call tries again.
    if (!s_store_ring) s_store_ring = static_cast<PGXPStoreRingEntry*>(calloc(kStoreRingSize, sizeof(PGXPStoreRingEntry)));
    return s_store_ring != nullptr;
}

void store_ring_note(uint32_t addr, uint32_t value, uint8_t op, uint8_t reg, const PGXPValue* src, const PGXPValue* dst) {
    if (!s_store_ring) return;
    PGXPStoreRingEntry& e = s_store_ring[s_store_seq & (kStoreRingSize - 1)];
    e = PGXPStoreRingEntry{};
    e.seq = s_store_seq++;
    e.frame = s_trace_frame ? (uint32_t)*s_trace_frame : 0;
    e.pc = s_trace_pc ? *s_trace_pc : 0;
    e.address = addr;
    e.value = value;
    e.op = op;
    e.reg = reg;
    if (src) {
        e.src_live = current(*src) ? 1 : 0;
        e.src_flags = src->flags;
    }
    // A destination that is not current still has its coordinates logged, but its flags stay as
    // the reset above left them.
    if (dst && current(*dst)) {
        e.dst_flags = dst->flags;
        e.x16 = dst->x;
        e.y16 = dst->y;
    } else if (dst) {
        e.x16 = dst->x;
        e.y16 = dst->y;
    }
}

void miss_note(uint32_t addr, uint32_t packet, const PGXPValue* slot, uint8_t reason) {
    PGXPMissRingEntry& e = s_miss_ring[s_miss_seq & (kMissRingSize - 1)];
    e = PGXPMissRingEntry{};
    e.seq = s_miss_seq++;
    e.addr = addr;
    e.packet = packet;
    if (slot) {
        e.shadow = slot->value;
        e.flags = (uint8_t)slot->flags;
        e.live = current(*slot) ? 1 : 0;
    }
    e.reason = reason;
}

}  // namespace pgxp_detail

using namespace pgxp_detail;

extern "C" {

void pgxp_get_hook_stats(uint64_t out[PGXP_HOOK_STAT_COUNT]) {
    // The size comes from the internal array, so out must hold 17 entries (136 bytes).
    if (out) memcpy(out, s_hook_stats, sizeof s_hook_stats);
}

void pgxp_get_stats(uint64_t out[PGXP_STAT_COUNT]) {
    if (out) memcpy(out, s_stats, sizeof s_stats);
}

void pgxp_note_triangle(int count) {
    // With 3 or more the triangle counts as precise, with 1 or 2 as mixed, with 0 or less as
    // native.
    if (count >= 3) ++s_stats[S_TRI_PRECISE];
    else if (count >= 1) ++s_stats[S_TRI_MIXED];
    else ++s_stats[S_TRI_NATIVE];
}

void pgxp_note_triangle_detail(const void* record80) {
    if (!record80) return;
    uint8_t* e = &s_tri_ring[(s_tri_seq & (kTriRingSize - 1)) * kTriRecord];
    memcpy(e, record80, kTriRecord);
    // Bytes 0 to 7 and byte 17 are overwritten here, whatever the caller put there; the other
    // bytes of the 80 are kept as passed.
    memcpy(e, &s_tri_seq, sizeof s_tri_seq);
    e[17] = s_ck_depth ? 1 : 0;
    ++s_tri_seq;
}

void pgxp_note_rect_bypass(int bypass) { ++s_stats[bypass ? S_RECT_BYPASS : S_RECT_PARTIAL]; }

void pgxp_note_nclip(int disagree, int corrected) {
    if (disagree) ++s_stats[S_NCLIP_DISAGREE];
    if (corrected) ++s_stats[S_NCLIP_CORRECTED];
}

uint64_t pgxp_store_ring(const PGXPStoreRingEntry** base, uint32_t* capacity) {
    if (base) *base = s_store_ring;
    if (capacity) *capacity = s_store_ring ? kStoreRingSize : 0;
    return s_store_ring ? s_store_seq : 0;
}

uint64_t pgxp_tri_ring(const uint8_t** base, uint32_t* capacity) {
    if (base) *base = s_tri_ring;
    if (capacity) *capacity = kTriRingSize;
    // This is the total ever recorded, not the number held. At 0x10005 the newest record is at
    // index 4 and the oldest at index 5.
    return s_tri_seq;
}

uint64_t pgxp_word_miss_ring(const PGXPMissRingEntry** base, uint32_t* capacity) {
    if (base) *base = s_miss_ring;
    if (capacity) *capacity = kMissRingSize;
    return s_miss_seq;
}

void pgxp_set_trace_sources(const uint32_t* pc, const uint64_t* frame) {
    // The pointers are kept and read at each store note, so both must stay valid until they are
    // replaced. A null one logs 0.
    s_trace_pc = pc;
    s_trace_frame = frame;
}

int pgxp_debug_shadow(int space, uint32_t key, int* live, uint32_t* value, uint32_t* flags, int32_t* x16,
                      int32_t* y16, uint32_t* z) {
    const PGXPValue* v = nullptr;
    if (space == 0) v = slot_of(key);
    else if (space == 1 && key < 34) v = &s_gpr[key];
    else if (space == 2 && key < 32) v = &s_gte[key];
    if (!v) return 0;
    if (live) *live = current(*v) ? 1 : 0;
    if (value) *value = v->value;
    if (flags) *flags = v->flags;
    if (x16) *x16 = v->x;
    if (y16) *y16 = v->y;
    if (z) *z = v->z;
    return 1;
}

void pgxp_test_seed_gte_sxy(uint32_t i, uint32_t value, int32_t x, int32_t y, uint16_t z, int live) {
    if (i > 3) return;
    // Indices 0 to 3 map to GTE data registers 12 to 15, the screen XY FIFO and its mirror.
    PGXPValue& r = s_gte[12 + i];
    r = PGXPValue{};
    r.x = x;
    r.y = y;
    r.z = z;
    // A zero z seeds a point without the flag bit of value 4.
    r.flags = z ? 7 : 3;
    r.value = value;
    r.gen = live ? s_gen : 0;
    tag_clear(&r);
}

void pgxp_test_get_gte_sxy(uint32_t i, uint32_t* value, int32_t* x, int32_t* y, uint16_t* z, int* live) {
    if (i > 3) return;
    const PGXPValue& r = s_gte[12 + i];
    if (value) *value = r.value;
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (z) *z = r.z;
    // One valid coordinate is enough to report the point as live.
    if (live) *live = (current(r) && (r.flags & (PGXP_X_VALID | PGXP_Y_VALID))) ? 1 : 0;
}

uint32_t pgxp_test_generation(void) { return s_gen; }
void pgxp_test_set_generation(uint32_t gen) { s_gen = gen; }
int pgxp_test_suppress_depth(void) { return s_suppress; }
int pgxp_test_active(void) { return g_pgxp_active; }

}  // extern "C"
