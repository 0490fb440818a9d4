// Whether a plan fits the disc and the executable it was made for: one test each for the
// program (its commit checks the stock ranges the overlays replace; the game's entry holds the
// RAM writes to the boot executable's image) and for the tools that show a modder what the
// program will do with a plan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_resolution.h"

namespace CorvantixV4 {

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

}  // namespace CorvantixV4
