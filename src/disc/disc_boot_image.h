// The boot executable of a disc image: found from a caller's hint, from the cdrom: path in
// SYSTEM.CNF, or PSX.EXE; with the PS-X EXE header values and the kernel settings of
// SYSTEM.CNF on request.
#pragma once

#include <cstdint>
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

// SYSTEM.CNF's TCB, EVENT and STACK settings (defaults where absent); empty when a value of
// one of them is malformed.
std::optional<PsxDiscSystemConfig> psx_parse_system_cnf(const std::string& text);
