// Cue sheets are player-supplied text: parsing one must never crash or over-read.
#include <cstdint>

#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_input(data, size, ".cue");
    if (path.empty()) return 0;
    (void)CorvantixV4::parse_cue_sheet(path);
    PS1::ISOReader reader;
    if (reader.Open(path)) {
        uint8_t sector[2352];
        (void)reader.ReadRawSector(0, sector);
    }
    return 0;
}
