/* Exception delivery state that other modules ask about. */
#ifndef CVX_MACHINE_TRAPS_H
#define CVX_MACHINE_TRAPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a guest exception handler runs. */
int psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif

#endif
