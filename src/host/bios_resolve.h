// BIOS image look-up: the configured path, else an image of the same console model beside it
// or in a "bios" folder next to it, else (for relative paths) the same beside the executable
// and its parents.
#pragma once

#include <filesystem>
#include <string>

namespace CorvantixV4 {

// Upper-cased stem of the file name, after its last hyphen.
std::string bios_model_token(const std::filesystem::path& p);
// `p` when it names an existing non-folder entry or nothing better is found, else the matching
// image of the same model.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& p);
// The BIOS image the session loads: `configured` resolved as above, also against the
// executable's folder and its parents when relative. Empty when no image file exists.
std::filesystem::path resolve_bios_for_runtime(const std::filesystem::path& configured, const char* argv0);
// True when the file is a 512 KiB image.
bool bios_image_usable(const std::filesystem::path& p);

}  // namespace CorvantixV4
