/* The overlay loader's count of native call units on the stack.
 * The machine core reads it; the overlay loader defines it (overlay/call_units.cpp). */
#ifndef CVX_MACHINE_CALL_UNITS_H
#define CVX_MACHINE_CALL_UNITS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Native call units of overlay code currently on the stack (non-zero: nested native frames). */
extern int32_t g_call_unit_depth;

#ifdef __cplusplus
}
#endif

#endif
