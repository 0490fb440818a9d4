// The facade's keyboard adapter choice, label ids and keyboard profile operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bind_files.h"
#include "bindings/bindings_internal.h"
#include "bindings/kb_profiles.h"
#include "bindings/gb_binds.h"
#include "bindings/genesis_binds.h"
#include "bindings/keybinds.h"
#include "bindings/n64_binds.h"
#include "bindings/nes_binds.h"
#include "bindings/launcher_binds.h"
#include "launcher/launcher_model.h"

namespace cb = cvx::bindings;

namespace {

// Chooses the keyboard adapter for the running system and carries out the keyboard profile
// operations through it. The entry points find the adapter with kb_adapter, check the 1-based
// player where one is given, and pass it on 0-based to the tui_kbp functions. The generic and n64
// adapters are rebuilt in static storage on each request, so a pointer to one describes the model
// of the latest call. Operations that load keys finish with launcher_binds_refresh, which brings
// the model back in step with the store.
std::string s_kbp_dir;  // whole: the profiles are written in it
TuiKbAdapter s_generic;
TuiLabelIdCache s_generic_ids;
TuiKbAdapter s_n64;
TuiLabelIdCache s_n64_ids;

// The generic adapter's callbacks: adapter players are 0-based, the store's 1-based.
int kbk_get(const TuiKbAdapter* a, const char*, int player, int button, int) {
    // index_map turns the adapter's button number into the store's. The slot is ignored because
    // the generic adapter is built with one slot.
    return tessilui_keybinds_get_button(player + 1, a->index_map[button]);
}
int kbk_def(const TuiKbAdapter* a, int player, int button, int) {
    return tessilui_keybinds_default_button(player + 1, a->index_map[button]);
}
void kbk_apply(const TuiKbAdapter* a, const char*, int player, const int32_t* values) {
    // All buttons are set first and the store is saved once after the loop.
    for (int i = 0; i < a->buttons; ++i) tessilui_keybinds_set_button(player + 1, a->index_map[i], values[i]);
    tessilui_keybinds_save();
}

// The adapter and its profile folder (into the static buffer); null without an adapter.
const TuiKbAdapter* adapter_and_dir(const LauncherModel* m, const char** path) {
    const TuiKbAdapter* a = kb_adapter(m, path);
    // Replaced only when it changes: the folder's text handed out stays put across calls.
    const std::string folder = a ? cb::kbp_folder(a) : std::string();
    // Without an adapter the folder becomes empty, so launcher_binds_kb_profiles_dir then returns
    // an empty text.
    if (folder != s_kbp_dir) s_kbp_dir = folder;
    return a;
}

bool player_in(const TuiKbAdapter* a, int player) { return player >= 1 && player <= a->players && player <= 8; }

}  // namespace

extern "C" {

const char* const* kb_label_ids(TuiLabelIdCache* cache, const LauncherSystemProfile* profile) {
    if (!cache) return nullptr;
    // The hit compares the profile's address only: names changed in place under the same address
    // keep their old ids. A null profile never hits and is rebuilt each time.
    if (cache->profile == profile && profile) return cache->ptrs;
    // All 32 entries are filled, so an index past the profile's own buttons still gives a usable
    // id such as "button20".
    for (int i = 0; i < 32; ++i) {
        const char* name = profile && i < profile->pad_button_count && profile->pad_buttons
                               ? profile->pad_buttons[i].name : nullptr;
        if (name && *name) {
            int k = 0;
            // At most 23 characters are kept, leaving the last of the 24 bytes for the terminator.
            for (; name[k] && k < 23; ++k) {
                const char c = name[k];
                // Letters go to lower case and anything but letters and digits becomes an
                // underscore: "D-Pad Up" gives "d_pad_up".
                cache->names[i][k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a')
                                     : ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '_';
            }
            cache->names[i][k] = '\0';
        } else {
            std::snprintf(cache->names[i], sizeof cache->names[i], "button%d", i);
        }
        cache->ptrs[i] = cache->names[i];
    }
    cache->profile = profile;
    return cache->ptrs;
}

const TuiKbAdapter* kb_adapter(const LauncherModel* m, const char** path_out) {
    if (path_out) *path_out = nullptr;
    const char* id = cb::system_id(m);
    // With Assist Tools the host owns the keyboard stamp: no profiles, no adapter.
    if (!id || m->assist_tools_offered) return nullptr;
    // The path is set before the adapter is chosen, so it can be filled in even when null is
    // returned further down.
    if (path_out) *path_out = cb::binding_path_for(m);
    if (const TuiKbAdapter* psx = tui_psx_kb_adapter(id)) return psx;
    if (std::strcmp(id, "nes") == 0) return &kKbNes;
    if (std::strcmp(id, "genesis") == 0) return &kKbGenesis;
    if (std::strcmp(id, "gb") == 0) return &kKbGb;
    if (std::strcmp(id, "gbc") == 0) return &kKbGbc;
    if (std::strcmp(id, "n64") == 0) {
        // Four players, 18 buttons and two slots; these must match the table sizes behind the kb6
        // callbacks. They take the button number as it is, so there is no index map.
        s_n64 = TuiKbAdapter{"n64", nullptr, nullptr, nullptr, 4, 18, 2, kb_label_ids(&s_n64_ids, m->profile),
                             kb6_get, kb6_def, kb6_apply, nullptr, nullptr, nullptr, nullptr, nullptr};
        return &s_n64;
    }
    if (!cb::uses_generic_store(m)) return nullptr;
    int limit;
    const int32_t* map = cb::generic_index_map(m, &limit);
    // The smaller count wins, so the callbacks never read past the map: 12 profile buttons with a
    // limit of 10 give 10.
    const int count = m->profile->pad_button_count < limit ? m->profile->pad_button_count : limit;
    if (count <= 0) return nullptr;
    s_generic = TuiKbAdapter{id, nullptr, nullptr, map, 8, count, 1, kb_label_ids(&s_generic_ids, m->profile),
                             kbk_get, kbk_def, kbk_apply, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s_generic;
}

int launcher_binds_kb_profiles_supported(const LauncherModel* m, int player) {
    const TuiKbAdapter* a = kb_adapter(m, nullptr);
    return a && player_in(a, player) ? 1 : 0;
}

const char* launcher_binds_kb_profiles_dir(const LauncherModel* m) {
    const char* path;
    adapter_and_dir(m, &path);
    return s_kbp_dir.c_str();
}

int launcher_binds_kb_profile_list(const LauncherModel* m, char (*out)[33], int count) {
    const char* path;
    // The condition runs first and updates s_kbp_dir, so the folder passed on belongs to this
    // model.
    return adapter_and_dir(m, &path) ? tui_kbp_list(s_kbp_dir.c_str(), out, count) : 0;
}

int launcher_binds_kb_profile_in_use(const LauncherModel* m, int player, char* out, int size) {
    cb::copy_cut(out, size, "");
    const char* path;
    const TuiKbAdapter* a = adapter_and_dir(m, &path);
    // The output was emptied above, so this early return leaves an empty name.
    if (!a || !player_in(a, player)) return 0;
    return tui_kbp_in_use(a, s_kbp_dir.c_str(), path, player - 1, out, size);
}

uint32_t launcher_binds_kb_keys_stamp(const LauncherModel* m, int player) {
    const char* path;
    const TuiKbAdapter* a = kb_adapter(m, &path);
    if (!a || !player_in(a, player)) return 0;
    return tui_kbp_keys_stamp(a, path, player - 1);
}

int launcher_binds_kb_profile_save_as(LauncherModel* m, int player, const char* name, int overwrite) {
    const char* path;
    const TuiKbAdapter* a = adapter_and_dir(m, &path);
    // 6 is the result given here and below when there is no adapter or the player is out of range.
    if (!a || !player_in(a, player)) return 6;
    return tui_kbp_save_as(a, s_kbp_dir.c_str(), name, path, player - 1, overwrite);
}

int launcher_binds_kb_profile_load(LauncherModel* m, int player, const char* name) {
    const char* path;
    const TuiKbAdapter* a = adapter_and_dir(m, &path);
    if (!a || !player_in(a, player)) return 6;
    const int r = tui_kbp_load(a, s_kbp_dir.c_str(), name, path, player - 1);
    // Refreshed whatever the result, before it is handed back.
    launcher_binds_refresh(m);
    return r;
}

int launcher_binds_kb_profile_rename(LauncherModel* m, const char* old_name, const char* new_name) {
    const char* path;
    return adapter_and_dir(m, &path) ? tui_kbp_rename(s_kbp_dir.c_str(), old_name, new_name) : 6;
}

int launcher_binds_kb_profile_delete(LauncherModel* m, const char* name) {
    const char* path;
    return adapter_and_dir(m, &path) ? tui_kbp_delete(s_kbp_dir.c_str(), name) : 6;
}

int launcher_binds_load_keyboard_file(LauncherModel* m, int player, const char* file) {
    const char* path;
    const TuiKbAdapter* a = kb_adapter(m, &path);
    // Gives 0 here, unlike the profile operations, which give 6.
    if (!a || !player_in(a, player)) return 0;
    const int r = tui_kbp_load_file(a, path, player - 1, file);
    launcher_binds_refresh(m);
    return r;
}

}  // extern "C"
