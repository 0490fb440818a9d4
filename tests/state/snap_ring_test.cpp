// The tick-keyed snapshot ring: slot choice, eviction order, the recycled capture buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "state/snap_ring.h"

namespace {

// Gives a malloc'd block filled with one byte value. The tests pass it to store and never free it
// themselves, and the fill lets a later peek tell which block a slot holds.
uint8_t* owned(uint8_t fill, size_t n = 8) {
    auto* p = static_cast<uint8_t*>(std::malloc(n));
    std::memset(p, fill, n);
    return p;
}

// Reads the slots directly and returns a set, so the checks don't depend on which slot holds which
// tick. Two slots with the same tick would look like one here; a count check is needed to tell
// them apart.
std::set<uint32_t> ticks(const RbeSnapRing* r) {
    std::set<uint32_t> t;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used) t.insert(r->slots[i].tick);
    return t;
}

struct Capture {
    int fail = 0;
    int calls = 0;
    // Allocates only when it is handed no buffer, so a recycled one keeps its address and the test
    // can follow it. The buffer is filled with the low byte of the tick: tick 10 gives 64 bytes of
    // 0x0A. A failing call returns before writing any bytes or setting the length.
    static int fn(void* user, uint32_t tick, uint8_t** data, size_t* cap, size_t* len) {
        auto* c = static_cast<Capture*>(user);
        ++c->calls;
        if (!*data) {
            *data = static_cast<uint8_t*>(std::malloc(64));
            *cap = 64;
        }
        if (c->fail) return 0;
        std::memset(*data, static_cast<int>(tick), 64);
        *len = 64;
        return 1;
    }
};

TEST(SnapRing, DepthIsClamped) {
    // Asking for 0 gives the default of 40 and asking for 1000 is cut to 512, while 1 and 512 pass
    // unchanged.
    const struct {
        uint32_t asked, depth;
    } rows[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (const auto& r : rows) {
        RbeSnapRing* ring = rbe_snap_ring_create(r.asked);
        EXPECT_EQ(rbe_snap_ring_depth(ring), r.depth) << r.asked;
        rbe_snap_ring_destroy(ring);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
}

TEST(SnapRing, FullRingEvictsTheOldestAndReplacesTheSameTick) {
    RbeSnapRing* r = rbe_snap_ring_create(2);
    ASSERT_EQ(rbe_snap_ring_store(r, 1, owned(1), 8), 1);
    ASSERT_EQ(rbe_snap_ring_store(r, 2, owned(2), 8), 1);
    // Both slots are taken, so tick 5 pushes out tick 1, the smallest.
    ASSERT_EQ(rbe_snap_ring_store(r, 5, owned(5), 8), 1);
    EXPECT_EQ(ticks(r), (std::set<uint32_t>{2, 5}));
    // A tick below the newest one is still accepted: 3 takes the place of 2 and 5 stays.
    ASSERT_EQ(rbe_snap_ring_store(r, 3, owned(3), 8), 1);
    EXPECT_EQ(ticks(r), (std::set<uint32_t>{3, 5}));
    ASSERT_EQ(rbe_snap_ring_store(r, 3, owned(0x33), 8), 1);
    EXPECT_EQ(ticks(r), (std::set<uint32_t>{3, 5}));
    size_t n = 0;
    // The set of ticks is the same before and after the second store of 3, so only the byte 0x33
    // shows that the new block replaced the old one.
    EXPECT_EQ(rbe_snap_ring_peek(r, 3, &n)[0], 0x33);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    EXPECT_EQ(rbe_snap_ring_store(r, 9, nullptr, 8), 0);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, EqualOldestTicksEvictTheHighestIndex) {
    RbeSnapRing* r = rbe_snap_ring_create(3);
    rbe_snap_ring_store(r, 4, owned(0), 8);
    rbe_snap_ring_store(r, 9, owned(0), 8);
    rbe_snap_ring_store(r, 6, owned(0), 8);
    // Written straight into the slot, because store replaces a tick the ring already holds and so
    // cannot produce two equal ones.
    r->slots[2].tick = 4;  // slots 0 and 2 now share the smallest tick
    ASSERT_EQ(rbe_snap_ring_store(r, 10, owned(0), 8), 1);
    EXPECT_EQ(r->slots[2].tick, 10u);
    EXPECT_EQ(r->slots[0].tick, 4u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropsAndTickQueries) {
    RbeSnapRing* r = rbe_snap_ring_create(8);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    for (uint32_t t : {5u, 7u, 8u, 9u}) rbe_snap_ring_store(r, t, owned(0), 8);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 5u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 9u);
    // The bound is exclusive: 8 and 9 go, while 7 itself stays.
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 7), 2u);
    EXPECT_EQ(ticks(r), (std::set<uint32_t>{5, 7}));
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 5), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 5), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    rbe_snap_ring_clear(r);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    EXPECT_FALSE(rbe_snap_ring_has(r, 7));
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, CapturesRecycleBuffersAndAFailedCaptureKeepsEverything) {
    RbeSnapRing* r = rbe_snap_ring_create(2);
    Capture c;
    // The third capture is the first that has to evict: it takes the slot of tick 1, whose buffer
    // is then left as the spare.
    for (uint32_t t = 1; t <= 3; ++t) ASSERT_EQ(rbe_snap_ring_capture(r, t, Capture::fn, &c), 1);
    // Depth 2 plus the spare: three buffers exist; from now on captures only exchange them.
    std::set<const uint8_t*> buffers = {r->slots[0].data, r->slots[1].data, r->spare.data};
    for (uint32_t t = 4; t <= 10; ++t) {
        ASSERT_EQ(rbe_snap_ring_capture(r, t, Capture::fn, &c), 1);
        // Compared as a set because the buffers move between the slots and the spare. A new
        // allocation or a lost buffer would change the set.
        EXPECT_EQ((std::set<const uint8_t*>{r->slots[0].data, r->slots[1].data, r->spare.data}), buffers);
    }
    EXPECT_EQ(ticks(r), (std::set<uint32_t>{9, 10}));
    size_t n = 0;
    EXPECT_EQ(rbe_snap_ring_peek(r, 10, &n)[0], 10);
    EXPECT_EQ(n, 64u);

    c.fail = 1;
    const uint8_t* spare = r->spare.data;
    // A successful capture of 11 would have evicted 9. The failed one must leave both stored ticks
    // in place, so the eviction may not come before the callback's answer.
    EXPECT_EQ(rbe_snap_ring_capture(r, 11, Capture::fn, &c), 0);
    EXPECT_EQ(ticks(r), (std::set<uint32_t>{9, 10}));
    EXPECT_EQ(r->spare.data, spare) << "the spare keeps its buffer for the next attempt";
    rbe_snap_ring_destroy(r);
}

}  // namespace
