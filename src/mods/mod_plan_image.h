// Whether a plan fits the disc and the executable it was made for: one test each for the
// program (its commit checks the stock ranges the overlays replace; the game's entry holds the
// RAM writes to the boot executable's image) and for the tools that show a modder what the
// program will do with a plan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"

namespace CorvantixV4 {

class ModPackageManager;

// The first main_exe write of `plan` that does not lie wholly inside the image loaded at
// `image_address` (`image_size` bytes), or null; null too while the image is not known (size 0).
const ModResolution::Write* mod_plan_write_outside_image(const ModResolution& plan, uint32_t image_address,
                                                         uint32_t image_size);

// The reason a write outside that image is refused: "the write lies outside the boot
// executable's image, 0x... to 0x...".
std::string mod_plan_outside_image_text(uint32_t image_address, uint32_t image_size);

// Why the program's commit refuses `plan` on the stock image `disc`: an overlay whose stock range
// there does not have the SHA-256 it names. Empty when every range matches (or none is named).
std::string mod_plan_overlay_refusal(const ModResolution& plan, const std::filesystem::path& disc);

// The texture-pack install check of each HD texture plugin of `plan` (validated afresh), for
// catalogue `m` resolved for `game_id`: the first refusal, or empty; `notes` (optional) receives
// what passes with a word (an optional pack that holds no image yet).
std::string mod_plan_texture_refusal(const ModPackageManager& m, const std::string& game_id, const ModResolution& plan,
                                     std::vector<std::string>* notes = nullptr);

// Why the program's plan install refuses an accepted `plan` of catalogue `m`, resolved for
// `game_id`, on the stock image `disc`: the texture check above, then the stock ranges its
// overlays replace. Empty when it passes.
std::string mod_plan_install_refusal(const ModPackageManager& m, const std::string& game_id, const ModResolution& plan,
                                     const std::filesystem::path& disc, std::vector<std::string>* notes = nullptr);

// The game's entry holds the plan's main_exe writes to their expected bytes, all or nothing:
// the address of the first expected byte that `byte_at` (the byte at a guest address, as the
// entry finds it) does not give, or false when every guard holds.
bool mod_plan_ram_guard_failure(const ModResolution& plan, const std::function<uint8_t(uint32_t)>& byte_at,
                                uint32_t* address);
// "mod plan <fingerprint> rejected at 0x<address> (expected-byte guard failed; booting unmodified)"
std::string mod_plan_ram_guard_refusal_text(const std::string& fingerprint, uint32_t address);
// "mod plan <fingerprint> rejected at 0x<address> (the write lies outside ...; booting unmodified)"
std::string mod_plan_outside_image_refusal_text(const std::string& fingerprint, uint32_t address, uint32_t image_address,
                                                uint32_t image_size);

// A disc write of target `kind` is checked and made in a read of [pos, pos + length) only when
// its expected and new bytes lie wholly inside it.
bool mod_disc_write_in_pass(const ModResolution::Write& w, ModPatchTarget kind, uint64_t pos, uint64_t length);
// Whether that read's bytes (`buffer`, from `pos`) hold the write's expected bytes.
bool mod_disc_write_guard_holds(const ModResolution::Write& w, const uint8_t* buffer, uint64_t pos);
// "disc mod plan <fingerprint> rejected at LBA <lba>+<at> (expected-byte guard failed; disc overlay disabled)"
std::string mod_disc_guard_refusal_text(const std::string& fingerprint, uint32_t lba, size_t at);

// A disc write whose expected bytes the image does not hold: its index in the plan's writes, the
// sector and the byte in it, and the boot file the sector belongs to ("SYSTEM.CNF" or the boot
// executable, as the start names them; empty for any other sector).
struct DiscGuardFailure {
    size_t write = 0;
    uint32_t lba = 0;
    size_t at = 0;
    std::string boot_file;
};
// The disc writes of `plan` whose guard fails on `image` (the image the plan reads: the derived
// disc when it builds one), in plan order, each sector read as the image holds it. A guard is
// checked when the game reads its sector, so such a write never lands: in a boot file the start
// refuses the plan, elsewhere the disc side turns off when the game reads there. The program's
// "applied" line and modplan-dump both count them with this.
std::vector<DiscGuardFailure> mod_plan_disc_guard_failures(const ModResolution& plan, const std::filesystem::path& image);
// "N disc write(s) whose expected bytes the disc does not hold, so ... never land(s) (the first at
// LBA <lba>+<at>: ...)"; empty for none.
std::string mod_plan_unlanded_disc_writes_text(const std::string& fingerprint, const std::vector<DiscGuardFailure>& f);

// Everything the program would refuse of `plan` on the image `disc` before and while it boots,
// in the program's words: the plan's own errors, the install refusal above, the derived disc's
// checks that need no decode, then the guards of its disc writes in sectors of SYSTEM.CNF or the
// boot executable and of its RAM writes against the boot executable as the disc under the plan
// gives it (the derived disc when cached, with the plan's disc writes and overlays). Empty when
// the program would run the plan; `not_applied` then receives what of it never lands.
// modplan-dump gives this verdict.
std::vector<std::string> mod_plan_image_refusals(const ModPackageManager& m, const std::string& game_id,
                                                 const ModResolution& plan, const std::filesystem::path& disc,
                                                 std::vector<std::string>* notes = nullptr,
                                                 std::vector<std::string>* not_applied = nullptr);

}  // namespace CorvantixV4
