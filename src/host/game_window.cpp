#include "host/game_window.h"
#include "platform/display_loss.h"
#include "hd/stb_image_unit.h"
#include "base/host_paths.h"
#include "platform/env.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

#include "host/debug_server_hooks.h"
#include "gl/latency_ring.h"
#include "gl/gl_debug_knobs.h"
#include "gl/gl_post.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/capture.h"
#include "host/cmdline.h"
#include "host/host_pause.h"
#include "host/start_refusal.h"
#include "host/runtime_files.h"
#include "host/video_live.h"
#include "host/video_options.h"
#include "host/video_resolution.h"
#include "host/window_icon.h"
#include "host/signal_exit.h"
#include "platform/sdl_input.h"
#include "gl/present_cadence.h"
#include "gl/present_shot.h"
#include "gl/sw_present.h"
#include "platform/regular_file.h"

namespace {

SDL_Window* sdl_window = nullptr;
SDL_Window* s_hidden_gl_window = nullptr;  // --headless-opengl: a context, never presented
PsxWindowFullscreen s_window_fullscreen{};
void (*s_shutdown)(void) = nullptr;

constexpr const char* kRefusalTitle = "Game window could not be opened";

int refuse_video(const char* log_fmt, const char* text_head, const char* call) {
    const std::string err = sdl_video_error();
    std::fprintf(stderr, log_fmt, err.c_str());
    const std::string text = std::string(text_head) + "\n\n" + call + ": " + err;
    refuse_start("video_init", kRefusalTitle, text.c_str(), psx_host_player_message_seq());
    return 1;
}

/* The bezel image a mod chose, behind the picture. It is outside input decoded whole, so its
 * header is read first: a side beyond the GL texture limit or more than 256 MiB of pixels (or
 * of file) is refused like an unreadable file, and the start goes on without a bezel. */
void load_bezel_artwork(const char* argv0) {
    const char* chosen = psx_bezel_artwork_path();
    if (!chosen || !*chosen) return;
    constexpr uint64_t kMaxBytes = 256ull * 1024 * 1024;
    std::string resolved = chosen;
    try {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::absolute(argv0 ? argv0 : "", ec);
        resolved = CorvantixV4::host_resolve(ec ? std::filesystem::path() : exe.parent_path(), chosen).string();
    } catch (...) {
    }
    auto refuse = [&]() { std::printf("corvantix: bezel artwork not loaded: %s\n", resolved.c_str()); };
    std::vector<uint8_t> bytes;
    {
        std::FILE* f = cvx::platform::open_regular_file(resolved);
        if (!f) return refuse();
        if (std::fseek(f, 0, SEEK_END) != 0) {
            std::fclose(f);
            return refuse();
        }
        const long n = std::ftell(f);
        if (n <= 0 || static_cast<uint64_t>(n) > kMaxBytes || std::fseek(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            return refuse();
        }
        bytes.resize(static_cast<size_t>(n));
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        if (got != bytes.size()) return refuse();
    }
    int w = 0, h = 0;
    const int limit = gl_renderer_max_texture_size();
    if (!cvx::hd::stb_info(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0 || w > limit || h > limit ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u > kMaxBytes)
        return refuse();
    uint8_t* px = cvx::hd::stb_load_rgba(bytes.data(), bytes.size(), &w, &h);
    if (!px) return refuse();
    gl_renderer_set_bezel(px, w, h);
    cvx::hd::stb_free(px);
    std::printf("corvantix: bezel artwork %dx%d from %s\n", w, h, resolved.c_str());
}

int sink_dispatch(const void* event, void*) { return psx_host_input_sink_dispatch(event); }

// Leaves any full-screen state, restores and waits for the window manager.
int leave_fullscreen(SDL_Window* w) {
    if (sdl_video_set_window_fullscreen(w, 0) != 0) return -1;
    sdl_video_set_window_fullscreen_mode(w, nullptr);
    sdl_video_restore_window(w);
    sdl_video_sync_window(w);
    return 0;
}

int restore_geometry(SDL_Window* w, const PsxWindowFullscreen* st) {
    if (sdl_video_set_window_bordered(w, st->bordered) != 0 || sdl_video_set_window_resizable(w, st->resizable) != 0)
        return -1;
    if (st->w > 0 && st->h > 0 && sdl_video_set_window_size(w, st->w, st->h) != 0) return -1;
    return sdl_video_set_window_position(w, st->x, st->y);
}

// The player's post effects (anti-aliasing, bloom, a preset file) reach the renderer before its
// context comes up; PSX_AA_MODE, when understood, overrides the anti-aliasing choice.
void apply_post_effect_settings() {
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    gl_renderer_set_post_aa(v.post_aa_env >= 0 ? v.post_aa_env : v.post_aa);
    gl_renderer_set_bloom(v.bloom);
    gl_renderer_set_post_shader(v.post_shader.c_str());
}

}  // namespace

extern "C" {

SDL_Window* psx_game_window(void) { return sdl_window; }
PsxWindowFullscreen* psx_window_fullscreen_state(void) { return &s_window_fullscreen; }
void psx_game_window_set_shutdown(void (*shutdown)(void)) { s_shutdown = shutdown; }

int psx_exclusive_mode_choose(const SdlDisplayMode* desktop, const SdlDisplayMode* modes, int count,
                              double wanted_hz, SdlDisplayMode* out) {
    if (!desktop || !out) return -1;
    // Closest mode: same size first, then the refresh nearest the wanted one.
    auto closest = [&](double hz, SdlDisplayMode* found) {
        bool have = false;
        double best = 0.0;
        for (int i = 0; i < count && modes; ++i) {
            if (modes[i].w != desktop->w || modes[i].h != desktop->h) continue;
            const double d = std::fabs(modes[i].refresh_hz - hz);
            if (!have || d < best) {
                best = d;
                *found = modes[i];
                have = true;
            }
        }
        return have;
    };
    SdlDisplayMode chosen{};
    if (!closest(desktop->refresh_hz, &chosen)) return -1;
    if (wanted_hz >= 30.0 && wanted_hz <= 1000.0) {
        SdlDisplayMode alt{};
        if (closest(wanted_hz, &alt) && alt.w == desktop->w && alt.h == desktop->h &&
            std::fabs(alt.refresh_hz - wanted_hz) <= 0.002 * wanted_hz)
            chosen = alt;
    }
    *out = chosen;
    return 0;
}

int psx_window_fullscreen_set(SDL_Window* w, PsxWindowFullscreen* st, int mode) {
    if (!w || !st || mode < 0 || mode > 2) return -1;
    if (mode == st->mode) return 0;
    if (st->mode == 0) {
        const SdlWindowFlags f = sdl_video_window_flags(w);
        st->maximized = f.maximized != 0;
        st->bordered = f.bordered != 0;
        st->resizable = f.resizable != 0;
        st->cursor_visible = sdl_video_cursor_visible() != 0;
        if (f.maximized) {
            sdl_video_restore_window(w);
            sdl_video_sync_window(w);
        }
        sdl_video_window_position(w, &st->x, &st->y);
        sdl_video_window_size(w, &st->w, &st->h);
    }
    const int display = sdl_video_window_display(w);
    if (mode == 1) {
        int dx = 0, dy = 0, dw = 0, dh = 0;
        if (display < 0 || sdl_video_display_bounds(display, &dx, &dy, &dw, &dh) != 0) return -1;
        if (leave_fullscreen(w) != 0 || sdl_video_set_window_bordered(w, 0) != 0 ||
            sdl_video_set_window_resizable(w, 0) != 0 || sdl_video_set_window_position(w, dx, dy) != 0 ||
            sdl_video_set_window_size(w, dw, dh) != 0)  // the display's size: no line past its edge
            return -1;
        sdl_video_sync_window(w);
        st->mode = 1;
        sdl_video_show_cursor(0);
    } else if (mode == 2) {
        SdlDisplayMode desktop{};
        if (display < 0 || sdl_video_desktop_mode(display, &desktop) != 0) return -1;
        SdlDisplayMode modes[256];
        const int n = sdl_video_fullscreen_modes(display, modes, 256);
        const char* e = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ");
        SdlDisplayMode chosen{};
        if (psx_exclusive_mode_choose(&desktop, modes, n < 256 ? n : 256, e ? std::atof(e) : 0.0, &chosen) != 0)
            return -1;
        if (leave_fullscreen(w) != 0 || sdl_video_set_window_fullscreen_mode(w, &chosen) != 0) return -1;
        sdl_video_restore_window(w);
        sdl_video_sync_window(w);
        if (restore_geometry(w, st) != 0 || sdl_video_set_window_fullscreen(w, 1) != 0) return -1;
        sdl_video_sync_window(w);
        // A display that did not take the mode leaves the window at its own size: that is a
        // refusal, and the window goes back to windowed so that it is what the caller reports.
        int ww = 0, wh = 0;
        sdl_video_window_size(w, &ww, &wh);
        if (ww != chosen.w || wh != chosen.h) {
            std::fprintf(stderr, "corvantix: exclusive fullscreen %dx%d refused (the window stayed %dx%d)\n", chosen.w,
                         chosen.h, ww, wh);
            leave_fullscreen(w);
            restore_geometry(w, st);
            if (st->maximized) sdl_video_maximize_window(w);
            st->mode = 0;
            sdl_video_show_cursor(st->cursor_visible);
            present_cadence_set_fullscreen_mode(0);
            return -1;
        }
        st->mode = 2;
        sdl_video_show_cursor(0);
    } else {
        if (leave_fullscreen(w) != 0 || restore_geometry(w, st) != 0) return -1;
        if (st->maximized) sdl_video_maximize_window(w);
        st->mode = 0;
        sdl_video_show_cursor(st->cursor_visible);
    }
    present_cadence_set_fullscreen_mode(st->mode);
    return 0;
}

int psx_game_window_open(const char* title, const char* argv0, int fullscreen) {
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const bool capture = psx_capture_requested() != 0;

    // Hints before SDL starts (the joystick ones are read once the controllers exist).
    sdl_video_set_hint("SDL_RENDER_SCALE_QUALITY", v.aa ? "1" : "0", 0);
    sdl_video_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
    sdl_video_set_hint("SDL_JOYSTICK_HIDAPI", "1", 0);
    sdl_video_set_hint("SDL_JOYSTICK_RAWINPUT", "0", 0);
    sdl_video_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", 1);
    sdl_video_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1", 0);
    sdl_video_set_hint("SDL_JOYSTICK_HIDAPI_STEAM", "1", 0);

    if (!sdl_video_was_init() &&
        (g_hidden_window || capture ? sdl_video_init(capture ? 1 : 0) : sdl_video_init_for_window(0)) != 0)
        return refuse_video("SDL_Init failed: %s\n", "The video system could not be started, so the game cannot start.",
                            "SDL_Init");
    if (!g_hidden_window && !capture) {
        if (const char* driver = sdl_video_invisible_fallback()) {
            std::fprintf(stderr, "corvantix: no display could be reached (SDL video driver \"%s\")\n", driver);
            refuse_start("video_init", kRefusalTitle,
                         "No display could be reached, so the game window cannot be shown. "
                         "Check that a desktop session is running (DISPLAY or WAYLAND_DISPLAY).",
                         psx_host_player_message_seq());
            return 1;
        }
    }

    // Presentation settings from the session's video switches.
    g_video_renderer = v.renderer;
    g_video_vsync = v.vsync;
    if (const auto e = cvx::platform::env_get("PSX_VSYNC"); e && !e->empty())
        if (const auto n = cvx::platform::parse_i32(*e, cvx::platform::NumberNotation::decimal)) g_video_vsync = *n;
    g_video_aa = v.aa ? 1 : 0;
    g_video_scanlines = v.scanlines ? 1 : 0;
    g_video_scanline_strength = v.scanline_strength;
    g_video_depth24_trailing_margin = v.depth24_trailing_margin;
    g_video_scale = gr_scale();
    present_shot_set_refusals(0, 0);

    unsigned flags = SDL_VIDEO_WINDOW_RESIZABLE;
    if (g_video_renderer == 1) {
        flags |= SDL_VIDEO_WINDOW_OPENGL;
        gl_renderer_prepare_driver(v.requested_scale);
        sdl_video_gl_core_attributes();
    } else {
        // The software picture goes through SDL's OpenGL 2D renderer, which replaces a window made
        // without OpenGL by a new one: the player would see the window open, vanish and open again
        // (and anything that found it by its first id would lose it). Made for OpenGL from the start,
        // with the attributes that renderer asks for, the first window is the one that stays.
        flags |= SDL_VIDEO_WINDOW_OPENGL;
        sdl_video_gl_2d_renderer_attributes();
    }
    if (g_hidden_window) {
        flags |= SDL_VIDEO_WINDOW_HIDDEN;
        fullscreen = 0;
    }
    if (capture) flags &= ~static_cast<unsigned>(SDL_VIDEO_WINDOW_RESIZABLE | SDL_VIDEO_WINDOW_HIGH_PIXEL_DENSITY);
    int w = v.win_w, h = 0;
    clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
    int cw = 0, ch = 0;
    psx_capture_size(&cw, &ch);
    if (capture && cw >= 1 && ch >= 1) {
        w = cw;
        h = ch;
    }
    sdl_window = sdl_video_create_window(title, w, h, flags);
    if (!sdl_window && g_video_renderer != 1)  // no OpenGL at all: SDL's other 2D renderers need none
        sdl_window = sdl_video_create_window(title, w, h, flags & ~static_cast<unsigned>(SDL_VIDEO_WINDOW_OPENGL));
    if (!sdl_window)
        return refuse_video("SDL_CreateWindow failed: %s\n",
                            "The game window could not be created, so the game cannot start.", "SDL_CreateWindow");
    psx_apply_window_icon(sdl_window, argv0);
    // The settings beside the program as the kernel names it, as the start read them: a program
    // started by its bare name through PATH keeps them there, not in the working folder.
    psx_video_set_settings_path((CorvantixV4::exe_dir_from_argv(argv0) / "settings.toml").string().c_str());
    present_cadence_set_window(sdl_window);
    sw_present_set_window(sdl_window);
    sdl_input_set_window(sdl_window);  // the keyboard player reads keys while it has focus

    s_window_fullscreen = PsxWindowFullscreen{};
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", sdl_video_error());
    refresh_host_display_cadence(1, 1);

    // The OpenGL renderer draws and presents when its context comes up; otherwise the software
    // rasteriser stays and the picture goes through SDL's 2D renderer.
    if (g_video_renderer == 1) {
        gl_renderer_request_scale(v.requested_scale);
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        const bool dyn_wanted = v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres;
        gl_renderer_set_dynamic_resolution(dyn_wanted ? v.scale_applies : 0);
        apply_post_effect_settings();
        g_gl_active = gl_renderer_init_context(sdl_window) ? 1 : 0;
        if (g_gl_active) psx_gl_adopt_backend();
        // The switch above was only stored (no context yet): with the context it prepares the
        // renderer's ceiling, which the set-up below reads.
        if (g_gl_active && dyn_wanted && v.scale_applies) gl_renderer_set_dynamic_resolution(1);
        dynres_setup();
        if (!g_gl_active) {
            gr_set_backend(0);
            g_video_scale = gr_scale();
        }
    }
    {
        PsxHostVideoSettings boot{};
        psx_video_current(&boot);  // the first read keeps the boot record the relaunch check uses
    }
    latency_ring_set_backend(g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());

    if (g_gl_active) {
        load_bezel_artwork(argv0);
        log_present_cadence();
        return 0;
    }
    sdl_video_set_hint("SDL_RENDER_DRIVER", "opengl", 0);
    SDL_Renderer* r = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() == 0 ? 1 : 3);
    if (!r) {
        sdl_video_set_hint("SDL_RENDER_DRIVER", "", 0);
        r = sdl_video_create_renderer(sdl_window, 0);
    }
    if (!r)
        return refuse_video("SDL_CreateRenderer failed: %s\n",
                            "The picture output could not be created, so the game cannot start.", "SDL_CreateRenderer");
    sw_present_adopt_renderer(r);

    const int n = g_video_scale < 4 ? (g_video_scale > 1 ? g_video_scale : 1) : 4;
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(n) * static_cast<size_t>(n) * 368640u)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", n);
        const std::string text = "There was not enough memory for the picture at " + std::to_string(n) +
                                 "x internal resolution, so the game cannot start. Choose a lower resolution.";
        refuse_start("video_init", kRefusalTitle, text.c_str(), psx_host_player_message_seq());
        return 1;
    }
    if (ensure_sdl_present_texture(640 * g_video_scale, 576 * g_video_scale) != 0)
        return refuse_video("SDL_CreateTexture failed: %s\n",
                            "The picture surface could not be created, so the game cannot start.", "SDL_CreateTexture");
    log_present_cadence();
    return 0;
}

void psx_gl_adopt_backend(void) {
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    gr_set_backend(1);
    gpu_init();
    gr_set_texture_filter(v.texfilter);
    gl_renderer_set_dithering(v.dithering);
    gl_renderer_set_accurate_blending(v.accurate_blending ? 1 : 0);
    gl_renderer_set_texture_lod(v.texture_lod, v.aniso);
    gl_renderer_set_texture_window_batching(v.texture_window_batching ? 1 : 0);
    // The display aspect was settled at the session start (the host's, or the one a mod chose).
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    gl_renderer_set_scanlines(v.scanlines ? 1 : 0, v.scanline_strength);
    gl_renderer_set_fmv_filter(v.fmv_filter);
    gl_renderer_set_fmv_chroma_smoothing(v.fmv_chroma ? 1 : 0);
    gl_renderer_set_pgxp_depth(v.pgxp_depth_buffer ? 1 : 0);
    gl_renderer_set_pgxp_color_perspective(v.pgxp_color_correction ? 1 : 0);
    gl_renderer_set_pgxp_seam(v.pgxp_seam);
    gl_renderer_set_pgxp_depth_threshold(v.pgxp_depth_threshold);
    g_video_scale = gr_scale();
}

int psx_hidden_gl_open(void) {
    if (!sdl_video_was_init() && sdl_video_init(0) != 0) {
        std::printf("corvantix: hidden OpenGL context unavailable (%s); using the software renderer\n",
                    sdl_video_error());
        return 0;
    }
    gl_renderer_prepare_driver(CorvantixV4::host_video().requested_scale);
    sdl_video_gl_core_attributes();
    s_hidden_gl_window = sdl_video_create_window("corvantix", 64, 64, SDL_VIDEO_WINDOW_HIDDEN | SDL_VIDEO_WINDOW_OPENGL);
    if (!s_hidden_gl_window) {
        std::printf("corvantix: hidden OpenGL context unavailable (%s); using the software renderer\n",
                    sdl_video_error());
        return 0;
    }
    g_video_renderer = 1;
    gl_renderer_request_scale(CorvantixV4::host_video().requested_scale);
    gl_renderer_set_swap_interval(0);
    apply_post_effect_settings();
    g_gl_active = gl_renderer_init_context(s_hidden_gl_window) ? 1 : 0;
    if (!g_gl_active) {
        sdl_video_destroy_window(s_hidden_gl_window);
        s_hidden_gl_window = nullptr;
        gr_set_backend(0);
        std::printf("corvantix: hidden OpenGL context unavailable; using the software renderer\n");
        return 0;
    }
    psx_gl_adopt_backend();
    std::printf("corvantix: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return 1;
}

void psx_game_window_close(void) {
    if (cvx::platform::display_lost()) {
        // The display is gone: its connection takes no more requests (Xlib only queues them),
        // so nothing is torn down through it. The render thread still finishes its recorded work
        // (its calls on the connection fail at once) and ends, so the exit runs under no thread.
        if (g_gl_active) gl_renderer_render_thread_stop();
        return;
    }
    if (g_gl_active) {
        // The run ends: the render thread's recorded work lands and its VRAM copy is published.
        gl_renderer_render_thread_stop();
        gl_renderer_shutdown();
        gr_set_backend(0);
        g_gl_active = 0;
    }
    if (s_hidden_gl_window) {
        sdl_video_destroy_window(s_hidden_gl_window);
        s_hidden_gl_window = nullptr;
        if (!sdl_window) sdl_video_quit();
    }
    if (!sdl_window) return;
    sdl_input_set_window(nullptr);
    sw_present_release();
    present_cadence_set_window(nullptr);
    present_cadence_set_sdl_renderer(nullptr);
    sdl_video_destroy_window(sdl_window);
    sdl_window = nullptr;
    sdl_video_quit();
}

void psx_game_window_pump_events(void) {
    if (!sdl_window) return;
    if (sdl_video_drain_events(sink_dispatch, nullptr)) psx_game_window_quit();
}

void psx_game_window_run_shutdown(void) {
    if (s_shutdown) s_shutdown();
}

void psx_game_window_quit(void) { psx_host_end_run(); }

}  // extern "C"
