/* Geometry coprocessor as the CPU reaches it: register moves in their stored and read forms and
 * command issue. Commands do not compute yet: gte_execute only starts the command's busy
 * period, so results read afterwards are whatever the registers held. */
#ifndef CVX_GTE_GTE_H
#define CVX_GTE_GTE_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One command (low 25 bits of the COP2 word): starts its busy period; computes nothing yet. */
void gte_execute(CPUState* cpu, uint32_t command);
/* Precision tracking of stored screen coordinates: not kept yet, so this does nothing. */
void gte_precision_store_word(uint32_t addr, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
