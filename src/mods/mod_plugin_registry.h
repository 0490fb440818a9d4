// Process-wide registries that the program's own code fills at start-up: native mod plugins
// (callbacks and hook lists per plugin id), "builtin:" resolvers and media preparers. Packages
// only name plugins by id; the audit compares the registered ids with the ids manifests declare.
// The first registration of an id or slot stays; later ones are refused, never merged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

extern "C" {
typedef void (*psx_mod_plugin_callback)(void);
typedef void (*psx_mod_pcm_callback)(int16_t* samples, unsigned count);
typedef void (*psx_mod_entry_callback)(CPUState* cpu, uint32_t address);
typedef int (*psx_mod_filter_callback)(CPUState* cpu, uint32_t address);
typedef uint32_t (*psx_mod_memory_address_callback)(const CPUState* cpu, uint32_t a, uint32_t b, uint32_t c);

// 1 registered, 0 refused (null or invalid id, null callback, slot already filled).
int psx_mod_register_activation_plugin(const char* plugin_id, psx_mod_plugin_callback callback);
int psx_mod_register_session_reset_plugin(const char* plugin_id, psx_mod_plugin_callback callback);
int psx_mod_register_vblank_plugin(const char* plugin_id, psx_mod_plugin_callback callback);
int psx_mod_register_pcm_plugin(const char* plugin_id, psx_mod_pcm_callback callback);
int psx_mod_register_savestate_plugin(const char* plugin_id, psx_mod_plugin_callback callback);
// Instruction and function-entry hooks register through mods/mod_dispatch_hooks.h.
}

namespace CorvantixV4 {

struct ModFunctionEntryHook {
    uint32_t address = 0;
    psx_mod_entry_callback entry = nullptr;    // null for a filter
    psx_mod_filter_callback filter = nullptr;  // null for an entry hook
};

struct ModInstructionHook {
    uint32_t address = 0;  // physical: the guest address & 0x1FFFFFFF
    uint32_t instruction = 0;
    psx_mod_entry_callback callback = nullptr;                  // null for a memory-address hook
    psx_mod_memory_address_callback memory_address = nullptr;  // null for an instruction hook
};

struct RegisteredPlugin {
    psx_mod_plugin_callback savestate = nullptr;
    psx_mod_plugin_callback activation = nullptr;
    psx_mod_plugin_callback session_reset = nullptr;
    psx_mod_plugin_callback vblank = nullptr;
    psx_mod_pcm_callback pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override = false;
};

using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                              std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

// Filled by media preparation; the registry only stores the callables.
struct ModPrepareContext;
using ModPrepareFunction =
    std::function<bool(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&, std::string&)>;
struct MediaPreparer {
    ModPrepareFunction prepare;
    ModPrepareFunction alternative;  // may be empty
};

std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();
std::map<std::string, MediaPreparer>& media_preparers();

// An option the running title may refuse (one whose game configuration cannot take what it asks):
// the gate answers why, or null while the title allows it. The mod screens show a refused option
// off and greyed with the reason, as the start then runs it. 1 registered, 0 refused (null gate,
// or the option already has one).
typedef const char* (*ModOptionGate)(void);
int mod_register_option_gate(const std::string& package, const std::string& feature, const std::string& option,
                             ModOptionGate gate);
// The reason the title refuses the option; null without a gate or while it allows it.
const char* mod_option_gate_refusal(const std::string& package, const std::string& feature, const std::string& option);

int mod_register_activation_plugin(const std::string& id, psx_mod_plugin_callback callback);
int mod_register_session_reset_plugin(const std::string& id, psx_mod_plugin_callback callback);
int mod_register_vblank_plugin(const std::string& id, psx_mod_plugin_callback callback);
int mod_register_pcm_plugin(const std::string& id, psx_mod_pcm_callback callback);
int mod_register_savestate_plugin(const std::string& id, psx_mod_plugin_callback callback);

int mod_register_function_entry_plugin(const std::string& id, uint32_t address, psx_mod_entry_callback callback);
int mod_register_function_filter_plugin(const std::string& id, uint32_t address, psx_mod_filter_callback callback);
int mod_register_guest_function_plugin(const std::string& id, uint32_t address, psx_mod_entry_callback callback);
int mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                    psx_mod_entry_callback callback);
int mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                       psx_mod_memory_address_callback callback);
int mod_register_function_override_marker(const std::string& id);

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
bool mod_register_media_preparer(const std::string& id, ModPrepareFunction preparer, ModPrepareFunction alternative);

// Something (a callback, a hook or the override marker) is registered under the id.
bool mod_plugin_registered(const std::string& id);
// Ids with a callback or a hook, ascending; the override marker alone does not count.
std::vector<std::string> mod_registered_plugin_ids();
psx_mod_pcm_callback mod_pcm_callback(const std::string& id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Every registered session-reset callback, in id order.
void mod_reset_plugin_sessions();

// The program's own plugins, registered before main: `registrar` registers them now and is kept,
// so that the registry can be put back as the program starts.
void mod_add_builtin_plugins(void (*registrar)());
// Empties the registry: a test's own registrations and the built-in plugins alike.
void mod_clear_plugins_for_tests();
// The registry as the program starts (the built-in plugins only): a test that emptied it ends
// with this, so no test after it finds the built-in plugins missing.
void mod_restore_builtin_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    // Declared ids no plugin registered: a plan with one of them refuses the start.
    std::vector<std::string> unregistered;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    uint64_t manifests = 0;
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& folders);

// When the command line holds --audit-mod-plugins: runs the audit over the folders that follow
// it (up to the next "--" option), prints the report and returns the exit status (0 PASS, 1
// FAIL). Otherwise -1: start-up goes on.
int mod_audit_plugins_from_command_line(int argc, char** argv);

}  // namespace CorvantixV4
