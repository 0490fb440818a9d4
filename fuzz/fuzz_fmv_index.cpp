// An HD movie's index.bin comes with a pack of movies players install: any bytes must be
// accepted or refused, never read out of bounds.
#include <cstdint>

#include "hd/gpu_fmv_hd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)cvx::hd::fmv_index_acceptable(data, size);
    return 0;
}
