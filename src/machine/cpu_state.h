/* The guest CPU record every translated function takes as its only argument.
 *
 * Overlay shards are compiled apart from this program (possibly by a C compiler) and receive
 * the same record, so the field order and widths below are frozen: the static assertions at
 * the end pin the size and the offsets such code relies on. The machine, its devices and every
 * layer above read it; its start-up values are set by core/cpu_state.cpp. */
#ifndef CVX_MACHINE_CPU_STATE_H
#define CVX_MACHINE_CPU_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*psx_read_word_fn)(uint32_t addr);
typedef void (*psx_write_word_fn)(uint32_t addr, uint32_t value);
typedef uint16_t (*psx_read_half_fn)(uint32_t addr);
typedef void (*psx_write_half_fn)(uint32_t addr, uint16_t value);
typedef uint8_t (*psx_read_byte_fn)(uint32_t addr);
typedef void (*psx_write_byte_fn)(uint32_t addr, uint8_t value);

/* Coprocessor-0 register numbers the runtime touches. */
enum {
    PSX_COP0_BADVADDR = 8,
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
    PSX_COP0_PRID = 15
};

/* Register number meaning "no load target" in the load-delay fields. */
#define PSX_LD_NONE 32u

typedef struct CPUState {
    uint32_t gpr[32];          /* r0 always reads 0; translated code never writes it */
    uint32_t pc;               /* in: 0 = plain entry, else a resume key; out: next PC, 0 = none */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t cop2_data[32];    /* GTE data registers in the GTE's word form */
    uint32_t cop2_ctrl[32];
    psx_read_word_fn read_word;
    psx_write_word_fn write_word;
    psx_read_half_fn read_half;
    psx_write_half_fn write_half;
    psx_read_byte_fn read_byte;
    psx_write_byte_fn write_byte;
    uint64_t muldiv_ready;     /* guest cycle at which HI/LO become valid */
    uint64_t gte_ready;        /* guest cycle at which the running GTE command completes */
    uint8_t ld_delay[33];      /* per-register load overlap counts; entry 32 = "no register" */
    uint8_t ld_index;          /* which ld_delay entry the next timed step consults */
    uint8_t ld_prev_target;    /* previous load target register */
    uint8_t ld_target;         /* pending load target register, PSX_LD_NONE when none */
    uint32_t ld_stall;         /* stall or delay recorded with ld_target */
} CPUState;

/* Start-up values: all zero, ld_target none, handlers at the bus defaults. */
void psx_cpu_state_init(CPUState* cpu);

/* Resets the per-CPU timing fields (ready cycles to `now`, no load pending). */
void psx_cpu_state_reset_timing(CPUState* cpu, uint64_t now);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define CVX_STATIC_ASSERT static_assert
#else
#define CVX_STATIC_ASSERT _Static_assert
#endif

CVX_STATIC_ASSERT(offsetof(CPUState, gpr) == 0, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, pc) == 128, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, hi) == 132, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, lo) == 136, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, cop0) == 140, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, cop2_data) == 268, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, cop2_ctrl) == 396, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, read_word) == 528, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, write_byte) == 568, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, muldiv_ready) == 576, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, gte_ready) == 584, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, ld_delay) == 592, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, ld_index) == 625, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, ld_prev_target) == 626, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, ld_target) == 627, "CPUState layout is frozen");
CVX_STATIC_ASSERT(offsetof(CPUState, ld_stall) == 628, "CPUState layout is frozen");
CVX_STATIC_ASSERT(sizeof(CPUState) == 632, "CPUState layout is frozen");

#endif
