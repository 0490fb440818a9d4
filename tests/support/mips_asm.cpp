/*
 * Turns MIPS source into machine code by running the cross assembler, then objcopy to extract the
 * text section, in a scratch folder that is removed afterwards. The three public functions share
 * one assembling step and differ in whether they give bytes, words, or words with labels.
 */
#include "support/mips_asm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/machine_fixture.h"

namespace cvx_test {

namespace {

// Assembles into `bytes`; with `labels`, also lists the object's symbols.
bool assemble(const std::string& source, std::vector<uint8_t>* bytes, std::map<std::string, uint32_t>* labels) {
    TempDir dir;
    const std::string s = (dir / "snippet.s").string(), o = (dir / "snippet.o").string(),
                      b = (dir / "snippet.bin").string();
    {
        std::ofstream out(s);
        out << "\t.set noreorder\n\t.set noat\n\t.text\n" << source << "\n";
    }
    std::string log;
    if (run_command("mipsel-linux-gnu-as -march=r3000 -mabi=32 -EL -o " + o + " " + s + " 2>&1", &log) != 0) {
        // A nonfatal failure: the test is marked as failed but goes on, with an empty result from
        // the public functions.
        ADD_FAILURE() << "assembler: " << log;
        return false;
    }
    if (run_command("mipsel-linux-gnu-objcopy -O binary -j .text " + o + " " + b + " 2>&1", &log) != 0) {
        ADD_FAILURE() << "objcopy: " << log;
        return false;
    }
    *bytes = read_file(b);
    // The object is not linked, so the addresses nm lists are offsets from the start of the
    // section: a line "00000008 t loop" gives labels["loop"] = 8.
    if (labels && run_command("mipsel-linux-gnu-nm " + o, &log) == 0) {
        std::istringstream in(log);
        std::string addr, type, name;
        while (in >> addr >> type >> name) (*labels)[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    }
    return true;
}

// Joins the bytes in little-endian order: 08 00 E0 03 becomes 0x03E00008. Bytes after the last
// full word are dropped. The top byte is widened to unsigned first, so that a value from 0x80 up
// isn't shifted into the sign bit of an int.
std::vector<uint32_t> to_words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
    return words;
}

}  // namespace

std::vector<uint8_t> assemble_mips(const std::string& source) {
    std::vector<uint8_t> bytes;
    assemble(source, &bytes, nullptr);
    return bytes;
}

std::vector<uint32_t> assemble_mips_words(const std::string& source) { return to_words(assemble_mips(source)); }

AsmResult mips_assemble(const std::string& source) {
    AsmResult r;
    std::vector<uint8_t> bytes;
    // On failure both the words and the labels stay empty, because the labels are read only after
    // the other tools succeed.
    if (assemble(source, &bytes, &r.labels)) r.words = to_words(bytes);
    return r;
}

}  // namespace cvx_test
