// Interrupt controller and the events it schedules itself: the vblank every frame period (with
// the frame work hung on it) and the SPU sample boundaries that pump host audio.
#include "machine/interrupts.h"

#include <cstdlib>
#include <cstring>

#include "machine/lockstep.h"
#include "machine/event_trace.h"
#include "machine/dispatch_state.h"
#include "disc/cdrom.h"
#include "gpu/gpu_vblank.h"
#include "machine/vblank_state_log.h"
#include "machine/cycle_scale.h"
#include "dma/dma.h"
#include "machine/interrupt_diag.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "machine/traps.h"
#include "platform/env.h"
#include "sio/sio.h"
#include "sio/sio_progress.h"
#include "spu/spu_ctrl.h"
#include "machine/published.h"

extern "C" {

uint32_t i_stat = 0;
uint32_t i_mask = 0;
uint32_t g_psx_vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
int32_t dispatch_count = 0;
uint64_t g_vblank_raise_count = 0;

uint64_t g_spu_sample_deadline_queries = 0;
uint64_t g_spu_sample_enabled_queries = 0;
uint64_t g_spu_sample_ctrl_rejects = 0;
uint64_t g_spu_sample_pump_null_rejects = 0;
uint64_t g_spu_sample_mode_rejects = 0;
uint32_t g_spu_sample_last_query_phase = 0;
uint32_t g_spu_sample_last_query_delta = 0;
uint64_t g_spu_sample_service_checks = 0;
uint64_t g_spu_sample_enabled_services = 0;
uint32_t g_spu_sample_last_service_phase = 0;
uint64_t g_spu_sample_raw_boundaries = 0;
uint64_t g_spu_sample_deferred_mismatches = 0;
uint64_t g_spu_sample_service_pumps = 0;

}  // extern "C"

namespace {

uint32_t* s_cause_ptr = nullptr;
uint32_t cycles_since_vblank = 0;
uint32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;
void (*s_midframe_audio_pump)(void) = nullptr;

// A record handed over by a state load, applied again by the resync after it clears the
// delivery state.
int32_t s_resume_timing_from_state = 0;
PsxIrqResumeTiming s_resume_timing = {};

// PSX_SPU_SAMPLE_EVENTS: -1 unread, 0 off, 1 on, 2 on at every boundary.
int s_spu_sample_setting = -1;
// The cycle of the last sample service (every device service step ends with one), and whether
// the host's audio pump, when last run, had the SPU render (the movie-skip mute idles it).
uint64_t s_sample_serviced_at = 0;
bool s_pump_renders = false;

constexpr uint32_t kSpuIrqEnable = 0x40u;
constexpr uint32_t kCardHoldPeriods = 10;

// Runs the host's audio pump, noting whether it had the SPU catch up.
void run_pump() {
    const uint64_t before = g_spu_catch_ups;
    s_midframe_audio_pump();
    s_pump_renders = g_spu_catch_ups != before;
}

inline void apply_ip2() {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FFu)
        *s_cause_ptr |= 0x400u;
    else
        *s_cause_ptr &= ~0x400u;
}

__attribute__((noinline, cold)) void read_spu_sample_setting() {
    const auto v = cvx::platform::env_get("PSX_SPU_SAMPLE_EVENTS");
    s_spu_sample_setting = psx_spu_sample_events_value_on(v ? v->c_str() : nullptr);
}

// Asked at every device service: the setting is read once, out of line.
inline bool spu_sample_events_on() {
    if (__builtin_expect(s_spu_sample_setting < 0, 0)) read_spu_sample_setting();
    return s_spu_sample_setting != 0;
}

void note_sio_progress() {
    const uint32_t seq = sio_get_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count_inline();
    }
}

void resync_sio_progress() {
    last_sio_seq_seen = sio_get_seq();
    last_sio_progress_cycle = psx_get_cycle_count_inline();
}

void put_back_resume_timing(const PsxIrqResumeTiming& r) {
    const PsxIrqDeliveryHooks* d = psx_irq_delivery_hooks();
    if (d->set_cooldown_until) d->set_cooldown_until(r.cooldown_until);
    if (d->deferred_switch_set) d->deferred_switch_set(r.switch_from, r.switch_target, r.switch_pending ? 1u : 0u);
    last_sio_seq_seen = r.sio_seq;
    last_sio_progress_cycle = r.sio_progress_cycle;
}

}  // namespace

extern "C" {

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    apply_ip2();
}

void psx_irq_refresh_cause_ip2(void) { apply_ip2(); }

void psx_irq_raise(uint32_t line, uint32_t cause) {
    published_set(i_stat, i_stat | (1u << (line & 31u)));
    apply_ip2();
    device_trace_note(line, cause);
}

void psx_set_midframe_audio_pump(void (*pump)(void)) { s_midframe_audio_pump = pump; }

uint32_t interrupts_cycles_to_vblank(uint32_t /*mask*/) {
    const uint32_t period = g_psx_vblank_cycles;
    return cycles_since_vblank < period ? period - cycles_since_vblank : 0;
}

void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

void interrupts_service_scheduled_events(void) {
    note_sio_progress();
    // A period of 0 would make every call an endless run of vblanks.
    while (g_psx_vblank_cycles != 0 && cycles_since_vblank >= g_psx_vblank_cycles) {
        const uint32_t period = g_psx_vblank_cycles;
        const uint64_t now = psx_get_cycle_count_inline();
        // Hold the vblank back while a memory-card exchange keeps moving, so the game's card
        // driver is not interrupted mid-transfer; a stalled exchange stops holding it.
        if (sio_card_protocol_active()) {
            const uint64_t stall = now > last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
            if (stall < static_cast<uint64_t>(kCardHoldPeriods) * period) return;
        }
        cycles_since_vblank -= period;
        published_set(dispatch_count, 0);
        event_ring_record_aux(10, 16, static_cast<uint32_t>(now));
        event_ring_record_aux(9, 16, static_cast<uint32_t>(now + period));
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
        published_inc(g_vblank_raise_count);
        psx_vblank_state_log(g_vblank_raise_count, s_cause_ptr);
        event_ring_record(3, 0);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (s_midframe_audio_pump) run_pump();
    }
}

int psx_spu_sample_events_value_on(const char* value) {
    if (value && std::strcmp(value, "every") == 0) return 2;
    if (!value || value[0] != '0') return 1;
    return value[1] != '\0';
}

void psx_spu_sample_events_reset_for_test(void) { s_spu_sample_setting = -1; }

}  // extern "C"

namespace {

// While the SPU's interrupt is on, its output behaves as if the pump ran at every sample
// boundary: the SPU renders lazily, and the service runs the pump only at the boundaries where
// that is seen. Those are the boundary by which the SPU has rendered the first frame that can
// raise its interrupt (spu_irq_forecast_cycle), so the interrupt is raised at the boundary where
// rendering at every boundary raises it, and the last boundary before each vblank, so the frames
// the pump hands the host before the vblank's frame work (the capture's WAV starts and stops
// there) are the same. A vblank held back by a memory-card exchange is due at once: every
// boundary. Answers the first such boundary at or after `from` (a boundary). PSX_SPU_SAMPLE_EVENTS=every
// pumps at every boundary: the reference the lazy rendering must equal.
uint64_t pump_boundary_from(uint64_t from, uint64_t now) {
    // Two devices notice time only when the service next advances them: the serial port's
    // memory-card progress is stamped with the cycle of that service (the vblank hold counts from
    // it) and a CD-DA sector is delivered there. While either is at work the service keeps
    // stopping at every boundary, so they see time pass as they always did.
    if (s_spu_sample_setting == 2 || sio_card_protocol_active() || cdrom_cdda_playing()) return from;
    const uint32_t to_vblank = interrupts_cycles_to_vblank(0xFFFFFFFFu);
    if (to_vblank == 0) return from;
    const uint64_t vblank = now + to_vblank;
    uint64_t best = (vblank - 1) - (vblank - 1) % PSX_SPU_SAMPLE_CYCLES;
    if (best < from) best = ~uint64_t{0};
    const uint64_t irq = spu_irq_forecast_cycle();
    if (irq != ~uint64_t{0}) {
        const uint64_t rem = irq % PSX_SPU_SAMPLE_CYCLES;
        uint64_t at = rem ? irq + (PSX_SPU_SAMPLE_CYCLES - rem) : irq;
        if (at < from) at = from;
        if (at < best) best = at;
    }
    return best;
}

inline bool sample_pumping() {
    return spu_sample_events_on() && s_midframe_audio_pump && (spu_ctrl_read() & kSpuIrqEnable);
}

}  // namespace

extern "C" {

uint32_t psx_spu_sample_event_cycles_to_next(uint32_t /*mask*/) {
    ++g_spu_sample_deadline_queries;
    if (!spu_sample_events_on()) {
        ++g_spu_sample_mode_rejects;
        return PSX_NO_EVENT;
    }
    if (!s_midframe_audio_pump) {
        ++g_spu_sample_pump_null_rejects;
        return PSX_NO_EVENT;
    }
    if (!(spu_ctrl_read() & kSpuIrqEnable)) {
        ++g_spu_sample_ctrl_rejects;
        return PSX_NO_EVENT;
    }
    ++g_spu_sample_enabled_queries;
    const uint64_t now = psx_get_cycle_count_inline();
    const uint32_t phase = static_cast<uint32_t>(now % PSX_SPU_SAMPLE_CYCLES);
    const uint64_t at = pump_boundary_from(now + (PSX_SPU_SAMPLE_CYCLES - phase), now);
    const uint32_t delta = at - now < PSX_NO_EVENT ? static_cast<uint32_t>(at - now) : PSX_NO_EVENT;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void) {
    ++g_spu_sample_service_checks;
    const uint64_t now = psx_get_cycle_count_inline();
    s_sample_serviced_at = now;
    if (!spu_sample_events_on() || !s_midframe_audio_pump) return;
    const uint32_t committed_phase = static_cast<uint32_t>(psx_cycle_count % PSX_SPU_SAMPLE_CYCLES);
    const bool full_on_boundary = now % PSX_SPU_SAMPLE_CYCLES == 0;
    const bool enabled = (spu_ctrl_read() & kSpuIrqEnable) != 0;
    if (enabled) {
        ++g_spu_sample_enabled_services;
        g_spu_sample_last_service_phase = committed_phase;
    }
    if (committed_phase == 0) {
        ++g_spu_sample_raw_boundaries;
        if (!full_on_boundary) ++g_spu_sample_deferred_mismatches;
    }
    if (enabled && full_on_boundary && pump_boundary_from(now, now) == now) {
        ++g_spu_sample_service_pumps;
        run_pump();
    }
}

uint64_t psx_spu_sample_rendered_to(void) {
    // Pumping at every boundary has rendered up to the last one already.
    if (!sample_pumping() || !s_pump_renders || s_spu_sample_setting == 2) return 0;
    // A device advance past the last service reaches this cycle's boundary before the service
    // that pumps there; a change after the service at this cycle comes after it.
    const uint64_t now = psx_get_cycle_count_inline();
    const uint64_t last = now > s_sample_serviced_at ? now - 1 : now;
    return last - last % PSX_SPU_SAMPLE_CYCLES;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) { cycles_since_vblank = cycles; }

uint32_t cycles_to_next_event(void) {
    const uint32_t mask = i_mask;
    uint32_t best = (mask & 1u) ? interrupts_cycles_to_vblank(mask) : PSX_NO_EVENT;
    const uint32_t others[] = {timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask),
                               sio_cycles_to_irq(mask)};
    for (uint32_t v : others)
        if (v < best) best = v;
    return best;
}

void interrupts_init(void) {
    published_set(i_stat, 0);
    published_set(i_mask, 0);
    cycles_since_vblank = 0;
    published_set(dispatch_count, 0);
    published_set(g_vblank_raise_count, 0);
    const PsxIrqDeliveryHooks* d = psx_irq_delivery_hooks();
    if (d->reset) d->reset(0);
    const PsxIrqResumeContextHooks* rc = psx_irq_resume_context_hooks();
    if (rc->reset) rc->reset();
    g_psx_dispatch_depth = 0;
    psx_irq_diag_reset();
    resync_sio_progress();
    apply_ip2();
}

void interrupts_resync_after_restore(void) {
    const bool waiting = s_resume_timing_from_state != 0;
    const PsxIrqResumeTiming saved = s_resume_timing;
    const PsxIrqDeliveryHooks* d = psx_irq_delivery_hooks();
    if (d->reset) d->reset(1);
    psx_irq_diag_reset_after_restore();
    published_set(dispatch_count, 0);
    const PsxIrqResumeContextHooks* rc = psx_irq_resume_context_hooks();
    if (rc->reset) rc->reset();
    g_ls_suppress_record = 0;
    resync_sio_progress();
    // The load wrote sound RAM and the SPU's registers behind its back.
    spu_irq_forecast_forget();
    gpu_vblank_clear_deferred_present();
    if (waiting) {
        put_back_resume_timing(saved);
        s_resume_timing_from_state = 0;
    }
}

void interrupts_resume_timing_set(const PsxIrqResumeTiming* rec) {
    if (!rec) return;
    s_resume_timing = *rec;
    s_resume_timing.switch_pending = rec->switch_pending ? 1u : 0u;
    put_back_resume_timing(s_resume_timing);
    s_resume_timing_from_state = 1;
}

void interrupts_resume_timing_get(PsxIrqResumeTiming* rec) {
    if (!rec) return;
    const PsxIrqDeliveryHooks* d = psx_irq_delivery_hooks();
    PsxIrqResumeTiming r = {};
    r.cooldown_until = d->cooldown_until ? d->cooldown_until() : 0;
    r.sio_seq = last_sio_seq_seen;
    r.sio_progress_cycle = last_sio_progress_cycle;
    if (d->deferred_switch_get) d->deferred_switch_get(&r.switch_from, &r.switch_target, &r.switch_pending);
    r.switch_pending = r.switch_pending ? 1u : 0u;
    *rec = r;
}

uint64_t interrupts_cosim_hash(uint64_t hash) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    auto mix = [&hash](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            hash ^= (v >> (8 * i)) & 0xFFu;
            hash *= kPrime;
        }
    };
    mix(cycles_since_vblank, 4);
    mix(last_sio_progress_cycle, 8);
    mix(static_cast<uint32_t>(psx_get_in_exception()), 1);
    return hash;
}

void interrupts_cosim_dump(uint32_t* cycles, uint32_t* in_exception) {
    if (cycles) *cycles = cycles_since_vblank;
    if (in_exception) *in_exception = static_cast<uint32_t>(psx_get_in_exception());
}

}  // extern "C"
