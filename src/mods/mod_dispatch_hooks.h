/* The hook layer between guest code and mod plugins: flat, address-sorted registries built from
 * the committed plan's plugins, and the dispatchers that the guest dispatcher, the interpreter,
 * the GPU (vblank) and the SPU (PCM overlay) call. Every call into plugin code runs inside a
 * plugin call context that is saved before and restored after it, also when it unwinds.
 * The exported counts are zero while nothing is armed, so callers test them first. */
#ifndef CVX_MODS_MOD_DISPATCH_HOOKS_H
#define CVX_MODS_MOD_DISPATCH_HOOKS_H

#include <stdint.h>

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
/* Recomputes g_psx_mod_interp_hooks from the four live flags. */
void psx_mod_interp_hooks_update(void);
/* The interpreter's per-instruction mod step, taken only while g_psx_mod_interp_hooks is set:
 * runs the instruction hooks of pc, limits a draw-distance clamp site's register, makes a
 * waiting game option's initialising store, and answers the word to execute (an
 * immediate-patch site's word, a no-op for a store made here, else `word`). */
uint32_t psx_mod_interp_step(CPUState* cpu, uint32_t pc, uint32_t word);
/* Function-override hook; null while no override is armed. */
extern psx_dispatch_hook_fn g_psx_func_override_hook;
/* vblanks seen by mod_runtime_on_vblank. */
extern uint64_t g_mod_vblanks;

typedef void (*psx_mod_entry_fn)(CPUState* cpu, uint32_t address);
typedef int (*psx_mod_filter_fn)(CPUState* cpu, uint32_t address);
typedef uint32_t (*psx_mod_memory_address_fn)(const CPUState* cpu, uint32_t address, uint32_t word, uint32_t ea);

int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t address, psx_mod_entry_fn entry);
int psx_mod_register_function_filter_plugin(const char* plugin_id, uint32_t address, psx_mod_filter_fn filter);
int psx_mod_register_guest_function_plugin(const char* plugin_id, uint32_t address, psx_mod_entry_fn function);
int psx_mod_register_instruction_plugin(const char* plugin_id, uint32_t address, uint32_t word, psx_mod_entry_fn hook);
int psx_mod_register_memory_address_plugin(const char* plugin_id, uint32_t address, uint32_t word,
                                           psx_mod_memory_address_fn hook);
int psx_game_register_netplay_function_entry(uint32_t address, psx_mod_entry_fn entry);
int psx_game_register_netplay_function_filter(uint32_t address, psx_mod_filter_fn filter);

/* The runtime's own entry observers (game.toml's widescreen sprite-tag functions): replaces every
 * address of `entry` by the given list (count 0 removes them). They run first at each function
 * entry in the dispatcher and the interpreter, whatever the mod plan, and never finish the
 * function; compiled code calls its observers itself, so they do not count as hooks that keep a
 * function out of compiled code. 0 for a null entry or list. */
int psx_game_set_function_entries(psx_mod_entry_fn entry, const uint32_t* addresses, int32_t count);
/* 1 when a hook finished the guest function (cpu->pc set to r31), else 0. */
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
int psx_mod_function_entry_has_hook(uint32_t address);
/* 1 when a guest function ran in native code (cpu->pc set to r31), else 0. */
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t address, uint32_t word, uint32_t ea);

typedef struct PsxModHandledInstructionHook {
    uint32_t address;
    uint32_t word;
    psx_mod_entry_fn hook;
} PsxModHandledInstructionHook;
int psx_mod_instruction_range_has_hook(uint32_t begin, uint32_t end);
int psx_mod_instruction_range_has_unhandled_hook(uint32_t begin, uint32_t end,
                                                 const PsxModHandledInstructionHook* handled, uint32_t handled_count);

/* Called by an entry hook to return from the guest function at once. */
int psx_mod_finish_function(CPUState* cpu);

/* Per-dispatch notice: applies the plan's RAM writes at the game's entry (mods/mod_plan_memory.h). */
void mod_runtime_on_dispatch(uint32_t pc);
/* The physical entry address the notice waits for (kept with the mod session's entry address):
 * the dispatcher calls the notice only for a PC that matches it. */
extern uint32_t g_mod_runtime_entry_address;
void mod_runtime_on_vblank(void);
void mix_plugin_pcm(int16_t* samples, int32_t count);

#ifdef __cplusplus
}

#include "mods/mod_resolution.h"

namespace CorvantixV4 {

struct RuntimeMods;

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

// Saves the plugin call context, enters a plugin's code (current plugin, hook CPU, no finish
// request; the function-entry depth raised when asked) and restores the context when it leaves,
// by return or by unwinding.
class PluginCall {
public:
    PluginCall(const ModResolution::Plugin* plugin, CPUState* cpu, bool raise_depth);
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    FunctionEntryContext saved_;
};

// Empties every registry but the game netplay hooks and removes the SPU overlay.
void clear_function_entry_hooks();
// Fills the registries from the committed plan's plugins.
void build_function_entry_hooks(RuntimeMods& runtime);
void update_function_entry_count();
// For package-scoped overrides: runs the override in its owner plugin's context.
int invoke_package_override(CPUState* cpu, int (*override_fn)(CPUState*), const void* owner);

}  // namespace CorvantixV4
#endif

#endif
