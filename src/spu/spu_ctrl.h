/* The SPU control register (SPUCNT) as other subsystems read it. */
#ifndef CVX_SPU_SPU_CTRL_H
#define CVX_SPU_SPU_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SPUCNT as last written; bit 6 is the SPU interrupt enable. */
uint16_t spu_ctrl_read(void);

/* The guest cycle by which the SPU will have rendered the first output frame whose rendering can
 * raise its interrupt (the interrupt cannot come from the sample loop before that frame); all
 * ones when no frame can (interrupt off or already latched, or no clock yet). A frame it finds
 * nothing in within its look-ahead is answered as well, and asked again once rendered. */
uint64_t spu_irq_forecast_cycle(void);
/* Forgets the forecast (a state load wrote sound RAM or registers behind the SPU's back). */
void spu_irq_forecast_forget(void);
/* Calls of spu_catch_up since start: the machine core tells from them whether the host's audio
 * pump renders. */
extern uint64_t g_spu_catch_ups;

#ifdef __cplusplus
}
#endif

#endif
