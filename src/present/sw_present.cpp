/*
 * Turns the guest's display area into a shown frame. psx_present_frame reads the display info,
 * derives a frame shape and then splits: with OpenGL active the GL renderer shows the frame,
 * otherwise it is composed in a CPU pixel buffer, offered to a capture, copied to an SDL texture
 * and presented. Both paths share the present counters, the disabled-display flags, the movie
 * cutover state and a ring of frame records that a reader can follow without locks. The software
 * path creates its SDL objects on first need, so a window must be set before it can show anything.
 */
#include "gpu/ext/widescreen_hooks.h"
#include "gl/sw_present.h"
#include "state/rewind.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/gpu_timeline.h"
#include "disc/cdrom.h"
#include "hd/gpu_fmv_hd.h"
#include "gl/latency_ring.h"
#include "gl/video_telemetry_feed.h"
#include "gl/present_image_ring.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt_ring.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vblank.h"
#include "overlay/host_frame_count.h"
#include "widescreen/ws_projection_state.h"
#include "gl/present_host_hooks.h"
#include "mdec/mdec.h"
#include "state/frontend_hooks.h"
#include "machine/psx_cycles.h"
#include "netplay/netplay_state.h"
#include "osd/host_osd.h"
#include "gl/present_cadence.h"
#include "gl/present_shot.h"
#include "present/sw_scanlines.h"
#include "widescreen/widescreen.h"

extern "C" {
int g_video_scale = 1;
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_video_aa = 0;
int g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;
// Width of the logical canvas, recomputed by sw_present_apply_display_aspect; the destination
// rectangles are laid out in this space.
int g_logical_w = 640;
int g_video_depth24_trailing_margin = 8;
}

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

SDL_Window* s_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
// The allocated size, which can exceed the current picture; the source rectangle picks out the
// used part.
int sdl_texture_width = 0, sdl_texture_height = 0;
uint32_t* sdl_pixel_buf = nullptr;
// Counted in pixels, not bytes.
size_t sdl_pixel_buf_capacity = 0;
std::vector<uint32_t> black_pad;
// The filter last set on the texture: 1 nearest, 0 smooth, -1 unknown, which makes the next frame
// set it again.
int s_sw_scale_nearest = -1;

// Set once a disabled display has been blanked, so that the same black frame is not presented over
// and over.
bool s_disabled_frame_presented = false;
bool s_force_present_after_load = false;
PresentD24State s_d24{0, 0, 0};
// True once sdl_texture holds a complete picture; the two rectangles below say which part of it
// was drawn and where, for sw_present_hold_last.
bool s_sw_hold_valid = false;
SdlRect s_sw_hold_src{}, s_sw_hold_dst{};
PresentCounts s_counts{};

// When null, the display info comes from the GPU itself.
int (*s_display_source)(GpuDisplayInfo*) = nullptr;

// Present ring: each entry packed into relaxed atomic words plus a sequence word (odd while
// being written, 2 * index + 2 once complete), so the debug server's reader never races.
constexpr int kRingWords = 7;
std::atomic<uint32_t> s_ring_words[PRESENT_RING_SIZE][kRingWords];
std::atomic<uint64_t> s_ring_seq[PRESENT_RING_SIZE];
std::atomic<uint64_t> s_pres_ring_total{0};

int scale_limit() { return std::max(1, g_video_scale); }

bool ensure_pixels_for(size_t n) { return ensure_sdl_pixel_buf_capacity(n) != 0; }

// Hands the composed picture to a running capture, scaled to the requested size by nearest
// neighbour exactly as the headless read-out does, so both produce the same files.
void capture_store_argb(const uint32_t* argb, int w, int h) {
    if (!psx_capture_wants_readback()) return;
    int ow = 0, oh = 0;
    psx_capture_size(&ow, &oh);
    // Without a requested size the capture takes the picture's own, or 320 by 240 when there is no
    // picture either.
    if (ow <= 0 || oh <= 0) {
        ow = w > 0 ? w : 320;
        oh = h > 0 ? h : 240;
    }
    // Starts out black, so a call with a null picture still delivers a frame. The disabled display
    // relies on this to keep a capture running.
    std::vector<uint8_t> rgb(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 3, 0);
    if (argb && w > 0 && h > 0) {
        for (int y = 0; y < oh; ++y) {
            // Scaling 240 lines to 480 takes output rows 0 and 1 both from source row 0. The
            // product is made in 64 bits before the division.
            const uint32_t* src = argb + static_cast<size_t>(static_cast<int64_t>(y) * h / oh) * static_cast<size_t>(w);
            uint8_t* dst = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(ow) * 3;
            for (int x = 0; x < ow; ++x) {
                const uint32_t p = src[static_cast<int64_t>(x) * w / ow];
                dst[3 * x] = static_cast<uint8_t>(p >> 16);
                dst[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                dst[3 * x + 2] = static_cast<uint8_t>(p);
            }
        }
    }
    psx_capture_store_frame(rgb.data(), ow, oh);
}

// Takes a pending screenshot from what the renderer holds now (before the swap).
void software_present_capture(SDL_Renderer* renderer) {
    std::string path;
    // Taking the path is the test for a pending request; from here on every route must reach
    // present_shot_done, including a failed read.
    if (!present_shot_take(&path)) return;
    int w = 0, h = 0;
    uint8_t* rgb = sdl_video_read_pixels_rgb(renderer, &w, &h);
    const int ok = rgb && w >= 1 && h >= 1 ? present_shot_write_png(path.c_str(), rgb, w, h) : 0;
    std::free(rgb);
    present_shot_done(ok);
}

void show_blank() {
    // Counted before the renderer is checked, so the count is of blank frames asked for, even if
    // no window could show them.
    ++s_counts.blanks;
    if (ensure_sw_sdl_present() != 0) return;
    sdl_video_fill_logical_presentation(sdl_renderer);
    sdl_video_clear_black(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}

}  // namespace

extern "C" {

void sw_present_set_window(SDL_Window* window) { s_window = window; }
// The texture goes before the renderer that owns it, and the cadence code loses its pointer before
// the renderer is destroyed. The pixel buffer is kept for later use.
void sw_present_release(void) {
    sdl_video_destroy_texture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_width = sdl_texture_height = 0;
    present_cadence_set_sdl_renderer(nullptr);
    sdl_video_destroy_renderer(sdl_renderer);
    sdl_renderer = nullptr;
    s_window = nullptr;
}
void present_set_display_source(int (*source)(GpuDisplayInfo*)) { s_display_source = source; }
PresentCounts present_counts(void) { return s_counts; }
void present_force_after_load(void) { s_force_present_after_load = true; }

// Only the width is taken from the caller; the height is derived from it at the end. With an
// invalid ratio both values stay as they were.
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h) {
    if (!w || !h || num <= 0 || den <= 0) return;
    if (usable_w > 0 && usable_h > 0) {
        if (*w <= 0) {
            // The largest multiple of 240 lines that fits in two thirds of the desktop's height.
            *w = usable_h >= 720 ? num * (usable_h / 360) * 240 / den : num * 480 / den;
            if (*w < 640) *w = 640;
        }
        if (*w < 640) *w = 640;
        // Comes after the 640 minimum, so a narrower desktop wins over it.
        if (*w > usable_w) *w = usable_w;
        // Too tall for the desktop, so the width is derived from the height instead. For 4:3 in
        // 1920 by 1040, a width of 1920 would need 1440 lines; it becomes 1386, and the height
        // 1039.
        if (static_cast<int64_t>(den) * *w / num > usable_h) *w = num * usable_h / den;
    } else {
        if (*w <= 0) *w = num * 480 / den;
        if (*w < 640) *w = 640;
    }
    *h = den * *w / num;
}

void clamp_window_aspect(int* w, int* h, int num, int den) {
    int uw = 0, uh = 0;
    // If the desktop can't be measured, zero bounds select the branch that applies only the
    // minimum width.
    if (sdl_video_display_usable_bounds(0, nullptr, nullptr, &uw, &uh) != 0) uw = uh = 0;
    clamp_window_aspect_in(w, h, num, den, uw, uh);
}

// Returns 0 when the display mode is unknown. The mode's height is scaled by the window's pixel
// density and rounded: 1080 at density 1.5 gives 1620.
int psx_sdl_display_pixel_height(SDL_Window* window) {
    int display = sdl_video_window_display(window);
    if (display < 0) display = 0;
    SdlDisplayMode m{};
    if (sdl_video_current_mode(display, &m) != 0 || m.h <= 0) return 0;
    float d = window ? sdl_video_window_pixel_density(window) : 1.0f;
    if (d <= 0.0f) d = 1.0f;
    return static_cast<int>(static_cast<float>(m.h) * d + 0.5f);
}

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags) {
    // Only the value 1 asks for a renderer without vsync.
    return sdl_video_create_renderer(window, flags == 1 ? 0 : 1);
}

void sw_present_apply_display_aspect(void) {
    if (!sdl_renderer) return;
    const int s = scale_limit();
    // The canvas is 480 lines per scale step, with its width from the aspect ratio: scale 2 at
    // 16:9 gives 1706 by 960.
    int lw = s * g_video_aspect_num * 480 / std::max(1, g_video_aspect_den);
    if (lw < 1) lw = 640;
    g_logical_w = lw;
    sdl_video_set_logical_presentation(sdl_renderer, lw, s * 480);
}

int sw_present_adopt_renderer(SDL_Renderer* renderer) {
    // Stored first because the aspect call below works on sdl_renderer.
    sdl_renderer = renderer;
    present_cadence_set_sdl_renderer(renderer);
    sw_present_apply_display_aspect();
    return 0;
}

// Can be called for every frame: each object is created only if absent, and what was created
// before a failure is kept for the next try.
int ensure_sw_sdl_present(void) {
    if (!s_window) return -1;
    const int s = scale_limit();
    if (!sdl_renderer) {
        // SDL reads this hint when it creates a renderer, so it has to be set beforehand.
        sdl_video_set_hint("SDL_RENDER_DRIVER", "opengl", 0);
        const int vsync = present_effective_swap_interval() != 0;
        SDL_Renderer* r = sdl_video_create_renderer(s_window, vsync);
        if (!r) r = sdl_video_create_renderer(s_window, vsync);
        if (!r) {
            std::printf("corvantix: netplay SW present: SDL_CreateRenderer failed: %s\n", sdl_video_error());
            return -1;
        }
        sw_present_adopt_renderer(r);
    }
    if (!sdl_texture && ensure_sdl_present_texture(s * 640, s * 576) != 0) {
        std::printf("corvantix: netplay SW present: SDL_CreateTexture failed: %s\n", sdl_video_error());
        return -1;
    }
    if (!sdl_pixel_buf) {
        // A starting size only, limited to scale 4 to bound the memory; psx_present_frame enlarges
        // the buffer when a frame needs more.
        const size_t k = static_cast<size_t>(std::min(s, 4));
        if (!ensure_sdl_pixel_buf_capacity(640u * 576u * k * k)) {
            std::fprintf(stderr, "corvantix: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

int ensure_sdl_present_texture(int w, int h) {
    if (sdl_texture && sdl_texture_width >= w && sdl_texture_height >= h) return 0;
    // Neither side ever shrinks: 640 by 240 followed by 320 by 480 gives 640 by 480, so switching
    // between the two shapes does not recreate the texture each time.
    const int nw = std::max(w, sdl_texture_width), nh = std::max(h, sdl_texture_height);
    SDL_Texture* t = sdl_video_create_texture(sdl_renderer, nw, nh);
    if (!t) {
        std::fprintf(stderr, "corvantix: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, sdl_video_error());
        return -1;
    }
    sdl_video_set_texture_scale_mode(t, g_video_aa);
    // The old texture is destroyed only after the new one exists, so a failed creation leaves the
    // previous picture usable.
    sdl_video_destroy_texture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    // Forgets the remembered filter so that the next frame sets it on the new texture.
    s_sw_scale_nearest = -1;
    return 0;
}

int ensure_sdl_pixel_buf_capacity(size_t pixels) {
    if (sdl_pixel_buf && sdl_pixel_buf_capacity >= pixels) return 1;
    // The division keeps the byte count from overflowing. If the allocation fails, the old buffer
    // and its capacity remain valid.
    void* p = pixels <= SIZE_MAX / sizeof(uint32_t) ? std::realloc(sdl_pixel_buf, pixels * sizeof(uint32_t)) : nullptr;
    if (!p) {
        std::fprintf(stderr, "corvantix: failed to allocate %zu present pixels\n", pixels);
        return 0;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    sdl_pixel_buf_capacity = pixels;
    return 1;
}

void software_present_with_telemetry(SDL_Renderer* renderer) {
    // The screenshot includes whatever was drawn before this call, the on-screen messages among
    // it.
    software_present_capture(renderer);
    int ow = 0, oh = 0;
    sdl_video_render_output_size(renderer, &ow, &oh);
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, ow, oh, 0, 0);
    // The telemetry counts 0 as a failed swap; SDL2's present reports no status of its own
    // (negative: "unavailable"), so only a missing renderer is a failure.
    psx_video_telemetry_present(sdl_video_render_present(renderer) == 0 ? -1 : 0);
}

// Clears what belongs to one guest session; the window, renderer, texture and pixel buffer stay
// for the next.
void present_session_reset(void) {
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    s_sw_hold_valid = false;
    s_d24 = PresentD24State{0, 0, 0};
    s_counts = PresentCounts{};
    gpu_vblank_clear_deferred_present();
}

// A native picture is centred at 640 units per scale step. At scale 1 on an 853 wide canvas, x is
// 106 and w 640; 224 lines become 448 high at y 16. From 240 lines up the full height is used.
// Other pictures fill the canvas.
SdlRect present_sw_dest_rect(int native, int h, int limit, int logical_w) {
    SdlRect d{0, 0, logical_w, limit * 480};
    if (!native) return d;
    d.x = (logical_w - limit * 640) / 2;
    d.w = limit * 640;
    if (h <= 239) {
        int dh = h * limit * 480 / 240;
        if (dh < 1) dh = 1;
        d.h = dh;
        d.y = (limit * 480 - dh) / 2;
    }
    return d;
}

// Detects the start of a movie and asks for two black frames. recent3 and recent30 tell whether
// the MDEC worked within a short and a long window. A short stall clears only prev_mdec, so when
// decoding resumes saw_gap is still 0 and no new blanking starts; a long silence or a 15-bit frame
// sets saw_gap again.
void present_d24_track(PresentD24State* st, int is24, int recent3, int recent30) {
    if (!st) return;
    if (!is24) {
        // Leaving 24-bit mode also drops any black frames still owed.
        st->prev_mdec = 0;
        st->cutover_blank = 0;
        st->saw_gap = 1;
        return;
    }
    int started;
    if (recent30) {
        started = recent3 && st->saw_gap;
    } else {
        st->saw_gap = 1;
        started = recent3;
    }
    // prev_mdec limits this to the first active frame, otherwise the countdown would be refilled
    // while it runs.
    if (started && !st->prev_mdec) {
        st->cutover_blank = 2;
        st->saw_gap = 0;
    }
    st->prev_mdec = recent3 != 0;
}

PresentFrameShape present_frame_shape(const GpuDisplayInfo* info) {
    PresentFrameShape f{};
    if (!info) return f;
    const bool engaged = g_ws_engaged != 0;
    const int is24 = info->depth24 != 0;
    // A 24-bit display may report a separate frame height, which is preferred when set; other
    // frames use the display height.
    f.h = is24 && info->frame_height > 0 ? info->frame_height : info->height;
    f.native = (is24 || !engaged || gpu_ws_present_native_43()) ? 1 : 0;
    // All conditions must hold at once, the renderer's support included. A frame that misses one
    // keeps the plain display width.
    f.wide = !f.native && !is24 && engaged && ws_native_wide_active() && gr_wide_supported() ? 1 : 0;
    f.present_width = info->width + (f.wide ? ws_nw_extra() : 0);
    // Kinds as recorded in the ring: 1 native 4:3, 2 drawn wide, 3 the rest. compose_frame may
    // later change a 2 to 259.
    f.kind = f.native ? 1 : (f.wide ? 2 : 3);
    // With native widescreen chosen, a frame that is not drawn wide keeps its 4:3 shape.
    f.projection_wide = engaged && g_ws_native_wide != 0 ? 1 : 0;
    return f;
}

void present_frame_aspect(const PresentFrameShape* f, int* num, int* den) {
    const bool fixed43 = !f || f->native || (f->projection_wide && !f->wide);
    // A configured ratio that isn't positive falls back to 4:3, each part on its own.
    if (num) *num = fixed43 ? 4 : (g_video_aspect_num > 0 ? g_video_aspect_num : 4);
    if (den) *den = fixed43 ? 3 : (g_video_aspect_den > 0 ? g_video_aspect_den : 3);
}

void present_window_fit(int W, int H, int num, int den, int* x, int* y, int* w, int* h) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    // Tries the full width first and turns to the full height if that is too tall. For 4:3 in 1920
    // by 1080 the height would be 1440, so the picture becomes 1440 wide at x 240.
    const int hh = static_cast<int>(static_cast<int64_t>(W) * den / num);
    if (hh <= H) {
        *x = 0;
        *y = (H - hh) / 2;
        *w = W;
        *h = hh;
    } else {
        const int ww = static_cast<int>(static_cast<int64_t>(num) * H / den);
        *x = (W - ww) / 2;
        *y = 0;
        *w = ww;
        *h = H;
    }
}

namespace {

// Also used to rewrite an entry already committed, which is why it takes the index and leaves the
// total alone.
void ring_store(uint64_t idx, int kind, int width, int height, int present_width) {
    const size_t slot = static_cast<size_t>(idx % PRESENT_RING_SIZE);
    const uint32_t frame = static_cast<uint32_t>(psx_host_frame_count());
    const int64_t since = static_cast<int64_t>(frame);  // no widescreen tag stamp exists
    const uint32_t words[kRingWords] = {
        frame,
        (static_cast<uint32_t>(width) & 0xFFFFu) | (static_cast<uint32_t>(height) & 0xFFFFu) << 16,
        (static_cast<uint32_t>(present_width) & 0xFFFFu) | (static_cast<uint32_t>(ws_nw_offset()) & 0xFFFFu) << 16,
        (static_cast<uint32_t>(kind) & 0xFFFFu) | (static_cast<uint32_t>(ws_mode) & 0xFFu) << 16 |
            (static_cast<uint32_t>(gpu_ws_present_native_43()) & 0xFFu) << 24,
        since > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(since),
        0,
        0};
    s_ring_seq[slot].store(2 * idx + 1, std::memory_order_relaxed);
    // Keeps the odd sequence number ahead of the data: a reader that picks up one of the new words
    // will also see that the entry changed.
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kRingWords; ++i) s_ring_words[slot][i].store(words[i], std::memory_order_relaxed);
    // The release store publishes the words above together with the even number.
    s_ring_seq[slot].store(2 * idx + 2, std::memory_order_release);
}

}  // namespace

uint64_t present_ring_commit(int kind, int width, int height, int present_width) {
    // A plain load and a later store are enough because there is a single writer; two presenting
    // threads would claim the same index.
    const uint64_t idx = s_pres_ring_total.load(std::memory_order_relaxed);
    ring_store(idx, kind, width, height, present_width);
    // Advanced after the entry is complete, so a reader that sees the new total finds the record
    // already written.
    s_pres_ring_total.store(idx + 1, std::memory_order_release);
    return idx;
}

uint64_t present_ring_total(void) { return s_pres_ring_total.load(std::memory_order_acquire); }

int present_ring_read(uint64_t index, PresentRingEntry* out) {
    if (!out) return 0;
    const size_t slot = static_cast<size_t>(index % PRESENT_RING_SIZE);
    // The number belongs to one index, not just to its slot: index 5 expects 12. Once the slot is
    // reused for a later index the number differs and the old entry is reported as gone.
    const uint64_t want = 2 * index + 2;
    if (s_ring_seq[slot].load(std::memory_order_acquire) != want) return 0;
    uint32_t w[kRingWords];
    for (int i = 0; i < kRingWords; ++i) w[i] = s_ring_words[slot][i].load(std::memory_order_relaxed);
    // Keeps the second sequence check behind the word reads. If the writer came by in between, the
    // numbers differ and the mixed copy is thrown away.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s_ring_seq[slot].load(std::memory_order_relaxed) != want) return 0;
    PresentRingEntry e{};
    e.frame = w[0];
    e.display_w = static_cast<uint16_t>(w[1]);
    e.display_h = static_cast<uint16_t>(w[1] >> 16);
    e.present_w = static_cast<uint16_t>(w[2]);
    e.native_wide_offset = static_cast<uint16_t>(w[2] >> 16);
    e.kind = static_cast<uint16_t>(w[3]);
    e.ws_game_mode = static_cast<uint8_t>(w[3] >> 16);
    e.native43 = static_cast<uint8_t>(w[3] >> 24);
    e.frames_since_tag = static_cast<int32_t>(w[4]);
    e.gte_prev_verts = static_cast<uint16_t>(w[5]);
    e.ovh_prev = static_cast<uint16_t>(w[5] >> 16);
    e.bg_match = static_cast<uint8_t>(w[6]);
    *out = e;
    return 1;
}

// Writes tightly packed ARGB rows and returns 1 with the size actually produced, which may be
// unscaled even when a scale was asked for. Capacity is in pixels; a buffer too small for the
// plain picture gives 0.
int present_compose_software(const GpuDisplayInfo* info, uint32_t* out, size_t capacity, int scale, int* w, int* h) {
    if (!info || !out) return 0;
    const int dw = info->width, dh = info->height;
    if (dw <= 0 || dh <= 0) return 0;
    if (info->depth24) {
        const int fh = info->frame_height > 0 ? info->frame_height : dh;
        // The frame height and display height can differ, so the buffer must hold the taller of
        // the two.
        if (capacity < static_cast<size_t>(dw) * static_cast<size_t>(std::max(fh, dh))) return 0;
        if (gpu_depth24_stage_scanout(info, out, static_cast<unsigned>(dw),
                                      static_cast<unsigned>(g_video_depth24_trailing_margin)) &&
            dw >= 8 && s_d24.cutover_blank > 0) {
            // One owed black frame is used up only when a scanout succeeded. The picture is then
            // painted over, so the movie's first frames stay hidden while the size remains that of
            // a normal frame.
            --s_d24.cutover_blank;
            std::fill(out, out + static_cast<size_t>(dw) * static_cast<size_t>(fh), kOpaqueBlack);
        }
        if (w) *w = dw;
        if (h) *h = fh;
        return 1;
    }
    // The scaled picture is tried only if it fits, with its pitch in bytes. If the renderer draws
    // nothing, the code goes on to the 1x path below.
    if (scale >= 2 && capacity >= static_cast<size_t>(dw) * dh * scale * scale &&
        gr_render_display_hires(out, scale * dw * 4, info->display_x, info->display_y, dw, dh) > 0) {
        // The renderer's scaled picture is raw: the screen model maps it here as the 1x picture
        // below is mapped pixel by pixel, so the window shows it at every scale.
        gpu_display_apply_screen_colour(out, static_cast<size_t>(dw) * dh * scale * scale);
        if (w) *w = dw * scale;
        if (h) *h = dh * scale;
        return 1;
    }
    if (capacity < static_cast<size_t>(dw) * static_cast<size_t>(dh)) return 0;
    for (int row = 0; row < dh; ++row) {
        uint32_t* dst = out + static_cast<size_t>(row) * static_cast<size_t>(dw);
        for (int col = 0; col < dw; ++col)
            dst[col] = gpu_display_pixel_argb(info, static_cast<unsigned>(col), static_cast<unsigned>(row));
    }
    if (w) *w = dw;
    if (h) *h = dh;
    return 1;
}

/* A display that refreshes faster than the game gets extra frames between two guest frames: the
 * renderer learns this frame's span (it starts now, the next one is one guest period away) and the
 * display's refresh period. Within 2 % of the guest rate there is no room for one. */
void present_display_rate_timing(uint64_t now_ns, double guest_period_ms, double host_refresh_hz) {
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(guest_period_ms > 0.0) || !(host_refresh_hz > 0.0)) return;
    const double host_period_ms = 1000.0 / host_refresh_hz;
    // For a guest period of 16.67 ms the limit is 16.33: a 60 Hz display at 16.67 is turned away,
    // a 120 Hz one at 8.33 is used.
    if (host_period_ms > guest_period_ms * 0.98) return;
    const uint64_t guest_ns = static_cast<uint64_t>(guest_period_ms * 1e6);
    const uint64_t host_ns = static_cast<uint64_t>(host_period_ms * 1e6);
    gl_renderer_set_display_rate_timing(now_ns, now_ns + guest_ns, host_ns);
}

namespace {

/* Composes the frame into the pixel buffer: the native-wide surface when the frame is wide (at
 * the renderer's scale), else the display area (at `scale` when above 1). A wide surface that
 * renders nothing falls back to the display area and the ring entry says so (kind 259). */
int compose_frame(const GpuDisplayInfo& info, const PresentFrameShape& f, uint64_t ring_idx, int scale, int* width,
                  int* height) {
    if (f.wide) {
        const int s = std::max(1, gr_scale());
        const int pw = f.present_width * s, ph = f.h * s;
        // The buffer is not enlarged here. If the caller made it too small, the frame takes the
        // fallback instead of writing past the end.
        if (sdl_pixel_buf_capacity >= static_cast<size_t>(pw) * static_cast<size_t>(ph) &&
            gr_render_wide_display(sdl_pixel_buf, pw * 4, info.display_x, info.display_y, f.h) > 0) {
            gpu_display_apply_screen_colour(sdl_pixel_buf, static_cast<size_t>(pw) * static_cast<size_t>(ph));
            *width = pw;
            *height = ph;
            return 1;
        }
        // Overwrites the entry under the same index, so the ring total still counts one frame, now
        // with the plain width.
        ring_store(ring_idx, 259, info.width, f.h, info.width);
        scale = 1;
    }
    return present_compose_software(&info, sdl_pixel_buf, sdl_pixel_buf_capacity, scale, width, height);
}

/* The present step with the OpenGL renderer: the VRAM surface or the native-wide surface for a
 * 15-bit display, the composed CPU image for a 24-bit one (the HD movie layer may replace it) and
 * for a wide frame whose surface the renderer does not hold, a blank frame for a disabled
 * display. The swap feeds a running capture, so a disabled display keeps presenting while one
 * wants pictures. */
void gl_present_step(const GpuDisplayInfo& info, int is24, const PresentFrameShape& f) {
    if (info.disabled || info.width <= 0 || info.height <= 0) {
        present_ring_commit(0, info.width, info.height, 0);
        // A disabled display is blanked once, then left alone unless a state load or a capture
        // needs another present.
        if (!s_disabled_frame_presented || s_force_present_after_load || psx_capture_wants_readback()) {
            s_disabled_frame_presented = true;
            s_force_present_after_load = false;
            ++s_counts.blanks;
            gl_renderer_present_blank();
        }
        return;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    // Committed before anything is drawn, because compose_frame needs the index to correct the
    // entry.
    const uint64_t ring_idx = present_ring_commit(f.kind, info.width, f.h, f.present_width);
    gl_renderer_note_present_depth24(is24);
    // The common 15-bit case stays on the GPU: no CPU pixels are composed.
    if (!is24 && !f.wide) {
        present_display_rate_timing(rt_now_ns(), g_guest_frame_period_ms, g_host_refresh_hz);
        gl_renderer_present_vram(info.display_x, info.display_y, f.present_width, info.height, g_video_aa,
                                 f.native || f.projection_wide);
        netplay_note_present();
        ++s_counts.presents;
        return;
    }
    if (f.wide && gl_renderer_present_wide_fbo(info.display_x, info.display_y, info.height, g_video_aa)) {
        netplay_note_present();
        ++s_counts.presents;
        return;
    }
    // A wide frame without its surface is read from the renderer's CPU copy of VRAM.
    if (f.wide) gl_renderer_sync_cpu();
    // A wide surface is composed at the renderer's scale, so both sides of the buffer grow by it:
    // scale 2 needs four times the pixels.
    const int s = f.wide ? std::max(1, gr_scale()) : 1;
    if (!ensure_pixels_for(static_cast<size_t>(f.present_width) * static_cast<size_t>(std::max(f.h, info.height)) *
                           static_cast<size_t>(s) * static_cast<size_t>(s))) {
        ++s_counts.skipped;
        return;
    }
    int width = 0, height = 0;
    if (!compose_frame(info, f, ring_idx, 1, &width, &height)) {
        ++s_counts.skipped;
        return;
    }
    // Stamps the frame with the guest clock and the disc and decoder positions, by which the HD
    // movie layer can match it.
    FmvHdTimeline t{};
    t.guest_cycle = psx_get_cycle_count();
    t.epoch = psx_frontend_timeline_epoch();
    t.decode_serial = mdec_get_decode_count();
    t.frame_count = psx_host_frame_count();
    t.stream_generation = cdrom_get_stream_generation();
    t.stream_start_lba = cdrom_get_stream_start_lba();
    t.delivered_lba = cdrom_get_delivered_lba();
    gl_renderer_present(sdl_pixel_buf, width, height, g_video_aa, f.native, 0, &t);
    netplay_note_present();
    ++s_counts.presents;
}

}  // namespace

namespace {
// A pause asked for the window image to be kept (every pause shows the frame it stopped on).
bool s_pause_hold = false;
}  // namespace

void psx_present_frame_for_pause(void) {
    // Stays set after this frame, so presents made during the pause keep the image too, until
    // psx_present_pause_hold_end.
    s_pause_hold = true;
    psx_present_frame();
}

void psx_present_pause_hold_end(void) { s_pause_hold = false; }

// Shows the last software picture again without reading guest state; the texture still holds its
// pixels. Returns 0 if there is none. The messages are drawn anew, so they can change over a still
// picture.
int sw_present_hold_last(void) {
    if (!s_sw_hold_valid || !sdl_renderer || !sdl_texture) return 0;
    sdl_video_fill_logical_presentation(sdl_renderer);
    sdl_video_clear_black(sdl_renderer);
    sdl_video_render_texture(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
    return 1;
}

void psx_present_frame(void) {
    GpuDisplayInfo info{};
    if (s_display_source) s_display_source(&info);
    else gpu_get_display_info(&info);

    const int is24 = info.depth24 != 0;
    // Runs before the paths split, so movie starts are followed with either renderer and on
    // skipped frames. The decoder is asked only in 24-bit mode.
    present_d24_track(&s_d24, is24, is24 ? mdec_recently_active(3) : 0, is24 ? mdec_recently_active(30) : 0);
    const PresentFrameShape f = present_frame_shape(&info);
    if (g_gl_active) {
        // The first present after a state load shows the loaded VRAM: what the CPU copy still
        // queues for the GL surfaces is drawn and uploaded first.
        if (s_force_present_after_load) gl_renderer_flush_cpu_uploads();
        // The held window image costs a copy of the window each present: it is kept while rewind
        // may open its browser, and while a pause shows the frame it stopped on.
        gl_renderer_set_hold_capture(psx_rewind_enabled() || s_pause_hold);
        gl_renderer_screen_model_sync();
        gl_present_step(info, is24, f);
        return;
    }

    if (info.disabled || info.width <= 0 || info.height <= 0) {
        present_ring_commit(0, info.width, info.height, 0);
        // A capture gets a black frame each time, even when the window was already blanked and is
        // not presented again.
        capture_store_argb(nullptr, 0, 0);
        if (!s_disabled_frame_presented || s_force_present_after_load) {
            s_disabled_frame_presented = true;
            s_force_present_after_load = false;
            show_blank();
        }
        return;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;

    // Room for the larger of the two scales, as the wide surface uses the renderer's and the
    // display area the window's. Renderer 2 and window 3 give 9 times the pixels.
    const int s = std::min(std::max(gr_scale(), g_video_scale), 4);
    const size_t ss = s >= 2 ? static_cast<size_t>(s) * static_cast<size_t>(s) : 1u;
    if (!ensure_pixels_for(static_cast<size_t>(f.present_width) * static_cast<size_t>(std::max(f.h, info.height)) * ss)) {
        ++s_counts.skipped;
        return;
    }
    const uint64_t ring_idx = present_ring_commit(f.kind, info.width, f.h, f.present_width);

    int width = 0, height = 0;
    // 24-bit pictures are composed at 1x and enlarged by the texture stretch.
    const int compose_scale = (!is24 && g_video_scale >= 2) ? g_video_scale : 1;
    if (!compose_frame(info, f, ring_idx, compose_scale, &width, &height)) {
        ++s_counts.skipped;
        return;
    }
    // Done before scanlines, messages and the window are dealt with, so captured files show the
    // bare picture and are produced even if SDL can't present.
    capture_store_argb(sdl_pixel_buf, width, height);
    present_image_ring_note_argb(sdl_pixel_buf, width, height, width);

    if (ensure_sw_sdl_present() != 0) {
        ++s_counts.skipped;
        return;
    }
    const int limit = scale_limit();
    const uint64_t t0 = psx_telemetry_counter();
    // Scanlines: the picture gets the window's rows per display line, the gaps darkened.
    const uint32_t* shown = sdl_pixel_buf;
    // Picks the guest line count behind the composed rows: 480 rows for a frame of 240 give 240
    // lines, each two rows high. If the height is no multiple, the display height is used.
    const int lines = f.h > 0 && height % f.h == 0 ? f.h : info.height;
    if (g_video_scanlines && lines > 0) {
        // Static so that its memory is reused from frame to frame; shown points into it until the
        // upload below.
        static std::vector<uint32_t> s_scan;
        int ow = 0, oh = 0;
        sdl_video_render_output_size(sdl_renderer, &ow, &oh);
        const int rows = sw_scanline_rows_per_line(lines, oh);
        // A result of 0 leaves the plain picture and its height in place.
        if (const int sh = sw_scanlines_build(sdl_pixel_buf, width, height, lines, rows, g_video_scanline_strength, &s_scan)) {
            shown = s_scan.data();
            height = sh;
        }
    }
    // A picture that reaches the full 576 lines per scale step gets no extra row.
    const bool pad_row = height < limit * 576;
    if (ensure_sdl_present_texture(width, pad_row ? height + 1 : height) != 0) {
        ++s_counts.skipped;
        return;
    }
    sdl_video_update_texture(sdl_texture, 0, 0, width, height, shown, width * 4);
    gpu_timeline_note(6, 3, info.display_y << 16 | info.display_x);
    if (pad_row) {
        // One black row below the picture so smooth scaling never samples stale texels.
        if (black_pad.size() < static_cast<size_t>(width)) black_pad.assign(static_cast<size_t>(width), kOpaqueBlack);
        sdl_video_update_texture(sdl_texture, 0, height, width, 1, black_pad.data(), width * 4);
    }
    const SdlRect src{0, 0, width, height};
    const SdlRect dst = present_sw_dest_rect(f.native, f.h, limit, g_logical_w);
    // Movies are always shown with sharp pixels; other pictures follow the smoothing setting.
    const int nearest = (is24 || !g_video_aa) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        sdl_video_set_texture_scale_mode(sdl_texture, !nearest);
        s_sw_scale_nearest = nearest;
    }
    sdl_video_fill_logical_presentation(sdl_renderer);
    sdl_video_clear_black(sdl_renderer);
    sdl_video_render_texture(sdl_renderer, sdl_texture, &src, &dst);
    host_osd_draw_sdl(sdl_renderer);
    // Recorded only now that the texture holds the finished picture, so a frame skipped earlier
    // never marks unfinished contents as valid.
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = true;
    // Marks 2 and 3 enclose the present call, so their distance is the time spent in it.
    latency_ring_mark(2);
    software_present_with_telemetry(sdl_renderer);
    latency_ring_mark(3);
    netplay_note_present();
    ++s_counts.presents;

    // A present slower than 250 ms, more than twice, turns the renderer's vsync off for good.
    const uint64_t t1 = psx_telemetry_counter();
    const uint64_t freq = psx_telemetry_frequency();
    // Both sides are multiplied out to avoid a division. The clock started after composing, so the
    // time covers scanlines, upload and present.
    if (!psx_present_vsync_disabled() && freq && t1 > t0 && (t1 - t0) * 1000 > 250 * freq) {
        // Vsync is recorded as off only if the renderer accepted the change; otherwise the next
        // slow present tries again.
        if (psx_present_note_slow() > 2 && sdl_video_set_render_vsync(sdl_renderer, 0) == 0) psx_present_disable_vsync();
    }
}

}  // extern "C"
