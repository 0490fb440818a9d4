/*
 * Wraps SDL2's video, window, renderer, OpenGL and event-queue calls in a C interface whose
 * functions check their inputs and turn SDL's results into plain ints, pointers and small structs.
 * Control runs from an init function to window creation, then either to a renderer with streaming
 * textures or to an OpenGL context, whose attributes have to be set before the window exists. The
 * event loop hands SDL events to a caller's sink, and the push functions feed synthetic events
 * into that same queue. File-wide state is the synthetic display in s_test, which answers several
 * display queries in place of SDL, and the count of drained events.
 */
#include "platform/sdl_video.h"
#include "platform/sdl_virtual_pad.h"

#include <SDL.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Synthetic display for tests. While `on` is set, the window's display index, usable bounds,
// current and desktop mode and mode list come from here without asking SDL.
struct TestDisplay {
    bool on = false;
    // Serves both as the usable area, placed at 0,0, and as the size of the current mode; zero or
    // less in either makes the usable-bounds query fail.
    int usable_w = 0, usable_h = 0;
    // Hz; zero or less makes the current and desktop mode queries fail.
    float refresh = 0.0f;
    std::vector<SdlDisplayMode> modes;
};
TestDisplay s_test;

// Each output may be null. The result is always 0, so callers can return it directly as their
// success code.
int put_rect(const SDL_Rect& r, int* x, int* y, int* w, int* h) {
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    return 0;
}

SdlDisplayMode from_sdl(const SDL_DisplayMode& m) { return {m.w, m.h, static_cast<float>(m.refresh_rate)}; }

}  // namespace

extern "C" {

// The text is SDL's own buffer for the calling thread and later SDL errors overwrite it, so copy
// it to keep it.
const char* sdl_video_error(void) {
    const char* e = SDL_GetError();
    return e ? e : "";
}

// At normal priority SDL lets an environment variable of the same name win; override priority
// beats the environment too.
void sdl_video_set_hint(const char* name, const char* value, int override_env) {
    if (!name || !value) return;
    SDL_SetHintWithPriority(name, value, override_env ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
}

// True as soon as either subsystem is up, so it does not prove that video itself is running.
int sdl_video_was_init(void) { return SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0; }

namespace {
// SDL_Init of `flags`, tried again for about two seconds while SDL lands on an invisible fallback
// driver: a display server that is busy can refuse a connection for a moment (seen under load),
// and a start-up that gave up at once would leave a game running with no window.
int init_reaching_display(Uint32 flags, bool want_display) {
    // Attempts 0 to 8 make nine tries with eight waits of 250 ms between them, hence the two
    // seconds. The last try is accepted even on a fallback driver and still returns 0, so a caller
    // that must be visible has to ask sdl_video_invisible_fallback afterwards.
    for (int attempt = 0;; ++attempt) {
        // A failure of SDL_Init itself is not retried; only a start that succeeded on an invisible
        // driver is.
        if (SDL_Init(flags) != 0) return -1;
        if (!want_display || !sdl_video_invisible_fallback() || attempt == 8) {
            sdl_virtual_pad_attach_if_asked();
            return 0;
        }
        // SDL picks its video driver when the subsystem starts, so it has to be shut down before
        // another SDL_Init can choose a different one.
        SDL_QuitSubSystem(flags);
        SDL_Delay(250);
    }
}
}  // namespace

// Makes a single try and accepts whichever driver SDL picks, invisible ones included;
// sdl_video_init_for_window is the variant that waits for a real display.
int sdl_video_init(int video_only) {
    if (SDL_Init(video_only ? SDL_INIT_VIDEO : (SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) != 0) return -1;
    sdl_virtual_pad_attach_if_asked();
    return 0;
}

int sdl_video_init_for_window(int video_only) {
    return init_reaching_display(video_only ? SDL_INIT_VIDEO : (SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), true);
}

// Shuts down every SDL subsystem whatever its reference count, unlike
// sdl_video_quit_launcher_subsystems, which gives back only its own flags.
void sdl_video_quit(void) { SDL_Quit(); }

// Returns the driver's name when SDL ended up on one that shows nothing, else null. Null also
// covers video not being started, because there is no current driver then.
const char* sdl_video_invisible_fallback(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return nullptr;
    // A driver named in the hint was asked for and is no fallback. The hint may be a
    // comma-separated list, so a substring match is used: with "x11,dummy" chosen, landing on
    // dummy counts as intended.
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (chosen && std::strstr(chosen, driver)) return nullptr;
    return driver;
}

SDL_Window* sdl_video_create_window(const char* title, int w, int h, unsigned flags) {
    Uint32 f = 0;
    if (flags & SDL_VIDEO_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (flags & SDL_VIDEO_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
    else f |= SDL_WINDOW_SHOWN;
    if (flags & SDL_VIDEO_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
    if (flags & SDL_VIDEO_WINDOW_HIGH_PIXEL_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (flags & SDL_VIDEO_WINDOW_VULKAN) f |= SDL_WINDOW_VULKAN;
    return SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, f);
}

// SDL keeps GL attributes globally and reads them when a window and its context are created, so
// call this before sdl_video_create_window. They stay in force for later windows until
// overwritten.
void sdl_video_gl_core_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Replaces a core-profile 3.3 request left by the other attribute functions. The profile mask goes
// back to 0, meaning no particular profile, since profiles do not exist for version 2.1.
void sdl_video_gl_2d_renderer_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

// Both outputs are written unconditionally and must not be null; a null window gives 0 by 0.
void sdl_video_gl_drawable_size(SDL_Window* window, int* w, int* h) {
    *w = *h = 0;
    if (window) SDL_GL_GetDrawableSize(window, w, h);
}

void sdl_video_destroy_window(SDL_Window* window) {
    if (window) SDL_DestroyWindow(window);
}

void sdl_video_window_size(SDL_Window* window, int* w, int* h) {
    int a = 0, b = 0;
    if (window) SDL_GetWindowSize(window, &a, &b);
    if (w) *w = a;
    if (h) *h = b;
}

void sdl_video_window_size_in_pixels(SDL_Window* window, int* w, int* h) {
    int a = 0, b = 0;
    if (window) SDL_GetWindowSizeInPixels(window, &a, &b);
    if (w) *w = a;
    if (h) *h = b;
}

// Pixels per window unit, taken from the widths alone: a window 800 units wide backed by 1600
// pixels gives 2.0. A null window or a zero width gives 1.0, so callers can divide by the result.
float sdl_video_window_pixel_density(SDL_Window* window) {
    int w = 0, h = 0, pw = 0, ph = 0;
    sdl_video_window_size(window, &w, &h);
    sdl_video_window_size_in_pixels(window, &pw, &ph);
    if (w <= 0 || pw <= 0) return 1.0f;
    return static_cast<float>(pw) / static_cast<float>(w);
}

int sdl_video_window_shown(SDL_Window* window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) && !(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);
}

int sdl_video_set_window_icon(SDL_Window* window, const uint8_t* rgba, int w, int h) {
    if (!window || !rgba || w <= 0 || h <= 0) return -1;
    // The surface only borrows the caller's pixels, and the const_cast is needed because SDL's
    // parameter is not const. RGBA32 means the bytes R, G, B, A in memory order on either
    // endianness, with rows packed at w * 4 bytes.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    if (!s) return -1;
    SDL_SetWindowIcon(window, s);
    // SDL_SetWindowIcon keeps its own copy, so the surface can go now and the caller may release
    // its pixels after the return.
    SDL_FreeSurface(s);
    return 0;
}

// A null window reports every flag as 0, which includes not bordered.
SdlWindowFlags sdl_video_window_flags(SDL_Window* window) {
    SdlWindowFlags r{};
    if (!window) return r;
    const Uint32 f = SDL_GetWindowFlags(window);
    r.maximized = (f & SDL_WINDOW_MAXIMIZED) != 0;
    // SDL stores the opposite flag, so this one is inverted.
    r.bordered = (f & SDL_WINDOW_BORDERLESS) == 0;
    r.resizable = (f & SDL_WINDOW_RESIZABLE) != 0;
    // SDL's desktop-fullscreen flag contains this bit, so both kinds of fullscreen count.
    r.fullscreen = (f & SDL_WINDOW_FULLSCREEN) != 0;
    return r;
}

int sdl_video_window_position(SDL_Window* window, int* x, int* y) {
    if (!window) return -1;
    SDL_GetWindowPosition(window, x, y);
    return 0;
}

int sdl_video_restore_window(SDL_Window* window) {
    if (!window) return -1;
    SDL_RestoreWindow(window);
    return 0;
}
int sdl_video_maximize_window(SDL_Window* window) {
    if (!window) return -1;
    SDL_MaximizeWindow(window);
    return 0;
}
int sdl_video_set_window_bordered(SDL_Window* window, int on) {
    if (!window) return -1;
    SDL_SetWindowBordered(window, on ? SDL_TRUE : SDL_FALSE);
    return 0;
}
int sdl_video_set_window_resizable(SDL_Window* window, int on) {
    if (!window) return -1;
    SDL_SetWindowResizable(window, on ? SDL_TRUE : SDL_FALSE);
    return 0;
}
int sdl_video_set_window_position(SDL_Window* window, int x, int y) {
    if (!window) return -1;
    SDL_SetWindowPosition(window, x, y);
    return 0;
}
int sdl_video_set_window_size(SDL_Window* window, int w, int h) {
    if (!window || w <= 0 || h <= 0) return -1;
    SDL_SetWindowSize(window, w, h);
    return 0;
}

// Sizes the window to w by h, shrunk if needed to fit the usable area of its display, and centres
// it there. For 1600x1200 on a usable 1000x600 the factors are 0.625 and 0.5; 0.5 wins, giving
// 800x600 placed 100 from the area's left edge. The outputs receive the size asked of SDL, not one
// read back from the window.
int sdl_video_resize_window_on_display(SDL_Window* window, int w, int h, int* out_w, int* out_h) {
    if (!window || w <= 0 || h <= 0) return -1;
    int ux = 0, uy = 0, uw = 0, uh = 0;
    // Without usable bounds the window still gets the requested size, but it is neither shrunk nor
    // moved.
    const bool bounds = sdl_video_display_usable_bounds(sdl_video_window_display(window), &ux, &uy, &uw, &uh) == 0 &&
                        uw > 0 && uh > 0;
    if (bounds && (w > uw || h > uh)) {
        // The larger overshoot sets the factor, so both sides fit and the picture keeps its shape.
        const double f = std::min(static_cast<double>(uw) / w, static_cast<double>(uh) / h);
        // The casts round down, so the result cannot exceed the area; the floor of 1 keeps a very
        // thin shape from reaching zero.
        w = std::max(1, static_cast<int>(w * f));
        h = std::max(1, static_cast<int>(h * f));
    }
    SDL_SetWindowSize(window, w, h);
    if (bounds) SDL_SetWindowPosition(window, ux + (uw - w) / 2, uy + (uh - h) / 2);
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return 0;
}

// Lets SDL take in pending window-system messages so that its view of size and position catches
// up. Events are only gathered into the queue, not removed, so sdl_video_drain_events still sees
// them.
void sdl_video_sync_window(SDL_Window* window) {
    (void)window;
    SDL_PumpEvents();
}

// Uses real fullscreen rather than the desktop kind, so the display mode stored by
// sdl_video_set_window_fullscreen_mode applies.
int sdl_video_set_window_fullscreen(SDL_Window* window, int on) {
    if (!window) return -1;
    return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0) == 0 ? 0 : -1;
}

int sdl_video_show_cursor(int on) { return SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE) < 0 ? -1 : 0; }
// SDL_QUERY reads the cursor state without changing it.
int sdl_video_cursor_visible(void) { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

// With no window the first display stands in, or -1 when SDL lists none. The -1 may be passed on
// to the display queries below, which check for it.
int sdl_video_window_display(SDL_Window* window) {
    if (s_test.on) return 0;
    if (!window) return SDL_GetNumVideoDisplays() > 0 ? 0 : -1;
    return SDL_GetWindowDisplayIndex(window);
}

// Goes to SDL even while a test display is set.
int sdl_video_display_bounds(int display, int* x, int* y, int* w, int* h) {
    SDL_Rect r{};
    if (display < 0 || SDL_GetDisplayBounds(display, &r) != 0) return -1;
    return put_rect(r, x, y, w, h);
}

int sdl_video_display_usable_bounds(int display, int* x, int* y, int* w, int* h) {
    if (s_test.on) {
        if (s_test.usable_w <= 0 || s_test.usable_h <= 0) return -1;
        return put_rect(SDL_Rect{0, 0, s_test.usable_w, s_test.usable_h}, x, y, w, h);
    }
    SDL_Rect r{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0) return -1;
    return put_rect(r, x, y, w, h);
}

int sdl_video_current_mode(int display, SdlDisplayMode* mode) {
    if (!mode) return -1;
    if (s_test.on) {
        if (s_test.refresh <= 0.0f) return -1;
        *mode = {s_test.usable_w, s_test.usable_h, s_test.refresh};
        return 0;
    }
    SDL_DisplayMode m{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &m) != 0) return -1;
    *mode = from_sdl(m);
    return 0;
}

// The synthetic display has one mode, so its desktop mode equals its current one.
int sdl_video_desktop_mode(int display, SdlDisplayMode* mode) {
    if (!mode) return -1;
    if (s_test.on) return sdl_video_current_mode(display, mode);
    SDL_DisplayMode m{};
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &m) != 0) return -1;
    *mode = from_sdl(m);
    return 0;
}

// Returns how many modes exist, not how many were written: with five modes and cap 2, two are
// stored and 5 is returned. Passing a null out therefore just counts, and a caller must limit its
// reading to the smaller of cap and the result.
int sdl_video_fullscreen_modes(int display, SdlDisplayMode* out, int cap) {
    if (s_test.on) {
        const int n = static_cast<int>(s_test.modes.size());
        for (int i = 0; i < n && i < cap && out; ++i) out[i] = s_test.modes[static_cast<size_t>(i)];
        return n;
    }
    if (display < 0) return 0;
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n && i < cap && out; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0) out[i] = from_sdl(m);
    }
    // SDL reports an error as a negative count, which becomes an empty list here.
    return n < 0 ? 0 : n;
}

int sdl_video_set_window_fullscreen_mode(SDL_Window* window, const SdlDisplayMode* mode) {
    if (!window) return -1;
    // A null mode drops the stored choice and returns to SDL's default for fullscreen.
    if (!mode) return SDL_SetWindowDisplayMode(window, nullptr) == 0 ? 0 : -1;
    SDL_DisplayMode want{};
    want.w = mode->w;
    want.h = mode->h;
    // SDL2 keeps refresh rates as whole Hz, so the value is rounded to nearest: 59.94 becomes 60.
    want.refresh_rate = static_cast<int>(mode->refresh_hz + 0.5f);
    SDL_DisplayMode got{};
    const int display = SDL_GetWindowDisplayIndex(window);
    // SDL only accepts a mode the display really lists, so the wish is matched to the closest one
    // first. When none is large enough this fails and the window's mode stays as it was.
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &want, &got)) return -1;
    return SDL_SetWindowDisplayMode(window, &got) == 0 ? 0 : -1;
}

SDL_Renderer* sdl_video_create_renderer(SDL_Window* window, int driver_vsync) {
    if (!window) return nullptr;
    Uint32 f = SDL_RENDERER_ACCELERATED;
    if (driver_vsync) f |= SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, f);
    // The second try drops the accelerated flag so that a software renderer may serve, but keeps
    // the vsync request.
    if (!r) r = SDL_CreateRenderer(window, -1, driver_vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    return r;
}

void sdl_video_destroy_renderer(SDL_Renderer* renderer) {
    if (renderer) SDL_DestroyRenderer(renderer);
}

int sdl_video_set_logical_presentation(SDL_Renderer* renderer, int w, int h) {
    if (!renderer) return -1;
    // SDL2's logical size letterboxes by default; integer scaling stays off.
    SDL_RenderSetIntegerScale(renderer, SDL_FALSE);
    return SDL_RenderSetLogicalSize(renderer, w, h) == 0 ? 0 : -1;
}

// Stretches the picture over the whole output when only a sliver of letterbox is left. Run it
// after sdl_video_set_logical_presentation: SDL works out viewport and scale afresh whenever the
// logical size is set, which sdl_video_read_pixels_rgb also does, and that undoes the stretch.
void sdl_video_fill_logical_presentation(SDL_Renderer* renderer) {
    if (!renderer) return;
    int lw = 0, lh = 0, ow = 0, oh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (lw <= 0 || lh <= 0 || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;
    // The gap SDL leaves, in output pixels times the logical size: columns when the output is the
    // wider shape, rows otherwise. Less than one logical pixel is the logical width's rounding, not
    // a shape to letterbox.
    const int64_t cross = static_cast<int64_t>(ow) * lh - static_cast<int64_t>(oh) * lw;
    // Dividing cross by the output height gives the column gap in logical pixels, and by the
    // output width the row gap. Logical 853x480 on 1920x1080 gives 921600 - 921240 = 360, below
    // 1080, so it is filled; 640x480 there gives 230400 and keeps its bars.
    const bool near = cross >= 0 ? cross < oh : -cross < ow;
    if (!near || cross == 0) return;
    // The letterbox viewport is first reset to the whole target at scale 1. Then each axis gets
    // its own factor, which in the 853x480 case is about 2.251 across and 2.25 down.
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    SDL_RenderSetViewport(renderer, nullptr);
    SDL_RenderSetScale(renderer, static_cast<float>(ow) / static_cast<float>(lw),
                       static_cast<float>(oh) / static_cast<float>(lh));
}

int sdl_video_set_render_vsync(SDL_Renderer* renderer, int on) {
    if (!renderer) return -1;
    return SDL_RenderSetVSync(renderer, on ? 1 : 0) == 0 ? 0 : -1;
}

int sdl_video_render_output_size(SDL_Renderer* renderer, int* w, int* h) {
    if (!renderer) return -1;
    return SDL_GetRendererOutputSize(renderer, w, h) == 0 ? 0 : -1;
}

// Streaming access suits textures rewritten often. ARGB8888 is a native 32-bit word with alpha on
// top, so updates must supply four bytes per pixel in that layout.
SDL_Texture* sdl_video_create_texture(SDL_Renderer* renderer, int w, int h) {
    if (!renderer || w <= 0 || h <= 0) return nullptr;
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

void sdl_video_destroy_texture(SDL_Texture* texture) {
    if (texture) SDL_DestroyTexture(texture);
}

int sdl_video_set_texture_scale_mode(SDL_Texture* texture, int linear) {
    if (!texture) return -1;
    return SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) == 0 ? 0 : -1;
}

// The rectangle is in texture pixels, pitch is the byte distance between source rows, and `pixels`
// points at the first pixel of the rectangle rather than of a whole image.
int sdl_video_update_texture(SDL_Texture* texture, int x, int y, int w, int h, const void* pixels, int pitch) {
    if (!texture || !pixels || w <= 0 || h <= 0) return -1;
    const SDL_Rect r{x, y, w, h};
    return SDL_UpdateTexture(texture, &r, pixels, pitch) == 0 ? 0 : -1;
}

// The clear covers the whole target, letterbox bars included, and leaves opaque black as the
// renderer's draw colour.
int sdl_video_clear_black(SDL_Renderer* renderer) {
    if (!renderer) return -1;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    return SDL_RenderClear(renderer) == 0 ? 0 : -1;
}

// A null src means the whole texture and a null dst the whole target. The destination is in
// logical coordinates when a logical presentation is set.
int sdl_video_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const SdlRect* src, const SdlRect* dst) {
    if (!renderer || !texture) return -1;
    SDL_Rect s{}, d{};
    if (src) s = {src->x, src->y, src->w, src->h};
    if (dst) d = {dst->x, dst->y, dst->w, dst->h};
    return SDL_RenderCopy(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr) == 0 ? 0 : -1;
}

int sdl_video_render_present(SDL_Renderer* renderer) {
    if (!renderer) return -1;
    SDL_RenderPresent(renderer);  // SDL2 reports nothing here
    return 0;
}

// Returns the rendered picture as tightly packed RGB rows, 3 bytes per pixel (640x480 takes 921600
// bytes), in a malloc block the caller must free. Call it before sdl_video_render_present, since
// the back buffer's contents are undefined after presenting. On failure it returns null and leaves
// w and h untouched.
uint8_t* sdl_video_read_pixels_rgb(SDL_Renderer* renderer, int* w, int* h) {
    int ow = 0, oh = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow < 1 || oh < 1) return nullptr;
    const size_t pitch = static_cast<size_t>(ow) * 3;
    auto* buf = static_cast<uint8_t*>(std::malloc(pitch * static_cast<size_t>(oh)));
    if (!buf) return nullptr;
    // The logical presentation would map the read rectangle: read the whole target unscaled.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    const int rc = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, buf, static_cast<int>(pitch));
    // Restored before the result is checked, so a failed read also leaves the presentation in
    // place. A renderer that had no logical size stays without one.
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
    if (rc != 0) {
        std::free(buf);
        return nullptr;
    }
    if (w) *w = ow;
    if (h) *h = oh;
    return buf;
}

// Counts every event taken from the queue, including those a sink consumed; nothing here resets
// it.
static uint64_t s_drained_events = 0;

uint64_t sdl_video_drained_event_count(void) { return s_drained_events; }

// Empties the queue, offering each event to the sink first. A non-zero answer means the sink
// handled it, so a quit event it claims is not reported in the return value. The event lives on
// this stack frame and is overwritten by the next one, so a sink must copy what it wants to keep.
int sdl_video_drain_events(int (*sink)(const void* event, void* ctx), void* ctx) {
    int quit = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ++s_drained_events;
        if (sink && sink(&e, ctx)) continue;
        if (e.type == SDL_QUIT) quit = 1;
    }
    return quit;
}

uint64_t sdl_video_ticks_ms(void) { return SDL_GetTicks64(); }

// The modes are copied, so the caller's array need not outlive the call. A null array or a count
// of zero or less gives an empty list. The setting lasts until sdl_video_test_end.
void sdl_video_test_set_display(int usable_w, int usable_h, float refresh_hz, const SdlDisplayMode* modes, int count) {
    s_test.on = true;
    s_test.usable_w = usable_w;
    s_test.usable_h = usable_h;
    s_test.refresh = refresh_hz;
    s_test.modes.assign(modes, modes + (modes && count > 0 ? count : 0));
}

void sdl_video_test_end(void) { s_test = TestDisplay{}; }

}  // extern "C"

extern "C" {

int sdl_video_init_launcher(int hidden) {
    // Tells SDL that the program supplies its own entry point, and has to come before SDL_Init.
    SDL_SetMainReady();
    // Set ahead of the init because the joystick drivers start with the controller subsystem.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    // A hidden launcher needs no visible display, so it takes the first driver SDL gives without
    // the retries.
    return init_reaching_display(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR, !hidden);
}

// The flags must match those of sdl_video_init_launcher, since SDL counts references for each
// subsystem.
void sdl_video_quit_launcher_subsystems(void) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
}

// Packs the version of the library loaded at run time, not of the headers, into one number that
// compares in order: 2.30.1 becomes 2030001.
int sdl_video_linked_version(void) {
    SDL_version v;
    SDL_GetVersion(&v);
    return v.major * 1000000 + v.minor * 1000 + v.patch;
}

const char* sdl_video_revision(void) { return SDL_GetRevision(); }

void sdl_video_gl_launcher_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Asks for no depth buffer. The stencil size is not touched, so an earlier request for one
    // still holds.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

void* sdl_video_gl_create_context(SDL_Window* window) { return window ? SDL_GL_CreateContext(window) : nullptr; }
void sdl_video_gl_delete_context(void* context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}
int sdl_video_gl_make_current(SDL_Window* window, void* context) {
    return SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context));
}
void* sdl_video_gl_current_context(void) { return SDL_GL_GetCurrentContext(); }
// Acts on the context that is current on this thread, so make one current first.
int sdl_video_gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval); }
void sdl_video_gl_swap(SDL_Window* window) {
    if (window) SDL_GL_SwapWindow(window);
}

// All four pointers must be valid. They are zeroed first so that a platform which cannot report
// borders, shown by a negative result, leaves usable zeros.
int sdl_video_window_borders(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    return SDL_GetWindowBordersSize(window, top, left, bottom, right);
}

uint32_t sdl_video_window_id(SDL_Window* window) { return window ? SDL_GetWindowID(window) : 0; }
void sdl_video_warp_mouse(SDL_Window* window, int x, int y) {
    if (window) SDL_WarpMouseInWindow(window, x, y);
}

// Queues a press and a release of the named key, or returns -1 for an unknown name. Pushed events
// do not alter SDL_GetKeyboardState, so code polling the keyboard will not notice them.
int sdl_video_push_key(SDL_Window* window, const char* name) {
    SDL_Keycode key = SDL_strcasecmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) return -1;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = sdl_video_window_id(window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the record, so the same one can be changed and sent again as the
    // release.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    return 0;
}

int sdl_video_push_quit(void) {
    // Without video there is no loop to receive the event, so this reports 0, as it also does when
    // SDL filters the event out or fails to queue it.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

// Sends motion, press and release in that order, so that code tracking the pointer already has it
// at the spot when the button goes down. Coordinates lose their fraction: 10.9 becomes 10.
void sdl_video_push_click(SDL_Window* window, float x, float y, int button) {
    const Uint32 id = sdl_video_window_id(window);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = static_cast<Sint32>(x);
    e.motion.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
    // SDL_Event is a union, so the motion fields have to be wiped before the button fields are
    // filled in.
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(x);
    e.button.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void sdl_video_push_text(SDL_Window* window, const char* text) {
    // SDL2's text event holds 31 bytes and a terminator: split where no UTF-8 sequence is cut.
    const size_t cap = sizeof(((SDL_TextInputEvent*)nullptr)->text) - 1;
    size_t len = SDL_strlen(text);
    while (len > 0) {
        // Takes up to 31 bytes, then steps back while the byte after the cut is a UTF-8
        // continuation. With 30 ASCII letters and a 3-byte character, the cut at 31 falls inside
        // the character and moves to 30, so the character goes whole into the next event.
        size_t n = len < cap ? len : cap;
        while (n < len && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        // Stepping back reaches 0 only in malformed text made of continuation bytes; cutting at
        // full length then keeps the loop advancing.
        if (n == 0) n = len < cap ? len : cap;
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = sdl_video_window_id(window);
        // The zeroed record supplies the terminator, as n never exceeds the field size less one.
        SDL_memcpy(e.text.text, text, n);
        SDL_PushEvent(&e);
        text += n;
        len -= n;
    }
}

// `instance` is SDL's joystick instance id, not a device index. The press and release exist only
// as events, so polling the pad's state does not show them.
void sdl_video_push_pad_button(int32_t instance, int button) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = instance;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    e.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void sdl_video_push_pad_axis(int32_t instance, int axis, int value) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = instance;
    e.caxis.axis = static_cast<Uint8>(axis);
    // SDL axis values are signed 16-bit, so `value` should lie within -32768 to 32767.
    e.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&e);
}

}  // extern "C"
