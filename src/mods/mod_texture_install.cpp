#include "mods/mod_texture_install.h"

#include <map>
#include <utility>

#include "hd/texture_pack_install.h"
#include "mods/mod_runtime_state.h"

namespace CorvantixV4 {

namespace {

std::map<std::string, std::pair<bool, std::string>>& texture_install_status() {
    static std::map<std::string, std::pair<bool, std::string>> m;
    return m;
}

TextureInstallValidator g_validator = gpu_hd_textures_validate_install;

}  // namespace

void texture_install_forget() { texture_install_status().clear(); }
void texture_install_set_validator(TextureInstallValidator v) { g_validator = v ? v : gpu_hd_textures_validate_install; }

bool texture_install_validate(const std::string& folder, const std::string& game_id, std::string* resolved,
                              std::string* message) {
    char normalised[4096] = {0}, text[1024] = {0};
    const bool ok = g_validator(folder.c_str(), game_id.c_str(), normalised, sizeof normalised, text, sizeof text) != 0;
    if (resolved) *resolved = normalised;
    if (message) *message = text;
    return ok;
}

bool texture_install_cached_verdict(const std::string& game_id, const std::string& folder, std::string* message) {
    const std::string key = game_id + "\n" + folder;
    auto it = texture_install_status().find(key);
    if (it == texture_install_status().end()) {
        std::string text;
        const bool ok = texture_install_validate(folder, game_id, nullptr, &text);
        it = texture_install_status().insert_or_assign(key, std::make_pair(ok, text)).first;
    }
    if (message) *message = it->second.second;
    return it->second.first;
}

bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string* error, bool force) {
    const ModPackageManager& m = mod_runtime_state().manager;
    if (m.feature_option_value(package.id, feature_id, "replacements") == "false") return true;
    for (const ModResource& r : package.resource) {
        if (r.feature != feature_id || r.texture_game_id.empty()) continue;
        const std::string path = m.feature_resource_path(package.id, feature_id, r.id).string();
        const std::string key = r.texture_game_id + "\n" + path;
        auto it = texture_install_status().find(key);
        if (it == texture_install_status().end() || force) {
            char resolved[4096] = {0}, message[1024] = {0};
            const bool ok = g_validator(path.c_str(), r.texture_game_id.c_str(), resolved, sizeof resolved, message,
                                        sizeof message) != 0;
            it = texture_install_status().insert_or_assign(key, std::make_pair(ok, std::string(message))).first;
        }
        if (!it->second.first) {
            if (error) *error = it->second.second;
            return false;
        }
    }
    return true;
}

}  // namespace CorvantixV4
