/* The render-pass checks the bus makes while a pass re-runs guest drawing code. */
#ifndef CVX_PRESENT_RENDER_PASS_H
#define CVX_PRESENT_RENDER_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the device register may be read during the active pass. */
int render_pass_mmio_read_allowed(uint32_t phys_addr, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
