#include "mods/mod_package_refusals.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <vector>

#include "mods/mod_package_manager.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/printable_text.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// Names a group lists before "and N more": the launcher shows the text in a 512-byte field.
constexpr size_t kNamesShown = 4;

struct Group {
    size_t files = 0, folders = 0;
    std::vector<std::string> names;
};

std::string counted(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The one-argument form a shell takes back: single-quoted unless only safe bytes.
std::string shell_word(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::string("/._-+:,@%").find(c) != std::string::npos);
    if (plain) return text;
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

void walk_refused_entries(const fs::path& version_folder,
                          const std::function<bool(const std::string& rel, const std::string& why, bool folder, bool link)>& seen) {
    std::error_code ec;
    fs::recursive_directory_iterator it(version_folder, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        const std::string rel = it->path().lexically_relative(version_folder).string();
        std::error_code lec;
        if (it->is_symlink(lec)) {
            // A link is judged by its target.
            std::string why;
            const bool folder = fs::is_directory(it->path(), lec);
            if (folder) {
                const cvx::platform::ConfigFile target = cvx::platform::judge_config_folder(path);
                if (target.status == cvx::platform::ConfigOpen::kRefused) why = target.why;
            } else if (fs::exists(it->path(), lec)) {
                why = cvx::platform::trusted_path_refusal(path);
            }
            if (!why.empty() && !seen(rel, why, folder, true)) return;
            continue;
        }
        if (const std::string why = cvx::platform::config_entry_refusal_at(path); !why.empty())
            if (!seen(rel, why, it->is_directory(lec), false)) return;
    }
}

std::string package_refusal_text(const fs::path& version_folder, const std::string& first_why) {
    // A folder above the package is refused: that one reason covers it, and the package's own
    // modes are not the cause.
    const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(version_folder.string());
    const cvx::platform::ConfigFile above = cvx::platform::judge_config_folder(version_folder.parent_path().string());
    if (judged.status == cvx::platform::ConfigOpen::kRefused && above.status == cvx::platform::ConfigOpen::kRefused)
        return judged.why + "; to have it taken, " + cvx::platform::kept_config_remedy(version_folder.string(), judged.why);
    // The package folder itself (an unzip that stored 0777 makes it so) is said first, then what
    // lies inside it.
    std::string own = cvx::platform::config_entry_refusal_at(version_folder.string());
    if (own.empty() && judged.status == cvx::platform::ConfigOpen::kRefused) own = judged.why;

    struct Refused {
        std::string rel, why;
        bool folder;
    };
    std::vector<Refused> refused;
    const auto add = [&](const std::string& why, const std::string& rel, bool folder) {
        refused.push_back({rel, why, folder});
    };
    walk_refused_entries(version_folder, [&](const std::string& rel, const std::string& why, bool folder, bool link) {
        add(link ? "a link whose target is refused (" + why + ")" : why, rel, folder);
        return true;
    });
    // Nothing found on this walk (the folder changed since the scan): the scan's own reason.
    if (refused.empty() && own.empty()) return first_why;
    // In name order, so the names shown are the same on every start.
    std::sort(refused.begin(), refused.end(), [](const Refused& a, const Refused& b) { return a.rel < b.rel; });
    std::map<std::string, Group> groups;  // by reason, in the order the sorted names meet them
    std::vector<std::string> order;
    for (const Refused& r : refused) {
        auto [it, fresh] = groups.try_emplace(r.why);
        if (fresh) order.push_back(r.why);
        (r.folder ? it->second.folders : it->second.files) += 1;
        if (it->second.names.size() < kNamesShown) it->second.names.push_back(r.rel);
    }

    std::string text;
    // The package folder's own write bits, said by the entry check ("writable by every user") or
    // by the folder's judgement ("the folder is writable by ...").
    bool write_bits = own.find("writable by every user") != std::string::npos ||
                      own.find("writable by its group") != std::string::npos;
    if (!own.empty()) text = own.rfind("the folder is ", 0) == 0 ? own : "the folder is " + own;
    for (const std::string& why : order) {
        const Group& g = groups[why];
        std::string names;
        for (const std::string& n : g.names) names += (names.empty() ? "" : ", ") + cvx::platform::printable_text(n);
        const size_t all = g.files + g.folders, more = all - g.names.size();
        if (more) names += " and " + std::to_string(more) + " more";
        std::string group;
        if (all == 1) {
            group = names + " is " + why;
        } else {
            if (g.files) group = counted(g.files, "file", "files");
            if (g.folders) group += (group.empty() ? "" : " and ") + counted(g.folders, "folder", "folders");
            group += " are " + why + ": " + names;
        }
        text += (text.empty() ? "" : "; ") + group;
        write_bits = write_bits || why == "writable by every user" || why == "writable by its group";
    }
    if (write_bits)
        text += "; make the package writable only by you: chmod -R go-w " +
                shell_word(cvx::platform::printable_text(version_folder.string()));
    return text;
}

const ModPackageManager::LoadFailure* ModPackageManager::load_failure_of(const std::string& id) const {
    for (const LoadFailure& f : load_failures)
        if (f.folder.parent_path().filename() == id) return &f;
    return nullptr;
}

std::string package_not_loaded_text(const ModPackageManager& m, const std::string& id) {
    const ModPackageManager::LoadFailure* f = m.load_failure_of(id);
    if (!f) return {};
    const std::string folder = cvx::platform::printable_text(f->folder.string());
    if (f->refused) return "its package in " + folder + " is installed but not taken: " + cvx::platform::printable_text(f->message);
    return "its manifest in " + folder + " failed to load (see \"mod manifest ignored\")";
}

}  // namespace CorvantixV4
