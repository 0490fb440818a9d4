// Screenshots, VRAM reads and the capture mark. Every file name is a client path below the dump
// folder (or the command's default name there); replies echo it escaped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/capture_mark.h"
#include "machine/debug_hooks.h"
#include "debug/debug_png.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/display_ring.h"
#include "debug/dump_path.h"
#include "machine/gpu_timeline.h"
#include "gl/present_image_ring.h"
#include "gl/gl_renderer.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/headless_scale.h"
#include "osd/host_osd.h"
#include "gl/present_shot.h"
#include "widescreen/widescreen.h"

namespace {

// Set by mark() and cleared by the release op alone. While it is 1 a further mark does nothing, so
// the first one stays as taken. The count, frame and path below outlive a release, and a later
// status reply still describes the last mark.
int s_capture_frozen = 0;
unsigned long long s_capture_mark_count = 0;
unsigned long long s_capture_mark_frame = 0;
char s_capture_wide_path[512] = "";
int s_capture_wide_ok = 0;

// The client's "path" or the default name, whole however long (a cut one would name another
// file); the escaped form for the reply.
struct PathArg {
    std::string name;
    std::string quoted;
    const char* client = nullptr;  // null when the default is used
    const char* raw = nullptr;
    const char* esc = nullptr;
    // The name is settled before raw and esc are taken from the strings. Changing name or quoted
    // after this would leave those pointers aimed at old storage.
    PathArg(const char* line, const char* def) {
        if (json_get_string(line, "path", &name)) client = name.c_str();
        else name = def;
        quoted = json_escaped(name.c_str());
        raw = name.c_str();
        esc = quoted.c_str();
    }
    // client, raw and esc point into this object's own strings. A member-wise copy would keep
    // pointing into the source object and dangle once that is gone, so copying is ruled out.
    PathArg(const PathArg&) = delete;
    PathArg& operator=(const PathArg&) = delete;
};

// Result -3 of debug_png_save selects the caller's encode text. Other codes go to
// debug_dump_error_text, with open_text handed along.
const char* save_error(int r, const char* open_text, const char* encode_text) {
    return r == -3 ? encode_text : debug_dump_error_text(r, open_text);
}

void sync_cpu_copy() { gl_renderer_sync_cpu(); }

// The 1x displayed area through the console's colour conversion, at most 640 x 512.
void screenshot_file(int id, const char* line) {
    // The empty-display test comes before any size is used, so the pixel buffer below holds at
    // least one pixel.
    PathArg path(line, "psx_screenshot.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        debug_server_send_error(id, "display disabled");
        return;
    }
    // For a 24-bit display the sync is left out, and the picture is read from the CPU copy as it
    // stands.
    if (!d.depth24) sync_cpu_copy();
    const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
    // Three bytes a pixel, so the largest picture takes 640 * 512 * 3 = 983040 bytes. The cast
    // comes first to make the whole product a size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed with no padding: at width 320, pixel (2, 1) starts at byte (320 + 2)
            // * 3 = 966.
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            gpu_display_pixel_rgb(&d, static_cast<unsigned>(x), static_cast<unsigned>(y), p, p + 1, p + 2);
        }
    // client is null when the default name is in use, which lets the save tell a name sent by the
    // client from the built-in one.
    const int r = debug_png_save(path.client, path.raw, rgb.data(), w, h);
    if (r != 0) {
        debug_server_send_error(id, save_error(r, "cannot open file", "png encode failed"));
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, path.esc,
                          static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void wide_shot(int id, const char* line) {
    PathArg path(line, "psx_wide.png");
    sync_cpu_copy();
    if (!gr_wide_supported()) {
        debug_server_send_error(id, "active backend has no wide compositor");
        return;
    }
    int w = 0, h = 0;
    // A null return means the file was written and w and h are filled in. Otherwise the returned
    // text goes to the client unchanged.
    if (const char* err = write_wide_png(path.raw, &w, &h)) {
        debug_server_send_error(id, err);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, path.esc, w, h);
}

// The pixels stay the caller's, in rows of exactly w with no gap between them. tail is raw JSON
// placed just before the closing brace, so it must be empty or begin with a comma.
void send_rgb_from_argb(int id, const PathArg& path, const uint32_t* px, int w, int h, int alpha, const char* tail) {
    uint8_t* rgb = debug_argb_to_rgb(px, w, h, w, alpha);
    if (!rgb) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    const int r = debug_png_save(path.client, path.raw, rgb, w, h);
    // Released before the result is looked at, so the error path and the normal one both free the
    // buffer exactly once.
    std::free(rgb);
    if (r != 0) {
        debug_server_send_error(id, save_error(r, "cannot open file", "png encode failed"));
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d%s}", id, path.esc, w, h, tail);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Used for both freezing and releasing. The render thread is synced after the GP0 ring is switched
// and before the other two, so that work already handed to that thread is done under their old
// setting.
void freeze_rings(int on) {
    gpu_gp0_ring_set_frozen(on);
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(on);
    gpu_timeline_set_frozen(on);
}

// Reached from debug_server_capture_mark and from the mark op. The wide picture is written first
// and the rings are frozen last; a call while frozen changes neither the count nor the frame.
void mark() {
    if (s_capture_frozen) return;
    ++s_capture_mark_count;
    s_capture_mark_frame = s_frame_count;
    // The name is built from the frame just stored: a mark at frame 1234 writes
    // capture_mark_1234_wide.png.
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png", s_capture_mark_frame);
    sync_cpu_copy();
    // write_wide_png answers null on success, so the comparison turns that into 1 and an error
    // text into 0. The size is not wanted here, hence the two nulls.
    if (gr_wide_supported()) s_capture_wide_ok = write_wide_png(s_capture_wide_path, nullptr, nullptr) == nullptr;
    s_capture_frozen = 1;
    freeze_rings(1);
}

}  // namespace

extern "C" {

int debug_capture_frozen(void) { return s_capture_frozen; }

// Answers 1 in both cases: an earlier mark is left alone, and a new one has set the flag by the
// time mark() returns.
int debug_server_capture_mark(void) {
    if (s_capture_frozen) return s_capture_frozen;
    mark();
    return s_capture_frozen;
}

// The wide picture is taken only when the backend can compose one and the extra width is above
// zero. The default file name follows the choice: psx_wide.png or psx_screenshot.png.
void handle_screenshot(int id, const char* line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) {
        wide_shot(id, line);
    } else {
        screenshot_file(id, line);
    }
}

// Leaves out the choice made in handle_screenshot and takes the 1x picture even while the wide
// view is on.
void handle_screenshot_file(int id, const char* line) { screenshot_file(id, line); }

// Three sources are tried in turn: the GL readback, the backend's scaled render, then a 1x render.
// The width, height and scale in the reply describe the one that succeeded, so a client must not
// assume the scale it expected.
void handle_screenshot_hires(int id, const char* line) {
    PathArg path(line, "psx_screenshot_hires.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        debug_server_send_error(id, "display disabled");
        return;
    }
    if (d.depth24) {
        debug_server_send_error(id, "24bpp scanout (unsupported)");
        return;
    }
    // A headless run that draws at 1x for nobody draws at the player's scale from this ask on.
    const bool rescaled_now = headless_scale_want_scaled_pictures() != 0;
    // Read after the headless call above, since that call can change the scale. Zero or a negative
    // answer counts as 1, which keeps the buffer size positive.
    int scale = gr_scale();
    if (scale <= 0) scale = 1;
    const int aw = d.width < 640 ? d.width : 640, ah = d.height < 512 ? d.height : 512;
    std::vector<uint32_t> px;
    try {
        // Sized for the scaled picture: 320 x 240 at scale 4 gives 1280 * 960 = 1228800 pixels. As
        // scale is at least 1, the same buffer also fits the 1x fallback.
        px.assign(static_cast<size_t>(aw) * scale * ah * scale, 0);
    } catch (...) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    const int w = aw * scale, h = ah * scale;
    bool got = false;
    if (scale > 1 && gr_backend() == 1) {
        int gw = 0, gh = 0;
        // A positive count is not enough: the size read back must equal the one asked for, or the
        // rows would not line up with w when the PNG is made.
        got = gl_renderer_read_display_hires(d.display_x, d.display_y, aw, ah, px.data(), static_cast<int>(px.size()), &gw,
                                             &gh) > 0 &&
              gw == w && gh == h;
    }
    // The second argument is the row pitch in bytes, four a pixel, while the result is compared
    // with a pixel count. A render that covers less than the whole picture is treated as failed.
    if (!got && scale > 1) got = gr_render_display_hires(px.data(), w * 4, d.display_x, d.display_y, aw, ah) >= w * h;
    int out_scale = scale;
    // Also the only path at scale 1, where both attempts above are skipped. The buffer is cleared
    // first because a failed attempt may have left part of a scaled picture in it.
    if (!got) {
        out_scale = 1;
        std::fill(px.begin(), px.end(), 0u);
        if (gr_render_display(px.data(), aw * 4, d.display_x, d.display_y, aw, ah) < aw * ah) {
            debug_server_send_error(id, "no display surface");
            return;
        }
    }
    // The longest text is 29 fixed characters, up to 11 for the number and the final zero, 41 in
    // all.
    char tail[48];
    std::snprintf(tail, sizeof tail, ",\"scale\":%d%s", out_scale, rescaled_now ? ",\"rescaled_now\":true" : "");
    send_rgb_from_argb(id, path, px.data(), aw * out_scale, ah * out_scale, 0, tail);
}

// The wide surfaces hold a 5-bit channel k as k * 8; shown, as the window and the other
// screenshots show it, it is k * 8 + k / 4 (white is ffffff, not f8f8f8). A value already shown
// that way stays as it is, and the alpha byte is kept for the dumps that ask for it.
static void show_surface_colours(uint32_t* px, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Dropping the low three bits of each channel is what makes a second pass change nothing:
        // 0x84 becomes 0x80 and is then expanded to 0x84 again.
        const uint32_t k8 = px[i] & 0x00F8F8F8u;
        // The shift brings each channel's top three bits down to its own low three, and the mask
        // removes what spills over from the neighbouring channel. So 0xF8 gains 7 and becomes
        // 0xFF, and 0x80 gains 4 and becomes 0x84.
        px[i] = (px[i] & 0xFF000000u) | k8 | ((k8 >> 5) & 0x00070707u);
    }
}

void handle_screenshot_wide_hires(int id, const char* line) {
    PathArg path(line, "psx_screenshot_wide_hires.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.height <= 0) {
        debug_server_send_error(id, "display disabled");
        return;
    }
    headless_scale_want_scaled_pictures();
    int scale = gr_scale();
    if (scale <= 0) scale = 1;
    const int base_x = json_get_int(line, "base_x", d.display_x);
    // Counts rows from the top of the surface down to the end of the display band, because the
    // dump below is of the whole surface and the band is cut out afterwards. The leading 1ll keeps
    // the product in 64 bits.
    const long long n = 1ll * scale * scale * (d.display_y + d.height) * ws_nw_present_width();
    // The buffer has at least 67108864 pixels, 256 MiB at four bytes each. A larger need is met
    // exactly up to 268435455.
    const long long cap = (n > 67108864ll && n <= 268435455ll) ? n : 67108864ll;
    std::vector<uint32_t> px;
    try {
        px.assign(static_cast<size_t>(cap), 0);
    } catch (...) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(px.data(), static_cast<int>(cap), &sw, &sh, base_x) <= 0) {
        debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
        return;
    }
    // The band begins at the scaled display_y. At scale 2, display_y 256 and height 240 it covers
    // rows 512 to 991; rows past the end of the surface are cut off, and a start beyond it leaves
    // none and is refused.
    int start = scale * d.display_y;
    if (start < 0) start = 0;
    int rows = scale * d.height;
    if (rows > sh - start) rows = sh - start;
    if (rows <= 0 || sw <= 0) {
        debug_server_send_error(id, "display band outside the surface");
        return;
    }
    // Only the band that goes into the picture is converted; the rest of the dump is never sent.
    show_surface_colours(px.data() + static_cast<size_t>(start) * sw, static_cast<size_t>(rows) * sw);
    char tail[32];
    std::snprintf(tail, sizeof tail, ",\"scale\":%d", scale);
    send_rgb_from_argb(id, path, px.data() + static_cast<size_t>(start) * sw, sw, rows, 0, tail);
}

void handle_wide_shot(int id, const char* line) { wide_shot(id, line); }

// Dumps the surface whole, without consulting the display settings, so it also answers while the
// display is disabled. base_x defaults to 0 here, not to the display's x.
void handle_wide_full(int id, const char* line) {
    PathArg path(line, "psx_wide_full.png");
    const int base_x = json_get_int(line, "base_x", 0);
    const int alpha = json_get_int(line, "alpha", 0);
    sync_cpu_copy();
    std::vector<uint32_t> px;
    try {
        // Room for 4194304 pixels, 16 MiB. The same number is passed to the dump below as its
        // limit, so the two must be changed together.
        px.assign(4194304u, 0);
    } catch (...) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), 4194304, &w, &h, base_x) <= 0 || w <= 0 || h <= 0) {
        debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
        return;
    }
    show_surface_colours(px.data(), static_cast<size_t>(w) * h);
    send_rgb_from_argb(id, path, px.data(), w, h, alpha, "");
}

void handle_present_shot(int id, const char* line) {
    PathArg path(line, "psx_present_shot.png");
    // The presenter opens the file itself later: check the name against the dump folder now
    // (creating its folders) and hand over the name inside it.
    const int before = debug_dump_open(path.client, path.raw, O_WRONLY | O_CLOEXEC);
    const bool existed = before >= 0;
    if (existed) ::close(before);
    if (before == -2 || before == DEBUG_DUMP_NOT_REGULAR_CODE) {
        debug_server_send_error(id, debug_dump_error_text(before, ""));
        return;
    }
    const std::string inside = std::string(DEBUG_DUMP_FOLDER "/") + path.raw;
    // Claims the name by creating the file if need be. There is no O_TRUNC, so the content of an
    // earlier picture is not cut here.
    const int fd = debug_dump_open(path.client, path.raw, O_WRONLY | O_CREAT | O_CLOEXEC);
    if (fd == -2 || fd == DEBUG_DUMP_NOT_REGULAR_CODE || fd == DEBUG_DUMP_FULL_CODE) {
        debug_server_send_error(id, debug_dump_error_text(fd, ""));
        return;
    }
    if (fd >= 0) ::close(fd);
    // Taken before the request, so the reply carries the number from before this picture. A client
    // can compare it with the answer of handle_present_shot_seq.
    const unsigned seq = present_shot_seq();
    if (!present_shot_request(inside.c_str())) {
        // Nothing will be written into the name just claimed: an empty file would read as a
        // failed picture, so it goes again (a file that was there before stays).
        if (!existed && fd >= 0) ::unlink(inside.c_str());
        debug_server_send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
        return;
    }
    // The reply names the file the presenter writes, inside the dump folder.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id,
                          json_escaped(inside.c_str()).c_str(),
                          static_cast<int>(seq));
}

void handle_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(present_shot_seq()),
                          static_cast<int>(present_shot_ok()));
}

// Unlike the other pictures this one has no default name, so a request without a path is refused
// before the image is fetched.
void handle_host_osd_shot(int id, const char* line) {
    std::string raw;
    if (!json_get_string(line, "path", &raw)) {
        debug_server_send_error(id, "need path");
        return;
    }
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0) {
        debug_server_send_error(id, "no host OSD text image");
        return;
    }
    // Makes a separate RGB buffer, which is freed below. px is only borrowed from the OSD and is
    // not freed here.
    uint8_t* rgb = debug_argb_to_rgb(px, w, h, w, 0);
    if (!rgb) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    const int r = debug_png_save(raw.c_str(), nullptr, rgb, w, h);
    std::free(rgb);
    if (r != 0) {
        debug_server_send_error(id, debug_dump_error_text(r, "png write failed"));
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_dump_buffer(int id, const char* line) {
    PathArg path(line, "psx_buffer.png");
    const int y0 = json_get_int(line, "y", 0);
    sync_cpu_copy();
    // A made-up display of 512 x 240 at x 0 and the asked y lets the display converter read that
    // part of VRAM whatever is being shown. The fields not set here, depth24 among them, stay
    // zero.
    GpuDisplayInfo d{};
    d.display_x = 0;
    d.display_y = y0;
    d.width = 512;
    d.height = 240;
    std::vector<uint8_t> rgb(512u * 240u * 3u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * 512 + x) * 3];
            gpu_display_pixel_rgb(&d, static_cast<unsigned>(x), static_cast<unsigned>(y), p, p + 1, p + 2);
        }
    const int r = debug_png_save(path.client, path.raw, rgb.data(), 512, 240);
    if (r != 0) {
        debug_server_send_error(id, save_error(r, "cannot open file", "png encode failed"));
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, path.esc, y0);
}

void handle_vram_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    // Each side is held to 1..128, so a reply has at most 16384 values, or 65536 hex digits.
    const int w = clamp(json_get_int(line, "w", 8), 1, 128), h = clamp(json_get_int(line, "h", 1), 1, 128);
    std::string hex;
    hex.reserve(static_cast<size_t>(w) * h * 4);
    char b[8];
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Four digits a value, row by row: value (i, j) starts at digit (j * w + i) * 4 of the
            // hex text.
            std::snprintf(b, sizeof b, "%04x", gpu_vram_peek(static_cast<unsigned>(x + i), static_cast<unsigned>(y + j)));
            hex += b;
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                          hex.c_str());
}

void handle_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = clamp(json_get_int(line, "w", 8), 1, 128), h = clamp(json_get_int(line, "h", 1), 1, 128);
    std::vector<uint16_t> hw(static_cast<size_t>(w) * h);
    // The rectangle must lie wholly inside 1024 x 512 before the renderer is asked. With the
    // default width of 8, x = 1020 reaches 1028 and is refused.
    if (x < 0 || y < 0 || x + w > 1024 || y + h > 512 || !gl_renderer_fbo_peek(x, y, w, h, hw.data())) {
        debug_server_send_error(id, "GL pipeline inactive or rect out of range");
        return;
    }
    std::string hex;
    char b[8];
    for (uint16_t v : hw) {
        std::snprintf(b, sizeof b, "%04x", v);
        hex += b;
    }
    // The renderer keeps no dirty flag or pending/pack counters to report: zeros.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":0,\"pending\":[0,0,0,0,0],\"pack\":[0,0,0,0,0],"
        "\"hex\":\"%s\"}",
        id, x, y, w, h, hex.c_str());
}

void handle_gl_vram_diff(int id, const char*) {
    int count = 0, box[4] = {1024, 512, -1, -1}, xy[16] = {};
    uint32_t values[8] = {};  // GL value in the low half, CPU value in the high half
    // A positive result is the number of samples plus one, so 1 means the comparison ran and
    // listed none.
    const int r = gl_renderer_vram_diff(&count, box, xy, values);
    if (r <= 0) {
        debug_server_send_error(id, "GL pipeline inactive");
        return;
    }
    // With no mismatch the box is put back to its empty form, with the low corner at the far edge
    // and the high corner at -1.
    if (count == 0) {
        box[0] = 1024;
        box[1] = 512;
        box[2] = box[3] = -1;
    }
    std::string samples;
    for (int i = 0; i < r - 1 && i < 8; ++i) {
        char b[80];
        std::snprintf(b, sizeof b, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", xy[i * 2], xy[i * 2 + 1],
                      values[i] & 0xFFFF, values[i] >> 16);
        // Stops before a sample that would take the list past 511 characters, so the list always
        // ends on a whole entry and the JSON stays valid.
        if (samples.size() + std::strlen(b) > 511) break;
        samples += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":0,\"samples_xy_fbo_cpu\":[%s]}",
                          id, static_cast<unsigned>(count), box[0], box[1], box[2], box[3], samples.c_str());
}

void handle_capture_mark(int id, const char* line) {
    char op[32];
    // A request without op is a status query. An unknown op is refused below before anything is
    // changed.
    const char* o = json_get_str(line, "op", op) ? op : "status";
    if (std::strcmp(o, "mark") == 0) {
        mark();
    } else if (std::strcmp(o, "release") == 0) {
        s_capture_frozen = 0;
        freeze_rings(0);
    } else if (std::strcmp(o, "status") != 0) {
        debug_server_send_error(id, "op must be status|mark|release");
        return;
    }
    // The render thread is synced before the ring spans are read, after any mark or release has
    // taken effect, so the reply shows the state that this command left behind.
    gl_renderer_render_thread_sync("display_ring");
    uint32_t dlo = 0, dhi = 0;
    display_ring_frame_span(&dlo, &dhi);
    uint64_t glo = 0, ghi = 0;
    gpu_gp0_ring_frame_span(&glo, &ghi);
    const std::string esc = json_escaped(s_capture_wide_path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\",\"wide_ok\":%d,"
        "\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
        id, s_capture_frozen, s_capture_mark_frame, s_capture_mark_count, esc.c_str(), s_capture_wide_ok, dlo, dhi,
        static_cast<unsigned>(glo), static_cast<unsigned>(ghi), static_cast<unsigned long long>(s_frame_count));
}

}  // extern "C"
