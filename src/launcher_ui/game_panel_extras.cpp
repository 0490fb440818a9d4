// The PlayStation hero's extras: the cover line, the cover download button and its job, and the
// desktop-icon button with its menu. The download is never offered while the host gives no cover
// URL template; the icon menu works from a downloaded cover or from a save icon on a card.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/cover_fetch.h"
#include "launcher/desktop_icons.h"
#include "launcher/launcher_model_settings.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_widgets.h"

namespace cvx::launcher_ui {

// Empty while the game folder is unknown. The hero extras ask again on each draw until it is
// filled, and both corner buttons stay off until then.
std::string g_cover_path;
char g_cover_line[200] = {};
// A deadline on ImGui's clock, in seconds; the line is drawn while the current time has not passed
// it.
double g_cover_line_until = 0.0;

namespace {

// Three states: -1 is not asked yet, 0 is no download tool, 1 is tool present. The answer is kept
// for the rest of the run.
int g_cover_tool = -1;
// RGBA pixels of the save icon found by the last click on the icon button; they mean something
// only while g_icon_save_card is not 0.
uint8_t g_icon_save_px[16 * 16 * 4];
// The card number as shown to the player, 1 or 2, with 0 for no save icon found.
int g_icon_save_card = 0;

// Copies the text, cut at 199 bytes, and restarts the eight seconds, so a newer message replaces
// one still showing. Null gives an empty line, which is not drawn. The clock needs a live ImGui
// context.
void cover_line(const char* text) {
  std::snprintf(g_cover_line, sizeof g_cover_line, "%s", text ? text : "");
  g_cover_line_until = ImGui::GetTime() + 8.0;
}

bool has_art() { return g_boxart.id != 0 || !g_artwork.textures.empty(); }

}  // namespace

// Joins the two parts with nothing between them, so the folder must already end in a separator.
std::string user_file(const LauncherModel* m, const char* name) {
  const char* dir = launcher_model_user_dir(m);
  if (!dir || !*dir) return {};
  return std::string(dir) + name;
}

// Sets g_cover_path even when no usable cover is there, because the download and the icon menu
// need the destination as well.
void cover_show(const LauncherModel* m) {
  g_cover_path = user_file(m, "launcher-cover.jpg");
  unsigned w = 0, h = 0;
  if (g_cover_path.empty() || !launcher_cover_check_file(g_cover_path.c_str(), &w, &h)) return;
  // The new picture is loaded before the old one is freed, so a failed load leaves the current box
  // art in place.
  LauncherTexture t = launcher_texture_load(g_cover_path.c_str());
  if (!t.id) return;
  if (g_boxart.id) launcher_texture_free(&g_boxart);
  g_boxart = t;
}

void icon_write(const LauncherModel* m, const uint8_t* rgba, int w, int h, bool nearest) {
  const std::string ico = user_file(m, "launcher-icon.ico");
  const std::string png = user_file(m, "launcher-icon.png");
  // An unknown folder gives an empty path, which skips the write and leads to the failure message.
  const bool ok = !ico.empty() && launcher_icon_write_ico(ico.c_str(), rgba, w, h, nearest ? 1 : 0);
  if (!png.empty()) launcher_icon_write_png(png.c_str(), rgba, w, h, 256, nearest ? 1 : 0);
  char line[200];
  if (ok) std::snprintf(line, sizeof line, "%s %s", T("Icon saved in the game folder:"), "launcher-icon.ico");
  else std::snprintf(line, sizeof line, "%s", T("The icon could not be saved in the game folder."));
  cover_line(line);
}

// Call it directly after the hero item is submitted, since the cover line is placed from the last
// item's rectangle. hero_top is in window coordinates, unlike that rectangle, which is in screen
// coordinates.
bool game_panel_hero_extras(LauncherModel* m, const LauncherTheme* th, ImVec2 hero_top, float W) {
  const ImVec2 hero_end = ImGui::GetCursorPos();
  // 1. The cover line over the hero's bottom.
  if (g_cover_line[0] && ImGui::GetTime() <= g_cover_line_until) {
    const ImVec2 bottom = ImGui::GetItemRectMax();
    const ImVec2 left = ImGui::GetWindowPos();
    const float x0 = left.x + ImGui::GetStyle().WindowPadding.x;
    // Measured at the same wrap width the text is drawn with, so the box fits every wrapped line.
    // The 12 is a 6 pixel margin on each side, and the 10 below is 5 above and 5 under: text 34
    // high gets a box 44 high.
    const float text_h = ImGui::CalcTextSize(g_cover_line, nullptr, false, W - 12).y;
    const ImVec2 a(x0, bottom.y - text_h - 10), b(x0 + W, bottom.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, col32(th->panel, 0.92f), 4);
    dl->AddRect(a, b, col32(th->border), 4);
    ImGui::SetCursorScreenPos(ImVec2(a.x + 6, a.y + 5));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W - 12);
    ImGui::TextColored(to_imvec4(th->text), "%s", g_cover_line);
    ImGui::PopTextWrapPos();
  }
  // 2. The cover job's result.
  launcher_cover_job_poll(nullptr);
  // Taken before the download button is considered, so a cover saved by the job is already the box
  // art when has_art() is asked in this same frame.
  const int finished = launcher_cover_job_take_finished();
  if (finished > 0) {
    if (finished == LAUNCHER_COVER_STATE_SAVED) cover_show(m);
    cover_line(T(launcher_cover_state_text(finished)));
  }
  // 3. The cover's place in the game folder.
  if (g_cover_path.empty()) g_cover_path = user_file(m, "launcher-cover.jpg");
  const bool folder_known = !g_cover_path.empty();
  if (g_cover_tool < 0) g_cover_tool = launcher_cover_tool_available() ? 1 : 0;

  // 4. Cover download: only for a game without artwork and with a usable template.
  float y = hero_top.y;
  const bool offered = launcher_cover_fetch_offered(m->cover_url_template, has_art() ? 1 : 0) != 0;
  if (offered) {
    ImGui::SetCursorPos(ImVec2(hero_top.x + W - 30, y));
    const bool running = launcher_cover_job_poll(nullptr) == LAUNCHER_COVER_RUNNING;
    // Turned off while a job runs, so a second click cannot start another one.
    if (corner_button("##cover_fetch", g_cover_tool == 1 && folder_known && !running, 0, th)) {
      char serials[2][16] = {};
      const int n = cover_serials(m, serials);
      // Without a serial there is nothing to look a cover up by, so no job starts and the line
      // says why.
      if (n == 0) {
        cover_line(T(launcher_cover_state_text(LAUNCHER_COVER_NO_SERIAL)));
      } else {
        const char* list[2] = {serials[0], serials[1]};
        if (launcher_cover_job_start(m->cover_url_template, list, n, g_cover_path.c_str(), nullptr, nullptr)) {
          cover_line(T(launcher_cover_state_text(LAUNCHER_COVER_RUNNING)));
        }
      }
    }
    // Tests the item submitted last, so it must directly follow the button. Hover counts on a
    // disabled button too, which lets the tooltip explain why it is off.
    if (item_hovered_for(0.15f)) {
      if (folder_known && g_cover_tool == 1) {
        ImGui::SetTooltip("%s", T("Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg)."));
      } else if (folder_known) {
        ImGui::SetTooltip("%s", T(launcher_cover_state_text(LAUNCHER_COVER_NO_CURL)));
      } else {
        ImGui::SetTooltip("%s", T("The game folder is not known, so a cover cannot be saved."));
      }
    }
    // Moves the icon button below this one; with no download offered it takes the top corner
    // itself.
    y += 36;
  }
  // 5. The desktop icon.
  ImGui::SetCursorPos(ImVec2(hero_top.x + W - 30, y));
  if (corner_button("##desk_icon", folder_known, 1, th)) {
    char serials[2][16] = {};
    const int n = cover_serials(m, serials);
    const char* list[2] = {serials[0], serials[1]};
    // Cleared on each click, so an icon found earlier is not offered after the card or the game
    // changed.
    g_icon_save_card = 0;
    if (n > 0) {
      // The first card that yields an icon wins: a match at index 1 stores 2 and the menu shows
      // card 2. The cards are read on the click only, not on each frame of the open menu.
      for (int card = 0; card < 2 && !g_icon_save_card; ++card) {
        const char* path = m->settings.memcard_path[card];
        if (path[0] && launcher_icon_from_memcard(path, list, n, g_icon_save_px, nullptr)) g_icon_save_card = card + 1;
      }
    }
    ImGui::OpenPopup("##desk_icon_menu");
  }
  if (item_hovered_for(0.15f)) {
    ImGui::SetTooltip("%s", folder_known ? T("Makes a desktop icon file for this game, from its cover\nor from the "
                                             "icon of its save on a memory card.")
                                         : T("The game folder is not known, so an icon cannot be saved."));
  }
  // 6. Its menu.
  if (ImGui::BeginPopup("##desk_icon_menu")) {
    unsigned cw = 0, ch = 0;
    // Checked on each frame the menu is open, so the item follows the file as it appears or goes
    // away.
    const bool cover_ok = !g_cover_path.empty() && launcher_cover_check_file(g_cover_path.c_str(), &cw, &ch);
    if (ImGui::MenuItem(T("Icon from the cover"), nullptr, false, cover_ok)) {
      int w = 0, h = 0;
      // The pixels belong to this block until launcher_image_free. Decoding can still fail after
      // the check passed, hence the null branch.
      uint8_t* px = launcher_image_load_rgba(g_cover_path.c_str(), &w, &h);
      if (px) {
        icon_write(m, px, w, h, false);
        launcher_image_free(px);
      } else {
        cover_line(T(launcher_cover_state_text(LAUNCHER_COVER_NOT_A_PICTURE)));
      }
    }
    if (g_icon_save_card) {
      char item[96];
      std::snprintf(item, sizeof item, "%s (%s %d)", T("Icon from the game's save"), T("Card"), g_icon_save_card);
      // Nearest scaling keeps the hard pixel edges of the 16 by 16 icon, where the cover is scaled
      // without it.
      if (ImGui::MenuItem(item)) icon_write(m, g_icon_save_px, 16, 16, true);
    }
    ImGui::Separator();
    ImGui::TextColored(to_imvec4(th->text_muted), "%s",
                       cover_ok ? T("The file is launcher-icon.ico in the game folder.\nUse it in your shortcut: "
                                    "Properties, Change Icon.")
                                : T("No cover file in the game folder yet. A save of this\ngame on a memory card "
                                    "gives its save icon."));
    ImGui::EndPopup();
  }
  // Puts the cursor back where the hero left it, so the panel's next item is not laid out from the
  // corner buttons.
  ImGui::SetCursorPos(hero_end);
  return true;
}

}  // namespace cvx::launcher_ui
