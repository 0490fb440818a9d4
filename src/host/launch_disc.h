// Whether a chosen disc image is the disc this program was built for: the game's disc set
// (paths, serials, the discs this program boots), the check of one image against it, and the
// plain sentence that tells the player why a disc is refused.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

// The disc set of the game configuration, filled once at start-up.
struct DiscSetTables {
    std::vector<std::filesystem::path> roster;  // the set's discs in set order
    std::vector<std::string> serials;           // parallel to roster; an entry may be empty
    std::vector<int> program_discs;             // 1-based set numbers this program boots; empty: all
};
DiscSetTables& disc_set_tables();

// The sentence of the last refused validation (empty after an accepted one).
const std::string& wrong_disc_sentence();

// The wrong-disc sentence for a data disc whose serial was not accepted; empty when there is
// nothing to tell. `needed` is the list of serials the build needs (", "-joined).
std::string wrong_disc_sentence_for(const std::string& disc_serial, const std::string& needed);

// Whether the image is another program's disc of the same set.
bool disc_belongs_to_other_program(const std::filesystem::path& disc);

// Whether the session may start with this image. A refused disc (a serial not accepted, a cut
// copy) leaves its sentence in wrong_disc_sentence(), notes it as the player's last message and
// prints "Disc verification failed: <sentence>" on standard error; an unreadable image is warned
// about ("Disc Image Not Found"); an image without a data track is accepted with a warning.
bool validate_disc_for_launch(const std::filesystem::path& disc, const std::string& expected_serial);

// The path that is mounted for a chosen one: a cue sheet stays, a data file described by a cue
// sheet beside it becomes that sheet, other images stay as they are.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
// A stored (remembered) path: empty stays empty; otherwise resolved against the executable's
// folder and normalised for launch.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& stored,
                                                  const std::filesystem::path& exe_dir);
// The validated disc to mount: the command line's alone when given; else the configured disc
// (found upward from the executable's folder when relative), the one remembered in "disc.cfg",
// and the picker; empty when none is accepted.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured_disc,
                                               const char* command_line_disc, const std::string& expected_serial,
                                               const char* argv0, const std::string& picker_game_name);

// The CD speed divisor a game configuration's disc_speed names: "instant" 0, "4x" 4, "2x" 2,
// every other text (upper case and empty included) 1.
int disc_speed_divisor(const std::string& text);

}  // namespace CorvantixV4
