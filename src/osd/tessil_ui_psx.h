/* The in-game menu of this program: a provider table the host installs and calls from its frame,
 * backed by one runtime UI with the standard pages plus the PS1 rows (renderer, threads, VSync,
 * disc change, controller port, restart, picture settings). Every value goes through the host's
 * PsxMenuHost table; the provider keeps only a copy of the host's video settings and a few flags.
 * One mutex serialises every entry point, including the draw slot, which the OpenGL presenter may
 * call from its render thread. */
#ifndef CVX_OSD_TESSIL_UI_PSX_H
#define CVX_OSD_TESSIL_UI_PSX_H

#include "osd/menu_provider.h"
#include "osd/tessil_runtime_ui.h"

#ifdef __cplusplus
#include <mutex>
#include <string>

#include "osd/menu_host_table.h"

extern "C" {
#endif

/* The static provider table: version 2, name "tessil-ui", null user. */
const PsxMenuProvider* tessil_ui_psx_menu_provider(void);

/* A runtime-UI input code under the provider's mutex (the host's hotkeys); 0 toggles the menu.
 * Returns 0. */
int tessil_ui_psx_menu_input(int code);

#ifdef __cplusplus
}

namespace tui_psx {

// The provider's one mutex (created on first use).
std::mutex& lock();
// The attached runtime UI, or null. Read it only while holding lock().
TessilRuntimeUi* model();

// What the menu says of the drive above its rows (its subtitle); takes lock().
std::string subtitle();
// The menu's SDL event filter: 1 when the event was consumed (the host keeps it from the game).
int sdl_event(const void* event);
// A runtime-UI input code for callers already holding lock(); 0 toggles the menu.
void input(int code);
// Draws the open menu into the current OpenGL framebuffer of the calling thread's context.
int draw(int width, int height);
// Frees the provider's ImGui context and its OpenGL 3 back end (the GL context must be current).
int release_gl();

// For tests: the gamepad buttons held as the event filter saw them (bit n = SDL button n).
unsigned pad_held_for_test();
// For tests: what the last draw showed, read under the same lock as the draw.
struct DrawnFrameForTest {
    unsigned long long draws;  // draws that produced an image so far
    char title[64];            // the page title the image was built from
    size_t rows;               // rows of that page
    size_t selected;           // the highlighted row
    unsigned long long rows_digest;  // FNV-1a over the rows' labels and values, the status and toast
    int vertices;              // vertices ImGui emitted for the image
};
DrawnFrameForTest last_draw_for_test();
// For tests: the same description of the menu as it stands now (draws and vertices 0).
DrawnFrameForTest current_state_for_test();
// For tests: forget the held buttons, the draw clock and the back-end failure hook.
void reset_input_for_test();
// For tests: replaces the ImGui OpenGL 3 back end's initialisation (null restores it), so that a
// failing back end can be shown without a broken driver.
void set_backend_init_for_test(bool (*init)());

}  // namespace tui_psx
#endif

#endif
