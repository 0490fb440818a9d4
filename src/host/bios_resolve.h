// The BIOS a session runs: turning a name or path into a file (beside the request, beside and
// above the executable, an image of the same console model), identifying a file against the
// registered BIOS backends by size and CRC-32, the player's warnings, the remembered choice in
// "bios.cfg" and the fall-back to the built-in backend. Main thread, start-up only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "machine/bios_registry.h"

namespace CorvantixV4 {

// The retail BIOS models for which a native module can be built (the machine core recognises
// the same CRC-32 values); messages read the model name and the size.
struct KnownBiosImage {
    const char* token;
    const char* model;
    uint32_t crc32;
    uint32_t size;
};
extern const KnownBiosImage psx_known_bios_images[4];

// Upper-cased stem of the file name, after its last hyphen.
std::string bios_model_token(const std::filesystem::path& p);
// `p` when it names an existing non-folder entry or nothing better is found, else the matching
// image of the same model beside it or in a "bios" folder next to it.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& p);

// The file to use for a BIOS name or path; empty only for an empty request, and it need not
// exist (a relative request found nowhere comes back unchanged).
std::filesystem::path resolve_bios_path(const char* requested, const char* argv0);
// The registered backend whose image the file is (same size and CRC-32), else null. The size
// and CRC are reported when the file could be opened (CRC 0 when it could not be read whole).
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& file, uint32_t* out_crc,
                                            uint64_t* out_size);
// What this build accepts, for messages.
std::string bios_accepted_images();
// True when a backend for the file is now active; otherwise the player is told why
// ("BIOS Mismatch" with the file's size and CRC-32, or "BIOS Not Prepared").
bool validate_bios_for_launch(const std::filesystem::path& file);
// The session's BIOS file with its backend active: the request (when `use_requested`) or the
// remembered "bios.cfg" choice, else the built-in image, else the picker. Empty when there is
// no file: check bios_runtime_builtin_without_image() to tell a built-in backend that needs no
// file from a start that must be refused.
std::filesystem::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool use_requested);
// True after resolve_bios_for_runtime activated the built-in backend without an image file:
// this build's built-in backend carries no translated image (its CRC-32 is 0), and the native
// kernel never runs ROM code, so the session boots with an empty ROM.
bool bios_runtime_builtin_without_image();
// Always empty: the system does not go looking for retail dumps.
std::filesystem::path discover_retail_bios_near(const char* argv0);
const char* psx_expected_bios_label();

// Start-up copies these from the game configuration before the BIOS is resolved.
void bios_set_openbios_allowed(bool allowed);
void bios_set_picker_game_name(const std::string& name);

}  // namespace CorvantixV4
