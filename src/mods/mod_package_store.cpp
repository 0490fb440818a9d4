// The mods root: its catalog of bundled and installed package versions, the scan that rebuilds
// it, and the one-time move of the older packages/ layout into installed/.
#include <algorithm>

#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_package_refusals.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// A listed entry counts as a folder by its cached type; links and unknown types by their target.
bool entry_is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status st = entry.symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(st)) return true;
    if (fs::is_symlink(st) || st.type() == fs::file_type::unknown) return fs::is_directory(entry.path(), ec);
    return false;
}

// The folders directly inside `folder`; false with the system's message when listing fails.
bool list_folders(const fs::path& folder, std::vector<fs::path>& out, std::error_code& ec) {
    out.clear();
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (entry_is_folder(*it)) out.push_back(it->path());
    }
    return !ec;
}

// Recursive delete, only of a target that lies inside `base`: a path built from outside names
// must never take anything else with it.
void remove_contained(const fs::path& base, const fs::path& target) {
    if (canonical_contained_path(base, target).empty()) return;
    std::error_code ec;
    fs::remove_all(target, ec);
}

// Why a package's version folder cannot be taken (empty when it can): the folder with every folder
// above it by the door's rule, then each file and folder inside it by the same rule. A link inside
// is judged with its target.
std::string package_files_refusal(const fs::path& version_folder) {
    const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(version_folder.string());
    if (judged.status == cvx::platform::ConfigOpen::kRefused) return judged.why;
    std::string first;
    walk_refused_entries(version_folder, [&](const std::string& rel, const std::string& why, bool, bool link) {
        first = link ? rel + ": " + why : rel + " is " + why;
        return false;
    });
    return first;
}

}  // namespace

ModPackageManager::ModPackageManager(fs::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(fs::path root_path) {
    root = std::move(root_path);
    root_refusal.clear();
    state_refusal.clear();
    catalog.clear();
    selections.clear();
    sources.clear();
    generated_resource_defaults.clear();
}

fs::path canonical_contained_path(const fs::path& base, const fs::path& candidate) {
    std::error_code ec;
    const fs::path c = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path b = fs::canonical(base, ec);
    if (ec) return {};
    const fs::path rel = c.lexically_relative(b);
    if (rel.empty() || (rel.has_root_name() && rel.has_root_directory())) return {};
    if (*rel.begin() == "..") return {};
    return c;
}

bool ModPackageManager::scan(std::string* error) {
    catalog.clear();
    scan_warnings.clear();
    load_failures.clear();
    // Packages are configuration and code the game runs: a mods folder that another user could
    // change (or whose folders above it are such) offers nothing, and nothing in it is moved.
    const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(root.string());
    root_refusal = judged.status == cvx::platform::ConfigOpen::kRefused ? judged.why : std::string();
    if (!root_refusal.empty()) {
        cvx::platform::say_config_refused(root.string(), root_refusal);
        // Listed with the packages that failed to load: every package in it is installed and
        // left out, and the list says what makes the folder taken.
        load_failures.push_back({root, "the mods folder",
                                 root_refusal + "; to have it taken, " +
                                     cvx::platform::kept_config_remedy(root.string(), root_refusal),
                                 true});
        return true;
    }
    if (!read_only) {
        migrate_legacy_root();
        sweep_install_staging();
    }
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error)) return false;
    if (!scan_root(root / "installed", ModPackageOrigin::installed, error)) return false;
    // What the migration would move is read where it lies: a version it would drop (one bundled
    // or installed already) stays out, as the migration removes it.
    return !read_only || scan_packages(root / "packages", ModPackageOrigin::installed, true, error);
}

bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* error) {
    return scan_packages(folder, origin, false, error);
}

bool ModPackageManager::scan_packages(const fs::path& folder, ModPackageOrigin origin, bool keep_catalogued,
                                      std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (ec || !fs::exists(st)) return true;
    const auto failed = [&](const std::error_code& e) {
        if (error) *error = "cannot scan packages: " + e.message();
        return false;
    };
    std::vector<fs::path> packages;
    if (!list_folders(folder, packages, ec)) return failed(ec);
    for (const fs::path& package_folder : packages) {
        std::vector<fs::path> versions;
        if (!list_folders(package_folder, versions, ec)) return failed(ec);
        for (const fs::path& version_folder : versions) {
            const fs::path manifest = version_folder / "manifest.toml";
            std::error_code mec;
            if (!fs::exists(manifest, mec)) continue;
            if (keep_catalogued) {
                const auto id = catalog.find(package_folder.filename().string());
                if (id != catalog.end() && id->second.count(version_folder.filename().string())) continue;
            }
            // Every file of a package is read as configuration: one another user could have put
            // there or may change leaves the whole package out.
            if (const std::string why = package_files_refusal(version_folder); !why.empty()) {
                // Every refused file at once, and listed with the packages that failed to load:
                // the package is installed, only not taken.
                const std::string all = package_refusal_text(version_folder, why);
                cvx::platform::say_config_refused(version_folder.string(), all);
                load_failures.push_back({version_folder,
                                         package_folder.filename().string() + " " + version_folder.filename().string(),
                                         all, true});
                continue;
            }
            ModPackage package;
            std::string message;
            const std::string name = package_folder.filename().string() + " " + version_folder.filename().string();
            if (!read_manifest(manifest, package, &message)) {
                // The reader's message already begins with the manifest's path.
                scan_warnings.push_back(message);
                load_failures.push_back({version_folder, name, message});
                continue;
            }
            if (package_folder.filename().string() != package.id ||
                version_folder.filename().string() != package.version) {
                scan_warnings.push_back(manifest.string() + ": package path does not match manifest id/version");
                load_failures.push_back({version_folder, name, "package path does not match manifest id/version"});
                continue;
            }
            if (std::find(excluded_ids.begin(), excluded_ids.end(), package.id) != excluded_ids.end()) continue;
            if (!allow_developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            const std::string id = package.id, version = package.version;
            catalog[id][version] = std::move(package);
        }
    }
    return true;
}

void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    std::error_code ec;
    const fs::file_status st = fs::status(legacy, ec);
    if (ec || !fs::exists(st)) return;
    const fs::path installed = root / "installed";
    const fs::path bundled = root / "bundled";
    int failures = 0;
    bool listing_failed = false;
    std::vector<fs::path> ids;
    if (!list_folders(legacy, ids, ec)) listing_failed = true;
    for (const fs::path& id_folder : ids) {
        std::vector<fs::path> versions;
        if (!list_folders(id_folder, versions, ec)) listing_failed = true;
        for (const fs::path& version_folder : versions) {
            const fs::path rel = fs::path(id_folder.filename()) / version_folder.filename();
            std::error_code xec;
            if (fs::exists(bundled / rel, xec) || fs::exists(installed / rel, xec)) {
                remove_contained(legacy, version_folder);
                continue;
            }
            const fs::path target = installed / rel;
            std::error_code cec;
            cvx::platform::make_player_folders(target.parent_path().string(), cec);
            if (cec) {
                ++failures;
                continue;
            }
            std::error_code rec;
            fs::rename(version_folder, target, rec);
            if (!rec) continue;
            std::error_code copy_ec;
            fs::copy(version_folder, target, fs::copy_options::recursive, copy_ec);
            if (copy_ec) {
                ++failures;
                continue;
            }
            remove_contained(legacy, version_folder);
        }
    }
    if (failures == 0 && !listing_failed) {
        remove_contained(root, legacy);
        return;
    }
    scan_warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                            " package version(s) to " + installed.string() + "; the old catalog was left in place");
}

}  // namespace CorvantixV4
