// New memory-card files: the image is built in memory and published in one step, so a failed
// write never leaves a short card behind that a later attempt would then refuse to replace.
#include "launcher/memcard_format.h"

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model_internal.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kFrame = 128;

void seal_frame(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < kFrame - 1; ++i) x ^= frame[i];
  frame[kFrame - 1] = x;
}

}  // namespace

extern "C" {

void tessilui_memcard_format_image(uint8_t image[TESSILUI_MEMCARD_BYTES]) {
  std::memset(image, 0, 64 * kFrame);                                   // block 0 (the directory)
  std::memset(image + 64 * kFrame, 0xFF, TESSILUI_MEMCARD_BYTES - 64 * kFrame);  // blocks 1..15
  image[0] = 'M';
  image[1] = 'C';
  seal_frame(image);
  for (int f = 1; f <= 15; ++f) {  // directory entries: free, no next block
    uint8_t* e = image + f * kFrame;
    e[0] = 0xA0;
    e[8] = e[9] = 0xFF;
    seal_frame(e);
  }
  for (int f = 16; f <= 35; ++f) {  // broken-sector list: no entries
    uint8_t* e = image + f * kFrame;
    std::memset(e, 0xFF, 4);
    e[8] = e[9] = 0xFF;
    seal_frame(e);
  }
  std::memcpy(image + 63 * kFrame, image, kFrame);
}

int tessilui_memcard_format_file(const char* path) {
  if (lm_empty(path)) return -1;
  std::vector<uint8_t> image(TESSILUI_MEMCARD_BYTES);
  tessilui_memcard_format_image(image.data());
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  return cvx::platform::create_new_file_synced(path, bytes, nullptr) ? 0 : -1;
}

}  // extern "C"
