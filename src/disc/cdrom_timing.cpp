// When things happen: the advance, the scheduler query, periods and their shortening, load
// queries, the post-load boost and the turbo-loads gate.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/debug_hooks.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/cdrom_dma.h"
#include "machine/psx_cycles.h"
#include "platform/env.h"

namespace cdrom_detail {

// Decides when the drive's next event happens and carries out the ones that are due. cdrom_advance
// takes elapsed cycles and runs lid changes, second responses, queued commands, held data-ready
// interrupts and sector reads in that order, while cdrom_cycles_to_irq reads the same deadlines
// without changing them, so a condition altered in one must be altered in the other. The period
// helpers give the true drive speed or a shortened one, and warm routes override the shortening.
// The rest answers load queries, caps delays for a while after a state load and runs the
// turbo-loads gate. Nearly everything works on the shared cd state.
int32_t true_sector_period() { return (cd.mode_reg & 0x80) ? kSectorDouble : kSectorSingle; }
int32_t first_sector_period() { return (cd.mode_reg & 0x80) ? kSectorSingle : 2 * kSectorSingle; }
// XA playback, and any read with mode bit 0x40 or 0x08 set, keeps true drive timing: streamed
// audio is consumed at a fixed rate, so shortened periods would run ahead of it.
bool realtime_exempt() { return cd.xa_active || (cd.mode_reg & 0x48); }

// A positive divisor scales the given period: 100000 cycles at divisor 4 become 25000. Divisor 0
// ignores the base and spreads the instant rate over kFrameBase. Both results are floored at
// kShortest.
int32_t shorten(int32_t base) {
    int32_t v;
    if (g_disc_speed_divisor > 0) {
        v = base / g_disc_speed_divisor;
    } else {
        const int32_t rate = g_instant_max_per_frame < 1 ? 1 : g_instant_max_per_frame;
        v = kFrameBase / rate;
    }
    return v < kShortest ? kShortest : v;
}

int32_t shorten_warm(int32_t base) { return warm_active() ? warm_period() : shorten(base); }

int32_t next_sector_period() { return realtime_exempt() ? true_sector_period() : shorten_warm(true_sector_period()); }
int32_t first_sector_delay() { return realtime_exempt() ? first_sector_period() : shorten_warm(first_sector_period()); }

// Presents the one sector held back while an earlier interrupt was unacknowledged. The due time is
// cleared first, so a call that finds irq_flag still set leaves the sector held but no longer
// scheduled.
void present_held_dataready() {
    cd.pending_present_due = 0;
    if (!cd.pending_dataready || cd.irq_flag) return;
    cd.pending_dataready = 0;
    // The status byte is the one saved when the sector arrived, not the current one.
    respond1(1, cd.pending_dataready_stat);
    // The mask keeps the slot within eight ring entries; the FIFO is then filled only if the guest
    // requested data and has drained what it had.
    cd.ring_read = cd.pending_dataready_slot & 7;
    if ((cd.request_reg & 0x80) && !cd.fifo.unread() && cd.ring[cd.ring_read].unread()) load_fifo_from_slot(cd.ring_read);
    if (cd.pending_dataready_timing >= 0) timing_armed(cd.pending_dataready_timing);
    cd.pending_dataready_timing = -1;
    note_dataready_fire();
}

namespace {

// A raised interrupt does not count as busy while CD-ROM DMA is moving data, since the guest is
// then taking the sector. A held data-ready counts in either case.
bool consumer_busy() { return cd.pending_dataready || (cd.irq_flag && !dma_cdrom_transfer_active()); }

void sector_event() {
    const int64_t rec = timing_open();
    if (cd.irq_flag && dma_cdrom_transfer_active()) {
        const int filed = read_sector_at_with_raw(cd.read_min, cd.read_sec, cd.read_sect, nullptr);
        // The read position moves on even when the sector was not filed for the guest, otherwise
        // the same sector would be read again.
        advance_read_position();
        if (filed) {
            timing_flag(rec, 0x03);
            // During DMA no new interrupt is raised; the read slot simply jumps to the newest
            // sector.
            cd.ring_read = cd.ring_write;
            if ((cd.request_reg & 0x80) && !cd.fifo.unread()) load_fifo_from_slot(cd.ring_read);
        }
    } else if (cd.irq_flag) {
        const int filed = read_sector_at_with_raw(cd.read_min, cd.read_sec, cd.read_sect, nullptr);
        advance_read_position();
        if (filed) {
            timing_flag(rec, 0x05);
            // Only one data-ready can be held. A second arrival replaces the first, which is
            // counted as lost and flagged in its own timing record.
            if (cd.pending_dataready) {
                note_int1_lost();
                timing_flag(cd.pending_dataready_timing, 0x08);
                trace('P', 0, static_cast<uint32_t>(cd.last_lba), 0);
            }
            cd.pending_dataready = 1;
            cd.pending_dataready_stat = cd.stat_reg;
            cd.pending_dataready_slot = cd.ring_write;
            cd.pending_dataready_timing = rec;
            note_int1_pended();
        }
    } else {
        if (cd.fifo.unread()) trace('O', 0, static_cast<uint32_t>(cd.fifo.pos), 0);
        const uint8_t before = cd.irq_flag;
        const uint32_t gen = cd.irq_generation;
        deliver_read_sector_with_raw(nullptr);
        // The generation check confirms that the delivery itself raised a new INT1; a sector that
        // raised none leaves the timing record unarmed.
        if (cd.irq_generation != gen && cd.irq_flag == 1 && before == 0) {
            timing_flag(rec, 0x01);
            timing_armed(rec);
        }
    }
}

}  // namespace

}  // namespace cdrom_detail

using namespace cdrom_detail;

namespace {

// An accelerated read whose last sector the guest has not taken yet waits one true
// single-speed period before its shortened timer runs again.
bool accel_hold_active() {
    // Divisor 0 counts as accelerated here, only 1 does not. The hold ends as soon as the guest
    // catches up or the accumulated wait reaches one true period, so a guest that never takes the
    // sector cannot stall the read for good.
    return !cd.xa_active && !(cd.mode_reg & 0x68) && g_disc_speed_divisor != 1 && consumer_busy() &&
           cd.accel_block_accum < static_cast<uint32_t>(true_sector_period());
}

}  // namespace

extern "C" {

void cdrom_advance(uint32_t elapsed) {
    process_lid_state();
    offer_irq();
    bool second_blocked = false;
    if (cd.pending_active && now() >= cd.pending_due) {
        if (cd.irq_flag) second_blocked = true;
        else run_second_response();
    }
    // irq_flag is read again here, so a second response that has just raised an interrupt keeps
    // the queued command waiting for a later call.
    if (!second_blocked && cd.queued_flag && cd.irq_flag == 0 && cd.queued_release_due && now() >= cd.queued_release_due) {
        const uint8_t cmd = cd.queued_cmd;
        std::memcpy(cd.param_fifo, cd.queued_params, 16);
        cd.param_count = static_cast<int32_t>(cd.queued_count > 16 ? 16 : cd.queued_count);
        // The queue is emptied before the command runs, so anything issue_command queues is not
        // wiped afterwards.
        cd.queued_flag = 0;
        cd.queued_release_due = 0;
        issue_command(cmd);
    }
    if (cd.pending_present_due && now() >= cd.pending_present_due) present_held_dataready();
    if (cd.reading) {
        const bool warm = warm_active();
        // On a warm route the countdown stands still for as long as the guest is busy, with no
        // limit, unlike the accelerated hold below.
        if (warm && consumer_busy()) {
            warm_note_wait(elapsed);
        } else if (!warm && accel_hold_active()) {
            cd.accel_block_accum += elapsed;
            ++cd.accel_waits;
            cd.accel_wait_cycles += elapsed;
        } else {
            // The clamp matters because an elapsed value above the int32_t range would turn
            // negative and lengthen the delay.
            cd.read_delay -= static_cast<int32_t>(elapsed > 0x7FFFFFFFu ? 0x7FFFFFFFu : elapsed);
            if (cd.read_delay <= 0) {
                sector_event();
                // The event may have ended the read, in which case no further sector is scheduled.
                if (cd.reading) {
                    cd.accel_block_accum = 0;
                    const int32_t p = next_sector_period();
                    // Overshoot is carried into the next period: with a period of 1000, a delay of
                    // -200 becomes 800. At -2200 the sum is still negative, so a full 1000 starts
                    // instead. One call thus reads at most one sector.
                    cd.read_delay += p;
                    if (cd.read_delay <= 0) cd.read_delay = p;
                    cd.timing_next_due = now() + static_cast<uint64_t>(cd.read_delay);
                }
            }
        }
    }
    process_cdda_stream(elapsed);
    // The data-end INT4 comes after the sector step and waits for a clear flag, so it cannot
    // overwrite a data-ready raised in this call.
    if (cd.xa_data_end_pending && cd.irq_flag == 0) {
        cd.xa_data_end_pending = 0;
        respond1(4, cd.stat_reg);
    }
    // Run again so that responses raised during this call are offered now rather than at the next
    // one.
    process_lid_state();
    offer_irq();
}

// Returns the cycles to the nearest drive event, or 0xFFFFFFFF for none. Mask bit 2 is the CD-ROM
// line of the interrupt controller; without it the answer is none at once.
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x4)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&](uint32_t v) {
        if (v < best) best = v;
    };
    if (cd.irq_flag & cd.irq_enable & 7) {
        // A response already handed to the interrupt controller is no event to come: a guest
        // that never acknowledges it (a lid-open INT5 nobody asked for) must not keep the
        // scheduler stepping one cycle at a time.
        if (!cd.intc_latched) take(until(cd.irq_present_due));
        // A second response already due cannot run while the flag is set, so it is left out;
        // reporting 0 for it would make the scheduler spin.
        if (cd.pending_active && cd.pending_due > now()) take(until(cd.pending_due));
    } else {
        if (cd.pending_active) {
            if (cd.pending_due > now()) take(until(cd.pending_due));
            else if (cd.irq_flag == 0) take(0);
        }
        if (cd.irq_flag == 0 && cd.queued_flag && cd.queued_release_due) take(until(cd.queued_release_due));
    }
    if (cd.pending_present_due) take(until(cd.pending_present_due));
    // The next CD-DA sector: played when it is due, its frames reach the SPU at their time.
    if (cd.cdda_playing && cd.cdda_delay > 0) take(static_cast<uint32_t>(cd.cdda_delay));
    if (cd.reading && !warm_active() && accel_hold_active())
        take(static_cast<uint32_t>(true_sector_period()) - cd.accel_block_accum);  // the hold ends
    else if (cd.reading && !(warm_active() && consumer_busy()) && cd.read_delay > 0)
        take(static_cast<uint32_t>(cd.read_delay));
    return best;
}

// The all-ones mask opens the interrupt gate, so events are reported whatever the guest has
// masked. Values beyond the int range are clipped.
int cdrom_cycles_to_internal_event(void) {
    const uint32_t v = cdrom_cycles_to_irq(0xFFFFFFFFu);
    return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(v);
}

void cdrom_tick(void) { cdrom_advance(33868); }

// Negative divisors become 0, which selects the frame-rate mode in shorten.
void cdrom_set_speed(int divisor) { g_disc_speed_divisor = divisor < 0 ? 0 : divisor; }
int cdrom_get_speed(void) { return g_disc_speed_divisor; }
void cdrom_set_game_speed(int divisor) { g_game_divisor = divisor < 0 ? 0 : divisor; }
int cdrom_get_game_speed(void) { return g_game_divisor; }
int cdrom_set_instant_rate(int n) {
    g_instant_max_per_frame = n < 1 ? 1 : (n > 4096 ? 4096 : n);
    return 1;
}
int cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

int cdrom_load_in_progress(void) {
    if (cd.xa_active) return 0;
    if (cd.reading) return 1;
    bool any = false;
    // A load still counts as running for 30 frames after its last burst, which bridges short gaps
    // between reads: a burst ending at frame 1000 reports 1 through frame 1030.
    const uint64_t last = last_burst_frame_end(&any);
    return any && last + 30 >= s_frame_count ? 1 : 0;
}
int cdrom_data_read_active(void) { return cd.reading && !cd.xa_active ? 1 : 0; }
int cdrom_data_load_read_now(void) {
    return cd.reading && !(cd.mode_reg & 0x40) && !cd.xa_active && !cd.cdda_playing ? 1 : 0;
}
int cdrom_xa_mode_enabled(void) { return (cd.mode_reg & 0x40) ? 1 : 0; }
int cdrom_xa_stream_active(void) { return cd.xa_active ? 1 : 0; }
int cdrom_fmv_stream_pending(void) { return cd.xa_active || (cd.reading && (cd.mode_reg & 0x68)) ? 1 : 0; }

}  // extern "C"

namespace {

// The three caps the post-load boost applies; returns what it changed for the probe lines.
void boost_caps(bool log) {
    const uint64_t t = now();
    if (cd.pending_active && cd.pending_due > t + kPostLoadCap) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", cd.pending_cmd,
                         static_cast<int>(until(cd.pending_due)), kPostLoadCap);
        cd.pending_due = t + kPostLoadCap;
    }
    // read_delay and timing_next_due describe the same deadline, one relative and one absolute, so
    // they are capped together. XA reads keep their pace.
    if (cd.reading && !cd.xa_active && cd.read_delay > kPostLoadCap) {
        if (log) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", cd.read_delay, kPostLoadCap);
        cd.read_delay = kPostLoadCap;
        cd.timing_next_due = t + kPostLoadCap;
    }
    if (cd.irq_present_due > t + kPostLoadCap) cd.irq_present_due = t + kPostLoadCap;
}

}  // namespace

extern "C" {

void cdrom_accelerate_after_savestate(void) {
    const bool log = cvx::platform::env_flag_on_if_one("PSX_POST_LOAD_PROBE");
    cd.boost_vblanks = 180;
    // The caps apply at once as well as on each of the next 180 vblanks, so delays set by later
    // commands are shortened too.
    boost_caps(log);
    if (log) std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", 180, kPostLoadCap);
}

void cdrom_savestate_boost_vblank(void) {
    if (cd.boost_vblanks <= 0) return;
    boost_caps(false);
    --cd.boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void) {
    if (cd.boost_vblanks <= 0) return 0;
    return (cd.pending_active && cd.pending_due > now()) || (cd.reading && !cd.xa_active) ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return cd.boost_vblanks; }

// The sector due time is an absolute cycle and is rebuilt from the relative delay. Any lid cycle
// in progress is dropped.
void cdrom_resync_deadlines_after_restore(void) {
    cd.timing_next_due = (cd.reading && cd.read_delay > 0) ? now() + static_cast<uint64_t>(cd.read_delay) : 0;
    tray_reset();
}

void turbo_loads_gate_reset(TurboLoadsGate* g) {
    if (g) std::memset(g, 0, sizeof *g);
}

int turbo_loads_gate_step(TurboLoadsGate* g, int reading, int keep, int hold_frames) {
    if (!g) return 0;
    // The window holds one bit per step for the last 60 steps, newest in bit 0.
    g->window = ((g->window << 1) & ((1ull << 60) - 1)) | (reading ? 1u : 0u);
    if (!g->engaged) {
        // Engaging takes 40 reading steps out of the last 60, so brief reads do not trigger it.
        // The keep argument cannot engage the gate, only prolong it.
        if (g->window == 0 || turbo_loads_gate_window_reads(g) < 40) return 0;
        g->engaged = 1;
    }
    if (reading || keep) {
        g->hold = hold_frames;
        return 1;
    }
    // With hold_frames at 3, three idle steps still return 1 and the fourth resets the gate. The
    // reset also empties the window, so 40 new reading steps are needed to engage again.
    if (g->hold-- > 0) return 1;
    turbo_loads_gate_reset(g);
    return 0;
}

int turbo_loads_gate_window_reads(const TurboLoadsGate* g) { return g ? __builtin_popcountll(g->window) : 0; }

}  // extern "C"
