// MIPS snippets assembled by Debian's cross assembler (an encoder independent of our decoder):
// R3000, little-endian, noreorder (delay slots as written), $at free. The text section is padded
// with zero words (NOPs) to a multiple of 16 bytes. Branch targets must be labels: a number is
// taken as an absolute address.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cvx_test {

// The bytes of the text section. Fails the calling test (and answers nothing) when the tools fail.
std::vector<uint8_t> assemble_mips(const std::string& source);
// The same as 32-bit words.
std::vector<uint32_t> assemble_mips_words(const std::string& source);

// The words and the byte offset of every label (from nm).
struct AsmResult {
    std::vector<uint32_t> words;
    std::map<std::string, uint32_t> labels;
};
AsmResult mips_assemble(const std::string& source);

}  // namespace cvx_test
