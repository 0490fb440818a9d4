#pragma once
// PS-X EXE reader: one 2,048-byte header, then the program image that the console copies to a
// single address of main RAM. The parser accepts only images that fit the 8 MiB main-RAM window
// in one segment, and carries the analysis guard (a byte count a producer may record in the
// header's padding) plus the operation that bounds static analysis by game.text_size.
//
// Nothing here throws for bad input: failures return false or an empty optional with a message
// in the caller's text (which is written only when something is reported; a successful parse
// can leave a warning there).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Corvantix {

// The first 2,048 bytes of the file, little-endian, copied as they stand.
struct PS1ExeHeader {
    char magic[8];              // "PS-X EXE", no terminator
    uint8_t zero[8];
    uint32_t entry_pc;          // 0x010
    uint32_t initial_gp;        // 0x014
    uint32_t load_address;      // 0x018
    uint32_t code_size;         // 0x01C: file length after the header
    uint32_t data_address;      // 0x020 (unused)
    uint32_t data_size;         // 0x024 (unused)
    uint32_t bss_address;       // 0x028
    uint32_t bss_size;          // 0x02C
    uint32_t stack_base;        // 0x030
    uint32_t stack_size;        // 0x034
    uint32_t saved_sp;          // 0x038
    uint32_t saved_regs[4];     // 0x03C
    char region_marker[0x794];  // 0x04C: region text, then zero padding
    char guard_marker[8];       // 0x7E0: "CRVNGRD1", no terminator
    uint32_t guard_bytes;       // 0x7E8
    uint8_t guard_pad[20];      // 0x7EC
};
static_assert(sizeof(PS1ExeHeader) == 2048, "PS-X EXE header is 2048 bytes");

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<uint8_t> code;     // exactly header.code_size bytes from file offset 2048
    uint32_t analysis_guard = 0;   // 0 when absent or invalid

    bool validate(std::string& message) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& file, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& bytes, std::string& error);
    // True also when it leaves a warning (entry point outside the loaded range) in `message`.
    static bool validate_header(const PS1ExeHeader& header, std::string& message);
};

// The guard count recorded in the header padding, or 0 when the marker is missing, the count is
// outside 1..4096 or not a multiple of 4, or fewer than count + 4 code bytes exist.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t code_size);

// Applies a configured game.text_size as the static-analysis bound; may shorten the code.
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size, std::string& message);

}  // namespace Corvantix
