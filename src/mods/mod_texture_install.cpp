#include "mods/mod_texture_install.h"

#include <cctype>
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

// The validation's verdict for a folder without any replacement image.
constexpr const char* kNoTexturePack = "No texture pack installed";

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

std::string texture_pack_folder_name(const std::string& game_id) {
    std::string folder;
    for (char c : game_id)
        folder += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return folder.empty() ? "game" : folder;
}

std::string texture_check_game(const ModPackage& package, const std::string& feature_id, const ModResource& r,
                               const std::filesystem::path& chosen) {
    if (!r.texture_game_id.empty()) return r.texture_game_id;
    // A pack folder the player picked for the HD texture plugin is a pack for the running game,
    // named as its default folder is. The default folder under mods/texture-packs/ is the
    // player's own work (dumps, replacements being made) and is not held to a finished pack's
    // rules.
    const RuntimeMods& s = mod_runtime_state();
    if (r.id == "pack" && (r.format == "directory" || r.format == "folder") && !chosen.empty() &&
        chosen != s.manager.generated_resource_default(package.id, feature_id, r.id))
        return texture_pack_folder_name(s.game_id);
    return {};
}

bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string* error, bool force) {
    const RuntimeMods& s = mod_runtime_state();
    const ModPackageManager& m = s.manager;
    if (m.feature_option_value(package.id, feature_id, "replacements") == "false") return true;
    const bool dumping = m.feature_option_value(package.id, feature_id, "dump") == "true";
    for (const ModResource& r : package.resource) {
        if (r.feature != feature_id) continue;
        const std::filesystem::path chosen = m.feature_resource_path(package.id, feature_id, r.id);
        const std::string path = chosen.string();
        const std::string game = texture_check_game(package, feature_id, r, chosen);
        if (game.empty()) continue;
        const std::string key = game + "\n" + path;
        auto it = texture_install_status().find(key);
        if (it == texture_install_status().end() || force) {
            char resolved[4096] = {0}, message[1024] = {0};
            const bool ok = g_validator(path.c_str(), game.c_str(), resolved, sizeof resolved, message,
                                        sizeof message) != 0;
            it = texture_install_status().insert_or_assign(key, std::make_pair(ok, std::string(message))).first;
        }
        // A pack being made holds no replacement yet: with dumping on it is where the dumps go.
        if (!it->second.first && dumping && it->second.second == kNoTexturePack) continue;
        if (!it->second.first) {
            if (error) *error = it->second.second;
            return false;
        }
    }
    return true;
}

}  // namespace CorvantixV4
