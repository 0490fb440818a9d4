// GPU linked lists on channel 2: the DMA's walker operations and completion, the native route
// (whole list at once, one charge), the paced route with the CPU hold, host draw ranges, and
// their statistics. A list is always bounded: the native route cuts at DMA_GPU_LL_NODE_LIMIT
// nodes, and every loop that drives a paced walk without guest time (the hold and the
// render-pass drain) stops past kHoldNodeBound nodes.
#include <cstdlib>
#include <cstring>

#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "machine/event_trace.h"
#include "machine/gpu_timeline.h"
#include "gpu/gpu_dma.h"
#include "gpu/gpu_ports.h"
#include "dma/dma_internal.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/mod_hooks.h"
#include "machine/overlay_hooks.h"
#include "platform/clock.h"
#include "dma/gpu_ws_hooks.h"

namespace dma_core {
DmaGpuOtStats gpu_ot_stats;
uint32_t gpu_ot_polls_this_walk = 0;
uint64_t gpu_ot_start_cycle = 0;
}  // namespace dma_core

using namespace dma_core;

namespace {

constexpr uint32_t kHoldNodeBound = 0x7FFFFu;

struct NativeNode {
    uint32_t addr, header, word_index;
};

NativeNode* s_native_nodes = nullptr;
uint32_t s_native_node_capacity = 0;
uint32_t* s_native_words = nullptr;
uint32_t s_native_word_capacity = 0;

struct HostDrawRange {
    uint32_t base, size;
};
HostDrawRange s_host_draw[2];
const uint8_t* s_host_draw_view[2];
uint64_t s_host_draw_nodes = 0, s_host_draw_words = 0;

enum {
    kNativeLists, kNativeNodes, kNativeWords, kNativeDirectWords, kNativeObservedWords, kNativeServiceRequests,
    kNativeFallbacks
};
uint64_t s_native_stats[7];
uint64_t s_hold_stats[8];
DmaGpuHoldRecord s_hold_ring[DMA_HOLD_RING_SIZE];

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads as the walker does: a host draw range's view first, else the bus.
uint32_t ll_read(uint32_t a) {
    for (int i = 0; i < 2; ++i) {
        const HostDrawRange& r = s_host_draw[i];
        if (s_host_draw_view[i] && r.size >= 4 && r.base <= a && a - r.base <= r.size - 4)
            return le32(s_host_draw_view[i] + (a - r.base));
    }
    return psx_read_word(a);
}

inline uint32_t direct_read(uint32_t a) {
    if (a > 0x7FFFFFu) {
        if (const uint8_t* v = psx_mod_gpu_dma_read_view(a, 4)) return le32(v);
    }
    const uint8_t* ram = g_psx_ram;
    return ram ? le32(ram + (a & g_psx_ram_mask & 0x7FFFFCu)) : 0u;
}

// A resolved node address whose `words` words lie in RAM without passing its end (then word i
// reads as RAM at a + 4i, as direct_read reads it).
inline bool in_ram_whole(uint32_t a, uint32_t words) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest words copied as host words");
    return g_psx_ram && a < 0x800000u && static_cast<uint64_t>(a) + 4u * words <= static_cast<uint64_t>(g_psx_ram_mask) + 1u;
}

uint32_t polygon_words(uint32_t op) {
    const bool quad = op & 0x08u, gouraud = op & 0x10u, textured = op & 0x04u;
    static const uint8_t kTri[4] = {4, 7, 6, 9};    // flat, flat+tex, gouraud, gouraud+tex
    static const uint8_t kQuad[4] = {5, 9, 8, 12};
    const int k = (gouraud ? 2 : 0) + (textured ? 1 : 0);
    return quad ? kQuad[k] : kTri[k];
}

// A node a mod placed in a host draw range that holds only polygons and environment commands.
bool host_drawable(uint32_t a, uint32_t count, const uint32_t* words) {
    for (int i = 0; i < 2; ++i) {
        const HostDrawRange& r = s_host_draw[i];
        if (r.size < 4 || r.base > a || a - r.base > r.size - 4) continue;
        if (static_cast<uint64_t>(count + 1) * 4u > static_cast<uint64_t>(r.base) + r.size - a) return false;
        uint32_t k = 0;
        while (k < count) {
            const uint32_t op = words[k] >> 24;
            if (op >= 0xE1u && op <= 0xE6u) {
                k += 1;
            } else if (op >= 0x20u && op <= 0x3Fu) {
                const uint32_t n = polygon_words(op);
                if (n > count - k) return false;
                k += n;
            } else {
                return false;
            }
        }
        return true;
    }
    return false;
}

bool has_host_draw_range() { return s_host_draw[0].size != 0 || s_host_draw[1].size != 0; }

bool paced_route() { return psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen; }

template <typename T>
bool grow(T** buf, uint32_t* cap, uint64_t need) {
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : 1024u;
    while (c < need) c *= 2;
    if (c > 0xFFFFFFFFu) return false;
    void* p = std::realloc(*buf, c * sizeof(T));
    if (!p) return false;
    *buf = static_cast<T*>(p);
    *cap = static_cast<uint32_t>(c);
    return true;
}

void note_walk_totals() {
    DmaGpuOtStats& s = gpu_ot_stats;
    s.words_last = gpu_ll.words;
    s.nodes_last = gpu_ll.nodes;
    s.cycles_last = psx_get_cycle_count() - gpu_ot_start_cycle;
    if (s.nodes_last > s.nodes_max) s.nodes_max = s.nodes_last;
    if (s.words_last > s.words_max) s.words_max = s.words_last;
    if (s.cycles_last > s.cycles_max) s.cycles_max = s.cycles_last;
}

// The walker's operations as the DMA plugs them in.
uint32_t op_resolve(void*, uint32_t a) { return gpu_ll_resolve(a); }
uint32_t op_read(void*, uint32_t a) { return ll_read(a); }
void op_observe(void*, uint32_t a, uint32_t h) { gpu_ws_validate_linked_list_header(a, h); }
int op_begin(void*, uint32_t a, uint32_t n) {
    gpu_ws_validate_linked_list_node(a, n);
    gpu_set_gp0_linked_list_node(a, n);
    return 1;
}
void op_emit(void*, uint32_t a, uint32_t w) {
    gpu_set_gp0_source(a);
    gpu_write_gp0(w);
}
// MADR after a list ended by the terminator `end` (not 0xFFFFFF), as the console shows it.
uint32_t end_link_madr(uint32_t end) { return end == 0x800001u ? end : end & 0xFFFFFCu; }

void op_complete(void*, int fault) {
    ++gpu_ot_stats.completes;
    note_walk_totals();
    gpu_timeline_note(5, static_cast<int32_t>(gpu_ll.nodes), static_cast<int32_t>(gpu_ll.words));
    // The console leaves the terminator in MADR, word-aligned except for 0x800001, which it
    // leaves as it was read; one other than 0xFFFFFF also sets DICR's bus-error bit (15), which
    // holds the interrupt summary up until cleared.
    const uint32_t end = gpu_ll.next & kEndLink;
    const bool odd_end = !fault && end != kEndLink;
    channels[2].madr = fault ? gpu_ll.node : (odd_end ? end_link_madr(end) : kEndLink);
    gpu_ws_end_linked_list();
    complete_transfer(2);
    if (odd_end) set_bus_error();
}

void record_gpu_hold(uint64_t s0, int64_t t0, uint32_t w0, uint32_t steps) {
    const int64_t dt = cvx::platform::perf_counter_ticks() - t0;
    const int64_t freq = cvx::platform::perf_counter_frequency();
    const uint64_t us = (dt > 0 && freq > 0) ? static_cast<uint64_t>(dt) / static_cast<uint64_t>(freq) * 1000000u +
                                                   (static_cast<uint64_t>(dt) % static_cast<uint64_t>(freq)) * 1000000u /
                                                       static_cast<uint64_t>(freq)
                                             : 0;
    const bool in_exc = psx_get_in_exception() != 0;
    const uint32_t held = static_cast<uint32_t>(psx_get_cycle_count() - s0);
    const uint32_t words = gpu_ll.words - w0;
    const uint64_t count = s_hold_stats[0];
    DmaGpuHoldRecord& r = s_hold_ring[count % DMA_HOLD_RING_SIZE];
    r.seq = count;
    r.cycle = s0;
    r.held_cycles = held;
    r.words = words;
    r.steps = steps;
    r.host_us = us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.kick_pc = g_debug_last_store_pc;
    r.madr = channels[2].madr;
    r.in_exc = in_exc ? 1 : 0;
    r.still_active = gpu_ll.active;
    s_hold_stats[0] += 1;
    s_hold_stats[1] += held;
    s_hold_stats[2] += us;
    s_hold_stats[3] += words;
    s_hold_stats[4] += steps;
    if (in_exc) {
        s_hold_stats[5] += 1;
        s_hold_stats[6] += held;
        s_hold_stats[7] += us;
    }
}

void hold_depth_down() {
    if (psx_hr_gpu_hold_depth > 0) --psx_hr_gpu_hold_depth;
}

void native_route() {
    const bool careful = g_ls_mode || g_ds_recording || g_ram_read_watch_active;
    auto rd = [careful](uint32_t a) { return careful ? ll_read(a) : direct_read(a); };
    const uint64_t start_cycle = psx_get_cycle_count();
    const int64_t t0 = cvx::platform::perf_counter_ticks();
    const uint32_t first = gpu_ll_resolve(channels[2].madr);
    gpu_ws_native_list_begin();
    uint32_t node_count = 0, recorded = 0, word_index = 0, last_h = 0;
    uint64_t charge = 0, host_nodes = 0, host_words = 0;
    int32_t rank = -1;
    bool cut = false;
    // Node addresses are kept resolved: `first` and every link are resolved once, and a
    // resolved address resolves to itself.
    uint32_t a = first;
    for (;;) {
        const uint32_t h = rd(a);
        ++node_count;
        const uint32_t n = h >> 24;
        if (!grow(&s_native_words, &s_native_word_capacity, static_cast<uint64_t>(word_index) + n + 1))
            psx_fatal_halt("Native GPU submission allocation failed");
        uint32_t* w = s_native_words + word_index;
        // Most of an ordering table's nodes are empty links: nothing to copy, and nothing to hand
        // the GPU (its submission of an empty node returns at once), so they take no record.
        if (n != 0) {
            if (!grow(&s_native_nodes, &s_native_node_capacity, static_cast<uint64_t>(recorded) + 1))
                psx_fatal_halt("Native GPU submission allocation failed");
            s_native_nodes[recorded++] = NativeNode{a, h, word_index};
            if (!careful && in_ram_whole(a, n + 1u)) {
                // Below the mods' GPU area every word resolves to its own RAM word: one copy.
                std::memcpy(w, g_psx_ram + a + 4u, 4u * n);
            } else {
                for (uint32_t i = 0; i < n; ++i) w[i] = rd(gpu_ll_resolve(a + 4u + 4u * i));
            }
        }
        gpu_ws_native_list_node(a, h, w);
        if (has_host_draw_range() && host_drawable(a, n, w)) {
            ++host_nodes;
            host_words += n + 1;
        } else {
            charge += n + 1;
        }
        if (n == 0) rank = rank == -1 ? 0 : rank + 1;
        word_index += n;
        last_h = h;
        // Only the end marker or a link into the mods' GPU area can end the list.
        const uint32_t link = h & kEndLink;
        if (link == kEndLink || ((link & 0x800000u) && dma_gpu_ll_is_end(link))) break;
        a = gpu_ll_resolve(h & kEndLink);
        if (node_count >= DMA_GPU_LL_NODE_LIMIT) {
            cut = true;  // a = the first node not walked
            break;
        }
    }
    gpu_ws_native_list_end();
    gpu_ws_begin_linked_list();
    dma_gpu_ll_start(&gpu_ll, first, DMA_GPU_LL_NODE_LIMIT);
    gpu_timeline_note(4, static_cast<int32_t>(first), 0);
    event_ring_record_aux(8, 2, channels[2].chcr);
    ++gpu_ot_stats.starts;
    gpu_ot_start_cycle = start_cycle;
    gpu_ot_polls_this_walk = 0;

    for (uint32_t i = 0; i < recorded; ++i) {
        const NativeNode& nd = s_native_nodes[i];
        gpu_submit_gp0_node(nd.addr, nd.header >> 24, s_native_words + nd.word_index);
    }

    const uint32_t last_n = last_h >> 24;
    gpu_ll.active = 0;
    gpu_ll.phase = DMA_GPU_LL_PHASE_IDLE;
    gpu_ll.emit = 1;
    gpu_ll.fault = cut ? 1 : 0;
    gpu_ll.start = first;
    gpu_ll.node = a;
    gpu_ll.next = last_h & kEndLink;
    gpu_ll.count = gpu_ll.index = last_n;
    gpu_ll.step_wait = 0;
    gpu_ll.nodes = node_count;
    gpu_ll.limit = DMA_GPU_LL_NODE_LIMIT;
    gpu_ll.words = word_index + node_count;
    gpu_ll.rank = rank;

    s_host_draw_nodes += host_nodes;
    s_host_draw_words += host_words;
    const uint64_t all = static_cast<uint64_t>(word_index) + node_count;
    s_native_stats[kNativeLists] += 1;
    s_native_stats[kNativeNodes] += node_count;
    s_native_stats[kNativeWords] += all;
    s_native_stats[careful ? kNativeObservedWords : kNativeDirectWords] += all;

    ++psx_hr_gpu_hold_depth;
    // At most 0x40000 nodes of at most 256 words each: the charge fits in 32 bits.
    if (charge) psx_advance_cycles(static_cast<uint32_t>(charge));
    psx_devices_service_to_now_cause(PSX_SERVICE_CAUSE_GPU_LIST_STEP);
    hold_depth_down();
    ++s_native_stats[kNativeServiceRequests];

    op_complete(nullptr, cut ? 1 : 0);
    record_gpu_hold(start_cycle, t0, 0, charge > 0 ? 1u : 0u);
}

// Holds the CPU while a running paced walk ends, charging its cycles step by step.
void hold() {
    const uint64_t s0 = psx_get_cycle_count();
    const int64_t t0 = cvx::platform::perf_counter_ticks();
    const uint32_t w0 = gpu_ll.words;
    ++psx_hr_gpu_hold_depth;
    uint32_t iterations = 0;
    while (gpu_ll.active && (channels[2].chcr & kChcrStart) && channel_enabled(2) && gpu_ll.nodes <= kHoldNodeBound) {
        const uint32_t mark = gpu_ll.words;
        if (has_host_draw_range() && gpu_ll.phase >= 1 && gpu_ll.phase <= 3) {
            const uint32_t a = gpu_ll_resolve(gpu_ll.node);
            const uint32_t h = ll_read(a);
            const uint32_t n = h >> 24;
            uint32_t w[255];
            for (uint32_t i = 0; i < n; ++i) w[i] = ll_read(gpu_ll_resolve(a + 4u + 4u * i));
            uint32_t steps = 0;
            if (gpu_ll.phase == 1)
                steps = n + 1;
            else if (gpu_ll.index < gpu_ll.count)
                steps = gpu_ll.count - gpu_ll.index;
            if (steps && host_drawable(a, n, w)) {
                dma_gpu_ll_advance(&gpu_ll, steps, &gpu_ll_ops, nullptr);
                ++s_host_draw_nodes;
                s_host_draw_words += gpu_ll.words - mark;
                if (gpu_ll.words != mark) continue;
            }
        }
        const uint32_t c = dma_gpu_ll_cycles_to_event(&gpu_ll);
        psx_advance_cycles(c);
        ++iterations;
        psx_devices_service_to_now_cause(PSX_SERVICE_CAUSE_GPU_LIST_STEP);
        if (!gpu_ll.active || gpu_ll.words == mark) break;
    }
    hold_depth_down();
    record_gpu_hold(s0, t0, w0, iterations);
}

}  // namespace

namespace dma_core {

const DmaGpuLlOps gpu_ll_ops = {op_resolve, op_read, op_observe, op_begin, op_emit, op_complete};

uint32_t gpu_ll_resolve(uint32_t addr) { return psx_mod_gpu_dma_resolve_address(addr); }

void gpu_list_start() {
    DmaChannelRegs& r = channels[2];
    ++g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, 1);
    g_dma_cur_ch = 2;
    ch_initiator_pc[2] = g_dma_initiator_pc = g_debug_last_store_pc;
    g_dma_cur_madr = r.madr;
    g_dma_cur_bcr = r.bcr;
    bool drain = true;
    if (!(r.chcr & 1u)) {
        complete_transfer(2);
        drain = false;
    } else if (gpu_ll.active) {
        ++s_native_stats[kNativeFallbacks];
        ++gpu_ot_stats.starts_dropped;
    } else if (paced_route()) {
        ++s_native_stats[kNativeFallbacks];
        const uint32_t first = gpu_ll_resolve(r.madr);
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(first);
        dma_gpu_ll_start(&gpu_ll, first, DMA_GPU_LL_NODE_LIMIT);
        gpu_timeline_note(4, static_cast<int32_t>(first), 0);
        event_ring_record_aux(8, 2, r.chcr);
        ++gpu_ot_stats.starts;
        gpu_ot_polls_this_walk = 0;
        gpu_ot_start_cycle = psx_get_cycle_count();
    } else {
        native_route();
        drain = false;
    }
    if (drain) {
        // A render pass takes the list without guest time; the node bound keeps a circular
        // list from holding the pass forever.
        while (g_psx_render_pass_active && gpu_ll.active && gpu_ll.nodes <= kHoldNodeBound)
            dma_gpu_ll_advance(&gpu_ll, 0x10000u, &gpu_ll_ops, nullptr);
        if (!paced_route()) hold();
    }
    --g_dma_exec_depth;
    psx_ram_store_switch_set(PSX_RSS_DMA_EXEC, g_dma_exec_depth != 0);
    g_dma_cur_ch = -1;
}

void gpu_list_cancel() {
    note_walk_totals();
    DmaGpuOtStats& s = gpu_ot_stats;
    DmaGpuOtCancel& c = s.cancel_ring[s.cancel_ring_count % 8u];
    c.pc = g_debug_last_store_pc;
    c.chcr = channels[2].chcr;
    c.nodes = gpu_ll.nodes;
    c.words = gpu_ll.words;
    c.cycles = s.cycles_last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s.cycles_last);
    c.polls = gpu_ot_polls_this_walk;
    ++s.cancel_ring_count;
    ++s.cancels;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&gpu_ll);
}

void gpu_list_reset() {
    std::free(s_native_nodes);
    std::free(s_native_words);
    s_native_nodes = nullptr;
    s_native_words = nullptr;
    s_native_node_capacity = s_native_word_capacity = 0;
    std::memset(s_host_draw, 0, sizeof s_host_draw);
    s_host_draw_view[0] = s_host_draw_view[1] = nullptr;
}

}  // namespace dma_core

extern "C" {

int psx_mod_set_host_gpu_draw_range(uint32_t i, uint32_t a, uint32_t s) {
    if (i > 1 || a > 0xBFFFFFFFu || psx_mod_host_output_scope()) return 0;
    const uint8_t* view = nullptr;
    if (s > 0) {
        if ((a & 3u) || (s & 3u)) return 0;
        view = psx_mod_gpu_dma_read_view(a, s);
        if (!view) return 0;
    }
    s_host_draw[i] = HostDrawRange{a & 0xFFFFFFu, s};
    s_host_draw_view[i] = view;
    return 1;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
    if (!out) return;
    *out = gpu_ot_stats;
    out->active = gpu_ll.active;
    out->initiator_pc = ch_initiator_pc[2];
}

void dma_debug_get_gpu_native(uint64_t out[7]) {
    if (out) std::memcpy(out, s_native_stats, sizeof s_native_stats);
}

void dma_debug_get_gpu_hold(uint64_t stats[8], const DmaGpuHoldRecord** ring) {
    if (stats) std::memcpy(stats, s_hold_stats, sizeof s_hold_stats);
    if (ring) *ring = s_hold_ring;
}

void dma_debug_host_draw(uint64_t* nodes, uint64_t* words) {
    if (nodes) *nodes = s_host_draw_nodes;
    if (words) *words = s_host_draw_words;
}

const DmaGpuLinkedList* dma_debug_gpu_linked_list(void) { return &gpu_ll; }

}  // extern "C"
