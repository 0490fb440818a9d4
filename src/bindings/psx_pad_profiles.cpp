// PlayStation gamepad profiles: pairing players with connected pads, pad names, and the profile
// saves made when the game starts.
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "bindings/bindings_internal.h"
#include "bindings/launcher_binds.h"
#include "bindings/pad_binds.h"
#include "bindings/psx_binds.h"
#include "launcher/launcher_model.h"

namespace cb = cvx::bindings;
using cvx::bindings::psx_input_ini;
using cvx::bindings::reload_player_display;

namespace {

bool is_id(const LauncherModel* m, const char* id) {
    const char* s = cvx::bindings::system_id(m);
    return s && std::strcmp(s, id) == 0;
}

// "Gamepad" is SDL's placeholder: it counts as no name.
bool no_name(const char* s) { return !s || !*s || std::strcmp(s, "Gamepad") == 0; }

// The last eight characters tell pads apart on screen: a GUID ending in "12ab34cd" gives
// "Controller …12ab34cd". A GUID shorter than eight appears whole. The escaped bytes are the UTF-8
// ellipsis.
std::string fallback_name(const std::string& guid) {
    if (guid.empty()) return "Controller";
    if (guid.size() < 8) return "Controller " + guid;
    return "Controller \xE2\x80\xA6" + guid.substr(guid.size() - 8);
}

std::string stored_name(const char* guid) {
    char name[64];
    tui_psx_pad_binds_name(psx_input_ini(), guid, name, sizeof name);
    return name;
}

bool gamepad_player(const LauncherModel* m, int i) { return m->settings.player_source[i] == 2; }

// Players on another source don't count as holders, even if their pad_key still has this GUID. An
// empty GUID is never held.
bool held_by_other(const LauncherModel* m, int i, const char* guid, int players) {
    if (!guid || !*guid) return false;
    for (int j = 0; j < players; ++j)
        if (j != i && gamepad_player(m, j) && std::strcmp(m->settings.pad_key[j], guid) == 0) return true;
    return false;
}

void set_display(LauncherModel* m, int i, const std::string& name) { cb::copy_cut(m->pad_device_name[i], 64, name.c_str()); }

// pad_index is one higher than the instance id, which leaves 0 free to mean no pad: instance 3 is
// stored as 3 in pad_device_index and as 4 in pad_index.
void set_instance(LauncherModel* m, int i, uint32_t instance) {
    m->pad_device_index[i] = static_cast<int32_t>(instance);
    m->settings.pad_index[i] = static_cast<int32_t>(instance) + 1;
}

// The result points into the caller's array, so it lives only as long as pads does. Two pads with
// the same GUID give the first one; an empty GUID matches none.
const LauncherGamepadInfo* connected(const LauncherGamepadInfo* pads, int count, const char* guid) {
    for (int k = 0; k < count; ++k)
        if (*guid && std::strcmp(pads[k].guid, guid) == 0) return &pads[k];
    return nullptr;
}

}  // namespace

extern "C" {

// Fills only missing names, so a name already shown stays. The store's name comes first; the
// GUID-based one steps in when the store has none or only the placeholder.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!cvx::bindings::is_ps_profile(m)) return;
    for (int i = 0; i < 8; ++i) {
        if (!gamepad_player(m, i) || !*m->settings.pad_key[i] || !no_name(m->pad_device_name[i])) continue;
        const std::string name = stored_name(m->settings.pad_key[i]);
        set_display(m, i, no_name(name.c_str()) ? fallback_name(m->settings.pad_key[i]) : name);
    }
}

// Gives keyless gamepad players a pad, then brings instance numbers and names in line with the
// connected pads. Only visible players are changed, but pads held by hidden players still count as
// taken.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!is_id(m, "psx")) return;
    if (!pads || count < 0) count = 0;
    if (count > 8) count = 8;
    const char* path = psx_input_ini();
    const int players = launcher_model_visible_player_count(m);
    for (int i = 0; i < players && i < 8; ++i) {
        if (!gamepad_player(m, i)) continue;
        if (!*m->settings.pad_key[i]) {
            if (count > 0) {
                // If all pads are held, the first one is shared. With two pads and player 0 on the
                // first, player 1 gets the second; with one pad, both players end up on it.
                const LauncherGamepadInfo* pick = &pads[0];
                for (int k = 0; k < count; ++k)
                    if (*pads[k].guid && !held_by_other(m, i, pads[k].guid, 8)) {
                        pick = &pads[k];
                        break;
                    }
                launcher_model_set_source(m, i, 2, static_cast<int>(pick->instance_id), pick->name, pick->guid);
            } else {
                // Nothing is connected, so the first remembered pad that no other gamepad player
                // holds is taken, with instance 0.
                const int known = tui_psx_pad_binds_known_count(path);
                for (int k = 0; k < known; ++k) {
                    char guid[40], shown[64];
                    if (!tui_psx_pad_binds_known_at(path, k, guid, sizeof guid, shown, sizeof shown)) break;
                    if (*guid && held_by_other(m, i, guid, 8)) continue;
                    const std::string name = stored_name(guid);
                    // The temporary string from fallback_name() lives until the end of this full
                    // expression, so its c_str() stays valid while launcher_model_set_source()
                    // runs.
                    launcher_model_set_source(m, i, 2, 0, no_name(name.c_str()) ? fallback_name(guid).c_str() : name.c_str(),
                                              guid);
                    break;
                }
            }
        }
        const char* guid = m->settings.pad_key[i];
        if (!*guid) continue;
        const std::string stored = stored_name(guid);
        if (const LauncherGamepadInfo* pad = connected(pads, count, guid)) {
            set_instance(m, i, pad->instance_id);
            if (tui_psx_pad_binds_name_is_custom(path, guid)) {
                if (!stored.empty()) set_display(m, i, stored);
            } else if (!no_name(pad->name) && std::strcmp(m->pad_device_name[i], pad->name) != 0) {
                set_display(m, i, pad->name);
                tui_psx_pad_binds_remember(path, guid, pad->name, -1);
            }
        } else {
            // The key stays with the player while the pad is away, so the same pad is matched by
            // GUID when it returns.
            m->pad_device_index[i] = 0;
            if (!no_name(stored.c_str())) set_display(m, i, stored);
            else if (no_name(m->pad_device_name[i])) set_display(m, i, fallback_name(guid));
        }
    }
}

// player is 0-based here and is clamped to 0..7, while renaming, saving and deleting a gamepad
// take 1..8 and ignore other values. reload_player_display() is given the 1-based number, hence i
// + 1.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player) {
    if (!cvx::bindings::is_ps_profile(m)) return;
    const int i = player < 0 ? 0 : player > 7 ? 7 : player;
    const char* guid = m->settings.pad_key[i];
    if (!gamepad_player(m, i) || !*guid) return;
    const std::string stored = stored_name(guid);
    if (!no_name(stored.c_str())) set_display(m, i, stored);
    m->settings.player_deadzone[i] = tui_psx_pad_binds_deadzone(psx_input_ini(), guid);
    reload_player_display(m, i + 1);
}

// Only the key is checked, not the source: a player who still has a pad GUID can rename that pad
// while on another source.
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (!cvx::bindings::is_ps_profile(m) || player < 1 || player > 8 || !name || !*name) return;
    const int i = player - 1;
    if (!*m->settings.pad_key[i]) return;
    tui_psx_pad_binds_rename(psx_input_ini(), m->settings.pad_key[i], name);
    set_display(m, i, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!cvx::bindings::is_ps_profile(m) || player < 1 || player > 8) return;
    const int i = player - 1;
    const char* guid = m->settings.pad_key[i];
    if (!gamepad_player(m, i) || !*guid) return;
    const char* path = psx_input_ini();
    // The name is copied because set_display() below writes to the buffer it may come from.
    const std::string name = no_name(m->pad_device_name[i]) ? fallback_name(guid) : m->pad_device_name[i];
    const int dz = m->settings.player_deadzone[i] < 0 ? 0 : m->settings.player_deadzone[i] > 100 ? 100 : m->settings.player_deadzone[i];
    // Passing the current custom flag back means that saving doesn't turn a reported name into a
    // custom one, or the reverse.
    tui_psx_pad_binds_save_profile(path, guid, name.c_str(), tui_psx_pad_binds_name_is_custom(path, guid), dz);
    set_display(m, i, name);
    reload_player_display(m, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!cvx::bindings::is_ps_profile(m)) return;
    tui_psx_binds_save(cvx::bindings::binding_path());
    reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (!cvx::bindings::is_ps_profile(m) || player < 1 || player > 8) return;
    // The GUID is copied because the loop below changes the source of the player it may have been
    // read from.
    const std::string guid = m->settings.pad_key[player - 1];
    if (guid.empty()) return;
    tui_psx_pad_binds_delete(psx_input_ini(), guid.c_str());
    // Several players can share a pad, so the gamepad is taken away from each of the eight who
    // uses it.
    for (int j = 0; j < 8; ++j)
        if (gamepad_player(m, j) && guid == m->settings.pad_key[j]) launcher_model_set_source(m, j, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

// Pairs keyless players, then saves a profile for each gamepad player that has a key. Unlike the
// sync function it covers all eight players, visible or not.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!is_id(m, "psx")) return;
    if (!pads || count < 0) count = 0;
    if (count > 8) count = 8;
    const char* path = psx_input_ini();
    for (int i = 0; i < 8; ++i) {
        if (!gamepad_player(m, i)) continue;
        if (!*m->settings.pad_key[i] && count > 0) {
            const LauncherGamepadInfo* pick = &pads[0];
            // Only lower-numbered players count as holders here. Player 0 skips the search and
            // takes the first pad; a keyless player 1 takes the first pad that player 0 doesn't
            // hold, or shares pads[0] if there is none.
            for (int k = 0; i > 0 && k < count; ++k) {
                bool held = false;
                for (int j = 0; j < i; ++j)
                    held |= gamepad_player(m, j) && std::strcmp(m->settings.pad_key[j], pads[k].guid) == 0;
                if (!held) {
                    pick = &pads[k];
                    break;
                }
            }
            launcher_model_set_source(m, i, 2, static_cast<int>(pick->instance_id), pick->name, pick->guid);
        }
        const char* guid = m->settings.pad_key[i];
        if (!*guid) continue;
        // Read before the save because it decides where the name comes from, and it is then
        // written back unchanged.
        const int custom = tui_psx_pad_binds_name_is_custom(path, guid);
        std::string name;
        if (custom) {
            name = stored_name(guid);
            if (name.empty()) name = fallback_name(guid);
        } else {
            name = no_name(m->pad_device_name[i]) ? fallback_name(guid) : m->pad_device_name[i];
            // SDL's placeholder name never replaces a stored one.
            if (const LauncherGamepadInfo* pad = connected(pads, count, guid); pad && !no_name(pad->name)) {
                name = pad->name;
                set_display(m, i, name);
                set_instance(m, i, pad->instance_id);
            }
        }
        const int dz = m->settings.player_deadzone[i] < 0 ? 0 : m->settings.player_deadzone[i] > 100 ? 100 : m->settings.player_deadzone[i];
        tui_psx_pad_binds_save_profile(path, guid, name.c_str(), custom, dz);
    }
}

int launcher_binds_psx_known_count(void) { return tui_psx_pad_binds_known_count(psx_input_ini()); }

int launcher_binds_psx_known_at(int index, char* guid_out, int guid_size, char* name_out, int name_size) {
    return tui_psx_pad_binds_known_at(psx_input_ini(), index, guid_out, guid_size, name_out, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    if (!guid || !*guid) return 0;
    return tui_psx_pad_binds_name_is_custom(psx_input_ini(), guid);
}

}  // extern "C"
