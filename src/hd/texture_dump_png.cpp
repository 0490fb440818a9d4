// The texture dumper's PNG encoder: the program's one stored-deflate writer, in its RGBA form.
#include "hd/texture_dump_png.h"

#include "base/png_stored.h"

namespace cvx::hd {

std::mutex png_writer_mutex;

bool png_write_channels(std::FILE* out, const uint8_t* rgba, uint32_t width, uint32_t height, int channels) {
    if (!out || !rgba || width == 0 || height == 0 || channels != 4) return false;
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    if (!png_stored_write_channels(out, rgba, static_cast<int>(width), static_cast<int>(height), 4)) return false;
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace cvx::hd
