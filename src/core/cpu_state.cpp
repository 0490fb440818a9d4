#include "machine/cpu_state.h"

#include <cstring>

#include "machine/native_contract.h"
#include "machine/memory.h"

extern "C" {

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;

void psx_cpu_state_init(CPUState* cpu) {
    std::memset(cpu, 0, sizeof(*cpu));
    cpu->ld_target = PSX_LD_NONE;
    // The GTE's leading-count result of LZCS = 0, as the hardware reads it and as a loaded
    // machine state holds it: a machine and its own snapshot then digest alike.
    cpu->cop2_data[31] = 32;
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
}

void psx_cpu_state_reset_timing(CPUState* cpu, uint64_t now) {
    cpu->muldiv_ready = now;
    cpu->gte_ready = now;
    std::memset(cpu->ld_delay, 0, sizeof(cpu->ld_delay));
    cpu->ld_index = 0;
    cpu->ld_prev_target = PSX_LD_NONE;
    cpu->ld_target = PSX_LD_NONE;
    cpu->ld_stall = 0;
}

}  // extern "C"
