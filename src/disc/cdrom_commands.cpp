// The command table: first responses, and the second responses that follow after a delay.
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/cdrom_tray.h"
#include "disc/disc_reader_c.h"
#include "spu/spu_cd_input.h"

namespace cdrom_detail {

namespace {

// Answers each drive command in two stages over the shared state cd. execute_command builds the
// first response from the parameter FIFO, and commands that take time then put themselves in the
// single pending slot through schedule_second. run_second_response later empties that slot,
// finishes the state change, replies and offers the interrupt. The reply helpers take the
// interrupt number first: 3 for a first response, 2 for completion, 5 for an error. State left by
// the first stage, such as the read position a seek copies, has to stay intact until the second.
// Parameters that were not supplied read as zero.
uint8_t param(int i) { return i < cd.param_count ? cd.param_fifo[i] : 0; }

// The low digit needs its own test because a plain comparison lets hex digits through: 0x4A is
// below 0x59 but is refused for its digit 10. The high digit is bounded by max alone, so max must
// itself be valid BCD.
bool bcd_ok(uint8_t v, uint8_t max) { return (v & 15) <= 9 && v <= max; }

void answer_stat() { respond1(3, cd.stat_reg); }

// Bit 0x01 goes into the reply only; cd.stat_reg keeps its value, so the next status answer does
// not repeat the error.
void err(uint8_t code_byte) { respond2(5, static_cast<uint8_t>(cd.stat_reg | 0x01), code_byte); }

// Ends everything a Pause, Stop, Init or seek interrupts.
void halt_streams() {
    end_read_stream();
    cdda_stop();
    xa_reset(true);
}

void cmd_getstat() {
    if (disc_present()) {
        cd.stat_reg |= 0x02;
        answer_stat();
        // The reply above has already gone out with bit 0x10 as it stood, so the program sees an
        // opened lid once even after a disc is back. Clearing before answering would hide the
        // event.
        if (cd.shell_open_pending) {
            cd.shell_open_pending = 0;
            cd.stat_reg &= static_cast<uint8_t>(~0x10);
        }
    } else if (cd.lid_open) {
        // While the lid stays open the pending flag is left alone, so bit 0x10 keeps being
        // reported and is dropped by a later Getstat after the lid closes.
        cd.stat_reg |= 0x10;
        answer_stat();
    } else {
        cd.stat_reg |= 0x10;
        answer_stat();
        if (cd.shell_open_pending) {
            cd.shell_open_pending = 0;
            cd.stat_reg &= static_cast<uint8_t>(~0x10);
        }
    }
}

void cmd_setloc() {
    // A short parameter list is acknowledged but leaves the old target in place.
    if (cd.param_count < 3) {
        answer_stat();
        return;
    }
    const uint8_t m = param(0), s = param(1), f = param(2);
    if (!bcd_ok(m, 0x99) || !bcd_ok(s, 0x59) || !bcd_ok(f, 0x74)) {
        err(0x10);
        return;
    }
    // Must be taken before the seek fields are overwritten: with no sector read yet, the old
    // target stands in for the head position.
    const int32_t previous = cd.last_lba >= 0 ? cd.last_lba : msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect);
    cd.seek_min = static_cast<uint8_t>(from_bcd(m));
    cd.seek_sec = static_cast<uint8_t>(from_bcd(s));
    cd.seek_sect = static_cast<uint8_t>(from_bcd(f));
    cd.setloc_lba = msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect);
    cd.setloc_pending = 1;
    ++cd.stream_generation;
    const int64_t dist = static_cast<int64_t>(cd.setloc_lba) - previous;
    // A move of 16 sectors either way still counts as near and 17 as far. cmd_seek picks its delay
    // from this flag, and the completed seek clears it.
    cd.setloc_seek_far = (dist > 16 || dist < -16) ? 1 : 0;
    answer_stat();
    warm_on_setloc(cd.setloc_lba);
}

void cmd_read(uint8_t cmd) {
    if (!disc_present()) {
        respond1(5, static_cast<uint8_t>(cd.stat_reg | 0x01));
        return;
    }
    // A true return from either helper ends the command here, with no new stream and no
    // answer_stat. The disc check comes first so that neither runs without a disc.
    if (reject_audio_disc_data_read()) return;
    if (read_continues_current_stream()) return;
    start_read_stream(cmd);
    answer_stat();
}

void cmd_seek(uint8_t cmd) {
    if (!disc_present()) {
        respond1(5, static_cast<uint8_t>(cd.stat_reg | 0x05));
        return;
    }
    ++cd.stream_generation;
    halt_streams();
    // The target becomes the read position now because the second response tests that position
    // against the end of the disc.
    cd.read_min = cd.seek_min;
    cd.read_sec = cd.seek_sec;
    cd.read_sect = cd.seek_sect;
    // Drops bit 0x80 and raises 0x40, which makes cmd_getlocl refuse until the second response
    // clears it.
    cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x7F) | 0x40);
    answer_stat();
    const int32_t base = cd.setloc_seek_far ? kSeekFar : kSeekNear;
    const int32_t delay = cd.xa_active ? base : shorten(base);
    probe_add(2, delay);
    schedule_second(cmd, static_cast<uint64_t>(delay));
}

void cmd_gettd() {
    if (!disc_present()) {
        err(0x80);
        return;
    }
    const uint8_t t = cd.param_count > 0 ? param(0) : 0;
    uint32_t lba;
    // Track 0, 0xAA or no parameter asks for the end of the disc; other values are BCD track
    // numbers.
    if (t == 0x00 || t == 0xAA) lba = iso_cdda_sector_count(cd.iso);
    else lba = iso_cdda_track_start_lba(cd.iso, from_bcd(t));
    // Disc time runs 150 sectors (two seconds) ahead of the LBA, so LBA 0 is reported as 00:02.
    // Only minutes and seconds are sent; the remaining sectors are dropped.
    const uint32_t abs = lba + 150;
    response_begin();
    response_push(cd.stat_reg);
    response_push(to_bcd(static_cast<int>((abs / 4500) % 100)));
    response_push(to_bcd(static_cast<int>((abs / 75) % 60)));
    response_irq(3);
}

// Takes an absolute sector count at 75 per second and 4500 per minute: 4665 becomes 01:02:15 in
// BCD. Negative input is sent as 00:00:00.
void push_msf(int32_t abs) {
    if (abs < 0) abs = 0;
    response_push(to_bcd((abs / 4500) % 100));
    response_push(to_bcd((abs / 75) % 60));
    response_push(to_bcd(abs % 75));
}

void cmd_getlocl() {
    // Header data is refused unless it belongs to where the head is now. The value 0xFF in
    // last_have_raw is the mark that Init and a finished seek leave behind.
    if ((cd.stat_reg & 0x40) || cd.setloc_pending || cd.last_header_stale || cd.cdda_playing ||
        cd.last_have_raw == 0xFF) {
        err(0x80);
        return;
    }
    const int32_t abs = cd.last_lba >= 0 ? cd.last_lba + 150 : read_position_lba() + 150;
    response_begin();
    push_msf(abs);
    response_push(cd.last_raw_mode ? cd.last_raw_mode : 2);
    response_push(cd.last_file);
    response_push(cd.last_channel);
    response_push(cd.last_submode);
    response_push(cd.last_coding);
    response_irq(3);
}

void cmd_getlocp() {
    int32_t track = 1, pos, rel;
    if (cd.cdda_playing) {
        track = static_cast<int32_t>(cd.cdda_track);
        pos = static_cast<int32_t>(cd.cdda_lba);
        rel = pos - static_cast<int32_t>(iso_cdda_track_start_lba(cd.iso, track));
    } else {
        pos = read_position_lba();
        // Outside CD audio the position is reported as track 1 starting at LBA 0. For the parked
        // head pos is -7, so the relative time clamps to zero while the absolute one, 143 sectors,
        // gives 00:01:68.
        rel = pos;
    }
    if (rel < 0) rel = 0;
    response_begin();
    response_push(to_bcd(track % 100));
    response_push(0x01);
    push_msf(rel);
    push_msf(pos + 150);
    response_irq(3);
}

// Init leaves the head where the drive parks it, in the first track's pregap: position queries
// answer absolute 00:01:68 until something moves it.
void park_head() {
    cd.read_min = 0;
    cd.read_sec = 1;
    cd.read_sect = 68;
}

// The seek target (already the read position) lies at or beyond the lead-out the disc reports.
bool seek_target_past_end() {
    const int32_t target = read_position_lba();
    // The sign test must come first: a pregap position such as -7 would turn into a huge unsigned
    // number and look past the end.
    return target >= 0 && static_cast<uint32_t>(target) >= iso_cdda_sector_count(cd.iso);
}

void cmd_test() {
    const uint8_t sub = cd.param_count > 0 ? param(0) : 0xFF;
    response_begin();
    if (cd.param_count > 0 && sub == 0x20) {
        response_push(0x94);
        response_push(0x09);
        response_push(0x19);
        response_push(0xC0);
    } else if (cd.param_count > 0 && sub == 0x05) {
        response_push(0x00);
        response_push(0x00);
    } else {
        // Any other subcommand, or none, gets the plain status with interrupt 3, not an error.
        response_push(cd.stat_reg);
    }
    response_irq(3);
}

}  // namespace

// There is one slot, so a second call replaces whatever was still waiting. The delay counts from
// the current cycle.
void schedule_second(uint8_t cmd, uint64_t delay) {
    cd.pending_cmd = cmd;
    cd.pending_active = 1;
    cd.pending_armed = 1;
    cd.pending_due = now() + delay;
}

// An idle drive pauses in 5000 cycles; otherwise the delay grows with the disc position and
// doubles without mode bit 0x80. At LBA 4500 it is 1124584 + 42596 = 1167180, or 2334360 doubled.
// The sum is 64-bit and clamped because a very large LBA would overflow int.
int pause_delay() {
    if (!cd.reading && !(cd.stat_reg & 0xA0)) return 5000;
    int32_t lba = cd.reading ? read_position_lba() : cd.last_lba;
    if (lba < 0) lba = 0;
    int64_t d = 1124584 + static_cast<int64_t>(lba) * 42596 / 4500;
    if (!(cd.mode_reg & 0x80)) d *= 2;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(d);
}

void execute_command(uint8_t cmd) {
    switch (cmd) {
        case 0x01: cmd_getstat(); break;
        case 0x02: cmd_setloc(); break;
        case 0x03: cmd_play(); break;
        case 0x06:
        case 0x1B: cmd_read(cmd); break;
        case 0x07:
            // Starting a motor that already runs is an error; bit 0x02 is raised only in the
            // second response.
            if (cd.stat_reg & 0x02) {
                err(0x20);
            } else {
                answer_stat();
                const int32_t d = cd.xa_active ? kMotorBase : shorten(kMotorBase);
                probe_add(3, d);
                schedule_second(cmd, static_cast<uint64_t>(d));
            }
            break;
        case 0x08: {
            halt_streams();
            // Keeps the motor bit 0x02 for the first response; the second one masks with 0x1D to
            // drop it.
            cd.stat_reg &= 0x1F;
            answer_stat();
            const int32_t d = cd.xa_active ? kMotorBase : shorten(kMotorBase);
            probe_add(4, d);
            schedule_second(cmd, static_cast<uint64_t>(d));
            break;
        }
        case 0x09: {
            // Has to be measured before the streams are halted and the status bits masked, since
            // both decide whether the drive counts as idle.
            const int d = pause_delay();
            halt_streams();
            cd.stat_reg &= 0x1F;
            answer_stat();
            probe_add(1, d);
            schedule_second(cmd, static_cast<uint64_t>(d));
            break;
        }
        case 0x0A:
            halt_streams();
            cd.stat_reg = disc_present() ? 0x02 : 0x10;
            cd.last_have_raw = 0xFF;
            park_head();
            answer_stat();
            schedule_second(cmd, kInitDelay);
            break;
        case 0x0B: cd.muted = 1; answer_stat(); break;
        case 0x0C: cd.muted = 0; answer_stat(); break;
        case 0x0D:
            if (cd.param_count >= 2) {
                cd.filter_file = param(0);
                cd.filter_channel = param(1);
                xa_reset(false);
            }
            answer_stat();
            break;
        case 0x0E:
            if (cd.param_count >= 1) {
                cd.mode_reg = param(0);
                if (!(cd.mode_reg & 0x40)) xa_reset(true);
            }
            answer_stat();
            break;
        case 0x0F:
            response_begin();
            response_push(cd.stat_reg);
            response_push(cd.mode_reg);
            response_push(0x00);
            response_push(cd.filter_file);
            response_push(cd.filter_channel);
            response_irq(3);
            break;
        case 0x10: cmd_getlocl(); break;
        case 0x11: cmd_getlocp(); break;
        case 0x13: {
            // Without an image, or with a count below one, the disc is reported as having a single
            // track.
            int last = cd.iso ? iso_cdda_track_count(cd.iso) : 1;
            if (last < 1) last = 1;
            response_begin();
            response_push(cd.stat_reg);
            response_push(0x01);
            response_push(to_bcd(last % 100));
            response_irq(3);
            break;
        }
        case 0x14: cmd_gettd(); break;
        case 0x15:
        case 0x16: cmd_seek(cmd); break;
        case 0x19: cmd_test(); break;
        case 0x1A:
            // Whether a disc is there is not checked yet; the second response decides that when it
            // runs.
            answer_stat();
            schedule_second(cmd, kGetIdDelay);
            break;
        case 0x1E:
            answer_stat();
            schedule_second(cmd, kReadTocDelay);
            break;
        default: respond1(5, static_cast<uint8_t>(cd.stat_reg | 0x01)); break;
    }
}

void run_second_response() {
    const uint8_t cmd = cd.pending_cmd;
    // The command was copied out first, so the slot is free before the reply is built.
    cd.pending_active = 0;
    cd.pending_due = 0;
    response_begin();
    switch (cmd) {
        case 0x07:
            cd.stat_reg |= 0x02;
            respond1(2, cd.stat_reg);
            break;
        case 0x08:
            cd.stat_reg &= 0x1D;
            respond1(2, cd.stat_reg);
            break;
        case 0x09:
            cd.stat_reg &= static_cast<uint8_t>(~0x20);
            respond1(2, cd.stat_reg);
            break;
        case 0x15:
        case 0x16:
            // The seek has used up the Setloc target, and the header of the last sector no longer
            // describes the head position.
            cd.setloc_pending = 0;
            cd.setloc_seek_far = 0;
            cd.last_have_raw = 0xFF;
            if (seek_target_past_end()) {
                // The drive finds no sector there: it reports a seek error and spins down.
                cd.stat_reg = static_cast<uint8_t>(cd.stat_reg & ~0x62);
                respond2(5, static_cast<uint8_t>(cd.stat_reg | 0x04), 0x04);
                break;
            }
            // Leaves bit 0x20 set, which makes a following Pause take the long, position-dependent
            // delay.
            cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & ~0x40) | 0x20);
            respond1(2, cd.stat_reg);
            break;
        case 0x1A:
            if (!disc_present()) {
                respond2(5, static_cast<uint8_t>(cd.stat_reg | 0x08), 0x80);
            } else {
                response_push(cd.stat_reg);
                response_push(0x00);
                response_push(0x20);
                response_push(0x00);
                for (int i = 0; i < 4; ++i) response_push(cd.id_region[i]);
                response_irq(2);
            }
            break;
        default: respond1(2, cd.stat_reg); break;  // Init, ReadTOC
    }
    offer_irq();
}

}  // namespace cdrom_detail
