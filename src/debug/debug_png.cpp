// Pictures are encoded in memory and then handed to the dump folder's whole-file writer, so a
// client path never leaves the folder and a failed write never leaves half a PNG behind.
#include "debug/debug_png.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/png_stored.h"
#include "debug/dump_path.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "widescreen/widescreen.h"

// The encoder writes to a FILE, so a memory stream stands in for one. `out` is assigned only on
// success; on failure it keeps its old contents.
bool debug_png_encode(const uint8_t* rgb, int w, int h, std::string* out) {
    char* mem = nullptr;
    size_t size = 0;
    FILE* f = ::open_memstream(&mem, &size);
    if (!f) return false;
    int ok = png_stored_write(f, rgb, w, h);
    // The stream must be closed before `mem` and `size` are read, since open_memstream settles
    // both only on a flush or close. The buffer then belongs to this function and is freed on
    // success and failure alike.
    if (std::fclose(f) != 0) ok = 0;
    if (ok && mem) out->assign(mem, size);
    std::free(mem);
    return ok != 0;
}

extern "C" {

// Encoding comes first, so a picture that fails to encode returns -3 before the dump folder is
// touched.
int debug_png_save(const char* client_path, const char* default_name, const uint8_t* rgb, int w, int h) {
    std::string png;
    if (!debug_png_encode(rgb, w, h, &png)) return -3;
    return debug_dump_write_file(client_path, default_name, png);
}

// The result is tightly packed, w * h * 3 bytes with no row padding, whatever the source stride. A
// word of 0x00FF8040 becomes the bytes FF 80 40.
uint8_t* debug_argb_to_rgb(const uint32_t* px, int w, int h, int stride, int alpha_grey) {
    if (!px || w <= 0 || h <= 0) return nullptr;
    auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 3));
    if (!rgb) return nullptr;
    size_t o = 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = px + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            if (alpha_grey) {
                rgb[o] = rgb[o + 1] = rgb[o + 2] = static_cast<uint8_t>(p >> 24);
            } else {
                rgb[o] = static_cast<uint8_t>(p >> 16);
                rgb[o + 1] = static_cast<uint8_t>(p >> 8);
                rgb[o + 2] = static_cast<uint8_t>(p);
            }
            o += 3;
        }
    }
    return rgb;
}

// The out sizes are written only after the file is saved, so on an error text the caller's values
// are unchanged.
const char* write_wide_png(const char* path, int* out_width, int* out_height) {
    if (!path || !path[0]) return "cannot open file";
    const int extra = ws_nw_extra();
    if (extra <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return "display disabled";
    int scale = gr_scale();
    if (scale <= 0) scale = 1;
    // No netplay local viewport exists in this system: the source is the display plus the
    // native-wide columns.
    const int src_w = d.width + extra;
    const long long ow = static_cast<long long>(src_w) * scale, oh = static_cast<long long>(d.height) * scale;
    // The product is taken in 64 bits and capped at 2^28 pixels, 1 GiB of words, which also keeps
    // the later casts to int and the byte pitch ow * 4 in range.
    if (ow <= 0 || oh <= 0 || ow * oh > (1ll << 28)) return "alloc failed";
    std::vector<uint32_t> px;
    try {
        px.assign(static_cast<size_t>(ow * oh), 0);
    } catch (...) {
        return "alloc failed";
    }
    // The pitch here is in bytes, while debug_argb_to_rgb below takes its stride in words; the two
    // must not be swapped.
    if (gr_render_wide_display(px.data(), static_cast<int>(ow * 4), d.display_x, d.display_y, d.height) <= 0)
        return "no wide surface for displayed buffer";
    uint8_t* rgb = debug_argb_to_rgb(px.data(), static_cast<int>(ow), static_cast<int>(oh), static_cast<int>(ow), 0);
    if (!rgb) return "alloc failed";
    const int r = debug_png_save(path, nullptr, rgb, static_cast<int>(ow), static_cast<int>(oh));
    std::free(rgb);
    // Only -3 gets its own text; a refused path (-2) and a failed write (-1) share the next one.
    if (r == -3) return "png encode failed";
    if (r != 0) return "cannot open file";
    if (out_width) *out_width = static_cast<int>(ow);
    if (out_height) *out_height = static_cast<int>(oh);
    return nullptr;
}

}  // extern "C"
