// SPUCNT as the machine core polls it for its sample events: no catch-up, no side effects.
#include "spu/spu_ctrl.h"

#include "spu/spu_internal.h"

extern "C" uint16_t spu_ctrl_read(void) { return cvx_spu::ctrl(); }
