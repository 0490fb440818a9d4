/* Mod hooks the interpreter calls per instruction: the instruction hook run before an
 * instruction is decoded and the memory-address hook that may move a load or store.
 *
 * The mod runtime that registers hooks from plugins is not part of this build: the table below
 * is filled only through psx_mod_set_instruction_hooks (no plugin calls it yet), so in a normal
 * run nothing is armed and the interpreter's test of g_psx_mod_instruction_hooks falls through.
 * No plugin context is saved or switched around a hook, and netplay scopes are not consulted. */
#ifndef CVX_MODS_MOD_INSTRUCTION_HOOKS_H
#define CVX_MODS_MOD_INSTRUCTION_HOOKS_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs before the instruction at the guest address executes; must not change control flow. */
typedef void (*psx_mod_instruction_fn)(CPUState* cpu, uint32_t guest_address);
/* Answers the effective address the load or store at the guest address must use. */
typedef uint32_t (*psx_mod_memory_address_fn)(CPUState* cpu, uint32_t guest_address, uint32_t insn,
                                              uint32_t effective_address);

/* One registered hook: the instruction at `address` (guest or physical) holding `word`; either
 * callback may be null. */
typedef struct PsxModInstructionHook {
    uint32_t address;
    uint32_t word;
    psx_mod_instruction_fn callback;
    psx_mod_memory_address_fn memory_callback;
} PsxModInstructionHook;

/* Number of armed hooks (0: none; the interpreter tests this once per instruction). */
extern int32_t g_psx_mod_instruction_hooks;

/* Replaces the hook table (null or count <= 0 empties it); answers the number kept. Keeps at
 * most 4096 hooks. */
int psx_mod_set_instruction_hooks(const PsxModInstructionHook* hooks, int count);

/* Runs the instruction hooks registered for `pc` whose word matches `insn` and still stands in
 * guest memory. A hook that moves the CPU record's PC stops the process. */
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t insn);
/* The effective address the load or store at `pc` must use (unchanged when no hook applies; an
 * answer that changes the two low bits is ignored and counted). */
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
