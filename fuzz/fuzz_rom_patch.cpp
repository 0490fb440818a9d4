// Patch files are player-supplied: applying one must never crash, over-read or allocate past the
// output cap. The input is a 4-byte little-endian source length, the source, then the patch.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "launcher/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t source_length;
  std::memcpy(&source_length, data, 4);
  data += 4;
  size -= 4;
  if (source_length > size) source_length = uint32_t(size);
  const uint8_t* patch = data + source_length;
  const size_t patch_length = size - source_length;
  uint8_t* out = nullptr;
  size_t out_length = 0;
  if (rom_patch_apply(data, source_length, patch, patch_length, &out, &out_length)) {
    if (out_length > ROM_PATCH_MAX_OUTPUT) std::abort();
    std::free(out);
  }
  return 0;
}
