#include "support/mips_asm.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/machine_fixture.h"

namespace cvx_test {

AsmResult mips_assemble(const std::string& source) {
    AsmResult r;
    TempDir dir;
    const std::string s = (dir / "code.s").string(), o = (dir / "code.o").string(), b = (dir / "code.bin").string();
    {
        std::ofstream f(s);
        f << ".set noreorder\n.set noat\n.text\n" << source << "\n";
    }
    std::string out;
    if (run_command("mipsel-linux-gnu-as -march=r3000 -EL -o '" + o + "' '" + s + "' 2>&1", &out) != 0 ||
        run_command("mipsel-linux-gnu-objcopy -O binary -j .text '" + o + "' '" + b + "' 2>&1", &out) != 0) {
        std::fprintf(stderr, "mips_assemble: %s\n", out.c_str());
        return r;
    }
    std::ifstream bin(b, std::ios::binary);
    uint8_t q[4];
    while (bin.read(reinterpret_cast<char*>(q), 4))
        r.words.push_back(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24);
    std::string nm;
    if (run_command("mipsel-linux-gnu-nm '" + o + "'", &nm) == 0) {
        std::istringstream in(nm);
        std::string addr, type, name;
        while (in >> addr >> type >> name) r.labels[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    }
    return r;
}

}  // namespace cvx_test
