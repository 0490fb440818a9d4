/* What the bus asks of a running render pass (g_psx_render_pass_active, machine/psx_cycles.h)
 * before a device register read. The present step defines it (present/render_pass.cpp), with
 * the passes themselves in present/render_pass.h. */
#ifndef CVX_MACHINE_RENDER_PASS_MMIO_H
#define CVX_MACHINE_RENDER_PASS_MMIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the device register may be read during the active pass; 0 when refused (the bus then
 * reads 0). While the running pass can be aborted a refusal does not return: it ends the pass. */
int render_pass_mmio_read_allowed(uint32_t phys_addr, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
