// The discs of a program set: where a chosen image sits in the game's roster, which serial it
// must carry, which discs this program boots; and the check that the chosen image is the
// original disc when the game configuration asks for it. Roster helpers look at path and serial
// text only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

std::string disc_roster_key(std::filesystem::path p);
int disc_roster_index(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& disc);
std::string disc_roster_serial_key(const std::string& serial);
std::string disc_roster_serial_list(const std::vector<std::string>& serials);
std::vector<std::filesystem::path> disc_roster_program_subset(const std::vector<std::filesystem::path>& roster,
                                                              const std::vector<int>& positions);
std::string disc_roster_expected_serial(const std::vector<std::filesystem::path>& roster,
                                        const std::vector<std::string>& serials, const std::vector<int>& positions,
                                        const std::filesystem::path& disc, const std::string& fallback);

// The serial a disc must carry for this game: the game id when it has a disc serial's shape (four
// letters and five digits, separators aside: "SLUS-01234", "slus_012.34"); nothing for an id
// that only names the game (a homebrew disc, which carries no serial).
std::string disc_serial_of_game_id(const std::string& game_id);

// The process-wide required lists (filled from the game configuration at start-up).
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();

// The start of the error of a disc that is there but cannot be read through (a damaged CHD):
// whoever reports a failure that carries it names the disc, not the step that measured it.
inline constexpr const char kDiscImageDamaged[] = "The disc image is damaged";
bool disc_content_sha256(const std::filesystem::path& disc, std::string& digest, std::string* error);
// SHA-256 (lowercase hex) of the image's track layout text; false when it cannot be read as an
// ISO9660 disc.
bool disc_layout_fingerprint(const std::filesystem::path& disc, std::string& fp);
bool required_disc_content_matches(const std::filesystem::path& disc, const std::vector<std::string>& required_sha256,
                                   std::string* message, const std::vector<std::string>& required_fps);
bool required_original_disc_matches(const std::filesystem::path& disc, std::string* message);

}  // namespace CorvantixV4
