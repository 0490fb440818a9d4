// Save-state section of the serial port. One field list serves the writer and the reader; the
// reader decodes into copies of the state, checks every index it would later use, and commits
// only a section that checks out.
#include "sio/sio_snapshot.h"

#include <cstring>

#include "machine/psx_cycles.h"
#include "sio/sio_internal.h"
#include "sio/sio_progress.h"

using namespace cvx::sio;

namespace {

// The lengths are running sums of the emit groups: pads, card and pacing take 44 + 437 + 66 = 547
// bytes, rumble adds 16, jogcon 4, lock 4 and devices 84. A field added or resized in any group
// moves these numbers and the offsets in sio_snapshot_section_ends.
constexpr size_t kLenCurrent = 655, kLen571 = 571, kLen567 = 567, kLen563 = 563, kLen547 = 547;

// Little-endian cursor: a writer without a buffer only counts; a reader fails when fewer bytes
// than needed remain.
struct Writer {
    uint8_t* buf;
    size_t cap, pos = 0;
    bool ok = true;
    // A write past cap copies nothing and leaves pos alone, but ok stays false from then on, so
    // one check at the end is enough.
    bool pst_w_bytes(const void* p, size_t n) {
        if (buf) {
            if (pos + n > cap) return ok = false;
            std::memcpy(buf + pos, p, n);
        }
        pos += n;
        return true;
    }
    // n must not exceed 8, the size of b. Shifting instead of copying memory keeps the layout the
    // same on any host: 0x1234 with n = 2 gives 34 12.
    void put(uint64_t v, size_t n) {
        uint8_t b[8];
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        pst_w_bytes(b, n);
    }
    void u8(const uint8_t& v) { put(v, 1); }
    void i8(const int8_t& v) { put(static_cast<uint8_t>(v), 1); }
    void u16(const uint16_t& v) { put(v, 2); }
    void s16(const int16_t& v) { put(static_cast<uint16_t>(v), 2); }
    // Sign-extends into two bytes, so -2 is stored as FE FF and the reader gets the same negative
    // value back.
    void i8_as16(const int8_t& v) { put(static_cast<uint16_t>(static_cast<int16_t>(v)), 2); }
    void u32(const uint32_t& v) { put(v, 4); }
    void i32(const int32_t& v) { put(static_cast<uint32_t>(v), 4); }
    void u64(const uint64_t& v) { put(v, 8); }
    void bytes(const uint8_t* p, size_t n) { pst_w_bytes(p, n); }
};

// Has the same method names as Writer but takes mutable references, which lets one emit template
// serve both directions.
struct Reader {
    const uint8_t* buf;
    size_t len, pos = 0;
    bool ok = true;
    // The first short read latches ok, so later reads fail too, even ones that would fit. The
    // destination is then left as it was.
    bool pst_r_bytes(void* p, size_t n) {
        if (!ok || pos + n > len) return ok = false;
        std::memcpy(p, buf + pos, n);
        pos += n;
        return true;
    }
    // Returns 0 on failure, which is also a legal value, so callers have to look at ok before they
    // trust the decoded fields.
    uint64_t get(size_t n) {
        uint8_t b[8] = {};
        if (!pst_r_bytes(b, n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
        return v;
    }
    void u8(uint8_t& v) { v = static_cast<uint8_t>(get(1)); }
    void i8(int8_t& v) { v = static_cast<int8_t>(get(1)); }
    void u16(uint16_t& v) { v = static_cast<uint16_t>(get(2)); }
    void s16(int16_t& v) { v = static_cast<int16_t>(get(2)); }
    void i8_as16(int8_t& v) {
        // Plain truncation would turn a stored 256 into 0, a valid kind; -128 lies outside the -2
        // to 3 that state_ok accepts.
        const int16_t w = static_cast<int16_t>(get(2));
        // Anything outside a byte cannot be a kind request; keep it recognisably invalid.
        v = (w < -128 || w > 127) ? static_cast<int8_t>(-128) : static_cast<int8_t>(w);
    }
    void u32(uint32_t& v) { v = static_cast<uint32_t>(get(4)); }
    void i32(int32_t& v) { v = static_cast<int32_t>(get(4)); }
    void u64(uint64_t& v) { v = get(8); }
    void bytes(uint8_t* p, size_t n) { pst_r_bytes(p, n); }
};

// One saved card slot, 143 bytes. The live slot can't go through here because its layout has
// c.slot between state and cmd.
template <class IO, class S>
void sio_w_mcslot(IO& io, S& s) {
    io.i32(s.state);
    io.u8(s.cmd);
    io.u16(s.sector);
    io.u8(s.msb);
    io.u8(s.lsb);
    io.bytes(s.data, 128);
    io.i32(s.data_idx);
    io.u8(s.checksum);
    io.u8(s.flag);
}

template <class IO, class P, class D>
void sio_snap_emit_pads(IO& io, P& p, D& d) {
    io.u8(p.tx_data);
    io.u8(p.rx_data);
    io.u16(p.stat);
    io.u16(p.mode);
    io.u16(p.ctrl);
    io.u16(p.baud);
    io.u16(p.sio1_mode);
    io.u16(p.sio1_ctrl);
    io.u16(p.sio1_baud);
    io.u8(d.port[0].analog);
    io.u8(d.port[1].analog);
    io.u8(d.connected);
    io.i32(d.state);
    io.i32(p.selected_slot);
    // Just the first 8 response bytes have room here; the rest travel at the end of emit_devices,
    // so the older lengths keep their layout.
    io.bytes(d.response, 8);
    io.u8(d.response_len);
    io.u8(d.response_idx);
    io.u8(d.cmd);
    io.u8(d.port[0].in_config);
    io.u8(d.port[1].in_config);
    io.i8_as16(d.port[0].type_req);
    io.i8_as16(d.port[1].type_req);
}

template <class IO, class P, class C>
void sio_snap_emit_mc(IO& io, P& p, C& c) {
    io.i32(c.live.state);
    io.i32(c.slot);
    io.u8(c.live.cmd);
    io.u16(c.live.sector);
    io.u8(c.live.msb);
    io.u8(c.live.lsb);
    io.bytes(c.live.data, 128);
    io.i32(c.live.data_idx);
    io.u8(c.live.checksum);
    io.u8(c.live.flag);
    sio_w_mcslot(io, c.saved[0]);
    sio_w_mcslot(io, c.saved[1]);
    io.i32(p.active_device);
}

template <class IO, class P>
void sio_snap_emit_fsm_pace(IO& io, P& p) {
    io.i32(p.timing_active);
    io.i32(p.shift_active);
    io.u8(p.shift_byte);
    io.i32(p.shift_remaining);
    io.i32(p.tx_buffered);
    io.u8(p.tx_buffer);
    io.i32(p.shift_ack_irq_en);
    io.i32(p.tx_buffer_ack_irq_en);
    io.i32(p.pending_ack);
    io.i32(p.ack_remaining);
    io.i32(p.pending_ack_irq_en);
    io.i32(p.bus_owner);
    io.i32(p.bus_byte_index);
    io.i32(p.irq_pending);
    io.i32(p.irq_countdown);
    io.i32(p.ack_visible_reads);
    io.u8(p.irq_pending_source);
    io.u8(p.irq_pending_slot);
    io.u8(p.irq_pending_delay);
    io.u8(p.irq_pending_mc_state);
    io.u32(p.irq_pending_byte_seq);
}

// The fields added after the first form, each group ending at one of the older lengths.
template <class IO, class D>
void emit_rumble(IO& io, D& d) {
    io.bytes(d.port[0].rumble_map, 6);
    io.bytes(d.port[1].rumble_map, 6);
    io.u8(d.port[0].rumble_small);
    io.u8(d.port[1].rumble_small);
    io.u8(d.port[0].rumble_large);
    io.u8(d.port[1].rumble_large);
}

template <class IO, class D>
void emit_jogcon(IO& io, D& d) {
    io.i8(d.port[0].jog_last);
    io.i8(d.port[1].jog_last);
    io.u8(d.port[0].jog_cmd);
    io.u8(d.port[1].jog_cmd);
}

template <class IO, class D>
void emit_lock(IO& io, D& d) {
    io.u8(d.port[0].locked);
    io.u8(d.port[1].locked);
    io.u8(d.port[0].analog_device);
    io.u8(d.port[1].analog_device);
}

template <class IO, class D>
void emit_devices(IO& io, D& d) {
    io.u8(d.port[0].device_kind);
    io.u8(d.port[1].device_kind);
    io.u8(d.port[0].mouse_buttons);
    io.u8(d.port[1].mouse_buttons);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k) io.u16(d.port[p].guncon[k]);
    for (int p = 0; p < 2; ++p) {
        io.u8(d.port[p].mouse_pressed);
        io.u64(d.port[p].mouse_press_cycle[0]);
        io.u64(d.port[p].mouse_press_cycle[1]);
        io.s16(d.port[p].mouse_motion[0]);
        io.s16(d.port[p].mouse_motion[1]);
    }
    io.bytes(d.response + 8, kPadResponseCap - 8);
}

// Order is the format: each older length is a prefix of this sequence, so new fields belong at the
// end. The reader calls the groups one by one instead, since it has to stop where the given length
// stops.
template <class IO, class P, class D, class C>
void emit_all(IO& io, P& p, D& d, C& c) {
    sio_snap_emit_pads(io, p, d);
    sio_snap_emit_mc(io, p, c);
    sio_snap_emit_fsm_pace(io, p);
    emit_rumble(io, d);
    emit_jogcon(io, d);
    emit_lock(io, d);
    emit_devices(io, d);
}

bool accepted_length(size_t n) {
    return n == kLenCurrent || n == kLen571 || n == kLen567 || n == kLen563 || n == kLen547;
}

// data_idx may equal 128, one past the last data byte, which is where it stands once the buffer is
// used up.
bool card_slot_ok(const CardSlot& s) { return s.state >= 0 && s.state <= 22 && s.data_idx >= 0 && s.data_idx <= 128; }

// Every value the port later uses as an index or a state must be one it can produce.
bool state_ok(const Port& p, const Pad& d, const Card& c) {
    if (!card_slot_ok(c.live) || !card_slot_ok(c.saved[0]) || !card_slot_ok(c.saved[1])) return false;
    if (c.slot < 0 || c.slot > 1) return false;
    if (p.selected_slot < 0 || p.selected_slot > 1) return false;
    if (p.active_device < 0 || p.active_device > 2) return false;
    if (d.state < 0 || d.state > 2) return false;
    if (p.bus_owner < 0 || p.bus_owner > 3) return false;
    for (const PadPort& pp : d.port)
        if (pp.type_req < -2 || pp.type_req > 3) return false;
    return true;
}

}  // namespace

extern "C" {

// With a null buffer the writer just advances pos, so the size comes from the same field list that
// sio_snapshot_write uses.
size_t sio_snapshot_bytes(void) {
    Writer w{nullptr, 0};
    emit_all(w, g_port, g_pad, g_card);
    return w.pos;
}

// The buffer must hold 655 bytes, as no size is passed in. Returns 1 only when the field list
// filled exactly that many.
int sio_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    Writer w{buffer, kLenCurrent};
    emit_all(w, g_port, g_pad, g_card);
    return w.ok && w.pos == kLenCurrent ? 1 : 0;
}

// Looks at the pointer and the length alone; bad contents are found later, by sio_snapshot_read.
int sio_snapshot_validate(const uint8_t* data, size_t length) { return data && accepted_length(length) ? 1 : 0; }

int sio_snapshot_read(const uint8_t* data, size_t length) {
    if (!sio_snapshot_validate(data, length)) return 0;
    // Starting from the live state means that fields the section doesn't carry, such as swapped,
    // keep their present values.
    Port p = g_port;
    Pad d = g_pad;
    Card c = g_card;
    // Has to come before decoding, or it would undo mouse and gun fields that a full-length
    // section restores.
    for (int k = 0; k < 2; ++k) pad_reset_mouse_guncon_in(d.port[k]);
    Reader r{data, length};
    sio_snap_emit_pads(r, p, d);
    sio_snap_emit_mc(r, p, c);
    sio_snap_emit_fsm_pace(r, p);
    if (!r.ok) return 0;
    // Older forms hold 8 response bytes. With a response_len of 10 in a 571-byte section, bytes 8
    // and 9 would come from the live port's buffer, so such a packet is dropped.
    const bool reset_packet = d.response_len > kPadResponseCap || (d.response_len > 8 && length < kLenCurrent);
    // This form ends before the rumble group, so the map gets a fixed default and the motors 0
    // instead of whatever the live port had.
    if (length == kLen547) {
        for (PadPort& pp : d.port) {
            pp.rumble_small = pp.rumble_large = 0;
            static const uint8_t kMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(pp.rumble_map, kMap, 6);
        }
    } else {
        emit_rumble(r, d);
    }
    if (length >= kLen567)
        emit_jogcon(r, d);
    if (length < kLen567)
        for (PadPort& pp : d.port) pp.jog_last = 0, pp.jog_cmd = 0, pp.jog_strength = 0;
    if (length >= kLen571) {
        emit_lock(r, d);
        // Normalises the decoded bytes: any non-zero lock becomes 1, and any analog_device other
        // than 2 becomes 1.
        for (PadPort& pp : d.port) {
            pp.locked = pp.locked ? 1 : 0;
            if (pp.analog_device != 2) pp.analog_device = 1;
        }
    } else {
        // Forms without the lock group derive analog_device from the analog value decoded earlier:
        // 2 gives 2, anything else gives 1.
        for (PadPort& pp : d.port) {
            pp.locked = 0;
            pp.analog_device = pp.analog == 2 ? 2 : 1;
        }
    }
    if (length == kLenCurrent) {
        emit_devices(r, d);
        for (PadPort& pp : d.port)
            if (pp.device_kind != 1 && pp.device_kind != 3) pp.device_kind = 0;
        // Requiring pos to equal length catches a field list that no longer matches kLenCurrent.
        if (!r.ok || r.pos != length) return 0;
    } else {
        // The device kinds stay as they are.
        d.port[0].device_kind = g_pad.port[0].device_kind;
        d.port[1].device_kind = g_pad.port[1].device_kind;
    }
    // Last point of failure. Up to here only the copies have changed, so a return of 0 leaves the
    // live port, pad and card untouched.
    if (!r.ok || !state_ok(p, d, c)) return 0;
    if (reset_packet) {
        d.state = 0;
        d.response_len = 0;
        d.response_idx = 0;
        d.cmd = 0;
    }
    // Not stored, so it is rebuilt from the restored slot and the current swap setting: slot 1
    // with swapping on gives 0. state_ok has already limited the slot to 0 or 1.
    d.active_logical = p.selected_slot ^ (d.swapped ? 1 : 0);

    g_port = p;
    g_pad = d;
    g_card = c;
    if (!g_psx_render_pass_active) {
        pad_history_reset(0);
        pad_history_reset(1);
    }
    // The progress counters live outside the three structs, so the commit above doesn't reach
    // them.
    sio_progress_set_seq(p.irq_pending_byte_seq);
    // sio_card_protocol_active ORs this flag with mc_any_active, so a flag left from before the
    // load would go on reporting a card command.
    sio_progress_set_card_active(mc_any_active());
    return 1;
}

// Exclusive end offsets; out needs room for five. They close the serial registers (16), pad fields
// (44), card fields (481), pacing up to ack_visible_reads (539) and the whole section (655).
void sio_snapshot_section_ends(uint32_t out[5]) {
    if (!out) return;
    out[0] = 16;
    out[1] = 44;
    out[2] = 481;
    out[3] = 539;
    out[4] = 655;
}

}  // extern "C"
