#include "mods/mod_runtime_session.h"

#include <cstdio>

#include "mods/func_override.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_runtime_state.h"

namespace CorvantixV4 {

ModPackageManager& mod_runtime_manager() { return mod_runtime_state().manager; }

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path&, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    // A fresh start: no plan, no disc changes, no flags. The recorded files, the netplay flag,
    // the activation flag and the plugin call context are left as they are.
    ++s.generation;
    s.committed = ModResolution();
    s.last_resolution = ModResolution();
    s.raw_write_sectors.clear();
    s.user_write_sectors.clear();
    s.raw_overlay_sectors.clear();
    s.user_overlay_sectors.clear();
    s.disc_extents.clear();
    s.file_patches.clear();
    s.extent_storage.clear();
    s.cdda_tracks.clear();
    s.extent_start_lba = 0;
    s.game_id.clear();
    s.error.clear();
    s.stock_disc_sha256.clear();
    s.disc_digest.clear();
    s.disc_path.clear();
    s.effective_disc_path.clear();
    s.initialized = s.plan_installed = s.entry_writes_done = s.disc_patches_enabled = s.disc_plan_rejected = false;
    clear_function_entry_hooks();
    psx_mod_clear_function_replacements();

    ModPackageManager& m = s.manager;
    m.set_root(mods_root);
    m.excluded_ids.clear();
    if (!m.scan(error) || !m.load_state(error)) {
        if (error) s.error = *error;
        return false;
    }
    for (const std::string& w : m.scan_warnings) std::fprintf(stderr, "corvantix: mod manifest ignored: %s\n", w.c_str());
    s.game_id = game_id;
    s.entry_address = entry_pc & 0x1FFFFFFFu;
    s.initialized = true;
    return true;
}

bool mod_runtime_commit(const std::filesystem::path&, std::string* error, bool) {
    if (error) error->clear();
    return true;
}

}  // namespace CorvantixV4
