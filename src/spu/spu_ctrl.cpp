// SPUCNT lives at 0x1F801DAA; the register file answers it as last written.
#include "spu/spu_ctrl.h"

#include "spu/spu.h"

extern "C" uint16_t spu_ctrl_read(void) { return spu_read(0x1F801DAAu); }
