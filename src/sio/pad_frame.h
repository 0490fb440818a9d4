/* The pad frame every producer and consumer of pad input exchanges (the host's devices, mods,
 * netplay, the rollback self-check), and its hand-off to the serial port's pads. */
#ifndef CVX_SIO_PAD_FRAME_H
#define CVX_SIO_PAD_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One pad frame as every producer and consumer of pad input exchanges it (8 bytes, packed).
 * buttons: PS1 word, active-low (0xFFFF = nothing pressed). axes: left X, left Y, right X,
 * right Y (0x80 centre); for a NeGcon twist, L, I, II. kind: 0 digital, 1 analog, 2 JogCon,
 * 3 NeGcon (above 3 applies as 0). valid: 1 when a source produced the frame. */
#pragma pack(push, 1)
typedef struct PsxNetPad {
    uint16_t buttons;
    uint8_t axes[4];
    uint8_t kind;
    uint8_t valid;
} PsxNetPad;
#pragma pack(pop)

/* Sets port's (0 or 1) buttons and sticks from the frame; other ports and null are ignored. */
void psx_pad_update_input(unsigned port, const PsxNetPad* pad);
/* The same, and asks the pad to become the frame's kind (above 3 as digital). */
void psx_pad_apply_to_sio(unsigned port, const PsxNetPad* pad);

#ifdef __cplusplus
}
#endif

#endif
