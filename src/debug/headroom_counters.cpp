/*
 * Collects 120 running work counters from the CPU, interrupt, DMA, PGXP, SPU and memory modules
 * into one array and turns them into counts per frame. psx_headroom_record_frame reads the totals,
 * subtracts those of the frame before and files the result in a ring; handle_hr_counters answers
 * with the live totals and a slice of that ring as JSON. A counter is known only by its index, so
 * live_counts and psx_headroom_field_names have to keep the same order. The shared statics carry
 * no lock.
 */
#include "debug/headroom_counters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fntrace.h"
#include "core/native_inline.h"
#include "core/static_code_validity.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/diag_text.h"
#include "dma/dma_diag.h"
#include "gte/pgxp_debug.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "spu/spu.h"

namespace {

// Record n lives in slot n % PSX_HEADROOM_HISTORY. s_seq is the number of the next record, so the
// newest held one is s_seq - 1.
HeadroomFrame s_history[PSX_HEADROOM_HISTORY];
uint64_t s_seq = 0;
// Raw totals at the last recorded frame. They start at zero, so the first record holds everything
// counted since the program started.
uint64_t s_prev[PSX_HEADROOM_FIELDS];
void (*s_source)(uint64_t*) = nullptr;

// Fills c with cumulative totals. The array is cleared first, so a test source may set just the
// fields it cares about.
void live_counts(uint64_t c[PSX_HEADROOM_FIELDS]) {
    std::memset(c, 0, sizeof(uint64_t) * PSX_HEADROOM_FIELDS);
    if (s_source) {
        s_source(c);
        return;
    }
    c[0] = g_disp_tail_seq;
    uint64_t entry = 0, fast_sr = 0, fast_none = 0, checks = 0, eval = 0, delivered = 0;
    psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &checks, &eval, &delivered);
    // One entry count feeds three fields: block_edges, slow_edges and check_irq always show the
    // same number.
    c[1] = c[2] = c[3] = entry;
    c[4] = psx_hr_interrupt_at_calls;
    c[5] = fast_sr;
    c[6] = fast_none;
    c[7] = checks;
    c[8] = eval;
    c[9] = delivered;
    c[10] = psx_device_service_calls;
    for (int i = 0; i < 4; ++i) c[11 + i] = psx_hr_service_requests[i];
    for (int i = 0; i < 10; ++i) c[15 + i] = psx_hr_service_deadlines[i];
    // The callee writes straight into the array from field 25 on. Twelve fields are set aside for
    // it, since the PGXP group starts at 37; writing more would spill into that group. The same
    // holds for the other calls that are handed an address inside c.
    psx_direct_memory_get_stats(&c[25]);
    // Sized by the PGXP module's own count so that the call can write its full set; the first 12
    // values are kept, so that count must not fall below 12.
    uint64_t pgxp[PGXP_HOOK_STAT_COUNT];
    pgxp_get_hook_stats(pgxp);
    for (int i = 0; i < 12; ++i) c[37 + i] = pgxp[i];
    dma_debug_get_gpu_hold(&c[49], nullptr);
    dma_debug_get_gpu_native(&c[57]);
    PsxStaticCallStats sc{};
    psx_static_call_get_stats(&sc);
    c[64] = sc.validity_queries;
    c[65] = sc.validity_hits;
    c[66] = sc.validity_verifies;
    c[67] = sc.fast_entries;
    c[68] = sc.fast_misses;
    c[69] = dirty_ram_text_compare_calls();
    c[70] = g_spu_render_blocks;
    c[71] = g_spu_sample_deadline_queries;
    c[72] = g_spu_sample_enabled_queries;
    c[73] = 0;  // the SPU keeps no count of sample pumps
    psx_memory_get_width_stats(&c[74]);
    for (int i = 0; i < 3; ++i) c[110 + i] = psx_hr_runtime_fast_loads[i];
    c[113] = psx_hr_gpu_hold_implicit_services;
    for (int i = 0; i < 6; ++i) c[114 + i] = psx_hr_bus_callbacks[i];
}

}  // namespace

extern "C" {

// Entry i names counts[i]: mem_callback_load_u8 is entry 114, which live_counts fills from
// psx_hr_bus_callbacks[0]. A new counter needs its name at the same position and a larger
// PSX_HEADROOM_FIELDS. A forgotten name at the end would be a null pointer handed to %s.
const char* const psx_headroom_field_names[PSX_HEADROOM_FIELDS] = {
    "dispatch", "block_edges", "slow_edges", "check_irq", "check_irq_at", "irq_fast_sr", "irq_fast_none", "irq_mid",
    "irq_eval", "irq_deliver", "dev_svc", "service_request_other", "service_request_gpu_hold",
    "service_request_mmio", "service_request_observation", "deadline_vblank", "deadline_timer", "deadline_cd",
    "deadline_dma", "deadline_sio", "deadline_spu", "deadline_cap", "deadline_cycle_sample", "deadline_unknown",
    "service_before_deadline", "load_inline_ram", "load_inline_scratch", "load_helper_ram", "load_helper_scratch",
    "load_helper_mmio", "load_helper_other", "store_inline_ram", "store_inline_scratch", "store_helper_ram",
    "store_helper_scratch", "store_helper_mmio", "store_helper_other", "pgxp_alu", "pgxp_load", "pgxp_store",
    "pgxp_cop2", "pgxp_muldiv", "pgxp_plain_batches", "pgxp_plain_registers", "pgxp_native_words_captured",
    "pgxp_native_words_published", "pgxp_native_sxy_imports", "pgxp_native_clobbers", "pgxp_native_gpr_imports",
    "dma_holds", "dma_hold_cycles", "dma_hold_host_us", "dma_hold_words", "dma_hold_steps", "dma_exc_holds",
    "dma_exc_hold_cycles", "dma_exc_hold_host_us", "native_lists", "native_nodes", "native_words",
    "native_direct_words", "native_observed_words", "native_service_requests", "native_fallbacks",
    "validity_queries", "validity_hits", "validity_verifies", "static_fast_entries", "static_fast_misses",
    "text_memcmp_calls", "spu_render_blocks", "spu_sample_queries", "spu_sample_checks", "spu_sample_pumps",
    "mem_inline_load_ram_u8", "mem_inline_load_ram_u16", "mem_inline_load_ram_u32", "mem_inline_load_scratch_u8",
    "mem_inline_load_scratch_u16", "mem_inline_load_scratch_u32", "mem_inline_store_ram_u8",
    "mem_inline_store_ram_u16", "mem_inline_store_ram_u32", "mem_inline_store_scratch_u8",
    "mem_inline_store_scratch_u16", "mem_inline_store_scratch_u32", "mem_helper_load_ram_u8",
    "mem_helper_load_ram_u16", "mem_helper_load_ram_u32", "mem_helper_load_scratch_u8",
    "mem_helper_load_scratch_u16", "mem_helper_load_scratch_u32", "mem_helper_load_mmio_u8",
    "mem_helper_load_mmio_u16", "mem_helper_load_mmio_u32", "mem_helper_load_other_u8", "mem_helper_load_other_u16",
    "mem_helper_load_other_u32", "mem_helper_store_ram_u8", "mem_helper_store_ram_u16", "mem_helper_store_ram_u32",
    "mem_helper_store_scratch_u8", "mem_helper_store_scratch_u16", "mem_helper_store_scratch_u32",
    "mem_helper_store_mmio_u8", "mem_helper_store_mmio_u16", "mem_helper_store_mmio_u32",
    "mem_helper_store_other_u8", "mem_helper_store_other_u16", "mem_helper_store_other_u32",
    "mem_runtime_fast_load_ram_u8", "mem_runtime_fast_load_ram_u16", "mem_runtime_fast_load_ram_u32",
    "service_gpu_hold_implicit", "mem_callback_load_u8", "mem_callback_load_u16", "mem_callback_load_u32",
    "mem_callback_store_u8", "mem_callback_store_u16", "mem_callback_store_u32",
};

// Gives totals, not differences. The sequence number and the reset bits are zero because they have
// a meaning only in a history record.
void psx_headroom_totals(HeadroomFrame* out) {
    if (!out) return;
    out->seq = 0;
    out->frame = s_frame_count;
    out->cycles = psx_get_cycle_count();
    out->resets[0] = out->resets[1] = 0;
    live_counts(out->counts);
}

// Takes the totals directly into the ring slot, then replaces each one by its difference, so no
// second copy of the array is needed.
void psx_headroom_record_frame(void) {
    const uint64_t n = s_seq;
    HeadroomFrame* slot = &s_history[n % PSX_HEADROOM_HISTORY];
    psx_headroom_totals(slot);
    // psx_headroom_totals has just set the number to 0, so it can be filled in only after that
    // call.
    slot->seq = n;
    for (int i = 0; i < PSX_HEADROOM_FIELDS; ++i) {
        const uint64_t h = slot->counts[i];
        const uint64_t p = s_prev[i];
        // The raw total is saved before the slot's value is overwritten by the difference; the
        // next frame subtracts from it.
        s_prev[i] = h;
        // A total that went down means the counter was restarted. From 100 to 130 the record holds
        // 30; from 100 to 20 it holds 20, the count since the restart, and the field's reset bit
        // is set. Field 70 uses bit 6 of resets[1]; the two words have room for 128 fields.
        if (h < p)
            slot->resets[i / 64] |= 1ull << (i % 64);
        else
            slot->counts[i] = h - p;
    }
    s_seq = n + 1;
}

uint64_t psx_headroom_sequence(void) { return s_seq; }

int psx_headroom_get(uint64_t n, HeadroomFrame* out) {
    // With 5,000 records made, 904 to 4,999 are held. The first test also keeps the unsigned
    // subtraction from wrapping. A null out just asks whether the record is there.
    if (n >= s_seq || s_seq - n > PSX_HEADROOM_HISTORY) return 0;
    if (out) *out = s_history[n % PSX_HEADROOM_HISTORY];
    return 1;
}

int psx_headroom_enabled(void) { return 1; }

void psx_headroom_set_source_for_test(void (*source)(uint64_t*)) { s_source = source; }

void psx_headroom_reset_for_test(void) {
    // The old slots keep their contents but cannot be reached while s_seq is 0. A test source
    // stays installed.
    s_seq = 0;
    std::memset(s_prev, 0, sizeof s_prev);
}

// Without n or frames the reply carries the live totals and an empty history. A positive frames
// wins over both n and from.
void handle_hr_counters(int id, const char* line) {
    const int n_key = json_get_int(line, "n", 0);
    const int frames = json_get_int(line, "frames", 0);
    const int from = json_get_int(line, "from", -1);
    HeadroomFrame live;
    psx_headroom_totals(&live);
    const uint64_t s = s_seq;
    const uint64_t oldest = s > PSX_HEADROOM_HISTORY ? s - PSX_HEADROOM_HISTORY : 0;
    uint64_t start;
    int64_t n = n_key;
    if (frames > 0) {
        // With s at 5,000, frames 60 starts at 4,940. A request reaching further back than the
        // ring starts at the oldest record. At most 128 records are sent, beginning with the
        // earliest; history_next is the from value for the next part.
        start = (s >= static_cast<uint64_t>(frames) && s - static_cast<uint64_t>(frames) >= oldest)
                    ? s - static_cast<uint64_t>(frames)
                    : oldest;
        n = frames;
    } else {
        start = from < 0 ? oldest : static_cast<uint64_t>(from);
        if (start < oldest) start = oldest;
    }
    // A start beyond the newest record is pulled back to s, so s - history_from cannot wrap and
    // the history is simply empty.
    const uint64_t history_from = start < s ? start : s;
    uint64_t k = n < 0 ? 0 : (n > 128 ? 128 : static_cast<uint64_t>(n));
    if (k > s - history_from) k = s - history_from;
    // One record needs at most 120 numbers of 20 digits with commas, 2,520 bytes, plus its short
    // head. The fixed part holds the live totals, the coverage text and the field names, which are
    // written twice.
    const size_t cap = static_cast<size_t>(k) * 3072 + 16384;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    size_t pos = 0;
    diag_append(buf, cap, &pos,
           "{\"id\":%d,\"ok\":true,\"schema\":1,\"enabled\":%s,\"frame\":%llu,\"cycles\":%llu,\"seq\":%llu,"
           "\"oldest\":%llu,\"capacity\":%u,\"history_from\":%llu,\"history_next\":%llu,\"history_limit\":128,",
           id, "true", (unsigned long long)live.frame, (unsigned long long)live.cycles, (unsigned long long)s,
           (unsigned long long)oldest, PSX_HEADROOM_HISTORY, (unsigned long long)history_from,
           (unsigned long long)(history_from + k));
    for (int i = 0; i < PSX_HEADROOM_FIELDS; ++i)
        diag_append(buf, cap, &pos, "\"%s\":%llu,", psx_headroom_field_names[i], (unsigned long long)live.counts[i]);
    diag_append(buf, cap, &pos,
           "\"memory_supported\":%s,\"canonical_memory_supported\":true,\"coverage\":{\"memory\":\"legacy12 "
           "generated-site totals; canonical/inline widths are disjoint value paths; callback dispatch widths are "
           "separate work\",\"memory_widths\":\"native inline RAM/scratch, canonical psx_read/write helper entries, "
           "legacy runtime fast RAM; u8/u16/u32\",\"callback_widths\":\"maintained CPU store macros and "
           "native-span/overlay fallback dispatches share host history; u8/u16/u32, backing region opaque; "
           "forwarding dispatch and canonical helper work are separate, not additive "
           "accesses\",\"helper_sources\":\"CPU, BIOS, interpreter, host and device callers of canonical helpers; "
           "observer/replay entries count even if substituted/refused\",\"callers\":\"schema2 host samples carry "
           "last-entered guest function and exception; group helper time by guest "
           "operation\",\"gpu_hold\":\"explicit drains and implicit catch-up inside synchronous GPU hold; implicit "
           "count is a subset\",\"deadline\":\"earliest advertised at service entry; ties keep scheduler "
           "priority\",\"block_edges\":\"logical IRQ observations; native excludes "
           "frozen/replay\"},\"excluded\":[\"untraced raw peeks\",\"direct host/device buffer "
           "access\"],\"missing\":[\"private callback calls outside maintained CPU bus helpers\"],\"fields\":[",
           "true");
    // History records carry bare arrays, so a client needs this list to tell which number is
    // which.
    for (int i = 0; i < PSX_HEADROOM_FIELDS; ++i)
        diag_append(buf, cap, &pos, "%s\"%s\"", i ? "," : "", psx_headroom_field_names[i]);
    diag_append(buf, cap, &pos, "],\"history\":[");
    for (uint64_t r = 0; r < k; ++r) {
        HeadroomFrame rec;
        if (!psx_headroom_get(history_from + r, &rec)) continue;
        // The reset masks go out as hexadecimal strings, because a JSON reader that uses doubles
        // cannot hold every 64-bit number exactly.
        diag_append(buf, cap, &pos,
               "%s{\"seq\":%llu,\"frame\":%llu,\"cycles\":%llu,\"resets\":[\"0x%llX\",\"0x%llX\"],\"counts\":[",
               r ? "," : "", (unsigned long long)rec.seq, (unsigned long long)rec.frame,
               (unsigned long long)rec.cycles, (unsigned long long)rec.resets[0], (unsigned long long)rec.resets[1]);
        for (int i = 0; i < PSX_HEADROOM_FIELDS; ++i)
            diag_append(buf, cap, &pos, "%s%llu", i ? "," : "", (unsigned long long)rec.counts[i]);
        diag_append(buf, cap, &pos, "]}");
    }
    diag_append(buf, cap, &pos, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

}  // extern "C"
