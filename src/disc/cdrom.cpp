// The controller's registers, its response and interrupt machinery, command issue and reset.
#include "disc/cdrom.h"

#include <cstring>
#include <string>

#include "machine/event_trace.h"
#include "disc/cdrom_internal.h"
#include "disc/disc_identity.h"
#include "disc/disc_reader_c.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "spu/spu_cd_input.h"

namespace cdrom_detail {

// The drive's state lives in this one record, which the CD audio code shares. cdrom_init clears it
// with memset, so its members must stay plain data.
CdromCore cd;

uint64_t now() { return psx_cycle_count; }

// Returns 0 for a time already reached and caps a distant one at 0x7FFFFFFF, so the result also
// fits a signed 32-bit count.
uint32_t until(uint64_t due) {
    const uint64_t t = now();
    if (due <= t) return 0;
    const uint64_t d = due - t;
    return d > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}

bool disc_present() { return cd.iso != nullptr && !cd.lid_open; }

void response_begin() { cd.response_count = cd.response_read = 0; }

void response_push(uint8_t b) {
    if (cd.response_count < 16) cd.response_fifo[cd.response_count++] = b;
}

// Posts a response code but raises nothing yet: offer_irq does that once kRespond cycles have
// passed. Clearing intc_latched lets the new code raise its own interrupt. The respond helpers
// fill the response FIFO first.
void response_irq(uint8_t code) {
    cd.irq_flag = code;
    ++cd.irq_generation;
    cd.intc_latched = 0;
    cd.irq_present_due = now() + kRespond;
    event_ring_record_aux(10, 19, code);
    trace('I', 0, code, 0);
}

void respond1(uint8_t code, uint8_t b) {
    response_begin();
    response_push(b);
    response_irq(code);
}

void respond2(uint8_t code, uint8_t a, uint8_t b) {
    response_begin();
    response_push(a);
    response_push(b);
    response_irq(code);
}

void offer_irq() {
    if (!cd.irq_flag) return;
    // The code is matched bit by bit: code 3 with enable 0x04 gives 0 and stays masked. The flag
    // is kept, so a later offer can still succeed.
    if (!(cd.irq_flag & cd.irq_enable & 7)) {
        trace('f', 0, cd.irq_flag, 0);
        return;
    }
    // The latch keeps a posted code from being raised twice. A call before irq_present_due does
    // nothing, so offer_irq must be called again later.
    if (cd.intc_latched || now() < cd.irq_present_due) return;
    psx_irq_raise(PSX_IRQ_CDROM, cd.irq_flag);
    cd.intc_latched = 1;
    cd.intc_latched_generation = cd.irq_generation;
    event_ring_record(3, 2);
    trace('F', 0, cd.irq_flag, 0);
    timing_note_raise();
}

void issue_command(uint8_t cmd) {
    if (cd.irq_flag) {
        // One queue slot: the last command written while a response waits wins.
        int n = cd.param_count;
        n = n < 0 ? 0 : (n > 16 ? 16 : n);
        cd.queued_cmd = cmd;
        std::memset(cd.queued_params, 0, sizeof cd.queued_params);
        std::memcpy(cd.queued_params, cd.param_fifo, static_cast<size_t>(n));
        cd.queued_count = static_cast<uint32_t>(n);
        cd.queued_flag = 1;
        cd.param_count = 0;
        trace('Q', 0, cmd, 0);
        history_command('Q', cmd, cd.queued_params, n);
        rb_command_log("QUEUE", cmd, cd.queued_params, n);
        return;
    }
    // A new command cancels the second response still owed by the previous one.
    if (cd.pending_active) {
        cd.pending_active = 0;
        trace('X', 0, cd.pending_cmd, 0);
    }
    response_begin();
    uint8_t params[16];
    const int n = cd.param_count < 0 ? 0 : (cd.param_count > 16 ? 16 : cd.param_count);
    std::memcpy(params, cd.param_fifo, sizeof params);
    event_ring_record_aux(9, 17, cmd);
    rb_command_log("ISSUE", cmd, params, n);
    execute_command(cmd);
    // Cleared only after the command has run, because handlers such as cmd_play read the
    // parameters straight from cd.
    cd.param_count = 0;
    offer_irq();
    trace('C', 0, cmd, 0);
    history_command('C', cmd, params, n);
    rb_command_log("DONE", cmd, params, n);
}

namespace {

// Clears the flag bits written as 1: with code 3 posted, 0x07 leaves 0, while 0x01 leaves 2 and
// the response still counts as waiting. Once no flag bits remain, work held back by the flag can
// go on.
void acknowledge(uint8_t v) {
    const uint8_t old = cd.irq_flag;
    cd.irq_flag = static_cast<uint8_t>(cd.irq_flag & ~(v & 0x1F));
    const uint8_t after = cd.irq_flag;
    if ((old & 0x1F) && !(after & 0x1F)) {
        cd.intc_latched = 0;
        if (cd.lid_irq_pending && cd.irq_flag == 0) lid_open_response();
    }
    if (v & 0x40) cd.param_count = 0;
    if (cd.pending_dataready && !cd.pending_present_due) cd.pending_present_due = now() + kHeldShow;
    // The flag is read afresh because the lid response above may have set it again; the second
    // response then keeps waiting.
    if (cd.pending_active && now() >= cd.pending_due && cd.irq_flag == 0) run_second_response();
    // A queued command is not run here. It gets a release time kQueuedRelease cycles ahead, and
    // only when this write cleared the last flag bit.
    if ((old & 0x1F) && cd.queued_flag && !(after & 0x1F)) cd.queued_release_due = now() + kQueuedRelease;
}

void write_request(uint8_t v) {
    cd.request_reg = v;
    if (v & 0x80) {
        // A repeated request while bytes are still unread keeps the current sector and its read
        // position.
        if (!cd.fifo.unread()) {
            SectorSlot& s = cd.ring[cd.ring_read & 7];
            if (s.size > 0) {
                std::memcpy(cd.fifo.data, s.data, kSlotBytes);
                cd.fifo.size = s.size;
                cd.fifo.pos = 0;
                s.pos = s.size;
            }
        }
    } else {
        cd.fifo.size = 0;
        cd.fifo.pos = 0;
    }
}

bool other_slot_holds_sector() {
    for (int i = 0; i < 8; ++i)
        if (i != cd.ring_read && cd.ring[i].unread()) return true;
    return false;
}

uint8_t read_data_byte() {
    if ((cd.request_reg & 0x80) && cd.fifo.unread()) return cd.fifo.data[cd.fifo.pos++];
    // Counts reads that found no data for the host while another slot held an unread sector; the
    // host still gets 0.
    if (other_slot_holds_sector()) ++cd.ring_starved;
    return 0;
}

// With index 0, no parameters and nothing waiting, this is 0x18: parameter FIFO empty (0x08) and
// with room (0x10).
uint8_t status_byte() {
    uint8_t s = cd.index_reg & 3;
    if (cd.param_count == 0) s |= 0x08;
    if (cd.param_count < 16) s |= 0x10;
    if (cd.response_read < cd.response_count) s |= 0x20;
    if ((cd.request_reg & 0x80) && cd.fifo.unread()) s |= 0x40;
    if (cd.queued_flag) s |= 0x80;
    return s;
}

// Results must keep at least four characters, as cdrom_init copies four bytes from them.
std::string region_letters(const char* path) {
    // The identification string follows the disc's region; an unknown region answers as a
    // North American disc.
    const CorvantixV4::DiscIdentity id = CorvantixV4::identify_disc(path, "", 0, false, false, nullptr);
    if (id.region == "PAL") return "SCEE";
    if (id.region == "NTSC-J") return "SCEI";
    return "SCEA";
}

}  // namespace

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

// Reads have side effects: register 1 takes a response byte and register 2 a data byte. Either one
// reads as 0 when exhausted.
uint8_t cdrom_read(uint32_t addr) {
    uint8_t v = 0;
    switch (addr & 3) {
        case 0: v = status_byte(); break;
        case 1:
            if (cd.response_read < cd.response_count) v = cd.response_fifo[cd.response_read++];
            break;
        case 2: v = read_data_byte(); break;
        case 3: v = (cd.index_reg & 1) ? static_cast<uint8_t>(cd.irq_flag | 0xE0) : cd.irq_enable; break;
    }
    trace('R', addr, v, 1);
    return v;
}

void cdrom_write(uint32_t addr, uint8_t value) {
    trace('W', addr, value, 1);
    const uint8_t idx = cd.index_reg & 3;
    switch (addr & 3) {
        case 0: cd.index_reg = value & 3; break;
        case 1:
            if (idx == 0) issue_command(value);
            else if (idx == 3) cd.pending_vol[3] = value;
            break;
        case 2:
            if (idx == 0) {
                if (cd.param_count < 16) cd.param_fifo[cd.param_count++] = value;
            } else if (idx == 1) {
                cd.irq_enable = value & 0x1F;
            } else if (idx == 2) {
                // Volume writes are only staged in pending_vol. Writing register 3 under index 3
                // with bit 0x20 set copies all four to decode_vol, so they take effect together.
                cd.pending_vol[0] = value;
            } else {
                cd.pending_vol[2] = value;
            }
            break;
        case 3:
            if (idx == 0) write_request(value);
            else if (idx == 1) acknowledge(value);
            else if (idx == 2) cd.pending_vol[1] = value;
            else if (value & 0x20) std::memcpy(cd.decode_vol, cd.pending_vol, 4);
            break;
    }
}

// Without a path, the open image and region letters survive the reset; with one, the old image is
// closed first. If iso_open gives null, the drive reports no disc.
void cdrom_init(const char* path) {
    void* iso = cd.iso;
    uint8_t region[4];
    std::memcpy(region, cd.id_region, 4);
    if (path && *path) {
        if (iso) iso_close(iso);
        iso = iso_open(path);
        std::memcpy(region, region_letters(path).data(), 4);
    }
    std::memset(&cd, 0, sizeof cd);
    cd.iso = iso;
    std::memcpy(cd.id_region, region, 4);
    cd.irq_enable = 0x1F;
    cd.pending_vol[0] = cd.pending_vol[3] = 0x80;
    cd.decode_vol[0] = cd.decode_vol[3] = 0x80;
    // A negative target means none is set; cmd_play then falls back to the seek fields.
    cd.setloc_lba = -1;
    cd.last_lba = -1;
    cd.last_have_raw = 0xFF;
    cd.pending_dataready_timing = -1;
    cd.stream_generation = 1;
    cd.xa_file = cd.xa_channel = cd.xa_coding = 0xFF;
    g_disc_speed_divisor = 1;
    warm_reset_all();
    tray_reset();
    spu_cd_audio_reset();
    diag_reset_rings();
    // Set after the image and tray are settled, since disc_present depends on both: 0x02 is motor
    // on, 0x10 is lid open.
    cd.stat_reg = disc_present() ? 0x02 : 0x10;
    trace('N', 0, cd.iso ? 1u : 0u, 0);
}

int cdrom_has_disc(void) { return disc_present() ? 1 : 0; }
int32_t cdrom_get_setloc_lba(void) { return cd.setloc_lba; }
int cdrom_get_stream_start_lba(void) { return cd.setloc_lba; }
int cdrom_get_delivered_lba(void) { return cd.last_lba; }
uint64_t cdrom_get_stream_generation(void) { return cd.stream_generation; }

}  // extern "C"

namespace {
// The drive is in its reset state before the host first calls cdrom_init.
struct PowerOn {
    // The null path opens no image, so the drive starts with status 0x10.
    PowerOn() { cdrom_init(nullptr); }
} s_power_on;
}  // namespace
