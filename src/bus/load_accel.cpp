// The vsync query for argument -1, replayed natively instruction by instruction so guest time,
// the load-delay state and the instruction cache end as if the translated code had run.
#include "machine/load_accel.h"

#include "machine/cyc_step.h"

#include <cstdio>

#include "machine/native_contract.h"
#include "machine/interp_state.h"
#include "disc/cdrom.h"
#include "machine/interrupts.h"
#include "machine/load_timing.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/traps.h"
#include "machine/published.h"

namespace {

// Serves a guest call natively when it matches the expected mode and memory layout, and otherwise
// returns 0 before changing any guest register. An accepted call first runs horizon_skip, which
// may jump guest time forward for listed callers while a CD-ROM load is in progress. It then
// charges each replayed step, updates the registers and leaves the guest at its return address.
// The configuration, switches, site lists and counters are file-wide state shared by the entry
// points and the statistics functions.
constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kTimer1 = 0x1F801110u;
constexpr uint32_t kSeg = 0x80090000u;
constexpr uint32_t kHorizonMin = 65u;
constexpr uint32_t kHorizonMax = 1200000u;
enum : uint32_t { V0 = 2, V1 = 3, S0 = 16, S1 = 17, SP = 29, RA = 31 };
// Makes the register masks that the cycle steps take; r must be below 32.
constexpr uint32_t bit(uint32_t r) { return 1u << r; }

// A zero s_cfg_func means not configured, so psx_vsync_query_hle_try declines every call.
uint32_t s_cfg_func = 0, s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;
int32_t s_enabled = 1;
int32_t s_horizon_enabled = 1, s_extra_horizon_enabled = 1;
// When set, any return address qualifies and skips count in the main totals, but s_horizon_enabled
// must still be on.
int32_t s_horizon_any = 0;
uint32_t s_horizon_sites[PSX_VSYNC_HORIZON_MAX_SITES], s_extra_horizon_sites[PSX_VSYNC_HORIZON_MAX_SITES];
uint32_t s_horizon_site_count = 0, s_extra_horizon_site_count = 0;

// Each call adds one to s_calls and one to either s_handled or a single fallback counter, so those
// four add up to s_calls.
uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;

bool listed(const uint32_t* list, uint32_t n, uint32_t a) {
    for (uint32_t i = 0; i < n; ++i)
        if (list[i] == a) return true;
    return false;
}

void add_site(uint32_t* list, uint32_t* n, uint32_t a) {
    // Zero, duplicates and additions to a full list are dropped silently.
    if (a == 0 || *n >= PSX_VSYNC_HORIZON_MAX_SITES || listed(list, *n, a)) return;
    list[(*n)++] = a;
}


uint32_t load(CPUState* c, uint32_t addr, uint32_t rt, uint32_t base) {
    return psx_cyc_load_word_slow(c, addr, rt, bit(base));
}

void store(CPUState* c, uint32_t pc, uint32_t addr, uint32_t value, uint32_t src) {
    psx_cyc_step(c, bit(SP) | bit(src));
    // Published before the write because the interrupt-mask trace in the bus code records this
    // address as the storing instruction.
    published_set(g_debug_last_store_pc, pc);
    c->write_word(addr, value);
}

void horizon_skip(CPUState* c) {
    if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
    // The replay has not started yet, so RA still holds the caller's return address, which is what
    // the site lists contain.
    const uint32_t ra = c->gpr[RA];
    bool extra_only = false;
    if (!s_horizon_any && !listed(s_horizon_sites, s_horizon_site_count, ra)) {
        // The main list is tested first, so a site in both lists counts as a main hit.
        if (!s_extra_horizon_enabled || !listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra)) return;
        extra_only = true;
    }
    uint32_t d = cycles_to_next_event();
    // An event at most 64 cycles away is too near to be worth a skip, so the CD-ROM's own next
    // interrupt is tried instead. With d = 40 and that interrupt 30000 cycles away, 30000 cycles
    // are skipped; if it were 50 away, the range check below would reject it.
    if (d <= 64u) d = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (d < kHorizonMin || d > kHorizonMax) return;
    // This charges real guest time and may run device services, so it must come after every check
    // that can decline the skip.
    psx_advance_cycles(d);
    if (extra_only) {
        ++s_extra_horizon_hits;
        s_extra_horizon_cycles += d;
    } else {
        ++s_horizon_hits;
        s_horizon_cycles += d;
    }
}

}  // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache) {
    s_cfg_func = func;
    s_cfg_counter = counter;
    s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr;
    s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try(CPUState* cpu, uint32_t func) {
    if (s_cfg_func == 0 || func != s_cfg_func) return 0;
    return psx_vsync_query_hle_enter(cpu, func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState* c, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                              uint32_t timer1_cache) {
    ++s_calls;
    // Only the argument -1 in a0 is handled.
    if (!s_enabled || c->gpr[4] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (g_psx_precise_slice) {
        ++s_fallback_diagnostic;
        return 0;
    }
    // Both pointer words must hold the expected register addresses, because the replay below uses
    // those addresses as constants.
    if (c->read_word(gpustat_ptr) != kGpuStat || c->read_word(timer1_ptr) != kTimer1) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;

    horizon_skip(c);

    uint32_t* r = c->gpr;
    const uint32_t ra = r[RA], s0 = r[S0], s1 = r[S1];
    // The fetches are made at the 16-byte boundaries the replay reaches, in execution order, so
    // they must stay interleaved with the steps.
    psx_icache_fetch(c, f);
    psx_cyc_step(c, bit(V0));  // lui v0
    r[V0] = kSeg;
    r[V0] = load(c, gpustat_ptr, V0, V0);
    psx_cyc_step(c, bit(V1));  // lui v1
    r[V1] = kSeg;
    r[V1] = load(c, timer1_ptr, V1, V1);
    psx_icache_fetch(c, f + 16);
    psx_cyc_step(c, bit(SP));  // addiu sp, sp, -32
    r[SP] -= 32;
    const uint32_t sp = r[SP];
    store(c, f + 20, sp + 24, ra, RA);
    store(c, f + 24, sp + 20, s1, S1);
    store(c, f + 28, sp + 16, s0, S0);
    psx_icache_fetch(c, f + 32);
    // The next two loads only charge time: S0 and V0 are set to zero right after, so the loaded
    // values would be lost anyway.
    psx_cyc_load_word_timing_only(c, kGpuStat, S0, bit(V0));
    psx_cyc_load_word_timing_only(c, kTimer1, V0, bit(V1));
    psx_cyc_step(c, bit(S0));  // move s0, zero
    r[S0] = 0;
    psx_cyc_step(c, bit(V0));  // move v0, zero
    r[V0] = 0;
    psx_icache_fetch(c, f + 48);
    psx_cyc_step(c, bit(V1));  // lui v1
    r[V1] = kSeg;
    r[V1] = load(c, timer1_cache, V1, V1);
    psx_cyc_step(c, bit(V0) | bit(V1));  // subu v0, v0, v1
    r[V0] = r[V0] - r[V1];
    psx_cyc_step(c, bit(S1) | bit(V0));  // andi s1, v0, 0xFFFF
    // Keeps the low 16 bits of the difference: a cached value of 0x10 gives 0xFFFFFFF0, then
    // 0xFFF0. S1 is reloaded from the stack before returning.
    r[S1] = r[V0] & 0xFFFFu;
    psx_icache_fetch(c, f + 64);
    psx_check_interrupts_at(c, f + 64);
    // Control goes from f + 64 straight to f + 304; nothing between them is charged.
    psx_icache_fetch(c, f + 304);
    psx_cyc_step(c, bit(V0));  // lui v0
    r[V0] = kSeg;
    // This is the query's result, and V0 is not written again before the return.
    r[V0] = load(c, counter, V0, V0);
    psx_check_interrupts_at(c, f + 304);
    psx_icache_fetch(c, f + 320);
    // The saved registers come back from guest memory, not from the host copies, so the loads are
    // charged and see what the stack holds after the interrupt checks.
    r[RA] = load(c, sp + 24, RA, SP);
    r[S1] = load(c, sp + 20, S1, SP);
    r[S0] = load(c, sp + 16, S0, SP);
    psx_cyc_step(c, bit(SP));  // addiu sp, sp, 32
    r[SP] = sp + 32;
    psx_check_interrupts_at(c, r[RA]);
    c->pc = r[RA];
    return 1;
}

int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return s_extra_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on ? 1 : 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr) {
    add_site(s_horizon_sites, &s_horizon_site_count, addr);
}
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr) {
    add_site(s_extra_horizon_sites, &s_extra_horizon_site_count, addr);
}
// Only the counts are reset; old entries stay in the arrays but lookups stop at the count.
void psx_vsync_query_hle_clear_event_horizon_sites(void) { s_horizon_site_count = s_extra_horizon_site_count = 0; }

int psx_vsync_query_hle_stats_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // Writes the fields without enclosing braces, so the caller must supply them.
    const int n = std::snprintf(
        buf, size,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
        "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
        "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
        "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (unsigned long long)s_calls,
        (unsigned long long)s_handled, (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
        (unsigned long long)s_fallback_layout, s_horizon_site_count, (unsigned long long)s_horizon_hits,
        (unsigned long long)s_horizon_cycles, s_extra_horizon_site_count, (unsigned long long)s_extra_horizon_hits,
        (unsigned long long)s_extra_horizon_cycles);
    if (n < 0) return 0;
    // snprintf returns the length it wanted, so a cut-off result reports what was stored: a
    // 300-character text in a 64-byte buffer returns 63.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    // Either pointer may be null to leave that total out.
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

}  // extern "C"
