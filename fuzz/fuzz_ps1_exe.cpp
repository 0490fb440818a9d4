// PS-X EXE headers come from discs: parsing any bytes must be refused cleanly or accepted
// within bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "config/ps1_exe_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    (void)Corvantix::PS1ExeParser::parse_buffer(bytes, error);
    return 0;
}
