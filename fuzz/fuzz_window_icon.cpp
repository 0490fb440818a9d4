// The window icon file sits beside the program where anyone may replace it: any bytes must end
// in a picture of at most an icon's size or a message, never a crash or a huge allocation.
#include <cstdint>
#include <string>

#include "hd/stb_image_unit.h"
#include "host/window_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    std::string why;
    if (unsigned char* px = CorvantixV4::window_icon_decode(data, size, &w, &h, &why)) {
        // Touch the last pixel: the decoder's size must match the buffer.
        volatile unsigned char last = px[static_cast<size_t>(w) * static_cast<size_t>(h) * 4 - 1];
        (void)last;
        cvx::hd::stb_free(px);
    }
    return 0;
}
