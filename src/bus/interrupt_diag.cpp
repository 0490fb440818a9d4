// Interrupt diagnostics (the delivery's ring and counters) and snapshot safety.
#include "machine/interrupt_diag.h"

#include <cstdio>
#include <cstring>

#include "machine/debug_hooks.h"
#include "machine/dispatch_state.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/mod_entry.h"
#include "machine/call_units.h"
#include "machine/published.h"

extern "C" {

// The record with sequence number s sits in slot s & kRingMask, so once the ring is full each new
// record overwrites the oldest one.
PsxIrqCtxEntry g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
// Number the next record will get, and so also the count of records begun since the last reset. It
// keeps growing past the ring size; only the slot index is masked.
uint64_t g_irqctx_seq = 0;

uint64_t g_irq_deliver_count = 0, g_vblank_deliver_count = 0, g_cdrom_deliver_count = 0;
uint64_t exception_entries_total = 0, exception_reentry_blocks = 0;
uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
uint64_t g_exc_exits_total = 0, g_exc_cycles_total = 0;
// Slots 0 to 10 match the interrupt line's bit number, and slot 11 takes the exits where no line
// was pending.
uint64_t g_exc_src_deliveries[12], g_exc_src_cycles[12];
uint64_t s_irq_path_entry = 0, s_irq_path_eval = 0, s_irq_path_fast_none = 0, s_irq_path_fast_sr = 0;
uint64_t s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0, s_skip_nested = 0;
uint64_t total_checks = 0;
uint32_t s_fast_maintenance = 0;
uint64_t psx_hr_interrupt_at_calls = 0;

}  // extern "C"

namespace {

// Starts with every hook null, so each use has to test the pointer before calling through it.
PsxIrqDeliveryHooks s_delivery = {};
PsxIrqResumeContextHooks s_resume_ctx = {};
int32_t s_snapshot_host_call_depth = 0;

// Masking stands in for a modulo only while the ring size is a power of two.
constexpr uint32_t kRingMask = PSX_IRQCTX_RING_SIZE - 1;
// Drops the top three address bits, so the same location seen through different segments compares
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// Without a hook the site is 0, which the snapshot test takes as not being at a pump site.
int32_t pump_site() { return s_resume_ctx.pump_site ? s_resume_ctx.pump_site() : 0; }
uint32_t safe_resume_pc() { return s_resume_ctx.safe_resume_pc ? s_resume_ctx.safe_resume_pc() : 0; }

}  // namespace

extern "C" {

// The table is copied, so the caller's struct need not outlive the call. Null clears every hook.
void psx_irq_set_delivery_hooks(const PsxIrqDeliveryHooks* hooks) {
    s_delivery = hooks ? *hooks : PsxIrqDeliveryHooks{};
}

void psx_irq_set_resume_context_hooks(const PsxIrqResumeContextHooks* hooks) {
    s_resume_ctx = hooks ? *hooks : PsxIrqResumeContextHooks{};
}

// Points at the live copy, so a later set call changes what a holder of this pointer sees.
const PsxIrqDeliveryHooks* psx_irq_delivery_hooks(void) { return &s_delivery; }
const PsxIrqResumeContextHooks* psx_irq_resume_context_hooks(void) { return &s_resume_ctx; }

// Claims the next slot and stamps the state known at entry; the remaining fields are left zero for
// the caller to fill in through the returned pointer. That pointer refers to this record only
// until the ring comes round to the slot again.
PsxIrqCtxEntry* psx_irqctx_begin(void) {
    PsxIrqCtxEntry* e = &g_irqctx_ring[g_irqctx_seq & kRingMask];
    std::memset(e, 0, sizeof *e);
    e->seq = g_irqctx_seq;
    e->cycle = psx_get_cycle_count();
    e->frame = static_cast<uint32_t>(s_frame_count);
    e->i_stat = i_stat;
    e->i_mask = i_mask;
    e->vblank = static_cast<int32_t>(i_stat & i_mask & 1u);
    e->cdrom_dma_active = dma_cdrom_transfer_active();
    e->dma_depth = g_dma_exec_depth;
    ++g_irqctx_seq;
    return e;
}

PsxIrqCtxEntry* psx_irqctx_latest(void) {
    if (g_irqctx_seq == 0) return nullptr;
    return &g_irqctx_ring[(g_irqctx_seq - 1) & kRingMask];
}

// Charges the full cycle cost to every pending line, so the per-source sums can exceed the total.
// With pending 0x5 and 300 cycles, slots 0 and 2 each gain 300 while g_exc_cycles_total gains 300
// once.
void psx_irq_diag_note_exit(uint32_t pending, uint64_t cycles) {
    ++g_exc_exits_total;
    g_exc_cycles_total += cycles;
    pending &= 0x7FFu;
    if (pending == 0) {
        ++g_exc_src_deliveries[11];
        g_exc_src_cycles[11] += cycles;
        return;
    }
    for (int n = 0; n <= 10; ++n) {
        if (pending & (1u << n)) {
            ++g_exc_src_deliveries[n];
            g_exc_src_cycles[n] += cycles;
        }
    }
}

void psx_irq_diag_reset(void) {
    std::memset(g_irqctx_ring, 0, sizeof g_irqctx_ring);
    g_irqctx_seq = 0;
    g_cdrom_deliver_count = 0;
    published_set(g_vblank_deliver_count, 0);
    published_set(g_irq_deliver_count, 0);
    published_set(exception_entries_total, 0);
    published_set(exception_reentry_blocks, 0);
    g_nestgate_depth = g_nestgate_rfepend = g_nestgate_escreason = g_nestgate_iec = 0;
    g_exc_exits_total = g_exc_cycles_total = 0;
    std::memset(g_exc_src_deliveries, 0, sizeof g_exc_src_deliveries);
    std::memset(g_exc_src_cycles, 0, sizeof g_exc_src_cycles);
    s_irq_path_entry = s_irq_path_eval = s_irq_path_fast_none = s_irq_path_fast_sr = 0;
    s_need_defer = s_need_irq = s_skip_none = s_skip_sr = s_skip_cooldown = s_skip_nested = 0;
    published_set(total_checks, 0);
    s_fast_maintenance = 0;
    psx_hr_interrupt_at_calls = 0;
}

// Restarts just the check counters; the ring and the delivery totals run on across a state load.
void psx_irq_diag_reset_after_restore(void) {
    published_set(total_checks, 0);
    s_fast_maintenance = 0;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* eval, uint64_t* delivered) {
    if (entry) *entry = s_irq_path_entry;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none;
    if (checks) *checks = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (delivered) *delivered = g_irq_deliver_count;
}

void psx_get_freeze_diag(uint64_t* checks, int32_t* dispatches, int32_t* in_exception,
                         uint32_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks) {
    // Read by the freeze heartbeat's thread while the emulator thread runs: relaxed loads, and
    // the committed cycle count rather than psx_get_cycle_count (whose open batch only the
    // emulator thread may read).
    if (checks) *checks = published_get(total_checks);
    if (dispatches) *dispatches = published_get(dispatch_count);
    if (in_exception) *in_exception = psx_get_in_exception();
    if (cooldown_left) {
        const uint64_t until = s_delivery.cooldown_until ? s_delivery.cooldown_until() : 0;
        const uint64_t now = published_get(psx_cycle_count);
        // A deadline already passed gives 0 rather than a wrapped difference: until 1000 and now
        // 1200 leaves 0.
        const uint64_t left = until > now ? until - now : 0;
        *cooldown_left = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
    }
    if (entries) *entries = published_get(exception_entries_total);
    if (reentry_blocks) *reentry_blocks = published_get(exception_reentry_blocks);
}

uint64_t psx_last_irq_check_cycle(void) {
    // All ones marks a missing hook, since 0 could be a real cycle.
    return s_delivery.last_check_cycle ? s_delivery.last_check_cycle() : ~0ull;
}

uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return s_fast_maintenance; }

void interrupts_log_last_vblank_irqctx(const char* tag) {
    const uint64_t seq = g_irqctx_seq;
    const uint64_t n = seq < PSX_IRQCTX_RING_SIZE ? seq : PSX_IRQCTX_RING_SIZE;
    for (uint64_t i = 0; i < n; ++i) {
        // Walks from newest to oldest; with seq 5, want runs 4, 3, 2, 1, 0. It can't drop below
        // zero because n never exceeds seq.
        const uint64_t want = seq - 1 - i;
        const PsxIrqCtxEntry& e = g_irqctx_ring[want & kRingMask];
        // The stored number must match, or the slot holds some other record than the one wanted.
        if (e.seq != want || e.vblank == 0) continue;
        std::fprintf(stderr,
                     "corvantix: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                     e.handed_back, e.same_thread, e.reason, e.exit_pc, e.epc, e.v0_exit, e.v0_entry, e.v1_exit,
                     e.v1_entry);
        std::fflush(stderr);
        return;
    }
}

void psx_snapshot_host_call_begin(void) { ++s_snapshot_host_call_depth; }
void psx_snapshot_host_call_end(void) {
    // An unmatched end stays at 0. A negative depth would count as nonzero and keep blocking
    // snapshots.
    if (s_snapshot_host_call_depth > 0) --s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }
void psx_snapshot_host_call_restore(int32_t depth) { s_snapshot_host_call_depth = depth; }
int32_t psx_snapshot_host_call_depth(void) { return s_snapshot_host_call_depth; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    // These two refuse a snapshot whatever the pump site is.
    if (psx_mod_function_entry_active() || s_snapshot_host_call_depth != 0) return 0;
    const int32_t site = pump_site();
    // Away from a pump site pc isn't examined, so even 0 is accepted.
    if (site == 0) return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0) return 0;
    if (psx_get_in_exception() || g_call_unit_depth != 0 || (pc & 3u) != 0) return 0;
    const uint32_t safe = safe_resume_pc();
    // With no hook the safe address is 0, so a snapshot at a pump site is refused.
    if (safe == 0 || (safe & kPhysMask) != (pc & kPhysMask)) return 0;
    switch (site) {
    case 1: case 2: case 3: case 4: case 6: return 1;
    default: return 0;  // site 5 resumes mid-pump and cannot be replayed
    }
}

int psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(safe_resume_pc()); }
int32_t psx_irq_resume_context_snapshot_site(void) { return pump_site(); }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return safe_resume_pc(); }

}  // extern "C"
