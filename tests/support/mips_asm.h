// Guest code for tests, assembled by Debian's MIPS cross assembler (R3000, little-endian,
// no reordering, $at free), so that no instruction word is written by hand.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cvx_test {

struct AsmResult {
    std::vector<uint32_t> words;
    std::map<std::string, uint32_t> labels;  // byte offsets from the start
};

// Assembles `source` (one instruction or label per line). The section is padded with zero words
// (NOPs) to a multiple of 16 bytes. A failure gives an empty result and the assembler's message
// on stderr. Branch targets must be labels: a number is taken as an absolute address.
AsmResult mips_assemble(const std::string& source);

}  // namespace cvx_test
