// The dashboard's game panel with its hero artwork, the disc verdict and selector, and the save
// panel with the memory-card cells.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_widgets.h"

namespace cvx::launcher_ui {

extern bool g_disc_note_reveal;
extern float g_disc_note_top, g_disc_note_bottom;

struct ArtworkCache {
  std::string key;
  std::vector<std::string> paths;
  std::vector<LauncherTexture> textures;
  int index = 0;
  bool gallery_open = false;
  bool built = false;
};
extern ArtworkCache g_artwork;

void draw_game_panel(LauncherModel* model, const LauncherTheme* theme, bool fill);
void draw_verdict_block(LauncherModel* model, const LauncherTheme* theme, float width, bool inline_selector,
                        bool reveal);
void draw_disc_selector(LauncherModel* model, const LauncherTheme* theme, float width, bool boxed);
int cover_serials(const LauncherModel* model, char serials[2][16]);

// The hero's height for a visible height: 0 when below 96 (no hero), else at most 368.
float game_hero_height(const LauncherModel* model, float visible_h, float window_padding_y, float error_h);
void hero_boxart_centered(const LauncherTexture& tex, float max_h, float width);
// The game folder's file `name` (empty when the folder is not known).
std::string user_file(const LauncherModel* model, const char* name);
// Shows the game folder's downloaded cover as the box art when it passes the cover check.
void cover_show(const LauncherModel* model);
// Writes launcher-icon.ico and launcher-icon.png into the game folder and says so on the cover line.
void icon_write(const LauncherModel* model, const uint8_t* rgba, int w, int h, bool nearest);
extern std::string g_cover_path;
extern char g_cover_line[200];
extern double g_cover_line_until;
// Frees the artwork gallery's textures and empties its cache (the main loop calls it when the
// window closes, before it frees its own pictures).
void game_panel_release_textures();
// Test seam: the texture loader the gallery uses (null restores launcher_texture_load).
void game_panel_set_texture_loader(LauncherTexture (*loader)(const char* path), void (*release)(LauncherTexture*));

// What the last game panel frame drew (read by the tests).
struct GamePanelRecord {
  float hero_h = 0;
  bool corner_buttons = false;
  bool arrows = false;
  ImVec2 previous_centre{};  // the gallery's "previous" arrow
  bool selector = false;
  int browse_buttons = 0;
  char counter[32] = {};
  char headline[64] = {};
  LngColor headline_colour{};
  int checklist_rows = 0;
  char serial_value[32] = {};
  bool serial_mark = false, serial_ok = false, serial_red = false;
};
extern GamePanelRecord g_game_record;

// The PlayStation hero's corner buttons and cover line (drawn over the hero; true when the corner
// buttons were drawn).
bool game_panel_hero_extras(LauncherModel* model, const LauncherTheme* theme, ImVec2 hero_top, float width);

// ---- Save panel ----
int avail_save(const LauncherModel* model);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme* theme, int slot);
void memcard_block_strip(const LauncherTheme* theme, unsigned used_mask);
void memcard_browse_new(LauncherModel* model, const LauncherTheme* theme, int slot, float button_width);
void memcard_new_request(LauncherModel* model, int slot);
void draw_save_row(LauncherModel* model, const LauncherTheme* theme);
void draw_rom_patch(LauncherModel* model, const LauncherTheme* theme);
int memcard_used_count(unsigned mask);
// The card's shown name: the file name of its path (39 characters at most), or "Memory Card N".
std::string memcard_label(const char* path, int slot);
// A name cut to fit `room` pixels with a trailing ellipsis.
std::string fit_with_ellipsis(const char* name, float room);

struct SavePanelRecord {
  int wide_cells = 0, narrow_cells = 0;
  bool fill_used = false;
  char save_name_shown[160] = {};
};
extern SavePanelRecord g_save_record;

}  // namespace cvx::launcher_ui
