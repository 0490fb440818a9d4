// The provider's draw slot called from a presenter thread while the main thread feeds it events
// and hotkeys: every entry point holds the provider's one mutex. Built a second time under
// ThreadSanitizer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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
    std::atomic<int> changes{0};  // images whose state differs from the image before
    std::vector<tui_psx::DrawnFrameForTest> seen;
    // Every state the navigation passes through, as the main thread leaves it after each input.
    using State = std::tuple<std::string, size_t, size_t, unsigned long long>;
    const auto key_of = [](const tui_psx::DrawnFrameForTest& f) {
        return State(f.title, f.rows, f.selected, f.rows_digest);
    };
    std::set<State> states{key_of(tui_psx::current_state_for_test())};
    std::thread presenter([&] {
        unsigned long long last = 0;
        while (!stop.load()) {
            p->draw(p->user, 640, 480);
            const tui_psx::DrawnFrameForTest f = tui_psx::last_draw_for_test();
            if (f.draws != last) {
                if (!seen.empty() && key_of(seen.back()) != key_of(f)) changes.fetch_add(1);
                seen.push_back(f);
            }
            last = f.draws;
            draws.fetch_add(1);
        }
    });
    const SDL_Keycode keys[] = {SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_RIGHT, SDLK_ESCAPE, SDLK_F10, SDLK_F10};
    // Navigate until the presenter has drawn the menu in several states (it may win the lock
    // many times in a row, so a fixed count of inputs proves nothing).
    for (int i = 0; i < 300 || draws.load() < 20 || changes.load() < 5; ++i) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = keys[i % 7];
        p->event(p->user, &e);
        if (i % 50 == 0) tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_DOWN);
        if (!p->is_open(p->user)) p->set_open(p->user, 1);
        states.insert(key_of(tui_psx::current_state_for_test()));
        if (i > 100000) break;
    }
    stop.store(true);
    presenter.join();
    ASSERT_GE(seen.size(), 20u);

    // Each image was built from one whole state of the menu that the navigation really left it
    // in: a page with rows and its highlight on one of them. A draw racing the navigation would
    // show a half-updated page: rows of one page under another's title, or a stale highlight.
    std::set<State> drawn;
    for (const auto& f : seen) {
        ASSERT_GT(f.rows, 0u) << f.title;
        EXPECT_LT(f.selected, f.rows) << f.title;
        EXPECT_GT(f.vertices, 0) << f.title;
        EXPECT_EQ(states.count(key_of(f)), 1u) << "a state the navigation never left: " << f.title << " row "
                                               << f.selected;
        drawn.insert(key_of(f));
    }
    // The presenter saw the navigation happen, not one frozen page.
    EXPECT_GE(drawn.size(), 2u);
    tui_psx::release_gl();
    p->detach(p->user);
    tui_psx::set_backend_init_for_test(nullptr);
}

}  // namespace
