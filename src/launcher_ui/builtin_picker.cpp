// The built-in file browser: serves a pick request inside the launcher window when no desktop
// dialog can. It lists one folder per frame (nothing cached), filters by the request's patterns
// and never creates or deletes anything. Names are the file system's bytes; only what the fields
// and rows show is made readable.
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/shown_text.h"

namespace fs = std::filesystem;

namespace cvx::launcher_ui {

BuiltinPickerState g_picker;

namespace {

// A path from a text: the bytes as they are (a name that is not UTF-8 is as good a path as any).
bool to_path(const char* text, fs::path* out) {
  if (!text) return false;
  *out = fs::path(text);
  return true;
}

bool is_dir(const std::string& text) {
  std::error_code ec;
  return !text.empty() && fs::is_directory(fs::path(text), ec);
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

void put(char* dst, size_t size, const std::string& s) { std::snprintf(dst, size, "%s", s.c_str()); }

std::string fold(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool pattern_matches(const std::string& name, const std::string& pattern) {
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  if (pattern[0] == '*') {
    const std::string rest = pattern.substr(1);
    return name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0;
  }
  return name == pattern;
}

std::string cwd_text() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string("/") : p.string();
}

void finish_checked(const fs::path& p) { builtin_picker_finish(p.string().c_str()); }

// The fields are texts the player reads and edits, so a name that is not UTF-8 stands in them as
// its readable form; its bytes are kept beside, and are what the browser uses while the field
// still shows that form (an edit makes the typed text the path).
void set_folder(const std::string& raw) {
  const std::string shown = shown_text(raw);
  g_picker.current_folder = shown;
  if (shown == raw) g_picker.folder_raw.clear();
  else g_picker.folder_raw = raw;
}

void set_file(const std::string& raw) {
  const std::string shown = shown_text(raw);
  g_picker.file_text = shown;
  if (shown == raw) g_picker.picked_raw.clear();
  else g_picker.picked_raw = raw;
}

void clear_file() {
  g_picker.file_text.clear();
  g_picker.picked_raw.clear();
}

std::string folder_bytes() {
  if (!g_picker.folder_raw.empty() && shown_text(g_picker.folder_raw) == g_picker.current_folder)
    return g_picker.folder_raw;
  return g_picker.current_folder;
}

std::string file_bytes() {
  if (!g_picker.picked_raw.empty() && shown_text(g_picker.picked_raw) == g_picker.file_text)
    return g_picker.picked_raw;
  return g_picker.file_text;
}

}  // namespace

void builtin_picker_finish(const char* path) {
  std::function<void(const char*)> cb = std::move(g_picker.on_pick);
  g_picker = BuiltinPickerState{};
  if (cb) cb(path);
}

void open_builtin_picker(LauncherModel* model, PickRequest request) {
  static unsigned s_openings = 0;
  g_picker = BuiltinPickerState{};
  g_picker.opening = ++s_openings;
  g_picker.is_open = true;
  g_picker.kind = request.kind;
  g_picker.in_wizard = request.in_wizard;
  g_picker.patterns = std::move(request.patterns);
  g_picker.description = std::move(request.description);
  g_picker.default_extension = std::move(request.default_extension);
  g_picker.on_pick = std::move(request.on_pick);
  if (!request.title.empty()) put(g_picker.title, sizeof g_picker.title, request.title);
  else if (request.kind == PickKind::folder) put(g_picker.title, sizeof g_picker.title, "Select folder");
  else if (request.kind == PickKind::save_file) put(g_picker.title, sizeof g_picker.title, "Save file");
  else put(g_picker.title, sizeof g_picker.title, "Select file");

  std::error_code ec;
  fs::path candidate;
  fs::path p;
  if (!request.start_path.empty() && to_path(request.start_path.c_str(), &p) &&
      (fs::is_regular_file(p, ec) || fs::is_directory(p, ec))) {
    candidate = p;
  } else if (const char* rom = model ? launcher_model_rom_path(model) : nullptr;
             rom && *rom && to_path(rom, &p) && is_regular(p)) {
    // The game's folder is a good place to start, but its file is not what this picker asks for
    // (a BIOS, a memory card): the File field stays empty.
    candidate = p.parent_path();
  } else if (const char* app = std::getenv("TESSIL_APPIMAGE_PATH");
             app && to_path(app, &p) && !p.parent_path().empty() && fs::is_directory(p.parent_path(), ec)) {
    candidate = p.parent_path();
  } else if (const char* home = std::getenv("HOME"); home && to_path(home, &p)) {
    candidate = p;
  } else {
    candidate = cwd_text();
  }
  if (is_regular(candidate)) {
    if (request.kind != PickKind::folder) set_file(candidate.string());
    candidate = candidate.parent_path();
  }
  if (candidate.empty() || !fs::is_directory(candidate, ec)) candidate = cwd_text();
  set_folder(candidate.string());
  g_picker.focus_file_field = true;
}

bool builtin_picker_matches(const fs::path& path) {
  if (g_picker.patterns.empty()) return true;
  const std::string name = fold(path.filename().string());
  for (const auto& pat : g_picker.patterns) {
    if (pattern_matches(name, fold(pat))) return true;
  }
  return false;
}

bool builtin_picker_list(std::vector<PickerEntry>* out) {
  out->clear();
  const fs::path folder(folder_bytes());
  if (folder.empty()) return false;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& de = *it;
    std::error_code sec;
    fs::file_status st = de.symlink_status(sec);
    if (sec) continue;
    bool dir = st.type() == fs::file_type::directory;
    if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown ||
        st.type() == fs::file_type::none) {
      st = de.status(sec);
      if (sec || st.type() == fs::file_type::not_found) continue;
      dir = st.type() == fs::file_type::directory;
    }
    if (g_picker.kind == PickKind::folder && !dir) continue;
    if (!dir && !builtin_picker_matches(de.path())) continue;
    out->push_back({de.path(), dir});
  }
  std::sort(out->begin(), out->end(), [](const PickerEntry& a, const PickerEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return fold(a.path.filename().string()) < fold(b.path.filename().string());
  });
  return true;
}

void builtin_picker_up() {
  if (g_picker.current_folder.empty()) return;
  std::string s = folder_bytes();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path parent = fs::path(s).parent_path();
  if (parent.empty()) parent = fs::path(s);  // a bare name or the root stays where it is
  set_folder(parent.string());
  clear_file();
  g_picker.message[0] = '\0';
}

void builtin_picker_home() {
  const char* home = std::getenv("HOME");
  if (!home) return;
  set_folder(home);
  clear_file();
  g_picker.message[0] = '\0';
}

void builtin_picker_enter_folder_text() {
  if (is_dir(folder_bytes())) g_picker.message[0] = '\0';
  else put(g_picker.message, sizeof g_picker.message, "That folder does not exist or cannot be opened.");
}

void builtin_picker_edit_file(const char* text) {
  g_picker.file_text = text ? text : "";
  g_picker.picked_raw.clear();
  g_picker.overwrite_armed = false;
}

const char* builtin_picker_confirm_label() {
  if (g_picker.kind == PickKind::folder) return "Use this folder";
  if (g_picker.kind == PickKind::save_file) return g_picker.overwrite_armed ? "Overwrite" : "Save here";
  return "Use selected file";
}

void builtin_picker_confirm() {
  std::error_code ec;
  if (g_picker.kind == PickKind::folder) {
    const std::string folder = folder_bytes();
    if (is_dir(folder)) finish_checked(folder);
    else put(g_picker.message, sizeof g_picker.message, "Open an existing folder first.");
    return;
  }
  if (g_picker.kind == PickKind::save_file) {
    fs::path p(file_bytes());
    const fs::path folder(folder_bytes());
    if (p.empty() || !p.has_filename()) {
      put(g_picker.message, sizeof g_picker.message, "Type a file name to save as.");
      return;
    }
    // On POSIX a path with a root directory is complete; anything else lands in the shown folder.
    if (!p.is_absolute()) p = folder / p;
    // The extension is added before the existence check, so an existing "<name>.mcd" is the file
    // the overwrite question is about.
    p = with_default_extension(p, g_picker.default_extension);
    const fs::path parent = p.has_parent_path() ? p.parent_path() : folder;
    if (!fs::is_directory(parent, ec)) {
      put(g_picker.message, sizeof g_picker.message, "That folder does not exist.");
      return;
    }
    const bool exists = fs::exists(fs::symlink_status(p, ec)) && !ec;
    if (!exists || g_picker.overwrite_armed) {
      finish_checked(p);
      return;
    }
    g_picker.overwrite_armed = true;
    put(g_picker.message, sizeof g_picker.message, "That file already exists. Press Overwrite to replace it.");
    return;
  }
  const fs::path p(file_bytes());
  if (is_regular(p) && builtin_picker_matches(p)) {
    finish_checked(p);
    return;
  }
  if (!g_picker.description.empty()) {
    char msg[256];
    std::snprintf(msg, sizeof msg, T("Select an existing file matching: %s"), g_picker.description.c_str());
    put(g_picker.message, sizeof g_picker.message, msg);
  } else {
    put(g_picker.message, sizeof g_picker.message, "Select an existing file of the right type.");
  }
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme* th, bool in_popup) {
  ImGui::TextColored(to_imvec4(th->accent), "%s", g_picker.title);
  ImGui::TextColored(to_imvec4(th->text_muted), "%s",
                     T("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.description.empty()) {
    ImGui::TextColored(to_imvec4(th->text_muted), T("Showing: %s"), g_picker.description.c_str());
  }
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(T("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  ImGui::PushID(static_cast<int>(g_picker.opening));
  if (input_text_string("##builtin_picker_directory", &g_picker.current_folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
    builtin_picker_enter_folder_text();
  }
  ImGui::PopID();
  if (ImGui::Button(T("Up"), ImVec2(82, 30))) builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button(T("Home"), ImVec2(82, 30))) builtin_picker_home();

  std::vector<PickerEntry> entries;
  const bool listed = builtin_picker_list(&entries);
  if (!listed && !g_picker.message[0]) put(g_picker.message, sizeof g_picker.message, "Unable to open this folder.");
  std::string chosen_folder;
  std::string chosen_file;
  if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true)) {
    for (const PickerEntry& e : entries) {
      const std::string full = e.path.string();
      // Shown lossily (a name that is not UTF-8 would break the text widgets); the ID keeps the
      // real bytes apart.
      const std::string name = shown_text(e.path.filename().string());
      const std::string label = (e.is_dir ? "[Folder] " + name : name) + "##" + full;
      const bool selected = !e.is_dir && full == file_bytes();
      if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        if (e.is_dir) chosen_folder = full;
        else chosen_file = full;
      }
    }
  }
  ImGui::EndChild();
  if (!chosen_folder.empty()) {
    set_folder(chosen_folder);
    clear_file();
    g_picker.message[0] = '\0';
  } else if (!chosen_file.empty()) {
    set_file(chosen_file);
    g_picker.message[0] = '\0';
  }

  if (g_picker.kind != PickKind::folder) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(T(g_picker.kind == PickKind::save_file ? "Save as" : "File"));
    ImGui::SameLine();
    if (g_picker.focus_file_field) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_file_field = false;
    }
    ImGui::SetNextItemWidth(-1);
    // The field opens focused with the last pick in it: what the player types replaces that path
    // (all of it is selected), it is not added after it.
    ImGui::PushID(static_cast<int>(g_picker.opening));
    if (input_text_string("##builtin_picker_selected", &g_picker.file_text, ImGuiInputTextFlags_AutoSelectAll)) {
      g_picker.overwrite_armed = false;
    }
    ImGui::PopID();
  }
  if (g_picker.message[0]) ImGui::TextColored(to_imvec4(th->warn), "%s", T(g_picker.message));
  ImGui::Dummy(ImVec2(0, 6));
  const bool confirm = ImGui::Button(T(builtin_picker_confirm_label()), ImVec2(180, 34));
  ImGui::SameLine();
  const bool cancel = ImGui::Button(T("Cancel"), ImVec2(110, 34));
  if (confirm) {
    builtin_picker_confirm();
    // A finished pick closes the popup (a callback that opened a new pick keeps it).
    if (in_popup && !g_picker.is_open) ImGui::CloseCurrentPopup();
  } else if (cancel) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(nullptr);
  }
}

// The built-in file browser as the shell's modal, while a pick it serves is pending outside the
// set-up wizard (the wizard shows the browser inside its own window).
void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme* th) {
  if (!g_picker.is_open || g_picker.in_wizard) return;
  if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
    draw_builtin_rom_picker_contents(m, th, true);
    ImGui::EndPopup();
  }
}

}  // namespace cvx::launcher_ui
