// The game panel: hero artwork with the cover gallery, the disc verdict and file facts, the browse
// buttons and the notes under them. Every control calls a model operation or a pick request.
#include "launcher_ui/game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "launcher/artwork_scan.h"
#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/dashboard.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/launcher_widgets.h"

namespace cvx::launcher_ui {

// Draws the game panel and decides how much room its cover picture gets. draw_game_panel clears
// g_game_record, measures the error texts, asks game_hero_height for the picture's height, then
// lays out one of three forms: the ps2 facts table, the disc layout with gallery and verdict
// block, or the plain file layout with a headline. The draw functions read the model afresh on
// every call and act on clicks through model calls or pick requests, noting in g_game_record what
// they showed. g_artwork carries the gallery from frame to frame and holds its textures until
// g_free releases them.
bool g_disc_note_reveal = false;
float g_disc_note_top = 0, g_disc_note_bottom = 0;
ArtworkCache g_artwork;
GamePanelRecord g_game_record;

namespace {

constexpr LngColor kRefusal{0.945f, 0.322f, 0.322f, 1.0f};
// Counted in pixels, not bytes, over the covers held at one time. Eight covers of 2048 x 2048
// reach it exactly and still fit, since rebuild_gallery refuses a cover only when the sum goes
// above it.
constexpr unsigned long long kGalleryPixelBudget = 33554432ull;
const char* const kDash = "\xE2\x80\x94";

// Gallery textures are loaded and freed through this pair, so a replacement loader needs the
// release function that matches it.
LauncherTexture (*g_load)(const char*) = launcher_texture_load;
void (*g_free)(LauncherTexture*) = launcher_texture_free;

bool disc_layout(const LauncherModel* m) { return m->profile && m->profile->disc_system; }
bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
const char* noun_of(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
bool password_hooks(const LauncherModel* m) { return m->password_extra_a || m->password_extra_b; }

void patterns_of(const LauncherModel* m, const char* const** pats, int* count, const char** desc) {
  // The model's own patterns win over the profile's. With neither, the picker gets a null list, a
  // count of 0 and no description, so callers must pass the three values on together.
  if (m->game_file_patterns && m->game_file_pattern_count > 0) {
    *pats = m->game_file_patterns;
    *count = m->game_file_pattern_count;
    *desc = m->game_file_filter_label;
  } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
    *pats = m->profile->file_patterns;
    *count = m->profile->file_pattern_count;
    *desc = m->profile->picker_label;
  } else {
    *pats = nullptr;
    *count = 0;
    *desc = nullptr;
  }
}

}  // namespace

void hero_boxart_centered(const LauncherTexture& tex, float hero_h, float W) {
  const LauncherTheme* th = g_th;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (tex.id && tex.width > 0 && tex.height > 0) {
    // The smaller ratio keeps the whole picture visible. For W 300, hero_h 368 and a 600 x 800
    // cover the ratios are 0.5 and 0.46, so it is drawn 276 x 368 and the cursor moves right by
    // (300 - 276) / 2 = 12.
    const float s = std::min(W / static_cast<float>(tex.width), hero_h / static_cast<float>(tex.height));
    const ImVec2 size(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - size.x) * 0.5f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex.id)), p, q, ImVec2(0, 0),
                        ImVec2(1, 1), IM_COL32_WHITE, 4);
    if (th) dl->AddRect(p, q, col32(th->border), 4, 0, 1);
    // Draw-list shapes take no room in the layout. This Dummy reserves the picture's area, so the
    // next widget lands below it.
    ImGui::Dummy(size);
    return;
  }
  // A drawn disc case stands in for missing artwork, so the panel keeps its layout.
  const float B = std::min(W, 0.72f * hero_h);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - B) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Without a theme no case is drawn, but the Dummy at the end still takes the full height, so
  // what follows does not move.
  if (th) {
    dl->AddRectFilled(p, ImVec2(p.x + B, p.y + hero_h), col32(th->panel_hovered), 6);
    dl->AddRect(p, ImVec2(p.x + B, p.y + hero_h), col32(th->border), 6, 0, 1);
    const float lw = 0.52f * B, lh = 0.5408f * B;
    const ImVec2 l(p.x + (B - lw) * 0.5f, p.y + (hero_h - lh) * 0.5f);
    dl->AddRectFilled(l, ImVec2(l.x + lw, l.y + lh), col32(th->accent_dim), 0.1f * lw);
    for (float f : {0.2f, 0.44f, 0.68f}) {
      dl->AddRectFilled(ImVec2(l.x + f * lw, l.y - 0.05f * lh), ImVec2(l.x + (f + 0.12f) * lw, l.y + 0.1f * lh),
                        col32(th->accent), 0.03f * lw);
    }
    dl->AddRectFilled(ImVec2(l.x + 0.16f * lw, l.y + 0.3f * lh), ImVec2(l.x + lw - 0.16f * lw, l.y + lh - 0.16f * lh),
                      col32(th->panel), 0.04f * lw);
  }
  ImGui::Dummy(ImVec2(B, hero_h));
}

namespace {

std::string artwork_root(const LauncherModel* m) {
  if (m->artwork_dir && *m->artwork_dir) return m->artwork_dir;
  return asset("assets/artwork");
}

// Replaces the whole gallery with the covers found for the current serial. The old textures are
// freed before the list is cleared, since the list holds their handles. `built` is set even when
// nothing is found; otherwise draw_gallery would scan the folder again on every frame.
void rebuild_gallery(const LauncherModel* m) {
  for (auto& t : g_artwork.textures) g_free(&t);
  g_artwork.textures.clear();
  g_artwork.paths.clear();
  g_artwork.index = 0;
  g_artwork.gallery_open = false;
  g_artwork.key = m->disc_serial;
  g_artwork.built = true;
  for (const auto& p : launcher_artwork::scan(artwork_root(m), g_artwork.key)) g_artwork.paths.push_back(p.string());
  unsigned long long total = 0;
  for (const auto& path : g_artwork.paths) {
    LauncherTexture t = g_load(path.c_str());
    if (!t.id) continue;
    const unsigned long long px = static_cast<unsigned long long>(t.width) * static_cast<unsigned long long>(t.height);
    // A cover over the budget is freed and skipped, but the loop goes on, so a smaller one later
    // can still fit. Skipped and unreadable files stay in `paths`, which means that an index into
    // `textures` is not an index into `paths`.
    if (total + px > kGalleryPixelBudget) {
      g_free(&t);
      continue;
    }
    total += px;
    g_artwork.textures.push_back(t);
  }
}

void draw_gallery(LauncherModel* m, float hero_h, float W) {
  if (!g_artwork.built || g_artwork.key != m->disc_serial) rebuild_gallery(m);
  const int n = static_cast<int>(g_artwork.textures.size());
  // Copied before the arrows are handled, so a click changes the counter in this frame and the
  // picture in the next. With no gallery covers the shared g_boxart is shown instead, without
  // arrows.
  LauncherTexture current = n > 0 ? g_artwork.textures[static_cast<size_t>(g_artwork.index % n)] : g_boxart;
  if (n == 0 && !g_boxart.id) {
    hero_boxart_centered(g_boxart, hero_h, W);
    ImGui::TextDisabled("%s", T("No readable cover images in this folder."));
    return;
  }
  const float arrow_w = n >= 2 ? ImGui::GetFrameHeight() + 4 : 0.0f;
  const float box_w = std::max(1.0f, W - 2 * arrow_w);
  const float x0 = ImGui::GetCursorPosX();
  const float y0 = ImGui::GetCursorPosY();
  ImGui::SetCursorPosX(x0 + arrow_w);
  const ImVec2 before = ImGui::GetCursorScreenPos();
  image_fit_centered(current, box_w, hero_h, box_w);
  const ImVec2 img_min = ImGui::GetItemRectMin(), img_max = ImGui::GetItemRectMax();
  (void)before;
  ImGui::SetCursorScreenPos(img_min);
  // The button lies over the image just drawn, using the item rectangle read above. Both sides are
  // kept at 1 or more because ImGui asserts on an invisible button of zero size.
  if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(1.0f, img_max.x - img_min.x), std::max(1.0f, img_max.y - img_min.y)))) {
    g_artwork.gallery_open = true;
    ImGui::OpenPopup("Cover gallery");
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Click to enlarge"));
  // The arrows are placed by moving the cursor back up beside the image, so the position below it
  // is saved here and restored afterwards.
  const float after_y = ImGui::GetCursorPosY();
  g_game_record.arrows = n >= 2;
  if (n >= 2) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + hero_h * 0.5f - ImGui::GetFrameHeight() * 0.5f));
    // Adding n before the modulo keeps the result from going negative: with 5 covers, index 0
    // steps back to (0 - 1 + 5) % 5 = 4.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_artwork.index = (g_artwork.index - 1 + n) % n;
    g_game_record.previous_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                           (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::SetCursorPos(ImVec2(x0 + W - arrow_w + 4, y0 + hero_h * 0.5f - ImGui::GetFrameHeight() * 0.5f));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.index = (g_artwork.index + 1) % n;
    ImGui::SetCursorPos(ImVec2(x0, after_y));
    std::snprintf(g_game_record.counter, sizeof g_game_record.counter, "%u / %u",
                  static_cast<unsigned>(g_artwork.index + 1), static_cast<unsigned>(n));
    ImGui::TextDisabled("%s", g_game_record.counter);
  } else {
    ImGui::SetCursorPos(ImVec2(x0, after_y));
  }
  const ImVec2 ds = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(ds.x * 0.8f, ds.y * 0.85f), ImGuiCond_Appearing);
  bool open = true;
  // The name is the popup's ID and must stay identical to the one given to OpenPopup, in the same
  // window and ID scope. That is why it is not passed through T().
  if (ImGui::BeginPopupModal("Cover gallery", &open, ImGuiWindowFlags_NoSavedSettings)) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves two rows of widget height under the image for the Close button: 600 available with
    // rows of 23 gives the image 554.
    const float h = std::max(1.0f, avail.y - 2 * ImGui::GetFrameHeightWithSpacing());
    image_fit_centered(current, avail.x, h, avail.x);
    if (ImGui::Button(T("Close"))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (!open) g_artwork.gallery_open = false;
}

void draw_browse_rows(LauncherModel* m, float W) {
  if (m->rom_locked) {
    ImGui::TextDisabled("%s",
                        T("This disc was chosen before the game started. To change it, quit and start again."));
    return;
  }
  const char* noun = noun_of(m);
  const int sel = launcher_model_disc_selected(m);
  // 0 means that the label carries no number. Only a set of more than one disc gets one, so the
  // button names the disc that the picked file will replace.
  const int number = launcher_model_disc_count(m) > 1 ? launcher_model_disc_number(m, sel) : 0;
  char label[48], title[64];
  if (number > 0) {
    std::snprintf(label, sizeof label, "%s %s %d", T("Browse For"), T(noun), number);
    std::snprintf(title, sizeof title, "Select %s %d", noun, number);
  } else {
    std::snprintf(label, sizeof label, "%s %s", T("Browse For"), T(noun));
    std::snprintf(title, sizeof title, "Select %s", noun);
  }
  const char* const* pats;
  int count;
  const char* desc;
  patterns_of(m, &pats, &count, &desc);
  if (ImGui::Button(label, ImVec2(W, 34))) request_rom_picker(m, title, pats, count, desc, false);
  g_game_record.browse_buttons = 1;
  // Read after the button above, so a failure flagged during that call is already seen here. The
  // one copy decides both whether the fallback is offered and which message explains it.
  const bool failed = g_native_picker_failed;
  if (failed || !pick_native_available()) {
    ImGui::TextColored(to_imvec4(g_th ? g_th->text_muted : LngColor{0.6f, 0.6f, 0.6f, 1}), "%s",
                       failed ? "The desktop file picker could not run."
                              : "No desktop file picker (zenity/kdialog) found.");
    char builtin[64], plain_title[64];
    std::snprintf(builtin, sizeof builtin, "%s %s%s", T("Browse For"), T(noun), T(" (built-in)"));
    std::snprintf(plain_title, sizeof plain_title, "Select %s", noun);
    if (ImGui::Button(builtin, ImVec2(W, 28))) {
      PickRequest r = rom_pick_request(m, plain_title, pats, count, desc, false);
      // The callback holds the bare model pointer, so the model must outlive the open picker. A
      // null path leaves the current file as it is.
      r.on_pick = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
      };
      open_builtin_picker(m, std::move(r));
    }
    g_game_record.browse_buttons = 2;
  }
  // The tabbed dashboard gets its disc selector here, in a box. Otherwise draw_verdict_block draws
  // it inline, because draw_game_panel passes the opposite of this tabbed test, so the two never
  // appear together.
  if (launcher_model_dashboard_tabbed(m) && disc_layout(m)) draw_disc_selector(m, g_th, W, true);
}

}  // namespace

// A null argument brings back the launcher's own function. Textures already in the gallery would
// be freed by the new release function, so call game_panel_release_textures before changing the
// pair.
void game_panel_set_texture_loader(LauncherTexture (*loader)(const char*), void (*release)(LauncherTexture*)) {
  g_load = loader ? loader : launcher_texture_load;
  g_free = release ? release : launcher_texture_free;
}

// The textures are plain handles that do not free themselves, so they go through g_free before a
// fresh ArtworkCache replaces the old one and drops them.
void game_panel_release_textures() {
  for (auto& t : g_artwork.textures) g_free(&t);
  g_artwork = ArtworkCache{};
}

// Adds up fixed heights for the blocks around the picture and gives the picture what is left, at
// most 368. In the disc layout with one disc and no extras, visible_h 500 and pad_y 12 leave 500 -
// 24 - 372 = 104. With visible_h 480 the 84 left is under 96, so the result is 0 and the panel
// leaves the picture out. A block that grows in draw_game_panel needs its amount changed here too.
float game_hero_height(const LauncherModel* m, float visible_h, float pad_y, float error_h) {
  const bool many = launcher_model_disc_count(m) > 1;
  float reserve;
  if (disc_layout(m)) reserve = !many ? 372.0f : (launcher_model_dashboard_tabbed(m) ? 464.0f : 434.0f);
  else reserve = many ? 260.0f : 198.0f;
  if (m->native_save_offered) reserve += 96;
  if (password_hooks(m)) reserve += 96;
  if (m->bios_file_label && *m->bios_file_label && launcher_model_bios_missing(m)) reserve += 110;
  if (m->msu1_offered) reserve += 198;
  if (g_native_picker_failed || !pick_native_available()) reserve += 84;
  reserve += error_h;
  const float h = std::min(368.0f, visible_h - 2 * pad_y - reserve);
  return h < 96.0f ? 0.0f : h;
}

// Fills up to two serials and returns how many were written. The current disc's comes first, then
// that of the set's first disc when a later one is selected, read by running disc_verify on its
// file. If the current disc has no serial, the first disc's lands in slot 0. Equal serials are not
// merged, and text beyond 15 characters is cut.
int cover_serials(const LauncherModel* m, char serials[2][16]) {
  int n = 0;
  if (m->disc_serial[0]) std::snprintf(serials[n++], 16, "%s", m->disc_serial);
  if (launcher_model_disc_count(m) > 1 && launcher_model_disc_selected(m) > 0 && m->disc_verify) {
    TessilLauncherCDiscVerify r;
    std::memset(&r, 0, sizeof r);
    const char* first = launcher_model_disc_path(m, 0);
    if (first && *first && m->disc_verify(first, &r) && r.serial[0] && n < 2) {
      // The terminator goes in before the "%s" copy, so a serial that fills its whole array cannot
      // make snprintf read past the end.
      r.serial[sizeof r.serial - 1] = '\0';
      std::snprintf(serials[n++], 16, "%s", r.serial);
    }
  }
  return n;
}

// ---- Verdict and selector ------------------------------------------------------------------

void draw_verdict_block(LauncherModel* m, const LauncherTheme* th, float width, bool inline_selector, bool reveal) {
  const bool has = m->rom_loaded != 0;
  const char* text;
  const LauncherTexture* icon;
  LngColor colour;
  // rom_loaded is tested before the verdict, so a verdict value still in the model has no effect
  // while no disc is loaded. Values other than 1, 2 and 3 fall through to "not recognized".
  if (!has) text = "No disc selected", icon = &g_verdict_none, colour = th->text_muted;
  else if (m->disc_verdict == 1) text = "Disc verified", icon = &g_verdict_ok, colour = th->good;
  else if (m->disc_verdict == 2) text = "Disc verified (warnings)", icon = &g_verdict_warn, colour = th->warn;
  else if (m->disc_verdict == 3) text = "Disc verification failed", icon = &g_verdict_bad, colour = kRefusal;
  else text = "Disc not recognized", icon = &g_verdict_none, colour = th->warn;
  std::snprintf(g_game_record.headline, sizeof g_game_record.headline, "%s", text);
  g_game_record.headline_colour = colour;
  const char* shown = T(text);
  const float L = ImGui::GetTextLineHeight();
  const float ih = 1.35f * L;
  const float iw = icon->id && icon->height > 0 ? ih * static_cast<float>(icon->width) / static_cast<float>(icon->height) : ih;
  const float line_w = iw + 6 + ImGui::CalcTextSize(shown).x;
  // Centres icon, gap and text as one line. When the translated text is wider than the panel, the
  // line starts at the left edge instead of being pushed outside it.
  if (width > line_w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - line_w) * 0.5f);
  ImGui::BeginGroup();
  if (icon->id) {
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(icon->id)), ImVec2(iw, ih));
  } else if (has) {
    const ImVec2 c = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(c.y + (ih - L) * 0.5f);
    // With no icon texture a drawn mark takes its place. The cursor then returns to the start and
    // a Dummy of the icon's size follows, so the headline begins at the same spot whichever way
    // the icon was made.
    state_mark(m->disc_verdict == 1, th, m->disc_verdict == 3 ? &kRefusal : nullptr);
    ImGui::SetCursorPos(ImVec2(c.x, c.y));
    ImGui::Dummy(ImVec2(iw, ih));
  } else {
    ImGui::Dummy(ImVec2(iw, ih));
  }
  ImGui::SameLine(0, 6);
  // The icon is 1.35 lines high, so the text moves down by half the difference: for a line height
  // of 20 the icon is 27 and the shift is 3.5.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ih - L) * 0.5f);
  ImGui::TextColored(to_imvec4(colour), "%s", shown);
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 8));
  if (inline_selector) draw_disc_selector(m, th, width, false);

  g_game_record.checklist_rows = 0;
  // The key column follows the translated "ISO header" label but never gets narrower than 96, so a
  // longer translation does not run into the values.
  const float key_w = std::max(96.0f, ImGui::CalcTextSize(T("ISO header")).x + 18);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingFixedFit, ImVec2(width, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    // Profiles with verdict_flag get two rows and no serial check. The others get three, and a
    // fourth when the setup refused the image. checklist_rows has to match the rows drawn.
    if (m->profile && m->profile->verdict_flag) {
      const bool region = has && m->disc_region[0];
      kv_row("Region", region ? m->disc_region : kDash, th, has, region, nullptr);
      kv_row("Disc image", !has ? kDash : (m->disc_recognised ? T("Matches") : T("Mismatch")), th, has,
             m->disc_recognised != 0, nullptr);
      g_game_record.checklist_rows = 2;
    } else {
      const bool serial_ok = launcher_model_disc_serial_ok(m) != 0;
      const bool refused = launcher_model_disc_serial_refused(m) != 0;
      const char* serial = has && m->disc_serial[0] ? m->disc_serial : kDash;
      kv_row("Serial", serial, th, has, serial_ok, refused ? &kRefusal : nullptr);
      std::snprintf(g_game_record.serial_value, sizeof g_game_record.serial_value, "%s", serial);
      g_game_record.serial_mark = has;
      g_game_record.serial_ok = serial_ok;
      g_game_record.serial_red = refused;
      kv_row("Region", has && m->disc_region[0] ? m->disc_region : kDash, th, has, m->disc_region[0] != 0, nullptr);
      kv_row("ISO header", !has ? kDash : (m->disc_recognised ? T("OK") : T("Mismatch")), th, has,
             m->disc_recognised != 0, nullptr);
      g_game_record.checklist_rows = 3;
      if (has && launcher_model_disc_refused_by_setup(m)) {
        kv_row("Disc image", T("Not the image this build was made from"), th, true, false, &kRefusal);
        ++g_game_record.checklist_rows;
      }
    }
    ImGui::EndTable();
  }
  char note[256];
  int refusal = 0;
  launcher_model_disc_note(m, note, sizeof note, &refusal);
  // Worked out before the return for an empty note, so with `reveal` set
  // launcher_model_disc_note_reveal is called even when there is no note. With `reveal` clear it
  // is not called at all.
  const bool want_reveal = reveal && launcher_model_disc_note_reveal(m);
  if (!note[0]) return;
  ImGui::Dummy(ImVec2(0, 4));
  // Taken in screen coordinates before the note is drawn, to pair with the bottom edge that
  // GetItemRectMax gives in the same coordinates once the text has wrapped.
  const float top = ImGui::GetCursorScreenPos().y;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(to_imvec4(refusal ? kRefusal : th->warn), "%s", T(note));
  ImGui::PopTextWrapPos();
  if (want_reveal) {
    g_disc_note_reveal = true;
    g_disc_note_top = top;
    g_disc_note_bottom = ImGui::GetItemRectMax().y;
  }
}

void draw_disc_selector(LauncherModel* m, const LauncherTheme* th, float width, bool boxed) {
  const int count = launcher_model_disc_count(m);
  // Callers need no check of their own: a locked game or a single disc draws nothing and leaves
  // the record's `selector` untouched.
  if (m->rom_locked || count < 2) return;
  g_game_record.selector = true;
  const int sel = launcher_model_disc_selected(m);
  const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
  auto combo = [&](float w) {
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##disc_selection", preview)) {
      for (int i = 0; i < count; ++i) {
        // The index goes into the ID, so two discs with the same label remain separate entries in
        // the list.
        ImGui::PushID(i);
        const bool selected = i == sel;
        if (ImGui::Selectable(launcher_model_disc_label(m, i), selected)) launcher_model_select_disc(m, i);
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  };
  if (boxed) {
    ImGui::Dummy(ImVec2(0, 10));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight() + 16;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The box is painted before its contents because later draws land on top. Its height is one
    // frame plus 8 above and 8 below, which matches the inset given to the cursor next.
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + h), col32(th->panel_hovered), ImGui::GetStyle().ChildRounding);
    dl->AddRect(p, ImVec2(p.x + width, p.y + h), col32(th->border), ImGui::GetStyle().ChildRounding);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 12, p.y + 8));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Disc to boot"));
    ImGui::SameLine(0, 12);
    // The combo takes what the translated label leaves, up to 12 short of the right edge: a box
    // from 100 to 400 with the cursor at 190 gives 400 - 12 - 190 = 198.
    combo(std::max(1.0f, p.x + width - 12 - ImGui::GetCursorScreenPos().x));
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h));
    // Moving the cursor alone does not extend the window's content. This zero-height item makes
    // the box count up to its bottom edge.
    ImGui::Dummy(ImVec2(width, 0));
  } else {
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    combo(width);
    ImGui::Dummy(ImVec2(0, 10));
  }
}

// ---- The panel -----------------------------------------------------------------------------

void panel_game_draw(LauncherModel* m, const LauncherTheme* th) { draw_game_panel(m, th, g_game_fill_h); }

void draw_game_panel(LauncherModel* m, const LauncherTheme* th, bool fill) {
  // Starts from a blank record, so a part that is not drawn this time leaves its default values
  // and nothing from the frame before.
  g_game_record = GamePanelRecord{};
  bool open;
  // ImGui wants EndChild whatever BeginChild returns, so the result is ignored and the contents
  // are submitted in either case. `fill` also picks the matching end call at the bottom.
  if (fill) open = ImGui::BeginChild("game", ImVec2(0, 0), true);
  else open = begin_child_auto_height("game", 0, true);
  (void)open;
  const float W = ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  // The error texts are measured at wrap width W before anything is drawn, so a long message makes
  // the picture smaller. A rom_message adds 40 more for the spacing and the "Copy details" button
  // under it.
  float error_h = 0;
  if (m->job_error[0]) {
    error_h = ImGui::CalcTextSize(m->job_error, nullptr, false, W).y + style.ItemSpacing.y;
  }
  if (!disc_layout(m) && m->rom_message[0]) error_h += ImGui::CalcTextSize(m->rom_message, nullptr, false, W).y + 40;
  const float hero_h = game_hero_height(m, g_game_visible_h, style.WindowPadding.y, error_h);
  g_game_record.hero_h = hero_h;
  const bool ps2 = is_profile(m, "ps2");

  if (ps2) {
    if (hero_h > 0) hero_boxart_centered(g_boxart, hero_h, W);
    ImGui::TextWrapped("%s", m->title ? m->title : "");
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::BeginTable("ps2_game_facts", 3, ImGuiTableFlags_SizingFixedFit, ImVec2(W, 0))) {
      ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 84);
      ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 1);
      kv_row("Platform", m->system_name && *m->system_name ? m->system_name : "PLAYSTATION 2", th, false, false, nullptr);
      if (m->region_label && *m->region_label) kv_row("Region", m->region_label, th, false, false, nullptr);
      if (m->rom_loaded) kv_row("Game ID", m->rom_file_name, th, false, false, nullptr);
      ImGui::EndTable();
    }
    // This form uses the model's own patterns without the profile fallback of patterns_of, so a
    // model without patterns gets no change button, nor does one in resume mode.
    if (!m->resume_mode && m->game_file_patterns && m->game_file_pattern_count > 0) {
      ImGui::Dummy(ImVec2(0, 12));
      if (ImGui::Button(T("Change Game..."), ImVec2(W, 34))) {
        request_rom_picker(m, "Select game image", m->game_file_patterns, m->game_file_pattern_count,
                           m->game_file_filter_label, false);
      }
    }
  } else {
    if (hero_h > 0) {
      const ImVec2 hero_top = ImGui::GetCursorPos();
      if (disc_layout(m)) draw_gallery(m, hero_h, W);
      else hero_boxart_centered(g_boxart, hero_h, W);
      if (is_profile(m, "psx")) {
        // The extras are placed over the picture starting from hero_top, which moves the cursor.
        // Putting it back keeps the rows below where the picture left them.
        const ImVec2 after = ImGui::GetCursorPos();
        g_game_record.corner_buttons = game_panel_hero_extras(m, th, hero_top, W);
        ImGui::SetCursorPos(after);
      }
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (disc_layout(m)) {
      draw_verdict_block(m, th, W, !launcher_model_dashboard_tabbed(m), true);
      ImGui::Dummy(ImVec2(0, 10));
      if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(W, 0))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        kv_row("File", m->rom_file_name, th, false, false, nullptr);
        ImGui::EndTable();
      }
    } else {
      const bool ok = launcher_model_rom_verified(m) != 0;
      char head[64];
      launcher_model_rom_headline(m, head, sizeof head);
      // Width of the mark, taken as one line height, plus the gap of 6 and the text. It has to
      // match the SameLine spacing used below, or the headline sits off centre.
      const float lw = ImGui::GetTextLineHeight() + 6 + ImGui::CalcTextSize(head).x;
      if (W > lw) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - lw) * 0.5f);
      state_mark(ok, th, nullptr);
      ImGui::SameLine(0, 6);
      ImGui::TextColored(to_imvec4(ok ? th->good : th->warn), "%s", head);
      if (m->rom_message[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextColored(to_imvec4(th->text_muted), "%s", m->rom_message);
        ImGui::PopTextWrapPos();
        if (ImGui::SmallButton(T("Copy details"))) {
          // Room for every line whole, the file's path and the message included.
          std::vector<char> report(std::strlen(m->rom_path) + sizeof m->rom_message + 4096);
          launcher_model_rom_report(m, report.data(), report.size());
          ImGui::SetClipboardText(report.data());
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Copy this file's checksums and the required ROM"));
      }
      ImGui::Dummy(ImVec2(0, 10));
      if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(W, 0))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        if (m->region_label && *m->region_label) kv_row("Region", m->region_label, th, false, false, nullptr);
        kv_row("File", m->rom_file_name, th, false, false, nullptr);
        ImGui::EndTable();
      }
    }
    ImGui::Dummy(ImVec2(0, 12));
    draw_browse_rows(m, W);
  }

  // The same condition adds 110 in game_hero_height, so the two tests must change together or the
  // picture takes this block's room.
  if (m->bios_file_label && *m->bios_file_label && launcher_model_bios_missing(m)) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(to_imvec4(th->warn), "%s %s", m->bios_file_label, T("required"));
    if (m->bios_status[0]) ImGui::TextColored(to_imvec4(th->text_muted), "%s", m->bios_status);
    ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Select it in Settings > System."));
    ImGui::PopTextWrapPos();
  }
  if (m->job_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(to_imvec4(th->warn), "%s", T(m->job_error));
    ImGui::PopTextWrapPos();
  }
  if (m->msu1_offered) {
    ImGui::Dummy(ImVec2(0, 10));
    // Both colours stay pushed until the child has ended and are then popped as a pair. The text
    // colour is pushed and popped inside the child, around the prompt alone, so the buttons keep
    // their normal text.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(th->panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(th->warn));
    begin_child_auto_height("msu1_patch_block", W, true);
    ImGui::TextColored(to_imvec4(th->warn), "%s", "MSU-1 patch available");
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text_muted));
    ImGui::TextWrapped("%s", m->msu1_prompt && *m->msu1_prompt
                                 ? m->msu1_prompt
                                 : T("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                     "original is never modified)?"));
    ImGui::PopStyleColor();
    if (ImGui::Button(T("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
    if (ImGui::Button(T("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    end_child_auto_height();
    ImGui::PopStyleColor(2);
  }
  // One divider and one save row serve both cases, native saves and password hooks, so
  // draw_save_row is called once even when the model offers both.
  if (m->native_save_offered || password_hooks(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + W, p.y), col32(th->border));
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, th);
  }
  if (fill) ImGui::EndChild();
  else end_child_auto_height();
}

}  // namespace cvx::launcher_ui
