// The files the room's mods need from the local player (and readable names for those others
// lack), the "Mod files needed" modal, and the picker for the player's own copy of the game.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/pick_requests.h"

namespace cvx::launcher_ui {

namespace {

// Signature of the missing files as last drawn, one "package/feature/file;" piece per entry. It
// outlives the frame so the popup can tell a new need from one the player has already been shown.
std::string s_lobby_files_seen;
// Whether the modal should be up. ImGui also gets its address, so the title bar's close button
// clears it.
bool s_lobby_files_open = false;

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Copies a fixed array that may be full to its last character: strnlen stops at N, so no
// terminator is needed.
template <size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// Empty pieces are dropped, so "a,,b," gives "a" and "b", and empty text gives an empty list.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    // After the last piece this becomes size + 1, which is what ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace

// Walks plan mod, then feature, then resource, and keeps the required files that are not ready.
// The result is built anew on each call, so a file drops out as soon as the provider reports it
// ready.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t) {
  std::vector<LobbyMissingFile> list;
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // Without a provider or any one of these callbacks the answer is an empty list, which callers
  // read as nothing to select.
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !t || !t->lobby_mod_plan_count ||
      !t->lobby_mod_plan_get)
    return list;
  const int count = t->lobby_mod_plan_count(t->user);
  for (int i = 0; i < count; ++i) {
    TessilLauncherCNetplayPlanMod plan;
    std::memset(&plan, 0, sizeof plan);
    // A mod that is not installed here is passed over; the plan's missing count covers it.
    if (!t->lobby_mod_plan_get(t->user, i, &plan) || !plan.installed) continue;
    const std::string package = field(plan.package_id);
    const std::string features = field(plan.features);
    if (features.empty()) continue;
    for (const std::string& feature : split(features, ',')) {
      const int n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
      for (int r = 0; r < n; ++r) {
        // A fresh zeroed record for each index, held on the heap, so nothing from the previous
        // resource shows through.
        auto res = std::make_unique<TessilLauncherCModResource>();
        std::memset(res.get(), 0, sizeof *res);
        if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), r, res.get())) continue;
        // The label is compared with strcmp below, so it must end inside its array.
        res->label[sizeof res->label - 1] = '\0';
        res->id[sizeof res->id - 1] = '\0';
        if (!res->required || res->ready) continue;
        // Files are matched by label across the whole plan. If two features both want "Disc 1",
        // only the first is listed, with its package and feature; the second appears once the
        // first is ready, if its own record still is not.
        bool seen = false;
        for (const LobbyMissingFile& e : list) seen = seen || std::strcmp(e.resource.label, res->label) == 0;
        if (seen) continue;
        list.push_back(LobbyMissingFile{package, feature, field(plan.name), *res});
      }
    }
  }
  return list;
}

// Turns "package/feature;package/feature" keys into a list for display. If modA/f1 requires "Disc
// 1" and f2 is unknown here, "modA/f1;modA/f2" gives "Disc 1, f2".
std::string lobby_files_labels(const LauncherModel* m, const char* keys) {
  if (!keys || !*keys) return {};
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  std::vector<std::string> labels;
  // Keeps the order of first appearance and drops repeats.
  auto add = [&](const std::string& label) {
    for (const std::string& l : labels)
      if (l == label) return;
    labels.push_back(label);
  };
  for (const std::string& item : split(keys, ';')) {
    const size_t slash = item.find('/');
    // A piece without a slash names no feature and is skipped. Only the first slash splits, so
    // later ones stay in the feature id.
    if (slash == std::string::npos) continue;
    const std::string package = item.substr(0, slash);
    const std::string feature = item.substr(slash + 1);
    std::vector<std::string> mine;
    if (p && p->feature_resource_count && p->feature_resource_get) {
      const int n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
      for (int r = 0; r < n; ++r) {
        auto res = std::make_unique<TessilLauncherCModResource>();
        std::memset(res.get(), 0, sizeof *res);
        if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), r, res.get())) continue;
        // Readiness is not checked, because it describes this machine's files while the keys can
        // describe another player's.
        if (res->required) mine.push_back(field(res->label));
      }
    }
    // With no provider, or no required file known for the feature, its id stands in so the need is
    // still named.
    if (mine.empty()) mine.push_back(feature);
    for (const std::string& l : mine) add(l);
  }
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
  return out;
}

// Call this each frame, even with nothing missing: the signature and the open flag are updated
// here before the popup is begun.
void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                                bool is_host) {
  const std::vector<LobbyMissingFile> list = lobby_local_missing_files(m, t);
  std::string signature;
  for (const LobbyMissingFile& e : list)
    signature += e.package_id + "/" + e.feature_id + "/" + field(e.resource.id) + ";";
  if (signature != s_lobby_files_seen) {
    // Only a signature longer than the last one raises the modal: going from "" to "a/b/c;" is 0
    // to 6 characters and opens it. Selecting a file shortens the signature, so a modal put off
    // with "Later" stays away.
    if (signature.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
    s_lobby_files_seen = signature;
  }
  // Passing a false flag to BeginPopupModal also closes a modal that is still showing.
  if (list.empty()) s_lobby_files_open = false;

  const char* title = T("Mod files needed");
  // Waits while the file picker is up, then opens again if the flag still stands. OpenPopup is
  // called only when the popup is not already open.
  if (s_lobby_files_open && !g_picker.is_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, &s_lobby_files_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The window sizes itself to its contents, so the text needs a fixed width to wrap at.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  ImGui::TextUnformatted(is_host ? T("Mods enabled for this lobby use files from your own copy of other games. "
                                     "Select them before you start the match.")
                                 : T("The host enabled mods that use files from your own copy of other games. "
                                     "Select them so the match can start."));
  ImGui::Spacing();
  for (const LobbyMissingFile& e : list) {
    const std::string id = e.package_id + "/" + e.feature_id + "/" + field(e.resource.id);
    // The buttons share their labels between rows; this id keeps them apart.
    ImGui::PushID(id.c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(field(e.resource.label).c_str());
    ImGui::SameLine();
    ImGui::TextColored(vec(th.text_muted), "(%s)", e.mod_name.c_str());
    const std::string hint = field(e.resource.description);
    if (!hint.empty()) ImGui::TextColored(vec(th.text_muted), "%s", hint.c_str());
    const std::string status = field(e.resource.status);
    ImGui::TextColored(vec(th.warn), "%s", status.empty() ? T("Not selected") : status.c_str());
    // The label follows the stored path, not readiness, so a selected file that was not accepted
    // offers "Change file". The record passed on lives in this frame's list.
    if (ImGui::Button(e.resource.path[0] ? T("Change file") : T("Select file")))
      pick_mod_feature_resource(m, e.package_id.c_str(), e.feature_id.c_str(), &e.resource, nullptr);
    ImGui::PopID();
  }
  ImGui::Separator();
  ImGui::Spacing();
  if (ImGui::Button(T("Later"))) {
    // Both steps are needed: with the flag left set, the next frame would open the popup again.
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}

// File patterns come from the model first, then from its profile; with neither, the picker opens
// without a filter.
void lobby_pick_game_rom(LauncherModel* m) {
  if (!m) return;
  // A null or empty noun falls back to "ROM".
  const char* noun = (m->media_noun && *m->media_noun) ? m->media_noun : "ROM";
  char title[64];
  std::snprintf(title, sizeof title, T("Select %s"), noun);
  if (m->game_file_pattern_count > 0 && m->game_file_patterns) {
    request_rom_picker(m, title, m->game_file_patterns, m->game_file_pattern_count, m->game_file_filter_label, false);
  } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
    request_rom_picker(m, title, m->profile->file_patterns, m->profile->file_pattern_count, m->profile->picker_label,
                       false);
  } else {
    request_rom_picker(m, title, nullptr, 0, nullptr, false);
  }
}

void lobby_files_reset_for_tests() {
  // Both statics go back together; a signature left behind would keep the next test's modal from
  // opening.
  s_lobby_files_seen.clear();
  s_lobby_files_open = false;
}

}  // namespace cvx::launcher_ui
