// Multiply/divide and GTE busy periods as absolute ready cycles in the CPU record. Every
// operation compares against the committed count, so pending charges are flushed first.
#include "machine/muldiv_timing.h"

#include "machine/cycle_scale.h"
#include "machine/psx_cycles.h"

extern "C" {

// Indexed by the leading zeros of the operand with bit 10 forced on, so the last two entries
// are unreachable: below 0x800 costs 7, below 0x100000 costs 10, anything larger 14.
const uint8_t PSX_MULT_TAB24[24] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
    10, 10, 10, 10, 10, 10, 10, 10, 10,
    7, 7, 7,
};

// By the low 6 bits of the command word; 0 for the codes that are not commands.
const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0,
    /* 0x08 */ 0, 0, 0, 0, 5, 0, 0, 0,
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0,
    /* 0x18 */ 0, 0, 7, 16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0,
    /* 0x28 */ 4, 7, 16, 0, 0, 4, 4, 0,
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0,
    /* 0x38 */ 0, 0, 0, 0, 0, 4, 4, 38,
};

uint32_t psx_mult_latency_u(uint32_t rs) { return psx_mult_latency_u_inline(rs); }

uint32_t psx_mult_latency_s(int32_t rs) { return psx_mult_latency_s_inline(rs); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) { psx_muldiv_set_inline(cpu, latency); }

void psx_muldiv_stall(CPUState* cpu) {
    psx_muldiv_flush_pending();
    const uint64_t now = psx_cycle_count;
    const uint64_t ready = cpu->muldiv_ready;
    if (now >= ready) return;
    if (ready == now + 1) {
        // The instruction's own issue cycle covers a one-cycle wait.
        cpu->muldiv_ready = now;
        return;
    }
    const uint32_t s = (uint32_t)(ready - now);
    // The stalled cycles also run down the outstanding load delay.
    uint8_t& d = cpu->ld_delay[cpu->ld_index];
    d = d > s ? (uint8_t)(d - s) : 0;
    psx_cycles_commit(s);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

void psx_gte_set(CPUState* cpu, uint32_t latency) {
    psx_muldiv_flush_pending();
    const uint64_t ready = cpu->gte_ready;
    if (ready > psx_cycle_count) {
        // A command issued while the previous one runs waits for it to finish.
        const uint32_t wait = (uint32_t)(ready - psx_cycle_count);
        if (wait != 0) psx_cycles_commit(wait);
    }
    cpu->gte_ready = psx_cycle_count + psx_muldiv_scaled(latency);
}

void psx_gte_stall(CPUState* cpu) {
    psx_muldiv_flush_pending();
    if (psx_cycle_count < cpu->gte_ready) psx_cycles_commit((uint32_t)(cpu->gte_ready - psx_cycle_count));
}

void psx_gte_read(CPUState* cpu, uint32_t dest_reg) {
    psx_muldiv_flush_pending();
    uint32_t stall = 0;
    if (psx_cycle_count < cpu->gte_ready) {
        stall = (uint32_t)(cpu->gte_ready - psx_cycle_count);
        psx_cycles_commit(stall);
    }
    cpu->ld_stall = stall;
    // The bus load timing models the value's load-delay slot from this pair.
    cpu->ld_target = (uint8_t)dest_reg;
}

}  // extern "C"
