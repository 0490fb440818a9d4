// The provider's draw slot called from a presenter thread while the main thread feeds it events
// and hotkeys: every entry point holds the provider's one mutex. Built a second time under
// ThreadSanitizer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "osd/tessil_ui_psx.h"

namespace {

int two_discs() { return 2; }
int set_paused(int) { return 1; }
bool backend_ok() { return true; }

TEST(UiPsxThreads, PresenterDrawsWhileTheMainThreadNavigates) {
    PsxMenuHost host{};
    host.version = 2;
    host.disc_count = two_discs;
    host.set_paused = set_paused;
    const PsxMenuProvider* p = tessil_ui_psx_menu_provider();
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &host), 1);
    tui_psx::set_backend_init_for_test(backend_ok);
    p->set_open(p->user, 1);

    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    std::thread presenter([&] {
        while (!stop.load()) {
            p->draw(p->user, 640, 480);
            draws.fetch_add(1);
        }
    });
    const SDL_Keycode keys[] = {SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_RIGHT, SDLK_ESCAPE, SDLK_F10, SDLK_F10};
    for (int i = 0; i < 300 || draws.load() < 20; ++i) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = keys[i % 7];
        p->event(p->user, &e);
        if (i % 50 == 0) tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_DOWN);
        if (!p->is_open(p->user)) p->set_open(p->user, 1);
        if (i > 100000) break;
    }
    stop.store(true);
    presenter.join();
    EXPECT_GT(draws.load(), 0);
    tui_psx::release_gl();
    p->detach(p->user);
    tui_psx::set_backend_init_for_test(nullptr);
}

}  // namespace
