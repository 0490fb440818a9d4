// ISO images are player-supplied: the volume descriptor, directories, SYSTEM.CNF and the boot
// executable's header are all read from the input.
#include <cstdint>
#include <cstdio>

#include "disc/disc_summary.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    const std::string path = fuzz_write_input(data, size, ".iso");
    if (path.empty()) return 0;
    (void)disc_print_summary(path, sink);
    return 0;
}
