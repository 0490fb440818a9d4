/*
 * Keeps two tables of instruction sites sorted by address, one for register clamps and one for
 * replaced immediates, and answers lookups by address and instruction word. Start-up fills them
 * through the install functions, which convert the configuration's lists; a plugin then sets the
 * clamp switch or a group's selector. Either kind of change recomputes a live flag, which is 1
 * only when something is switched on and the table has sites, and hands it to the slow-feature set
 * before the interpreter hooks are updated. For selectors the order is begin session, begin
 * activation, select, end activation.
 */
#include "mods/mod_patch_sites.h"

#include <algorithm>
#include <cstdio>

#include "config/patch_sites.h"
#include "machine/slow_features.h"
#include "mods/mod_dispatch_hooks.h"

extern "C" {
int32_t g_psx_draw_distance_clamp_live = 0;
int32_t g_psx_draw_distance_clamp = 0;
int32_t g_psx_mod_immediate_live = 0;
}

namespace {

PsxDrawDistanceClampSite s_sites[PSX_DRAW_DISTANCE_MAX_SITES];
int s_site_count = 0;

PsxModImmediateSite s_imm_sites[PSX_MOD_IMMEDIATE_MAX_SITES];
int s_imm_site_count = 0;
// One selector per group, counted from 1: 0 leaves the group's words alone, and 2 picks values[1]
// at each of its sites.
uint8_t s_selector[PSX_MOD_IMMEDIATE_GROUPS];
bool s_activating = false;
bool s_online = false;
// Stays set once an online selection was refused, until a reset or the next session begins, so
// that one later accepted call cannot hide the refusal.
bool s_rejected_online = false;

// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340. Stored and
// looked-up addresses both pass through here; masking only one side would make lookups miss.
inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

void update_clamp_live() {
    // The switch may be set before or after the sites arrive, so both setters come through here
    // and either order ends in the same state.
    g_psx_draw_distance_clamp_live = (g_psx_draw_distance_clamp && s_site_count > 0) ? 1 : 0;
    psx_slow_feature_set(PSX_SLOW_DRAW_DISTANCE, g_psx_draw_distance_clamp_live);
    psx_mod_interp_hooks_update();
}

void update_immediate_live() {
    bool any = false;
    for (uint8_t s : s_selector) any = any || s != 0;
    g_psx_mod_immediate_live = (any && s_imm_site_count > 0) ? 1 : 0;
    psx_slow_feature_set(PSX_SLOW_MOD_IMMEDIATE, g_psx_mod_immediate_live);
    psx_mod_interp_hooks_update();
}

// How many of a handed-over list a table keeps: none for a null list or a negative count, at
// most `room` (saying so on standard error).
int kept_count(bool listed, int count, int room, const char* table) {
    const int n = (listed && count > 0) ? count : 0;
    if (n <= room) return n;
    std::fprintf(stderr, "corvantix: %s lists %d sites; keeping the first %d\n", table, n, room);
    return room;
}

void clear_selectors() {
    for (uint8_t& s : s_selector) s = 0;
}

}  // namespace

extern "C" {

// Replaces the whole table. A null list or a count of zero or less leaves it empty, which also
// turns the live flag off while the switch keeps its value.
int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count) {
    const int n = kept_count(sites != nullptr, count, PSX_DRAW_DISTANCE_MAX_SITES, "[[draw_distance.clamp]]");
    for (int i = 0; i < n; ++i) {
        s_sites[i] = sites[i];
        s_sites[i].address = phys(s_sites[i].address);
    }
    // psx_draw_distance_clamp_find does a binary search, so the order must be by masked address:
    // sorting before the mask would order by segment first.
    std::sort(s_sites, s_sites + n, [](const PsxDrawDistanceClampSite& a, const PsxDrawDistanceClampSite& b) {
        return a.address < b.address;
    });
    s_site_count = n;
    update_clamp_live();
    return n;
}

int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

// The result points into the static table, whose entries the next
// psx_draw_distance_set_clamp_sites call overwrites. The word must match too, so other code loaded
// at the same address is not clamped.
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t address, uint32_t word) {
    const uint32_t p = phys(address);
    const PsxDrawDistanceClampSite* begin = s_sites;
    const PsxDrawDistanceClampSite* end = s_sites + s_site_count;
    const PsxDrawDistanceClampSite* it = std::lower_bound(
        begin, end, p, [](const PsxDrawDistanceClampSite& s, uint32_t a) { return s.address < a; });
    // Addresses are unique (the configuration refuses duplicates): only the first is compared.
    return (it != end && it->address == p && it->expected == word) ? it : nullptr;
}

int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on ? 1 : 0;
    update_clamp_live();
    return s_site_count > 0 ? 1 : 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp ? 1 : 0; }

int psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int count) {
    const int n = kept_count(sites != nullptr, count, PSX_MOD_IMMEDIATE_MAX_SITES, "[[mod_immediate.sites]]");
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const PsxModImmediateSite& s = sites[i];
        // These bounds are what psx_mod_immediate_patch relies on when it indexes s_selector by
        // group and values by selector. A dropped entry leaves no gap, and as the list was cut to
        // size beforehand, it makes no room for a later one either.
        if (s.group >= PSX_MOD_IMMEDIATE_GROUPS || s.value_count < 1 || s.value_count > PSX_MOD_IMMEDIATE_MAX_VALUES)
            continue;
        s_imm_sites[kept] = s;
        s_imm_sites[kept].address = phys(s.address);
        ++kept;
    }
    // Several sites may share an address when they expect different words; sorting puts them side
    // by side, where the patch loop can walk them.
    std::sort(s_imm_sites, s_imm_sites + kept, [](const PsxModImmediateSite& a, const PsxModImmediateSite& b) {
        return a.address != b.address ? a.address < b.address : a.expected < b.expected;
    });
    s_imm_site_count = kept;
    update_immediate_live();
    return kept;
}

int psx_mod_immediate_site_count(void) { return s_imm_site_count; }

int psx_mod_immediate_group_sites(uint32_t group, uint32_t* most_values) {
    int n = 0;
    uint32_t most = 0;
    for (int i = 0; i < s_imm_site_count; ++i)
        if (s_imm_sites[i].group == group) {
            ++n;
            if (s_imm_sites[i].value_count > most) most = s_imm_sites[i].value_count;
        }
    if (most_values) *most_values = most;
    return n;
}

int psx_mod_immediate_select(uint32_t group) { return group < PSX_MOD_IMMEDIATE_GROUPS ? s_selector[group] : 0; }

int psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    // A call outside activation or with a value out of range is ignored without marking the
    // session invalid; only the online refusal below does that.
    if (group >= PSX_MOD_IMMEDIATE_GROUPS || selector > PSX_MOD_IMMEDIATE_MAX_VALUES || !s_activating) return 0;
    // Zero passes even online, since it only restores the unpatched state.
    if (s_online && selector != 0) {
        s_rejected_online = true;
        return 0;
    }
    s_selector[group] = static_cast<uint8_t>(selector);
    update_immediate_live();
    // Tells whether the table has sites at all, not whether this group has one;
    // psx_mod_immediate_group_sites answers that.
    return s_imm_site_count > 0 ? 1 : 0;
}

uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word) {
    const uint32_t p = phys(address);
    const PsxModImmediateSite* begin = s_imm_sites;
    const PsxModImmediateSite* end = s_imm_sites + s_imm_site_count;
    const PsxModImmediateSite* it =
        std::lower_bound(begin, end, p, [](const PsxModImmediateSite& s, uint32_t a) { return s.address < a; });
    for (; it != end && it->address == p; ++it) {
        if (it->expected != word) continue;
        const uint32_t sel = s_selector[it->group];
        // Sites of one group may list different numbers of values: selector 3 changes a site with
        // three values and leaves one with two alone. With values {100, 200} and selector 2, the
        // word 0x24020064 becomes 0x240200C8, its upper half with opcode and registers kept.
        if (sel != 0 && sel <= it->value_count) return (word & 0xFFFF0000u) | it->values[sel - 1];
        return word;
    }
    return word;
}

void psx_mod_immediate_reset(void) {
    s_rejected_online = false;
    s_online = false;
    s_activating = false;
    clear_selectors();
    g_psx_mod_immediate_live = 0;
    psx_slow_feature_set(PSX_SLOW_MOD_IMMEDIATE, 0);
    psx_mod_interp_hooks_update();
}

// Drops the last session's selections but keeps the site table. Activation is closed as well, so
// selectors are refused until psx_mod_immediate_begin_activation is called.
int psx_mod_immediate_begin_session(int online) {
    s_rejected_online = false;
    s_activating = false;
    clear_selectors();
    g_psx_mod_immediate_live = 0;
    psx_slow_feature_set(PSX_SLOW_MOD_IMMEDIATE, 0);
    psx_mod_interp_hooks_update();
    s_online = online != 0;
    return s_online ? 1 : 0;
}

void psx_mod_immediate_begin_activation(void) { s_activating = true; }

void psx_mod_immediate_end_activation(void) { s_activating = false; }

int psx_mod_immediate_session_valid(void) { return s_rejected_online ? 0 : 1; }

}  // extern "C"

namespace CorvantixV4 {

int mod_install_draw_distance_clamps(const std::vector<DrawDistanceClamp>& clamps) {
    std::vector<PsxDrawDistanceClampSite> sites;
    sites.reserve(clamps.size());
    for (const DrawDistanceClamp& c : clamps) sites.push_back({c.address, c.expected, c.reg, c.max});
    return psx_draw_distance_set_clamp_sites(sites.data(), static_cast<int>(sites.size()));
}

int mod_install_immediate_sites(const std::vector<ModImmediateSite>& list) {
    std::vector<PsxModImmediateSite> sites;
    sites.reserve(list.size());
    for (const ModImmediateSite& s : list) {
        PsxModImmediateSite out{};
        out.address = s.address;
        out.expected = s.expected;
        out.group = s.group;
        // A list longer than the table's room is dropped like any out-of-range count.
        out.value_count = static_cast<uint32_t>(s.values.size());
        // Only the copy is capped; value_count keeps the real length. A list of 16 thus copies 15
        // values, carries the count 16 and is dropped by psx_mod_immediate_set_sites instead of
        // being installed cut short.
        const size_t n = std::min<size_t>(s.values.size(), PSX_MOD_IMMEDIATE_MAX_VALUES);
        for (size_t i = 0; i < n; ++i) out.values[i] = s.values[i];
        sites.push_back(out);
    }
    return psx_mod_immediate_set_sites(sites.data(), static_cast<int>(sites.size()));
}

}  // namespace CorvantixV4
