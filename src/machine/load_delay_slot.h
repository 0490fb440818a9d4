/* The interpreter's load-delay slot: the one instruction after a load still sees the loaded
 * register's old value. Exported so compiled overlay code, the interrupt delivery point,
 * checkpoints and the machine state can stage, land, save and restore it. Defined by the
 * interpreter (core/interp/). */
#ifndef CVX_MACHINE_LOAD_DELAY_SLOT_H
#define CVX_MACHINE_LOAD_DELAY_SLOT_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Saved form: seven 32-bit fields in this order. */
typedef struct PsxLoadDelaySlot {
    uint32_t reg;
    uint32_t value;
    uint32_t age;
    uint32_t armed;
    uint32_t old_value;
    uint32_t next_pc;
    uint32_t seq;
} PsxLoadDelaySlot;

/* Before an instruction: answers the token dirty_ram_ld_delay_end takes. */
uint64_t dirty_ram_ld_delay_begin(CPUState* cpu, uint32_t pc, uint32_t insn);
void dirty_ram_ld_delay_end(CPUState* cpu, uint64_t token, uint32_t insn);
/* Lands a pending slot; answers regs. */
uint32_t* dirty_ram_ld_delay_flush(uint32_t* regs);
void dirty_ram_ld_delay_stage(uint32_t* regs, uint32_t reg, uint32_t value, uint32_t next_pc);
/* After a restore: keeps a slot the machine state carried, otherwise empties it. */
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(PsxLoadDelaySlot* out);
void dirty_ram_ld_delay_restore(const PsxLoadDelaySlot* in);
void dirty_ram_ld_delay_restore_from_state(const PsxLoadDelaySlot* in);

#ifdef __cplusplus
}
#endif

#endif
