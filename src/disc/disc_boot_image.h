// The boot executable of a disc image: found from a caller's hint, from the cdrom: path in
// SYSTEM.CNF, or PSX.EXE; with the PS-X EXE header values and the kernel settings of
// SYSTEM.CNF on request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct PsxDiscBootHeader {
    uint32_t initial_pc = 0;    // 0x10
    uint32_t initial_gp = 0;    // 0x14
    uint32_t text_addr = 0;     // 0x18
    uint32_t text_size = 0;     // 0x1C
    uint32_t bss_addr = 0;      // 0x28
    uint32_t bss_size = 0;      // 0x2C
    uint32_t stack_addr = 0;    // 0x30
    uint32_t stack_size = 0;    // 0x34
};

struct PsxDiscSystemConfig {
    uint32_t tcb = 4;
    uint32_t event = 16;
    uint32_t stack = 0x801FFF00u;
};

// The executable's bytes after its 2048-byte header, allocated with malloc (release with
// free), or null. On success *size and *boot_path are written; on failure left alone. The
// optional records are emptied first and filled when available. An executable whose file
// holds more than kPsxDiscBootMaxBytes after its header cannot fit the console's memory and
// is refused.
uint8_t* psx_read_disc_boot_image(const std::string& hint, const std::string& disc_path, uint32_t* size,
                                  std::string* boot_path, std::optional<PsxDiscBootHeader>* header,
                                  std::optional<PsxDiscSystemConfig>* config);

constexpr uint32_t kPsxDiscBootMaxBytes = 8u << 20;

// A whole-file read of a disc as the caller sees it: with a null buffer and capacity 0 it only
// answers the size; 1 on success (*size written), 0 for a missing file, a directory or a short
// buffer.
using PsxDiscFileRead = std::function<int(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* size)>;

// The same search and checks over the caller's file reads instead of a private reader on the
// image: how a session reads the executable it boots from the disc under the mod plan. With
// `header_why`, a header that is refused says which field at which offset holds which value.
uint8_t* psx_read_disc_boot_image_through(const PsxDiscFileRead& read, const std::string& hint, uint32_t* size,
                                          std::string* boot_path, std::optional<PsxDiscBootHeader>* header,
                                          std::optional<PsxDiscSystemConfig>* config,
                                          std::string* header_why = nullptr);

// SYSTEM.CNF's TCB, EVENT and STACK settings (defaults where absent); empty when a value of
// one of them is malformed.
std::optional<PsxDiscSystemConfig> psx_parse_system_cnf(const std::string& text);

// A disc file's name as the kernel compares it: no device or folder, no ";1" version, upper case
// ("cdrom:\\SLUS_123.45;1" gives "SLUS_123.45").
std::string psx_disc_file_name(const std::string& path);
