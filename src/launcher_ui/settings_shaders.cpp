// The shader preset row. The folder is listed again on every frame the row shows, so presets
// the player drops into assets/shaders appear without a restart; only listings and status
// queries are done, never a file read.
#include "launcher_ui/settings_shaders.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/dir_urls.h"
#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/pick_requests.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace cvx::launcher_ui {

// refresh_shader_presets() empties and refills this vector, so a pointer or reference to an entry
// is dead after the next refresh. draw_shader_row() refreshes up to twice a frame and therefore
// copies whatever text it needs beyond that point.
std::vector<ShaderPresetEntry> g_shader_presets;

// The root lives in a function static, so the returned reference stays good for the rest of the
// run. A later change in what asset() answers is not picked up.
const std::string& shader_presets_root() {
  static const std::string root = asset("assets/shaders");
  return root;
}

namespace {

// Compares the extension in lower case, so "Scan.GLSLP" counts as a preset while "scan.glsl.bak"
// does not.
bool preset_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold in a non-ASCII name.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".glsl" || ext == ".glslp";
}

// "crt/royale_fast" -> "Crt Royale Fast".
std::string preset_label(const fs::path& rel) {
  fs::path stem = rel;
  // Only the last extension goes: "crt/royale.v2.glslp" becomes "crt/royale.v2" and ends as "Crt
  // Royale.v2".
  stem.replace_extension();
  std::string text = stem.generic_string();
  bool start = true;
  for (char& c : text) {
    if (c == '-' || c == '/' || c == '_') c = ' ';
    if (std::isspace(static_cast<unsigned char>(c))) {
      start = true;
    } else {
      // Letters after the first of a word keep their case, so "CRT-lottes" reads "CRT Lottes" and
      // not "Crt Lottes".
      if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      start = false;
    }
  }
  return text;
}

// One part starting with "." or "_" hides the entry, whether it is a folder or the file itself:
// "_inc/blur.glsl" and "crt/_common.glsl" are both left out. Include files can be kept beside the
// presets this way.
bool hidden_component(const fs::path& rel) {
  for (const fs::path& part : rel) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
  }
  return false;
}

// Asks the filesystem whether both names lead to the same file, so different spellings, such as
// one relative and one absolute, still match.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

void refresh_shader_presets() {
  g_shader_presets.clear();
  const fs::path root(shader_presets_root());
  std::error_code ec;
  // Without the folder the list stays empty, since it was cleared above; the row then offers
  // "None" and perhaps "Custom".
  if (!fs::exists(root, ec) || ec) return;
  // Directory links are not followed: a link back up the tree would make the walk endless.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    // Each entry gets its own error code. The loop condition tests `ec`, so sharing it would let
    // one unreadable entry end the whole walk.
    std::error_code fec;
    // A link or an entry of unknown type is judged by the file it names.
    if (!e.is_regular_file(fec) || fec) continue;
    if (!preset_extension(e.path())) continue;
    // Lexical on purpose: a link to a file elsewhere still lists under its own name here.
    const fs::path rel = e.path().lexically_relative(root);
    if (rel.empty() || hidden_component(rel)) continue;
    g_shader_presets.push_back({preset_label(rel), e.path().generic_string()});
  }
  // Labels need not be unique: "crt/a.glsl" and "crt_a.glsl" both read "Crt A". The order of such
  // twins is not fixed, because std::sort is not stable.
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}

bool shader_path_matches(const std::string& preset_path, const char* stored_path) {
  if (!stored_path || !*stored_path) return false;
  // A relative stored path is tried first as it stands, which means against the working directory,
  // and only then through asset().
  if (same_file(preset_path, stored_path)) return true;
  return same_file(preset_path, asset(stored_path));
}

std::string shader_preset_stored_path(const LauncherModel* m, const std::string& preset_path) {
  // The two consoles are recognised by different fields: one by its profile id, the other by the
  // exact system name.
  const bool in_shader_folder = m && ((m->profile && m->profile->id && std::strcmp(m->profile->id, "nes") == 0) ||
                                      (m->system_name && std::strcmp(m->system_name, "SUPER NINTENDO") == 0));
  std::error_code ec;
  const fs::path base = in_shader_folder ? fs::path(shader_presets_root()) : fs::current_path(ec);
  // `ec` can only be set here by current_path(). Without a base to be relative to, the full path
  // is stored.
  if (ec) return fs::path(preset_path).generic_string();
  fs::path rel = fs::relative(preset_path, base, ec);
  if (ec || rel.empty()) return fs::path(preset_path).generic_string();
  // For root/crt/a.glsl, `rel` is "crt/a.glsl" at this point and "assets/shaders/crt/a.glsl" is
  // stored.
  if (in_shader_folder) rel = fs::path("assets/shaders") / rel;
  return rel.generic_string();
}

void shader_open_folder() {
  const std::string& root = shader_presets_root();
  std::error_code ec;
  // A failed creation is not reported here; if no address can be made for the folder, the function
  // returns below without opening anything.
  if (!fs::exists(root, ec)) cvx::platform::make_player_folders(root, ec);
  std::string url, error;
  if (!launcher_directory_url(root.c_str(), &url, &error)) return;
  mod_system_open_url(url.c_str());
}

void draw_shader_row(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || !m->shader_offered) return;
  const char* stored = m->settings.shader_path;
  row_label("Shader", th);
  refresh_shader_presets();
  const char* caption = nullptr;
  for (const ShaderPresetEntry& e : g_shader_presets) {
    if (shader_path_matches(e.path, stored)) {
      caption = e.label.c_str();
      break;
    }
  }
  // This has to be a copy: `caption` points into g_shader_presets, which the open combo rebuilds
  // below.
  std::string caption_text = caption ? caption : (stored[0] ? T("Custom") : T("None"));
  const float small = th->space_sm;
  // Leaves room for the three buttons (78, 72 and 64 wide) and the gaps before them. With 500
  // available and a gap of 8 the combo gets 500 - 214 - 24 = 262; it never goes below 120.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * small));
  if (ImGui::BeginCombo("##shader_preset", caption_text.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(T("None"), stored[0] == '\0')) launcher_model_clear_shader_path(m);
    bool any_match = false;
    std::string chosen;
    for (const ShaderPresetEntry& e : g_shader_presets) {
      const bool sel = shader_path_matches(e.path, m->settings.shader_path);
      any_match = any_match || sel;
      // The path serves as the ID because two presets may share a label, and equal IDs would make
      // ImGui confuse their entries.
      ImGui::PushID(e.path.c_str());
      if (ImGui::Selectable(e.label.c_str(), sel)) chosen = e.path;
      if (item_hovered_for(0.40f)) ImGui::SetTooltip("%s", e.path.c_str());
      ImGui::PopID();
    }
    // A stored path that matches no listed preset, for example a file picked with Browse, appears
    // as a selected entry that cannot be clicked.
    if (m->settings.shader_path[0] && !any_match) {
      ImGui::BeginDisabled();
      ImGui::Selectable(T("Custom"), true);
      ImGui::EndDisabled();
    }
    // The choice is applied after the loop, so the entries drawn in this frame were all compared
    // with the same stored path.
    if (!chosen.empty()) launcher_model_set_shader_path(m, shader_preset_stored_path(m, chosen).c_str());
    ImGui::EndCombo();
  }
  if (m->settings.shader_path[0] && item_hovered_for(0.40f)) ImGui::SetTooltip("%s", m->settings.shader_path);
  ImGui::SameLine(0, small);
  if (ImGui::Button(T("Browse"), ImVec2(78, 30))) {
    ui_pick_file(m, T("Select GLSL shader"), {"*.glsl", "*.glslp"}, T("GLSL shader (.glsl .glslp)"),
                 [m](const char* path) {
                   // A null or empty path leaves the setting alone. A picked file is handed over
                   // as it came, without shader_preset_stored_path(). The callback holds the model
                   // pointer, so the model must outlive the pick.
                   if (path && *path) launcher_model_set_shader_path(m, path);
                 });
  }
  ImGui::SameLine(0, small);
  if (ImGui::Button(T("Folder"), ImVec2(72, 30))) shader_open_folder();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Open assets/shaders to add presets."));
  ImGui::SameLine(0, small);
  ImGui::BeginDisabled(m->settings.shader_path[0] == '\0');
  if (ImGui::Button(T("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}

}  // namespace cvx::launcher_ui
