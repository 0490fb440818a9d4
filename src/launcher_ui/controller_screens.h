// The controller screens: the configuration view of one seat with its binding tables, keyboard
// profiles row and shortcut region; the input source list and controller modes; the pak panels;
// the fixed controller card and input settings; the player cards and the controller panel.
// The registry entries (panel_controller_draw and the others) are declared in launcher_views.h.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/launcher_model.h"
#include "osd/launcher_records.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// ---- Controller configuration view --------------------------------------------------------
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// The binding region ("cfg_binds") of the view.
void draw_binding_tables(LauncherModel* model, const LauncherTheme& theme);
// The labels of the seat's buttons whose other key slots hold `name` (", "-joined, at most 159
// characters): the "Also bound to" list of a duplicated key.
std::string kb_also_bound_text(const LauncherModel* model, int seat, int button, int slot, const char* name);

// ---- Keyboard profiles row ----------------------------------------------------------------
void draw_kb_profile_row(LauncherModel* model, const LauncherTheme& theme, int seat);
void draw_kb_load_file_button(LauncherModel* model, int seat);
void draw_kb_profile_notes(const LauncherTheme& theme);
void kb_profile_note(int result, const char* action, const char* name);
// The name field of the save and rename dialogs: true when the name may be used; `out` (33
// bytes) receives the trimmed name.
bool kb_profile_name_box(const LauncherTheme& theme, const char* id, char* out, const char* exists_message,
                         bool replace_allowed);
void kb_profile_read(LauncherModel* model, int seat);
// Forgets the row's state (a new launcher window, or a test).
void kb_profiles_reset();

// ---- Input source list and controller modes -----------------------------------------------
struct PadModeOpt {
  int mode;
  const char* label;
};
void draw_source_selectables(LauncherModel* model, int seat);
int pad_mode_options(const LauncherModel* model, PadModeOpt* out);

// ---- Shortcuts and fast forward -----------------------------------------------------------
void draw_assist_binding_editor(LauncherModel* model, const LauncherTheme& theme, const char* table_id);
bool assist_pad_column_available(const LauncherModel* model);
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
// The shortcut region ("cfg_assist_binds") of the view.
void draw_assist_region(LauncherModel* model, const LauncherTheme& theme);
// The text of a shortcut's pad cell ("select + r1" for a PS1 single button).
void assist_pad_cell_text(const LauncherModel* model, int code, char* out, int size);

// ---- Pak panels ---------------------------------------------------------------------------
// What the host's cartridge check learned of a Transfer Pak cartridge (the model's 152-byte
// record per port).
struct TpakCartInfo {
  char title[64];
  char name[48];
  char id[24];
  int32_t kind;         // 0..4 pick a cartridge picture; above 4 the generic one
  int32_t header_read;  // non-zero once the cartridge header was read
  uint8_t reserved[8];
};
static_assert(sizeof(TpakCartInfo) == 152, "the model keeps 152 bytes per port");
const TpakCartInfo& tpak_cart_info(const LauncherModel* model, int port);
void pak_kind_picker(LauncherModel* model, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width);

// ---- Fixed controller card and input settings ---------------------------------------------
void draw_fixed_controller(const TessilLauncherCFixedController& fixed, const LauncherTheme& theme, float width);
void draw_input_controls(LauncherModel* model, const LauncherTheme& theme);

// ---- Player cards and the controller panel ------------------------------------------------
void draw_player_card(LauncherModel* model, const LauncherTheme& theme, int seat, float width);
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int seat, float width);
int draw_player_strip(LauncherModel* model, const LauncherTheme& theme);

}  // namespace cvx::launcher_ui
