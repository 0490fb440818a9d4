// The runtime's files beside its executable: finding that folder (from the kernel's record of
// the running program, not from how it was started), resolving names against it and its
// parents, the one-line sidecars that remember a chosen disc or BIOS, the file prompt's headless
// hint, and a few small start-up helpers. Main thread, start-up only; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace CorvantixV4 {

// The executable's folder: the running program's own path (its parent folder), else $APPIMAGE's,
// else argv0's made absolute, else ".". Never empty.
std::filesystem::path exe_dir_from_argv(const char* argv0);
// The nearest folder at or above `start` (its parent when `start` is no folder) holding `name`;
// empty when none does.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& name);
// An existing runtime file: an absolute name as given when it exists; a relative one beside the
// executable or in the nearest folder above it that has it. Absolute result, or empty.
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);

// A game configuration taken through the configuration door (platform/config_door.h): its text
// as read from the very file that was checked, or, for a file that is there but cannot be read
// (no regular file, too large), why not.
struct TakenConfig {
    std::filesystem::path path;  // empty when none was taken
    std::string text;
    std::string failure;
};

// A configuration file the program may take by name: `name` in `folder` or in the nearest folder
// above it that has one, skipping every one the door refuses (a file in a folder another user
// owns or may write, such as /tmp, could have been put there by someone else, and game.toml can
// name a command the program runs). Each skipped file goes into `refused` with its reason.
// Absolute result, or empty; `taken` receives what was read.
std::filesystem::path find_trusted_config_upward(const std::filesystem::path& folder, const std::filesystem::path& name,
                                                 std::vector<std::string>* refused, TakenConfig* taken = nullptr);
// Where a program in `program_dir` named `program_name` takes its game.toml from when none is
// named on its command line: "<program_name>.game.toml" beside it, else game.toml beside it or
// above it, each only where the door takes it. The program and modplan-dump both find it here.
// Empty when there is none.
std::filesystem::path find_game_config_from(const std::filesystem::path& program_dir, const std::string& program_name,
                                            std::vector<std::string>* refused, TakenConfig* taken = nullptr);
// The one file at `path` through the door (`path` empty in the result when it is missing or
// refused; a refusal goes into `refused`).
TakenConfig take_config_file(const std::filesystem::path& path, std::vector<std::string>* refused);
// The name a program at `program` gives its own "<name>.game.toml": its file name without its
// last extension ("mygame.x86_64" takes "mygame.game.toml"). The program and modplan-dump both
// name the file here.
std::string game_config_name_of_program(const std::filesystem::path& program);
// The running program's name for "<name>.game.toml": game_config_name_of_program of its own
// path; without it, argv[0]'s file name (without ".exe").
std::string program_config_name(const char* argv0);

// A configuration file's whole text through the configuration door (platform/config_door.h):
// false when it is missing, refused (said once on standard error, with the reason) or cannot be
// read (said too).
bool read_config_text(const std::filesystem::path& path, cvx::platform::TextFileKind kind, std::string* text);

// The sidecar beside the executable ("disc.cfg", "bios.cfg"); no existence check.
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
// The remembered path (first line, line ends stripped) anchored on the executable's folder;
// empty when the sidecar is missing, unreadable or holds an empty line.
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Replaces the sidecar with `path`: relative to the executable's folder when it lies inside it,
// else as given; forward slashes, one line end. A sidecar that cannot be written is skipped.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
// Empty stays empty; absolute stays; a relative path is resolved against the executable's folder.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);
// Memory-card paths: empty or absolute stay; otherwise anchored and lexically normalised.
std::filesystem::path anchor_card_path(const char* argv0, const std::filesystem::path& path);

// Asks the player for a file. This build has no file dialog: it writes the hint naming the
// command-line option that supplies the file and answers false (as a headless run does).
bool pick_runtime_file(const char* title, const char* option, std::filesystem::path* out);

std::string trim_copy(const std::string& text);
// Whether the start may show windows and dialogs: never headless or with a hidden window; else
// when the launcher was asked for; else not when it was switched off; else only when
// PSX_NO_LAUNCHER is unset (any value, even empty, counts) and there is no further reason to skip.
bool start_is_interactive(bool launcher_requested, bool launcher_off, bool skip_reason);
// The variable as an unsigned number ("0x" hexadecimal, leading "0" octal, else decimal) when
// set, not empty and valid; otherwise `fallback`.
uint32_t env_uint_or(const char* name, uint32_t fallback);
// "(USA)", "(Europe)" or "(Japan)" from a disc serial's prefix; empty when unknown.
std::string region_label_from_serial(const std::string& serial);

// Gives the dirty-RAM guard the reference image of the game's text: the local executable when
// it has one, else the disc's boot executable; prints which, or that none could be armed.
void arm_text_image_guard(const std::filesystem::path& local_exe, uint32_t load_address, const std::string& disc_path);

}  // namespace CorvantixV4
