/* What the in-game menu's quick settings ask the mod runtime about features and options. The
 * runtime's live option changes are not built yet: no feature reads as selected, no option has a
 * value, and none can change live or by the host alone. */
#ifndef CVX_MODS_MOD_OPTION_QUERIES_H
#define CVX_MODS_MOD_OPTION_QUERIES_H

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_feature_selected(const char* mod, const char* feature);
/* The option's current value text, or null. */
const char* psx_mod_option_value(const char* mod, const char* feature, const char* option);
int psx_mod_option_live_capable(const char* mod, const char* feature, const char* option);
int psx_mod_option_live_host_only(const char* mod, const char* feature, const char* option);

#ifdef __cplusplus
}
#endif

#endif
