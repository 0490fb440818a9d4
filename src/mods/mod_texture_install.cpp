#include "mods/mod_texture_install.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

#include "hd/texture_pack_install.h"
#include "mods/mod_runtime_state.h"
#include "platform/writable_folder.h"

namespace CorvantixV4 {

namespace {

// The verdict's kind (kTextureInstalled, ...) and its text, by (game, folder).
std::map<std::string, std::pair<int, std::string>>& texture_install_status() {
    static std::map<std::string, std::pair<int, std::string>> m;
    return m;
}

// The HD texture layer's validation, answering by kind: an empty pack is the same kind in both
// pack formats, whatever its text.
int validate_install_kind(const char* folder, const char* game, char* resolved, size_t resolved_size, char* status,
                          size_t status_size) {
    return gpu_hd_textures_validate_kind(folder, game, 0, resolved, resolved_size, status, status_size);
}
int validate_own_pack_kind(const char* folder, const char* game, char* resolved, size_t resolved_size, char* status,
                           size_t status_size) {
    return gpu_hd_textures_validate_kind(folder, game, 1, resolved, resolved_size, status, status_size);
}

TextureInstallValidator g_validator = validate_install_kind;
TextureInstallValidator g_own_validator = validate_own_pack_kind;

std::string cache_key(const std::string& game_id, const std::string& folder, bool own) {
    return (own ? "own\n" : "") + game_id + "\n" + folder;
}

int run_validator(bool own, const char* folder, const char* game, char* resolved, size_t resolved_size, char* status,
                  size_t status_size) {
    return (own ? g_own_validator : g_validator)(folder, game, resolved, resolved_size, status, status_size);
}

// No pack there yet: no replacement image in the folder, or no folder.
bool holds_no_pack(int kind) { return kind == kTextureNoImage || kind == kTextureFolderMissing; }

}  // namespace

void texture_install_forget() { texture_install_status().clear(); }
void texture_install_set_validator(TextureInstallValidator v) {
    g_validator = v ? v : validate_install_kind;
    g_own_validator = v ? v : validate_own_pack_kind;
}

bool texture_install_validate(const std::string& folder, const std::string& game_id, std::string* resolved,
                              std::string* message, bool own) {
    // Room for any path the system opens, and for a message naming two of them: a message cut
    // mid-path would name another folder.
    char normalised[4096] = {0}, text[12288] = {0};
    const bool ok = run_validator(own, folder.c_str(), game_id.c_str(), normalised, sizeof normalised, text,
                                  sizeof text) == kTextureInstalled;
    if (resolved) *resolved = normalised;
    if (message) *message = text;
    return ok;
}

bool texture_install_cached_verdict(const std::string& game_id, const std::string& folder, std::string* message,
                                    bool own) {
    const std::string key = cache_key(game_id, folder, own);
    auto it = texture_install_status().find(key);
    if (it == texture_install_status().end()) {
        std::string text;
        char normalised[4096] = {0}, status[12288] = {0};
        const int kind =
            run_validator(own, folder.c_str(), game_id.c_str(), normalised, sizeof normalised, status, sizeof status);
        text = status;
        it = texture_install_status().insert_or_assign(key, std::make_pair(kind, text)).first;
    }
    if (message) *message = it->second.second;
    return it->second.first == kTextureInstalled;
}

std::string texture_pack_folder_name(const std::string& game_id) {
    std::string folder;
    for (char c : game_id)
        folder += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return folder.empty() ? "game" : folder;
}

void give_texture_packs_default_folders(ModPackageManager& m, const std::string& game_id, bool make_folders) {
    const std::string folder = texture_pack_folder_name(game_id);
    for (const auto& [id, versions] : m.catalog) {
        (void)versions;
        const ModPackage* p = m.selected_package(id);
        if (!p) continue;
        bool targeted = false;
        for (const ModTarget& t : p->target) targeted = targeted || t.game_id == game_id || t.game_id == "*";
        if (!targeted) continue;
        for (const ModPlugin& plugin : p->plugin) {
            if (plugin.id != "psx.hd-textures" || !m.feature_resource_path(id, plugin.feature, "pack").empty()) continue;
            const ModResource* r = find_resource(*p, plugin.feature, "pack");
            if (!r || (r->format != "directory" && r->format != "folder")) continue;
            std::string why;
            if (!m.set_generated_feature_resource_default(id, plugin.feature, "pack",
                                                          std::filesystem::path("texture-packs") / folder, &why)) {
                std::fprintf(stderr, "corvantix: texture pack folder: %s\n", why.c_str());
                continue;
            }
            if (!make_folders) continue;
            const std::filesystem::path pack = m.feature_resource_path(id, plugin.feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                std::error_code ec;
                cvx::platform::make_player_folders((pack / sub).string(), ec);
                if (ec)
                    std::fprintf(stderr, "corvantix: texture pack folder: %s: %s\n", (pack / sub).string().c_str(),
                                 ec.message().c_str());
            }
        }
    }
}

bool texture_folder_is_packages_own(const ModPackage& package, const ModResource& r,
                                    const std::filesystem::path& chosen) {
    if (r.default_path.empty() || package.root.empty() || chosen.empty()) return false;
    if (r.format != "directory" && r.format != "folder") return false;
    return (package.root / r.default_path).lexically_normal() == chosen.lexically_normal();
}

std::string texture_check_game(const ModPackageManager& m, const std::string& running_game, const ModPackage& package,
                               const std::string& feature_id, const ModResource& r, const std::filesystem::path& chosen) {
    if (!r.texture_game_id.empty()) return r.texture_game_id;
    if (r.id == "pack" && texture_folder_is_packages_own(package, r, chosen)) {
        std::string targets;
        for (const ModTarget& t : package.target)
            if (targets.find("\"" + t.game_id + "\"") == std::string::npos)
                targets += (targets.empty() ? "" : ", ") + ("\"" + t.game_id + "\"");
        return targets.empty() ? std::string("the package's games") : "the package's game_id " + targets;
    }
    // A pack folder the player picked for the HD texture plugin is a pack for the running game,
    // named as its default folder is. The default folder under mods/texture-packs/ is the
    // player's own work (dumps, replacements being made) and is not held to a finished pack's
    // rules.
    if (r.id == "pack" && (r.format == "directory" || r.format == "folder") && !chosen.empty() &&
        chosen != m.generated_resource_default(package.id, feature_id, r.id))
        return texture_pack_folder_name(running_game);
    return {};
}

std::string texture_check_game(const ModPackage& package, const std::string& feature_id, const ModResource& r,
                               const std::filesystem::path& chosen) {
    const RuntimeMods& s = mod_runtime_state();
    return texture_check_game(s.manager, s.game_id, package, feature_id, r, chosen);
}

bool texture_install_check(const ModPackageManager& m, const std::string& running_game, const ModPackage& package,
                           const std::string& feature_id, std::string* error, bool force, std::string* skipped) {
    if (skipped) skipped->clear();
    if (m.feature_option_value(package.id, feature_id, "replacements") == "false") return true;
    const bool dumping = m.feature_option_value(package.id, feature_id, "dump") == "true";
    for (const ModResource& r : package.resource) {
        if (r.feature != feature_id) continue;
        const std::filesystem::path chosen = m.feature_resource_path(package.id, feature_id, r.id);
        const std::string path = chosen.string();
        // The package names its own pack folder but does not ship it: the feature runs without
        // replacements, and the line names the package (a required pack stops the start at
        // resolving, "required resource not selected").
        if (chosen.empty() && r.id == "pack" && (r.format == "directory" || r.format == "folder") &&
            !r.default_path.empty() && !package.root.empty() && !r.required) {
            if (skipped && skipped->empty())
                *skipped = package.id + "/" + feature_id + ": texture pack " +
                           (package.root / r.default_path).lexically_normal().string() +
                           " is not in the package (its manifest's default folder); the feature runs without replacements";
            continue;
        }
        std::string game = texture_check_game(m, running_game, package, feature_id, r, chosen);
        bool own = texture_folder_is_packages_own(package, r, chosen);
        // A pack the package requires must be there, even in the folder it defaults to (which is
        // otherwise the player's work in progress): checked by its images, as the package's own.
        if (game.empty() && r.required && r.id == "pack") {
            game = "the package's games";
            own = true;
        }
        if (game.empty()) continue;
        const std::string key = cache_key(game, path, own);
        auto it = texture_install_status().find(key);
        if (it == texture_install_status().end() || force) {
            char resolved[4096] = {0}, message[12288] = {0};
            const int kind = run_validator(own, path.c_str(), game.c_str(), resolved, sizeof resolved, message, sizeof message);
            it = texture_install_status().insert_or_assign(key, std::make_pair(kind, std::string(message))).first;
        }
        const int kind = it->second.first;
        // A pack being made holds no replacement yet: with dumping on it is where the dumps go.
        if (kind == kTextureNoImage && dumping) continue;
        // The package's own pack, when the package does not require it, may hold nothing yet: the
        // game runs without its replacements, and the caller says so once. Only `required = true`
        // stops the start for it; a folder the player picked must still be a pack.
        if (holds_no_pack(kind) && own && !r.required) {
            if (skipped && skipped->empty()) {
                // A misnamed image is named, as the other format's refusal names it.
                const std::string& detail = it->second.second;
                const size_t named = detail.find(" not named ");
                const size_t from = detail.rfind(": ", named);
                const std::string which = kind == kTextureNoImage && named != std::string::npos && from != std::string::npos
                                              ? " (" + detail.substr(from + 2, detail.find(';', named) - from - 2) + ")"
                                              : std::string();
                *skipped = package.id + "/" + feature_id + ": texture pack " + path +
                           (kind == kTextureNoImage ? " holds no replacement image" + which : " does not exist") +
                           "; the feature runs without replacements";
            }
            continue;
        }
        if (kind != kTextureInstalled) {
            if (error)
                *error = r.required ? package.id + "/" + feature_id + ": required resource " + r.id + ": " + it->second.second
                                    : it->second.second;
            return false;
        }
    }
    return true;
}

bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string* error, bool force) {
    const RuntimeMods& s = mod_runtime_state();
    return texture_install_check(s.manager, s.game_id, package, feature_id, error, force, nullptr);
}

}  // namespace CorvantixV4
