// MIPS snippets assembled by Debian's cross assembler (an encoder independent of our decoder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvx_test {

// Assembles R3000 source (noreorder, so delay slots are as written) into the bytes of its text
// section, little-endian. Fails the calling test (and answers nothing) when the tools fail.
std::vector<uint8_t> assemble_mips(const std::string& source);
// The same as 32-bit words.
std::vector<uint32_t> assemble_mips_words(const std::string& source);

}  // namespace cvx_test
