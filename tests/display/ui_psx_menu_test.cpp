// The PS1 menu provider drawn for real: an SDL window with an OpenGL 3.3 core context, a white
// "game" frame, and the open menu drawn over it through the provider's draw slot.
#include <SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "osd/tessil_ui_psx.h"
#include "platform/sdl_video.h"

namespace {

int two_discs() { return 2; }
int disc_one() { return 1; }
int g_pause_calls = 0;
int set_paused(int) {
    ++g_pause_calls;
    return 1;
}

struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool open(int w, int h) {
        if (sdl_video_init_for_window(1) != 0) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("menu test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return false;
        gl = SDL_GL_CreateContext(window);
        return gl && SDL_GL_MakeCurrent(window, gl) == 0;
    }
    ~GlWindow() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// RGB of the back buffer at (x, y) counted from the top left.
void pixel(int x, int y, int h, unsigned char rgb[3]) {
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    rgb[0] = rgba[0];
    rgb[1] = rgba[1];
    rgb[2] = rgba[2];
}

TEST(UiPsxMenuWindow, OpenMenuDimsTheGameAndDrawsItsWindow) {
    constexpr int W = 1280, H = 720;
    GlWindow win;
    ASSERT_TRUE(win.open(W, H)) << SDL_GetError();

    PsxMenuHost host{};
    host.version = 2;
    host.disc_count = two_discs;
    host.disc_mounted = disc_one;
    host.set_paused = set_paused;
    host.default_selection = 1;
    const PsxMenuProvider* p = tessil_ui_psx_menu_provider();
    ASSERT_EQ(p->attach(p->user, win.window, win.gl, &host), 1);

    // The launcher's ImGui context (or none) stays the caller's.
    ImGuiContext* caller = ImGui::CreateContext();
    ImGui::SetCurrentContext(caller);

    SDL_Event f10{};
    f10.type = SDL_KEYDOWN;
    f10.key.keysym.sym = SDLK_F10;
    ASSERT_EQ(p->event(p->user, &f10), 1);
    ASSERT_EQ(p->is_open(p->user), 1);
    EXPECT_EQ(g_pause_calls, 1);

    double worst_ms = 0;
    for (int frame = 0; frame < 5; ++frame) {
        glViewport(0, 0, W, H);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const auto t0 = std::chrono::steady_clock::now();
        p->draw(p->user, W, H);
        glFinish();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (frame > 0 && ms > worst_ms) worst_ms = ms;
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);
    }
    std::printf("menu draw at %dx%d: worst %.2f ms after the first frame\n", W, H, worst_ms);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    unsigned char outside[3], inside[3];
    pixel(10, 10, H, outside);  // the menu window is 780 x 672 in the middle
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(outside[c], 105, 2) << "channel " << c;
    pixel(W / 2, 30, H, inside);  // inside the window, above its panes
    EXPECT_LT(inside[0] + inside[1] + inside[2], 3 * 90) << "the window's dark background";

    // Closed: the draw slot leaves the game's frame alone.
    ASSERT_EQ(p->event(p->user, &f10), 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    p->draw(p->user, W, H);
    glFinish();
    pixel(10, 10, H, outside);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(outside[c], 255);

    tui_psx::release_gl();
    EXPECT_EQ(ImGui::GetCurrentContext(), caller);
    p->detach(p->user);
    ImGui::DestroyContext(caller);
}

}  // namespace
