// The serial ports are not built yet. With nothing plugged in, the data register reads 0xFF
// and the status reads "transmit ready"; mode, control and baud registers read back what was
// written, as on the console. No byte timing runs and no interrupt is ever scheduled.
#include "sio/sio.h"

extern "C" {
// Halfword latches for 0x1F801040..0x1F80105F.
static uint16_t s_regs[16];

uint32_t sio_read(uint32_t addr) {
    switch (addr) {
    case 0x1F801040: return 0xFF;
    case 0x1F801044: return 0x5;
    case 0x1F801048: case 0x1F80104A: case 0x1F80104E:
    case 0x1F801058: case 0x1F80105A: case 0x1F80105E:
        return s_regs[(addr - 0x1F801040u) / 2];
    default: return 0;
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    if (addr >= 0x1F801040u && addr < 0x1F801060u) s_regs[(addr - 0x1F801040u) / 2] = static_cast<uint16_t>(value);
}

void sio_tick(int32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void sio_advance(int32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
}
