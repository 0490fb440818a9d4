// Controller pak panels: the pak of each controller port (none, Transfer Pak, Rumble Pak) and,
// for a Transfer Pak, its Game Boy cartridge and battery save. Profiles with pak ports use them;
// this game's description has none.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/pick_requests.h"

namespace cvx::launcher_ui {

namespace {

// One selectable pak kind. The value is both what the model stores for a port and the bit tested
// by kind_allowed, so a further kind needs a bit of its own, such as 4 and not 3. A null body
// leaves the card with just its title.
struct PakKind {
  int value;
  const char* label;
  void (*body)(LauncherModel*, const LauncherTheme&, int);
};
const PakKind kPakKinds[3] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}, {2, "Rumble Pak", nullptr}};

// An unknown value falls back to the "None" entry, so callers can use the reference without a
// check.
const PakKind& kind_of(int value) {
  for (const PakKind& k : kPakKinds)
    if (k.value == value) return k;
  return kPakKinds[0];
}

// "None" is always offered; the others need their bit in the option mask. A mask of 2 offers
// "None" and "Rumble Pak", a mask of 3 all three.
bool kind_allowed(int value) { return value == 0 || (launcher_model_n64_pak_options() & value) != 0; }

// Accepts both kinds of slash, so "a/b\c.gb" gives "c.gb". The result points into the given path
// and is empty if the path ends in a separator.
const char* last_component(const char* path) {
  const char* s = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') s = p + 1;
  return s;
}

}  // namespace

// Gives a live view of the model's own storage, not a copy, and relies on tpak_info holding the
// layout of TpakCartInfo. A null model or a port outside 0 to 3 yields a shared empty record.
const TpakCartInfo& tpak_cart_info(const LauncherModel* m, int port) {
  static const TpakCartInfo kNone{};
  if (!m || port < 0 || port > 3) return kNone;
  return *reinterpret_cast<const TpakCartInfo*>(m->tpak_info[port]);
}

// The pushed ID is the same for every port, so a caller drawing several pickers in one window must
// push an ID per port around them.
void pak_kind_picker(LauncherModel* m, int port, float width) {
  ImGui::PushID("pak");
  const int current = launcher_model_n64_pak_kind(m, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(kind_of(current).label))) {
    for (const PakKind& k : kPakKinds) {
      if (!kind_allowed(k.value)) continue;
      if (ImGui::Selectable(launcher_i18n_text(k.label), k.value == current)) launcher_model_set_n64_pak_kind(m, port, k.value);
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

// Draws the cartridge part and then the battery save part for one port. The picked paths go to the
// model, and the panel shows them by reading its settings again on a later draw.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port) {
  if (!m || port < 0 || port > 3) return;
  const float w = std::min(ImGui::GetContentRegionAvail().x, 340.0f);
  // Two buttons and one gap fill the width: at 340 with a gap of 8, each is 166 wide.
  const ImVec2 button((w - th.space_sm) / 2, 32);
  const TpakCartInfo& info = tpak_cart_info(m, port);
  const char* cart = m->settings.tpak_rom_path[port];
  const char* save = m->settings.tpak_save_path[port];
  // The presence flags count only when this is set; otherwise a file is not reported as
  // unavailable.
  const bool checked = m->tpak_offered != 0;
  const bool cart_missing = checked && cart[0] && !m->tpak_file_present[port];
  // The presence array holds cartridges at 0 to 3 and saves at 4 to 7, so the save of port 2 is
  // entry 6.
  const bool save_missing = checked && save[0] && !m->tpak_file_present[4 + port];
  const bool header = info.header_read && m->tpak_inspected[port];
  int picture = 0;
  // Without a header the picture is entry 0. A kind outside 0 to 4 becomes -1, which keeps it from
  // indexing g_cart and also draws entry 0.
  if (header) picture = info.kind >= 0 && info.kind <= 4 ? info.kind : -1;
  image_fit_centered(picture >= 0 ? g_cart[picture] : g_cart[0], 120, 78, w);

  char shown[512];
  if (cart[0]) {
    char title[65];
    std::snprintf(title, sizeof title, "%s", info.title);
    // The header title is preferred; the file name stands in when the title is empty.
    elide_left(title[0] ? title : last_component(cart), w, shown, sizeof shown);
    ImGui::TextColored(to_imvec4(cart_missing ? th.text_muted : th.text), "%s", shown);
    if (cart_missing) ImGui::TextColored(to_imvec4(th.warn), "%s", launcher_i18n_text("Cartridge file unavailable"));
  } else {
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", launcher_i18n_text("No cartridge"));
  }
  // Both sections have a Browse and a Clear button, and ImGui tells widgets apart by label and ID
  // stack, so each section needs its own scope.
  ImGui::PushID("cartridge");
  if (ImGui::Button(launcher_i18n_text("Browse"), button)) {
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char* p) {
                   if (p && *p) launcher_model_set_tpak_rom(m, port, p);
                 });
  }
  ImGui::SameLine(0, th.space_sm);
  // Clear stays available if just a save is set, since it resets both files.
  ImGui::BeginDisabled(!cart[0] && !save[0]);
  if (ImGui::Button(launcher_i18n_text("Clear"), button)) {
    launcher_model_clear_tpak(m, port);
    // Clearing the files keeps the pak itself in the port.
    launcher_model_set_n64_pak_kind(m, port, 1);
  }
  ImGui::EndDisabled();
  ImGui::PopID();

  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted(launcher_i18n_text("Battery save"));
  if (save[0]) {
    elide_left(last_component(save), w, shown, sizeof shown);
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", shown);
    if (save_missing) ImGui::TextColored(to_imvec4(th.warn), "%s", launcher_i18n_text("Battery save file unavailable"));
  } else {
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", launcher_i18n_text("No save selected"));
  }
  if (info.name[0] && header) {
    char name[49], id[25], line[128];
    std::snprintf(name, sizeof name, "%s", info.name);
    std::snprintf(id, sizeof id, "%s", info.id);
    // The two escaped bytes are a middle dot in UTF-8. At most 48 bytes of name, 9 of separator
    // and 24 of ID make 81, which fits the 128 byte line.
    if (id[0]) std::snprintf(line, sizeof line, "%s  \xC2\xB7  ID %s", name, id);
    else std::snprintf(line, sizeof line, "%s", name);
    elide_left(line, w, shown, sizeof shown);
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", shown);
  }
  ImGui::PushID("battery-save");
  // A save can be picked only with a cartridge whose file is not reported missing; Clear below
  // depends on the save path alone.
  ImGui::BeginDisabled(!cart[0] || cart_missing);
  if (ImGui::Button(launcher_i18n_text("Browse"), button)) {
    ui_pick_file(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                 [m, port](const char* p) {
                   if (p && *p) launcher_model_set_tpak_save(m, port, p);
                 });
  }
  ImGui::EndDisabled();
  ImGui::SameLine(0, th.space_sm);
  ImGui::BeginDisabled(!save[0]);
  // An empty path is how the save is removed.
  if (ImGui::Button(launcher_i18n_text("Clear"), button)) launcher_model_set_tpak_save(m, port, "");
  ImGui::EndDisabled();
  ImGui::PopID();
}

// Nests two child windows, a plain outer one that fixes the card's width and a bordered inner one
// for the content. Both ends and the ID pop must follow in reverse order.
void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width) {
  char id[16];
  std::snprintf(id, sizeof id, "pk%d", port);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  begin_child_auto_height(id, width, false);
  // Popped before the inner child begins, so the transparent background applies to the outer one
  // alone.
  ImGui::PopStyleColor();
  ImGui::PushID(port);
  std::snprintf(id, sizeof id, "pak%d", port);
  begin_child_auto_height(id, 0, true);
  const PakKind& kind = kind_of(launcher_model_n64_pak_kind(m, port));
  char title[96];
  std::snprintf(title, sizeof title, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1, launcher_i18n_text(kind.label));
  // The cast to unsigned char is required because toupper is undefined for negative char values,
  // which bytes of translated text can have. Port 0 with a Transfer Pak reads "PLAYER 1 - TRANSFER
  // PAK" in English.
  for (char* c = title; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  eyebrow_tracked(title);
  if (kind.body) kind.body(m, th, port);
  end_child_auto_height();
  ImGui::PopID();
  end_child_auto_height();
}

// Returns 1 as soon as one port holds a Transfer Pak, the same test by which panel_tpak_draw picks
// its cards.
int avail_tpak(const LauncherModel* m) {
  const int ports = launcher_model_pak_ports(m);
  for (int p = 0; p < ports; ++p)
    if (launcher_model_n64_pak_kind(m, p) == 1) return 1;
  return 0;
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  int ports[4];
  int n = 0;
  const int count = launcher_model_pak_ports(m);
  // Stops at four, the size of the array, whatever port count the model reports.
  for (int p = 0; p < count && n < 4; ++p)
    if (launcher_model_n64_pak_kind(m, p) == 1) ports[n++] = p;
  if (n == 0) return;
  const float s = th->space_md;
  const float width = ImGui::GetContentRegionAvail().x;
  // Fits cards of at least 300 plus a gap, the extra gap standing for the one the last card lacks.
  // With a width of 1000 and a gap of 16, 1016 / 316 gives 3; for two cards the clamp makes it 2,
  // each (1000 - 16) / 2 = 492 wide. The lower bound of 1 keeps the division below valid in a
  // narrow window.
  int per_row = static_cast<int>((width + s) / (300 + s));
  per_row = std::clamp(per_row, 1, n);
  float card_w = (width - static_cast<float>(per_row - 1) * s) / static_cast<float>(per_row);
  if (card_w < 1) card_w = width;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // The first card of each later row gets a vertical gap; the others continue on the same
      // line.
      if (i % per_row == 0) ImGui::Dummy(ImVec2(0, s));
      else ImGui::SameLine(0, s);
    }
    draw_pak_card(m, *th, ports[i], card_w);
  }
}

}  // namespace cvx::launcher_ui
