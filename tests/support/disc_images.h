// Disc images made at test time from a genisoimage ISO.
#pragma once

#include <cstdint>
#include <filesystem>

namespace cvx_test {

// Wraps every 2048-byte sector of `iso` into a raw 2352-byte Mode 2 Form 1 sector (sync, BCD
// header, both subheader copies with the data submode, user data, EDC; ECC left zero) and writes
// the image to `bin`. The sector at `mode1_lba` (when not ~0u) is written as a Mode 1 sector.
void write_raw_mode2_image(const std::filesystem::path& iso, const std::filesystem::path& bin, uint32_t mode1_lba = ~0u);

}  // namespace cvx_test
