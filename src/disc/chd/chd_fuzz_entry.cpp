// Fuzzing entry for the CHD reader: open bytes as an image, walk its metadata and read every
// hunk. Errors are expected; crashes, hangs and over-reads are what the fuzzer looks for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disc/chd/chd.h"
#include "disc/chd/chd_extra.h"

extern "C" int chd_fuzz_one(const uint8_t* data, size_t size) {
    chd_file* chd = nullptr;
    if (chd_open_memory(data, size, &chd) != CHDERR_NONE) return 0;
    const chd_header* h = chd_get_header(chd);
    char text[256];
    for (uint32_t i = 0; i < 100; ++i) {
        if (chd_get_metadata(chd, CHDMETATAG_WILDCARD, i, text, 255, nullptr, nullptr, nullptr) != CHDERR_NONE) break;
    }
    std::vector<uint8_t> hunk(h->hunkbytes);
    for (uint32_t i = 0; i < h->totalhunks; ++i) chd_read(chd, i, hunk.data());
    chd_close(chd);
    return 0;
}
