/* The mod hook layer as the guest dispatcher, the interpreter, the machine core and the GPU call
 * it: the armed counts they test first, the per-instruction step, the function-entry, guest
 * function and memory-address dispatchers, the per-dispatch and vblank notices, and the saved
 * plugin call context. The mod runtime defines them (mods/mod_dispatch_hooks.cpp and its
 * neighbours), with its registries in mods/mod_dispatch_hooks.h. */
#ifndef CVX_MACHINE_MOD_DISPATCH_HOOKS_H
#define CVX_MACHINE_MOD_DISPATCH_HOOKS_H

#include <stdint.h>

#include "config/mod_interp_hooks.h"
#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hook taking over a guest function: (CPU state, physical PC) -> nonzero when it ran it. */
typedef int (*psx_dispatch_hook_fn)(CPUState* cpu, uint32_t phys_pc);

/* Armed guest functions, function-entry hooks (plan and game netplay hooks) and instruction or
 * memory-address hooks. */
extern int32_t g_psx_mod_guest_functions;
extern int32_t g_psx_mod_function_entry_hooks;
extern int32_t g_psx_mod_instruction_hooks;
/* What the interpreter's step must ask for each instruction: PSX_MOD_INTERP_* bits, 0 while
 * nothing is armed (one well-predicted test per instruction). */
extern int32_t g_psx_mod_interp_hooks;
#define PSX_MOD_INTERP_INSTRUCTION 1
#define PSX_MOD_INTERP_IMMEDIATE 2
#define PSX_MOD_INTERP_CLAMP 4
#define PSX_MOD_INTERP_GAME_OPTIONS 8 /* a saved game option waits for its store */
/* The interpreter's per-instruction mod step, taken only while g_psx_mod_interp_hooks is set:
 * runs the instruction hooks of pc, limits a draw-distance clamp site's register, makes a
 * waiting game option's initialising store, and answers the word to execute (an
 * immediate-patch site's word, a no-op for a store made here, else `word`). */
uint32_t psx_mod_interp_step(CPUState* cpu, uint32_t pc, uint32_t word);
/* Function-override hook; null while no override is armed. */
extern psx_dispatch_hook_fn g_psx_func_override_hook;
/* 1 when a hook finished the guest function (cpu->pc set to r31), else 0. */
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
/* 1 when a guest function ran in native code (cpu->pc set to r31), else 0. */
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t address, uint32_t word, uint32_t ea);
/* Per-dispatch notice: applies the plan's RAM writes at the game's entry (mods/mod_plan_memory.h). */
void mod_runtime_on_dispatch(uint32_t pc);
/* The physical entry address the notice waits for (kept with the mod session's entry address):
 * the dispatcher calls the notice only for a PC that matches it. */
extern uint32_t g_mod_runtime_entry_address;
void mod_runtime_on_vblank(void);

#ifdef __cplusplus
}

namespace CorvantixV4 {

// The saved plugin call context.
struct FunctionEntryContext {
    int32_t function_entry_depth = 0;
    int32_t replacement_depth = 0;
    const void* current_plugin = nullptr;
    CPUState* hook_cpu = nullptr;
    bool finish_requested = false;
};
void mod_runtime_function_entry_context_save(FunctionEntryContext* context);
void mod_runtime_function_entry_context_restore(const FunctionEntryContext* context);

// The game's entry when start-up learns it only after initialisation (no game configuration:
// the booted executable's own entry); mods/mod_runtime_session.cpp.
void mod_runtime_set_entry_address(uint32_t entry_pc);

}  // namespace CorvantixV4
#endif

#endif
