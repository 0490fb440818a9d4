// The display ring and its commands. Recording runs on the emulation thread at the vblank;
// readers run inside the debug poll on the same thread.
#include "debug/display_ring.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/capture_mark.h"
#include "machine/debug_hooks.h"
#include "debug/debug_png.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "machine/gpu_timeline.h"
#include "debug/slot_span.h"
#include "gl/gl_renderer.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/gpu.h"

namespace {

// Keeps a history of video memory, one whole 1024 by 512 copy per recorded frame, and turns a held
// frame into a PNG or a raw dump when a client asks. The recorder passes the mode, arming and
// freeze checks, allocates one block for all slots, then fills the slot picked by frame number
// modulo the slot count. The get and aux commands share lookup, which validates the request, syncs
// the render thread and only then touches a slot. A slot counts only while its valid flag is set,
// and the recorder sets that last.
constexpr size_t kSlotWords = 1024u * 512u;

enum Mode { kUndecided = -1, kOff = 0, kOn = 1, kAuto = 2 };

// The pixels pointer is a window into s_block, so a slot never frees it; the block is released as
// a whole.
struct Slot {
    int32_t frame;
    uint8_t valid;
    GpuDisplayInfo display;
    uint16_t* pixels;
};

int s_mode = kUndecided;
int s_armed = 0;  // a display ring command was asked
uint16_t* s_block = nullptr;
Slot s_slots[DISPLAY_RING_SLOTS];

void decide() {
    if (s_mode != kUndecided) return;
    const char* e = std::getenv("PSX_DISPLAY_RING");
    s_mode = (!e || !e[0]) ? kAuto : e[0] == '0' ? kOff : kOn;
}

const Slot* find(int frame) {
    // Frames 6 and 70 share slot 6 (70 % 64 = 6), so the stored number must match too: once 70 is
    // recorded, asking for 6 yields null.
    const Slot& s = s_slots[static_cast<unsigned>(frame) % DISPLAY_RING_SLOTS];
    return s.valid && s.frame == frame ? &s : nullptr;
}

// Shared checks of display_ring_get and _aux, in the reply's order; null after an error reply.
const Slot* lookup(int id, const char* line, int* frame, std::string* path) {
    *frame = json_get_int(line, "frame", -1);
    // A negative frame gets the same reply as an absent one, since -1 is the default.
    if (*frame < 0) {
        debug_server_send_error(id, "missing frame");
        return nullptr;
    }
    if (!json_get_string(line, "path", path)) {
        debug_server_send_error(id, "missing path");
        return nullptr;
    }
    // The recorder hands slot pixels to a deferred peek, so this sync has to come before any slot
    // is read.
    gl_renderer_render_thread_sync("display_ring");
    if (!s_block) {
        debug_server_send_error(id, "display ring not started");
        return nullptr;
    }
    const Slot* s = find(*frame);
    if (!s) debug_server_send_error(id, "frame not in display ring");
    return s;
}

}  // namespace

extern "C" {

void debug_server_record_display_frame(void) {
    decide();
    if (s_mode == kOff || debug_capture_frozen()) return;
    // Nobody reads the ring before a client asks for it: spare the 1 MiB copy per vblank until
    // then (at headless speed it cost a third of the frame rate).
    if (s_mode == kAuto && !s_armed) return;
    if (!s_block) {
        s_block = static_cast<uint16_t*>(std::calloc(DISPLAY_RING_SLOTS * kSlotWords, sizeof(uint16_t)));
        // A failed allocation leaves s_block null, so the next vblank tries again.
        if (!s_block) return;
        for (int i = 0; i < DISPLAY_RING_SLOTS; ++i) s_slots[i].pixels = s_block + static_cast<size_t>(i) * kSlotWords;
    }
    const int32_t frame = static_cast<int32_t>(s_frame_count);
    Slot& s = s_slots[static_cast<uint32_t>(frame) % DISPLAY_RING_SLOTS];
    s.frame = frame;
    // Cleared before the early returns below: if the display is off at frame 64, slot 0 becomes
    // empty rather than showing frame 0's picture under a new number.
    s.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return;
    // Packs x into the low half and y into the high half: x 320, y 240 gives 0x00F00140.
    gpu_timeline_note(GPU_TL_DISP_CAPTURE, 0, static_cast<int32_t>((d.display_x & 0xFFFF) | (d.display_y << 16)));
    s.display = d;
    // A 24-bit display skips the peek altogether; it and a peek that returns 0 both take the copy
    // from gpu_get_vram.
    if (d.depth24 || !gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, s.pixels)) {
        const uint16_t* vram = gpu_get_vram();
        if (!vram) return;
        std::memcpy(s.pixels, vram, kSlotWords * sizeof(uint16_t));
    }
    s.valid = 1;
}

int display_ring_arm(void) {
    decide();
    if (s_mode != kAuto || s_armed) return 0;
    s_armed = 1;
    return 1;
}

int display_ring_armed(void) {
    decide();
    return s_mode == kOn || (s_mode == kAuto && s_armed);
}

int display_ring_frame_span(uint32_t* oldest, uint32_t* newest) {
    const SlotSpan span = slot_span(s_slots, [](const Slot& s) { return static_cast<uint32_t>(s.frame); });
    if (oldest) *oldest = span.lo;
    if (newest) *newest = span.hi;
    return span.count;
}

void handle_display_ring_stats(int id, const char*) {
    // Unlike get and aux, this replies ok even when nothing has been recorded yet.
    gl_renderer_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    const int n = display_ring_frame_span(&lo, &hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
                          DISPLAY_RING_SLOTS, n, lo, hi);
}

void handle_display_ring_get(int id, const char* line) {
    int frame = 0;
    std::string path;
    const Slot* s = lookup(id, line, &frame, &path);
    if (!s) return;
    // The recorder rejects sizes of zero or less, so after these caps the buffer holds between 3
    // and 983040 bytes (640 * 512 * 3).
    const int w = s->display.width < 640 ? s->display.width : 640;
    const int h = s->display.height < 512 ? s->display.height : 512;
    auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 3));
    if (!rgb) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
            // Decodes with the display description saved beside the pixels, so the picture does
            // not depend on the current display state.
            gpu_display_pixel_rgb_in(s->pixels, &s->display, static_cast<unsigned>(x), static_cast<unsigned>(y), p, p + 1,
                                     p + 2);
        }
    const int r = debug_png_save(path.c_str(), nullptr, rgb, w, h);
    std::free(rgb);
    if (r != 0) {
        debug_server_send_error(id, r == -3 ? "png encode failed" : debug_dump_error_text(r, "cannot open file"));
        return;
    }
    const std::string esc = json_escaped(path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}", id,
                          frame, esc.c_str(), static_cast<unsigned>(w), static_cast<unsigned>(h), s->display.depth24 ? 1 : 0);
}

void handle_display_ring_aux(int id, const char* line) {
    int frame = 0;
    std::string path;
    const Slot* s = lookup(id, line, &frame, &path);
    if (!s) return;
    // Dumps all of video memory, not just the displayed area, low byte first whatever the host's
    // byte order: 0x7C1F becomes 1F 7C.
    std::string bytes(kSlotWords * 2, '\0');
    for (size_t i = 0; i < kSlotWords; ++i) {
        bytes[i * 2] = static_cast<char>(s->pixels[i] & 0xFF);
        bytes[i * 2 + 1] = static_cast<char>(s->pixels[i] >> 8);
    }
    const int r = debug_dump_write_file(path.c_str(), nullptr, bytes);
    if (r != 0) {
        debug_server_send_error(id, debug_dump_error_text(r, "cannot open file"));
        return;
    }
    const std::string esc = json_escaped(path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, esc.c_str(),
                          static_cast<unsigned>(kSlotWords));
}

void display_ring_reset_for_test(void) {
    s_mode = kUndecided;
    s_armed = 0;
    // Slot pointers are dropped along with the block they point into; the next recording allocates
    // and assigns them afresh.
    for (Slot& s : s_slots) {
        s.valid = 0;
        s.pixels = nullptr;
    }
    std::free(s_block);
    s_block = nullptr;
}

}  // extern "C"
