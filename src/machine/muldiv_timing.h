/* Multiply/divide unit and GTE busy periods: setting a busy period costs nothing; reading the
 * result before it is ready charges the remaining cycles as a stall. */
#ifndef CVX_MACHINE_MULDIV_TIMING_H
#define CVX_MACHINE_MULDIV_TIMING_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

#define PSX_DIV_LATENCY 37u

uint32_t psx_mult_latency_s(int32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t dest_reg);

#ifdef __cplusplus
}
#endif

#endif
