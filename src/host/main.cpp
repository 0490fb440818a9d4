// corvantix: start-up. Today it parses --bios and loads the BIOS image into the emulated
// memory; the full session (disc, devices, window, guest loop) builds on this.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

namespace {
void usage() { std::fprintf(stderr, "usage: corvantix --bios <bios image>\n"); }
}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    std::string bios;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bios") == 0 && i + 1 < argc) {
            bios = argv[++i];
        } else if (std::strncmp(argv[i], "--bios=", 7) == 0) {
            bios = argv[i] + 7;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "corvantix: unknown option: %s\n", argv[i]);
            usage();
            return 2;
        }
    }
    if (bios.empty()) {
        std::fprintf(stderr, "corvantix: no BIOS image given (--bios)\n");
        usage();
        return 2;
    }

    static CPUState cpu;
    psx_cpu_state_init(&cpu);
    psx_cycles_reset_for_boot();
    memory_init(bios.c_str());
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    std::printf("corvantix: BIOS %s loaded (word sum 0x%08X)\n", bios.c_str(), memory_get_bios_checksum());
    return 0;
}
