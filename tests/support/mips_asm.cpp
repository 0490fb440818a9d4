#include "support/mips_asm.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/machine_fixture.h"

namespace cvx_test {

std::vector<uint8_t> assemble_mips(const std::string& source) {
    TempDir dir;
    const std::string s = (dir / "snippet.s").string(), o = (dir / "snippet.o").string(),
                      b = (dir / "snippet.bin").string();
    {
        std::ofstream out(s);
        out << "\t.set noreorder\n\t.set noat\n\t.text\n" << source << "\n";
    }
    std::string log;
    if (run_command("mipsel-linux-gnu-as -march=r3000 -mabi=32 -o " + o + " " + s + " 2>&1", &log) != 0) {
        ADD_FAILURE() << "assembler: " << log;
        return {};
    }
    if (run_command("mipsel-linux-gnu-objcopy -O binary -j .text " + o + " " + b + " 2>&1", &log) != 0) {
        ADD_FAILURE() << "objcopy: " << log;
        return {};
    }
    return read_file(b);
}

std::vector<uint32_t> assemble_mips_words(const std::string& source) {
    const std::vector<uint8_t> bytes = assemble_mips(source);
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
    return words;
}

}  // namespace cvx_test
