/* The hook layer between guest code and mod plugins: flat, address-sorted registries built from
 * the committed plan's plugins, and the dispatchers that the guest dispatcher, the interpreter,
 * the GPU (vblank) and the SPU (PCM overlay) call; what the layers below the mods call of it is
 * in machine/mod_dispatch_hooks.h. Every call into plugin code runs inside a plugin call context
 * that is saved before and restored after it, also when it unwinds. The exported counts are zero
 * while nothing is armed, so callers test them first. */
#ifndef CVX_MODS_MOD_DISPATCH_HOOKS_H
#define CVX_MODS_MOD_DISPATCH_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/mod_dispatch_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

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
int psx_mod_function_entry_has_hook(uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word);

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

void mix_plugin_pcm(int16_t* samples, int32_t count);

#ifdef __cplusplus
}

#include "mods/mod_resolution.h"

namespace CorvantixV4 {

struct RuntimeMods;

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
