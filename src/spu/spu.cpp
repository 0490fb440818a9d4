// The SPU is not built yet: its registers read back what was written and no sound is made.
#include "spu/spu.h"

extern "C" {
static uint16_t s_regs[0x200];

uint16_t spu_read(uint32_t addr) {
    uint32_t i = (addr - 0x1F801C00u) / 2;
    if (i >= 0x200) return 0;
    return s_regs[i];
}

void spu_write(uint32_t addr, uint16_t value) {
    uint32_t i = (addr - 0x1F801C00u) / 2;
    if (i < 0x200) s_regs[i] = value;
}
}
