/* What translated BIOS functions need beyond the game form of the contract: entry bookkeeping
 * (the name key becomes the last entry, the block-defer depth rises), resume keys for the
 * continuation entries, the R3000A's alignment and overflow tests, SYSCALL in place, and the
 * stubs that stand in for code the translator left unresolved. C-compatible and inline: every
 * generated file carries these routines; all copies behave identically. */
#ifndef CVX_CORE_BIOS_GENERATED_RUNTIME_H
#define CVX_CORE_BIOS_GENERATED_RUNTIME_H

#include <stdint.h>

#include "machine/native_contract.h"
#include "machine/cpu_state.h"
#include "machine/exceptions_native.h"
#include "machine/psx_cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel lies in the BIOS image at this offset from its physical RAM address. */
#define PSX_BIOS_GEN_KERNEL_IMAGE_DELTA 0x1FC1DFD4u
/* Kernel code lives in low RAM below this physical address; name keys above are ROM addresses. */
#define PSX_BIOS_GEN_KERNEL_LIMIT 0x10000u

/* The resume key of a block given in name-key form (kernel physical RAM address, or physical
 * ROM address for ROM and shell code): its KSEG1 address in the BIOS image. */
static inline uint32_t psx_bios_gen_resume_key(uint32_t block) {
    if (block < PSX_BIOS_GEN_KERNEL_LIMIT) return (block + PSX_BIOS_GEN_KERNEL_IMAGE_DELTA) | 0xA0000000u;
    return block | 0xA0000000u;
}

/* The KSEG1 address in the BIOS image of code given in name-key form (what an unresolved stub
 * reports); the same mapping as the resume key. */
static inline uint32_t psx_bios_gen_image_address(uint32_t name_key) { return psx_bios_gen_resume_key(name_key); }

/* Entry of every BIOS function, resumes included. Answers the resume key to start from (0 for
 * the entry) and clears it from the record. */
static inline uint32_t psx_bios_gen_enter(CPUState* cpu, uint32_t name_key) {
    __atomic_store_n(&g_psx_last_fn_entry, name_key, __ATOMIC_RELAXED);  // the phase sampler reads it
    g_psx_cyc_bb_defer += 1;
    const uint32_t key = cpu->pc;
    if (key) cpu->pc = 0;
    return key;
}

/* A continuation entry: hands its resume key to its function (or to the function's
 * hand-written replacement, which passes it on unchanged when it falls back). */
static inline void psx_bios_gen_continue(CPUState* cpu, uint32_t resume_key, psx_native_fn fn) {
    cpu->pc = resume_key;
    fn(cpu);
}

/* Alignment tests before word and halfword accesses. 0: the access was misaligned, the
 * address-error stop ran, and the function must exit. */
static inline int psx_bios_gen_word_ok(CPUState* cpu, uint32_t addr, uint32_t pc) {
    if (addr & 3u) {
        psx_unaligned_access(cpu, addr, pc);
        return 0;
    }
    return 1;
}
static inline int psx_bios_gen_half_ok(CPUState* cpu, uint32_t addr, uint32_t pc) {
    if (addr & 1u) {
        psx_unaligned_access(cpu, addr, pc);
        return 0;
    }
    return 1;
}

/* ADD / ADDI / SUB with the overflow test. 0: the sum left the signed 32-bit range, the
 * instruction's address is in pc and the overflow stop ran; the function must exit. */
static inline int psx_bios_gen_add(CPUState* cpu, int32_t a, int32_t b, uint32_t pc, uint32_t* out) {
    const int64_t sum = (int64_t)a + (int64_t)b;
    if (sum < INT32_MIN || sum > INT32_MAX) {
        cpu->pc = pc;
        psx_arith_overflow(cpu);
        return 0;
    }
    *out = (uint32_t)sum;
    return 1;
}
static inline int psx_bios_gen_sub(CPUState* cpu, int32_t a, int32_t b, uint32_t pc, uint32_t* out) {
    const int64_t diff = (int64_t)a - (int64_t)b;
    if (diff < INT32_MIN || diff > INT32_MAX) {
        cpu->pc = pc;
        psx_arith_overflow(cpu);
        return 0;
    }
    *out = (uint32_t)diff;
    return 1;
}

/* SYSCALL at its home address. Non-zero: pc holds where execution continues and the function
 * exits; 0: completed in place, execution goes on with the next instruction. */
static inline uint32_t psx_bios_gen_syscall(CPUState* cpu, uint32_t home_pc) {
    cpu->pc = home_pc;
    return psx_syscall(cpu, 0);
}

/* Body of the stubs for code the translator left unresolved: never runs guest code, lets the
 * dispatch-miss handler decide. */
void psx_bios_gen_unresolved(CPUState* cpu, uint32_t name_key);

#ifdef __cplusplus
}
#endif

#endif
