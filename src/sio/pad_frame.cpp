// The hand-off of a pad frame to the serial port's pads.
#include "sio/pad_frame.h"

#include "sio/sio_pad.h"

// Turns one pad frame into serial-port calls; the apply form also settles the pad's kind around
// the same update.
static_assert(sizeof(PsxNetPad) == 8, "PsxNetPad is exchanged as 8 bytes");

extern "C" {

void psx_pad_update_input(unsigned port, const PsxNetPad* pad) {
    if (port > 1 || !pad) return;
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->kind == 3) {
        sio_set_pad_sticks(port, pad->axes[0], 0x80, 0x80, 0x80);
        // Frame axes are twist, L, I, II, so this call passes I, II, then L.
        sio_set_pad_negcon(port, pad->axes[2], pad->axes[3], pad->axes[1]);
    } else {
        sio_set_pad_sticks(port, pad->axes[0], pad->axes[1], pad->axes[2], pad->axes[3]);
        // Zeroes the NeGcon values so an earlier NeGcon frame leaves none behind.
        sio_set_pad_negcon(port, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(unsigned port, const PsxNetPad* pad) {
    if (port > 1 || !pad) return;
    if (sio_pad_on_multitap() && !sio_get_multitap_analog()) sio_set_pad_config_capable(port, 0);
    psx_pad_update_input(port, pad);
    sio_request_pad_type(port, pad->kind > 3 ? 0u : pad->kind);
}

}  // extern "C"
