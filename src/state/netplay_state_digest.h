/* Machine-state digests: CRC-32 values, one per area of the machine, and the combined digests
 * built from them, to compare two runs cheaply at frame boundaries. Device state is taken
 * through each device's snapshot functions, memories directly. Main thread only: the scratch
 * buffers are shared between calls. */
#ifndef CVX_STATE_NETPLAY_STATE_DIGEST_H
#define CVX_STATE_NETPLAY_STATE_DIGEST_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seven words: cpu, clk, tim, ram, dirty, mod digest, core (CRC of the first five, continued
 * over the mod digest when a mod provides one). Zeroed first; nothing more for a null CPU. */
void netplay_core_digest_parts(const CPUState* cpu, uint32_t out[7]);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(uint32_t out[5]);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
