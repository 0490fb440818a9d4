#pragma once
// Small value readers and path operations shared by every configuration file reader:
// hexadecimal texts, internal-resolution words, the stored (folder-relative) form of paths,
// the project root of a configuration file and the reriduiler output stem rule.

#ifdef __cplusplus
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#else
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One row of the internal-resolution preset table.
typedef struct PsxIrPreset {
    const char* id;     // the word as written in a configuration file (lower case)
    const char* label;  // what a menu shows for it
    int code;           // the resolution code stored for it
} PsxIrPreset;

#define PSX_IR_PRESET_COUNT 41
extern const PsxIrPreset k_psx_ir_presets[PSX_IR_PRESET_COUNT];

// Reads an internal-resolution text: a preset word (ASCII letters folded) or a number of
// lines 2..8640 written with decimal digits only. Returns true and stores the code on success;
// returns false and leaves *out alone otherwise (also for a null or empty text).
bool psx_ir_parse(const char* text, int* out);

#ifdef __cplusplus
}

namespace CorvantixV4 {

// The same reader for a counted text; a text holding a NUL byte never matches.
bool psx_ir_parse_text(std::string_view text, int* out);

// Hexadecimal text ("0x" optional, leading blanks skipped, reading stops at the first
// non-digit) as a 32-bit value. Throws std::runtime_error naming `field` when the text has no
// digit, is signed negative, or the value does not fit 32 bits.
uint32_t parse_hex(const std::string& text, const std::string& field);

// The form in which settings and sidecar writers store a path: relative to `folder` when the
// file lies inside it, or beginning with ".." when it lies inside `parent_limit` (which must be
// the folder's parent); anything else is returned unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path& path,
                                         const std::filesystem::path& folder,
                                         const std::filesystem::path& parent_limit = {});

// The folder against which a configuration file's relative paths are resolved.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

// `name` without a trailing ".bin" or ".exe" (any case).
std::string derive_out_stem(const std::string& name);

// A configuration path made absolute: "//host/x" style and rooted paths stay as they are.
std::filesystem::path config_absolute(const std::filesystem::path& p);

}  // namespace CorvantixV4
#endif
