// Drives SIO0 through the bus the way a game does: select, write a byte, let guest time run
// through the shift and the acknowledge, read the reply and clear the interrupt.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"
#include "support/machine_fixture.h"

namespace sio_test {

struct Exchange {
    uint8_t reply;
    bool ack;
};

inline void boot() {
    cvx_test::boot_memory();
    interrupts_init();
    psx_cycles_reset_for_boot();
    sio_init();
    // A start keeps port 1's pad kind, its device and the legacy configuration switch across
    // sio_init (they are the player's settings): each test starts from a plain pad, whatever
    // ran before it in the process.
    sio_set_legacy_cfg(0);
    sio_set_port_device(0, SIO_DEVICE_PAD);
    sio_reset_dualshock(0);
    i_stat = 0;
    i_mask = 0x80;
}

inline void ctrl(uint16_t v) { psx_write_half(0x1F80104A, v); }

// Select `port` with transmit and ACK interrupts enabled, exchange `bytes`, deselect.
inline std::vector<Exchange> transfer(uint32_t port, const std::vector<uint8_t>& bytes) {
    std::vector<Exchange> out;
    const uint16_t sel = static_cast<uint16_t>(0x1003 | (port << 13));
    ctrl(sel);
    for (uint8_t b : bytes) {
        psx_write_byte(0x1F801040, b);
        psx_advance_cycles(1088);
        const uint8_t reply = psx_read_byte(0x1F801040);
        psx_advance_cycles(170);
        const bool ack = (i_stat & 0x80) != 0;
        out.push_back({reply, ack});
        i_stat = 0;
        ctrl(sel | 0x10);
    }
    ctrl(0);
    return out;
}

inline std::vector<uint8_t> replies(const std::vector<Exchange>& x) {
    std::vector<uint8_t> r;
    for (const Exchange& e : x) r.push_back(e.reply);
    return r;
}

inline std::vector<bool> acks(const std::vector<Exchange>& x) {
    std::vector<bool> r;
    for (const Exchange& e : x) r.push_back(e.ack);
    return r;
}

}  // namespace sio_test
