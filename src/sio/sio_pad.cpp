// Controller protocol on SIO0 (everything answering address byte 0x01) and the host interface
// that feeds it. Replies are built at the command byte into the shared reply buffer and shifted
// out one byte per exchange.
#include <cstring>
#include <initializer_list>

#include "machine/psx_cycles.h"
#include "sio/sio.h"
#include "sio/sio_internal.h"
#include "sio/sio_pad.h"

namespace cvx::sio {

Pad g_pad;

namespace {

constexpr uint64_t kMouseClickHold = 8467200;  // a quarter second of guest time

bool valid_port(uint32_t port) { return port < 2; }

// Kinds above 3 count as digital.
int kind_of(const PadPort& pp) { return pp.analog > 3 ? 0 : pp.analog; }

// The acknowledge tells the game that another byte may follow; answering without it ends the
// packet from the pad's side.
void answer(uint8_t value, bool ack) {
    g_port.rx_data = value;
    g_port.stat |= kStatTxReady | kStatRxReady | kStatTxIdle;
    if (ack)
        g_port.stat |= kStatAck;
    else
        g_port.stat &= static_cast<uint16_t>(~kStatAck);
}

void clear_jogcon(PadPort& pp) {
    pp.jog_last = 0;
    pp.jog_cmd = 0;
    pp.jog_strength = 0;
}

// 0xFF maps a byte position to no motor: reply_effects acts only on map values 0 and 1.
void clear_rumble(PadPort& pp) {
    std::memset(pp.rumble_map, 0xFF, sizeof pp.rumble_map);
    pp.rumble_small = pp.rumble_large = 0;
}

// Reading the mouse uses up its input: the motion reported is subtracted and the latched presses
// are cleared. A click that began and ended between two polls is still seen once through the
// latch.
void mouse_fill_data(int port, uint8_t out[4]) {
    PadPort& pp = g_pad.port[port];
    uint8_t held = pp.mouse_buttons;
    if (pp.mouse_pressed) {
        const uint64_t now = psx_get_cycle_count();
        for (int b = 0; b < 2; ++b) {
            const uint64_t at = pp.mouse_press_cycle[b];
            // The first comparison guards the unsigned subtraction: if the cycle count is behind
            // the press time, the difference would wrap to a huge number.
            if ((pp.mouse_pressed & (1u << b)) && now >= at && now - at < kMouseClickHold)
                held |= static_cast<uint8_t>(1u << b);
        }
        pp.mouse_pressed = 0;
        pp.mouse_press_cycle[0] = pp.mouse_press_cycle[1] = 0;
    }
    out[0] = 0xFF;
    // Buttons are active low, left in bit 3 and right in bit 2: none held gives 0xFC, left alone
    // 0xF4, right alone 0xF8.
    out[1] = static_cast<uint8_t>(0xF0 | ((held & 1) ? 0 : 0x08) | ((held & 2) ? 0 : 0x04));
    for (int a = 0; a < 2; ++a) {
        int v = pp.mouse_motion[a];
        // A reply carries one signed byte per axis and the rest waits for later polls: a motion of
        // 300 goes out as 127, 127 and then 46.
        const int c = v < -128 ? -128 : v > 127 ? 127 : v;
        pp.mouse_motion[a] = static_cast<int16_t>(v - c);
        out[2 + a] = static_cast<uint8_t>(static_cast<int8_t>(c));
    }
}

void fill8(uint8_t out[8], std::initializer_list<uint8_t> bytes) {
    int i = 0;
    for (uint8_t b : bytes) out[i++] = b;
}

// The reply a poll produces (shared by the port protocol and the BIOS packet builder).
int build_poll(int lp, uint8_t out[8]) {
    PadPort& pp = g_pad.port[lp];
    const int kind = kind_of(pp);
    // Configuration mode overrides the pad's own ID, so a game can tell from any poll whether it
    // is still in that mode.
    out[0] = pp.in_config ? 0xF3 : kind == 2 ? 0xE3 : kind == 1 ? 0x73 : 0x41;
    out[1] = 0x5A;
    out[2] = static_cast<uint8_t>(pp.buttons);
    out[3] = static_cast<uint8_t>(pp.buttons >> 8);
    if (kind == 2) {
        // The wheel position is the first stick byte centred on zero, and the direction compares
        // it with the previous poll. From 0, a byte of 0x85 gives position 5 and direction 1,
        // while 0x70 gives -16, sent as 0xF0 and 0xFF, and direction 2. Since jog_last is updated
        // here, a second poll without movement reports direction 0.
        const int8_t s = static_cast<int8_t>(pp.stick[0] - 0x80);
        const uint8_t dir = s > pp.jog_last ? 1 : s < pp.jog_last ? 2 : 0;
        out[4] = static_cast<uint8_t>(s);
        out[5] = s < 0 ? 0xFF : 0x00;
        out[6] = static_cast<uint8_t>((pp.jog_cmd << 4) + dir);
        out[7] = 0;
        pp.jog_last = s;
        return 8;
    }
    // A digital pad normally stops after its buttons, but in configuration mode it sends the full
    // eight bytes like the others.
    if (kind == 0 && !pp.in_config) return 4;
    // The right stick goes out before the left, the reverse of the order in which stick[] holds
    // them.
    out[4] = pp.stick[2];
    out[5] = pp.stick[3];
    out[6] = pp.stick[0];
    out[7] = pp.stick[1];
    return 8;
}

// Builds the reply to a command byte. Returns its length, or 0 when the command is answered
// with `*refusal` alone, without acknowledge, ending the packet.
int build_reply(int lp, uint8_t cmd, uint8_t out[8], uint8_t* refusal) {
    PadPort& pp = g_pad.port[lp];
    *refusal = 0xFF;
    // The device plugged in is settled before the pad kind, so the gun and the mouse ignore
    // whatever kind the port last had and answer only the poll command.
    if (pp.device_kind == SIO_DEVICE_GUNCON) {
        if (cmd != 0x42) return 0;
        fill8(out, {0x63, 0x5A, static_cast<uint8_t>(pp.guncon[0]), static_cast<uint8_t>(pp.guncon[0] >> 8),
                    static_cast<uint8_t>(pp.guncon[1]), static_cast<uint8_t>(pp.guncon[1] >> 8),
                    static_cast<uint8_t>(pp.guncon[2]), static_cast<uint8_t>(pp.guncon[2] >> 8)});
        return 8;
    }
    if (pp.device_kind == SIO_DEVICE_MOUSE) {
        if (cmd != 0x42) return 0;
        out[0] = 0x12;
        out[1] = 0x5A;
        mouse_fill_data(lp, out + 2);
        return 6;
    }
    const int kind = kind_of(pp);
    if (kind == SIO_PAD_NEGCON) {
        if (cmd != 0x42) {
            *refusal = 0x23;
            return 0;
        }
        fill8(out, {0x23, 0x5A, static_cast<uint8_t>(pp.buttons), static_cast<uint8_t>(pp.buttons >> 8), pp.stick[0],
                    pp.negcon[0], pp.negcon[1], pp.negcon[2]});
        return 8;
    }
    const uint8_t id = pp.in_config ? 0xF3 : kind == 2 ? 0xE3 : kind == 1 ? 0x73 : 0x41;
    if (cmd == 0x42) return build_poll(lp, out);
    // Without configuration support only the poll is answered; a digital pad still sends its ID
    // once before dropping out.
    if (!pp.supports_config) {
        if (kind == 0) *refusal = id;
        return 0;
    }
    // Outside configuration mode this command answers like a poll, since the byte that asks to
    // enter the mode has not arrived yet; reply_effects acts on it at index 2, and the change
    // shows from the next packet on.
    if (cmd == 0x43) {
        if (g_pad.legacy_cfg || pp.in_config) {
            fill8(out, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
            return 8;
        }
        return build_poll(lp, out);
    }
    // With the legacy setting the configuration commands are answered without entering the mode
    // first, from fixed replies that ignore the game's parameters.
    if (g_pad.legacy_cfg) {
        switch (cmd) {
        case 0x45: fill8(out, {0xF3, 0x5A, 0x03, static_cast<uint8_t>(kind != 0), 0x01, 0x02, 0x01, 0x00}); return 8;
        case 0x46: fill8(out, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}); return 8;
        case 0x47: fill8(out, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return 8;
        case 0x4C: fill8(out, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}); return 8;
        case 0x4D: fill8(out, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0}); return 8;
        default: return 0;
        }
    }
    const bool jog = kind == 2;
    // Configuration commands sent outside the mode are refused with the pad's ID, or 0xFF from the
    // jog pad, and no acknowledge.
    if (!pp.in_config) {
        if ((cmd >= 0x44 && cmd <= 0x47) || cmd == 0x4C || cmd == 0x4D) *refusal = jog ? 0xFF : id;
        return 0;
    }
    switch (cmd) {
    case 0x44:
    case 0x4F: fill8(out, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0}); return 8;
    case 0x45:
        if (jog)
            fill8(out, {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else
            fill8(out, {0xF3, 0x5A, 0x01, 0x02, static_cast<uint8_t>(kind == 1), 0x02, 0x01, 0x00});
        return 8;
    case 0x46:
        if (jog)
            fill8(out, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            fill8(out, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return 8;
    case 0x47: fill8(out, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return 8;
    case 0x4C:
        if (jog)
            fill8(out, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            fill8(out, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return 8;
    // The reply is a copy of the map as it was before this packet. reply_effects stores the new
    // bytes as they arrive, so the game gets back the old mapping while setting the next.
    case 0x4D:
        out[0] = 0xF3;
        out[1] = 0x5A;
        std::memcpy(out + 2, pp.rumble_map, 6);
        return 8;
    default: return 0;
    }
}

void end_packet() {
    g_pad.state = 0;
    g_pad.response_len = 0;
    g_pad.response_idx = 0;
}

void command_byte(uint8_t cmd) {
    Pad& d = g_pad;
    const int lp = d.active_logical;
    // The address byte already checked the connection, but the host may unplug the pad before the
    // command byte arrives.
    if (lp < 0 || lp > 1 || !(d.connected & (1u << lp))) {
        answer(0xFF, false);
        d.state = 0;
        return;
    }
    d.cmd = cmd;
    uint8_t refusal = 0xFF;
    uint8_t reply[8];
    const int len = build_reply(lp, cmd, reply, &refusal);
    if (len == 0) {
        answer(refusal, false);
        end_packet();
        return;
    }
    // The whole reply is fixed here, so input that changes during the packet shows only in the
    // next one. Building it has already used up mouse motion, so a packet cut short loses that
    // motion.
    std::memcpy(d.response, reply, static_cast<size_t>(len));
    d.response_len = static_cast<uint8_t>(len);
    // The first reply byte, the ID, goes out with this same exchange, so reply_byte continues from
    // index 1.
    d.response_idx = 1;
    d.state = 2;
    answer(d.response[0], true);
}

// The received byte's effect on the port before the next reply byte goes out.
void reply_effects(PadPort& pp, int lp, int i, uint8_t v) {
    // The index i belongs to the reply byte about to go out, so parameters start at index 2,
    // opposite the first byte after 0x5A. The mode is not checked for the configuration commands,
    // because build_reply refuses them outside it and the packet never gets this far.
    Pad& d = g_pad;
    const int kind = kind_of(pp);
    uint8_t* r = d.response;
    if (d.cmd == 0x42 && i >= 2 && i <= 7) {
        // The map says which motor each of the six parameter bytes drives: with 0x00 first and
        // 0x01 second, the byte at index 2 sets the small motor and the one at index 3 the large.
        const uint8_t m = pp.rumble_map[i - 2];
        if (kind == 2) {
            if (m == 0x00) {
                // One byte carries both halves: 0x35 is command 3 at strength 5.
                pp.jog_cmd = v >> 4;
                pp.jog_strength = v & 0x0F;
            } else if (m == 0x01) {
                pp.rumble_large = v;
            }
        } else if (kind != 3) {
            if (m == 0x00) pp.rumble_small = v;
            else if (m == 0x01) pp.rumble_large = v;
        }
    }
    if (d.cmd == 0x4D && i >= 2 && i <= 7) pp.rumble_map[i - 2] = v;
    // The reply depends on a parameter that arrives after it was built, so its tail is rewritten
    // in place. This works because the bytes from index 4 on have not been sent yet when index 2
    // is handled.
    if (kind == 2 && i == 2) {
        if (d.cmd == 0x46) {
            if (v == 0) std::memcpy(r + 4, "\x01\x02\x00\x0A", 4);
            else if (v == 1) std::memcpy(r + 4, "\x01\x01\x01\x14", 4);
        } else if (d.cmd == 0x47 && v != 0) {
            std::memset(r + 4, 0, 4);
        } else if (d.cmd == 0x4C) {
            if (v == 0) r[5] = 0x04;
            else if (v == 1) r[4] = 0x03;
        }
    }
    // For digital and analog pads a parameter of 0 keeps the reply as built. A value of 1 selects
    // the second table for 0x46 and 0x4C, and other nonzero values clear the tail.
    if (kind <= 1 && !d.legacy_cfg && i == 2 && v != 0) {
        if (d.cmd == 0x46 && v == 1) std::memcpy(r + 3, "\x00\x01\x01\x01\x14", 5);
        else if (d.cmd == 0x4C && v == 1) std::memcpy(r + 3, "\x00\x00\x07\x00\x00", 5);
        else if (d.cmd == 0x46 || d.cmd == 0x4C || d.cmd == 0x47) std::memset(r + 3, 0, 5);
    }
    // Only 1 enters configuration mode; any other value leaves it.
    if (!d.legacy_cfg && d.cmd == 0x43 && i == 2) pp.in_config = v == 1;
    if (!d.legacy_cfg && d.cmd == 0x44) {
        if (i == 2) {
            // The game's choice takes effect at once and drops a waiting host request, which would
            // otherwise undo it at the next packet.
            pad_commit_type(lp, v == 1 ? pp.analog_device : 0);
            pp.type_req = -1;
        } else if (i == 3) {
            // Values other than 2 and 3 leave the lock as it was.
            if (v == 3) pp.locked = 1;
            else if (v == 2) pp.locked = 0;
        }
    }
}

void reply_byte(uint8_t v) {
    Pad& d = g_pad;
    int lp = d.active_logical;
    // Keeps the port index within the two-element array if the stored logical port is out of
    // range.
    if (lp < 0 || lp > 1) lp = g_port.selected_slot & 1;
    PadPort& pp = d.port[lp];
    const int i = d.response_idx;
    // Must run before the reply byte is read, since it may rewrite bytes of this very reply.
    reply_effects(pp, lp, i, v);
    if (i < d.response_len && i < kPadResponseCap) {
        const uint8_t out = d.response[i];
        d.response_idx = static_cast<uint8_t>(i + 1);
        // The last byte goes out without acknowledge. A digital poll of four reply bytes thus
        // takes five exchanges, with the address, and the fifth is the unacknowledged one.
        const bool more = d.response_idx < d.response_len;
        answer(out, more);
        if (!more) end_packet();
        return;
    }
    answer(0xFF, false);
    end_packet();
}

}  // namespace

void pad_history_reset(int port) {
    PadPort& pp = g_pad.port[port];
    std::memset(pp.history.presses, 0, sizeof pp.history.presses);
    // Buttons already down count as held, so they are not taken for new presses after the reset.
    pp.history.held = static_cast<uint16_t>(~pp.buttons);
    // Skips 0 when the number wraps, so an epoch that has been reset at least once never reads as
    // 0.
    pp.history.epoch = pp.history.epoch == 0xFFFFFFFFu ? 1 : pp.history.epoch + 1;
}

void pad_reset_mouse_guncon(int port) { pad_reset_mouse_guncon_in(g_pad.port[port]); }

void pad_reset_mouse_guncon_in(PadPort& pp) {
    pp.mouse_motion[0] = pp.mouse_motion[1] = 0;
    pp.mouse_pressed = 0;
    pp.mouse_buttons = 0;
    pp.mouse_press_cycle[0] = pp.mouse_press_cycle[1] = 0;
    pp.guncon[0] = 0xFFFF;
    pp.guncon[1] = 1;
    pp.guncon[2] = 10;
}

void pad_protocol_reset() {
    g_pad.state = 0;
    g_pad.response_len = 0;
    g_pad.response_idx = 0;
    g_pad.cmd = 0;
}

// Keeps the plugged-in device and the epoch across the reset. The epoch is put back before
// pad_history_reset so that it moves on from its old value, 7 to 8 for instance, instead of
// starting over and repeating a number a reader has already seen. Host settings such as the swap
// are left alone.
void pad_init_defaults() {
    Pad& d = g_pad;
    for (int p = 0; p < 2; ++p) {
        const uint8_t device = d.port[p].device_kind;
        const uint32_t epoch = d.port[p].history.epoch;
        d.port[p] = PadPort{};
        d.port[p].device_kind = device;
        d.port[p].history.epoch = epoch;
        pad_history_reset(p);
    }
    d.connected = 0;
    pad_protocol_reset();
    std::memset(d.response, 0, sizeof d.response);
    d.active_logical = 0;
}

// Changes the kind at once, without looking at the lock or at configuration mode; callers that
// must respect those test them first.
void pad_commit_type(int port, int kind) {
    PadPort& pp = g_pad.port[port];
    if (kind < 0 || kind > 3) kind = 0;
    const int old = kind_of(pp);
    if (kind != pp.analog) {
        pad_history_reset(port);
        clear_jogcon(pp);
    }
    // Moving to or from neGcon, which refuses configuration commands, ends any configuration mode,
    // lock and rumble mapping. Without this a pad could be stuck in a mode the game cannot leave.
    if ((kind == 3) != (old == 3)) {
        pp.in_config = 0;
        pp.locked = 0;
        clear_rumble(pp);
    }
    if (kind == 1 || kind == 2) pp.analog_device = static_cast<uint8_t>(kind);
    pp.analog = static_cast<uint8_t>(kind);
}

void pad_commit_pending_requests() {
    for (int p = 0; p < 2; ++p) {
        PadPort& pp = g_pad.port[p];
        const int req = pp.type_req;
        // A flip met by a locked pad is thrown away, whereas a request for a named kind stays
        // pending until the pad is unlocked and out of configuration mode.
        if (req == -2) {
            if (!pp.locked) pad_commit_type(p, kind_of(pp) ^ 1);
            pp.type_req = -1;
        } else if (req >= 0 && req <= 3) {
            // A switch to or from neGcon need not wait, because pad_commit_type clears both the
            // mode and the lock.
            const bool negcon_switch = (req == 3) != (kind_of(pp) == 3);
            if ((!pp.in_config && !pp.locked) || negcon_switch) {
                pad_commit_type(p, req);
                pp.type_req = -1;
            }
        }
    }
}

void pad_process_byte(uint8_t byte) {
    Pad& d = g_pad;
    switch (d.state) {
    case 0: {
        // Waiting requests are applied only between packets, so the pad kind cannot change under a
        // reply partly sent.
        pad_commit_pending_requests();
        const int sel = g_port.selected_slot;
        if (byte == 0x01 && (sel == 0 || sel == 1)) {
            // Swapping exchanges the pads behind the slots: with it on, slot 0 reaches logical
            // port 1. The result is kept in active_logical for the rest of the packet.
            const int lp = sel ^ (d.swapped ? 1 : 0);
            if (d.connected & (1u << lp)) {
                d.active_logical = lp;
                d.state = 1;
                answer(0xFF, true);
                return;
            }
        }
        answer(0xFF, false);
        return;
    }
    case 1: command_byte(byte); return;
    case 2: reply_byte(byte); return;
    default:
        answer(0xFF, false);
        end_packet();
        return;
    }
}

}  // namespace cvx::sio

using namespace cvx::sio;

namespace {

void bump_generation() { ++g_pad.host_type_generation; }

void set_sticks(PadPort& pp, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    pp.stick[0] = lx;
    pp.stick[1] = ly;
    pp.stick[2] = rx;
    pp.stick[3] = ry;
}

}  // namespace

extern "C" {

// Builds the packet through build_reply, so it uses up mouse motion and jog direction just as a
// poll over the port does. The buffer needs room for eight bytes.
int sio_read_pad_packet(uint32_t port, uint8_t* buffer) {
    if (!buffer || port > 1) return 0;
    // With a packet under way on the port the request waits, so that packet keeps the kind it
    // began with.
    if (g_pad.state == 0) pad_commit_pending_requests();
    buffer[0] = 0xFF;
    const int lp = static_cast<int>(port) ^ (g_pad.swapped ? 1 : 0);
    // An empty port leaves 0xFF in the first byte, the only one written.
    if (!(g_pad.connected & (1u << lp))) return 1;
    uint8_t reply[8];
    uint8_t refusal = 0;
    const int len = build_reply(lp, 0x42, reply, &refusal);
    buffer[0] = 0x00;
    // The 0x5A byte is dropped, so a digital pad gives status 0, the ID 0x41 and two button bytes,
    // four in all, with the data still starting at index 2.
    buffer[1] = reply[0];
    for (int i = 2; i < len; ++i) buffer[i] = reply[i];
    return len;
}

void sio_set_pad_connected(uint32_t port, int connected) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    const bool was = (g_pad.connected >> port) & 1;
    // Only a real change resets the press history, so repeating the same state each frame does not
    // lose presses.
    if (was != (connected != 0)) pad_history_reset(static_cast<int>(port));
    if (connected) {
        g_pad.connected |= static_cast<uint8_t>(1u << port);
        return;
    }
    g_pad.connected &= static_cast<uint8_t>(~(1u << port));
    pp.mouse_pressed = 0;
    pp.mouse_press_cycle[0] = pp.mouse_press_cycle[1] = 0;
    // The motors are cleared on unplugging, so a pad plugged in again does not resume an old
    // rumble.
    pp.rumble_small = pp.rumble_large = 0;
    clear_jogcon(pp);
}

void sio_connect_pad(uint32_t port) {
    if (valid_port(port)) g_pad.connected |= static_cast<uint8_t>(1u << port);
}

void sio_set_pad_state_slot(uint32_t port, uint16_t buttons) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    const uint32_t pressed = static_cast<uint16_t>(~buttons);
    // Counts only buttons that were up before: going from 0xFFFF to 0xBFFF adds one press to entry
    // 14, and the same value again adds none.
    const uint32_t fresh = pressed & ~pp.history.held;
    for (int b = 0; b < 16; ++b)
        if (fresh & (1u << b)) ++pp.history.presses[b];
    pp.history.held = pressed;
    pp.buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(uint32_t port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (valid_port(port)) set_sticks(g_pad.port[port], lx, ly, rx, ry);
}

void sio_set_pad_negcon(uint32_t port, uint8_t i, uint8_t ii, uint8_t l) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    pp.negcon[0] = i;
    pp.negcon[1] = ii;
    pp.negcon[2] = l;
}

void sio_set_pad_config_capable(uint32_t port, int capable) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    pp.supports_config = capable ? 1 : 0;
    // A pad that no longer answers configuration commands could never be told to leave the mode,
    // so it is taken out here.
    if (!capable) {
        pp.in_config = 0;
        pp.rumble_small = pp.rumble_large = 0;
    }
}

void sio_set_guncon_state(uint32_t port, uint16_t buttons, uint16_t x, uint16_t y) {
    if (!valid_port(port) || g_pad.port[port].device_kind != SIO_DEVICE_GUNCON) return;
    PadPort& pp = g_pad.port[port];
    // Forces every bit but 3, 13 and 14 to 1, which is "not pressed", so only the gun's own
    // buttons can read as down.
    pp.guncon[0] = static_cast<uint16_t>(buttons | 0x9FF7u);
    pp.guncon[1] = x;
    pp.guncon[2] = y;
}

void sio_mouse_add_motion(uint32_t port, int32_t dx, int32_t dy) {
    if (!valid_port(port) || g_pad.port[port].device_kind != SIO_DEVICE_MOUSE) return;
    PadPort& pp = g_pad.port[port];
    const int32_t d[2] = {dx, dy};
    for (int a = 0; a < 2; ++a) {
        // Summed in 64 bits so that a large host delta cannot overflow before the clamp. The limit
        // of 1024 bounds the backlog: draining it takes at most nine polls at 127 per poll.
        int64_t v = static_cast<int64_t>(pp.mouse_motion[a]) + d[a];
        if (v > 1024) v = 1024;
        if (v < -1024) v = -1024;
        pp.mouse_motion[a] = static_cast<int16_t>(v);
    }
}

void sio_set_mouse_buttons(uint32_t port, int left, int right) {
    if (!valid_port(port) || g_pad.port[port].device_kind != SIO_DEVICE_MOUSE) return;
    g_pad.port[port].mouse_buttons = static_cast<uint8_t>((left ? 1 : 0) | (right ? 2 : 0));
}

// Records that a press happened, apart from the held state set by sio_set_mouse_buttons, so a
// click shorter than the time between polls still reaches the game. The cycle stamp lets
// mouse_fill_data discard one that has grown too old.
void sio_mouse_latch_press(uint32_t port, int left, int right) {
    if (!valid_port(port) || g_pad.port[port].device_kind != SIO_DEVICE_MOUSE) return;
    if (!((g_pad.connected >> port) & 1)) return;
    PadPort& pp = g_pad.port[port];
    const uint64_t now = psx_get_cycle_count();
    if (left) {
        pp.mouse_pressed |= 1;
        pp.mouse_press_cycle[0] = now;
    }
    if (right) {
        pp.mouse_pressed |= 2;
        pp.mouse_press_cycle[1] = now;
    }
}

void sio_mouse_clear_motion(uint32_t port) {
    if (!valid_port(port)) return;
    g_pad.port[port].mouse_motion[0] = g_pad.port[port].mouse_motion[1] = 0;
}

void sio_mouse_clear_input(uint32_t port) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    pp.mouse_motion[0] = pp.mouse_motion[1] = 0;
    pp.mouse_pressed = 0;
    pp.mouse_buttons = 0;
    pp.mouse_press_cycle[0] = pp.mouse_press_cycle[1] = 0;
}

void sio_set_pads_swapped(int swapped) { g_pad.swapped = swapped ? 1 : 0; }

void sio_set_legacy_cfg(int on) {
    g_pad.legacy_cfg = on ? 1 : 0;
    g_pad.port[0].in_config = g_pad.port[1].in_config = 0;
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
void sio_set_multitap_analog(int on) { g_pad.multitap_analog = on; }

void sio_set_pad_type(uint32_t port, uint32_t kind, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    const int k = kind > 3 ? 0 : static_cast<int>(kind);
    const bool changed = k != pp.analog;
    // A waiting request is cancelled below, so it counts as a change even when the kind stays the
    // same.
    const bool pending = pp.type_req != -1;
    pad_commit_type(static_cast<int>(port), k);
    // The jog pad needs its configuration commands to work, so choosing it turns that support back
    // on.
    if (k == 2) pp.supports_config = 1;
    pp.type_req = -1;
    set_sticks(pp, lx, ly, rx, ry);
    if (changed || pending) bump_generation();
}

void sio_set_pad_analog(uint32_t port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    const int k = on ? 1 : 0;
    const bool changed = k != pp.analog;
    const bool pending = pp.type_req != -1;
    pad_commit_type(static_cast<int>(port), k);
    pp.type_req = -1;
    set_sticks(pp, lx, ly, rx, ry);
    if (changed || pending) bump_generation();
}

void sio_request_pad_type(uint32_t port, uint32_t kind) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    const int k = kind > 3 ? 0 : static_cast<int>(kind);
    if (k == 2) pp.supports_config = 1;
    // Asking for the kind already in use cancels a waiting request instead of queueing one.
    const int8_t req = k == kind_of(pp) ? -1 : static_cast<int8_t>(k);
    if (req != pp.type_req) bump_generation();
    pp.type_req = req;
}

int sio_toggle_pad_mode(uint32_t port) {
    if (!valid_port(port)) return 0;
    PadPort& pp = g_pad.port[port];
    // Flipping toggles the lowest bit of the kind, which makes sense only between 0 and 1, so the
    // other kinds and a pad last used as a jog pad are refused.
    if (!((g_pad.connected >> port) & 1) || !pp.supports_config || pp.locked || pp.analog_device != 1 ||
        kind_of(pp) > 1)
        return 0;
    bump_generation();
    // A second toggle before the first is applied cancels it.
    pp.type_req = pp.type_req == -2 ? -1 : -2;
    return 1;
}

void sio_reset_dualshock(uint32_t port) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    if (kind_of(pp) != 0 || pp.type_req != -1) bump_generation();
    pad_commit_type(static_cast<int>(port), 0);
    pp.analog_device = 1;
    pp.in_config = 0;
    pp.locked = 0;
    clear_rumble(pp);
    pp.negcon[0] = pp.negcon[1] = pp.negcon[2] = 0;
    clear_jogcon(pp);
    pp.buttons = 0xFFFF;
    pp.supports_config = 1;
    pp.type_req = -1;
    set_sticks(pp, 0x80, 0x80, 0x80, 0x80);
}

void sio_set_port_device(uint32_t port, uint32_t device) {
    if (!valid_port(port)) return;
    PadPort& pp = g_pad.port[port];
    const uint8_t d = (device == SIO_DEVICE_MOUSE || device == SIO_DEVICE_GUNCON) ? static_cast<uint8_t>(device) : 0;
    // Input, mode and lock are reset only when the device really changes, so setting the same
    // device again does not disturb a game in progress.
    if (d != pp.device_kind) {
        pad_reset_mouse_guncon(static_cast<int>(port));
        pp.in_config = 0;
        pp.type_req = -1;
        pp.locked = 0;
        clear_rumble(pp);
    }
    pp.device_kind = d;
}

// Puts both ports into one fixed state, connected digital pads with nothing pressed and centred
// sticks, whatever the local host had set up. A pad packet under way is dropped, while a transfer
// to another device keeps its active_device.
void sio_netplay_canonicalize_session_pads(void) {
    Pad& d = g_pad;
    d.swapped = 0;
    const bool pad_transfer = g_port.active_device == 1;
    pad_protocol_reset();
    std::memset(d.response, 0, sizeof d.response);
    d.active_logical = 0;
    g_port.selected_slot = 0;
    if (pad_transfer) g_port.active_device = 0;
    for (int p = 0; p < 2; ++p) {
        PadPort& pp = d.port[p];
        if (pp.device_kind != SIO_DEVICE_PAD) {
            pp.device_kind = SIO_DEVICE_PAD;
            pad_reset_mouse_guncon(p);
        }
        d.connected |= static_cast<uint8_t>(1u << p);
        if (kind_of(pp) != 0 || pp.type_req != -1) bump_generation();
        pad_commit_type(p, 0);
        pp.type_req = -1;
        set_sticks(pp, 0x80, 0x80, 0x80, 0x80);
        pp.buttons = 0xFFFF;
        pp.supports_config = 1;
        pp.analog_device = 1;
        pp.history.held = 0;
        pp.in_config = 0;
        pp.locked = 0;
        clear_rumble(pp);
    }
}

int sio_get_pad_connected(uint32_t port) { return valid_port(port) ? (g_pad.connected >> port) & 1 : 0; }
uint16_t sio_get_pad_buttons(void) { return g_pad.port[0].buttons; }
int32_t sio_get_pad_buttons_slot(uint32_t port) { return valid_port(port) ? g_pad.port[port].buttons : -1; }

void sio_get_pad_sticks(uint32_t port, uint8_t out[4]) {
    if (!out) return;
    if (!valid_port(port)) {
        std::memset(out, 0x80, 4);
        return;
    }
    std::memcpy(out, g_pad.port[port].stick, 4);
}

int sio_get_pad_analog(uint32_t port) { return valid_port(port) ? g_pad.port[port].analog : 0; }
int sio_get_pad_config_mode(uint32_t port) { return valid_port(port) ? g_pad.port[port].in_config : 0; }
int sio_get_pad_config_capable(uint32_t port) { return valid_port(port) ? g_pad.port[port].supports_config : 0; }
int sio_get_pad_mode_locked(uint32_t port) { return valid_port(port) ? g_pad.port[port].locked : 0; }
int sio_get_pad_mode_flip_pending(uint32_t port) { return valid_port(port) && g_pad.port[port].type_req == -2 ? 1 : 0; }

void sio_get_pad_negcon(uint32_t port, uint8_t out[3]) {
    if (!out) return;
    if (!valid_port(port)) {
        std::memset(out, 0, 3);
        return;
    }
    std::memcpy(out, g_pad.port[port].negcon, 3);
}

uint8_t sio_get_pad_rumble(uint32_t port, uint8_t* small_motor, uint8_t* large_motor) {
    uint8_t s = 0, l = 0;
    // An unplugged pad reports both motors off, whatever the fields hold.
    if (valid_port(port) && ((g_pad.connected >> port) & 1)) {
        s = g_pad.port[port].rumble_small;
        l = g_pad.port[port].rumble_large;
    }
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return l;
}

uint8_t sio_get_pad_jogcon_motor(uint32_t port, uint8_t* command, uint8_t* strength) {
    uint8_t c = 0, s = 0;
    if (valid_port(port) && ((g_pad.connected >> port) & 1) && kind_of(g_pad.port[port]) == 2) {
        c = g_pad.port[port].jog_cmd;
        s = g_pad.port[port].jog_strength;
    }
    if (command) *command = c;
    if (strength) *strength = s;
    return s;
}

int sio_get_port_device(uint32_t port) { return valid_port(port) ? g_pad.port[port].device_kind : 0; }

int sio_get_resolved_digital_pad(uint32_t port, SioPadHistory* out) {
    if (!out || !valid_port(port) || !((g_pad.connected >> port) & 1)) return 0;
    const PadPort& pp = g_pad.port[port];
    // Succeeds only for a connected standard pad that is digital at present; otherwise the
    // caller's record is left untouched.
    if (pp.device_kind != SIO_DEVICE_PAD || kind_of(pp) != 0) return 0;
    *out = pp.history;
    return 1;
}

uint64_t sio_pad_host_type_generation(void) { return g_pad.host_type_generation; }
int sio_get_pads_swapped(void) { return g_pad.swapped; }
int sio_get_legacy_cfg(void) { return g_pad.legacy_cfg; }
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(void) { return 0; }
int sio_get_multitap_analog(void) { return g_pad.multitap_analog; }

}  // extern "C"
