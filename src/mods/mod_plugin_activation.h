/* Plugin activation and live options: the function overrides plugins register at start-up and
 * that activation arms for the plugins of the committed plan, the option-changed callbacks, and
 * the live option changes the in-game menu asks for. Main thread only. */
#ifndef CVX_MODS_MOD_PLUGIN_ACTIVATION_H
#define CVX_MODS_MOD_PLUGIN_ACTIVATION_H

#include <stdint.h>

#include "mods/func_override.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by plugins at start-up. The name is a plugin id, optionally followed by ":" and a name
 * of the override's own. Answers 1 when registered (not armed), else 0. */
int psx_mod_register_function_override(const char* name, uint32_t address, psx_func_override_fn function,
                                       const int32_t* values, uint32_t value_count, int32_t selector);
typedef int (*psx_mod_option_changed_fn)(const char* option_key, const char* value);
int psx_mod_register_option_changed_plugin(const char* plugin_id, psx_mod_option_changed_fn callback);
/* 1 applied, 0 not applied (no plugin accepted it; the option keeps its value), -1 refused
 * because netplay is active and the feature is not host-only. */
int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option_key, const char* value);
/* Why the last activation switched the plan off, or null. */
const char* mod_runtime_activation_error(void);

#ifdef __cplusplus
}

#include <string>

namespace CorvantixV4 {
/* Whether the override of this name and address is armed for the committed plan. */
bool mod_function_override_armed(const std::string& name, uint32_t address);
void reset_live_option_overrides();
/* Disarms every package-scoped function override and clears the armed mark of every
 * function-override plugin (a netplay plan never runs them). */
void mod_disarm_function_overrides();
/* Forgets every registered function override and option-changed callback (tests only). */
void mod_clear_function_override_plugins_for_tests();
}  // namespace CorvantixV4
#endif

#endif
