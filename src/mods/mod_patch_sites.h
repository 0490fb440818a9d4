/* Draw-distance clamp sites and immediate-patch sites: game.toml lists where they are, a mod
 * plugin switches the clamp on or selects immediate values during its activation (the built-in
 * "psx.draw-distance" and "psx.immediates" plugins do, for packages that name them), and the
 * interpreter applies them to each fetched instruction while they are live. */
#ifndef CVX_MODS_MOD_PATCH_SITES_H
#define CVX_MODS_MOD_PATCH_SITES_H

#include <stdint.h>

#include "core/mod_patch_switches.h"

#ifdef __cplusplus
#include <vector>
extern "C" {
#endif

#define PSX_DRAW_DISTANCE_MAX_SITES 256
#define PSX_MOD_IMMEDIATE_MAX_SITES 4096
#define PSX_MOD_IMMEDIATE_GROUPS 64
#define PSX_MOD_IMMEDIATE_MAX_VALUES 15

typedef struct PsxDrawDistanceClampSite {
    uint32_t address;  /* stored masked to the physical address */
    uint32_t expected; /* the instruction word the game holds there */
    uint32_t reg;      /* 1 to 31 */
    int32_t max;       /* the register is clamped to at most this (signed) */
} PsxDrawDistanceClampSite;

typedef struct PsxModImmediateSite {
    uint32_t address;  /* stored masked to the physical address */
    uint32_t expected; /* an I-type instruction word */
    uint32_t group;    /* 0 to 63 */
    uint32_t value_count; /* 1 to 15 */
    uint16_t values[PSX_MOD_IMMEDIATE_MAX_VALUES];
} PsxModImmediateSite;

/* The switch a plugin set (sites or not). */
extern int32_t g_psx_draw_distance_clamp;

int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count(void);
/* The site at this address (any segment) whose expected word is `word`; null when none. */
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t address, uint32_t word);
/* Switches the clamp; answers whether sites exist. */
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

int psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int count);
int psx_mod_immediate_site_count(void);
/* The number of sites of `group`, and the longest value list among them. */
int psx_mod_immediate_group_sites(uint32_t group, uint32_t* most_values);
int psx_mod_immediate_select(uint32_t group);
int psx_mod_immediate_selector(uint32_t group);
/* Accepted only between begin and end of activation; a non-zero selector in an online session
 * is refused and marks the session invalid. Answers 1 when stored and sites exist. */
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);
/* The word to execute at `address`: `word` with its immediate replaced by the selected value
 * when (address, word) is a site of a group with a selector in range, else `word`. */
uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word);
void psx_mod_immediate_reset(void);
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
int psx_mod_immediate_session_valid(void);

#ifdef __cplusplus
}

namespace CorvantixV4 {
struct DrawDistanceClamp;
struct ModImmediateSite;

// Start-up hands game.toml's [[draw_distance.clamp]] and [[mod_immediate.sites]] lists over
// with these; they answer the number of sites kept.
int mod_install_draw_distance_clamps(const std::vector<DrawDistanceClamp>& clamps);
int mod_install_immediate_sites(const std::vector<ModImmediateSite>& sites);
}  // namespace CorvantixV4
#endif

#endif
