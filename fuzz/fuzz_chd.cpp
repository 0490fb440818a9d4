// CHD images are player-supplied: header, hunk map, metadata chain and every hunk.
#include <cstddef>
#include <cstdint>

extern "C" int chd_fuzz_one(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    chd_fuzz_one(data, size);
    return 0;
}
