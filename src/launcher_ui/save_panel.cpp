// The save panel: the two memory-card cells of the PlayStation profile (picture, Enabled switch,
// name, used blocks, Browse and New), the battery-save and password row of cartridge profiles and
// the ROM patch box.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher_ui/card_manager.h"
#include "launcher_ui/dashboard.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/settings_pages.h"
#include "platform/process_info.h"
#include "platform/writable_folder.h"

namespace cvx::launcher_ui {

// Draws the save controls anew each frame and turns presses into model calls or file requests.
// panel_save_draw chooses between the battery-save row, a single tabbed card cell and a grid of
// cells. Both card cells share the block strip and the Browse and New buttons, whose picks reach
// the model through callbacks. g_save_record starts afresh with every panel_save_draw and notes
// what was drawn; g_save_fill_h asks for cells that use the full height, and the card layouts
// clear it before they return.
SavePanelRecord g_save_record;

namespace {

constexpr float kControlGap = 8.0f, kLabelGap = 24.0f, kTrailingReserve = 16.0f;
// The password being typed, kept between frames apart from the model's text, which changes only
// when Save is pressed.
char s_pw_buf[128];
bool s_pw_editing = false;

// The panel's main switch: 2 draws memory cards and any other value the save row. Without a
// profile it is 0.
int save_mode(const LauncherModel* m) { return m->profile ? m->profile->memcard_tab_kind : 0; }

// A loaded picture keeps the texture's proportions and ignores box_w, which only sizes the empty
// placeholder. Callers therefore measure the drawn item instead of relying on the width they asked
// for.
void card_picture(float box_w, float box_h) {
  if (g_memcard.id && g_memcard.width > 0 && g_memcard.height > 0) {
    const float w = box_h * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(g_memcard.id)), ImVec2(w, box_h));
  } else {
    ImGui::Dummy(ImVec2(box_w, box_h));
  }
}

void enabled_checkbox(LauncherModel* m, int slot) {
  bool on = m->settings.memcard_enabled[slot] != 0;
  // Both cells use the same label, and ImGui derives a widget's identity from it, so the slot
  // number keeps the two apart.
  ImGui::PushID(slot);
  if (ImGui::Checkbox(T("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
  ImGui::PopID();
}

void draw_wide_cell(LauncherModel* m, const LauncherTheme* th, int slot) {
  ++g_save_record.wide_cells;
  const bool on = m->settings.memcard_enabled[slot] != 0;
  const ImVec2 top = ImGui::GetCursorPos();
  card_picture(97.4634f, 108.0f);
  // Refers to the last item submitted, so nothing may be drawn between the picture and this line.
  const float pic_w = ImGui::GetItemRectSize().x;
  ImGui::SetCursorPos(ImVec2(top.x + pic_w + 18, top.y));
  ImGui::BeginGroup();
  enabled_checkbox(m, slot);
  ImGui::SameLine(0, 16);
  ImGui::TextColored(to_imvec4(on ? th->accent : th->text_muted), "%s",
                     memcard_label(m->settings.memcard_path[slot], slot + 1).c_str());
  ImGui::SameLine(0, 12);
  const int used = memcard_used_count(static_cast<unsigned>(launcher_model_memcard_blocks_used(m, slot)));
  ImGui::TextColored(to_imvec4(th->text_muted), "%d / 15", used);
  ImGui::Dummy(ImVec2(0, 4));
  // Push and pop both test the value read at the top of the cell. Testing the model again could
  // unbalance the style stack in the frame where the checkbox toggles the card. The dimming is
  // only visual: the buttons still work.
  if (!on) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  memcard_block_strip(th, static_cast<unsigned>(launcher_model_memcard_blocks_used(m, slot)));
  ImGui::Dummy(ImVec2(0, 6));
  memcard_browse_new(m, th, slot, 150);
  if (!on) ImGui::PopStyleVar();
  ImGui::EndGroup();
  // The next content starts below whichever is taller, the picture or the group beside it. The
  // empty item makes ImGui count the moved cursor towards the content size.
  const float bottom = std::max(ImGui::GetCursorPosY(), top.y + 108.0f);
  ImGui::SetCursorPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// One bit per block, 15 blocks to a card; higher bits are ignored, so 0x8003 counts as 2.
int memcard_used_count(unsigned mask) { return __builtin_popcount(mask & 0x7FFFu); }

// Takes the part after the last slash or backslash: "cards/one.mcd" gives "one.mcd". A null or
// empty path, or one ending in a separator, gives the numbered default instead. The slot counts
// from 1 here, unlike the index used elsewhere.
std::string memcard_label(const char* path, int slot) {
  const char* p = path ? path : "";
  const char* name = p;
  for (const char* s = p; *s; ++s) {
    if (*s == '/' || *s == '\\') name = s + 1;
  }
  if (!*name) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %d", T("Memory Card"), slot);
    return buf;
  }
  return std::string(name).substr(0, 39);
}

// A room of zero or less means no limit and returns the whole name. Widths are measured in the
// current font, so this needs an active ImGui frame. If no shortened name fits, the ellipsis alone
// is returned, even if it is wider than the room.
std::string fit_with_ellipsis(const char* name, float room) {
  const std::string s = name ? name : "";
  if (room <= 0 || ImGui::CalcTextSize(s.c_str()).x <= room) return s;
  for (size_t n = s.size(); n > 0; --n) {
    char buf[600];
    std::snprintf(buf, sizeof buf, "%.*s\xE2\x80\xA6", static_cast<int>(n - 1), s.c_str());
    if (ImGui::CalcTextSize(buf).x <= room) return buf;
  }
  return "\xE2\x80\xA6";
}

// Answers 1 when there is something to show: cards always count, battery saves only if the model
// offers them.
int avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return 0;
  const int mode = save_mode(m);
  return mode == 2 || (mode == 1 && m->native_save_offered) ? 1 : 0;
}

void memcard_block_strip(const LauncherTheme* th, unsigned mask) {
  const float A = ImGui::GetContentRegionAvail().x;
  // Fifteen squares with 14 gaps of 4 pixels, 56 in all. From a width of 326 the squares are the
  // full 18 pixels; at 206 they shrink to 10.
  const float s = std::min(18.0f, (A - 56.0f) / 15.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 15; ++i) {
    const ImVec2 a(p.x + static_cast<float>(i) * (s + 4), p.y);
    const ImVec2 b(a.x + s, a.y + s);
    // Bit 0 is the leftmost square.
    dl->AddRectFilled(a, b, col32((mask >> i) & 1u ? th->accent : th->control), 3);
    dl->AddRect(a, b, col32(th->border), 3);
  }
  // Draw-list shapes take up no room in the layout, so this item reserves it. In a very narrow
  // cell the square size goes negative, and the height is then held at 0.
  ImGui::Dummy(ImVec2(15 * s + 56, s > 0 ? s : 0));
}

namespace {

// The General page's memory-card folder, a relative one taken from the program's folder as the game
// takes it; empty when the page names none.
std::filesystem::path memcard_folder(const LauncherModel* m) {
  const std::string text = psx_option_value(m, "general", "memcard.dir");
  if (text.empty()) return {};
  std::filesystem::path dir(text);
  if (dir.is_relative()) {
    const auto exe = cvx::platform::executable_path();
    // Without the program's own path a relative folder cannot be placed, so it counts as not set
    // rather than being taken from the working directory.
    if (exe.status != cvx::platform::ExecutablePathStatus::ok) return {};
    dir = std::filesystem::path(exe.path).parent_path() / dir;
  }
  // "." (the program's own folder) and the like are shown and handed to pickers as the plain
  // folder, not as ".../A/.".
  dir = dir.lexically_normal();
  // Normalising "/opt/app/." leaves "/opt/app/", whose file name is empty; the parent step then
  // gives "/opt/app". A bare root has no relative part and stays as it is.
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  return dir;
}

}  // namespace

void memcard_browse_new(LauncherModel* m, const LauncherTheme*, int slot, float w) {
  ImGui::PushID(slot);
  if (ImGui::Button(T("Browse"), ImVec2(w, 32))) {
    PickRequest r;
    r.title = "Select memory card image";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.description = "PS1 memory card (.mcd .mcr .mc)";
    // The card in use, else the card folder: where the player's cards are.
    const char* current = m->settings.memcard_path[slot];
    // With no card set and no folder named this is empty, which leaves the request without a start
    // path.
    r.start_path = current[0] ? current : memcard_folder(m).string();
    // Captures the slot by value, because the pick may be answered in a later frame, long after
    // this cell was drawn. The model must still exist then.
    r.on_pick = [m, slot](const char* path) {
      if (path) launcher_model_set_memcard_path(m, slot, path);
    };
    ui_pick(m, std::move(r));
  }
  ImGui::SameLine(0, kControlGap);
  if (ImGui::Button(T("New"), ImVec2(w, 32))) memcard_new_request(m, slot);
  ImGui::PopID();
}

void memcard_new_request(LauncherModel* m, int slot) {
  PickRequest r;
  r.kind = PickKind::save_file;
  r.title = "Create new memory card";
  r.patterns = {"*.mcd", "*.mcr", "*.mc"};
  r.description = "PS1 memory card (.mcd)";
  // A name chosen in the desktop dialog without an extension gets this one, while a typed ".mcr"
  // or ".mc" is kept.
  r.default_extension = ".mcd";
  // A new card belongs where the game looks for cards, not beside the disc (often a read-only
  // place). The folder is made here, as the game would make it at its first start.
  if (const std::filesystem::path dir = memcard_folder(m); !dir.empty()) {
    std::error_code ec;
    // The error code is not looked at: the request opens with this start path whether or not the
    // folder could be made.
    cvx::platform::make_player_folders(dir.string(), ec);
    r.start_path = dir.string();
  }
  r.on_pick = [m, slot](const char* path) {
    if (path) launcher_model_new_memcard(m, slot, path);
  };
  ui_pick(m, std::move(r));
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme* th, int slot) {
  ++g_save_record.narrow_cells;
  const float A = ImGui::GetContentRegionAvail().x;
  const float H = ImGui::GetContentRegionAvail().y;
  const bool on = m->settings.memcard_enabled[slot] != 0;
  float bw = 97.4634f, bh = 108.0f;
  if (g_save_fill_h) {
    // The picture grows until it fills half the cell's width or leaves 110 pixels for the rest,
    // and is held between 92 and 200 pixels high. With A 284 and H 400, t is about 157, which
    // makes the picture 142 wide, half of A.
    const float t = std::min(A * 0.5f * 1.1081082f, H - 110.0f);
    if (t < 92.0f) bw = 83.0244f, bh = 92.0f;
    else bh = std::min(t, 200.0f), bw = 0.902439f * bh;
  }
  const ImVec2 top = ImGui::GetCursorPos();
  card_picture(bw, bh);
  const float pic_w = ImGui::GetItemRectSize().x;
  ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, top.y));
  enabled_checkbox(m, slot);
  ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, top.y + ImGui::GetFrameHeight() + 10));
  ImGui::TextColored(to_imvec4(on ? th->accent : th->text_muted), "%s",
                     memcard_label(m->settings.memcard_path[slot], slot + 1).c_str());
  ImGui::SetCursorPosX(top.x + pic_w + 14);
  // ImGui adds its item spacing after the spacer, so that amount is taken off to leave exactly six
  // pixels more than the usual gap.
  ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::SetCursorPosX(top.x + pic_w + 14);
  const unsigned mask = static_cast<unsigned>(launcher_model_memcard_blocks_used(m, slot));
  ImGui::TextColored(to_imvec4(th->text_muted), "%d / 15", memcard_used_count(mask));
  // Placed from the top of the cell, not after the text, so the strip always starts 14 pixels
  // below the picture's box.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + bh + 14));
  if (!on) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  memcard_block_strip(th, mask);
  // In a filled cell the spacer takes up the spare height and pushes the 32-pixel buttons towards
  // the bottom edge; it never drops below 16 pixels.
  ImGui::Dummy(ImVec2(0, g_save_fill_h ? std::max(16.0f, H - 32.0f - ImGui::GetCursorPosY()) : 16.0f));
  // Two buttons and the gap between them fill the cell: a width of 284 gives 138 each.
  memcard_browse_new(m, th, slot, (A - kControlGap) * 0.5f);
  if (!on) ImGui::PopStyleVar();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* th) {
  g_save_record = SavePanelRecord{};
  // The Memory Card Manager needs the host's card service table (this program's host has none,
  // so the button is not offered here).
  if (card_manager_ui::offered(m)) {
    const bool in_game = m->resume_mode != 0;
    ImGui::BeginDisabled(in_game);
    const bool pressed = ImGui::Button(T("Open Memory Card Manager"));
    ImGui::EndDisabled();
    // ImGui reports no hover for disabled items by default; the flag lets the tooltip explain why
    // the button is greyed out.
    if (in_game && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", T("Close the game before editing memory cards."));
    }
    if (pressed && !in_game && !card_manager_ui::open) card_manager_ui::open_manager(m);
    ImGui::Spacing();
  }
  if (save_mode(m) != 2) {
    begin_child_auto_height("save", 0, true);
    eyebrow_tracked("SAVES");
    draw_save_row(m, th);
    end_child_auto_height();
    return;
  }
  const float A = ImGui::GetContentRegionAvail().x;
  if (launcher_model_dashboard_tabbed(m)) {
    const int count = std::max(1, launcher_model_card_tabs(m));
    char labels[2][48];
    const char* lp[2];
    bool dots[2];
    for (int i = 0; i < count && i < 2; ++i) {
      const int used = memcard_used_count(static_cast<unsigned>(launcher_model_memcard_blocks_used(m, i)));
      std::snprintf(labels[i], sizeof labels[i], "%s %d \xC2\xB7 %d/15", T("Card"), i + 1, used);
      lp[i] = labels[i];
      dots[i] = m->settings.memcard_enabled[i] != 0;
    }
    const int cur = std::clamp(launcher_model_card_tab(m), 0, count - 1);
    const int next = tui_tab_rows("card_tabs", count, cur, lp, dots, A, dash_tabs_look(th), 2, 0);
    if (next != cur) launcher_model_set_card_tab(m, next);
    // Read again after a possible change, so the card drawn in this frame already belongs to the
    // newly chosen tab.
    const int tab = std::clamp(launcher_model_card_tab(m), 0, count - 1);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_child_auto_height("mc_tab", A, false);
    // The child takes its background colour when it begins, so the transparent one is removed at
    // once and the bordered panel inside keeps its own.
    ImGui::PopStyleColor();
    begin_child_auto_height("mcp", 0, true);
    if (A >= 480.0f) draw_wide_cell(m, th, tab);
    else draw_memcard_slot(m, th, tab);
    end_child_auto_height();
    end_child_auto_height();
    if (m->quick_mods_offered) {
      ImGui::Dummy(ImVec2(0, kControlGap - ImGui::GetStyle().ItemSpacing.y));
      begin_container("mc_quick", ImVec2(A, 250.0f), false);
      ImGui::BeginChild("mcq", ImVec2(0, 0), true);
      draw_quick_mods(m, th);
      ImGui::EndChild();
      ImGui::EndChild();
    }
    g_save_fill_h = false;
    return;
  }
  const int slots = launcher_model_memcard_slot_count(m, m->profile && m->profile->memcard_count == 1 ? 1 : 2);
  // Quick mods, when offered, take one extra cell after the cards, which is why index slots stands
  // for them in the loop.
  const int cells = slots + (m->quick_mods_offered ? 1 : 0);
  if (cells <= 0) {
    g_save_fill_h = false;
    return;
  }
  const float G = kControlGap;
  // How many 300-pixel cells fit, counting one gap fewer than cells: 616 pixels hold two, since
  // 624 / 308 is just over 2, while 600 hold one. A lone column narrower than 300 shrinks to the
  // width there is.
  const int first = std::max(1, static_cast<int>((A + G) / (G + 300.0f)));
  const float cell_w = (std::min(cells, first) == 1 && A < 300.0f) ? A : 300.0f;
  const int cols = std::min(cells, std::max(1, static_cast<int>((A + G) / (G + cell_w))));
  for (int i = 0; i < cells; ++i) {
    if (i > 0) {
      // Cells of one row stay on the same line. At a row's end the spacer brings the vertical gap
      // in step with the horizontal one, allowing for ImGui's own spacing.
      if (i % cols != 0) ImGui::SameLine(0, G);
      else ImGui::Dummy(ImVec2(0, G - ImGui::GetStyle().ItemSpacing.y));
    }
    char cid[16], pid[16];
    std::snprintf(cid, sizeof cid, "mcc%d", i);
    std::snprintf(pid, sizeof pid, "mcp%d", i);
    const float H = ImGui::GetContentRegionAvail().y;
    if (i == slots) {
      // The quick-mods cell follows the cards.
      begin_container(cid, ImVec2(cell_w, 250.0f), false);
      ImGui::BeginChild(pid, ImVec2(0, 0), true);
      draw_quick_mods(m, th);
      ImGui::EndChild();
      ImGui::EndChild();
    } else if (g_save_fill_h && H > 180.0f) {
      g_save_record.fill_used = true;
      begin_container(cid, ImVec2(cell_w, H), false);
      ImGui::BeginChild(pid, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
      draw_memcard_slot(m, th, i);
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      // Must come before the card is drawn, because draw_memcard_slot reads the flag too. Once a
      // cell has too little height, the cells after it use the compact layout as well.
      g_save_fill_h = false;
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      begin_child_auto_height(cid, cell_w, false);
      ImGui::PopStyleColor();
      begin_child_auto_height(pid, 0, true);
      draw_memcard_slot(m, th, i);
      end_child_auto_height();
      end_child_auto_height();
    }
  }
  g_save_fill_h = false;
  (void)kLabelGap;
}

void draw_save_row(LauncherModel* m, const LauncherTheme* th) {
  const float A = ImGui::GetContentRegionAvail().x;
  const float G = kControlGap;
  if (m->password_extra_a || m->password_extra_b) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Password"));
    ImGui::SameLine(0, kLabelGap);
    if (s_pw_editing) {
      // Leaves room for two 84-pixel buttons and two gaps, so a width of 400 gives the field 216;
      // it never gets narrower than 80.
      ImGui::SetNextItemWidth(std::max(80.0f, A - 168.0f - 2 * G));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      ImGui::SameLine(0, G);
      if (ImGui::Button(T("Save"), ImVec2(84, 30))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      ImGui::SameLine(0, G);
      if (ImGui::Button(T("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    } else {
      if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
      else ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("(Not set)"));
      ImGui::SameLine(A - 84);
      if (ImGui::Button(T("Edit"), ImVec2(84, 30))) {
        // Editing starts from a copy of the current password, so Cancel only has to leave edit
        // mode and the model stays untouched.
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
        s_pw_editing = true;
      }
    }
    if (!m->native_save_offered) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (!m->native_save_offered) return;
  const char* path = launcher_model_native_save_path(m);
  const bool has_path = path && *path;
  // A negative size stands for no save. It shows the placeholder text and disables Clear, while an
  // existing file of zero bytes still counts as a save.
  const long long size = has_path ? launcher_native_save_size(path) : -1;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Save"));
  ImGui::SameLine(76);
  if (size < 0) {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("no save yet"));
  } else {
    const char* name = path;
    for (const char* s = path; *s; ++s) {
      if (*s == '/' || *s == '\\') name = s + 1;
    }
    const float room = A - 168.0f - G - kTrailingReserve;
    const std::string shown = room > 0 ? fit_with_ellipsis(name, room) : std::string(name);
    std::snprintf(g_save_record.save_name_shown, sizeof g_save_record.save_name_shown, "%s", shown.c_str());
    ImGui::TextUnformatted(shown.c_str());
  }
  ImGui::SameLine(A - 168.0f - G);
  // Import needs only a save path, not an existing save, so a first save can be brought in.
  if (!has_path) ImGui::BeginDisabled();
  if (ImGui::Button(T("Import"), ImVec2(84, 30))) {
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* p) {
      if (p) launcher_model_import_sram(m, p);
    });
  }
  if (!has_path) ImGui::EndDisabled();
  ImGui::SameLine(0, G);
  // The size was read once, before the buttons, so begin and end stay paired even if Clear removes
  // the save between them.
  if (size < 0) ImGui::BeginDisabled();
  if (ImGui::Button(T("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  if (size < 0) ImGui::EndDisabled();
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme* th) {
  if (!m->rom_patch_offered) return;
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
  eyebrow_tracked("ROM PATCH");
  const float A = ImGui::GetContentRegionAvail().x;
  bool on = m->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  // Counts back from the right edge: 95 and 70 pixels for the two buttons and 8 for the gap
  // between them.
  ImGui::SameLine(A - 95 - 70 - 8);
  if (ImGui::Button(T("Browse..."), ImVec2(95, 28))) {
    ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* p) {
      if (p) launcher_model_set_rom_patch(m, p);
    });
  }
  ImGui::SameLine(0, 8);
  // Read once and used for the rest of the box, so the disabled state stays balanced when Clear
  // empties the path. The text below switches to the no-patch message in the next frame.
  const bool has = m->settings.rom_patch_path[0] != '\0';
  if (!has) ImGui::BeginDisabled();
  if (ImGui::Button(T("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  if (!has) ImGui::EndDisabled();
  if (has) {
    char shown[384];
    // The path is shortened to the width left in the box; the tooltip gives it in full.
    elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
  } else {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("No patch selected"));
  }
  if (m->rom_patch_work_message[0]) ImGui::TextWrapped("%s", m->rom_patch_work_message);
  ImGui::EndChild();
}

}  // namespace cvx::launcher_ui
