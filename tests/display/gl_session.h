// A hidden window with an OpenGL 3.3 core context and the GL renderer on it, driving the GPU
// through the GL backend.
#ifndef CVX_TESTS_DISPLAY_GL_SESSION_H
#define CVX_TESTS_DISPLAY_GL_SESSION_H

#include <SDL.h>

#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "platform/sdl_video.h"

struct GlSession {
    SDL_Window* window = nullptr;

    /* 1 when the pipeline came up at `scale` (as requested through the table). */
    int open(int scale) {
        if (sdl_video_init_for_window(1) != 0) return 0;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return 0;
        GL_BACKEND.set_scale(scale);
        gl_renderer_set_dithering(0);
        if (!gl_renderer_init_context(window)) return 0;
        gr_set_backend(1);
        gpu_init();
        draw_state_reset();
        return 1;
    }
    /* Tests that call the backend's draws directly rely on its per-draw state, which outlives a
     * session: a new session starts opaque, unmasked and without a texture window. */
    static void draw_state_reset() {
        GL_BACKEND.set_semi_transparency(0, 0);
        GL_BACKEND.set_mask_bits(0, 0);
        GL_BACKEND.set_texture_window(0);
    }
    ~GlSession() {
        gl_renderer_shutdown();
        gr_set_backend(0);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    /* Uploads w x h words at (x, y) through GP0. */
    static void upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
        gp0({0xA0000000, xy(x, y), xy(w, h)});
        for (size_t i = 0; i < words.size(); i += 2)
            gpu_write_gp0(static_cast<uint32_t>(words[i]) |
                          (static_cast<uint32_t>(i + 1 < words.size() ? words[i + 1] : 0) << 16));
    }
    static uint32_t xy(int x, int y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF); }
    /* The scaled surface's RGBA at native pixel (x, y), sub-sample (i, j). */
    static std::vector<uint8_t> scaled() {
        const int s = gl_renderer_internal_scale();
        std::vector<uint8_t> px(static_cast<size_t>(1024 * s) * (512 * s) * 4);
        gl_renderer_read_scaled(px.data(), static_cast<int>(px.size()));
        return px;
    }
};

/* A hidden W x H window with the renderer on it at `scale`: no swap interval, no dithering, and
 * the draw mode, a draw area of the whole VRAM and no drawing offset. */
struct GlWindow {
    SDL_Window* window = nullptr;
    int open(const char* title, int W, int H, int scale = 1) {
        if (sdl_video_init_for_window(1) != 0) return 0;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow(title, 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return 0;
        gl_renderer_request_scale(scale);
        gl_renderer_set_swap_interval(0);
        gl_renderer_set_dithering(0);
        if (!gl_renderer_init_context(window)) return 0;
        gr_set_backend(1);
        gpu_init();
        GlSession::draw_state_reset();
        GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
        return 1;
    }
    ~GlWindow() {
        gl_renderer_shutdown();
        gr_set_backend(0);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

#endif
