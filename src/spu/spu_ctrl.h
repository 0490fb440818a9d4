/* The SPU control register (SPUCNT) as other subsystems read it. */
#ifndef CVX_SPU_SPU_CTRL_H
#define CVX_SPU_SPU_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SPUCNT as last written; bit 6 is the SPU interrupt enable. */
uint16_t spu_ctrl_read(void);

#ifdef __cplusplus
}
#endif

#endif
