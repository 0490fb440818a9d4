// Regional editions: an install may carry one executable per regional version of the disc,
// listed in the catalog "regional-launch.toml" with the disc image each serves (serial, size,
// SHA-256 of the data file) and the executable's path. Start-up makes sure a disc is always run
// by the edition built for it: this one goes on, another one is started with the same disc and
// arguments, or a probe only answers. The last choice is remembered in "europe-selection.toml"
// beside the catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4::regional {

struct Profile {
    std::string id;                 // the disc serial this edition serves
    std::string sha256;             // 64 hex digits of the data file's SHA-256 (compared lower-case)
    int64_t size = 0;               // the data file's size in bytes
    std::filesystem::path backend;  // the edition's executable, absolute and weakly canonical
};

// Process-wide state, filled by `load` and the start-up; empty or false until then.
extern std::filesystem::path self;
extern std::filesystem::path root;
extern std::vector<Profile> profiles;
extern bool disc_selection_locked;
extern std::string selected_disc;
extern const Profile* pending;
extern std::string pending_disc;
extern std::vector<std::string> launch_flags;

// Finds the catalog beside the running executable or up to three folders above it and reads it.
// Throws std::runtime_error with the catalog's own texts (or the TOML library's error) when it
// is invalid; no catalog within reach is not an error (`profiles` stays empty).
void load(const char* argv0);

// The profile whose serial, data-file size and SHA-256 match the disc image, first in catalog
// order; with `require_backend` a profile whose executable is missing is passed over. Null when
// none matches.
const Profile* identify(const std::filesystem::path& disc, bool require_backend);

// The launcher's disc check: 0 no catalog or this edition's disc (remembered), 1 another
// edition's disc (recorded as pending), -1 no match or an error.
int picked(const char* disc);

// Writes the selection record; throws std::runtime_error "Cannot save regional selection" or
// "Cannot commit regional selection".
void remember(const Profile& profile, const std::string& disc);

// The first step of the program entry: -1 goes on with the normal start-up, any other value is
// the program's exit status.
int startup(int argc, char** argv);

// Starts another edition with the disc and the passed-on arguments, not waited for. 0 started
// (and remembered), 1 not started.
int spawn(const Profile& profile, const std::string& disc);

// Starts the edition `picked` chose; 1 when none is pending or the start failed.
int handoff();

namespace testing {
// Forgets everything `load` and the start-up set, so a test can load another catalog.
void reset();
// The path `load` takes as the running executable instead of the process's own.
void set_self_override(const std::filesystem::path& path);
}  // namespace testing

}  // namespace CorvantixV4::regional
