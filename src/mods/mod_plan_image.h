// Whether a plan's RAM writes fit the executable they were made for: one test for the program,
// which holds the writes to the boot executable's image when the game reaches its entry, and
// for the tools that show a modder what the program will do with a plan.
#pragma once

#include <cstdint>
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

}  // namespace CorvantixV4
