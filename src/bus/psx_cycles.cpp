// Guest time and the device service step.
#include "platform/env.h"
#include "machine/psx_cycles.h"
#include "machine/ram_store_switches.h"

#include <cstdlib>

#include "machine/interp_evidence.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "disc/cdrom.h"
#include "machine/cycle_scale.h"
#include "dma/dma.h"
#include "machine/idle_skip.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/timers.h"
#include "sio/sio.h"
#include "machine/boot_state_flags.h"
#include "machine/published.h"

extern "C" {

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
int32_t g_psx_cyc_bb_defer = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
uint64_t g_psx_cycle_fast_limit = 0;
int32_t g_event_step_conservative = 0;

psx_cycle_sample_hook_fn psx_cycle_sample_hook = nullptr;
uint32_t psx_cycle_sample_period = 0;
uint64_t psx_next_cycle_sample = 0;

uint64_t psx_device_service_calls = 0;
uint64_t psx_device_services_moved = 0;
uint64_t psx_hr_service_requests[4];
uint64_t psx_hr_service_deadlines[12];
uint32_t psx_hr_gpu_hold_depth = 0;
uint64_t psx_hr_gpu_hold_implicit_services = 0;
int32_t g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;

int32_t g_psx_guest_time_frozen = 0;
int32_t g_psx_render_pass_active = 0;

}  // extern "C"

namespace {

// The render pass's flag, with its bits in the interpreter's and the RAM store's kept words.
void set_render_pass(int32_t on) {
    g_psx_render_pass_active = on;
    psx_slow_feature_set(PSX_SLOW_RENDER_PASS, g_psx_render_pass_active);
    psx_ram_store_switch_set(PSX_RSS_RENDER_PASS, g_psx_render_pass_active);
}

uint64_t s_devices_synced_cycle = 0;
// The cycle of the nearest device event and its source as the devices last answered, while
// nothing since can have moved an event (s_schedule_kept): time passing alone, with no event
// reached, leaves every device's next event where it was, so a service short of it (a polling
// read's sync, the cycle sampler's or the cap's deadline) need not ask the devices again. Anything
// that may move an event (a register write, a read with side effects, a service from outside the
// charge and sync paths, a restore) forgets it; the next service asks the devices again.
uint64_t s_event_at = 0;
int32_t s_event_source = PSX_DEADLINE_NONE_YET;
bool s_schedule_kept = false;
int32_t s_hr_deadline_source = PSX_DEADLINE_NONE_YET;
// The deadline set_deadline last made without the cycle sampler's point, and its source: while
// samples are taken between runs (s_samples_between_runs), the deadline is this one.
uint64_t s_unsampled_deadline = 0;
int32_t s_unsampled_source = PSX_DEADLINE_NONE_YET;
uint64_t s_deadline_made = 0;  // the deadline set_deadline made with them
int32_t s_samples_between_runs = 0;
uint64_t s_next_watchdog = 0;
uint64_t s_next_pc_sample = 0;

uint64_t s_freeze_start = 0;
uint64_t s_freeze_limit = 0;
void (*s_freeze_overrun)(void) = nullptr;
int32_t s_uncharged_active = 0;
int32_t s_uncharged_thawed = 0;
int32_t s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;

constexpr uint32_t kAllSources = 0xFFFFFFFFu;
constexpr uint64_t kWatchdogPeriod = 65536;
constexpr uint64_t kPcSamplePeriod = 1048576;
constexpr uint32_t kBatchCap = PSX_CYC_BATCH_CAP;
constexpr uint32_t kLocalAccCap = 0x0FFFFFFFu;

// The five devices that advance in cycles, in service order; `quiet`: no device event comes in
// those cycles, so the counters may count them later.
void advance_devices(uint32_t n, bool quiet = false) {
    published_add(psx_cycle_count, n);
    sio_advance(static_cast<int32_t>(n));
    cdrom_advance(n);
    dma_advance(n);
    if (quiet)
        timers_advance_quiet(n);
    else
        timers_advance(n);
    interrupts_advance_cycles(n);
}

// The nearest device event, ties going to the earlier source; `timers`: the counters' own next
// event.
uint32_t nearest_event(int32_t* source, uint32_t* timers = nullptr) {
    const uint32_t q[6] = {
        interrupts_cycles_to_vblank(kAllSources), timers_cycles_to_irq(kAllSources),
        cdrom_cycles_to_irq(kAllSources),         dma_cycles_to_internal_event(kAllSources),
        sio_cycles_to_irq(kAllSources),           psx_spu_sample_event_cycles_to_next(kAllSources),
    };
    uint32_t best = q[0];
    int32_t src = PSX_DEADLINE_VBLANK;
    for (int32_t i = 1; i < 6; ++i) {
        if (q[i] < best) {
            best = q[i];
            src = i;
        }
    }
    *source = src;
    if (timers) *timers = q[PSX_DEADLINE_TIMERS];
    return best;
}

void schedule_forget() { s_schedule_kept = false; }

// Whether the devices' last answer still holds and its event lies ahead of now.
inline bool schedule_ahead() { return s_schedule_kept && psx_cycle_count < s_event_at; }

// The deadline for the nearest event `best` cycles from now: no later than the cap, and the
// cycle sampler's next sample when that comes first (unless samples are taken between runs).
void set_deadline(uint64_t best, int32_t src) {
    if (best > PSX_SERVICE_CAP_CYCLES) {
        best = PSX_SERVICE_CAP_CYCLES;
        src = PSX_DEADLINE_CAP;
    }
    if (best == 0) best = 1;
    const uint64_t now = psx_cycle_count;
    s_unsampled_deadline = now + best;
    s_unsampled_source = src;
    if (s_samples_between_runs == 0 && psx_cycle_sample_period != 0 && psx_next_cycle_sample > now &&
        psx_next_cycle_sample - now < best) {
        psx_next_service_cycle = psx_next_cycle_sample;
        s_hr_deadline_source = PSX_DEADLINE_CYCLE_SAMPLE;
    } else {
        psx_next_service_cycle = now + best;
        s_hr_deadline_source = src;
    }
    s_deadline_made = psx_next_service_cycle;
}

void compute_deadline() {
    int32_t src;
    const uint32_t best = nearest_event(&src);
    // The answer is kept only when the devices stand at the count it is added to.
    s_schedule_kept = psx_cycle_count == s_devices_synced_cycle;
    s_event_at = psx_cycle_count + best;
    s_event_source = src;
    set_deadline(best, src);
}

// compute_deadline from the kept answer (schedule_ahead() holds).
void deadline_from_kept() { set_deadline(s_event_at - psx_cycle_count, s_event_source); }

void run_cycle_sample_hook(uint64_t now) {
    const uint32_t p = psx_cycle_sample_period;
    if (p == 0 || !psx_cycle_sample_hook) return;
    if (psx_next_cycle_sample == 0 || now + p < psx_next_cycle_sample) {
        psx_next_cycle_sample = now + p;
    } else if (now >= psx_next_cycle_sample) {
        const uint64_t k = (p == 4096) ? ((now - psx_next_cycle_sample) >> 12) + 1 : (now - psx_next_cycle_sample) / p + 1;
        psx_next_cycle_sample += static_cast<uint64_t>(p) * k;
        psx_cycle_sample_hook(now, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(k), psx_next_cycle_sample);
    }
}

// catch_up when no device event lies before `now` (schedule_ahead() holds): the same steps as its
// loop's one pass that reaches `now`, without asking the devices for their next event.
void catch_up_no_event(uint64_t now) {
    published_set(psx_cycle_count, s_devices_synced_cycle);
    interrupts_service_scheduled_events();
    advance_devices(static_cast<uint32_t>(now - psx_cycle_count), true);
    // The advance ended with the interrupt controller's service at `now`; a second one finds
    // what it left unless the SPU's sample service pumped the host's audio in between.
    const uint64_t pumps = g_spu_sample_service_pumps;
    psx_spu_sample_event_service();
    if (g_spu_sample_service_pumps != pumps) interrupts_service_scheduled_events();
    s_devices_synced_cycle = now;
}

// Brings every device from the synced cycle up to `now`, one event at a time, so devices see
// time pass in order even when a long charge jumped over several events.
void catch_up(uint64_t now) {
    published_set(psx_cycle_count, s_devices_synced_cycle);
    interrupts_service_scheduled_events();
    while (psx_cycle_count < now) {
        uint32_t r = static_cast<uint32_t>(now - psx_cycle_count);
        if (r == 0) r = 1;
        int32_t src;
        uint32_t timers;
        uint32_t d = nearest_event(&src, &timers);
        if (d == 0) d = 1;
        // The counters count later the cycles that reach none of their own events (another
        // device's event is what stops this step).
        if (d <= r && d > 1) {
            advance_devices(d - 1, true);
            psx_spu_sample_event_service();
            advance_devices(1, timers > d);
        } else {
            const uint32_t n = d < r ? d : r;
            advance_devices(n, timers > n);
        }
        // As in catch_up_no_event: the controller's service at this cycle ended the advance.
        const uint64_t pumps = g_spu_sample_service_pumps;
        psx_spu_sample_event_service();
        if (g_spu_sample_service_pumps != pumps) interrupts_service_scheduled_events();
    }
    s_devices_synced_cycle = now;
}

void service_step(int32_t cause) {
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_tick();
        return;
    }
    if (psx_in_device_service) return;

    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    ++psx_device_service_calls;
    if (psx_hr_gpu_hold_depth == 0) {
        ++psx_hr_service_requests[(cause >= 0 && cause <= 3) ? cause : 0];
    } else {
        ++psx_hr_service_requests[1];
        if (cause != PSX_SERVICE_CAUSE_GPU_LIST_STEP) ++psx_hr_gpu_hold_implicit_services;
    }

    const uint64_t now = psx_cycle_count;
    const bool due = psx_next_service_cycle != 0 && now >= psx_next_service_cycle;
    ++psx_hr_service_deadlines[due ? s_hr_deadline_source : 9];

    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    // A service short of the nearest event (a register access's sync, the sampler's or the cap's
    // deadline) crosses none: the devices only move on, and their next events stay where they
    // were. A GPU list step has moved the walk itself: the devices are asked again.
    const bool no_event = cause != PSX_SERVICE_CAUSE_GPU_LIST_STEP && schedule_ahead() &&
                          now - s_devices_synced_cycle < PSX_SERVICE_CAP_CYCLES;
    if (!no_event) ++psx_device_services_moved;
    if (s_devices_synced_cycle < now) {
        if (no_event) catch_up_no_event(now);
        else catch_up(now);
    }
    run_cycle_sample_hook(now);
    // The SPU forgets the kept answer when a transfer in the advance wrote its sound RAM.
    if (no_event && s_schedule_kept) deadline_from_kept();
    else compute_deadline();
    psx_in_device_service = 0;

    if (now >= s_next_watchdog) {
        s_next_watchdog = now + kWatchdogPeriod;
        psx_cycles_watchdog_fire();
    }
    if (now >= s_next_pc_sample) {
        s_next_pc_sample = now + kPcSamplePeriod;
        psx_cycles_pc_sample_fire();
    }
}

inline bool slow_path_needed() { return g_ls_replay_active || g_event_step_conservative; }

// Folds an open batch into n; on 32-bit overflow the batch is committed first and n is left
// alone. Returns the cycles still to charge.
uint32_t fold_batch(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (b == 0) return n;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    const uint32_t sum = b + n;
    if (sum >= b) return sum;
    const uint64_t count_now = published_add(psx_cycle_count, b);
    if (!psx_in_device_service && count_now >= psx_next_service_cycle) service_step(PSX_SERVICE_CAUSE_CHARGE);
    return n;
}

void conservative_step(uint32_t n) {
    interrupts_service_scheduled_events();
    for (;;) {
        while (g_event_step_conservative && n > 1) {
            advance_devices(1);
            psx_spu_sample_event_service();
            interrupts_service_scheduled_events();
            --n;
        }
        const uint32_t v = interrupts_cycles_to_vblank(kAllSources);
        if (v != 0 && v < n) {
            advance_devices(v);
            psx_spu_sample_event_service();
            interrupts_service_scheduled_events();
            n -= v;
            continue;
        }
        advance_devices(n);
        psx_spu_sample_event_service();
        interrupts_service_scheduled_events();
        psx_next_service_cycle = 0;
        s_devices_synced_cycle = psx_cycle_count;
        schedule_forget();
        return;
    }
}

void open_window(PsxCycleTimeSave* save, uint64_t limit) {
    save->count = psx_cycle_count;
    save->deadline = psx_next_service_cycle;
    save->next_cycle_sample = psx_next_cycle_sample;
    save->fast_limit = g_psx_cycle_fast_limit;
    save->batch = g_psx_cyc_batch;
    save->batch_limit = g_psx_cyc_batch_limit;
    save->local_acc = g_psx_cyc_local_acc;
    save->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    save->in_service = psx_in_device_service;
    save->bb_defer = g_psx_cyc_bb_defer;
    save->gcs_frac = g_psx_gcs_frac;
    save->gcs_mod_gate = psx_guest_cycle_scale_mod_gate();
    save->gcs_ram_gate = psx_guest_cycle_scale_ram_gate();

    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    s_freeze_start = psx_cycle_count;
    psx_in_device_service = 0;
    s_freeze_limit = limit;
    g_psx_guest_time_frozen = 1;
    psx_slow_feature_set(PSX_SLOW_FROZEN_TIME, g_psx_guest_time_frozen);
    psx_irq_rare_set(PSX_IRQ_RARE_TIME_FROZEN, g_psx_guest_time_frozen);
    psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_CAP_CYCLES;
    g_psx_cycle_fast_limit = 0;
    schedule_forget();
}

void restore_pending(const PsxCycleTimeSave* save) {
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    g_psx_cyc_local_acc = save->local_acc;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = save->local_acc_value;
    psx_in_device_service = save->in_service;
    g_psx_cyc_bb_defer = save->bb_defer;
}

// Forgets every uncommitted charge and the GPU hold (boot and state restores).
void drop_pending_charges() {
    psx_hr_gpu_hold_depth = 0;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
}

void restore_time(const PsxCycleTimeSave* save) {
    published_set(psx_cycle_count, save->count);
    psx_next_service_cycle = save->deadline;
    schedule_forget();
    psx_next_cycle_sample = save->next_cycle_sample;
    g_psx_cycle_fast_limit = save->fast_limit;
}

}  // namespace

extern "C" {

void psx_cycles_commit(uint32_t n) {
    if (slow_path_needed()) {
        psx_advance_cycles_slow(n);
        return;
    }
    const uint64_t count_now = published_add(psx_cycle_count, n);
    if (!psx_in_device_service && count_now >= psx_next_service_cycle) service_step(PSX_SERVICE_CAUSE_CHARGE);
}

void psx_advance_cycles(uint32_t n) {
    n = fold_batch(n);
    if (n == 0) return;
    psx_cycles_commit(n);
}

void psx_charge_deferred(uint32_t n) {
    if (n == 0) return;
    if (psx_in_device_service) {
        published_add(psx_cycle_count, n);
        return;
    }
    const uint32_t b = g_psx_cyc_batch;
    const uint32_t e = b + n;
    // A batch past its limit is committed by the next charge; a sum past 32 bits saturates
    // (four billion cycles is over two minutes of guest time).
    g_psx_cyc_batch = e >= b ? e : 0xFFFFFFFFu;
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) published_add(psx_cycle_count, n);
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        const uint64_t count_now = published_add(psx_cycle_count, n);
        if (count_now >= psx_next_service_cycle) psx_cycle_freeze_tick();
        return;
    }
    if (g_event_step_conservative) {
        conservative_step(n);
        return;
    }
    const uint64_t count_now = published_add(psx_cycle_count, n);
    if (!psx_in_device_service && count_now >= psx_next_service_cycle) service_step(PSX_SERVICE_CAUSE_CHARGE);
}

}  // extern "C"

namespace {

// Every case the inline path in psx_charge_batched does not take: scaling, the slow paths,
// device service, a local accumulator, opening or closing a batch.
__attribute__((noinline)) void charge_batched_general(uint32_t n) {
    const bool scaled = g_psx_gcs_recip_q16 != 0x10000u;
    if (scaled) {
        n = psx_gcs_scale(n);
        if (n == 0) return;
        if (!g_psx_gcs_batch) {
            psx_advance_cycles(n);
            return;
        }
    }
    if (slow_path_needed()) {
        n = fold_batch(n);
        psx_advance_cycles_slow(n);
        return;
    }
    if (psx_in_device_service) {
        published_add(psx_cycle_count, n);
        return;
    }
    if (!scaled && g_psx_cyc_local_acc) {
        uint32_t* acc = g_psx_cyc_local_acc;
        const uint32_t v = *acc;
        const uint32_t sum = v + n;
        if (sum >= v && sum <= kLocalAccCap) {
            *acc = sum;
            return;
        }
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
        *acc = n;
        return;
    }

    const uint32_t b = g_psx_cyc_batch;
    uint32_t e = b + n;
    if (e < b) {
        // The batch cannot hold the sum: commit the batch, then charge n on its own.
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycles_commit(b);
        psx_cycles_commit(n);
        return;
    }
    if (!scaled && g_psx_cyc_bb_defer >= 1) {
        g_psx_cyc_batch = e;
        return;
    }
    if (b == 0) {
        const uint64_t count = psx_cycle_count, deadline = psx_next_service_cycle;
        uint32_t limit = 1;
        if (count < deadline) limit = (deadline - count < kBatchCap) ? static_cast<uint32_t>(deadline - count) : kBatchCap;
        if (e < limit) {
            g_psx_cyc_batch = e;
            g_psx_cyc_batch_limit = limit;
            return;
        }
        psx_cycles_commit(e);
        return;
    }
    if (e < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = e;
        return;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycles_commit(e);
}

}  // namespace

extern "C" {

void psx_charge_batched(uint32_t n) {
    // The common charge: unscaled, no slow path, outside device service, no local accumulator,
    // and the sum fits the open (or deferred) batch or opens a new one before the deadline. It
    // only updates the batch, exactly as the general path would; anything else goes there.
    const uint32_t rare_flags = (g_psx_gcs_recip_q16 ^ 0x10000u) |
                                static_cast<uint32_t>(g_ls_replay_active | g_event_step_conservative | psx_in_device_service);
    if (__builtin_expect((rare_flags | reinterpret_cast<uintptr_t>(g_psx_cyc_local_acc)) == 0, 1) &&
        psx_charge_batched_common(n))
        return;
    charge_batched_general(n);
}

void psx_cycles_flush_pending(void) {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        const uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
    }
    const uint32_t b = g_psx_cyc_batch;
    if (b) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycles_commit(b);
    }
}

// Services asked from outside the charge and sync paths follow work that may have moved an event.
void psx_devices_service_to_now(void) {
    schedule_forget();
    service_step(PSX_SERVICE_CAUSE_CHARGE);
}
void psx_devices_service_to_now_cause(int32_t cause) {
    schedule_forget();
    service_step(cause);
}

void psx_devices_mmio_sync(void) {
    psx_cycles_flush_pending();
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_tick();
        return;
    }
    // With no time passed the devices are asked again: a state just loaded into them (a device
    // snapshot, then this sync) has moved their events.
    if (psx_cycle_count != s_devices_synced_cycle)
        service_step(PSX_SERVICE_CAUSE_MMIO_SYNC);
    else
        compute_deadline();
}

namespace {
// Whether the devices may stay behind an event-bound read made at cycle `at`: their kept answer
// holds, its event and the deadline lie after `at`, and nothing asks for every cycle.
bool devices_may_stay_behind(uint64_t at) {
    return !g_psx_guest_time_frozen && !psx_in_device_service && !slow_path_needed() && psx_next_service_cycle != 0 &&
           s_schedule_kept && at < psx_next_service_cycle && at < s_event_at &&
           psx_cycle_count >= s_devices_synced_cycle;
}
}  // namespace

// The devices' kept answer holds and its event lies ahead, so a catch-up now would only move
// them on and cross no event: left to the next access, event or deadline, it leaves them as
// catching up at every read would (the same catch-up a long run of register instructions
// makes). The deadline still stands, so the cap and the cycle sampler keep their services.
uint32_t psx_devices_sync_for_event_bound_read(int* behind) {
    psx_cycles_flush_pending();
    if (devices_may_stay_behind(psx_cycle_count)) {
        *behind = 1;
        return static_cast<uint32_t>(psx_cycle_count - s_devices_synced_cycle);
    }
    *behind = 0;
    psx_devices_mmio_sync();
    return 0;
}

uint64_t psx_devices_event_bound_cycles_left(uint64_t* behind) {
    // The cycles charged but not yet committed count as passed: the read commits them first.
    const uint64_t at = psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u);
    if (!devices_may_stay_behind(at)) return 0;
    *behind = at - s_devices_synced_cycle;
    return (psx_next_service_cycle < s_event_at ? psx_next_service_cycle : s_event_at) - at;
}

void psx_devices_schedule_touched(void) { schedule_forget(); }

int32_t psx_cycle_samples_between_runs_begin(void) {
    const int32_t was = s_samples_between_runs;
    if (was) return was;
    s_samples_between_runs = 1;
    // The sampler's point no longer ends the deadline: the one set_deadline made without it
    // stands (any other deadline, such as a freeze's or a service owed at once, stays).
    if (s_hr_deadline_source == PSX_DEADLINE_CYCLE_SAMPLE && psx_next_service_cycle == s_deadline_made &&
        s_unsampled_deadline > psx_next_service_cycle) {
        psx_next_service_cycle = s_unsampled_deadline;
        s_hr_deadline_source = s_unsampled_source;
    }
    return was;
}

void psx_cycle_samples_between_runs_end(int32_t was) {
    if (was || !s_samples_between_runs) return;  // an outer begin's, or a reset since
    s_samples_between_runs = 0;
    // The sampler's point ends the deadline again when it comes first: a sample owed already is
    // taken at the next charge.
    if (psx_cycle_sample_period != 0 && psx_next_cycle_sample != 0 && psx_next_service_cycle != 0 &&
        psx_next_cycle_sample < psx_next_service_cycle && !g_psx_guest_time_frozen) {
        psx_next_service_cycle = psx_next_cycle_sample;
        s_hr_deadline_source = PSX_DEADLINE_CYCLE_SAMPLE;
    }
}

void psx_cycle_sample_between_runs(void) {
    // Outside a fast dispatch (the fast path off) the deadline's service takes every sample.
    if (!s_samples_between_runs || psx_in_device_service || g_psx_guest_time_frozen) return;
    run_cycle_sample_hook(psx_cycle_count);
}

void psx_devices_reschedule(void) {
    if (g_psx_guest_time_frozen || psx_in_device_service) return;
    // Only ever bring the deadline nearer: a later answer must not postpone a service the
    // current deadline still owes (the cycle-sample hook, the cap).
    const uint64_t before = psx_next_service_cycle;
    const int32_t source = s_hr_deadline_source;
    compute_deadline();
    if (before != 0 && before < psx_next_service_cycle) {
        psx_next_service_cycle = before;
        s_hr_deadline_source = source;
    }
}

uint64_t psx_get_cycle_count(void) { return psx_get_cycle_count_inline(); }

int32_t psx_deadline_source(void) { return s_hr_deadline_source; }
uint64_t psx_devices_synced_cycle(void) { return s_devices_synced_cycle; }

void psx_cycles_reset_for_boot(void) {
    drop_pending_charges();
    published_set(psx_cycle_count, 0);
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    schedule_forget();
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    psx_next_cycle_sample = 0;
    s_samples_between_runs = 0;
}

void psx_cycles_resync_after_restore(CPUState* cpu) {
    drop_pending_charges();
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_cycle_sample = 0;
    psx_next_service_cycle = 0;
    schedule_forget();
    psx_in_device_service = 0;
    psx_idle_skip_reset_after_restore(psx_cycle_count);
    if (cpu && !g_boot_state_cpu_timing_restored) psx_cpu_state_reset_timing(cpu, psx_cycle_count);
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_event_step_conservative_env_init(void) {
    if (cvx::platform::env_flag_on_if_one("PSX_EVENT_STEP_CONSERVATIVE")) g_event_step_conservative = 1;
    psx_slow_feature_set(PSX_SLOW_CONSERVATIVE, g_event_step_conservative);
}

int psx_cycle_freeze_begin(PsxCycleTimeSave* save, uint64_t limit, void (*overrun)(void)) {
    if (!save || g_psx_guest_time_frozen) return 0;
    open_window(save, limit);
    s_freeze_overrun = overrun;
    set_render_pass(1);
    return 1;
}

void psx_cycle_freeze_end(PsxCycleTimeSave* save) {
    set_render_pass(0);
    g_psx_guest_time_frozen = 0;
    psx_slow_feature_set(PSX_SLOW_FROZEN_TIME, g_psx_guest_time_frozen);
    psx_irq_rare_set(PSX_IRQ_RARE_TIME_FROZEN, g_psx_guest_time_frozen);
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!save) return;
    restore_time(save);
    restore_pending(save);
    psx_guest_cycle_scale_set_gates(save->gcs_mod_gate, save->gcs_ram_gate);
    psx_guest_cycle_scale_apply();
    g_psx_gcs_frac = (g_psx_gcs_recip_q16 == 0x10000u) ? 0 : (save->gcs_frac & 0xFFFFu);
}

void psx_cycle_freeze_tick(void) {
    g_psx_cycle_fast_limit = 0;
    psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_CAP_CYCLES;
    schedule_forget();
    if (s_freeze_limit == 0 || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        // The window ran too long to stay free: from here on its cycles count, and the next
        // charge services every device from the synced cycle.
        g_psx_guest_time_frozen = 0;
        psx_slow_feature_set(PSX_SLOW_FROZEN_TIME, g_psx_guest_time_frozen);
        psx_irq_rare_set(PSX_IRQ_RARE_TIME_FROZEN, g_psx_guest_time_frozen);
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
        return;
    }
    void (*cb)(void) = s_freeze_overrun;
    s_freeze_overrun = nullptr;
    if (cb) cb();
}

int psx_cycle_uncharged_begin(PsxCycleTimeSave* save, uint64_t limit) {
    if (!save || g_psx_guest_time_frozen) return 0;
    open_window(save, limit);
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_uncharged_active) return 0;
    return psx_cycle_count + g_psx_cyc_batch - s_freeze_start;
}

int psx_cycle_uncharged_end(PsxCycleTimeSave* save) {
    const int32_t thawed = s_uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    psx_slow_feature_set(PSX_SLOW_FROZEN_TIME, g_psx_guest_time_frozen);
    psx_irq_rare_set(PSX_IRQ_RARE_TIME_FROZEN, g_psx_guest_time_frozen);
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!save) return 0;
    if (!thawed) restore_time(save);
    restore_pending(save);
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(uint64_t cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    published_set(psx_cycle_count, cycle);
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    const uint64_t reached = psx_cycle_count;
    if (s_cycle_replay_active) {
        published_set(psx_cycle_count, s_cycle_replay_live);
        s_cycle_replay_active = 0;
    }
    return reached;
}

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

}  // extern "C"
