/* The title's netplay profile: how the game's own plugin code says it plays over netplay (its
 * rules package, rollback and save-state support, the display aspects peers may choose, the
 * settings and loading choices peers must share, its state digest), and the per-session choices
 * kept beside it. Peers compare the content identity and the session id computed from it.
 * Main thread only. */
#ifndef CVX_MODS_MOD_NETPLAY_H
#define CVX_MODS_MOD_NETPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The title's host-profile catalog: given the host simulation request, fills the rule list
 * (a PsxHostProfileRuleList) and answers non-zero. */
typedef int (*DAZOvoHostProfilesFn)(const void* request, void* rules_out, double a, double b);

/* Owned by the registering code, which keeps it alive for the process. */
typedef struct DAZOvoNetplayProfile {
    const char* package;
    const char* version;
    int32_t rollback;
    int32_t savestates;
    int32_t identity_flag;
    uint32_t aspects; /* bit 0 4:3, bit 1 16:9, bit 2 21:9 */
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int32_t texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* settings_option;
    const char* settings_value;
    const char* loading_package;
    const char* loading_feature;
    const char* loading_plugin;
    DAZOvoHostProfilesFn host_profiles;
} DAZOvoNetplayProfile;

int psx_mod_register_netplay_profile(const DAZOvoNetplayProfile* profile);
const DAZOvoNetplayProfile* psx_mod_netplay_profile(void);
int psx_mod_register_vanilla_host_profiles(DAZOvoHostProfilesFn function);
DAZOvoHostProfilesFn psx_mod_netplay_host_profiles(void);
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int on);
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_set_aspect(int aspect);
int psx_mod_netplay_aspect(void);
void psx_mod_netplay_set_loading(int on);
int psx_mod_netplay_loading(void);
int psx_mod_netplay_set_options_identity(const char* text);
/* `out` holds 65 bytes. */
int psx_mod_netplay_content_identity(const char* base, char* out);
uint32_t psx_mod_netplay_session_id(uint32_t base);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int kind);
int psx_mod_netplay_loading_feature(const char* package, const char* feature);

#ifdef __cplusplus
}

namespace CorvantixV4 {
// The profile stays registered for the process; tests start each case from nothing.
void mod_netplay_reset_for_tests();
// The options identity as stored (empty or 64 lowercase hex digits).
const char* mod_netplay_options_identity();
}  // namespace CorvantixV4
#endif

#endif
