// The GPU is not built yet. Its ports answer as an idle GPU with nothing to send: GPUREAD
// reads 0 and GPUSTAT reports "ready for command, ready for DMA block" so guest polling loops
// do not hang; GP0 and GP1 words are accepted and dropped.
#include "gpu/gpu_ports.h"

extern "C" {
static uint32_t s_gp0_source = 0;

uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return 0x14802000u; }
void gpu_set_gp0_source(uint32_t guest_addr) { s_gp0_source = guest_addr; }
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
}
