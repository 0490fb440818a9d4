/*
 * Copies counters and records out of the DMA, timer, serial, CD-ROM and interrupt modules and
 * formats them as JSON replies. Fixed sets of figures go out through one format call, while lists
 * are built piece by piece in a DumpBuf. The two ring dumps work on sequence numbers that keep
 * growing: a record sits at its number modulo the ring size, and the walk runs from older to
 * newer. Their loops stop early enough to leave space for the text that closes the JSON.
 */
#include "debug/device_status_cmds.h"

#include <cstdio>

#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "disc/cdrom.h"
#include "dma/dma.h"
#include "dma/dma_diag.h"
#include "gpu/gpu.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/timers.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

using cvx::debug::clamp_int;
using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// The default keeps a record with an unexpected kind in the dump instead of leaving the format a
// null string.
const char* trace_kind(uint32_t k) {
    switch (k) {
        case DMA_TRACE_START: return "start";
        case DMA_TRACE_DICR_WRITE: return "write";
        case DMA_TRACE_COMPLETE: return "complete";
        default: return "unknown";
    }
}

}  // namespace

extern "C" {

void handle_dma_state(int id, const char*) {
    DmaDebugState st{};
    dma_debug_get_state(&st);
    DmaGpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    DumpBuf b(4096);
    b.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, st.dpcr, st.dicr);
    // There are seven DMA channels, and an entry takes at most 143 characters, so the list ends
    // near 1100 and the position limit is not reached. The limit matters if fields are added,
    // because the GPU list figures and the cancel list still have to fit in the same 4096 bytes.
    for (int c = 0; c < 7 && b.pos <= 3903; ++c)
        b.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,\"remaining_words\":%u,"
              "\"cycles_accum\":%u}",
              c ? "," : "", c, st.ch[c].madr, st.ch[c].bcr, st.ch[c].chcr, st.ch[c].active, st.ch[c].remaining_words,
              st.ch[c].cycles_accum);
    b.add("],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
          "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
          (ull)ot.starts, (ull)ot.starts_dropped, (ull)ot.completes, (ull)ot.cancels, ot.nodes_last, ot.nodes_max,
          ot.words_last, ot.words_max, (ull)ot.cycles_last, (ull)ot.cycles_max, ot.active);
    b.add(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},"
          "\"gpu_ot_cancels\":[",
          (ull)ot.reads_total, (ull)ot.reads_in_walk, ot.cancel_ring_count, ot.initiator_pc);
    // Puts the cancel records in order, oldest first. Until eight have been written they start at
    // slot 0; after that the oldest sits where the next write would go. With a count of 11 the
    // walk begins at slot 3 and visits 3 to 7, then 0 to 2; with 5 it visits 0 to 4.
    const uint32_t c = ot.cancel_ring_count, shown = c < 8 ? c : 8, first = c >= 8 ? c % 8 : 0;
    for (uint32_t i = 0; i < shown && b.pos <= 3903; ++i) {
        const DmaGpuOtCancel& k = ot.cancel_ring[(first + i) % 8];
        b.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}", i ? "," : "",
              k.pc, k.chcr, k.nodes, k.words, k.cycles, k.polls);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_dma_trace_dump(int id, const char* line) {
    // Clamping to the ring size keeps the start computed below from falling before the oldest
    // record held, and the lower limit of 1 keeps the buffer size above zero.
    const int n = clamp_int(json_get_int(line, "count", 256), 1, static_cast<int>(DMA_TRACE_RING_SIZE));
    const size_t cap = static_cast<size_t>(n) * 512;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    const DmaTraceEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = total > DMA_TRACE_RING_SIZE ? total - DMA_TRACE_RING_SIZE : 0;
    uint64_t start = 0;
    // Testing n against the total first keeps the unsigned subtraction from wrapping. With 1000
    // records written and n at 256, the walk covers 744 to 999; with 100 written it starts at 0.
    if (static_cast<uint64_t>(n) < total) start = total - n > oldest ? total - n : oldest;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (ull)total, (ull)oldest);
    int emitted = 0;
    // An entry is begun only while more than 512 bytes of the buffer remain, which holds the
    // longest one, about 330 characters, and the closing text. A null ring gives an empty list.
    for (uint64_t s = start; ring && s < total && b.pos < cap - 256; ++s) {
        const DmaTraceEntry& e = ring[s % DMA_TRACE_RING_SIZE];
        // A slot that holds some other sequence number does not contain the record being looked
        // for, so it is passed over. The reply can therefore list fewer entries than asked for.
        if (e.seq != s) continue;
        b.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
              "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
              "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
              emitted ? "," : "", (ull)e.seq, e.frame, trace_kind(e.kind), static_cast<uint32_t>(e.channel), e.words,
              e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.i_stat_before, e.i_stat_after, e.func, e.pc);
        // Counts what was written, not what was visited: the comma before an entry depends on it,
        // so skipped records leave no stray separator.
        ++emitted;
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

void handle_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dma_hold_stats(int id, const char*) {
    uint64_t h[8] = {};
    const DmaGpuHoldRecord* ring = nullptr;
    // The accessor hands out the totals and the ring together; only the totals are used here. They
    // are read by position, and h[0] is the same count that handle_dma_hold_ring uses as its end
    // of sequence.
    dma_debug_get_gpu_hold(h, &ring);
    uint64_t nodes = 0, words = 0, nat[7] = {};
    dma_debug_host_draw(&nodes, &words);
    dma_debug_get_gpu_native(nat);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,"
        "\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu,\"host_draw_nodes\":%llu,"
        "\"host_draw_words\":%llu,\"native_lists\":%llu,\"native_nodes\":%llu,\"native_words\":%llu,"
        "\"native_direct_words\":%llu,\"native_observed_words\":%llu,\"native_service_requests\":%llu,"
        "\"native_fallbacks\":%llu}",
        id, (ull)s_frame_count, (ull)h[0], (ull)h[1], (ull)h[2], (ull)h[3], (ull)h[4], (ull)h[5], (ull)h[6], (ull)h[7],
        (ull)nodes, (ull)words, (ull)nat[0], (ull)nat[1], (ull)nat[2], (ull)nat[3], (ull)nat[4], (ull)nat[5],
        (ull)nat[6]);
}

void handle_dma_hold_ring(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", 256), 1, static_cast<int>(DMA_HOLD_RING_SIZE));
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    uint64_t h[8] = {};
    const DmaGpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(h, &ring);
    const uint64_t total = h[0];
    const uint64_t held = total < DMA_HOLD_RING_SIZE ? total : DMA_HOLD_RING_SIZE;
    // The window is the smallest of the records written, the ring size and the requested count.
    // With nothing written it is 0, and the loop below ends on its `s < total` test.
    const uint64_t n = held < static_cast<uint64_t>(count) ? held : static_cast<uint64_t>(count);
    const size_t cap = static_cast<size_t>(count) * 260;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int emitted = 0;
    // An entry is at most 250 characters, within the 260 budgeted for each record of the window.
    for (uint64_t s = total - n; ring && s < total && b.pos < static_cast<size_t>(n) * 260 - 4; ++s) {
        const DmaGpuHoldRecord& e = ring[s % DMA_HOLD_RING_SIZE];
        // The frame limits filter within the window already chosen; they do not move it. With 1000
        // records and a count of 256, only 744 to 999 are examined, so a match at 700 needs a
        // larger count. A negative limit leaves that side open, and both limits are inclusive.
        if (frame_lo >= 0 && e.frame < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && e.frame > static_cast<uint32_t>(frame_hi)) continue;
        b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
              "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
              emitted ? "," : "", (ull)e.seq, (ull)e.cycle, e.frame, e.held_cycles, e.words, e.steps, e.host_us, e.kick_pc,
              e.madr, e.in_exc, e.still_active);
        ++emitted;
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

void handle_timers_state(int id, const char*) {
    uint16_t values[3], targets[3];
    uint32_t modes[3], toggles[3], fracs[3];
    // Fills five parallel arrays in one call, with index i standing for the same timer in each.
    // The mode is cut to its low 13 bits when printed.
    timers_get_snapshot(values, modes, targets, toggles, fracs);
    DumpBuf b(512);
    b.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int i = 0; i < 3; ++i)
        b.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", i ? "," : "", i,
              values[i], modes[i] & 0x1FFFu, targets[i], static_cast<int32_t>(toggles[i]), fracs[i]);
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_cycles_to_next_event(int id, const char*) {
    // The four devices are asked with the same i_mask that the reply shows, so their figures can
    // be compared with each other and with the combined one.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, i_mask, cycles_to_next_event(), timers_cycles_to_irq(i_mask),
                          cdrom_cycles_to_irq(i_mask), dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

void handle_vblank_rate(int id, const char*) {
    // The generation number is sent as video_standard_changes, so a client comparing two replies
    // can tell whether the timing figures belong to the same setup.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
                          "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
                          id, (ull)g_vblank_raise_count, (ull)g_vblank_deliver_count, (ull)g_pollhack_vblank_count,
                          g_doff_min_last, g_doff_max_last, static_cast<uint32_t>(g_doff_cnt_last),
                          psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
                          g_psx_lines_per_frame, psx_video_timing_generation());
}

void handle_pace_state(int id, const char*) {
    uint64_t p[16] = {};
    sio_get_pace_state(p);
    static const char* const owners[] = {"none", "card", "pad"};
    // The sixteen values are read by position, so the order of arguments must follow the
    // accessor's layout. The two remaining counts, p[3] and p[6], are converted to signed so that
    // a negative one prints as such. The owner is checked before it indexes the names: 1 gives
    // "card", and 3 or more gives "unknown".
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
        "\"shift_active\":%llu,\"shift_remaining\":%lld,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%lld,"
        "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}",
        id, p[0] ? "cycle_paced" : "access_legacy", (ull)p[1], sio_timing_active(), (ull)p[2], (long long)p[3], (ull)p[4],
        (ull)p[5], (long long)p[6], p[7] < 3 ? owners[p[7]] : "unknown", (ull)p[8], (ull)p[9], (ull)p[10], (ull)p[11],
        (ull)p[12], (ull)p[13], (ull)p[14], (ull)p[15]);
}

}  // extern "C"
