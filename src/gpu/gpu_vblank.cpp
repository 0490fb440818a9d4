// The GPU's vblank step, reduced to what the machine core depends on: IRQ0 and the host frame.
// Field toggling and display-timing latches come with the renderer; until then nothing is ever
// deferred, so clearing a deferred presentation has nothing to drop.
#include "gpu/gpu_vblank.h"

#include "machine/interrupts.h"

extern "C" {

static gpu_vblank_callback_fn s_vblank_callback = nullptr;

void gpu_vblank_set_callback(gpu_vblank_callback_fn fn) { s_vblank_callback = fn; }

void gpu_vblank_tick(void) {
    psx_irq_raise(0, 0);
    if (s_vblank_callback) s_vblank_callback();
}

void gpu_vblank_clear_deferred_present(void) {}

}  // extern "C"
