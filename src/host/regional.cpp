/*
 * Picks which edition of the program runs a given disc. load finds the catalog near the executable
 * and fills the profile table; identify matches a disc image against it by serial, size and
 * SHA-256; startup then either lets this process go on or starts the matching edition in its
 * place. A launcher can do the same later through picked, which parks its choice in pending, and
 * handoff, which starts it. The results live in namespace-level variables, so load has to come
 * first, and without a catalog the profile table stays empty and no edition is started.
 */
#include "host/regional.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "base/host_sha256.h"
#include "config/toml_read.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "base/atomic_write.h"
#include "base/host_paths.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/printable_text.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/process_info.h"

namespace fs = std::filesystem;

namespace CorvantixV4::regional {

fs::path self;
fs::path root;
std::vector<Profile> profiles;
bool disc_selection_locked = false;
std::string selected_disc;
// Points into profiles, so it is valid only while that vector is left unchanged; picked sets it
// and handoff uses it.
const Profile* pending = nullptr;
std::string pending_disc;
std::vector<std::string> launch_flags;

namespace {

constexpr const char* kCatalogName = "regional-launch.toml";
constexpr const char* kSelectionName = "europe-selection.toml";

fs::path s_self_override;

// Not a std::exception, so startup can tell a refused record, already reported, from an unreadable
// one, which gets its own message.
struct Refused {};

fs::path weakly(const fs::path& p) {
    std::error_code ec;
    fs::path w = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : w;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Equal paths are settled first because equivalent reports an error for files that do not
    // exist; for existing files it also sees through links.
    if (a == b) return true;
    std::error_code ec;
    const bool eq = fs::equivalent(a, b, ec);
    return !ec && eq;
}

bool is_this_executable(const fs::path& backend) { return same_file(backend, self); }

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// An absolute path keeps its meaning in the saved record and in a started edition, whose working
// folder may differ. From /home/p, discs/../eu.cue becomes /home/p/eu.cue.
std::string absolute_normal(const std::string& text) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(text), ec);
    if (ec) p = fs::path(text);
    return utf8(p.lexically_normal());
}

// An edition is started only from a regular file it may execute: a catalog shared with a disc
// image must not be able to make us run a folder, a device or a file without execute permission.
// Nor from one another user could have put there or may change: the catalog's folder passing
// the rule says nothing of the folder an edition lies in.
bool runnable(const fs::path& backend) {
    std::error_code ec;
    if (!fs::is_regular_file(backend, ec) || ::access(backend.c_str(), X_OK) != 0) return false;
    const std::string why = cvx::platform::trusted_path_refusal(backend.string());
    if (why.empty()) return true;
    // identify and spawn both ask about the same backend during one start; this list keeps the
    // message to one for each path.
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), backend.string()) == said.end()) {
        said.push_back(backend.string());
        std::fprintf(stderr,
                     "corvantix: regional edition %s is not started (%s): another user could have put it there\n",
                     cvx::platform::printable_text(backend.string()).c_str(),
                     cvx::platform::printable_text(why).c_str());
    }
    return false;
}

// The catalog and the selection record through the configuration door: the text of a file that
// is taken; nothing for one that is missing; a refused one is said and counts as missing.
enum class Door { kTaken, kMissing, kRefused };
Door read_through_door(const fs::path& path, std::string* text) {
    cvx::platform::ConfigFile f = cvx::platform::read_config_file(
        path.string(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kToml));
    switch (f.status) {
    case cvx::platform::ConfigOpen::kOk: text->swap(f.text); return Door::kTaken;
    case cvx::platform::ConfigOpen::kMissing: return Door::kMissing;
    case cvx::platform::ConfigOpen::kRefused:
        cvx::platform::say_config_refused(path.string(), f.why);
        return Door::kRefused;
    case cvx::platform::ConfigOpen::kFailed: break;
    }
    // A file that is there but cannot be read is an error, not a missing one: for the catalog,
    // startup then returns 1; for the selection record, it reports the record and goes on without
    // it.
    throw std::runtime_error(path.string() + ": " + f.why);
}

std::string lower_hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[d[i] >> 4]);
        out.push_back(digits[d[i] & 15]);
    }
    return out;
}

}  // namespace

void load(const char* argv0) {
    // argv0 is only the fallback; a test override or the path reported by the platform replaces
    // it.
    self = weakly(fs::absolute(fs::path(argv0 ? argv0 : "")));
    if (!s_self_override.empty()) {
        self = weakly(s_self_override);
    } else {
        const cvx::platform::ExecutablePath exe = cvx::platform::executable_path(32768);
        if (exe.status == cvx::platform::ExecutablePathStatus::ok) self = weakly(fs::path(exe.path));
    }

    fs::path found;
    std::string text;
    fs::path dir = self.parent_path();
    // Looks in the executable's folder and up to three above it, nearest first: /opt/set/bin/game
    // tries /opt/set/bin, /opt/set, /opt and /.
    for (int i = 0; i < 4 && !dir.empty(); ++i) {
        std::error_code ec;
        if (fs::is_regular_file(dir / kCatalogName, ec)) {
            // The catalog names programs to start: one another user could have put there hands
            // nothing over and starts nothing (the machinery stays off, as without a catalog).
            if (read_through_door(dir / kCatalogName, &text) != Door::kTaken) return;
            found = dir;
            break;
        }
        dir = dir.parent_path();  // "/" is its own parent
    }
    if (found.empty()) return;

    root = weakly(found);
    const toml::value doc = toml_parse_text(text, utf8(root / kCatalogName));
    disc_selection_locked = false;
    if (doc.is_table() && doc.contains("disc_selection_locked") && doc.at("disc_selection_locked").is_boolean())
        disc_selection_locked = doc.at("disc_selection_locked").as_boolean();

    std::vector<Profile> loaded;
    for (const toml::value& entry : toml::find(doc, "profile").as_array()) {
        Profile p;
        p.id = toml::find<std::string>(entry, "id");
        p.sha256 = toml::find<std::string>(entry, "sha256");
        p.size = toml::find<toml::integer>(entry, "size");
        const std::string backend = toml::find<std::string>(entry, "backend");
        if (backend.empty() || host_path_is_absolute(fs::path(backend)))
            throw std::runtime_error("Profile backend must be relative");
        // Links are resolved before the check, so one that leads out of the package is caught.
        // With root /opt/set, /opt/set/eu/game gives eu/game and passes; /opt/other/game gives
        // ../other/game and is refused.
        const fs::path full = weakly(root / fs::path(backend));
        const fs::path rel = full.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("Profile backend escapes package");
        // 64 hex digits are the 32 bytes of a SHA-256. identify compares them as text with
        // lowercase digits, so the catalog has to write them in lowercase.
        if (p.id.empty() || p.sha256.size() != 64 || p.size == 0)
            throw std::runtime_error("Invalid regional identity");
        for (const Profile& earlier : loaded)
            if (earlier.id == p.id || same_file(earlier.backend, full))
                throw std::runtime_error("Duplicate regional profile");
        p.backend = full;
        loaded.push_back(std::move(p));
    }
    // The catalog has to list the running program too: startup recognises by its entry that a disc
    // belongs to this process and need not be handed on.
    bool declared = false;
    for (const Profile& p : loaded) declared = declared || is_this_executable(p.backend);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    // Replaced only after every entry has passed, so a throw above leaves the table as it was.
    profiles = std::move(loaded);
}

// The pointer returned leads into profiles. Null covers an image that cannot be opened or has no
// ISO 9660 file system, a failed read, and a disc no profile matches; callers do not learn which.
const Profile* identify(const fs::path& disc, bool require_backend) {
    const DiscPathResolution res = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(utf8(disc), std::string(), 0, false, false, nullptr);
    if (!id.image_opened || !id.has_iso9660 || res.cue_fallback) return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(res.data_path, ec);
    if (ec) return nullptr;
    std::string digest;  // computed once, only for a profile whose serial and size match
    for (const Profile& p : profiles) {
        if (p.id != id.serial) continue;
        if (p.size < 0 || static_cast<uintmax_t>(p.size) != size) continue;
        if (digest.empty()) {
            uint8_t d[32];
            if (psx_sha256_file(res.data_path, d) != PSX_FILE_HASH_OK) return nullptr;
            digest = lower_hex(d, sizeof d);
        }
        if (digest != p.sha256) continue;
        if (require_backend && !runnable(p.backend)) continue;
        return &p;
    }
    return nullptr;
}

// Returns 0 to go on in this program, 1 when another edition waits for handoff, and -1 when the
// disc fits no runnable edition or something failed. Without a catalog every disc gives 0.
int picked(const char* disc) {
    if (profiles.empty()) return 0;
    try {
        const std::string text = absolute_normal(disc ? disc : "");
        const Profile* p = identify(fs::path(text), true);
        if (!p) return -1;
        if (is_this_executable(p->backend)) {
            remember(*p, text);
            return 0;
        }
        pending = p;
        pending_disc = text;
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

void remember(const Profile& profile, const std::string& disc) {
    const toml::value record(toml::table{{"profile", profile.id}, {"disc", disc}});
    const std::string text = toml::format(record, 0);
    std::string error;
    if (!psx::atomic_write_config_file(root / kSelectionName, text, &error)) {
        // A record the start did not take is kept as it is (the write door said so once): the
        // choice lasts for this run.
        if (cvx::platform::last_write_kept()) return;
        // The replacement removes its temporary on failure, so nothing is left behind.
        if (error == "atomic replace failed") throw std::runtime_error("Cannot commit regional selection");
        throw std::runtime_error("Cannot save regional selection");
    }
}

int spawn(const Profile& profile, const std::string& disc) {
    // Checked again because a pick in the launcher and the start may lie apart in time, and the
    // file can change in between.
    if (!runnable(profile.backend)) return 1;
    std::vector<std::string> argv;
    argv.reserve(launch_flags.size() + 3);
    argv.push_back(profile.backend.string());
    argv.push_back("--disc");
    argv.push_back(disc);
    argv.insert(argv.end(), launch_flags.begin(), launch_flags.end());
    std::fflush(nullptr);
    if (cvx::platform::spawn_detached(argv) != 0) return 1;
    // Recorded only after the start succeeded, so an edition that could not be started does not
    // replace the earlier choice.
    remember(profile, disc);
    return 0;
}

int handoff() {
    if (!pending) return 1;
    try {
        return spawn(*pending, pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

// Returns -1 to let this program go on, 0 when its work here is done (edition started or probe
// answered) and 1 on failure.
int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (profiles.empty()) return -1;

        std::string disc_text;
        bool disc_given = false, probe = false, select_only = false, entered_probe = false, ui_route = false;
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            if (std::strcmp(a, "--disc") == 0 && i + 1 < argc) {
                disc_text = argv[++i];
                disc_given = true;
            } else if (std::strcmp(a, "--game") == 0 && i + 1 < argc) {
                ++i;
            } else if (std::strcmp(a, "--regional-probe") == 0) {
                probe = true;
            } else if (std::strcmp(a, "--regional-select-only") == 0) {
                select_only = true;
            } else if (std::strcmp(a, "--regional-exec-probe") == 0) {
                entered_probe = true;
                launch_flags.emplace_back(a);
            } else if (std::strcmp(a, "--regional-ui-route-probe") == 0) {
                entered_probe = true;
                ui_route = true;
                // The started edition gets the plain probe switch, so it reports that it was
                // entered and stops instead of taking the launcher route itself.
                launch_flags.emplace_back("--regional-exec-probe");
            } else {
                launch_flags.emplace_back(a);
            }
        }

        if (disc_text.empty()) {
            const fs::path record = root / kSelectionName;
            std::error_code ec;
            // symlink_status does not follow links, so a dangling link counts as present and goes
            // through the door instead of being passed over in silence.
            if (fs::exists(fs::symlink_status(record, ec))) {
                bool ok = false;
                try {
                    std::string record_text;
                    // A refused record is no choice of the player's: as if there were none.
                    const Door door = read_through_door(record, &record_text);
                    if (door == Door::kRefused) throw Refused{};
                    if (door == Door::kMissing) throw std::runtime_error("gone");
                    const toml::value doc = toml_parse_text(record_text, utf8(record));
                    if (doc.is_table() && doc.contains("disc") && doc.at("disc").is_string()) {
                        // Only the disc is taken from the record; its edition is identified anew,
                        // so a changed catalog is respected.
                        disc_text = doc.at("disc").as_string().str;
                        ok = true;
                    }
                } catch (const Refused&) {
                    // Counts as handled: disc_text is still empty, and the refusal was reported
                    // already.
                    ok = true;
                } catch (const std::exception&) {
                }
                if (!ok) {
                    std::fprintf(stderr, "Ignoring unreadable European selection record\n");
                    disc_text.clear();
                }
            }
        }
        if (disc_text.empty()) return (probe || select_only) ? 1 : -1;

        const std::string disc = absolute_normal(disc_text);
        const Profile* profile = identify(fs::path(disc), true);
        if (!profile) {
            std::fprintf(stderr, "Unsupported European disc or missing backend\n");
            // A remembered disc that no longer fits is no reason to stop a normal start; one named
            // on the command line is.
            return (disc_given || probe || select_only) ? 1 : -1;
        }
        if (probe) {
            if (select_only) remember(*profile, disc);
            std::printf("regional profile=%s backend=%s\n", profile->id.c_str(),
                        profile->backend.filename().string().c_str());
            std::fflush(stdout);
            return 0;
        }
        if (select_only) {
            remember(*profile, disc);
            std::printf("regional profile=%s backend=%s\n", profile->id.c_str(),
                        profile->backend.filename().string().c_str());
            std::fflush(stdout);
            return 0;
        }
        if (is_this_executable(profile->backend)) {
            if (entered_probe) {
                std::printf("regional entered=%s\n", profile->id.c_str());
                std::fflush(stdout);
                return 0;
            }
            selected_disc = disc;
            remember(*profile, disc);
            return -1;
        }
        // Takes the launcher's path through picked and handoff rather than spawning directly, so
        // the probe exercises those two calls.
        if (ui_route) return picked(disc.c_str()) == 1 ? handoff() : 1;
        return spawn(*profile, disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

namespace testing {

// Leaves the override alone, so a later load still uses it; an empty path passed to
// set_self_override switches it off.
void reset() {
    self.clear();
    root.clear();
    profiles.clear();
    disc_selection_locked = false;
    selected_disc.clear();
    pending = nullptr;
    pending_disc.clear();
    launch_flags.clear();
}

void set_self_override(const fs::path& path) { s_self_override = path; }

}  // namespace testing

}  // namespace CorvantixV4::regional
