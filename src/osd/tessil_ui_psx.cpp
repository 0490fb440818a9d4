// Skeleton: the provider table with its slots; the menu itself follows.
#include "osd/tessil_ui_psx.h"

namespace {
int p_attach(void*, void*, void*, const PsxMenuHost*) { return 0; }
int p_event(void*, const void*) { return 0; }
int p_is_open(void*) { return 0; }
int p_set_open(void*, int) { return 0; }
int p_draw(void*, int, int) { return 0; }
int p_detach(void*) { return 0; }
const PsxMenuProvider kProvider = {2, "tessil-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};
}  // namespace

namespace tui_psx {
std::mutex& lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
TessilRuntimeUi* model() { return nullptr; }
int sdl_event(const void*) { return 0; }
void input(int) {}
int draw(int, int) { return 0; }
int release_gl() { return 0; }
unsigned pad_held_for_test() { return 0; }
void reset_input_for_test() {}
void set_backend_init_for_test(bool (*)()) {}
}  // namespace tui_psx

extern "C" const PsxMenuProvider* tessil_ui_psx_menu_provider(void) { return &kProvider; }
extern "C" int tessil_ui_psx_menu_input(int) { return 0; }
