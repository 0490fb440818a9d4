// Shared between the interpreter's source files.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

namespace cvx_interp {

// Records a refusal; answers 1.
uint32_t refuse(uint32_t pc, uint32_t insn, const char* reason);
// Routes an interpreted call (JAL, JALR with rd 31) after its delay slot ran.
uint32_t route_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc);
// Instruction count at the interpreter's last interrupt check.
extern uint64_t s_last_pump_insns;
// psx_check_interrupts with `pc` as the safe resume PC and `site` as the pump site for its
// duration (site < 0: the site is left as it is); both are put back afterwards.
void check_with_safe_pc(CPUState* cpu, uint32_t pc, int32_t site);

}  // namespace cvx_interp
