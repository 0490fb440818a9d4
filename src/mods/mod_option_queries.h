/* What the in-game menu's quick settings ask the mod runtime about live option changes (built in
 * mods/mod_plugin_activation.cpp): whether some plugin of the committed plan's feature takes
 * option changes while the game runs, and whether every such plugin is host-only. (Whether a
 * feature is selected and an option's value are asked through mods/mod_plugin_api.h.) */
#ifndef CVX_MODS_MOD_OPTION_QUERIES_H
#define CVX_MODS_MOD_OPTION_QUERIES_H

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_option_live_capable(const char* mod, const char* feature, const char* option);
int psx_mod_option_live_host_only(const char* mod, const char* feature, const char* option);

#ifdef __cplusplus
}
#endif

#endif
