// GPU linked lists: the cycle-paced walker on its own, and channel 2's native and paced routes
// with their timing, completion, node limits and host draw ranges.
#include <cstring>
#include <map>
#include <vector>

#include "machine/slow_features.h"
#include "dma_fixture.h"
#include "dma/dma_diag.h"
#include "dma/dma_gpu_ll.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "machine/mod_memory.h"

using namespace dma_test;

namespace {

// A word-addressed memory and a completion counter for driving the walker directly.
struct Mem {
    std::map<uint32_t, uint32_t> words;
    int completes = 0;
    int last_fault = -1;
    uint32_t emitted = 0;
};
uint32_t mem_read(void* ctx, uint32_t a) {
    auto& m = static_cast<Mem*>(ctx)->words;
    auto it = m.find(a);
    return it == m.end() ? 0u : it->second;
}
void mem_emit(void* ctx, uint32_t, uint32_t) { ++static_cast<Mem*>(ctx)->emitted; }
void mem_complete(void* ctx, int fault) {
    auto* m = static_cast<Mem*>(ctx);
    ++m->completes;
    m->last_fault = fault;
}
const DmaGpuLlOps kOps = {nullptr, mem_read, nullptr, nullptr, mem_emit, mem_complete};

// Advances one cycle at a time; returns the cycles taken to complete (0 if it never did).
uint32_t cycles_to_complete(DmaGpuLinkedList* ll, Mem* m, uint32_t limit) {
    for (uint32_t c = 1; c <= limit; ++c) {
        dma_gpu_ll_advance(ll, 1, &kOps, m);
        if (m->completes) return c;
    }
    return 0;
}

TEST(DmaGpuLlWalker, NodeTiming) {
    {
        Mem m;
        m.words[0x100] = 0x00FFFFFFu;  // empty terminal node
        DmaGpuLinkedList ll;
        dma_gpu_ll_start(&ll, 0x100, DMA_GPU_LL_NODE_LIMIT);
        EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 1u);
        EXPECT_EQ(cycles_to_complete(&ll, &m, 10), 1u);
        EXPECT_EQ(m.last_fault, 0);
        EXPECT_EQ(ll.rank, 0);
        EXPECT_EQ(ll.nodes, 1u);
        EXPECT_EQ(ll.words, 1u);
        EXPECT_EQ(ll.active, 0);
        EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 0xFFFFFFFFu);
    }
    {
        Mem m;
        m.words[0x100] = 0x03FFFFFFu;  // three command words
        DmaGpuLinkedList ll;
        dma_gpu_ll_start(&ll, 0x100, DMA_GPU_LL_NODE_LIMIT);
        EXPECT_EQ(cycles_to_complete(&ll, &m, 10), 4u);
        EXPECT_EQ(m.emitted, 3u);
        EXPECT_EQ(ll.words, 4u);
    }
    {
        // The header step's cycle also covers the node start; fewer cycles only wait.
        Mem m;
        m.words[0x100] = 0x02000200u;
        m.words[0x200] = 0x00FFFFFFu;
        DmaGpuLinkedList ll;
        dma_gpu_ll_start(&ll, 0x100, DMA_GPU_LL_NODE_LIMIT);
        ll.step_wait = 5;
        dma_gpu_ll_advance(&ll, 3, &kOps, &m);
        EXPECT_EQ(ll.step_wait, 2u);
        EXPECT_EQ(ll.phase, DMA_GPU_LL_PHASE_HEADER);
        dma_gpu_ll_advance(&ll, 2, &kOps, &m);
        EXPECT_EQ(ll.phase, DMA_GPU_LL_PHASE_WORDS);
        EXPECT_EQ(ll.step_wait, 1u);
        // Words at 2 and 3, the empty terminal node at 4; all at once with a big budget.
        dma_gpu_ll_advance(&ll, 0xFFFFFFFFu, &kOps, &m);
        EXPECT_EQ(m.completes, 1);
        EXPECT_EQ(ll.nodes, 2u);
        EXPECT_EQ(ll.rank, 0);
    }
    {
        DmaGpuLinkedList ll;
        dma_gpu_ll_start(&ll, 0x100, DMA_GPU_LL_NODE_LIMIT);
        ll.step_wait = 0;
        EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 1u);
    }
}

TEST(DmaGpuLlWalker, InvalidPhaseEndsWithFault) {
    Mem m;
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, DMA_GPU_LL_NODE_LIMIT);
    ll.phase = 0;
    dma_gpu_ll_advance(&ll, 1, &kOps, &m);
    EXPECT_EQ(m.completes, 1);
    EXPECT_EQ(m.last_fault, 1);
    EXPECT_EQ(ll.active, 0);
}

class DmaGpuList : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        dma_write(kDicr, kMaster | enable(2));
    }
    void TearDown() override {
        psx_mod_set_host_gpu_draw_range(0, 0, 0);
        mod_gpu_dma_memory_used = 0;
        DmaTest::TearDown();
    }
    static void kick(uint32_t first) {
        dma_write(madr(2), first);
        dma_write(chcr(2), kStart | (2u << 9) | 1u);
    }
    static uint64_t hold_steps_last() {
        uint64_t stats[8];
        const DmaGpuHoldRecord* ring = nullptr;
        dma_debug_get_gpu_hold(stats, &ring);
        return ring[(stats[0] - 1) % DMA_HOLD_RING_SIZE].steps;
    }
};

TEST_F(DmaGpuList, NativeRouteChargesOneCyclePerListWord) {
    struct Case {
        uint32_t header;
        uint64_t charge;
    };
    for (const Case c : {Case{0x00FFFFFFu, 1}, Case{0x03FFFFFFu, 4}}) {
        SCOPED_TRACE(c.charge);
        poke(0x100, c.header);
        i_stat = 0;
        const uint64_t t0 = psx_get_cycle_count();
        kick(0x100);
        EXPECT_EQ(psx_get_cycle_count() - t0, c.charge);
        EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
        EXPECT_FALSE(dma_read(chcr(2)) & kStart);
        EXPECT_TRUE(i_stat & kDma3);
        EXPECT_TRUE(dma_read(kDicr) & flag(2));
        dma_write(kDicr, kMaster | enable(2) | flag(2));
        const DmaGpuLinkedList* ll = dma_debug_gpu_linked_list();
        EXPECT_EQ(ll->active, 0);
        EXPECT_EQ(ll->fault, 0);
        EXPECT_EQ(ll->nodes, 1u);
        EXPECT_EQ(ll->words, c.charge);
        EXPECT_EQ(hold_steps_last(), 1u);
    }
    const DmaGpuLinkedList* ll = dma_debug_gpu_linked_list();
    EXPECT_EQ(ll->rank, -1);  // the last list had no empty node
}

// A circular list (three empty nodes linked in a ring) is cut at the node limit: the cut part is
// submitted and charged, and the completion reports the fault with MADR at the next node.
TEST_F(DmaGpuList, NativeRouteCutsACircularList) {
    poke(0x100, 0x00000200u);
    poke(0x200, 0x00000300u);
    poke(0x300, 0x00000100u);
    const uint64_t t0 = psx_get_cycle_count();
    kick(0x100);
    EXPECT_EQ(psx_get_cycle_count() - t0, DMA_GPU_LL_NODE_LIMIT);
    // 0x40000 nodes = 87,381 rounds of three plus one: the last walked is 0x100, next 0x200.
    EXPECT_EQ(dma_read(madr(2)), 0x200u);
    EXPECT_TRUE(dma_read(kDicr) & flag(2));
    const DmaGpuLinkedList* ll = dma_debug_gpu_linked_list();
    EXPECT_EQ(ll->fault, 1);
    EXPECT_EQ(ll->nodes, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(ll->rank, static_cast<int32_t>(DMA_GPU_LL_NODE_LIMIT - 1));
}

TEST_F(DmaGpuList, PacedRouteWalksInDeviceServiceTime) {
    DmaGpuOtStats s0;  // the counters are process-wide totals
    dma_debug_get_gpu_ot_stats(&s0);
    poke(0x100, 0x03000200u);
    poke(0x200, 0x00FFFFFFu);
    psx_in_device_service = 1;
    kick(0x100);
    psx_in_device_service = 0;
    EXPECT_TRUE(dma_gpu_linked_list_active());
    EXPECT_TRUE(dma_read(chcr(2)) & kStart);
    EXPECT_EQ(dma_cycles_to_internal_event(0), 1u);
    dma_advance(4);  // header + node start, three words
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_advance(1);  // the empty terminal node
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
    EXPECT_TRUE(dma_read(kDicr) & flag(2));
    DmaGpuOtStats s;
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.starts - s0.starts, 1u);
    EXPECT_EQ(s.completes - s0.completes, 1u);
    EXPECT_EQ(s.nodes_last, 2u);
    EXPECT_EQ(s.words_last, 5u);
}

TEST_F(DmaGpuList, StopCancelsAWalkWithoutFlag) {
    poke(0x100, 0x00000100u);  // links to itself
    psx_in_device_service = 1;
    kick(0x100);
    psx_in_device_service = 0;
    dma_advance(10);
    (void)dma_read(chcr(2));
    (void)dma_read(chcr(2));
    dma_write(chcr(2), (2u << 9) | 1u);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(kDicr) & flag(2), 0u);
    EXPECT_EQ(dma_read(madr(2)), 0x100u);
    DmaGpuOtStats s;
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.cancels, 1u);
    EXPECT_EQ(s.cancel_ring[0].chcr, (2u << 9) | 1u);
    EXPECT_EQ(s.cancel_ring[0].polls, 2u);
    EXPECT_EQ(s.cancel_ring[0].nodes, 10u);
}

// A second start while a paced walk over a circular list runs is dropped, and the CPU hold it
// triggers gives up past its node bound instead of holding forever.
TEST_F(DmaGpuList, HoldOnACircularWalkIsBounded) {
    uint64_t holds0[8];  // process-wide totals
    dma_debug_get_gpu_hold(holds0, nullptr);
    poke(0x100, 0x00000100u);
    psx_in_device_service = 1;
    kick(0x100);
    psx_in_device_service = 0;
    poke(0x400, 0x00FFFFFFu);
    kick(0x400);  // dropped; holds until the bound
    DmaGpuOtStats s;
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.starts_dropped, 1u);
    const DmaGpuLinkedList* ll = dma_debug_gpu_linked_list();
    EXPECT_TRUE(ll->active);
    EXPECT_EQ(ll->start, 0x100u);
    EXPECT_GT(ll->nodes, 0x7FFFFu);
    EXPECT_LT(ll->nodes, 0x80010u);
    uint64_t stats[8];
    dma_debug_get_gpu_hold(stats, nullptr);
    EXPECT_EQ(stats[0] - holds0[0], 1u);
}

TEST_F(DmaGpuList, RenderPassDrainsAPacedListAndBoundsACircularOne) {
    poke(0x100, 0x02FFFFFFu);
    g_psx_render_pass_active = 1;
    g_psx_guest_time_frozen = 1;
    psx_slow_features_refresh();
    const uint64_t t0 = psx_get_cycle_count();
    kick(0x100);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
    EXPECT_EQ(psx_get_cycle_count(), t0);

    poke(0x200, 0x00000200u);
    kick(0x200);  // returns although the list never ends
    const DmaGpuLinkedList* ll = dma_debug_gpu_linked_list();
    EXPECT_TRUE(ll->active);
    EXPECT_GT(ll->nodes, 0x7FFFFu);
}

TEST_F(DmaGpuList, HostDrawRangesSkipTheCharge) {
    // The lists below are built in the mods' GPU area: words an earlier test left there must not
    // lengthen them.
    std::memset(mod_gpu_dma_memory, 0, 0x100);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(2, 0x800000, 16), 0);
    mod_gpu_dma_memory_used = 0x100;
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x800000, 6), 0);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x800000, 0x200), 0);  // past the used bytes
    ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x800000, 0x100), 1);

    auto put = [](uint32_t off, uint32_t w) { std::memcpy(mod_gpu_dma_memory + off, &w, 4); };
    // Node 0x800000: an environment command and a flat triangle (4 words), then an empty node.
    put(0x00, 0x05800040u);
    put(0x04, 0xE1000000u);
    put(0x08, 0x20FFFFFFu);
    put(0x0C, 0);
    put(0x10, 0);
    put(0x14, 0);
    put(0x40, 0x00FFFFFFu);
    uint64_t t0 = psx_get_cycle_count();
    kick(0x800000);
    EXPECT_EQ(psx_get_cycle_count() - t0, 0u);
    EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
    EXPECT_EQ(hold_steps_last(), 0u);
    uint64_t nodes = 0, words = 0;
    dma_debug_host_draw(&nodes, &words);
    EXPECT_EQ(nodes, 2u);
    EXPECT_EQ(words, 7u);

    // A textured flat quad (0x2C, 9 words) does not fit in an 8-word node: ordinary node.
    put(0x00, 0x08800040u);
    put(0x04, 0x2C000000u);
    t0 = psx_get_cycle_count();
    kick(0x800000);
    EXPECT_EQ(psx_get_cycle_count() - t0, 9u);

    ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, 0, 0), 1);
    put(0x00, 0x05800040u);
    put(0x04, 0xE1000000u);
    t0 = psx_get_cycle_count();
    kick(0x800000);
    EXPECT_EQ(psx_get_cycle_count() - t0, 7u);
}

// The native route hands the GPU each node's words as the bus holds them: a node inside RAM,
// one whose words run past RAM's end into its start, one reached through a mirror address, and
// one in the mods' GPU area. The last two commands of each node (a mask setting, then a texture
// page) show in GPUSTAT.
TEST_F(DmaGpuList, NativeRouteSubmitsTheWordsTheBusHolds) {
    mod_gpu_dma_memory_used = 0x100;
    const uint32_t top = g_psx_ram_mask + 1u;
    struct Case {
        const char* name;
        uint32_t kick, node;  // the address the list starts at, and where its node lies
        bool gpu_area;
    };
    const Case cases[] = {
        {"inside RAM", 0x1000, 0x1000, false},
        {"past RAM's end", top - 8u, top - 8u, false},
        {"through a mirror", (top + 0x2000u) & 0x7FFFFFu, 0x2000, false},
        {"mods' GPU area", 0x800010, 0x10, true},
    };
    uint32_t page = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t words[3] = {0x02FFFFFFu, 0xE6000000u | (page & 3u), 0xE1000000u | page};
        for (uint32_t i = 0; i < 3; ++i) {
            if (c.gpu_area) std::memcpy(mod_gpu_dma_memory + c.node + 4u * i, &words[i], 4);
            else poke((c.node + 4u * i) & g_psx_ram_mask, words[i]);
        }
        const uint64_t t0 = psx_get_cycle_count();
        kick(c.kick);
        EXPECT_EQ(psx_get_cycle_count() - t0, 3u);
        EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
        const uint32_t stat = gpu_peek_gpustat();
        EXPECT_EQ(stat & 0xFu, page);
        EXPECT_EQ((stat >> 11) & 3u, page & 3u);
        dma_write(kDicr, kMaster | enable(2) | flag(2));
        ++page;
    }
    // The settings, the interrupt enables and the flag left here would reach later tests.
    gpu_reset_state(0);
    dma_write(kDicr, flag(2));
    i_stat = 0;
}

// An ordering table as a game builds it (OTC, then packets hung off some of its empty entries):
// the native route hands the GPU every packet in the list's order, and the empty entries still
// count as nodes, as one word each and in the rank. Each packet fills its own square
// with its own colour and then one shared square, so the shared square shows the last packet.
TEST_F(DmaGpuList, NativeRouteWalksAnOrderingTableWithPacketsInItsEntries) {
    constexpr uint32_t kBase = 0x4000, kEntries = 32, kPackets = 0x8000;
    struct Case {
        const char* name;
        std::vector<uint32_t> slots;  // entries given a packet, in the order the list meets them
    };
    const Case cases[] = {
        {"none", {}},
        {"scattered", {30, 17, 16, 3, 0}},
        {"top and bottom", {31, 0}},
        {"every entry", {}},
    };
    uint16_t* vram = gpu_get_vram_ptr();
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        const Case& c = cases[ci];
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> slots = c.slots;
        if (ci == 3)
            for (uint32_t s = kEntries; s-- > 0;) slots.push_back(s);
        gpu_reset_state(0);
        std::memset(vram, 0, 1024 * 64 * 2);
        run_otc(kBase + 4u * (kEntries - 1u), kEntries);
        dma_write(kDicr, kMaster | enable(2) | flag(2) | flag(6));
        uint32_t words = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            const uint32_t entry = kBase + 4u * slots[i], packet = kPackets + 0x40u * static_cast<uint32_t>(i);
            const uint32_t k = static_cast<uint32_t>(i + 1u), colour = (k & 31u) << 3 | (k >> 5) << 11;  // 15-bit k
            const uint32_t x = 16u * static_cast<uint32_t>(i % 64u);
            poke(packet, (6u << 24) | (peek(entry) & 0xFFFFFFu));
            poke(packet + 4, 0x02000000u | colour);
            poke(packet + 8, x);
            poke(packet + 12, (16u << 16) | 16u);
            poke(packet + 16, 0x02000000u | colour);
            poke(packet + 20, 48u << 16);
            poke(packet + 24, (16u << 16) | 16u);
            poke(entry, packet);
            words += 6;
        }
        const uint64_t t0 = psx_get_cycle_count();
        kick(kBase + 4u * (kEntries - 1u));
        const uint32_t nodes = kEntries + static_cast<uint32_t>(slots.size());
        EXPECT_GE(psx_get_cycle_count() - t0, nodes + words);  // the list's words, then the fills' drawing time
        EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
        const DmaGpuLinkedList* ll = dma_debug_gpu_linked_list();
        EXPECT_EQ(ll->nodes, nodes);
        EXPECT_EQ(ll->words, nodes + words);
        EXPECT_EQ(ll->rank, static_cast<int32_t>(kEntries - 1u));
        EXPECT_EQ(ll->fault, 0);
        for (size_t i = 0; i < slots.size() && i < 64; ++i)
            EXPECT_EQ(vram[16u * i], static_cast<uint16_t>(i + 1u)) << "packet " << i;
        EXPECT_EQ(vram[48u * 1024u], static_cast<uint16_t>(slots.size())) << "the shared square shows the last packet";
        dma_write(kDicr, kMaster | enable(2) | flag(2) | flag(6));
    }
    gpu_reset_state(0);
    dma_write(kDicr, flag(2));
    i_stat = 0;
}

}  // namespace
